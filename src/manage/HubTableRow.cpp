#include "manage/HubTableRow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

HubRowRail::HubRowRail(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(2, 45);
}

void HubRowRail::setAccent(const std::optional<QColor> &accent)
{
    m_accent = accent;
    update();
}

void HubRowRail::paintEvent(QPaintEvent *)
{
    if (!m_accent)
        return;
    QPainter p(this);
    p.fillRect(QRectF(0, (height() - 30) / 2.0, 2, 30), *m_accent);
}

HubTableRow::HubTableRow(QWidget *parent)
    : QWidget(parent)
{
}

HubWord *HubTableRow::nameWord(const QString &text, QWidget *parent)
{
    auto *name = new HubWord(text, KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Bold"), 14,
                                                            KimbetTheme::FontDesign::Monospaced, 0.28),
                             KimbetTheme::textWhite(), true, parent);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return name;
}

void HubTableRow::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

void HubTableRow::addLead(QHBoxLayout *line, QWidget *host)
{
    m_rail = new HubRowRail(host);
    line->addWidget(m_rail);
    line->addSpacing(12);
    m_name = nameWord(QString(), host);
    line->addWidget(m_name, 1);
}

void HubTableRow::addActionColumn(QHBoxLayout *line, QWidget *host)
{
    m_actionBox = new QWidget(host);
    m_actionBox->setFixedWidth(static_cast<int>(actionWidth));
    m_actionLayout = new QHBoxLayout(m_actionBox);
    m_actionLayout->setContentsMargins(0, 0, 0, 0);
    m_actionLayout->setSpacing(24);
    line->addWidget(m_actionBox);
}

void HubTableRow::clearActions()
{
    clearLayout(m_actionLayout);
    m_actionLayout->addStretch(1);
}

QStringList HubTableRow::laidOutActionTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_actionLayout->count(); ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(m_actionLayout->itemAt(i)->widget()))
            titles << b->text();
    return titles;
}

QAbstractButton *HubTableRow::actionButton(const QString &title) const
{
    // Through the layout: replaced buttons linger as children until deleted.
    for (int i = 0; i < m_actionLayout->count(); ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(m_actionLayout->itemAt(i)->widget()))
            if (b->text() == title)
                return b;
    return nullptr;
}
