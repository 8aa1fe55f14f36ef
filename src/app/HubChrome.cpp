/*
 * Measures and draws the window's top bar. The bar has a wordmark at the left, a strip of section
 * words, and a right group holding a download count and a contact address. HubChromeMetrics holds
 * the static geometry, all derived from widths of bar-font text, so the bar and any other caller
 * agree on where the strip starts and whether the address fits. HubChromeBar builds one HubNavWord
 * per visible section only when signed in. It lays the words out on resize with the same stepping
 * that stripExtent measures, and keeps their active state in step with the view model's selected
 * section. Word colours, underlines and the count fade through tweens whose value changes trigger
 * repaints.
 */
#include "app/HubChrome.h"

#include <cmath>

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include "core/AppConfiguration.h"
#include "state/HubViewModel.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// The face for every piece of bar text; widths measured with it are used both to place and to
// draw, so changing its size or tracking moves the whole layout.
QFont barFont()
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 11, KimbetTheme::FontDesign::Monospaced,
                                    1.54);
}

QFont wordmarkFont(bool bold)
{
    return KimbetTheme::trackedFace(bold ? QStringLiteral("JetBrainsMono-Bold") : QStringLiteral("JetBrainsMono-Regular"),
                                    12, KimbetTheme::FontDesign::Monospaced, 2.16);
}

// std::round already rounds halves away from zero, so 12.5 becomes 13 and -12.5 becomes -13.
double roundHalfAway(double v)
{
    return std::round(v);
}

} // namespace

double HubChromeMetrics::barTextWidth(const QString &text)
{
    // Rounds up to a whole point, but the 1e-6 taken off first keeps a width that floating-point
    // noise puts just above a whole number, such as 80.0000004, at 80 instead of 81.
    return std::ceil(kimbetpaint::lineWidth(text, barFont()) - 1e-6);
}

namespace {

// The room the right group takes, reserved for a one-digit count whether or
// not anything is downloading.
double rightReserve(bool withAddress)
{
    double reserve = HubChromeMetrics::barTextWidth(QStringLiteral("1 DOWNLOADING"));
    // With the address shown, its width and the 36-point gap between it and the count join the
    // reserve.
    if (withAddress)
        reserve += HubChromeMetrics::barTextWidth(HubChromeMetrics::contactAddress().toUpper()) + 36;
    return reserve;
}

double unclampedNavLeft(double width, bool withAddress)
{
    // From the bar's width take the 24-point right margin, the right group, the 36-point gap
    // before it and the strip's full extent; on narrow bars the result can fall below 145 or go
    // negative, which is why callers clamp or test it.
    return width - 24 - rightReserve(withAddress) - 36 - HubChromeMetrics::stripExtent();
}

} // namespace

double HubChromeMetrics::stripExtent()
{
    const QList<HubNavSection> &cases = hubnav::visibleCases();
    // Each step places the next word at its slot offset or 8 points past the end of the current
    // word, whichever is further. Example: slots at 0 and 100 with a first word 120 wide put the
    // second at 128; if the second is 50 wide the strip reaches 178, and the 512 minimum is
    // returned.
    double x = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const double w = HubNavWord::width(cases.at(i));
        if (i + 1 == cases.size())
            return std::max(stripWidth, x + w);
        x += w + std::max(8.0, hubnav::slotX(cases.at(i + 1)) - hubnav::slotX(cases.at(i)) - w);
    }
    // Reached only when no section is visible.
    return stripWidth;
}

// Tests the with-address position, so the address shows only if the strip could still sit at 145
// or further right with the address in the reserve.
bool HubChromeMetrics::showsContactAddress(double width)
{
    // The threshold alone would let a long address run into the strip once
    // the strip can move no further left.
    return width >= 940 && unclampedNavLeft(width, true) >= 145;
}

double HubChromeMetrics::clampedNavLeft(double width)
{
    const double left = unclampedNavLeft(width, showsContactAddress(width));
    // Keeps the right-group limit at least 145 points from the left edge, however wide the right
    // group is.
    return left <= 145 ? 145 : left;
}

double HubChromeMetrics::navLeft(double width)
{
    const double centred = roundHalfAway((width - stripWidth) * 0.5);
    // The strip is centred unless that would bring it within 36 points of the right group, in
    // which case the clamped position wins. The 145 floor applies only to the clamped value: at a
    // width of 700 the centred 94 is smaller and is used.
    return roundHalfAway(std::min(clampedNavLeft(width), centred));
}

