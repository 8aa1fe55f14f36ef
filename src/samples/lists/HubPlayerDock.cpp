/*
 * Draws the preview player's strip and wires its controls to a SamplePreviewPlayer. The back, play
 * and stop buttons, the waveform's seek and the LOOP chip call into the player. The player's
 * signals come back to swap the play glyph, set the waveform's bins and progress, and repaint.
 * onCurrentChanged is the hub: it shows or hides every child widget, points the cover at the
 * current pack's cover URL and resets the glyph, then places the parts and refreshes the time.
 * place() puts the child widgets at fixed coordinates and runs again on each resize, while
 * paintEvent draws the title, fact line and time itself.
 */
#include "samples/lists/HubPlayerDock.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "ui/HubChips.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubWaveform.h"
#include "samples/lists/HubSampleText.h"
#include "store/views/CachedRemoteImage.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetCardArtwork.h"
#include "ui/KimbetTheme.h"
#include "state/HubViewModel.h"

namespace {

// Height of every transport button; sizeHint pairs it with the width each button was built with.
constexpr int transportHeight = 20;
// Gap between transport buttons in place(): back (14 wide) sits at x 300, play (20 wide) at 334,
// stop at 374.
constexpr int transportSpacing = 20;
// Width limit for the title and fact lines, which both start at x 70.
constexpr double wordsWidth = 210;

QFont titleFont()
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced,
                                    0.28);
}
QFont factFont() { return KimbetTheme::mono(10, 1); }
QFont timeFont() { return KimbetTheme::mono(13, 0.26); }

// The widget the cover's CachedRemoteImage factory makes: a square filled with the inset
// background colour.
class InsetSquare final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), KimbetTheme::bgInset()); }
};

} // namespace

// --- transport button ----------------------------------------------------------

HubTransportButton::HubTransportButton(HubSymbol symbol, double size, const QColor &color, int width, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(color)
    , m_width(width)
{
    // The buttons never take keyboard focus, and they start at their sizeHint, the same size
    // place() gives them.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void HubTransportButton::setSymbol(HubSymbol symbol)
{
    // Repeated calls with the glyph already shown, as from isPlayingChanged and onCurrentChanged,
    // cost no repaint.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QSize HubTransportButton::sizeHint() const
{
    return QSize(m_width, transportHeight);
}

void HubTransportButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor color = m_color;
    // While pressed, the glyph draws at 70% of its colour's alpha: an opaque colour at alpha 1.0
    // becomes 0.7.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.7);
    HubSymbols::paint(p, m_symbol, QRectF(rect()).center(), m_size, color);
}

// --- dock ------------------------------------------------------------------------

HubPlayerDock::HubPlayerDock(SamplePreviewPlayer *player, HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_viewModel(viewModel)
    , m_coverFrame(new QWidget(this))
{
    m_coverFrame->setFixedSize(32, 32);
    m_cover = new CachedRemoteImage(std::optional<QUrl>(), &CachedRemoteImage::fill,
                                    [](QWidget *p) -> QWidget * { return new InsetSquare(p); }, m_coverFrame);
    m_cover->setGeometry(0, 0, 32, 32);
    // The border lies over the image, raised to the top, and lets mouse events pass through to
    // what is under it.
    auto *border = new HubCoverBorder(m_coverFrame);
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setGeometry(0, 0, 32, 32);
    border->raise();

    m_back = new HubTransportButton(HubSymbol::backwardEndFill, 9, KimbetTheme::textMid(), 14, this);
    m_play = new HubTransportButton(HubSymbol::playFill, 14, KimbetTheme::textWhite(), 20, this);
    m_stop = new HubTransportButton(HubSymbol::stopFill, 9, KimbetTheme::textMid(), 14, this);
    m_wave = new HubWaveform(this);
    m_loop = new HubChip(QStringLiteral("LOOP"), false, this);

    // Back restarts the current sample at position 0, using a copy of the player's current row.
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_player && m_player->current()) {
            const SampleRow row = *m_player->current();
            m_player->play(row, 0);
        }
    });
    // With no current sample the button is hidden by onCurrentChanged, and a click would do
    // nothing anyway.
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (m_player && m_player->current()) {
            const SampleRow row = *m_player->current();
            m_player->toggle(row);
        }
    });
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_player)
            m_player->stop();
    });
    connect(m_wave, &HubWaveform::seekRequested, this, [this](double fraction) {
        if (m_player && m_player->current()) {
            const SampleRow row = *m_player->current();
            m_player->seek(fraction, row);
        }
    });
    // The chip's lit state is not set here; it follows the player through loopsChanged.
    connect(m_loop, &QAbstractButton::clicked, this, [this] {
        if (m_player)
            m_player->setLoops(!m_player->loops());
    });

    // Without a player nothing is connected, and onCurrentChanged below hides every part.
    if (m_player) {
        connect(m_player, &SamplePreviewPlayer::currentChanged, this, &HubPlayerDock::onCurrentChanged);
        connect(m_player, &SamplePreviewPlayer::isPlayingChanged, this, [this] {
            m_play->setSymbol(m_player->isPlaying() ? HubSymbol::pauseFill : HubSymbol::playFill);
        });
        connect(m_player, &SamplePreviewPlayer::currentTimeChanged, this, &HubPlayerDock::onTime);
        connect(m_player, &SamplePreviewPlayer::durationChanged, this, &HubPlayerDock::onTime);
        connect(m_player, &SamplePreviewPlayer::waveformChanged, this,
                [this] { m_wave->setBins(m_player->waveform()); });
        // A failure only changes the painted fact line, so a repaint is enough.
        connect(m_player, &SamplePreviewPlayer::failureChanged, this, qOverload<>(&QWidget::update));
        connect(m_player, &SamplePreviewPlayer::loopsChanged, this, [this] { m_loop->setActive(m_player->loops()); });
        // Seeds the chip and the bins from the player's present state, since the signals above
        // report only later changes.
        m_loop->setActive(m_player->loops());
        m_wave->setBins(m_player->waveform());
    }
    // Run once at construction to set visibility, cover, glyph, layout and time.
    onCurrentChanged();
}

