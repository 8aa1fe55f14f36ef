/*
 * Lays out, hit-tests, paints and acts on one sample row, as a short-lived view over a borrowed
 * SampleRow, its column layout and the preview player. Its readings, such as current, playing,
 * loading, on this computer and can be heard, are worked out again on each call from the player
 * and the shared pack contents, and every cell's text and colour follow from them. geometry turns
 * the column layout into rectangles that both paint and hitTest use, so what is drawn is what
 * takes the click. The three action slots are drawn and explained by a HubSampleRowSlots supplier.
 * The appear coroutine, run as a row comes into view, waits briefly and then fills in the row's
 * waveform bins, either by reading a local file or by asking the peaks service and checking again.
 */
#include "samples/lists/HubSampleRowView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "samples/data/HubPackContents.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubFetchRing.h"
#include "samples/lists/HubSampleRowParts.h"
#include "ui/KimbetTheme.h"

namespace {

// The row's faces, made once: every row draws with the same few fonts.
struct RowFonts
{
    QFont cell10 = KimbetTheme::mono(10, 0.6);
    QFont pack = KimbetTheme::mono(10, 1.2);
    QFont cell11 = KimbetTheme::mono(11, 0.66);
    QFont title = KimbetTheme::mono(13, 0.26);
    QFont subline = KimbetTheme::mono(9, 1.2);
    QFont kind = KimbetTheme::mono(9, 1.44);
    QFontMetricsF cell10M{cell10};
    QFontMetricsF packM{pack};
    QFontMetricsF cell11M{cell11};
    QFontMetricsF titleM{title};
    QFontMetricsF sublineM{subline};
    QFontMetricsF kindM{kind};
};

const RowFonts &fonts()
{
    // The fonts and their metrics are built on first use and then shared by every row.
    static const RowFonts f;
    return f;
}

QString entryOf(const SampleRow &row)
{
    // A pack file is keyed by its path inside the pack; any other row is keyed by its row id.
    return row.origin.kind() == SampleRow::Origin::Case::packFile ? row.origin.path : row.id;
}

// One line of text, cut with an ellipsis to its room, centred on `midY`.
// The clear space kept between a cell's text and the next column.
constexpr double cellGap = 8;

void cellText(QPainter &p, const QFont &font, const QFontMetricsF &m, const QColor &color, const QString &text,
              double x, double midY, double room)
{
    // Empty text or a cell with no room draws nothing.
    if (text.isEmpty() || room <= 0)
        return;
    // Text is cut only when it is wider than its room; the 0.01 margin keeps text that fits
    // exactly from losing a character to rounding.
    const QString shown = m.horizontalAdvance(text) > room + 0.01 ? m.elidedText(text, Qt::ElideRight, room) : text;
    p.setFont(font);
    p.setPen(color);
    // The text box is centred on midY: with ascent 10, descent 3 and midY 20, the baseline lands
    // at 20 − 6.5 + 10 = 23.5.
    p.drawText(QPointF(x, midY - (m.ascent() + m.descent()) / 2 + m.ascent()), shown);
}

} // namespace

// Only a pointer to the row is kept, so the row must outlive the view.
HubSampleRowView::HubSampleRowView(const SampleRow &row, std::optional<qint64> number, const HubSampleColumns &cols,
                                   SamplePreviewPlayer *player, bool isEntitled, bool isMenuOpen)
    : m_row(&row)
    , m_number(number)
    , m_cols(cols)
    , m_player(player)
    , m_isEntitled(isEntitled)
    , m_isMenuOpen(isMenuOpen)
{
}

// ---- derived values ----

bool HubSampleRowView::isCurrent() const
{
    // The match is by id, so a copy of the same row still counts as current.
    return m_player && m_player->current() && m_player->current()->id == m_row->id;
}

bool HubSampleRowView::isPlaying() const
{
    // Playing, loading and failure are read from the player only for the current row; every other
    // row reports none of them.
    return isCurrent() && m_player->isPlaying();
}

bool HubSampleRowView::isLoading() const
{
    return isCurrent() && m_player->isLoading();
}

std::optional<QString> HubSampleRowView::failure() const
{
    return isCurrent() ? m_player->failure() : std::nullopt;
}

