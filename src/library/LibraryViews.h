#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "core/ProductItem.h"
#include "state/HubLibraryLists.h"
#include "library/HubPlateFacts.h"
#include "ui/KimbetControl.h"

class HubViewModel;
class HubProgressBar;

// A small filled word on a rail row ("FREE").
struct HubRailChip
{
    QString word;
    QColor fill;
    bool operator==(const HubRailChip &) const = default;
};

class HubRailChipView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRailChipView)

public:
    explicit HubRailChipView(const HubRailChip &chip, QWidget *parent = nullptr);
    HubRailChip chip() const { return m_chip; }
    QSize sizeHint() const override { return {40, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubRailChip m_chip;
};

// One product row of a rail: accent bar, name and status line, chip and
// trailing word, with a 2-point progress bar under it while a transfer runs.
class HubRailRow final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRailRow)

public:
    struct Fields
    {
        QString name;
        QString subline;
        QColor sublineColor;
        QString trailing;
        QColor trailingColor;
        std::optional<QColor> accent;
        bool isSelected = false;
        std::optional<double> progress;
        QColor progressAccent;
        std::optional<HubRailChip> chip;
        std::function<void()> action;
    };

    explicit HubRailRow(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return m_fields; }
    HubRailChipView *chipView() const { return m_chip; }
    HubProgressBar *progressBar() const { return m_bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Fields m_fields;
    HubRailChipView *m_chip = nullptr;
    HubProgressBar *m_bar = nullptr;
};

// The product's short name as one large word that fits its measure.
class HubFittedDisplayWord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFittedDisplayWord)

public:
    HubFittedDisplayWord(const QString &word, double measure, QWidget *parent = nullptr);
    double natural() const;
    int size() const;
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

private:
    Fields m_fields;
    QWidget *m_picture = nullptr;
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
    static QList<double> specWidths(const QList<HubSpecCell> &drawn, double step);

private:
    QList<QWidget *> m_buttons;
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