double HubChromeMetrics::wordmarkLeadWidth()
{
    // Takes one 2.16 tracking step off the bold word's measured width; the painter adds 5 points
    // to this to place HUB.
    return kimbetpaint::lineWidth(QStringLiteral("KIMBET"), wordmarkFont(true)) - 2.16;
}

QString HubChromeMetrics::contactAddress()
{
    return AppConfiguration::supportEmail();
}

const QColor &HubWindowTitleBar::ground()
{
    // Built once on first call and returned by reference, so every caller shares one colour
    // object.
    static const QColor colour = QColor::fromRgb(23, 24, 27);
    return colour;
}

// --- HubNavWord ------------------------------------------------------------

HubNavWord::HubNavWord(HubNavSection section, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_section(section)
    , m_activeTween(new KimbetTween(0.0, this))
{
    const QString w = hubnav::word(section);
    setText(w);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(w);
    // The tooltip keeps the first letter as written and lower-cases the rest, so a word ABC reads
    // Abc.
    setToolTip(w.left(1) + w.mid(1).toLower());
    // Every tween step repaints, which is what animates the text colour and the underline.
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubNavWord::setActive(bool active)
{
    // Returning early leaves a running tween alone when the same state is set again.
    if (m_active == active)
        return;
    m_active = active;
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

double HubNavWord::width(HubNavSection section)
{
    return HubChromeMetrics::barTextWidth(hubnav::word(section));
}

QColor HubNavWord::textColor() const
{
    // Hover or active, whichever is further along, sets the blend, so a hovered inactive word
    // brightens like an active one.
    const double t = std::max(m_activeTween->value(), hoverProgress());
    return mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), t);
}

double HubNavWord::underlineOpacity() const
{
    return m_activeTween->value();
}

QSize HubNavWord::sizeHint() const
{
    // 13-point text frame, 8 points of space, a 2-point underline.
    return QSize(int(width(m_section)), 23);
}

void HubNavWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = barFont();
    const double h = kimbetpaint::lineHeight(f);
    // Centres the text line vertically in a 13-point frame at the top of the widget.
    kimbetpaint::drawLine(p, f, textColor(), text(), QPointF(0, (13 - h) / 2.0));
    // The underline sits at 21, below the 13-point frame and 8 points of space, and fades with the
    // active tween; at 0 nothing is drawn.
    if (underlineOpacity() > 0) {
        QColor bar = KimbetTheme::brand();
        bar.setAlphaF(underlineOpacity());
        p.fillRect(QRectF(0, 21, width(m_section), 2), bar);
    }
}

// --- HubChromeBar ----------------------------------------------------------