bool HubSampleRowView::isHere() const
{
    // Only pack files are ever extracted into the library, so every other kind of row is never
    // here.
    if (m_row->origin.kind() != SampleRow::Origin::Case::packFile)
        return false;
    return HubPackContents::shared().materialised().contains(HubPackContents::sampleKey(m_row->packID,
                                                                                        m_row->origin.path));
}

bool HubSampleRowView::hasSound() const
{
    return m_row->kind() == SampleRow::Kind::audio;
}

bool HubSampleRowView::canBeHeard() const
{
    // An audio row can be heard when it has a preview address, its file is on disk, or the user is
    // entitled to the pack.
    return hasSound() && (m_row->previewURL.has_value() || isHere() || m_isEntitled);
}

std::optional<QList<float>> HubSampleRowView::bins() const
{
    // The current row uses the player's decoded waveform when there is one; any other row uses the
    // cached bins for its entry, which may be absent.
    if (isCurrent() && !m_player->waveform().isEmpty())
        return m_player->waveform();
    return HubPackContents::shared().bins(m_row->packID, entryOf(*m_row));
}

double HubSampleRowView::progress() const
{
    // A row that is not current, or a duration that is 0 or NaN, gives no progress.
    if (!isCurrent() || !(m_player->duration() > 0))
        return 0;
    const double f = m_player->currentTime() / m_player->duration();
    return std::isfinite(f) ? f : 0;
}

QString HubSampleRowView::numberText() const
{
    // Numbers are padded to two digits, so 7 becomes "07" and 123 stays "123"; a number given to
    // the view wins over the row's own index.
    return QString::asprintf("%02lld", static_cast<long long>(m_number.value_or(m_row->index)));
}

QString HubSampleRowView::bpmText() const
{
    return m_row->bpm ? QString::number(*m_row->bpm) : QStringLiteral("-");
}

QString HubSampleRowView::keyText() const
{
    return m_row->key && !m_row->key->isEmpty() ? *m_row->key : QStringLiteral("-");
}

QString HubSampleRowView::packText() const
{
    return HubSampleRowWords::words(*m_row).pack;
}

QString HubSampleRowView::kindWord() const
{
    switch (m_row->kind()) {
    case SampleRow::Kind::preset: return QStringLiteral("PRESET");
    case SampleRow::Kind::midi: return QStringLiteral("MIDI");
    case SampleRow::Kind::audio:
    case SampleRow::Kind::other: break;
    }
    return QStringLiteral("FILE");
}

QString HubSampleRowView::playHelp() const
{
    // Being unable to hear the row is checked first, then pause, then the row's form.
    if (!canBeHeard())
        return QStringLiteral("This pack is not on your account");
    if (isPlaying())
        return QStringLiteral("Pause");
    switch (m_row->form) {
    case SampleForm::loop: return QStringLiteral("Play loop");
    case SampleForm::oneShot: return QStringLiteral("Play one shot");
    case SampleForm::unknown: break;
    }
    return QStringLiteral("Play sample");
}

QString HubSampleRowView::glyphHelp() const
{
    if (hasSound())
        return playHelp();
    // For example, a MIDI row reads "This row is a midi, not a sound".
    return QStringLiteral("This row is a ") + kindWord().toLower() + QStringLiteral(", not a sound");
}

QString HubSampleRowView::sublineWords() const
{
    // A failure and then loading replace every other word; otherwise an extracted looped pack file
    // in "Drums" with format "WAV" reads "ON THIS COMPUTER  ·  DRUMS  ·  LOOP  ·  WAV".
    if (const auto why = failure())
        return why->toUpper();
    if (isLoading())
        return QStringLiteral("LOADING PREVIEW...");
    QStringList words;
    const bool packFile = m_row->origin.kind() == SampleRow::Origin::Case::packFile;
    if (!packFile)
        words << QStringLiteral("PREVIEW");
    else
        words << (isHere() ? QStringLiteral("ON THIS COMPUTER") : QStringLiteral("IN THE PACK"));
    if (!m_row->category.isEmpty())
        words << m_row->category.toUpper();
    if (m_row->form == SampleForm::loop)
        words << QStringLiteral("LOOP");
    else if (m_row->form == SampleForm::oneShot)
        words << QStringLiteral("ONE SHOT");
    if (packFile && m_row->format && !m_row->format->isEmpty())
        words << *m_row->format;
    return words.join(QStringLiteral("  ·  "));
}

