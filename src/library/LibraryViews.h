#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "core/ProductItem.h"
#include "state/HubLibraryLists.h"
#include "library/HubPlateFacts.h"
#include "ui/HubRailRow.h"
#include "ui/KimbetControl.h"

class HubViewModel;
class HubParagraph;
class HubWord;
class HubProgressBar;

// The product's short name as one large word that fits its measure.
class HubFittedDisplayWord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFittedDisplayWord)

public:
    HubFittedDisplayWord(const QString &word, double measure, QWidget *parent = nullptr);
    double natural() const;
    int size() const;
    // The font the word is drawn with.
    QFont wordFont() const;
    QString word() const { return m_word; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_word;
    double m_measure;
};

// One wide tile of a shelf.
class HubShelfTile final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubShelfTile)

public:
    struct Fields
    {
        QString label;
        QString name;
        QString subline;
        std::optional<QColor> accent;
        std::optional<QString> sceneProductID;
        std::optional<QUrl> imageURL;
        std::optional<QUrl> coverURL;
        bool isCompact = false;
        std::function<void()> action;
    };
    explicit HubShelfTile(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return m_fields; }
    // Trailing room of the text column: 120 with a cover, else 17.
    double trailingSpace() const;
    bool drawsCover() const { return m_fields.coverURL.has_value() && !m_fields.isCompact; }
    // The horizontal stops of the label veil on a tile `width` wide.
    static std::pair<double, double> veilStops(double width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The remote picture under the tile's gradient and texts (blog posts),
    // or null.
    class CachedRemoteImage *picture() const { return m_picture; }

private:
    Fields m_fields;
    class CachedRemoteImage *m_picture = nullptr;
    QPixmap m_picturePixmap;
    QWidget *m_cover = nullptr;
};

// The store offer and the blog posts under the plate.
namespace HubShelves {
QList<HubShelfTile *> storeShelf(const QList<HubStageSubject> &items, const HubViewModel &viewModel, bool compact,
                                 const std::function<void(const HubStageSubject &)> &onOpen, QWidget *parent);
QList<HubShelfTile *> blogShelf(const QList<HubBlogPost> &posts, bool compact,
                                const std::function<void(const QUrl &)> &open, QWidget *parent);
} // namespace HubShelves

// The product's picture at the stage's width.
// The stage's lift: black at 0.7, radius 32, 24 points down; `on` false
// takes it away.
void hubStageShadow(QWidget *widget, bool on);

class HubStageFace final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStageFace)

public:
    HubStageFace(const ProductItem &item, double width, QWidget *parent = nullptr);
    QSize sizeHint() const override;

private:
    void fit();
    double m_width;
    class CachedRemoteImage *m_image;
};

// The facts and actions of the product on the stage.
class HubStagePlate final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStagePlate)

public:
    HubStagePlate(const ProductItem &item, HubViewModel &viewModel, double width,
                  std::function<void()> showReleaseNotes, QWidget *parent = nullptr);
    QStringList buttonTitles() const;
    QWidget *button(const QString &title) const;
    // The words beside the buttons that say why one cannot be pressed.
    HubWord *note() const { return m_note; }
    // The tagline (or failure line) and the description.
    HubParagraph *line() const { return m_line; }
    HubParagraph *description() const { return m_description; }
    static QList<double> specWidths(const QList<HubSpecCell> &drawn, double step);

    // What decides the plate's widgets: the product, the width, whether a
    // failure line stands in for the tagline, and the kinds and operations
    // of the buttons. Everything else is a value refresh() sets in place.
    static QString shape(const ProductItem &item, HubViewModel &viewModel, double width);
    QString shape() const { return m_shape; }
    // The same product's new state; the plate must have the same shape.
    void refresh(const ProductItem &item, HubViewModel &viewModel);

private:
    QString m_shape;
    double m_width;
    ProductItem m_item;
    QPointer<HubViewModel> m_viewModel;
    std::function<void()> m_showReleaseNotes;
    QWidget *m_status = nullptr;
    HubParagraph *m_line = nullptr;
    HubParagraph *m_description = nullptr;
    QWidget *m_facts = nullptr;
    QList<QWidget *> m_buttons;
    HubWord *m_note = nullptr;
};

// The release notes of a product, over the window.
class HubReleaseNotesSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubReleaseNotesSheet)

public:
    HubReleaseNotesSheet(const Product &product, QWidget *parent);
    QWidget *card() const { return m_card; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_card;
};
