#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "manage/HubTableRow.h"
#include "ui/KimbetControl.h"

class HubProgressBar;
class HubStatusWord;
class HubWord;
class KimbetTween;
class QHBoxLayout;

// The small upper-case text button of the manage tables: textHi at rest,
// brand under the pointer, textLow and inert when disabled.
class HubRowAction final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRowAction)

public:
    HubRowAction(const QString &title, bool isDisabled, std::function<void()> action, QWidget *parent = nullptr);

    bool isDisabled() const { return !isEnabled(); }
    QColor textColor() const;
    static QFont titleFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};

// One column of a table head or row: a fixed width (0 fills what is left),
// trailing or leading, shown only from a row width on (0: always).
struct HubTableColumn
{
    QString title;
    double width = 0;
    bool trailing = false;
    double shownFrom = 0;
    double leadingInset = 0;
};

// The column titles over a manage table; the breakpoints follow the head's
// own width, as the rows' follow theirs.
class HubTableHead final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubTableHead)

public:
    explicit HubTableHead(const QList<HubTableColumn> &columns, QWidget *parent = nullptr);
    // The titles shown at the current width, in order.
    QStringList shownTitles() const;
    // Widens (or narrows back) the column titled `title`; never below the
    // width it was made with.
    void setColumnWidth(const QString &title, int width);
    int columnWidth(const QString &title) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyWidth();
    QList<HubTableColumn> m_columns;
    QList<QWidget *> m_cells;
};

// One line of the downloads table: rail, name, status, version and file
// columns that appear as the row widens, the action column and, while a
// transfer runs, the progress line under it.
class HubManageRow final : public HubTableRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubManageRow)

public:
    static constexpr double statusWidth = 170.0;
    static constexpr double versionWidth = 80.0;
    static constexpr double fileWidth = 60.0;
    static constexpr double versionFrom = 940.0;
    static constexpr double fileFrom = 1160.0;

    struct Fields
    {
        QString name;
        std::optional<QColor> accent;
        QString status;
        QColor statusColor;
        QString version;
        QString file;
        std::optional<double> progress;
        std::optional<QString> reading;
        bool operator==(const Fields &) const = default;
    };

    // One item of the action column: a muted word (with its hover colour) or
    // a HubRowAction button.
    struct Action
    {
        enum class Kind { muted, button };
        QString title;
        Kind kind = Kind::button;
        QColor hoverColor;
        bool isDisabled = false;
        std::function<void()> run;
        // Same look: the title, kind, colour and availability (not the callback).
        bool looksLike(const Action &other) const
        {
            return title == other.title && kind == other.kind && hoverColor == other.hoverColor
                && isDisabled == other.isDisabled;
        }
    };

    HubManageRow(const Fields &fields, const QList<Action> &actions, QWidget *parent = nullptr);

    // Updates the row in place; the action widgets are rebuilt only when
    // their look changes, so the pointer's hover survives a progress tick.
    void setFields(const Fields &fields);
    void setActions(const QList<Action> &actions);

    const Fields &fields() const { return m_fields; }
    QStringList actionTitles() const;
    bool showsVersion() const;
    bool showsFile() const;
    bool showsProgress() const;
    HubProgressBar *progressBar() const { return m_bar; }
    QString shownReading() const;
    QWidget *mainLine() const { return m_line; }
    // The width the row's actions take side by side.
    int naturalActionWidth() const;
    // The table's action column: as wide as its widest row's actions, so the
    // columns of every row stay under their titles.
    void setActionColumnWidth(int width);
    int actionColumnWidth() const { return m_actionColumn; }
    // The width the row's status word needs, with a gap after it.
    int naturalStatusWidth() const;
    // The table's status column, like the action column: as wide as its
    // longest status word, so every status starts under the STATUS title.
    void setStatusColumnWidth(int width);
    int statusColumnWidth() const { return m_statusColumn; }
    HubStatusWord *statusWord() const { return m_status; }
    bool isHovering() const { return m_hovering; }
    QColor groundColor() const;

    static QList<HubTableColumn> columns();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFields();
    void applyWidth();
    void rebuildActions();
    void applyActionWidth();
    void setHovering(bool hovering);

    Fields m_fields;
    QList<Action> m_actions;
    QWidget *m_line;
    HubStatusWord *m_status;
    HubWord *m_version;
    HubWord *m_file;
    QWidget *m_progressLine;
    QHBoxLayout *m_progressLayout;
    HubProgressBar *m_bar = nullptr;
    HubWord *m_reading = nullptr;
    QWidget *m_readingBox = nullptr;
    int m_actionColumn = static_cast<int>(actionWidth);
    int m_statusColumn = static_cast<int>(statusWidth);
    std::optional<QColor> m_barAccent;
    KimbetTween *m_hover;
    bool m_hovering = false;
};
