#include "samples/lists/HubBrowseMenu.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using kimbetpaint::ceilSize;
using kimbetpaint::drawLine;
using kimbetpaint::lineHeight;
using kimbetpaint::lineWidth;

// ---- HubEmptyWord ----

HubEmptyWord::HubEmptyWord(const QString &title, const std::optional<QString> &detail, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_detail(detail)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HubEmptyWord::setWords(const QString &title, const std::optional<QString> &detail)
{
    if (title == m_title && detail == m_detail)
        return;
    m_title = title;
    m_detail = detail;
    updateGeometry();
    update();
}

QFont HubEmptyWord::titleFont()
{
    return KimbetTheme::mono(11, 0.8);
}

QFont HubEmptyWord::detailFont()
{
    return KimbetTheme::mono(9, 1.44);
}

QSize HubEmptyWord::sizeHint() const
{
    double width = lineWidth(m_title, titleFont());
    double height = lineHeight(titleFont());
    if (m_detail) {
        width = std::max(width, lineWidth(*m_detail, detailFont()));
        height += lineGap + lineHeight(detailFont());
    }
    return ceilSize(width, height + 2 * padding);
}

QSize HubEmptyWord::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void HubEmptyWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double room = width();
    drawLine(p, titleFont(), KimbetTheme::textHi(), m_title, QPointF(0, padding), room);
    if (m_detail)
        drawLine(p, detailFont(), KimbetTheme::textMid(), *m_detail,
                 QPointF(0, padding + lineHeight(titleFont()) + lineGap), room);
}

// ---- HubBrowseMenuRow ----

