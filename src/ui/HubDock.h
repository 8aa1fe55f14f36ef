#pragma once

#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "ui/HubDockSource.h"

class KimbetTween;
class QAbstractButton;
class QVBoxLayout;

// The column widths of every dock line, measured once from fixed sample
// texts.
class HubDownloadDockGrid final
{
public:
    HubDownloadDockGrid() = delete;
    static double nameColumn();
    static double readingColumn();
    static double toggleCell();
    static double cancelCell();
    static double helpCell();
    static double actionWidth();
    static double barWidth(double width);

    // How a line `width` wide is laid out. Below the width the grid needs
    // (about 1,080 points: more than the window's default 980) the help cell
    // gives up its room first, then the reading column narrows (its text
    // also takes what the percentage leaves of its column, and is cut with an
    // ellipsis beyond that), so nothing runs past the window's edge.
    struct Columns
    {
        double bar;
        double reading;
        double actions;
        bool showsHelp;
    };
    static Columns columns(double width);
    // The same for a line whose own action content is `content` points wide
    // (the ready line's words and button), which stands at the right of the
    // action block: the block keeps the grid's width while the line has room,
    // then narrows down to the content, then the reading column narrows.
    static Columns columnsWithContent(double width, double content);
};

// The thin progress bar: bgControl track, accent fill.
class HubProgressBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubProgressBar)

public:
    HubProgressBar(std::optional<double> fraction, const QColor &accent, int height, QWidget *parent = nullptr);
    void setFraction(std::optional<double> fraction);
    static double clamped(std::optional<double> fraction);
    double shownFraction() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_accent;
    std::optional<double> m_fraction;
    KimbetTween *m_fill;
};

// The action block: toggle, cancel and help cells of fixed widths.
struct HubDockActions
{
    std::optional<QString> toggleTitle;
    std::function<void()> onToggle;
    std::optional<QString> toggleHelp;
    std::optional<QString> cancelTitle;
    std::function<void()> onCancel;
    std::optional<QString> cancelHelp;
    std::function<void()> onHelp; // empty: no help link
};

// One line of the dock's grid: rail, name column, bar, reading, percentage
// and the action block (or the caller's own action content).
class HubDockGridRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDockGridRow)

public:
    struct Content
    {
        QString title;
        QFont titleFont;
        QString subline;
        QColor sublineColor;
        QColor rail;
        std::optional<double> fraction;
        QColor barAccent;
        bool barIsDim = false;
        QString reading;
        QString percent;
        int height = 83;
        // Words alone (the completion line): no bar, reading, percentage or
        // actions, so the title and the status line take the line's width.
        bool wordsOnly = false;
    };

    HubDockGridRow(const Content &content, QWidget *parent = nullptr);
    // New values for the same line: texts, bar and colours change in place.
    void setContent(const Content &content);
    // The action content; `actions` builds the standard block, or, when the
    // block has the same cells, sets its titles and handlers in place.
    void setActions(const HubDockActions &actions);
    // The caller's own action content, laid out at its preferred width.
    void setActionContent(QWidget *content);
    const Content &content() const { return m_content; }
    QWidget *actionContent() const { return m_actions; }
    // A text the line draws: in its font, at the left of its room (in the
    // line's coordinates); a text wider than its room is cut there with an
    // ellipsis.
    struct DrawnText
    {
        QString text;
        QFont font;
        QRectF room;
    };
    // The title, status line, reading and percentage, as painted.
    QList<DrawnText> drawnTexts() const;
    QSize sizeHint() const override { return QSize(980, m_content.height); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void takeActionContent(QWidget *content, bool custom);
    HubDownloadDockGrid::Columns columns() const;
    void dimBar(bool dim);
    Content m_content;
    HubProgressBar *m_bar;
    QWidget *m_actions = nullptr;
    QPointer<QWidget> m_helpLink;
    bool m_customActions = false;
    // The standard block's handlers, read at the click.
    HubDockActions m_handlers;
    QPointer<QAbstractButton> m_toggle;
    QPointer<QAbstractButton> m_cancel;
};

// The strip the shell frames the sample player in.
class HubDockChassis final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDockChassis)

public:
    explicit HubDockChassis(QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_topLine;
};
