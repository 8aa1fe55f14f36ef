#include "samples/lists/HubFilterBand.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "ui/HubOverlayMenu.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

constexpr double chipHeight = 24.0;
constexpr double chipInset = 10.0;
constexpr double chevronGap = 6.0;
constexpr double chevronWidth = 7.0;
constexpr double chevronHeight = 4.0;

const QColor &openFill()
{
    static const QColor fill(0x26, 0x28, 0x2E, qRound(0.85 * 255));
    return fill;
}

QColor restBorder(double hover)
{
    return KimbetControl::mix(KimbetTheme::strokeSoft(), KimbetTheme::strokeHover(), hover);
}

} // namespace

// ---- HubFilterPanelChip ----

HubFilterPanelChip::HubFilterPanelChip(const QString &word, bool isOn, bool isOpen, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_on(isOn)
    , m_open(isOpen)
    , m_lit(new KimbetTween(isOn || isOpen ? 1.0 : 0.0, this))
    , m_filled(new KimbetTween(isOpen ? 1.0 : 0.0, this))
{
    setText(word);
    setAccessibleName(word);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_lit, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_filled, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubFilterPanelChip::setWord(const QString &word)
{
    if (word == text())
        return;
    setText(word);
    setAccessibleName(word);
    updateGeometry();
    update();
}

void HubFilterPanelChip::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    relight();
}

void HubFilterPanelChip::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    m_filled->animateTo(open ? 1.0 : 0.0, KimbetKit::Duration::state);
    relight();
}

void HubFilterPanelChip::relight()
{
    m_lit->animateTo(m_on || m_open ? 1.0 : 0.0, KimbetKit::Duration::state);
}

QFont HubFilterPanelChip::wordFont()
{
    return KimbetTheme::mono(10, 1.2);
}

QColor HubFilterPanelChip::textColor() const
{
    return mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), m_lit->value());
}

QColor HubFilterPanelChip::borderColor() const
{
    return mix(restBorder(hoverProgress()), KimbetTheme::brand(), m_lit->value());
}

QColor HubFilterPanelChip::fillColor() const
{
    QColor fill = openFill();
    fill.setAlphaF(fill.alphaF() * float(m_filled->value()));
    return fill;
}

QSize HubFilterPanelChip::sizeHint() const
{
    return kimbetpaint::ceilSize(chipInset + kimbetpaint::lineWidth(text(), wordFont()) + chevronGap + chevronWidth
                                     + chipInset,
                                 chipHeight);
}

void HubFilterPanelChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    const QRectF bounds(rect());
    const QColor fill = fillColor();
    if (fill.alpha() > 0)
        p.fillRect(bounds, fill);
    kimbetpaint::strokeInside(p, bounds, borderColor());
    const QFont font = wordFont();
    const QColor ink = textColor();
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, font, ink, text(), QPointF(chipInset, (height() - kimbetpaint::lineHeight(font)) / 2.0));
    // The chevron: a small open "v" after the word.
    const double left = chipInset + kimbetpaint::lineWidth(text(), font) + chevronGap;
    const double top = (height() - chevronHeight) / 2.0;
    QPainterPath chevron;
    chevron.moveTo(left, top);
    chevron.lineTo(left + chevronWidth / 2.0, top + chevronHeight);
    chevron.lineTo(left + chevronWidth, top);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

// ---- HubFilterChip ----

HubFilterChip::HubFilterChip(const QString &word, bool isOn, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_on(isOn)
    , m_lit(new KimbetTween(isOn ? 1.0 : 0.0, this))
{
    setText(word);
    setAccessibleName(word);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_lit, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubFilterChip::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    m_lit->animateTo(on ? 1.0 : 0.0, KimbetKit::Duration::state);
}

QColor HubFilterChip::textColor() const
{
    return mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), m_lit->value());
}

QColor HubFilterChip::borderColor() const
{
    return mix(restBorder(hoverProgress()), KimbetTheme::brand(), m_lit->value());
}

QSize HubFilterChip::sizeHint() const
{
    return kimbetpaint::ceilSize(chipInset + kimbetpaint::lineWidth(text(), HubFilterPanelChip::wordFont()) + chipInset,
                                 chipHeight);
}

void HubFilterChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    kimbetpaint::strokeInside(p, QRectF(rect()), borderColor());
    const QFont font = HubFilterPanelChip::wordFont();
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, font, textColor(), text(), QPointF(chipInset, (height() - kimbetpaint::lineHeight(font)) / 2.0));
}

// ---- HubFilterBand ----

