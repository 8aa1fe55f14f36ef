#pragma once

#include <limits>

#include <QObject>
#include <QPointF>
#include <QSizeF>

// The latest measured page size, page origin, content width and table width.
// A plain box: writing it notifies nobody, so measuring never redraws.
struct HubGeometryBox
{
    QSizeF pageSize{0, 0};
    QPointF pageOrigin{0, 0};
    double contentWidth = 0;
    double tableWidth = std::numeric_limits<double>::infinity();
};

// How far the samples page head is folded into its compact band: 0 fully
// open, 1 folded. Lists feed their scroll position through note(); the head,
// the follower, the rail boxes and the slack pieces read it.
class HubHeaderCollapse final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubHeaderCollapse)
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY fractionChanged)
    Q_PROPERTY(double tall READ tall WRITE setTall NOTIFY tallChanged)

public:
    static constexpr double compactHeight = 46;
    static constexpr double gapTall = 22;
    static constexpr double gapCompact = 12;

    explicit HubHeaderCollapse(QObject *parent = nullptr);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    double tall() const { return m_tall; }
    void setTall(double tall);
    double travel() const { return m_tall - compactHeight; }

    // The open-head height last measured in this process (235 before any).
    static double lastTall();
    static void setLastTall(double tall);

    // One scroll position of a list: offset from the top, room it can scroll.
    void note(double offset, double room);
    // The open head measured at its natural height while open: kept when it
    // differs from `tall` by more than half a point.
    void measured(double height);

    double slack(double gapTall, double gapCompact) const;
    double slackAtRestIfResting(double gapTall, double gapCompact) const;
    // The full push-down distance, whatever the fold.
    double slackAtRest(double gapTall, double gapCompact) const;

    // The page scrolls as one (a one-column page over a sample list): the
    // pointer's wheel folds the head, then lifts the rows above the list
    // (`extra` points: action row, tabs, collapsed rail) away under the
    // compact band, and only then scrolls the list; back up, the list comes
    // to its top first. While on, lists do not drive the fold themselves.
    void setPageScroll(bool on, double extra);
    bool pageScroll() const { return m_pageScroll; }
    double extra() const { return m_extra; }
    // How far the rows above the list are lifted (0 … extra).
    double lift() const { return m_lift; }
    // Moves the page by `pixels` (down positive) within the fold and the
    // lift; answers the part left over for the list.
    double scrollPage(double pixels);
    // The fold and lift still ahead before the list itself scrolls.
    double pageToGo() const;
    // How far the content's bottom lies below the page: the slack, plus the
    // rows above the list not yet lifted away.
    double hiddenBelow(double gapTall, double gapCompact) const;

signals:
    void fractionChanged();
    void tallChanged();
    void liftChanged(); // the lift, the extra or the page scroll

private:
    double m_fraction = 0;
    double m_tall;
    bool m_pageScroll = false;
    double m_extra = 0;
    double m_lift = 0;
};
