#include "samples/screen/HubVellorBandFace.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QStackedLayout>

#include "ui/HubParagraph.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

constexpr double side = 24.0;
constexpr double wideHeight = 120.0;
constexpr double buttonWidth = HubVellorBandButton::width;
constexpr double buttonHeight = HubVellorBandButton::height;
constexpr double sketchRoom = 236.0 + 14.0;
constexpr double sketchWidth = 236.0;

// One line of the copy: its text, face, colour, the least height of its box
// and the space above it.
struct CopyLine
{
    QString text;
    QFont font;
    QColor color;
    double box;
    double above;
};

QList<CopyLine> copyLines(const HubVellorBandPhase &phase)
{
    QList<CopyLine> lines{
        {QStringLiteral("// KIMBET VELLOR"), KimbetTheme::monoMedium(10, 2), KimbetTheme::brand(), 13, 0},
        {QStringLiteral("THIS LIBRARY, INSIDE YOUR DAW"), KimbetTheme::monoMedium(18, 0.36), KimbetTheme::textWhite(), 24, 9},
        {QStringLiteral("Search, audition in time with your project and drag any sound onto a track."),
         KimbetTheme::mono(11, 0.22), KimbetTheme::textMid(), 15, 10},
    };
    if (phase.isInFlight())
        lines.append({QStringLiteral("VST3  \u00B7  installs into your plug-in folders  \u00B7  rescan in your DAW after"),
                      KimbetTheme::mono(9, 0.72), KimbetTheme::textMid(), 12, 9});
    return lines;
}

double copyWidth(const HubVellorBandPhase &phase)
{
    double widest = 0;
    for (const CopyLine &line : copyLines(phase))
        widest = std::max(widest, HubParagraph::singleLineWidth(line.text, line.font));
    return widest;
}

double lineBox(const CopyLine &line, double width, bool wraps)
{
    const double one = QFontMetricsF(line.font).height();
    const double text = wraps ? HubParagraph::wrappedHeight(line.text, line.font, width, 0, 3) : one;
    return std::max(line.box, text);
}

double copyHeight(const HubVellorBandPhase &phase, double width, bool wraps)
{
    double h = 0;
    for (const CopyLine &line : copyLines(phase))
        h += line.above + lineBox(line, width, wraps);
    return h;
}

void drawCopy(QPainter &p, const HubVellorBandPhase &phase, QPointF at, double width, bool wraps)
{
    double y = at.y();
    for (const CopyLine &line : copyLines(phase)) {
        y += line.above;
        const double box = lineBox(line, width, wraps);
        if (wraps) {
            const double text = HubParagraph::wrappedHeight(line.text, line.font, width, 0, 3);
            p.setFont(line.font);
            HubParagraph::drawWrapped(p, line.text, line.font, line.color, QPointF(at.x(), y + (box - text) / 2.0),
                                      width, 0, 3);
        } else {
            const QFontMetricsF m(line.font);
            const double top = y + (box - (m.ascent() + m.descent())) / 2.0;
            kimbetpaint::drawLine(p, line.font, line.color, line.text, QPointF(at.x(), top));
        }
        y += box;
    }
}

QFont statusFont()
{
    return KimbetTheme::mono(9, 1.44);
}

void drawStatus(QPainter &p, const HubVellorBandPhase &phase, const QRectF &box)
{
    const QFont font = statusFont();
    const QFontMetricsF m(font);
    const double top = box.top() + (box.height() - (m.ascent() + m.descent())) / 2.0;
    kimbetpaint::drawLine(p, font, phase.statusColor(), phase.statusWord(), QPointF(box.left(), top), box.width());
}

void drawBar(QPainter &p, const HubVellorBandPhase &phase, const QRectF &box)
{
    p.fillRect(box, KimbetTheme::bgControl());
    const double fill = phase.barFill();
    if (fill > 0)
        p.fillRect(QRectF(box.left(), box.top(), box.width() * fill, box.height()), KimbetTheme::brand());
}

} // namespace

// ---- HubVellorBandButton ----

HubVellorBandButton::HubVellorBandButton(const QString &title, bool filled, bool isDisabled, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_filled(filled)
{
    setFixedSize(width, height);
    setCursor(Qt::PointingHandCursor);
    setLook(title, filled, isDisabled);
}

void HubVellorBandButton::setLook(const QString &title, bool filled, bool isDisabled)
{
    setText(title);
    setAccessibleName(title);
    m_filled = filled;
    setEnabled(!isDisabled);
    update();
}

QColor HubVellorBandButton::borderColor() const
{
    return mix(KimbetTheme::strokeSoft(), KimbetTheme::strokeHover(), hoverProgress());
}

void HubVellorBandButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressOpacity() * (isEnabled() ? 1.0 : 0.4));
    const QRectF box = rect();
    QColor textColor = KimbetTheme::textWhite();
    if (m_filled) {
        p.fillRect(box, KimbetTheme::textWhite());
        textColor = KimbetTheme::textInverse();
    } else {
        kimbetpaint::strokeInside(p, box, borderColor());
    }
    const QFont font = KimbetTheme::monoMedium(10, 1.2);
    const QFontMetricsF m(font);
    const QString shown = m.horizontalAdvance(text()) > box.width() ? m.elidedText(text(), Qt::ElideRight, box.width()) : text();
    const double w = m.horizontalAdvance(shown);
    p.setFont(font);
    p.setPen(textColor);
    p.drawText(QPointF((box.width() - w) / 2.0, (box.height() - (m.ascent() + m.descent())) / 2.0 + m.ascent()), shown);
}