HubChromeBar::HubChromeBar(HubViewModel *viewModel, bool signedIn, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_signedIn(signedIn)
    , m_countOpacity(new KimbetTween(0.0, this))
{
    setFixedHeight(height);
    setAccessibleName(QStringLiteral("Kimbet Hub"));
    connect(m_countOpacity, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    // Signed out, the bar has no words and no view-model connection, so words() stays empty and
    // word() returns nullptr.
    if (m_signedIn) {
        for (HubNavSection s : hubnav::visibleCases()) {
            auto *w = new HubNavWord(s, this);
            connect(w, &QAbstractButton::clicked, this, [this, s] { select(s); });
            m_words.append(w);
        }
        if (m_viewModel)
            connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubChromeBar::syncActive);
        // Marks the current section at once, though its underline still fades in from 0.
        syncActive();
    }
}

void HubChromeBar::setDownloadCount(int count, const QColor &accent)
{
    m_downloadAccent = accent;
    // A count of 0 keeps the last positive number, so the text still reads correctly while it
    // fades out.
    if (count > 0)
        m_downloadCount = count;
    m_countOpacity->animateTo(count > 0 ? 1.0 : 0.0, KimbetKit::Duration::state);
    // The stored count drops to 0 only if the fade is already finished at this call; otherwise it
    // stays until a later call.
    if (count <= 0 && m_countOpacity->value() == 0.0)
        m_downloadCount = 0;
    update();
}

bool HubChromeBar::showsContactAddress() const
{
    // Signed out there is no strip for the address to meet.
    if (!m_signedIn)
        return width() >= 940;
    return HubChromeMetrics::showsContactAddress(width());
}

QRectF HubChromeBar::contactAddressRect() const
{
    if (!showsContactAddress())
        return {};
    const double w = HubChromeMetrics::barTextWidth(HubChromeMetrics::contactAddress().toUpper());
    // Right-aligned 24 points from the right edge and centred in the same 13-point frame at y 19
    // that the section words use.
    return QRectF(width() - 24 - w, 19 + (13 - kimbetpaint::lineHeight(barFont())) / 2.0, w,
                  kimbetpaint::lineHeight(barFont()));
}

QRectF HubChromeBar::downloadCountRect() const
{
    // Empty while signed out, with no count, or once the fade has fully gone.
    if (!m_signedIn || m_downloadCount <= 0 || m_countOpacity->value() <= 0)
        return {};
    const QRectF address = contactAddressRect();
    // The count ends 36 points left of the address when the address is shown, otherwise at the
    // 24-point margin.
    const double right = address.isEmpty() ? width() - 24 : address.left() - 36;
    const double w = HubChromeMetrics::barTextWidth(QString::number(m_downloadCount) + QStringLiteral(" DOWNLOADING"));
    const double h = kimbetpaint::lineHeight(barFont());
    return QRectF(right - w, 19 + (13 - h) / 2.0, w, h);
}

double HubChromeBar::navLeft() const
{
    return HubChromeMetrics::navLeft(width());
}

HubNavWord *HubChromeBar::word(HubNavSection section) const
{
    // Linear search over the built words; nullptr when signed out or when the section has no word.
    for (HubNavWord *w : m_words)
        if (w->section() == section)
            return w;
    return nullptr;
}

void HubChromeBar::select(HubNavSection section)
{
    // Clicking the word of the group that already holds the selection keeps the current
    // sub-section instead of resetting it.
    if (!m_viewModel || hubnav::containing(m_viewModel->selectedSection()) == section)
        return;
    // Selects the group's first section; the view model's change signal then reaches syncActive.
    m_viewModel->setSelectedSection(hubnav::sections(section).constFirst());
}

void HubChromeBar::syncActive()
{
    if (!m_viewModel)
        return;
    const HubNavSection current = hubnav::containing(m_viewModel->selectedSection());
    for (HubNavWord *w : m_words)
        w->setActive(w->section() == current);
}

void HubChromeBar::resizeEvent(QResizeEvent *)
{
    // Words are placed only here, so the strip follows changes of width and nothing else.
    layOutWords();
}

void HubChromeBar::layOutWords()
{
    double x = navLeft();
    const QList<HubNavSection> &cases = hubnav::visibleCases();
    // Indexes cases by the word's position, relying on m_words being built in visibleCases order;
    // the stepping matches stripExtent, so the drawn strip and the measured one agree.
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        HubNavWord *w = m_words.at(i);
        const QSize size = w->sizeHint();
        // Snaps each word's left edge to a whole pixel at y 19.
        w->setGeometry(int(std::round(x)), 19, size.width(), size.height());
        if (i + 1 < cases.size()) {
            const double gap = std::max(8.0, hubnav::slotX(cases.at(i + 1)) - hubnav::slotX(cases.at(i))
                                                 - HubNavWord::width(cases.at(i)));
            x += HubNavWord::width(cases.at(i)) + gap;
        }
    }
}

void HubChromeBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor ground = KimbetTheme::bgBase();
    p.fillRect(rect(), ground);
    // A 1-point line along the bottom edge separates the bar from the page.
    p.fillRect(QRectF(0, height - 1, width(), 1), QColor::fromRgb(38, 40, 46));

    // Wordmark.
    const QFont bold = wordmarkFont(true);
    const QFont regular = wordmarkFont(false);
    kimbetpaint::drawLine(p, bold, KimbetTheme::textWhite(), QStringLiteral("KIMBET"), QPointF(24, 18));
    kimbetpaint::drawLine(p, regular, KimbetTheme::brand(), QStringLiteral("HUB"),
                          QPointF(24 + HubChromeMetrics::wordmarkLeadWidth() + 5, 18));

    // Right group, ending 24 points from the right edge, 36 points apart.
    const QFont f = barFont();
    if (const QRectF address = contactAddressRect(); !address.isEmpty())
        kimbetpaint::drawLine(p, f, KimbetTheme::textMid(), HubChromeMetrics::contactAddress().toUpper(),
                              address.topLeft());
    if (const QRectF count = downloadCountRect(); !count.isEmpty()) {
        // An invalid accent from the download side falls back to textSecondary.
        QColor c = m_downloadAccent.isValid() ? m_downloadAccent : KimbetTheme::textSecondary();
        // Multiplying the colour's own alpha by the fade keeps any translucency the accent already
        // has.
        c.setAlphaF(c.alphaF() * m_countOpacity->value());
        kimbetpaint::drawLine(p, f, c, QString::number(m_downloadCount) + QStringLiteral(" DOWNLOADING"),
                              count.topLeft());
    }
}
