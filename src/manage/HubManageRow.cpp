#include "manage/HubManageRow.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/HubDock.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// The main line paints the hover ground the row asks for.
class GroundLine final : public QWidget
{
public:
    GroundLine(std::function<QColor()> ground, QWidget *parent)
        : QWidget(parent)
        , m_ground(std::move(ground))
    {
        setFixedHeight(static_cast<int>(HubManageRow::lineHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor c = m_ground();
        if (c.alpha() == 0)
            return;
        QPainter p(this);
        p.fillRect(rect(), c);
    }

private:
    std::function<QColor()> m_ground;
};

QWidget *fixedCell(QWidget *content, double width, bool trailing, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setFixedWidth(static_cast<int>(width));
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (trailing)
        layout->addStretch(1);
    content->setParent(cell);
    layout->addWidget(content);
    if (!trailing)
        layout->addStretch(1);
    return cell;
}

} // namespace

// ---- HubRowAction ----

HubRowAction::HubRowAction(const QString &title, bool isDisabled, std::function<void()> action, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_action(std::move(action))
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setEnabled(!isDisabled);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QFont HubRowAction::titleFont()
{
    return KimbetTheme::mono(10, 1.6);
}

QColor HubRowAction::textColor() const
{
    if (!isEnabled())
        return KimbetTheme::textLow();
    return mix(KimbetTheme::textHi(), KimbetTheme::brand(), hoverProgress());
}

QSize HubRowAction::sizeHint() const
{
    const QFont font = titleFont();
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(text(), font), kimbetpaint::lineHeight(font));
}

void HubRowAction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setOpacity(pressOpacity());
    const QFont font = titleFont();
    kimbetpaint::drawLine(p, font, textColor(), text(), QPointF(0, (height() - kimbetpaint::lineHeight(font)) / 2.0));
}

// ---- HubTableHead ----

HubTableHead::HubTableHead(const QList<HubTableColumn> &columns, QWidget *parent)
    : QWidget(parent)
    , m_columns(columns)
{
    setFixedHeight(13);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const HubTableColumn &column : m_columns) {
        auto *title = new HubColumnTitle(column.title, this);
        QWidget *cell;
        if (column.width > 0) {
            cell = fixedCell(title, column.width, column.trailing, this);
            layout->addWidget(cell);
        } else {
            cell = new QWidget(this);
            auto *inner = new QHBoxLayout(cell);
            inner->setContentsMargins(static_cast<int>(column.leadingInset), 0, 0, 0);
            inner->setSpacing(0);
            title->setParent(cell);
            inner->addWidget(title);
            inner->addStretch(1);
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(cell, 1);
        }
        m_cells.append(cell);
    }
    applyWidth();
}

QStringList HubTableHead::shownTitles() const
{
    QStringList titles;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (!m_cells.at(i)->isHidden())
            titles << m_columns.at(i).title;
    return titles;
}

void HubTableHead::setColumnWidth(const QString &title, int width)
{
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).title == title && m_columns.at(i).width > 0)
            m_cells.at(i)->setFixedWidth(std::max(static_cast<int>(m_columns.at(i).width), width));
}

int HubTableHead::columnWidth(const QString &title) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).title == title)
            return m_cells.at(i)->width();
    return 0;
}

void HubTableHead::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void HubTableHead::applyWidth()
{
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        m_cells.at(i)->setHidden(m_columns.at(i).shownFrom > 0 && width() < m_columns.at(i).shownFrom);
}

// ---- HubManageRow ----

QList<HubTableColumn> HubManageRow::columns()
{
    return {
        {QStringLiteral("PRODUCT"), 0, false, 0, 14},
        {QStringLiteral("STATUS"), statusWidth, false, 0, 0},
        {QStringLiteral("VER"), versionWidth, false, versionFrom, 0},
        {QStringLiteral("FILE"), fileWidth, false, fileFrom, 0},
        {QStringLiteral("ACTION"), actionWidth, true, 0, 0},
    };
}

HubManageRow::HubManageRow(const Fields &fields, const QList<Action> &actions, QWidget *parent)
    : HubTableRow(parent)
    , m_fields(fields)
    , m_actions(actions)
    , m_hover(new KimbetTween(0.0, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_line = new GroundLine([this] { return groundColor(); }, this);
    m_line->setAttribute(Qt::WA_Hover);
    m_line->installEventFilter(this);
    auto *line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    addLead(line, m_line);
    m_status = new HubStatusWord(QString(), KimbetTheme::textMid(), m_line);
    m_status->setFixedWidth(static_cast<int>(statusWidth));
    line->addWidget(m_status);
    m_version = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, m_line);
    m_version->setFixedWidth(static_cast<int>(versionWidth));
    line->addWidget(m_version);
    m_file = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, m_line);
    m_file->setFixedWidth(static_cast<int>(fileWidth));
    line->addWidget(m_file);
    addActionColumn(line, m_line);
    column->addWidget(m_line);

    m_progressLine = new QWidget(this);
    m_progressLayout = new QHBoxLayout(m_progressLine);
    m_progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressLayout->setSpacing(12);
    column->addWidget(m_progressLine);

    connect(m_hover, &KimbetTween::valueChanged, m_line, qOverload<>(&QWidget::update));
    applyFields();
    rebuildActions();
    applyWidth();
}

void HubManageRow::setFields(const Fields &fields)
{
    if (fields == m_fields)
        return;
    m_fields = fields;
    applyFields();
}

void HubManageRow::setActions(const QList<Action> &actions)
{
    bool same = actions.size() == m_actions.size();
    for (qsizetype i = 0; same && i < actions.size(); ++i)
        same = actions.at(i).looksLike(m_actions.at(i));
    m_actions = actions;
    if (!same)
        rebuildActions();
}