HubFilterBand::HubFilterBand(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_row(new QHBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(12);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    for (HubFilterPanelKind kind : allHubFilterPanelKinds()) {
        auto *chip = new HubFilterPanelChip(QString(), false, false, this);
        chip->setObjectName(rawValue(kind));
        connect(chip, &QAbstractButton::clicked, this, [this, kind] { open(kind); });
        m_chips.insert(kind, chip);
        m_row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    if (state) {
        const auto changed = [this] { refresh(); };
        connect(state, &SamplesScreenState::bpmFilterChanged, this, changed);
        connect(state, &SamplesScreenState::keyRootsChanged, this, changed);
        connect(state, &SamplesScreenState::keyModeChanged, this, changed);
        connect(state, &SamplesScreenState::typeFilterChanged, this, changed);
        connect(state, &SamplesScreenState::categorySelectionChanged, this, changed);
        connect(state, &SamplesScreenState::formatFilterChanged, this, changed);
        connect(state, &SamplesScreenState::filterPanelChanged, this, changed);
        // The formats on offer follow the rows of the packs on view. A store
        // update drops the derived lists once per pack; they are read back
        // once the burst has settled, not inside each drop.
        m_formatsDue = new QTimer(this);
        m_formatsDue->setSingleShot(true);
        m_formatsDue->setInterval(0);
        connect(m_formatsDue, &QTimer::timeout, this, changed);
        connect(state, &SamplesScreenState::derivedChanged, m_formatsDue, qOverload<>(&QTimer::start));
    }
    refresh();
}

HubFilterPanelChip *HubFilterBand::panelChip(HubFilterPanelKind kind) const
{
    return m_chips.value(kind);
}

QList<HubFilterChip *> HubFilterBand::formatChips() const
{
    return m_formatChips;
}

QSize HubFilterBand::sizeHint() const
{
    return m_row->sizeHint();
}

void HubFilterBand::refresh()
{
    SamplesScreenState *state = m_state;
    if (!state)
        return;
    const std::optional<HubFilterPanelRequest> &request = state->filterPanel();
    const auto show = [&](HubFilterPanelKind kind, const QString &word, bool on) {
        HubFilterPanelChip *chip = m_chips.value(kind);
        chip->setWord(word);
        chip->setOn(on);
        chip->setOpen(request.has_value() && request->kind == kind);
    };
    show(HubFilterPanelKind::bpm, HubFilterWords::bpm(state->bpmFilter()), state->bpmFilter().has_value());
    show(HubFilterPanelKind::key, HubFilterWords::key(state->keyRoots(), state->keyMode()),
         !state->keyRoots().isEmpty() || state->keyMode().has_value());
    show(HubFilterPanelKind::type, HubFilterWords::type(state->typeFilter()), state->typeFilter().has_value());
    show(HubFilterPanelKind::category, HubFilterWords::category(state->categorySelection()),
         !state->categorySelection().isEmpty());

    const QStringList formats = state->availableFormats();
    rebuildFormats(formats.size() >= 2 ? formats : QStringList());
    for (HubFilterChip *chip : std::as_const(m_formatChips))
        chip->setOn(state->formatFilter() == chip->word());
    applyRoom();
}

int HubFilterBand::fitWithin(int room)
{
    m_room = std::max(0, room);
    applyRoom();
    return sizeHint().width();
}

void HubFilterBand::applyRoom()
{
    QList<QWidget *> chips;
    for (HubFilterPanelKind kind : allHubFilterPanelKinds())
        chips.append(m_chips.value(kind));
    for (HubFilterChip *chip : std::as_const(m_formatChips))
        chips.append(chip);
    int used = 0;
    bool full = false;
    for (QWidget *chip : std::as_const(chips)) {
        const int need = chip->sizeHint().width() + (used > 0 ? m_row->spacing() : 0);
        // Once one chip gives way, so do all after it: the band never skips
        // a chip to show a later one.
        full = full || (m_room >= 0 && used + need > m_room);
        chip->setHidden(full);
        if (!full)
            used += need;
    }
    // Words change width: the chips take their new sizes now, before the
    // next paint, rather than on a posted layout request.
    m_row->activate();
    updateGeometry();
}

void HubFilterBand::rebuildFormats(const QStringList &formats)
{
    if (formats == m_formats)
        return;
    m_formats = formats;
    for (HubFilterChip *chip : std::as_const(m_formatChips)) {
        m_row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_formatChips.clear();
    for (const QString &format : formats) {
        auto *chip = new HubFilterChip(format, false, this);
        connect(chip, &QAbstractButton::clicked, this, [this, format] {
            if (!m_state)
                return;
            // A second click on the selected format clears it.
            if (m_state->formatFilter() == format)
                m_state->setFormatFilter(std::nullopt);
            else
                m_state->setFormatFilter(format);
        });
        m_formatChips.append(chip);
        m_row->addWidget(chip, 0, Qt::AlignVCenter);
    }
}

void HubFilterBand::open(HubFilterPanelKind kind)
{
    if (!m_state)
        return;
    HubFilterPanelChip *chip = m_chips.value(kind);
    // The chip's frame in the page now: it moves with the window and with the
    // width of the words before it.
    const QRectF anchor = HubMenuSpace::frameInPage(chip);
    m_anchors.insert(kind, anchor);
    m_state->openFilterPanel(kind, anchor);
}