QColor HubSampleRowView::sublineColor() const
{
    // The colour follows the same order as the words: failure, then loading, then where the file
    // stands.
    if (failure())
        return KimbetTheme::statusError();
    if (isLoading())
        return KimbetTheme::brand();
    if (!isHere())
        return KimbetTheme::textLow();
    QColor c = KimbetTheme::statusOk();
    c.setAlphaF(c.alphaF() * 0.8f);
    return c;
}

// ---- geometry ----

HubSampleRowView::Geometry HubSampleRowView::geometry(double width) const
{
    const HubSampleColumns::Layout l = m_cols.layout(width);
    const double h = rowHeight;
    const auto full = [h](const HubSampleColumns::Span &s) { return QRectF(s.x, 0, s.width, h); };
    Geometry g;
    // The glyph's 4-point margin sits inside the gutter, so the row's columns
    // start where the head's do.
    g.glyph = QRectF(l.gutter.x + 4, 0, l.gutter.width - 4, h);
    g.number = full(l.number);
    // The name cell gives up 12 points at its right, so it needs no gap of its own when drawn.
    g.name = QRectF(l.name.x, 0, std::max(0.0, l.name.width - 12), h);
    g.pack = full(l.pack);
    g.bpm = full(l.bpm);
    g.key = full(l.key);
    g.length = full(l.length);
    g.waveCell = full(l.wave);
    // The wave band is 22 high and centred in the row; when the column is hidden it has no height,
    // so hitTest never lands on it.
    g.wave = QRectF(l.wave.x, (h - 22) / 2, l.wave.width, l.wave.shown ? 22 : 0);
    g.actions = full(l.get);
    // The three slots are aligned to the right, ending 4 before the actions column's edge; with
    // that edge at 400 and slots 36 wide, they start at 288, 324 and 360.
    const double slotsRight = l.get.right() - 4;
    for (int i = 0; i < 3; ++i)
        g.slot[i] = QRectF(slotsRight - slotWidth * (3 - i), 0, slotWidth, h);
    return g;
}

HubSampleRowView::Area HubSampleRowView::hitTest(const QPointF &point, double width) const
{
    const Geometry g = geometry(width);
    const HubSampleColumns::Layout l = m_cols.layout(width);
    // A point above or below the row hits nothing, even when it lies inside a column.
    if (point.y() < 0 || point.y() >= rowHeight)
        return Area::none;
    const double x = point.x();
    // The slots are tested before the columns, so a click in a slot always goes to that slot.
    for (int i = 0; i < 3; ++i)
        if (g.slot[i].contains(point))
            return i == 0 ? Area::status : i == 1 ? Area::heart : Area::overflow;
    if (l.gutter.contains(x))
        return Area::glyph;
    if (l.number.contains(x))
        return Area::number;
    if (l.name.contains(x))
        return Area::name;
    if (l.pack.contains(x))
        return Area::pack;
    if (l.bpm.contains(x))
        return Area::bpm;
    if (l.key.contains(x))
        return Area::key;
    if (l.length.contains(x))
        return Area::length;
    // A point in the wave column only counts when it falls inside the 22-point band.
    if (l.wave.contains(x) && g.wave.contains(point))
        return Area::wave;
    return Area::none;
}

std::optional<HubSampleRowSlots::Slot> HubSampleRowView::slotOf(Area area)
{
    switch (area) {
    case Area::status: return HubSampleRowSlots::Slot::status;
    case Area::heart: return HubSampleRowSlots::Slot::heart;
    case Area::overflow: return HubSampleRowSlots::Slot::overflow;
    default: return std::nullopt;
    }
}

QString HubSampleRowView::help(Area area, const HubSampleRowSlots *rowSlots) const
{
    // The glyph's help comes from the view, a slot's help from the supplier, and anything else has
    // none.
    if (area == Area::glyph)
        return glyphHelp();
    if (const auto slot = slotOf(area); slot && rowSlots)
        return rowSlots->slotHelp(*slot, *m_row);
    return {};
}

// ---- actions ----

bool HubSampleRowView::clickGlyph() const
{
    // Returning false tells the caller that the click was not taken, for example on a MIDI row or
    // with no player.
    if (!hasSound() || !canBeHeard() || !m_player)
        return false;
    m_player->toggle(*m_row);
    return true;
}