// ---- HubVellorChannelSketch ----

HubVellorChannelSketch::HubVellorChannelSketch(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(236, 86);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubVellorChannelSketch::drawTrack(QPainter &p, double y, bool withRegions)
{
    p.fillRect(QRectF(0, y, 200, 20), KimbetTheme::bgControl());
    QColor marker = KimbetTheme::textMid();
    marker.setAlphaF(0.5);
    p.fillRect(QRectF(0, y, 4, 20), marker);
    if (!withRegions)
        return;
    QColor region = KimbetTheme::textMid();
    region.setAlphaF(0.22);
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(i * 50 + 24, y + 4, 38, 12), region);
}

void HubVellorChannelSketch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawTrack(p, 0, true);
    drawTrack(p, 26, false);
    drawTrack(p, 52, true);

    QColor dropped = KimbetTheme::brand();
    dropped.setAlphaF(0.18);
    const QRectF region(88, 29, 56, 14);
    p.fillRect(region, dropped);
    kimbetpaint::strokeInside(p, region, KimbetTheme::brand());

    QColor ghost = KimbetTheme::brand();
    ghost.setAlphaF(0.5);
    QPen dash(ghost, 1.0);
    dash.setDashPattern({3.0, 2.0});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(150, 72, 56, 14).adjusted(0.5, 0.5, -0.5, -0.5));

    const QFont font = KimbetTheme::monoMedium(8, 1.6);
    kimbetpaint::drawLine(p, font, KimbetTheme::brand(), QStringLiteral("DRAG"), QPointF(212, 74));
}

// ---- HubVellorBandFace ----

// One of the three layouts. It draws the copy, the status word and the bar
// itself and places its own button (and drawing).
class HubVellorBandFace::Page final : public QWidget
{
public:
    Page(HubVellorBandFace *face, Layout layout)
        : QWidget(face)
        , m_face(face)
        , m_layout(layout)
    {
        const HubVellorBandPhase &phase = face->phase();
        m_button = new HubVellorBandButton(phase.buttonTitle(), phase.buttonFilled(), phase.buttonDisabled(), this);
        connect(m_button, &QAbstractButton::clicked, face, [face] { face->press(); });
        if (layout == Layout::wideSketch)
            m_sketch = new HubVellorChannelSketch(this);
        setMinimumSize(0, 0);
        sync();
    }

    HubVellorBandButton *button() const { return m_button; }

    static double heightFor(Layout layout, const HubVellorBandPhase &phase, double width)
    {
        if (layout != Layout::stacked)
            return wideHeight;
        const double copy = copyHeight(phase, std::max(1.0, width - 2 * side), true);
        return 20 + copy + 16 + buttonHeight + (phase.isInFlight() ? 8 + 2 : 0) + 24;
    }

    void sync()
    {
        const HubVellorBandPhase &phase = m_face->phase();
        const bool installing = phase.kind == HubVellorBandPhase::Kind::installing;
        m_button->setLook(phase.buttonTitle(), phase.buttonFilled(), phase.buttonDisabled());
        m_button->setVisible(!installing);
        place();
        update();
    }

    QRectF controlsRect() const { return {width() - side - buttonWidth, 24, buttonWidth, 96}; }

    double stackedRowTop() const
    {
        return 20 + copyHeight(m_face->phase(), std::max(1.0, width() - 2 * side), true) + 16;
    }

    void place()
    {
        if (m_layout == Layout::stacked) {
            m_button->move(int(std::round(width() - side - buttonWidth)), int(std::round(stackedRowTop())));
            return;
        }
        const QRectF controls = controlsRect();
        m_button->move(int(std::round(controls.left())), int(std::round(controls.top() + 12 + 8 + 2 + 14)));
        if (m_sketch)
            m_sketch->move(int(std::round(controls.left() - sketchRoom)), 22);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const HubVellorBandPhase &phase = m_face->phase();
        if (m_layout == Layout::stacked) {
            const double room = width() - 2 * side;
            drawCopy(p, phase, QPointF(side, 20), room, true);
            const double rowTop = stackedRowTop();
            const double wordRoom = std::max(0.0, room - buttonWidth - 16);
            drawStatus(p, phase, QRectF(side, rowTop, wordRoom, buttonHeight));
            if (phase.isInFlight())
                drawBar(p, phase, QRectF(side, rowTop + buttonHeight + 8, room, 2));
            return;
        }
        drawCopy(p, phase, QPointF(side, 20), copyWidth(phase), false);
        const QRectF controls = controlsRect();
        drawStatus(p, phase, QRectF(controls.left(), controls.top(), buttonWidth, 12));
        // The bar keeps its room outside the in-flight phases, unseen.
        if (phase.isInFlight())
            drawBar(p, phase, QRectF(controls.left(), controls.top() + 12 + 8, buttonWidth, 2));
    }

private:
    HubVellorBandFace *m_face;
    Layout m_layout;
    HubVellorBandButton *m_button = nullptr;
    HubVellorChannelSketch *m_sketch = nullptr;
};

