#include "samples/lists/HubFilterPanelBpm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

QLabel *word(const QString &text, double size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(KimbetTheme::mono(size, 0.66));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The frame of a number well: its ground and a border that turns to the
// brand colour while the field inside has the keyboard focus.
class WellFrame final : public QWidget
{
public:
    WellFrame(QLineEdit *edit, QWidget *parent)
        : QWidget(parent)
        , m_edit(edit)
    {
        setFixedSize(62, 28);
        edit->setParent(this);
        edit->setGeometry(1, 1, 60, 26);
        edit->installEventFilter(this);
        setCursor(Qt::IBeamCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent *) override { m_edit->setFocus(Qt::MouseFocusReason); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x13, 0x14, 0x17, qRound(0.72 * 255)));
        kimbetpaint::strokeInside(p, QRectF(rect()),
                                  m_edit->hasFocus() ? KimbetTheme::brand() : KimbetTheme::strokeSoft());
    }

private:
    QLineEdit *m_edit;
};

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

// ---- HubBpmSlider ----

HubBpmSlider::HubBpmSlider(const HubClosedRange &bounds, qint64 low, qint64 high,
                           std::function<void(qint64, qint64)> onChange, QWidget *parent)
    : QWidget(parent)
    , m_bounds(bounds)
    , m_low(low)
    , m_high(high)
    , m_onChange(std::move(onChange))
{
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HubBpmSlider::setValues(const HubClosedRange &bounds, qint64 low, qint64 high)
{
    if (bounds == m_bounds && low == m_low && high == m_high)
        return;
    m_bounds = bounds;
    m_low = low;
    m_high = high;
    update();
}

double HubBpmSlider::knobX(const HubClosedRange &bounds, qint64 value, double width)
{
    const double usable = std::max(width - knobSide, 1.0);
    const double span = std::max(double(bounds.upper - bounds.lower), 1.0);
    return usable * std::clamp(double(value - bounds.lower) / span, 0.0, 1.0);
}

qint64 HubBpmSlider::value(const HubClosedRange &bounds, double x, double usable)
{
    const double clamped = std::clamp(x, 0.0, usable);
    return bounds.lower + qint64(std::round(clamped / usable * double(bounds.upper - bounds.lower)));
}

double HubBpmSlider::usable() const
{
    return std::max(width() - knobSide, 1.0);
}

QRectF HubBpmSlider::knobRect(qint64 v) const
{
    return QRectF(knobX(m_bounds, v, width()), (height() - knobSide) / 2.0, knobSide, knobSide);
}

void HubBpmSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double mid = height() / 2.0;
    p.fillRect(QRectF(0, mid - 1.5, width(), 3), KimbetTheme::strokeSoft());
    const double lowX = knobX(m_bounds, m_low, width());
    const double highX = knobX(m_bounds, m_high, width());
    p.fillRect(QRectF(lowX + knobSide / 2.0, mid - 1.5, std::max(highX - lowX, 1.0), 3), KimbetTheme::brand());
    p.fillRect(knobRect(m_low), KimbetTheme::textWhite());
    p.fillRect(knobRect(m_high), KimbetTheme::textWhite());
}

void HubBpmSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    // The high knob lies on top: where the two overlap, it is the one taken.
    if (knobRect(m_high).contains(at))
        m_dragging = Knob::high;
    else if (knobRect(m_low).contains(at))
        m_dragging = Knob::low;
    else
        m_dragging = Knob::none;
    if (m_dragging == Knob::none) {
        event->ignore();
        return;
    }
    event->accept();
    drag(at.x());
}

void HubBpmSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging == Knob::none)
        return;
    drag(event->position().x());
}

void HubBpmSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging == Knob::none)
        return;
    drag(event->position().x());
    m_dragging = Knob::none;
    emit knobReleased();
}

void HubBpmSlider::drag(double pointerX)
{
    // The knob's centre follows the pointer.
    const qint64 v = value(m_bounds, pointerX - knobSide / 2.0, usable());
    qint64 low = m_low;
    qint64 high = m_high;
    if (m_dragging == Knob::low)
        low = std::min(v, m_high);
    else
        high = std::max(v, m_low);
    if (m_onChange)
        m_onChange(low, high);
}

// ---- HubBpmPanel ----