bool HubSampleRowView::clickWave(double x) const
{
    if (!hasSound() || !canBeHeard() || !m_player)
        return false;
    // x is read against the wave column's width, so 60 in a 120-wide column seeks to 0.5; a column
    // with no width toggles playback instead.
    if (m_cols.wave > 0) {
        const double fraction = std::isfinite(x) ? std::clamp(x / m_cols.wave, 0.0, 1.0) : 0.0;
        m_player->seek(fraction, *m_row);
    } else {
        m_player->toggle(*m_row);
    }
    return true;
}

// ---- drawing ----

void HubSampleRowView::paint(QPainter &p, const QRectF &rect, const Look &look) const
{
    const RowFonts &f = fonts();
    const Geometry g = geometry(rect.width());
    const bool current = isCurrent();
    p.save();
    // After this translation every rectangle from geometry is measured from the row's top-left
    // corner.
    p.translate(rect.topLeft());
    const double mid = rowHeight / 2;

    HubRowGround::paint(p, QRectF(0, 0, rect.width(), rowHeight), look.hover, look.current);
    // A 2-point brand bar at the leading edge fades in step with the current amount.
    if (look.current > 0) {
        QColor marker = KimbetTheme::brand();
        marker.setAlphaF(float(std::clamp(look.current, 0.0, 1.0)));
        p.fillRect(QRectF(0, 0, 2, rowHeight), marker);
    }

    // Leading glyph.
    if (hasSound() && isLoading()) {
        // The sound is on its way: the fetch ring in place of the play glyph.
        const QRectF box(g.glyph.left(), mid - HubFetchRing::side / 2, HubFetchRing::side, HubFetchRing::side);
        // A ring with no fraction is drawn without a known amount, while the player loads.
        HubFetchRing::paint(p, box, std::nullopt);
    } else if (hasSound()) {
        HubRowGlyph::paint(p, g.glyph, HubRowGlyph::look(look.hovered, current, isPlaying(), m_row->isLoop));
    } else {
        const HubSymbol symbol =
            m_row->kind() == SampleRow::Kind::midi ? HubSymbol::pianokeys : HubSymbol::sliderHorizontal3;
        // Rows that hold no sound get a fixed 11-point mark, piano keys for MIDI and sliders for
        // anything else; clickGlyph does not respond to them.
        HubSymbols::paint(p, symbol, QPointF(g.glyph.left() + 5.5, mid), 11, KimbetTheme::textLow());
    }

    const QColor &cellColor = KimbetTheme::textMid();
    cellText(p, f.cell10, f.cell10M, cellColor, numberText(), g.number.left(), mid, g.number.width());

    // Name and subline, stacked 2 points apart and centred as one.
    const double titleH = f.titleM.ascent() + f.titleM.descent();
    const double subH = f.sublineM.ascent() + f.sublineM.descent();
    // The title and subline are centred as one block: with a row 52 high, title 16 and subline 11,
    // the block starts at (52 − 16 − 2 − 11) / 2 = 11.5.
    const double top = (rowHeight - titleH - 2 - subH) / 2;
    // A cell's text ends a little before the next column begins, so a long
    // key ("A minor") never runs into the next cell's words (the name's cell
    // keeps its own margin).
    const auto room = [](const QRectF &cell) { return std::max(0.0, cell.width() - cellGap); };
    // The title goes white only on the current row.
    cellText(p, f.title, f.titleM, current ? KimbetTheme::textWhite() : KimbetTheme::textHi(), m_row->title,
             g.name.left(), top + titleH / 2, g.name.width());
    cellText(p, f.subline, f.sublineM, sublineColor(), sublineWords(), g.name.left(), top + titleH + 2 + subH / 2,
             g.name.width());

    if (m_cols.showsPackCol)
        cellText(p, f.pack, f.packM, cellColor, packText(), g.pack.left(), mid, room(g.pack));
    if (m_cols.showsBpm)
        cellText(p, f.cell11, f.cell11M, cellColor, bpmText(), g.bpm.left(), mid, room(g.bpm));
    if (m_cols.showsKey)
        cellText(p, f.cell11, f.cell11M, cellColor, keyText(), g.key.left(), mid, room(g.key));
    // The length cell is always drawn and keeps its full width, with no gap taken off.
    cellText(p, f.cell11, f.cell11M, cellColor, m_row->lengthText(), g.length.left(), mid, g.length.width());

    if (m_cols.showsWave) {
        if (hasSound()) {
            const HubRowWaveform::Shape shape =
                HubRowWaveform::shape(bins(), progress(), current, m_cols.wave, g.wave.height());
            HubRowWaveform::paint(p, g.wave.topLeft(), shape);
        } else {
            const QString word = kindWord();
            // The kind badge is the word plus 8 on each side, capped at the wave cell's width.
            const double w = std::min(g.wave.width(), f.kindM.horizontalAdvance(word) + 16);
            const QRectF box(g.wave.left(), mid - 9, w, 18);
            // Antialiasing is off and the frame is inset by half a point, so the 1-point border
            // lands on whole pixels.
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen border(KimbetTheme::strokeSoft(), 1);
            p.setPen(border);
            p.setBrush(Qt::NoBrush);
            p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            cellText(p, f.kind, f.kindM, KimbetTheme::textLow(), word, box.left() + 8, mid, box.width() - 16);
        }
    }

    // Each slot is painted between save and restore, so changes a supplier makes to the painter do
    // not reach the next slot.
    if (look.rowSlots) {
        static const HubSampleRowSlots::Slot order[3] = {HubSampleRowSlots::Slot::status,
                                                          HubSampleRowSlots::Slot::heart,
                                                          HubSampleRowSlots::Slot::overflow};
        for (int i = 0; i < 3; ++i) {
            p.save();
            look.rowSlots->paintSlot(p, order[i], g.slot[i], *m_row, look.hovered);
            p.restore();
        }
    }

    QColor rule = KimbetTheme::hairline();
    rule.setAlphaF(rule.alphaF() * 0.75f);
    p.fillRect(QRectF(0, rowHeight, rect.width(), 1), rule);
    p.restore();
}

