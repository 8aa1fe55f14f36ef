#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

class HubHeaderCollapse;
class QAbstractScrollArea;
class QGraphicsOpacityEffect;
class QMetaObject;

// The 46-point band the page head folds into: the display word on the left
// and the shown count on the right, over a translucent base and a hairline.
class HubCompactBand final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCompactBand)

public:
    HubCompactBand(const QString &section, const QString &word, const QString &trailing, QWidget *parent = nullptr);

    void setWords(const QString &section, const QString &word, const QString &trailing);
    QString section() const { return m_section; }
    QString word() const { return m_word; }
    QString trailing() const { return m_trailing; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_section; // carried, not drawn
    QString m_word;
    QString m_trailing;
};

// The page head: the open head and the compact band stacked in a frame of
// T − f × travel, the open head moved up and fading over the first half of
// the fold, the band fading in over the second; then the gap when drawn.
class HubCollapsingHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCollapsingHeader)

public:
    HubCollapsingHeader(HubHeaderCollapse *collapse, const QString &section, const QString &word,
                        const QString &trailing, double gapTall, double gapCompact, bool drawsGap, QWidget *tall,
                        QWidget *parent = nullptr);

    void setWords(const QString &section, const QString &word, const QString &trailing);
    HubCompactBand *band() const { return m_band; }
    QWidget *tallView() const { return m_tall; }

    // The frame of the stack at the current fold (without the gap).
    double stackHeight() const;
    double gap() const;
    double tallOpacity() const;
    double bandOpacity() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void measure();

    QPointer<HubHeaderCollapse> m_collapse;
    double m_gapTall;
    double m_gapCompact;
    bool m_drawsGap;
    QWidget *m_tall;
    HubCompactBand *m_band;
    QGraphicsOpacityEffect *m_tallFade;
    QGraphicsOpacityEffect *m_bandFade;
};

// Content that follows the fold: moved down by the slack and cut off at its
// own frame.
class HubCollapseFollower final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCollapseFollower)

public:
    HubCollapseFollower(HubHeaderCollapse *collapse, double gapTall, double gapCompact, QWidget *content,
                        QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    double offset() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();

    QPointer<HubHeaderCollapse> m_collapse;
    double m_gapTall;
    double m_gapCompact;
    QWidget *m_content;
};

// The rail card's frame: a fill, or a 1-point border, ending the slack above
// the widget's bottom.
class HubRailBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRailBox)

public:
    HubRailBox(HubHeaderCollapse *collapse, double gapTall, double gapCompact, bool stroke, QWidget *parent = nullptr);

    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<HubHeaderCollapse> m_collapse;
    double m_gapTall;
    double m_gapCompact;
    bool m_stroke;
};

// Reports a scroll area's vertical position as (offset, room) on each move
// and once when attached.
class HubScrollObserver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubScrollObserver)

public:
    using OnScroll = std::function<void(double offset, double room)>;

    explicit HubScrollObserver(OnScroll onScroll, QObject *parent = nullptr);

    void setOnScroll(OnScroll onScroll) { m_onScroll = std::move(onScroll); }
    // Watches `area` (none: stops watching).
    void attach(QAbstractScrollArea *area);
    QAbstractScrollArea *area() const { return m_area; }

private:
    void report();

    OnScroll m_onScroll;
    QPointer<QAbstractScrollArea> m_area;
    QList<QMetaObject::Connection> m_connections;
};

// Shortens a scroll area's vertical bar from the bottom by the slack rounded
// to half a point, so the bar ends where the visible part of the list ends.
class HubScrollSlackInset final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubScrollSlackInset)

public:
    explicit HubScrollSlackInset(QAbstractScrollArea *area, QObject *parent = nullptr);

    void setSlack(double slack);
    double slack() const { return m_slack; }
    // The bottom inset written last (half points).
    double bottomInset() const { return m_inset; }
    // How many times the inset was written.
    int writes() const { return m_writes; }

private:
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_filler;
    double m_slack = 0;
    double m_inset = 0;
    int m_writes = 0;
};

// Keeps a scroll area's bar inset at the fold's slack.
class HubScrollSlack final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubScrollSlack)

public:
    HubScrollSlack(HubHeaderCollapse *collapse, double gapTall, double gapCompact, QAbstractScrollArea *area,
                   QObject *parent = nullptr);

    HubScrollSlackInset *inset() const { return m_inset; }

private:
    void follow();

    QPointer<HubHeaderCollapse> m_collapse;
    double m_gapTall;
    double m_gapCompact;
    HubScrollSlackInset *m_inset;
};

// The clear spacer at the end of a list: the full slack while the head rests
// open, so the last rows can scroll above the part the follower pushes below
// the page. Item views take the same value as bottom room.
class HubScrollSlackSpacer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubScrollSlackSpacer)

public:
    HubScrollSlackSpacer(HubHeaderCollapse *collapse, double gapTall, double gapCompact, QWidget *parent = nullptr);

private:
    void follow();

    QPointer<HubHeaderCollapse> m_collapse;
    double m_gapTall;
    double m_gapCompact;
};