HubBrowseMenuRow::HubBrowseMenuRow(const QString &word, const QString &trailing, bool isSelected,
                                   std::function<void()> action, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_word(word)
    , m_trailing(trailing)
    , m_selected(isSelected)
    , m_action(std::move(action))
    , m_selection(new KimbetTween(isSelected ? 1.0 : 0.0, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
    setText(word);
    setCursor(Qt::PointingHandCursor);
    connect(m_selection, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void HubBrowseMenuRow::setTrailing(const QString &trailing)
{
    if (trailing == m_trailing)
        return;
    m_trailing = trailing;
    update();
}

void HubBrowseMenuRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_selection->animateTo(selected ? 1.0 : 0.0, KimbetKit::Duration::state);
    update();
}

QFont HubBrowseMenuRow::wordFont()
{
    return KimbetTheme::mono(11, 1.2);
}

QFont HubBrowseMenuRow::trailingFont()
{
    return KimbetTheme::mono(10, 0.6);
}

QColor HubBrowseMenuRow::wordColor() const
{
    if (m_selected)
        return KimbetTheme::textWhite();
    return isHovering() ? KimbetTheme::textHi() : KimbetTheme::textMid();
}

QColor HubBrowseMenuRow::trailingColor() const
{
    return m_selected ? KimbetTheme::textHi() : KimbetTheme::textLow();
}

QColor HubBrowseMenuRow::groundColor() const
{
    return m_selected || isHovering() ? KimbetTheme::sidebarActive() : QColor(Qt::transparent);
}

bool HubBrowseMenuRow::marksSelection() const
{
    return m_selected;
}

QSize HubBrowseMenuRow::sizeHint() const
{
    double width = markWidth + wordInset + lineWidth(m_word, wordFont()) + 8 + trailingInset;
    if (!m_trailing.isEmpty())
        width += lineWidth(m_trailing, trailingFont());
    return ceilSize(width, rowHeight);
}

QSize HubBrowseMenuRow::minimumSizeHint() const
{
    return QSize(0, rowHeight);
}

void HubBrowseMenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double selected = m_selection->value();
    const double ground = std::max(selected, hoverProgress());
    if (ground > 0) {
        QColor fill = KimbetTheme::sidebarActive();
        fill.setAlphaF(float(fill.alphaF() * ground));
        p.fillRect(rect(), fill);
    }
    if (selected > 0) {
        QColor mark = KimbetTheme::brand();
        mark.setAlphaF(float(selected));
        p.fillRect(QRectF(0, (height() - 30) / 2.0, markWidth, 30), mark);
    }
    const QColor rest = mix(KimbetTheme::textMid(), KimbetTheme::textHi(), hoverProgress());
    const QColor word = mix(rest, KimbetTheme::textWhite(), selected);
    const double textLeft = markWidth + wordInset;
    double right = width() - trailingInset;
    if (!m_trailing.isEmpty()) {
        const QFont font = trailingFont();
        const double w = lineWidth(m_trailing, font);
        right -= w;
        drawLine(p, font, mix(KimbetTheme::textLow(), KimbetTheme::textHi(), selected), m_trailing,
                 QPointF(right, (height() - lineHeight(font)) / 2.0));
        right -= 8;
    }
    const QFont font = wordFont();
    drawLine(p, font, word, m_word, QPointF(textLeft, (height() - lineHeight(font)) / 2.0),
             std::max(0.0, right - textLeft));
}

// ---- HubBrowseMenu ----

HubBrowseMenu::HubBrowseMenu(HubSamplesTab selection, const QHash<HubSamplesTab, int> &counts, bool showsDivider,
                             OnSelect onSelect, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_counts(counts)
    , m_showsDivider(showsDivider)
    , m_onSelect(std::move(onSelect))
{
    build();
}

HubBrowseMenu::HubBrowseMenu(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_selection(state ? state->tabState() : HubSamplesTab::browse)
    , m_showsDivider(true)
{
    m_onSelect = [this](HubSamplesTab tab) {
        if (m_state)
            m_state->pick(tab);
    };
    build();
    if (!state)
        return;
    connect(state, &SamplesScreenState::tabStateChanged, this, &HubBrowseMenu::follow);
    if (HubViewModel *vm = state->viewModel())
        connect(vm, &HubViewModel::selectedSamplePackIDChanged, this, &HubBrowseMenu::follow);
    connect(state, &SamplesScreenState::derivedChanged, this, &HubBrowseMenu::follow);
    follow();
}

void HubBrowseMenu::follow()
{
    if (!m_state)
        return;
    setSelection(m_state->tabState());
    setShowsDivider(!m_state->selectedPack());
}

void HubBrowseMenu::build()
{
    setFixedWidth(menuWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (HubSamplesTab tab : allHubSamplesTabs()) {
        const QString trailing = m_counts.contains(tab) ? QString::number(m_counts.value(tab)) : QString();
        auto *row = new HubBrowseMenuRow(displayWord(tab), trailing, tab == m_selection, [this, tab] {
            if (m_onSelect)
                m_onSelect(tab);
        });
        // The divider stays visible beside the rows.
        row->setFixedWidth(menuWidth - 1);
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);
}

void HubBrowseMenu::setSelection(HubSamplesTab selection)
{
    m_selection = selection;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(allHubSamplesTabs().at(i) == selection);
}

void HubBrowseMenu::setCounts(const QHash<HubSamplesTab, int> &counts)
{
    m_counts = counts;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const HubSamplesTab tab = allHubSamplesTabs().at(i);
        m_rows[i]->setTrailing(counts.contains(tab) ? QString::number(counts.value(tab)) : QString());
    }
}

void HubBrowseMenu::setShowsDivider(bool shows)
{
    if (shows == m_showsDivider)
        return;
    m_showsDivider = shows;
    update();
}

HubBrowseMenuRow *HubBrowseMenu::row(HubSamplesTab tab) const
{
    const qsizetype at = allHubSamplesTabs().indexOf(tab);
    return at >= 0 && at < m_rows.size() ? m_rows.at(at) : nullptr;
}

void HubBrowseMenu::paintEvent(QPaintEvent *)
{
    if (!m_showsDivider)
        return;
    QPainter p(this);
    p.fillRect(QRectF(width() - 1, 0, 1, height()), KimbetTheme::strokeSoft());
}

// ---- HubBrowseTab ----

HubBrowseTab::HubBrowseTab(HubSamplesTab tab, bool isSelected, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_tab(tab)
    , m_selected(isSelected)
    , m_selection(new KimbetTween(isSelected ? 1.0 : 0.0, this))
{
    setText(displayWord(tab));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(m_selection, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubBrowseTab::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_selection->animateTo(selected ? 1.0 : 0.0, KimbetKit::Duration::state);
    update();
}

QColor HubBrowseTab::wordColor() const
{
    return m_selected ? KimbetTheme::textWhite() : KimbetTheme::textMid();
}

QFont HubBrowseTab::wordFont()
{
    return KimbetTheme::mono(11, 1.2);
}

QSize HubBrowseTab::sizeHint() const
{
    return ceilSize(lineWidth(text(), wordFont()), lineHeight(wordFont()) + underlineGap + underlineHeight);
}

void HubBrowseTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double selected = m_selection->value();
    const QFont font = wordFont();
    const double wordWidth = lineWidth(text(), font);
    const double left = (width() - wordWidth) / 2.0;
    drawLine(p, font, mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), selected), text(), QPointF(left, 0));
    if (selected > 0) {
        QColor line = KimbetTheme::brand();
        line.setAlphaF(float(selected));
        p.fillRect(QRectF(left, lineHeight(font) + underlineGap, wordWidth, underlineHeight), line);
    }
}

// ---- HubBrowseTabRow ----

HubBrowseTabRow::HubBrowseTabRow(HubSamplesTab selection, OnSelect onSelect, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_onSelect(std::move(onSelect))
{
    build();
}

HubBrowseTabRow::HubBrowseTabRow(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_selection(state ? state->tabState() : HubSamplesTab::browse)
{
    m_onSelect = [this](HubSamplesTab tab) {
        if (m_state)
            m_state->pick(tab);
    };
    build();
    if (state)
        connect(state, &SamplesScreenState::tabStateChanged, this, [this] {
            if (m_state)
                setSelection(m_state->tabState());
        });
}

void HubBrowseTabRow::build()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (HubSamplesTab tab : allHubSamplesTabs()) {
        auto *button = new HubBrowseTab(tab, tab == m_selection);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (m_onSelect)
                m_onSelect(tab);
        });
        m_tabs.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

void HubBrowseTabRow::setSelection(HubSamplesTab selection)
{
    m_selection = selection;
    for (HubBrowseTab *button : std::as_const(m_tabs))
        button->setSelected(button->tab() == selection);
}

HubBrowseTab *HubBrowseTabRow::tab(HubSamplesTab tab) const
{
    for (HubBrowseTab *button : m_tabs)
        if (button->tab() == tab)
            return button;
    return nullptr;
}