// ---- appear task ----

bool HubSampleRowView::binsKnown(const SampleRow &row, HubPackContents *contents)
{
    // With no store given, the process's shared contents are checked.
    HubPackContents &store = contents ? *contents : HubPackContents::shared();
    return store.binsByKey().contains(HubPackContents::sampleKey(row.packID, entryOf(row)));
}

QCoro::Task<void> HubSampleRowView::appear(SampleRow row, AppearServices services,
                                           std::shared_ptr<CancellationToken> token)
{
    HubPackContents *contents = services.contents ? services.contents : &HubPackContents::shared();
    HubSamplePeaks *peaks = services.peaks ? services.peaks : &HubSamplePeaks::shared();
    // Nothing is done when the bins are already known, when there is no clock to wait on, or when
    // the task is already cancelled.
    if (binsKnown(row, contents) || !services.clock || token->isCancelled())
        co_return;
    // A cancelled wait is not a failure here: the check after it stops the task.
    QCoro::Task<bool> settling = services.clock->sleep(std::chrono::milliseconds(220), token.get());
    // The 220 ms wait lets a row that only scrolls past be cancelled before any file or network
    // work starts.
    co_await std::move(settling);
    if (token->isCancelled())
        co_return;
    const QString entry = entryOf(row);
    // A row with no peaks address gets its bins from one of its local files; with no candidate
    // file, or nothing read, it keeps none.
    if (!row.peaksURL) {
        const QStringList candidates = SamplePreviewPlayer::localCandidates(row);
        if (candidates.isEmpty())
            co_return;
        QCoro::Task<std::optional<HubSampleAppearWork::Found>> reading = HubSampleAppearWork::read(candidates, 200);
        const std::optional<HubSampleAppearWork::Found> found = co_await std::move(reading);
        if (!found)
            co_return;
        // The store outlives the list: it is the process's shared one or the
        // test's, made before any view.
        contents->rememberBins(found->bins, row.packID, entry);
        // Seconds are stored only when the read found them; the bins are stored either way.
        if (found->seconds)
            contents->rememberSeconds(*found->seconds, row.packID, entry);
        co_return;
    }
    // With a peaks address, the service is asked, then checked up to three times 2 s apart and
    // asked again after each wait, stopping as soon as the bins appear or the token is cancelled.
    QCoro::Task<void> asking = peaks->ensureLoaded(row);
    co_await std::move(asking);
    for (int check = 0; check < 3; ++check) {
        if (binsKnown(row, contents) || token->isCancelled())
            co_return;
        QCoro::Task<bool> waiting = services.clock->sleep(std::chrono::milliseconds(2000), token.get());
        co_await std::move(waiting);
        if (token->isCancelled())
            co_return;
        QCoro::Task<void> again = peaks->ensureLoaded(row);
        co_await std::move(again);
    }
}
