#pragma once

#include <optional>

#include <QColor>
#include <QStringList>
#include <QWidget>

class HubWord;
class QAbstractButton;
class QHBoxLayout;
class QLayout;

// The 2 x 30 accent rail at a manage row's leading edge; clear without an
// accent.
class HubRowRail final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRowRail)

public:
    explicit HubRowRail(QWidget *parent = nullptr);
    void setAccent(const std::optional<QColor> &accent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_accent;
};

// What every line of a manage table has: the rail and the name at the
// leading edge, the action column at the trailing edge; the columns between
// are the row's own.
class HubTableRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubTableRow)

public:
    static constexpr double lineHeight = 45.0;
    static constexpr double actionWidth = 210.0;

    // The widget of an action by its title.
    QAbstractButton *actionButton(const QString &title) const;

    // The name as the rows set it: bold, tracked, cut at the column's end.
    static HubWord *nameWord(const QString &text, QWidget *parent);
    // Deletes what a layout holds, widgets included.
    static void clearLayout(QLayout *layout);

protected:
    explicit HubTableRow(QWidget *parent);

    // The rail, a 12-point gap and the name, which takes what the fixed
    // columns after it leave.
    void addLead(QHBoxLayout *line, QWidget *host);
    // The action column, `actionWidth` wide, its items 24 apart.
    void addActionColumn(QHBoxLayout *line, QWidget *host);
    // Empties the action column, then right-aligns what is added next.
    void clearActions();
    // The titles of the action widgets as laid out.
    QStringList laidOutActionTitles() const;

    HubRowRail *m_rail = nullptr;
    HubWord *m_name = nullptr;
    QWidget *m_actionBox = nullptr;
    QHBoxLayout *m_actionLayout = nullptr;
};
