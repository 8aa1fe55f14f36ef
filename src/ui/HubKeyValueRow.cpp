/*
 * Builds one key/value line and rebuilds its widgets whenever the width mode or the link changes.
 * followWell finds the nearest ancestor HubPageWell and listens for its width changes. Showing,
 * resizing and reparenting all lead to relayout, which rebuilds the line only when the wide/narrow
 * answer flips.
 */
#include "ui/HubKeyValueRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

HubKeyValueRow::HubKeyValueRow(const QString &key, const QString &value, const std::optional<QString> &linkTitle,
                               Action linkAction, QWidget *parent)
    : QWidget(parent)
    , m_key(key)
    , m_value(value)
    , m_linkTitle(linkTitle)
    , m_linkAction(std::move(linkAction))
    , m_line(new QWidget(this))
    , m_lineLayout(new QHBoxLayout(m_line))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row's height is this fixed 45-point line plus the hairline under it, since the row's
    // vertical policy is Fixed.
    m_line->setFixedHeight(static_cast<int>(lineHeight));
    m_lineLayout->setContentsMargins(0, 0, 0, 0);
    m_lineLayout->setSpacing(0);
    column->addWidget(m_line);
    column->addWidget(new HubHairline(0.75, this));
    // Decided before the first build so the constructor builds in the right mode: a well width of
    // 1112 gives 1112 + 48 = 1160, wide; 1100 gives narrow.
    m_wide = isWide(HubPageWell::hubWellWidth(this));
    rebuildLine();
}

void HubKeyValueRow::setValue(const QString &value)
{
    m_value = value;
    // Only the text changes; the widgets are kept.
    if (m_valueWord)
        m_valueWord->setText(value);
}

void HubKeyValueRow::setLink(const std::optional<QString> &title, Action action)
{
    m_linkTitle = title;
    m_linkAction = std::move(action);
    rebuildLine();
}

void HubKeyValueRow::relayout()
{
    const bool wide = isWide(HubPageWell::hubWellWidth(this));
    // Repeated resizes within one mode keep the existing widgets.
    if (wide != m_wide || !m_built) {
        m_wide = wide;
        rebuildLine();
    }
}

void HubKeyValueRow::rebuildLine()
{
    // deleteLater, not delete, because a rebuild can start inside one of these widgets' own
    // signals, such as the link's click calling setLink.
    while (QLayoutItem *item = m_lineLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_keyWord = new HubWord(m_key, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), true, m_line);
    m_keyWord->setFixedWidth(static_cast<int>(keyWidth));
    m_keyWord->setObjectName(QStringLiteral("key"));
    m_lineLayout->addWidget(m_keyWord);

    m_valueWord = new HubWord(m_value, KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, m_line);
    m_valueWord->setObjectName(QStringLiteral("value"));
    // Narrow: the Ignored policy and a stretch of 1 let the value shrink below its text width and
    // take the leftover room, which pushes the link to the right edge.
    if (m_wide) {
        m_valueWord->setFixedWidth(static_cast<int>(wideValueWidth));
    } else {
        m_valueWord->setMinimumWidth(0);
        m_valueWord->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_lineLayout->addWidget(m_valueWord, m_wide ? 0 : 1);

    m_link = nullptr;
    if (m_linkTitle && m_linkAction) {
        if (!m_wide)
            m_lineLayout->addSpacing(static_cast<int>(narrowLinkGap));
        m_link = new HubLinkWord(*m_linkTitle, m_line);
        m_link->setObjectName(QStringLiteral("link"));
        // The lambda holds its own copy of the action and does not read this row's members when
        // clicked.
        const Action action = m_linkAction;
        connect(m_link, &QAbstractButton::clicked, this, [action] {
            if (action)
                action();
        });
        m_lineLayout->addWidget(m_link);
    }
    // The trailing stretch takes the free width, so the link stays right after the 480-point
    // value.
    if (m_wide)
        m_lineLayout->addStretch(1);
    m_built = true;
}

void HubKeyValueRow::followWell()
{
    // The well publishes its column width after it has resized its content,
    // so a row that only looked at its own resize would lag one change.
    HubPageWell *well = nullptr;
    // Ends null when no ancestor is a well, which drops the old connection below.
    for (QWidget *w = parentWidget(); w && !well; w = w->parentWidget())
        well = qobject_cast<HubPageWell *>(w);
    // The same well as before keeps its one connection, so repeated shows or parent changes do not
    // stack duplicate connections.
    if (well == m_well)
        return;
    if (m_well)
        disconnect(m_well, nullptr, this, nullptr);
    m_well = well;
    if (m_well)
        connect(m_well, &HubPageWell::contentWidthChanged, this, [this] { relayout(); });
}

void HubKeyValueRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // followWell comes first so relayout reads the well the row now sits in.
    followWell();
    relayout();
}

void HubKeyValueRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool HubKeyValueRow::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        followWell();
        relayout();
    }
    return QWidget::event(event);
}
