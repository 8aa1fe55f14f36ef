#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QLayout>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "ui/KimbetControl.h"

class CachedRemoteImage;
class KimbetCardArtworkPainter;

// Lays cards out as the browse pages' adaptive grid: as many columns of at
// least 240 points as fit with 8-point gaps (no more than there are cards),
// sharing the width, rows 8 points apart. Each row is as tall as its tallest
// card for the column width.
class HubCardGridLayout final : public QLayout
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCardGridLayout)

public:
    static constexpr int minimumCardWidth = 240;
    static constexpr int gap = 8;

    explicit HubCardGridLayout(QWidget *parent = nullptr);
    ~HubCardGridLayout() override;

    static int columns(int width);
    static double columnWidth(int width);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
};

// The flat inset-coloured area artwork shows while its picture loads, when
// it fails and without an address.
class HubInsetFill final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubInsetFill)

public:
    explicit HubInsetFill(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The one-point card border drawn over whatever the card holds, and the
// press dimming of the card's children: a veil of the page ground at 0.3
// shows the card as at 0.7 opacity over that ground.
class HubCardBorder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCardBorder)

public:
    explicit HubCardBorder(KimbetControl *card);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KimbetControl *m_card;
};

// A browse category with its sound count and a bar of its share of the
// largest category. Pressing dims it; the border lightens under the pointer.
class HubBrowseCategoryCard final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseCategoryCard)

public:
    static constexpr double inset = 16;
    static constexpr double lineGap = 8;
    static constexpr double barHeight = 2;

    HubBrowseCategoryCard(const QString &word, int count, std::optional<double> share, bool isLoading,
                          std::function<void()> action, QWidget *parent = nullptr);

    void setFields(const QString &word, int count, std::optional<double> share, bool isLoading);
    QString word() const { return m_word; }
    int count() const { return m_count; }
    std::optional<double> share() const { return m_share; }
    bool isLoading() const { return m_loading; }

    // "LOADING", else the count and " SOUNDS".
    QString subline() const;
    // The filled part of the bar, 0...1.
    double barFill() const;
    QColor borderColor() const;

    static QFont wordFont();
    static QFont sublineFont();
    static int cardHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_word;
    int m_count;
    std::optional<double> m_share;
    bool m_loading;
    std::function<void()> m_action;
};

// A pack with its cover at 16:9, its name and a line of its sound and
// category counts. Pressing dims the whole card, cover included.
class HubBrowsePackCard final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowsePackCard)

public:
    static constexpr double textInsetX = 16;
    static constexpr double textInsetY = 14;
    static constexpr double lineGap = 6;

    HubBrowsePackCard(const QString &name, std::optional<int> sounds, int categories, const std::optional<QUrl> &cover,
                      std::function<void()> action, QWidget *parent = nullptr);
    ~HubBrowsePackCard() override;

    // `loading`: whether the pack's list is still on its way; a card made
    // without it reads as loading exactly while `sounds` is absent.
    void setFields(const QString &name, std::optional<int> sounds, int categories, const std::optional<QUrl> &cover);
    void setFields(const QString &name, std::optional<int> sounds, int categories, const std::optional<QUrl> &cover,
                   bool loading);
    QString name() const { return m_name; }
    std::optional<int> sounds() const { return m_sounds; }
    bool isLoading() const { return m_loading; }
    int categories() const { return m_categories; }
    std::optional<QUrl> cover() const { return m_cover; }
    // The picture view; none without a cover address.
    CachedRemoteImage *artwork() const { return m_artwork; }
    QColor borderColor() const;

    // "LOADING" or "N SOUNDS" (or "-" for a settled pack without a count),
    // the separator, "N CATEGORIES".
    QString subline() const;
    static QString subline(std::optional<int> sounds, int categories);
    static QString subline(std::optional<int> sounds, int categories, bool loading);

    static QFont nameFont();
    static QFont sublineFont();
    static double artworkHeight(double width) { return width * 9.0 / 16.0; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void makeArtwork();
    void placeChildren();

    QString m_name;
    std::optional<int> m_sounds;
    int m_categories;
    std::optional<QUrl> m_cover;
    bool m_loading;
    std::function<void()> m_action;
    CachedRemoteImage *m_artwork = nullptr;
    std::shared_ptr<KimbetCardArtworkPainter> m_painter;
    HubCardBorder *m_border;
};