HubVellorBandFace::HubVellorBandFace(const HubVellorBandPhase &phase, Action onInstall, Action onCancel,
                                     Action onGuide, Action onOpenInstaller, QWidget *parent)
    : QWidget(parent)
    , m_phase(phase)
    , m_onInstall(std::move(onInstall))
    , m_onCancel(std::move(onCancel))
    , m_onGuide(std::move(onGuide))
    , m_onOpenInstaller(std::move(onOpenInstaller))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_pages[0] = new Page(this, Layout::wideSketch);
    m_pages[1] = new Page(this, Layout::wide);
    m_pages[2] = new Page(this, Layout::stacked);
    for (Page *page : m_pages)
        m_stack->addWidget(page);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    choose();
}

void HubVellorBandFace::setPhase(const HubVellorBandPhase &phase)
{
    if (phase == m_phase)
        return;
    const bool inFlightChanged = phase.isInFlight() != m_phase.isInFlight();
    m_phase = phase;
    for (Page *page : m_pages)
        page->sync();
    choose();
    if (inFlightChanged)
        updateGeometry();
}

QStringList HubVellorBandFace::copyTexts(const HubVellorBandPhase &phase)
{
    QStringList out;
    for (const CopyLine &line : copyLines(phase))
        out << line.text;
    return out;
}

double HubVellorBandFace::idealWideWidth(bool sketch, const HubVellorBandPhase &phase)
{
    return side + copyWidth(phase) + 24 + (sketch ? sketchRoom : 0.0) + buttonWidth + side;
}

HubVellorBandFace::Layout HubVellorBandFace::layoutFor(double width, const HubVellorBandPhase &phase)
{
    if (idealWideWidth(true, phase) <= width)
        return Layout::wideSketch;
    if (idealWideWidth(false, phase) <= width)
        return Layout::wide;
    return Layout::stacked;
}

QWidget *HubVellorBandFace::shownLayout() const
{
    return m_stack->currentWidget();
}

HubVellorBandButton *HubVellorBandFace::button() const
{
    HubVellorBandButton *b = m_pages[int(m_layout)]->button();
    return b->isVisibleTo(m_pages[int(m_layout)]) ? b : nullptr;
}

int HubVellorBandFace::heightForWidth(int width) const
{
    return int(std::ceil(Page::heightFor(layoutFor(width, m_phase), m_phase, width) - 1e-6));
}

QSize HubVellorBandFace::sizeHint() const
{
    const double w = idealWideWidth(true, m_phase);
    return {int(std::ceil(w)), int(wideHeight)};
}

QSize HubVellorBandFace::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(1, width()))};
}

void HubVellorBandFace::choose()
{
    const Layout next = layoutFor(width(), m_phase);
    const bool changed = next != m_layout;
    m_layout = next;
    m_stack->setCurrentIndex(int(next));
    // The face holds its pages in a stacked layout, and a layout around a
    // widget with a layout of its own asks that layout, not the widget, for
    // a height for its width: the pages have none, so the face got no room
    // at all. Its height is fixed to the one its width and phase give.
    const int height = heightForWidth(std::max(1, width()));
    if (minimumHeight() != height || maximumHeight() != height) {
        setFixedHeight(height);
        return;
    }
    if (changed)
        updateGeometry();
}

void HubVellorBandFace::press()
{
    using K = HubVellorBandPhase::Kind;
    switch (m_phase.kind) {
    case K::installed:
        if (m_onGuide)
            m_onGuide();
        break;
    case K::notInstalled:
    case K::failed:
        if (m_onInstall)
            m_onInstall();
        break;
    case K::downloading:
    case K::paused:
    case K::queued:
        if (m_onCancel)
            m_onCancel();
        break;
    case K::readyToInstall:
        if (m_onOpenInstaller)
            m_onOpenInstaller();
        break;
    case K::installing:
        break;
    }
}

void HubVellorBandFace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    choose();
}

void HubVellorBandFace::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = rect();
    p.fillRect(box, KimbetTheme::bgPanel());
    kimbetpaint::strokeInside(p, box, KimbetTheme::strokeSoft());
    p.fillRect(QRectF(0, 0, 2, box.height()), KimbetTheme::brand());
}
