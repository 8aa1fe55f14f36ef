#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "downloads/HubOrsel.h"

class QBoxLayout;
class HubClickableWord;

// One numbered card of the expert section: index, title, text, on the page's
// ground inside a one-point edge; at least 176 tall.
class OrselExpertCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselExpertCard)

public:
    OrselExpertCard(const QString &index, const QString &title, const QString &text, QWidget *parent = nullptr);

    static QColor ground();
    static QColor edge();
    static constexpr int minimumCardHeight = 176;

    QString index() const { return m_index; }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_index;
    QString m_title;
};

// One workstation: its name and platforms, what the assistant does there,
// and its guide steps, each under a hairline.
class OrselDAWColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselDAWColumn)

public:
    explicit OrselDAWColumn(const HubOrsel::DAW &daw, QWidget *parent = nullptr);

    const HubOrsel::DAW &daw() const { return m_daw; }
    // The hairlines of the step list, top to bottom.
    QList<QWidget *> stepRules() const { return m_rules; }
    QList<QWidget *> stepRows() const { return m_steps; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubOrsel::DAW m_daw;
    QList<QWidget *> m_rules;
    QList<QWidget *> m_steps;
};

// The EXPERT section of the assistant's page: the header with the guide
// link, the three cards and one column per workstation, side by side when
// the page is wide and stacked when it is not.
class OrselExpertSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselExpertSection)

public:
    explicit OrselExpertSection(std::function<void()> onGuide, QWidget *parent = nullptr);

    void setWide(bool wide);
    bool isWide() const { return m_wide; }

    QList<OrselExpertCard *> cards() const { return m_cards; }
    QList<OrselDAWColumn *> columns() const { return m_columns; }
    HubClickableWord *guideLink() const { return m_guide; }

private:
    bool m_wide = true;
    QBoxLayout *m_cardRow;
    QBoxLayout *m_columnRow;
    QList<OrselExpertCard *> m_cards;
    QList<OrselDAWColumn *> m_columns;
    HubClickableWord *m_guide;
};
