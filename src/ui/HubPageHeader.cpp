/*
 * Builds the head of a page as one column: a strip line, a very large display word, a facts row, a
 * hairline and, when chips are given, a chips row that may carry a REFRESH button. The strip line
 * paints section and status from the left and fits breadcrumbs into whatever room is left at the
 * right. The display word works out its font size and letter spacing from its current width at
 * paint time, and grows upward by topBleed() so raised capitals are not cut. It reports its frame
 * in the menu page space to an onFrame callback when shown, moved or resized, skipping repeated
 * frames.
 */
#include "ui/HubPageHeader.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "ui/HubOverlayMenu.h"
#include "ui/HubButtons.h"
#include "ui/HubPageWell.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// minimumSizeHint, roomBelowBaseline and paintEvent each build the same 10-point, tracking-2 face,
// so their measurements agree only while those arguments match.
QFont stripFont(double size, double tracking)
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), size, KimbetTheme::FontDesign::Monospaced,
                                    tracking);
}

} // namespace

// --- strip line ------------------------------------------------------------

HubStripLine::HubStripLine(const QString &section, const std::optional<QString> &status, const QColor &statusColor,
                           const std::optional<QString> &crumbs, bool showsSection, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_status(status)
    , m_statusColor(statusColor)
    , m_crumbs(crumbs)
    , m_showsSection(showsSection)
{
    // roomBelowBaseline() and the centring in paintEvent both assume this 13-point row.
    setFixedHeight(13);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HubStripLine::sizeHint() const
{
    // Breadcrumbs are left out of the minimum, so the preferred width never reserves room for them
    // and they are the first thing to be squeezed.
    return minimumSizeHint();
}

QSize HubStripLine::minimumSizeHint() const
{
    // Each shown part adds its width plus a 12-point gap, then 12 more is added at the end,
    // matching the gap that paintEvent keeps before the crumbs.
    double w = 0;
    const QFont f = stripFont(10, 2);
    if (m_showsSection)
        w += kimbetpaint::lineWidth(QStringLiteral("// ") + m_section, f) + 12;
    if (m_status)
        w += kimbetpaint::lineWidth(*m_status, f) + 12;
    return kimbetpaint::ceilSize(w + 12, 13);
}

double HubStripLine::roomBelowBaseline()
{
    const QFont f = stripFont(10, 2);
    const QFontMetricsF m(f);
    // The line is centred in the row and the baseline sits one ascent below its top. For example,
    // a line height of 12 with an ascent of 9.5 gives a baseline of 0.5 + 9.5 = 10, which leaves 3
    // points below it.
    const double baseline = (13 - kimbetpaint::lineHeight(f)) / 2.0 + m.ascent();
    return std::max(0.0, 13 - baseline);
}

void HubStripLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = stripFont(10, 2);
    double x = 0;
    auto centred = [&](const QFont &font) { return (height() - kimbetpaint::lineHeight(font)) / 2.0; };
    if (m_showsSection) {
        const QString text = QStringLiteral("// ") + m_section;
        kimbetpaint::drawLine(p, f, KimbetTheme::brand(), text, QPointF(x, centred(f)));
        x += kimbetpaint::lineWidth(text, f) + 12;
    }
    if (m_status) {
        kimbetpaint::drawLine(p, f, m_statusColor, *m_status, QPointF(x, centred(f)));
        x += kimbetpaint::lineWidth(*m_status, f) + 12;
    }
    if (m_crumbs) {
        const QFont c = stripFont(9, 1.44);
        // The crumbs get what is left after the 12-point gap, never less than zero. They are
        // right-aligned at width() - w, and room is passed to drawLine as their limit.
        const double room = std::max(0.0, width() - x - 12);
        const double w = std::min(room, kimbetpaint::lineWidth(*m_crumbs, c));
        kimbetpaint::drawLine(p, c, KimbetTheme::textMid(), *m_crumbs, QPointF(width() - w, centred(c)), room);
    }
}

// --- display word ----------------------------------------------------------

HubDisplayWord::HubDisplayWord(const QString &word, double size, bool fills, const QColor &color, bool chevron,
                               QWidget *parent)
    : QWidget(parent)
    , m_word(word)
    , m_size(size)
    , m_fills(fills)
    , m_color(color)
    , m_chevron(chevron)
{
    setAccessibleName(word);
    // The height stays fixed at the unshrunk box plus its bleed, whatever size the word is later
    // fitted to.
    setFixedHeight(boxHeight() + topBleed());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HubDisplayWord::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void HubDisplayWord::setOnFrame(std::function<void(const QRectF &)> onFrame)
{
    m_onFrame = std::move(onFrame);
    // Clearing the last frame makes the new callback receive the current frame even when it equals
    // the one already sent.
    m_lastFrame.reset();
    if (isVisible())
        reportFrame();
}

QFont HubDisplayWord::displayFont(double size)
{
    return KimbetTheme::face(QStringLiteral("Unbounded-SemiBold"), size, KimbetTheme::FontDesign::Default);
}

double HubDisplayWord::defaultTracking(double)
{
    return 0.0;
}

QFont HubDisplayWord::wordFont() const
{
    QFont font = displayFont(fittedSizeNow());
    font.setLetterSpacing(QFont::AbsoluteSpacing, trackingNow());
    return font;
}

int HubDisplayWord::characterCount(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    int count = 0;
    // Each grapheme boundary after the start counts as one character, so an empty word counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

double HubDisplayWord::naturalWidth(const QString &word, double size)
{
    return kimbetpaint::lineWidth(word, KimbetTheme::appKitFace(QStringLiteral("Unbounded-SemiBold"), size, QFont::DemiBold));
}

double HubDisplayWord::fittedSize(const QString &word, double size, double measure)
{
    // A width of zero or less, as before the first layout, keeps the requested size.
    if (measure <= 0 || word.isEmpty())
        return size;
    const double w = naturalWidth(word, size) + defaultTracking(size) * std::max(characterCount(word) - 1, 0);
    if (measure >= w)
        return size;
    // The size scales by measure / natural width but is held at 72 or more. For example, size 110
    // at a natural width of 700 gives 86.4 for a measure of 550, while a measure of 350 gives 55,
    // which is raised to 72; a word that still overflows is clipped in paintEvent.
    const double k = std::min(size * measure / w, size);
    return k > 72 ? k : 72;
}

double HubDisplayWord::capInset(double size)
{
    const QFontMetricsF m(KimbetTheme::appKitFace(QStringLiteral("Unbounded-SemiBold"), size, QFont::DemiBold));
    // This is the gap between the top of the ascent and the top of the capitals.
    return m.ascent() - m.capHeight();
}

double HubDisplayWord::trackingNow() const
{
    const double f = fittedSizeNow();
    double t = defaultTracking(f);
    const int count = characterCount(m_word);
    // With fill on, the width left over is spread over the count - 1 gaps. For example, width 720,
    // natural width 700 and 5 characters give g = 5, which is used because it is within 0.08 × 110
    // = 8.8. A larger gap is not applied, and a negative gap loses to t.
    if (m_fills && count > 1 && width() > 0) {
        const double n = naturalWidth(m_word, f);
        const double g = (width() - n) / (count - 1);
        if (g <= 0.08 * f)
            t = std::max(t, g);
    }
    return t;
}

int HubDisplayWord::boxHeight() const
{
    // At size 110 the box is ceil(110 × 96 / 110) = 96.
    return int(std::ceil(m_size * 96.0 / 110.0));
}

int HubDisplayWord::topBleed() const
{
    // The capitals of the unshrunk word start above the box (the offset
    // lifts them); the widget grows upwards by that much so nothing is cut.
    const QFontMetricsF m(displayFont(m_size));
    // This is where the capitals start relative to the box: the centred row top, then the lift of
    // 19.5/110 of the size, then the ascent-to-cap gap. A negative value becomes the bleed,
    // rounded up.
    const double capTop = (boxHeight() - (m.ascent() + m.descent())) / 2.0 - 19.5 * m_size / 110.0
                          + (m.ascent() - m.capHeight());
    return capTop < 0 ? int(std::ceil(-capTop)) : 0;
}

double HubDisplayWord::verticalOffset() const
{
    const double f = fittedSizeNow();
    double y = -19.5 * m_size / 110.0;
    // When the word is shrunk, the difference in cap insets is added so that the top of the
    // smaller capitals lines up with where the unshrunk capitals would start.
    if (std::abs(f - m_size) > 0.01)
        y += capInset(m_size) - capInset(f);
    return y;
}

QSize HubDisplayWord::sizeHint() const
{
    // The preferred width is the word at full size, while the minimum width of 0 lets the layout
    // give less and force shrinking.
    return QSize(int(std::ceil(naturalWidth(m_word, m_size))), height());
}

QSize HubDisplayWord::minimumSizeHint() const
{
    return QSize(0, height());
}

void HubDisplayWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordFont();
    const QFontMetricsF m(font);
    // The row is centred vertically in the box, then moved by the offset;
    // the box starts topBleed() points down the widget.
    const double rowTop = topBleed() + (boxHeight() - (m.ascent() + m.descent())) / 2.0 + verticalOffset();
    p.setFont(font);
    p.setPen(m_color);
    p.drawText(QPointF(0, rowTop + m.ascent()), m_word);
    if (m_chevron) {
        // The chevron starts 18 points past the word and is 20 wide and 10 tall, centred on the
        // row. reportFrame widens the frame by the matching 38.
        const double x = m.horizontalAdvance(m_word) + 18;
        const double cy = rowTop + (m.ascent() + m.descent()) / 2.0;
        QPen pen(KimbetTheme::brand(), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const double half = 10;
        p.drawPolyline(QPolygonF({QPointF(x, cy - half / 2), QPointF(x + half, cy + half / 2),
                                  QPointF(x + 2 * half, cy - half / 2)}));
    }
}

void HubDisplayWord::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap fires on release only for the left button and only inside the widget, so a press that
    // is dragged off cancels it.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onTap();
}

void HubDisplayWord::resizeEvent(QResizeEvent *)
{
    reportFrame();
}

void HubDisplayWord::moveEvent(QMoveEvent *)
{
    reportFrame();
}

void HubDisplayWord::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportFrame();
}

void HubDisplayWord::reportFrame()
{
    if (!m_onFrame || !isVisible())
        return;
    QRectF frame = HubMenuSpace::frameInPage(this);
    // Only a tappable word without a chevron keeps the full widget width as its frame.
    if (!m_onTap || m_chevron) {
        // Without a tap action the row is only as wide as the word; with a
        // chevron it ends where the chevron does, so what opens from it
        // drops from the chevron, not from the far end of a wide word box.
        frame.setWidth(std::min(frame.width(), QFontMetricsF(wordFont()).horizontalAdvance(m_word) + (m_chevron ? 38 : 0)));
    }
    // Resizes and moves often repeat the same frame, and the callback runs only when the frame
    // changes.
    if (m_lastFrame == frame)
        return;
    m_lastFrame = frame;
    m_onFrame(frame);
}

// --- page header -----------------------------------------------------------

HubPageHeader::HubPageHeader(const Content &content, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(24);
    column->addWidget(new HubStripLine(content.section, content.status, content.statusColor, content.crumbs, content.showsSection, this));
    m_word = new HubDisplayWord(content.word, 110, content.wordFills, KimbetTheme::textWhite(), content.wordChevron, this);
    // 11 points above the word's box. The display face's capitals start
    // above the box (at the widget's top), so they would touch the strip's
    // words: they keep those 11 points from the strip's baseline instead.
    const int clearOfStrip = int(std::ceil(11 - HubStripLine::roomBelowBaseline() - 1e-6));
    column->addSpacing(std::max({0, 11 - m_word->topBleed(), clearOfStrip}));
    if (content.onWordTap)
        m_word->setOnTap(content.onWordTap);
    if (content.onWordFrame)
        m_word->setOnFrame(content.onWordFrame);
    column->addWidget(m_word);
    column->addSpacing(24);
    column->addWidget(new HubSpecRow(content.facts, 150, this));
    column->addSpacing(19);
    column->addWidget(new HubHairline(1.0, this));
    if (content.sectionChips) {
        column->addSpacing(22);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(content.sectionChips);
        row->addStretch(1);
        if (content.onRefresh) {
            m_refresh = new HubPrimaryButton(QStringLiteral("REFRESH"), this);
            // The lambda holds its own copy of the callback, so it does not depend on content
            // after construction.
            connect(m_refresh, &QAbstractButton::clicked, this, [f = content.onRefresh] { f(); });
            row->addWidget(m_refresh);
            // The button starts with the caller's refreshing state, including its title and
            // whether it is enabled.
            setRefreshing(content.isRefreshing);
        }
        column->addLayout(row);
    }
}

void HubPageHeader::setRefreshing(bool refreshing)
{
    // A header without chips or without onRefresh has no button, so calling this is then a no-op.
    if (!m_refresh)
        return;
    m_refresh->setTitle(refreshing ? QStringLiteral("REFRESHING...") : QStringLiteral("REFRESH"));
    // The button is disabled while refreshing, so repeated clicks cannot start another refresh.
    m_refresh->setEnabled(!refreshing);
}