QStringList HubManageRow::actionTitles() const
{
    QStringList titles;
    for (const Action &action : m_actions)
        titles << action.title;
    return titles;
}

bool HubManageRow::showsVersion() const
{
    return !m_version->isHidden();
}

bool HubManageRow::showsFile() const
{
    return !m_file->isHidden();
}

bool HubManageRow::showsProgress() const
{
    return m_bar != nullptr;
}

QString HubManageRow::shownReading() const
{
    return m_reading ? m_reading->text() : QString();
}

QColor HubManageRow::groundColor() const
{
    QColor clear = KimbetTheme::sidebarActive();
    clear.setAlpha(0);
    return KimbetControl::mix(clear, KimbetTheme::sidebarActive(), m_hover->value());
}

void HubManageRow::applyFields()
{
    m_rail->setAccent(m_fields.accent);
    m_name->setText(m_fields.name);
    m_status->setText(m_fields.status);
    m_status->setColor(m_fields.statusColor);
    // The column is 170 wide; a longer status word takes the room it needs
    // from the name rather than being cut (the table widens the column of
    // its other rows and its head alike).
    m_status->setFixedWidth(std::max(m_statusColumn, naturalStatusWidth()));
    m_version->setText(m_fields.version);
    m_file->setText(m_fields.file);

    const QColor accent = m_fields.accent.value_or(KimbetTheme::brand());
    const bool wantsBar = m_fields.progress.has_value();
    const bool wantsReading = wantsBar && m_fields.reading.has_value();
    const bool hasReading = m_reading != nullptr;
    if (!wantsBar || !m_bar || m_barAccent != accent || wantsReading != hasReading) {
        clearLayout(m_progressLayout);
        m_bar = nullptr;
        m_reading = nullptr;
        m_readingBox = nullptr;
        m_barAccent.reset();
        if (wantsBar) {
            m_bar = new HubProgressBar(m_fields.progress, accent, 2, m_progressLine);
            m_barAccent = accent;
            m_progressLayout->addWidget(m_bar, 1);
            if (wantsReading) {
                // The reading ends where the action column begins.
                m_reading = new HubWord(QString(), KimbetTheme::mono(10, 1.0), KimbetTheme::textMid(), true);
                m_readingBox = fixedCell(m_reading, m_actionColumn, true, m_progressLine);
                m_progressLayout->addWidget(m_readingBox);
                m_progressLayout->setContentsMargins(0, 0, m_actionColumn, 0);
            } else {
                m_progressLayout->setContentsMargins(0, 0, 0, 0);
            }
        }
    }
    if (m_bar)
        m_bar->setFraction(m_fields.progress);
    if (m_reading)
        m_reading->setText(m_fields.reading.value_or(QString()));
    m_progressLine->setVisible(wantsBar);
}

void HubManageRow::rebuildActions()
{
    clearActions();
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const Action &action = m_actions.at(i);
        // The callback is looked up at click time: setActions() may have
        // replaced it with a fresher one of the same look.
        auto run = [this, i] {
            if (i < m_actions.size() && m_actions.at(i).run)
                m_actions.at(i).run();
        };
        QAbstractButton *button;
        if (action.kind == Action::Kind::muted) {
            button = new HubMutedWord(action.title, action.hoverColor, 10, m_actionBox);
            button->setEnabled(!action.isDisabled);
            connect(button, &QAbstractButton::clicked, this, run);
        } else {
            button = new HubRowAction(action.title, action.isDisabled, run, m_actionBox);
        }
        m_actionLayout->addWidget(button);
    }
    applyActionWidth();
}

int HubManageRow::naturalActionWidth() const
{
    int natural = 0;
    for (int i = 0; i < m_actionLayout->count(); ++i)
        if (QWidget *w = m_actionLayout->itemAt(i)->widget())
            natural += w->sizeHint().width() + (natural > 0 ? m_actionLayout->spacing() : 0);
    return natural;
}

void HubManageRow::setActionColumnWidth(int width)
{
    const int column = std::max(static_cast<int>(actionWidth), width);
    if (column == m_actionColumn)
        return;
    m_actionColumn = column;
    if (m_readingBox) {
        m_readingBox->setFixedWidth(m_actionColumn);
        m_progressLayout->setContentsMargins(0, 0, m_actionColumn, 0);
    }
    applyActionWidth();
}

int HubManageRow::naturalStatusWidth() const
{
    // With a gap before the next column, as a word of the 170-point column has.
    return m_status->sizeHint().width() + 16;
}

void HubManageRow::setStatusColumnWidth(int width)
{
    const int column = std::max(static_cast<int>(statusWidth), width);
    if (column == m_statusColumn)
        return;
    m_statusColumn = column;
    m_status->setFixedWidth(std::max(m_statusColumn, naturalStatusWidth()));
}

void HubManageRow::applyActionWidth()
{
    // The actions keep their natural width: two long ones (SHOW IN FOLDER,
    // OPEN INSTALLER) widen the column to the left instead of being cut; the
    // table widens the column of its other rows alike.
    m_actionBox->setFixedWidth(std::max(m_actionColumn, naturalActionWidth()));
}

void HubManageRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void HubManageRow::applyWidth()
{
    m_version->setHidden(width() < versionFrom);
    m_file->setHidden(width() < fileFrom);
}

bool HubManageRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_line) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            setHovering(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            setHovering(false);
    }
    return QWidget::eventFilter(watched, event);
}

void HubManageRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1.0 : 0.0, KimbetKit::Duration::state);
    m_line->update();
}