QString HubPlayerDock::time(double seconds)
{
    // Non-finite and negative values read as 0 and fractions are dropped: 59.9 gives 0:59 and
    // 125.4 gives 2:05.
    const double whole = std::isfinite(seconds) ? std::floor(std::max(0.0, seconds)) : 0.0;
    const qint64 total = qint64(whole);
    // Minutes are not wrapped into hours: 3725 seconds reads 62:05.
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

QString HubPlayerDock::totalTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return time(0);
    // Rounds half up with a floor of one second: 0.3 gives 0:01, 2.5 gives 0:03 and 89.4 gives
    // 1:29.
    return time(std::max(1.0, std::floor(seconds + 0.5)));
}

double HubPlayerDock::waveWidth(double width)
{
    // The waveform gets what the 670 points of fixed parts leave, at least 60: a 1000-wide dock
    // gives 330, a 700-wide one 60.
    return std::max(width - 670, 60.0);
}

double HubPlayerDock::progress() const
{
    // The negated comparison also turns away NaN; with isfinite, any unusable duration yields 0.
    if (!m_player || !(m_player->duration() > 0) || !std::isfinite(m_player->duration()))
        return 0;
    return HubWaveform::clampedProgress(m_player->currentTime() / m_player->duration());
}

QString HubPlayerDock::dockSubline(const SampleRow &row) const
{
    // A failure, when set, replaces the whole fact line.
    if (m_player && m_player->failure())
        return m_player->failure()->toUpper();
    QStringList words;
    // FULL QUALITY when the player finds a library file for the row, or, for a pack file, when the
    // preview cache already holds its entry; otherwise PREVIEW.
    bool full = SamplePreviewPlayer::libraryFile(row).has_value();
    if (!full && row.origin.kind() == SampleRow::Origin::Case::packFile)
        full = HubPreviewCache::existing(HubPreviewCache::entryName(row.packID, row.origin.path)).has_value();
    words << (full ? QStringLiteral("FULL QUALITY") : QStringLiteral("PREVIEW"));
    if (row.bpm)
        words << QString::number(*row.bpm) + QStringLiteral(" BPM");
    // A key that is missing or empty is left out.
    if (row.key && !row.key->isEmpty())
        words << *row.key;
    if (const auto pack = HubPackDirectory::shared().pack(row.packID))
        words << pack->name.toUpper();
    return HubSampleText::fitted(words, 30);
}