HubBpmPanel::HubBpmPanel(const HubClosedRange &bounds, const std::optional<HubClosedRange> &selection,
                         OnChange onChange, std::function<void()> onClose, QWidget *parent)
    : HubFilterPanelShell({QStringLiteral("RANGE"), QStringLiteral("EXACT")}, 0, [this](int index) { setTab(index); },
                          QStringLiteral("SAVE"), selection.has_value(), [this] { clear(); }, std::move(onClose), parent)
    , m_bounds(bounds)
    , m_selection(selection)
    , m_onChange(std::move(onChange))
{
    auto *content = new QWidget(this);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    // RANGE
    m_range = new QWidget(content);
    auto *range = new QVBoxLayout(m_range);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(14);
    auto *wells = new QHBoxLayout;
    wells->setSpacing(10);
    wells->addWidget(word(QStringLiteral("RANGE"), 11, KimbetTheme::textHi(), m_range), 0, Qt::AlignVCenter);
    wells->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_min = well(QStringLiteral("MIN"));
    m_max = well(QStringLiteral("MAX"));
    wells->addWidget(m_min->parentWidget(), 0, Qt::AlignVCenter);
    wells->addWidget(word(QStringLiteral("-"), 11, KimbetTheme::textMid(), m_range), 0, Qt::AlignVCenter);
    wells->addWidget(m_max->parentWidget(), 0, Qt::AlignVCenter);
    range->addLayout(wells);
    m_slider = new HubBpmSlider(bounds, bounds.lower, bounds.upper,
                                [this](qint64 low, qint64 high) {
                                    m_min->setText(number(low));
                                    m_max->setText(number(high));
                                    applyRange();
                                    syncViews();
                                },
                                m_range);
    range->addWidget(m_slider);
    auto *ends = new QHBoxLayout;
    ends->setSpacing(8);
    m_lowerNote = word(QString(), 10, KimbetTheme::textMid(), m_range);
    m_upperNote = word(QString(), 10, KimbetTheme::textMid(), m_range);
    ends->addWidget(m_lowerNote);
    ends->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ends->addWidget(m_upperNote);
    range->addLayout(ends);
    stack->addWidget(m_range);

    // EXACT
    m_exactView = new QWidget(content);
    auto *exact = new QVBoxLayout(m_exactView);
    exact->setContentsMargins(0, 0, 0, 0);
    exact->setSpacing(14);
    auto *exactRow = new QHBoxLayout;
    exactRow->setSpacing(10);
    exactRow->addWidget(word(QStringLiteral("EXACT"), 11, KimbetTheme::textHi(), m_exactView), 0, Qt::AlignVCenter);
    exactRow->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_exact = well(QStringLiteral("BPM"));
    exactRow->addWidget(m_exact->parentWidget(), 0, Qt::AlignVCenter);
    exact->addLayout(exactRow);
    m_note = word(QString(), 10, KimbetTheme::textLow(), m_exactView);
    exact->addWidget(m_note);
    stack->addWidget(m_exactView);
    setContent(content);

    // The opening state: one tempo opens EXACT, a span or nothing RANGE.
    if (selection) {
        m_min->setText(number(selection->lower));
        m_max->setText(number(selection->upper));
        if (selection->lower == selection->upper) {
            m_exact->setText(number(selection->lower));
            m_tab = 1;
        }
    }
    setSelectedTab(m_tab);
    syncViews();
}

QLineEdit *HubBpmPanel::well(const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setFrame(false);
    edit->setPlaceholderText(placeholder);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(KimbetTheme::mono(11));
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, KimbetTheme::textHi());
    palette.setColor(QPalette::PlaceholderText, KimbetTheme::textLow());
    palette.setColor(QPalette::Highlight, KimbetTheme::brand());
    palette.setColor(QPalette::HighlightedText, KimbetTheme::textInverse());
    edit->setPalette(palette);
    new WellFrame(edit, this);
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString &text) { edited(edit, text); });
    connect(edit, &QLineEdit::returnPressed, this, [this] {
        if (QAbstractButton *close = closeButton())
            close->click();
    });
    return edit;
}

QString HubBpmPanel::wellText(const QString &typed)
{
    // ASCII digits only: a numeral of another script would be kept and then
    // read as no number, silently clearing the filter.
    QString kept;
    for (QChar c : typed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            kept.append(c);
        if (kept.size() == 3)
            break;
    }
    return kept;
}

std::optional<qint64> HubBpmPanel::readInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

void HubBpmPanel::edited(QLineEdit *well, const QString &text)
{
    const QString kept = wellText(text);
    if (kept != text) {
        const int cursor = well->cursorPosition();
        well->setText(kept);
        well->setCursorPosition(std::min<int>(cursor, int(kept.size())));
    }
    if (well == m_exact)
        applyExact();
    else
        applyRange();
    syncViews();
}

void HubBpmPanel::report(const std::optional<HubClosedRange> &range)
{
    if (m_onChange)
        m_onChange(range);
}

void HubBpmPanel::applyRange()
{
    if (m_min->text().isEmpty() && m_max->text().isEmpty()) {
        report(std::nullopt);
        return;
    }
    const std::optional<qint64> low = readInteger(m_min->text());
    const std::optional<qint64> high = readInteger(m_max->text());
    const qint64 l = low && *low >= m_bounds.lower ? *low : m_bounds.lower;
    const qint64 u = high && *high <= m_bounds.upper ? *high : m_bounds.upper;
    report(HubClosedRange{std::min(l, u), std::max(l, u)});
}

void HubBpmPanel::applyExact()
{
    const std::optional<qint64> n = readInteger(m_exact->text());
    report(n ? std::optional(HubClosedRange{*n, *n}) : std::nullopt);
}

void HubBpmPanel::clear()
{
    m_min->clear();
    m_max->clear();
    m_exact->clear();
    report(std::nullopt);
    syncViews();
}

void HubBpmPanel::setTab(int tab)
{
    // Only the view changes: the wells keep their texts and the filter stays.
    m_tab = tab;
    setSelectedTab(tab);
    syncViews();
}

void HubBpmPanel::setBounds(const HubClosedRange &bounds)
{
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    syncViews();
}

void HubBpmPanel::setSelection(const std::optional<HubClosedRange> &selection)
{
    m_selection = selection;
    setClearEnabled(selection.has_value());
}

QString HubBpmPanel::exactNote() const
{
    return m_note->text();
}

void HubBpmPanel::syncViews()
{
    m_range->setVisible(m_tab != 1);
    m_exactView->setVisible(m_tab == 1);
    const std::optional<qint64> low = readInteger(m_min->text());
    const std::optional<qint64> high = readInteger(m_max->text());
    m_slider->setValues(m_bounds, low.value_or(m_bounds.lower), high.value_or(m_bounds.upper));
    m_lowerNote->setText(number(m_bounds.lower));
    m_upperNote->setText(number(m_bounds.upper));
    m_note->setText(QStringLiteral("ONE TEMPO. %1 TO %2.").arg(m_bounds.lower).arg(m_bounds.upper));
}
