#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "ui/HubFactRow.h"

class HubPrimaryButton;

// The thin line over a page head: "// SECTION", a status word, breadcrumbs
// at the right end (they give way first).
class HubStripLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStripLine)

public:
    HubStripLine(const QString &section, const std::optional<QString> &status, const QColor &statusColor,
                 const std::optional<QString> &crumbs, bool showsSection, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The points under the words' baseline in the 13-point row.
    static double roomBelowBaseline();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_section;
    std::optional<QString> m_status;
    QColor m_statusColor;
    std::optional<QString> m_crumbs;
    bool m_showsSection;
};

// One very large word, shrunk (never below 72 points) and, on request,
// letter-spaced to span the width it is given.
class HubDisplayWord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDisplayWord)

public:
    HubDisplayWord(const QString &word, double size, bool fills, const QColor &color, bool chevron,
                   QWidget *parent = nullptr);

    // A click anywhere on the row calls it (the row then spans the width).
    void setOnTap(std::function<void()> onTap);
    // Receives the row's frame in the menu space ("hub-menu-page") when shown
    // and whenever it changes.
    void setOnFrame(std::function<void(const QRectF &)> onFrame);

    static QFont displayFont(double size);
    // The spacing a display word is set with at `size` before any fill: the
    // face's own side bearings and kerning, nothing taken away. This face's
    // capitals have narrow side bearings: pulled 3 % of the size closer,
    // they touch or run into each other (TT, SE, RB, TE, the kerned RA).
    static double defaultTracking(double size);
    // The font the word is drawn with now: the fitted size and the tracking.
    QFont wordFont() const;
    static double naturalWidth(const QString &word, double size);
    static double fittedSize(const QString &word, double size, double measure);
    static double capInset(double size);
    // Characters as a person counts them.
    static int characterCount(const QString &word);

    double fittedSizeNow() const { return fittedSize(m_word, m_size, width()); }
    double trackingNow() const;
    double verticalOffset() const;
    // The box of the word (size × 96 / 110) and the room above it that the
    // widget adds for capitals that start above the box.
    int boxHeight() const;
    int topBleed() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reportFrame();
    QString m_word;
    double m_size;
    bool m_fills;
    QColor m_color;
    bool m_chevron;
    std::function<void()> m_onTap;
    std::function<void(const QRectF &)> m_onFrame;
    std::optional<QRectF> m_lastFrame;
};

// The head of a full page: strip line, display word, facts, hairline and,
// with a state object, the section chips with an optional REFRESH button.
class HubPageHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPageHeader)

public:
    struct Content
    {
        QString section;
        std::optional<QString> status;
        QColor statusColor;
        std::optional<QString> crumbs;
        bool showsSection = true;
        QString word;
        bool wordFills = false;
        bool wordChevron = false;
        std::function<void()> onWordTap;
        std::function<void(const QRectF &)> onWordFrame;
        QList<HubSpecCell> facts;
        // The section chips row (the header takes it over), or none.
        QWidget *sectionChips = nullptr;
        bool isRefreshing = false;
        std::function<void()> onRefresh;
    };

    explicit HubPageHeader(const Content &content, QWidget *parent = nullptr);
    HubDisplayWord *displayWord() const { return m_word; }
    HubPrimaryButton *refreshButton() const { return m_refresh; }
    void setRefreshing(bool refreshing);

private:
    HubDisplayWord *m_word;
    HubPrimaryButton *m_refresh = nullptr;
};