QString HubPlayerDock::titleText() const
{
    return m_player && m_player->current() ? m_player->current()->title : QString();
}

QString HubPlayerDock::factText() const
{
    return m_player && m_player->current() ? dockSubline(*m_player->current()) : QString();
}

QString HubPlayerDock::timeText() const
{
    // Without a player both halves read 0:00.
    if (!m_player)
        return time(0) + QStringLiteral("  /  ") + time(0);
    // The total is rounded to whole seconds (at least 0:01) while the
    // position is floored: a sound played to its end reads its total, else a
    // sound shorter than a second would end at 0:00 under a full bar.
    const double duration = m_player->duration();
    const QString total = totalTime(duration);
    const bool ended = std::isfinite(duration) && duration > 0 && m_player->currentTime() >= duration;
    return (ended ? total : time(m_player->currentTime())) + QStringLiteral("  /  ") + total;
}

void HubPlayerDock::onCurrentChanged()
{
    const bool shows = m_player && m_player->current();
    // Every child follows the same flag; with no current sample paintEvent also draws nothing, so
    // the dock is blank.
    for (QWidget *part : {static_cast<QWidget *>(m_coverFrame), static_cast<QWidget *>(m_back),
                          static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_stop),
                          static_cast<QWidget *>(m_wave), static_cast<QWidget *>(m_loop)})
        part->setVisible(shows);
    std::optional<QUrl> cover;
    if (shows)
        if (const auto pack = HubPackDirectory::shared().pack(m_player->current()->packID))
            cover = pack->coverURL;
    QList<QUrl> urls;
    // An invalid cover URL counts as none, leaving the image an empty list.
    if (cover && cover->isValid())
        urls << *cover;
    // The image is left untouched when its list is unchanged, as when the next sample comes from
    // the same pack.
    if (urls != m_cover->urls())
        m_cover->setUrls(urls);
    if (m_player)
        m_play->setSymbol(m_player->isPlaying() ? HubSymbol::pauseFill : HubSymbol::playFill);
    // Layout comes first, then onTime pushes the progress into the waveform, then the whole dock
    // repaints for the new texts.
    place();
    onTime();
    update();
}

void HubPlayerDock::onTime()
{
    m_wave->setProgress(progress());
    update();
}

void HubPlayerDock::place()
{
    const int w = width();
    m_coverFrame->move(24, 26);
    int x = 300;
    for (HubTransportButton *button : {m_back, m_play, m_stop}) {
        button->resize(button->sizeHint());
        button->move(x, 34);
        x += button->width() + transportSpacing;
    }
    // The waveform starts at x 400 and, being w - 670 wide, ends at w - 270, before the time at w
    // - 236 and LOOP at w - 90.
    m_wave->setGeometry(400, 26, int(std::lround(waveWidth(w))), 32);
    m_loop->resize(m_loop->sizeHint());
    m_loop->move(w - 90, 30);
}

void HubPlayerDock::resizeEvent(QResizeEvent *)
{
    // Only the child widgets need moving; the painted texts follow width() on the next paint.
    place();
}

void HubPlayerDock::paintEvent(QPaintEvent *)
{
    if (!m_player || !m_player->current())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont title = titleFont();
    kimbetpaint::drawLine(p, title, KimbetTheme::textWhite(), titleText(), QPointF(70, 26), wordsWidth);
    kimbetpaint::drawLine(p, factFont(), KimbetTheme::textMid(), factText(),
                          QPointF(70, 26 + kimbetpaint::lineHeight(title) + 6), wordsWidth);
    // The time is anchored 236 points from the right edge and has no width limit.
    kimbetpaint::drawLine(p, timeFont(), KimbetTheme::textHi(), timeText(), QPointF(width() - 236, 34));
}
