/*
 * Exercises the samples screen's filter controls with Qt Test: key-name parsing, chip captions,
 * panel placement, the chip band, the panel shell, and the BPM, key, type and category panels,
 * first on their own and then wired through SamplesScreenState. stageRows puts one pack of eight
 * rows into the shared HubPackDirectory and HubPackSamples stores, and cleanup empties the
 * directory after each test function, so any test that reads rows stages its own first. PanelPage
 * hosts a HubFilterBand and rebuilds the open panel whenever the state's filterPanelChanged fires,
 * with a full-page layer that closes the panel on a press. Screenshots of chosen states go to
 * pngFolder, which initTestCase empties once per run. The last test loads real packs from a dev
 * backend and checks the panels against the rows it serves.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ui/HubOverlayMenu.h"
#include "core/APIClient.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubFilterBand.h"
#include "samples/lists/HubFilterPanelBpm.h"
#include "samples/lists/HubFilterPanelCategory.h"
#include "samples/lists/HubFilterPanelKey.h"
#include "samples/lists/HubFilterPanelType.h"
#include "samples/lists/HubFilterPanels.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubPageWell.h"
#include "ui/KimbetTheme.h"

using Range = std::optional<HubClosedRange>;
// Registers the optional range with the meta-type system so it can serve as a QTest data column in
// bpmOpening and bpmTyping and be read back with QFETCH and QTEST.
Q_DECLARE_METATYPE(Range)

namespace {

// In the build's own folder: the run empties it first, and a folder shared
// by every run on the machine was emptied by one while another wrote to it.
const QString pngFolder = qEnvironmentVariableIsSet("HUB_TEST_BUILD_DIR")
    ? qEnvironmentVariable("HUB_TEST_BUILD_DIR") + QStringLiteral("/shots/filters")
    : QStringLiteral("/tmp/filters-png");

// Grabs the widget's current rendering and writes it as name.png in pngFolder. A failed write
// records a failure through QVERIFY, but that only returns from this helper, so the calling test
// carries on to its next step.
void save(QWidget &widget, const QString &name)
{
    // Recreates the folder on each call, because initTestCase removed it; mkpath also succeeds
    // when the folder already exists.
    QDir().mkpath(pngFolder);
    QVERIFY(widget.grab().save(pngFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Builds one staged row whose title repeats its id and whose origin is a pack file path made from
// pack, id and the lower-cased format, e.g. row("p", "bass1", ..., "aiff", ...) gives the origin
// "p/bass1.aiff".
SampleRow row(const QString &pack, const QString &id, const QString &category, std::optional<qint64> bpm,
              std::optional<QString> key, const QString &format, SampleForm form)
{
    SampleRow r;
    r.id = id;
    r.title = id;
    r.category = category;
    r.bpm = bpm;
    r.key = key;
    r.format = format;
    r.form = form;
    // Keeps isLoop in step with form: an unknown form leaves the flag unset rather than false, so
    // a row like pad1 carries no loop flag at all.
    r.isLoop = form == SampleForm::unknown ? std::nullopt : std::optional<bool>(form == SampleForm::loop);
    r.packID = pack;
    r.origin = SampleRow::Origin::packFile(pack + QLatin1Char('/') + id + QStringLiteral(".") + format.toLower());
    return r;
}

// One pack of eight rows: two formats, tempos 80 to 140, roots A, C, D#,
// F# and G (no B), loops and one-shots in four categories.
void stageRows(bool oneFormat = false)
{
    const QString wav = QStringLiteral("wav");
    // With oneFormat the rows that would be AIFF are also WAV, leaving a single format across the
    // pack; bandHidesSingleFormat relies on that to see no format chips.
    const QString aif = oneFormat ? wav : QStringLiteral("aiff");
    // The staged tempos run from 80 (bass1) to 140 (pad1), and kick1 has neither tempo nor key;
    // those are the bounds the BPM panel shows in panelsFollowTheState. The flat key Ebm reads as
    // root D#, which is why the key panel enables A, C, D#, F# and G.
    const QList<SampleRow> rows{
        row("p", "kick1", "Kick", std::nullopt, std::nullopt, wav, SampleForm::oneShot),
        row("p", "kick2", "Kick", 120, QStringLiteral("Am"), wav, SampleForm::oneShot),
        row("p", "bass1", "Bass", 80, QStringLiteral("C"), aif, SampleForm::loop),
        row("p", "bass2", "Bass", 100, QStringLiteral("Ebm"), wav, SampleForm::loop),
        row("p", "pad1", "Pads", 140, QStringLiteral("F#min"), aif, SampleForm::unknown),
        row("p", "pad2", "Pads", 120, QStringLiteral("G"), wav, SampleForm::loop),
        row("p", "vox1", "Vocal Chops", 90, QStringLiteral("A"), wav, SampleForm::oneShot),
        row("p", "vox2", "Vocal Chops", 120, QStringLiteral("Am"), wav, SampleForm::loop),
    };
    // The pack id "p" matches the pack given to every row, so the rows applied under pack.id
    // belong to the one pack the directory lists; both stores are applied with the same "live"
    // tag.
    SamplePackIndex pack;
    pack.id = QStringLiteral("p");
    pack.name = QStringLiteral("P");
    HubPackDirectory::shared().apply({pack}, QStringLiteral("live"));
    HubPackSamples::shared().apply(rows, pack.id, QStringLiteral("live"));
}

// Empties only the pack directory; bandHidesSingleFormat shows that this alone makes the band drop
// its format chips.
void unstage()
{
    HubPackDirectory::shared().apply({}, QStringLiteral("live"));
}

// Returns the rows' ids sorted, so the comparisons do not depend on the order in which
// state.rows() lists them.
QStringList ids(const QList<SampleRow> &rows)
{
    QStringList out;
    for (const SampleRow &r : rows)
        out << r.id;
    std::sort(out.begin(), out.end());
    return out;
}

// Sends a mouse event straight to the widget, mapping the local point to global coordinates.
// Unlike QTest's mouse helpers, it lets a move carry held buttons, which the slider needs to treat
// the move as a drag.
void drag(QWidget *widget, Qt::MouseButtons held, QEvent::Type type, QPointF at)
{
    // A move event names no button of its own and reports the pressed ones through held; a press
    // or release names the left button.
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Typed key by key, any script (QTest::keyClicks passes Latin-1 only).
void typeInto(QLineEdit *well, const QString &text)
{
    // Each character goes out as a press and a release with Key_unknown and the character as the
    // event's text, so the line edit inserts it by text alone and whatever filtering the well
    // applies decides what is kept, which bpmTyping checks.
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, well, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, well, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Selects the whole text and removes it with one Backspace, so the well goes from its text to
// empty in a single edit and a listener sees one change to empty rather than one per character.
void clearWell(QLineEdit *well)
{
    well->selectAll();
    QTest::keyClick(well, Qt::Key_Backspace);
}

// What the samples page does with the screen's state, reduced to the band
// and the panel overlay: the band at `bandAt`, and while a panel is open a
// clear layer over the page that closes it, with the panel at origin(in:)
// of the page size. The page is the menu space the chips measure in.
class PanelPage final : public QWidget
{
public:
    // Sizes the page and declares it as the menu space before creating the band in it, then
    // connects sync to filterPanelChanged and runs it once, so a panel already requested on the
    // state appears at once.
    PanelPage(SamplesScreenState *state, const QSize &size, const QPoint &bandAt)
        : m_state(state)
        , m_catcher(new QWidget(this))
    {
        resize(size);
        HubMenuSpace::declare(this);
        band = new HubFilterBand(state, this);
        band->move(bandAt);
        // The band sits in no layout, so adjustSize gives it its size hint; band() later checks
        // that the band keeps matching its hint after the chip words change.
        band->adjustSize();
        m_catcher->hide();
        // The page filters the catcher's events itself; the catcher starts hidden and is shown
        // only while a panel is open.
        m_catcher->installEventFilter(this);
        QObject::connect(state, &SamplesScreenState::filterPanelChanged, this, [this] { sync(); });
        sync();
    }

    // Public so tests can reach the band's chips directly. panel is a QPointer because sync
    // deletes the old panel later: it reads null once that deletion has run, which the tests wait
    // for with QTRY_VERIFY(!page.panel).
    HubFilterBand *band = nullptr;
    QPointer<QWidget> panel;
    QWidget *catcher() const { return m_catcher; }

protected:
    // A press anywhere on the catcher clears the state's panel request and is consumed. The
    // resulting filterPanelChanged runs sync, which hides the catcher and disposes of the panel.
    // Presses on the panel itself never reach the catcher, because the panel is raised above it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_catcher && event->type() == QEvent::MouseButtonPress) {
            m_state->setFilterPanel(std::nullopt);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // Paints rows every 46 pixels from y = 80 while y stays more than 20 above the bottom edge,
    // e.g. on a 680-high page y runs 80, 126, up to 632, giving 13 rows.
    void paintEvent(QPaintEvent *) override
    {
        // A page ground with list-like lines, so the panel's shadow shows.
        QPainter p(this);
        p.fillRect(rect(), KimbetTheme::bgBase());
        p.setFont(KimbetTheme::mono(11, 0.66));
        for (int y = 80, i = 0; y < height() - 20; y += 46, ++i) {
            // Each hairline sits at y + 45, one pixel above where the next row starts.
            p.fillRect(QRect(24, y + 45, width() - 48, 1), KimbetTheme::hairline());
            p.setPen(KimbetTheme::textHi());
            p.drawText(QPoint(60, y + 27), QStringLiteral("SAMPLE ROW %1").arg(i + 1));
            p.setPen(KimbetTheme::textMid());
            p.drawText(QPoint(width() - 260, y + 27), QStringLiteral("120   AM   WAV"));
        }
    }

private:
    // Runs on every filterPanelChanged. The old panel is hidden at once but deleted later, because
    // the change can come from within that panel's own click, as when its CLOSE button goes
    // through the state, and deleting it immediately would destroy the button in the middle of its
    // own event.
    void sync()
    {
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
        // A fresh panel is built for every request, even one of the same kind, so a reopened panel
        // starts from what it is given, not from its last look; panelsFollowTheState sees the key
        // panel reopen on its second tab.
        const auto request = m_state->filterPanel();
        if (!request) {
            m_catcher->hide();
            return;
        }
        // The catcher covers the whole page, the band included, and is raised first; the panel is
        // then raised above it, so a press outside the panel lands on the catcher.
        m_catcher->setGeometry(rect());
        m_catcher->show();
        m_catcher->raise();
        panel = makeHubFilterPanel(request->kind, m_state, this);
        // origin places the panel against the page size, e.g. a chip at y 60 and 24 high puts a
        // BPM panel at y 60 + 24 + 4 = 88, as placement_data shows.
        panel->move(request->origin(QSizeF(size())).toPoint());
        panel->show();
        panel->raise();
    }

    SamplesScreenState *m_state;
    QWidget *m_catcher;
};

// Returns the open panel cast to T, or null when no panel is open or when it is another kind;
// tests QVERIFY the result before using it.
template<typename T>
T *panelOf(PanelPage &page)
{
    return qobject_cast<T *>(page.panel.data());
}

} // namespace

// Runs with reduced motion on for the whole run. Each test function starts with the stores empty
// apart from what it stages, because cleanup removes the pack directory after every test.
class TestSampleFilters : public QObject
{
    Q_OBJECT

    hubtest::ReducedMotion m_motion;

private slots:
    void initTestCase()
    {
        // Looks are read after each change: no fades in flight.
        m_motion.set(true);
        // Removes the previous run's screenshots once per run; save recreates the folder on first
        // use.
        QDir(pngFolder).removeRecursively();
    }

    // Runs after each test function, so the rows staged by one test do not reach the next.
    void cleanup() { unstage(); }

    // --- vocabulary ----------------------------------------------------------

    void keyTexts_data()
    {
        // The rows pin how HubKeyName reads a key text. Blanks around it are ignored and letter
        // case does not matter ("\t db " is C# major). Flat roots are read as sharps (Gbm to F#,
        // Bb to A#), but Cb and E# stay as written. A bare root is major. An unknown first letter,
        // a leading digit or empty text gives neither root nor mode. Extra text after the mode ("
        // major", "7", a line break) keeps the root but gives no mode.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("mode");
        QTest::newRow("db with blanks") << "\t db " << "C#" << "major";
        QTest::newRow("Gbm") << "Gbm" << "F#" << "minor";
        QTest::newRow("Cb stays") << "Cb" << "Cb" << "major";
        QTest::newRow("E# stays") << "E#" << "E#" << "major";
        QTest::newRow("H") << "H" << "" << "";
        QTest::newRow("1A") << "1A" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("X") << "X" << "" << "";
        QTest::newRow("A") << "A" << "A" << "major";
        QTest::newRow("Amaj") << "Amaj" << "A" << "major";
        QTest::newRow("Am") << "Am" << "A" << "minor";
        QTest::newRow("Bb") << "Bb" << "A#" << "major";
        // Here the second B is not read as a flat sign: the root is B and the leftover text yields
        // no mode.
        QTest::newRow("BB reads B") << "BB" << "B" << "";
        QTest::newRow("F#min") << "F#min" << "F#" << "minor";
        QTest::newRow("A major") << "A major" << "A" << "";
        QTest::newRow("Dbm7") << "Dbm7" << "C#" << "";
        // A capital M still reads minor, unlike the usual music notation, where it would mean
        // major.
        QTest::newRow("AM") << "AM" << "A" << "minor";
        QTest::newRow("aMINOR") << "aMINOR" << "A" << "minor";
        QTest::newRow("line break kept") << "Am\n" << "A" << "";
    }

    // Root and mode are parsed separately; an absent value compares as an empty string, so the
    // empty expected columns mean none.
    void keyTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, root);
        QFETCH(QString, mode);
        // value_or turns a missing root into an empty string, matching the empty expected columns.
        QCOMPARE(HubKeyName::root(key).value_or(QString()), root);
        const auto parsed = HubKeyName::mode(key);
        // A mode is compared by its raw value, and a missing mode by the empty string.
        QCOMPARE(parsed ? rawValue(*parsed) : QString(), mode);
    }

    void tablesAndKinds()
    {
        // The sharp-to-flat table has five entries, and each flat maps back through flatToSharp to
        // the same sharp, so the two tables invert each other over those five.
        QCOMPARE(HubKeyName::sharpToFlat().size(), 5);
        for (auto it = HubKeyName::sharpToFlat().cbegin(); it != HubKeyName::sharpToFlat().cend(); ++it)
            QCOMPARE(HubKeyName::flatToSharp().value(it.value()), it.key());
        QCOMPARE(allHubKeyModes(), QList<HubKeyMode>({HubKeyMode::major, HubKeyMode::minor}));
        // Raw-value lookups for modes and panel kinds are exact: a different case ("MAJOR",
        // "Category") or a trailing blank ("bpm ") gives no value.
        QCOMPARE(hubKeyModeFromRawValue("major"), std::optional(HubKeyMode::major));
        QCOMPARE(hubKeyModeFromRawValue("MAJOR"), std::nullopt);
        QCOMPARE(hubFilterPanelKindFromRawValue("bpm"), std::optional(HubFilterPanelKind::bpm));
        QCOMPARE(hubFilterPanelKindFromRawValue("bpm "), std::nullopt);
        QCOMPARE(hubFilterPanelKindFromRawValue("Category"), std::nullopt);
        // These fixed panel sizes recur in the shell and panel tests' setFixedSize calls and in
        // the vertical arithmetic of placement_data.
        QCOMPARE(panelSize(HubFilterPanelKind::bpm), QSizeF(300, 204));
        QCOMPARE(panelSize(HubFilterPanelKind::key), QSizeF(300, 223));
        QCOMPARE(panelSize(HubFilterPanelKind::type), QSizeF(220, 141));
        QCOMPARE(panelSize(HubFilterPanelKind::category), QSizeF(288, 409));
        // A request's id is its kind's raw value, and two requests are equal only when both kind
        // and anchor match, down to one unit of anchor height.
        const HubFilterPanelRequest a{HubFilterPanelKind::key, QRectF(1, 2, 3, 4)};
        QCOMPARE(a.id(), QString("key"));
        QVERIFY(a == (HubFilterPanelRequest{HubFilterPanelKind::key, QRectF(1, 2, 3, 4)}));
        QVERIFY(!(a == HubFilterPanelRequest{HubFilterPanelKind::key, QRectF(1, 2, 3, 5)}));
    }

    void captions_data()
    {
        // Captions are worked out while the table is built, so each row only compares text. BPM
        // shows a single tempo once and a span as low-high. Roots are sorted and joined by a
        // middle dot, with "m" added to each root under minor, and three or more roots become a
        // count. Only "LOOP" and "ONE SHOT" name a type. One category is upper-cased in full
        // unless too long; several become a count.
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bpm none") << HubFilterWords::bpm(std::nullopt) << "BPM ANY";
        QTest::newRow("bpm one") << HubFilterWords::bpm(HubClosedRange{120, 120}) << "BPM 120";
        QTest::newRow("bpm span") << HubFilterWords::bpm(HubClosedRange{90, 120}) << "BPM 90-120";
        // With no roots the key caption shows the mode word alone, or ANY when no mode is set.
        QTest::newRow("key any") << HubFilterWords::key({}, std::nullopt) << "KEY ANY";
        QTest::newRow("key minor") << HubFilterWords::key({}, HubKeyMode::minor) << "KEY MINOR";
        QTest::newRow("key major") << HubFilterWords::key({}, HubKeyMode::major) << "KEY MAJOR";
        QTest::newRow("key G C") << HubFilterWords::key({"G", "C"}, std::nullopt) << "KEY C \u00B7 G";
        QTest::newRow("key C G") << HubFilterWords::key({"C", "G"}, std::nullopt) << "KEY C \u00B7 G";
        // Major adds nothing to a root, so C and G read the same with or without it.
        QTest::newRow("key C G major") << HubFilterWords::key({"C", "G"}, HubKeyMode::major) << "KEY C \u00B7 G";
        QTest::newRow("key Cm Gm") << HubFilterWords::key({"G", "C"}, HubKeyMode::minor) << "KEY Cm \u00B7 Gm";
        QTest::newRow("key one sharp") << HubFilterWords::key({"F#"}, HubKeyMode::minor) << "KEY F#m";
        QTest::newRow("key 3") << HubFilterWords::key({"C", "D", "E"}, HubKeyMode::minor) << "KEY 3 KEYS";
        QTest::newRow("key flats only") << HubFilterWords::key({"Db", "Eb"}, std::nullopt) << "KEY ";
        // Entries that are not sharp root names ("Db", "x") are left out of the caption, e.g. C,
        // Db, x and G leave C and G.
        QTest::newRow("key stray not counted")
            << HubFilterWords::key({"C", "Db", "x", "G"}, std::nullopt) << "KEY C \u00B7 G";
        QTest::newRow("type LOOP") << HubFilterWords::type(QString("LOOP")) << "TYPE LOOPS";
        QTest::newRow("type ONE SHOT") << HubFilterWords::type(QString("ONE SHOT")) << "TYPE ONE-SHOTS";
        // Type captions match exactly: "Loop" in another case reads as ANY.
        QTest::newRow("type Loop") << HubFilterWords::type(QString("Loop")) << "TYPE ANY";
        QTest::newRow("type none") << HubFilterWords::type(std::nullopt) << "TYPE ANY";
        QTest::newRow("category any") << HubFilterWords::category({}) << "CATEGORY ANY";
        QTest::newRow("category Kick") << HubFilterWords::category({"Kick"}) << "CATEGORY KICK";
        QTest::newRow("category nine") << HubFilterWords::category({"Drum Loop"}) << "CATEGORY DRUM LOOP";
        // "Percussionss" has twelve characters and falls back to the count 1, while the nine of
        // "Drum Loop" are spelled out, so the length limit falls between nine and twelve.
        QTest::newRow("category twelve") << HubFilterWords::category({"Percussionss"}) << "CATEGORY 1";
        // Nine characters as a person counts them, more in code units.
        QTest::newRow("category combining")
            << HubFilterWords::category({QString::fromUtf8("Cafe\u0301 Kits")}) << QString::fromUtf8("CATEGORY CAFE\u0301 KITS");
        // The emoji is kept through upper-casing, and the seven characters a person counts stay
        // under the length limit.
        QTest::newRow("category emoji") << HubFilterWords::category({QString::fromUtf8("\U0001F941 Drums")})
                                        << QString::fromUtf8("CATEGORY \U0001F941 DRUMS");
        // Four categories show as their count.
        QTest::newRow("category four") << HubFilterWords::category({"A", "B", "C", "D"}) << "CATEGORY 4";
    }

    void captions()
    {
        // The captions were computed in captions_data; this only compares the strings.
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void placement_data()
    {
        // The panel opens 4 below its chip when it then still ends at least 8 above the bottom,
        // else 4 above it, e.g. for a 204-high panel and a chip ending at 384 on a 600 page, 388 +
        // 204 = 592 = 600 - 8 stays below, while a chip one pixel lower flips above to 361 - 4 -
        // 204 = 153. Horizontally the panel keeps 8 clear of both edges, and the left edge wins
        // when the page is too narrow.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QPointF>("origin");
        // 10 above the bottom of a 600 page: above the chip, 4 clear of it.
        QTest::newRow("bpm above") << "bpm" << QRectF(40, 566, 90, 24) << QSizeF(1000, 600)
                                   << QPointF(40, 566 - 4 - 204);
        QTest::newRow("below") << "bpm" << QRectF(40, 60, 90, 24) << QSizeF(1000, 600) << QPointF(40, 88);
        // Ends exactly 8 from the bottom: stays below.
        QTest::newRow("ends 8 from bottom") << "bpm" << QRectF(40, 360, 90, 24) << QSizeF(1000, 600)
                                            << QPointF(40, 388);
        QTest::newRow("ends 7 from bottom") << "bpm" << QRectF(40, 361, 90, 24) << QSizeF(1000, 600)
                                            << QPointF(40, 361 - 4 - 204);
        // A 300-wide key panel at the chip's x of 900 would pass the 1000 edge, so it is pulled in
        // to 1000 - 8 - 300 = 692.
        QTest::newRow("key right edge") << "key" << QRectF(900, 60, 90, 24) << QSizeF(1000, 600)
                                        << QPointF(692, 88);
        QTest::newRow("key left edge") << "key" << QRectF(2, 60, 90, 24) << QSizeF(1000, 600) << QPointF(8, 88);
        // On a 200-wide page the 300-wide panel fits on neither side, so x settles on the left
        // margin of 8.
        QTest::newRow("narrow page") << "key" << QRectF(100, 60, 90, 24) << QSizeF(200, 600) << QPointF(8, 88);
        // The 409-high category panel fits neither below (60 + 24 + 4 + 409) nor above (60 - 4 -
        // 409) on a 150-high page, so y settles on the top margin of 8.
        QTest::newRow("category short page") << "category" << QRectF(100, 60, 90, 24) << QSizeF(1000, 150)
                                             << QPointF(100, 8);
        QTest::newRow("category short page low chip") << "category" << QRectF(100, 120, 90, 24)
                                                      << QSizeF(1000, 150) << QPointF(100, 8);
        // Above the chip the panel would start at 300 - 4 - 409 = -113, so it is clamped to 8 from
        // the top.
        QTest::newRow("above clamps top") << "category" << QRectF(100, 300, 90, 24) << QSizeF(1000, 500)
                                          << QPointF(100, 8);
    }

    void placement()
    {
        QFETCH(QString, kind);
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, page);
        QFETCH(QPointF, origin);
        // Dereferences the parsed kind directly; every kind in the table is a valid raw value.
        const HubFilterPanelRequest request{*hubFilterPanelKindFromRawValue(kind), anchor};
        QCOMPARE(request.origin(page), origin);
    }

    // --- chips and band --------------------------------------------------------

    void chipLooks()
    {
        // A resting chip is 24 high with mid text, a soft stroke and a fully transparent fill.
        HubFilterPanelChip chip("BPM ANY", false, false);
        chip.show();
        QCOMPARE(chip.sizeHint().height(), 24);
        QCOMPARE(chip.textColor(), KimbetTheme::textMid());
        QCOMPARE(chip.borderColor(), KimbetTheme::strokeSoft());
        QCOMPARE(chip.fillColor().alpha(), 0);
        // An enter event sent directly lets the chip take its hover look without a real cursor;
        // the same event is reused for the second chip below.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QCoreApplication::sendEvent(&chip, &enter);
        QCOMPARE(chip.borderColor(), KimbetTheme::strokeHover());
        // Being on takes precedence over hover: the border turns to brand rather than staying at
        // the hover stroke.
        chip.setOn(true);
        // On and hovered: the brand border and the white word stay.
        QCOMPARE(chip.borderColor(), KimbetTheme::brand());
        QCOMPARE(chip.textColor(), KimbetTheme::textWhite());
        chip.setOn(false);
        chip.setOpen(true);
        QCOMPARE(chip.borderColor(), KimbetTheme::brand());
        // Open gives the brand border and a fill at 85 percent opacity, qRound(0.85 * 255) = 217
        // in alpha.
        QCOMPARE(chip.fillColor(), QColor(0x26, 0x28, 0x2E, qRound(0.85 * 255)));
        // A press dims it; the kit's press style.
        QTest::mousePress(&chip, Qt::LeftButton);
        QCOMPARE(chip.pressOpacity(), 0.7);
        QTest::mouseRelease(&chip, Qt::LeftButton);
        QCOMPARE(chip.pressOpacity(), 1.0);

        // A chip with no word keeps a 20 by 24 size hint, so it still has an area that takes a
        // click.
        HubFilterChip empty(QString(), false);
        QCOMPARE(empty.sizeHint(), QSize(20, 24));
        QSignalSpy clicked(&empty, &QAbstractButton::clicked);
        empty.resize(empty.sizeHint());
        empty.show();
        QTest::mouseClick(&empty, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        HubFilterChip longer(QString(40, QLatin1Char('W')), false);
        HubFilterChip shorter(QStringLiteral("WAV"), false);
        // The width hint follows the text: forty wide letters are over 200 pixels wider than
        // "WAV".
        QVERIFY(longer.sizeHint().width() > shorter.sizeHint().width() + 200);
        QSignalSpy hoverOn(&shorter, &QAbstractButton::clicked);
        shorter.setOn(true);
        // On and hovered at once, a plain filter chip also keeps the brand border and white word.
        QCoreApplication::sendEvent(&shorter, &enter);
        QCOMPARE(shorter.borderColor(), KimbetTheme::brand());
        QCOMPARE(shorter.textColor(), KimbetTheme::textWhite());
    }

    void band()
    {
        // Uses the staged pack in a 980 by 680 page with the band at (24, 30), the same layout
        // panelsFollowTheState and knobPacing use.
        stageRows();
        SamplesScreenState state(nullptr, nullptr);
        PanelPage page(&state, QSize(980, 680), QPoint(24, 30));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        HubFilterBand *band = page.band;
        QList<int> xs;
        for (HubFilterPanelKind kind : allHubFilterPanelKinds())
            xs << band->panelChip(kind)->x();
        // The panel chips follow the order of allHubFilterPanelKinds from left to right, the first
        // at the band's left edge.
        QVERIFY(std::is_sorted(xs.cbegin(), xs.cend()) && xs.at(0) == 0);
        // QRect::right() is left + width - 1, hence the extra 1 when measuring the gap, e.g. a bpm
        // chip 90 wide at x 0 ends at 89, and a key chip at 102 gives 102 - 89 - 1 = 12.
        QCOMPARE(band->panelChip(HubFilterPanelKind::key)->x() - band->panelChip(HubFilterPanelKind::bpm)->geometry().right() - 1, 12);
        QCOMPARE(band->panelChip(HubFilterPanelKind::bpm)->word(), QString("BPM ANY"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::key)->word(), QString("KEY ANY"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::type)->word(), QString("TYPE ANY"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::category)->word(), QString("CATEGORY ANY"));
        QStringList words;
        for (HubFilterChip *chip : band->formatChips())
            words << chip->word();
        // One chip per distinct format in the staged rows, upper-cased and sorted, so AIFF comes
        // before WAV.
        QCOMPARE(words, QStringList({"AIFF", "WAV"}));
        QVERIFY(band->formatChips().first()->x() > band->panelChip(HubFilterPanelKind::category)->x());
        save(page, "band-empty-980x680");

        // Only a mode: the key chip is on.
        state.setKeyMode(HubKeyMode::minor);
        QVERIFY(band->panelChip(HubFilterPanelKind::key)->isOn());
        QCOMPARE(band->panelChip(HubFilterPanelKind::key)->word(), QString("KEY MINOR"));

        // A format chip sets the format, a second click clears it.
        HubFilterChip *wav = band->formatChips().last();
        QTest::mouseClick(wav, Qt::LeftButton);
        QCOMPARE(state.formatFilter(), std::optional<QString>("WAV"));
        QVERIFY(wav->isOn());
        QVERIFY(!band->formatChips().first()->isOn());
        QTest::mouseClick(wav, Qt::LeftButton);
        QCOMPARE(state.formatFilter(), std::nullopt);

        // A chip opens its panel at its frame in the page; the open one's
        // chip closes it; another kind replaces it.
        HubFilterPanelChip *bpm = band->panelChip(HubFilterPanelKind::bpm);
        QTest::mouseClick(bpm, Qt::LeftButton);
        QVERIFY(state.filterPanel().has_value());
        QCOMPARE(state.filterPanel()->kind, HubFilterPanelKind::bpm);
        // The anchor is the chip's frame in page coordinates: the band's offset (24, 30) plus the
        // chip's position within the band, at the chip's size.
        QCOMPARE(state.filterPanel()->anchor, QRectF(QPointF(24, 30) + bpm->pos(), QSizeF(bpm->size())));
        QVERIFY(bpm->isOpen());
        QCOMPARE(bpm->fillColor().alpha(), qRound(0.85 * 255));
        // The built panel is named after its kind's raw value, and its size matches panelSize for
        // bpm.
        QCOMPARE(page.panel->objectName(), QString("bpm"));
        QCOMPARE(page.panel->size(), QSize(300, 204));
        QCOMPARE(page.panel->pos(), state.filterPanel()->origin(QSizeF(page.size())).toPoint());
        // Clicking another kind's chip replaces the request, and the bpm chip stops showing as
        // open.
        QTest::mouseClick(band->panelChip(HubFilterPanelKind::type), Qt::LeftButton);
        QCOMPARE(state.filterPanel()->kind, HubFilterPanelKind::type);
        QVERIFY(!bpm->isOpen());
        // Clicking the open kind's chip again clears the request.
        QTest::mouseClick(band->panelChip(HubFilterPanelKind::type), Qt::LeftButton);
        QCOMPARE(state.filterPanel(), std::nullopt);
        // QTRY because sync deletes the panel later, after control returns to the event loop.
        QTRY_VERIFY(!page.panel);

        // Every filter set: words and looks.
        state.setBpmFilter(HubClosedRange{90, 120});
        state.setKeyRoots({"C", "G"});
        state.setTypeFilter(QString("LOOP"));
        state.setCategorySelection({"Kick"});
        state.setFormatFilter(QString("AIFF"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::bpm)->word(), QString("BPM 90-120"));
        // The minor mode set earlier in this test is still on, so each root takes the "m".
        QCOMPARE(band->panelChip(HubFilterPanelKind::key)->word(), QString("KEY Cm \u00B7 Gm"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::type)->word(), QString("TYPE LOOPS"));
        QCOMPARE(band->panelChip(HubFilterPanelKind::category)->word(), QString("CATEGORY KICK"));
        for (HubFilterPanelKind kind : allHubFilterPanelKinds())
            QVERIFY(band->panelChip(kind)->isOn());
        QVERIFY(band->formatChips().first()->isOn());
        // The words widened the chips; the band follows.
        QTRY_COMPARE(band->size(), band->sizeHint());
        save(page, "band-every-filter-980x680");
    }

    void bandHidesSingleFormat()
    {
        // With one format the band offers no format chips, since there is nothing to choose
        // between.
        stageRows(true);
        SamplesScreenState state(nullptr, nullptr);
        HubFilterBand band(&state);
        QVERIFY(band.formatChips().isEmpty());
        // A store update of many packs rebuilds nothing inside its burst.
        QSignalSpy derived(&state, &SamplesScreenState::derivedChanged);
        stageRows(false);
        // The state reports its derived data changing during the restage, yet the band has not
        // rebuilt its chips at that point; they appear only once the event loop runs.
        QVERIFY(derived.size() > 0);
        QVERIFY(band.formatChips().isEmpty());
        QTRY_COMPARE(band.formatChips().size(), 2);
        // Emptying the directory takes the formats away again, and the chips go once the event
        // loop runs.
        unstage();
        QTRY_VERIFY(band.formatChips().isEmpty());
    }

    // --- shell -----------------------------------------------------------------

    void shell()
    {
        int tabs = -1;
        int clears = 0;
        int closes = 0;
        // A shell with no tabs, "CLOSE" as its button text and CLEAR disabled, with counters for
        // the clear and close callbacks.
        HubFilterPanelShell bare({}, 0, {}, "CLOSE", false, [&] { ++clears; }, [&] { ++closes; });
        auto *content = new QWidget;
        content->setFixedHeight(40);
        bare.setContent(content);
        bare.setFixedSize(220, 141);
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare));
        // Content gets a 16-pixel inset on the left and top and loses 32 in width, 16 on each
        // side.
        QCOMPARE(content->geometry().topLeft(), QPoint(16, 16));
        QCOMPARE(content->width(), 220 - 32);
        QVERIFY(!bare.isClearEnabled());
        // A disabled CLEAR ignores clicks: the clear callback stays uncalled until
        // setClearEnabled(true).
        QTest::mouseClick(bare.clearButton(), Qt::LeftButton);
        QCOMPARE(clears, 0);
        QTest::mouseClick(bare.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        bare.setClearEnabled(true);
        QTest::mouseClick(bare.clearButton(), Qt::LeftButton);
        QCOMPARE(clears, 1);
        // Footer: 46 high at the bottom, close button 28 high, 16 from the right.
        const QRect close(bare.closeButton()->mapTo(&bare, QPoint(0, 0)), bare.closeButton()->size());
        QCOMPARE(close.height(), 28);
        QCOMPARE(close.right(), 220 - 16 - 1);
        // The footer is 46 high and the 28-high button is centred in it: 141 - 46 + (46 - 28) / 2
        // = 104; its right edge is 220 - 16 - 1 = 203.
        QCOMPARE(close.top(), 141 - 46 + 9);

        // Two tabs starting on the second, with a tab callback and "SAVE" as the button text.
        HubFilterPanelShell tabbed({"ONE", "TWO"}, 1, [&](int i) { tabs = i; }, "SAVE", true, {}, {});
        tabbed.setFixedSize(300, 204);
        tabbed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabbed));
        QCOMPARE(tabbed.tabButton(0)->height(), 36);
        // The two tabs share the 300 width equally, 150 each, at 36 high.
        QCOMPARE(tabbed.tabButton(0)->width(), 150);
        QTest::mouseClick(tabbed.tabButton(0), Qt::LeftButton);
        QCOMPARE(tabs, 0);
        // The shell only reports: the selected tab comes back from its owner.
        QCOMPARE(tabbed.selectedTab(), 1);
    }

    // --- BPM -------------------------------------------------------------------

    void bpmOpening_data()
    {
        // The opening tab follows the selection: no filter opens the range tab with empty wells, a
        // single tempo opens the EXACT tab with all three wells showing it, and a span opens the
        // range tab with the EXACT well empty.
        QTest::addColumn<Range>("selection");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("exact");
        QTest::newRow("none") << Range() << 0 << "" << "" << "";
        QTest::newRow("one tempo") << Range(HubClosedRange{120, 120}) << 1 << "120" << "120" << "120";
        QTest::newRow("span") << Range(HubClosedRange{90, 120}) << 0 << "90" << "120" << "";
    }

    void bpmOpening()
    {
        QFETCH(Range, selection);
        // The panel gets bounds 60 to 200, a report callback that discards its value and an empty
        // close callback.
        HubBpmPanel panel({60, 200}, selection, [](const Range &) {}, {});
        QTEST(panel.tab(), "tab");
        QTEST(panel.selectedTab(), "tab");
        QTEST(panel.minWell()->text(), "min");
        QTEST(panel.maxWell()->text(), "max");
        QTEST(panel.exactWell()->text(), "exact");
        // CLEAR is enabled exactly when the panel opens with a selection.
        QCOMPARE(panel.isClearEnabled(), selection.has_value());
        if (!selection) {
            // With no selection the slider spans the full bounds.
            QCOMPARE(panel.slider()->low(), 60);
            QCOMPARE(panel.slider()->high(), 200);
        }
        // The EXACT note is built from the bounds, not from the selection.
        QCOMPARE(panel.exactNote(), QString("ONE TEMPO. 60 TO 200."));
    }

    void bpmTyping_data()
    {
        // Starting from no filter with bounds 60 to 200, one well is typed into and the last
        // report is checked. Non-digits are dropped ("1a2" keeps "12", "-5" keeps "5") and only
        // three digits are kept ("1234" keeps "123"). The empty side comes from the bounds, e.g.
        // MAX 12 with MIN at 60 reports 12 to 60.
        QTest::addColumn<QString>("well");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<Range>("filter");
        QTest::newRow("9 in MIN") << "min" << "9" << "9" << Range(HubClosedRange{60, 200});
        QTest::newRow("1a2 in MAX") << "max" << "1a2" << "12" << Range(HubClosedRange{12, 60});
        QTest::newRow("fourth digit") << "max" << "1234" << "123" << Range(HubClosedRange{60, 123});
        QTest::newRow("MIN above bounds") << "min" << "250" << "250" << Range(HubClosedRange{200, 250});
        QTest::newRow("MAX above bounds") << "max" << "999" << "999" << Range(HubClosedRange{60, 200});
        // EXACT is not held to the bounds: 999 and 0 are reported as typed.
        QTest::newRow("EXACT 999") << "exact" << "999" << "999" << Range(HubClosedRange{999, 999});
        QTest::newRow("EXACT 0") << "exact" << "0" << "0" << Range(HubClosedRange{0, 0});
        QTest::newRow("sign dropped") << "exact" << "-5" << "5" << Range(HubClosedRange{5, 5});
        // Digits of other scripts are not kept: they would read as no number.
        QTest::newRow("arabic-indic digits") << "exact" << QString::fromUtf8("1\u0662\u0663") << "1"
                                             << Range(HubClosedRange{1, 1});
        // A lone fullwidth digit keeps nothing, and the report is no filter.
        QTest::newRow("fullwidth digit only") << "exact" << QString::fromUtf8("\uFF19") << "" << Range();
    }

    void bpmTyping()
    {
        QFETCH(QString, well);
        QFETCH(QString, typed);
        QList<Range> reports;
        HubBpmPanel panel({60, 200}, std::nullopt, [&](const Range &r) { reports << r; }, {});
        // The EXACT well sits on the second tab, so the tab is switched before typing into it.
        panel.setTab(well == "exact" ? 1 : 0);
        QLineEdit *edit = well == "min" ? panel.minWell() : well == "max" ? panel.maxWell() : panel.exactWell();
        typeInto(edit, typed);
        QTEST(edit->text(), "kept");
        // Every accepted keystroke reports, so the list is non-empty and its last entry is the
        // range after the whole text.
        QVERIFY(!reports.isEmpty());
        QTEST(reports.last(), "filter");
    }

    void bpmEmptying()
    {
        QList<Range> reports;
        // Starts from a 90 to 120 filter and records every report.
        HubBpmPanel panel({60, 200}, HubClosedRange{90, 120}, [&](const Range &r) { reports << r; }, {});
        clearWell(panel.minWell());
        // Emptying MIN lets the lower bound stand in for it, 60 to 120; emptying MAX as well
        // leaves no filter at all.
        QCOMPARE(reports.last(), Range(HubClosedRange{60, 120}));
        clearWell(panel.maxWell());
        QCOMPARE(reports.last(), Range());

        // Switching tabs writes nothing; the EXACT well sets the filter once
        // edited and none once emptied.
        reports.clear();
        // Tab clicks go to the panel's own tab buttons, and none of them reports; the panel ends
        // on the tab clicked last.
        panel.setTab(1);
        QTest::mouseClick(panel.tabButton(0), Qt::LeftButton);
        QTest::mouseClick(panel.tabButton(1), Qt::LeftButton);
        QCOMPARE(panel.tab(), 1);
        QVERIFY(reports.isEmpty());
        typeInto(panel.exactWell(), "95");
        QCOMPARE(reports.last(), Range(HubClosedRange{95, 95}));
        clearWell(panel.exactWell());
        // Emptying EXACT reports no filter, not a range from the bounds.
        QCOMPARE(reports.last(), Range());
    }

    void bpmClear()
    {
        Range filter = HubClosedRange{90, 120};
        // The pointer is set only after construction, so any report made while the panel is being
        // built skips the echo back into it.
        HubBpmPanel *panel = nullptr;
        HubBpmPanel made({60, 200}, filter, [&](const Range &r) {
            filter = r;
            if (panel)
                panel->setSelection(r); // as the screen passes it back
        }, {});
        panel = &made;
        // The panel opened on the range tab for the 90 to 120 span; typing into the EXACT well
        // still reports, which keeps CLEAR enabled.
        typeInto(made.exactWell(), "7");
        QVERIFY(made.isClearEnabled());
        // CLEAR reports no filter, and the echo through setSelection empties all three wells and
        // returns the panel to the range tab with CLEAR off.
        QTest::mouseClick(made.clearButton(), Qt::LeftButton);
        QCOMPARE(filter, Range());
        QCOMPARE(made.minWell()->text(), QString());
        QCOMPARE(made.maxWell()->text(), QString());
        QCOMPARE(made.exactWell()->text(), QString());
        QCOMPARE(made.tab(), 0);
        QVERIFY(!made.isClearEnabled());
        // After clearing, typed input reports again, with the upper bound filling the empty side:
        // 100 to 200.
        typeInto(made.minWell(), "100");
        QCOMPARE(filter, Range(HubClosedRange{100, 200}));
        QVERIFY(made.isClearEnabled());
    }

    void bpmReturnAndSave()
    {
        int closes = 0;
        HubBpmPanel panel({60, 200}, std::nullopt, [](const Range &) {}, [&] { ++closes; });
        // Return in a well closes the panel just as the close button does; the BPM panel's button
        // reads SAVE, while the key panel's reads CLOSE.
        QTest::keyClick(panel.minWell(), Qt::Key_Return);
        QCOMPARE(closes, 1);
        QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 2);
        QCOMPARE(panel.closeButton()->text(), QString("SAVE"));
    }

    void readInteger_data()
    {
        // readInteger accepts an optional sign and digits only: no blanks, no lone sign, and the
        // full qint64 range, rejecting anything one past either end.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("reads");
        QTest::newRow("plain") << "120" << qint64(120) << true;
        QTest::newRow("plus") << "+7" << qint64(7) << true;
        QTest::newRow("minus") << "-7" << qint64(-7) << true;
        QTest::newRow("empty") << "" << qint64(0) << false;
        QTest::newRow("sign alone") << "-" << qint64(0) << false;
        QTest::newRow("blank") << " 1" << qint64(0) << false;
        QTest::newRow("max") << "9223372036854775807" << std::numeric_limits<qint64>::max() << true;
        QTest::newRow("past max") << "9223372036854775808" << qint64(0) << false;
        QTest::newRow("min") << "-9223372036854775808" << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("past min") << "-9223372036854775809" << qint64(0) << false;
    }

    void readInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        // Static, so it is tested without building a panel.
        const std::optional<qint64> got = HubBpmPanel::readInteger(text);
        QCOMPARE(got.has_value(), reads);
        if (reads)
            QTEST(*got, "value");
    }

    void slider()
    {
        // Geometry: usable = width - 12, value by the nearest whole step.
        const HubClosedRange bounds{60, 200};
        // knobX maps a value onto 0 to width - 12 and clamps outside the bounds, e.g. width 152
        // leaves 140 pixels, so 60 sits at 0 and 200 at 140.
        QCOMPARE(HubBpmSlider::knobX(bounds, 60, 152), 0.0);
        QCOMPARE(HubBpmSlider::knobX(bounds, 200, 152), 140.0);
        QCOMPARE(HubBpmSlider::knobX(bounds, 500, 152), 140.0);
        QCOMPARE(HubBpmSlider::knobX(bounds, 10, 152), 0.0);
        // value reverses that mapping over the usable width and rounds to the nearest whole tempo,
        // e.g. 70 of 140 pixels is 60 + 70 = 130, and 0.5 gives 60.5, which rounds to 61.
        QCOMPARE(HubBpmSlider::value(bounds, 70, 140), qint64(130));
        QCOMPARE(HubBpmSlider::value(bounds, 0.5, 140), qint64(61)); // 0.5 rounds away from zero
        QCOMPARE(HubBpmSlider::value(bounds, -40, 140), qint64(60));
        QCOMPARE(HubBpmSlider::value(bounds, 400, 140), qint64(200));
        // With bounds of one tempo, the knob sits at 0 and every position reads that tempo.
        QCOMPARE(HubBpmSlider::knobX({120, 120}, 120, 152), 0.0);
        QCOMPARE(HubBpmSlider::value({120, 120}, 70, 140), qint64(120));

        // Through the panel: both knobs at one spot, the high one moves and
        // stops at the low value; the press alone already reports.
        QList<Range> reports;
        // Knobs at 100 and 101 all but overlap, so a press there hits both.
        HubBpmPanel panel(bounds, HubClosedRange{100, 101}, [&](const Range &r) { reports << r; }, {});
        panel.setFixedSize(300, 204);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        HubBpmSlider *s = panel.slider();
        QCOMPARE(s->width(), 300 - 32);
        // The slider is 300 - 32 = 268 wide, leaving 256 usable pixels; a knob's centre is its x
        // plus 6, half of the 12 reserved.
        const double usable = s->width() - 12;
        const double lowCentre = HubBpmSlider::knobX(bounds, 100, s->width()) + 6;
        // Presses on the centre of the low knob at 100, about 73 + 6 = 79 pixels in.
        drag(s, Qt::LeftButton, QEvent::MouseButtonPress, QPointF(lowCentre, 10));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.last()->lower, 100); // the high knob was taken
        // Dragging the high knob to the left end stops it at the low value, and the MAX well
        // follows the knob.
        drag(s, Qt::LeftButton, QEvent::MouseMove, QPointF(5, 10));
        QCOMPARE(reports.last(), Range(HubClosedRange{100, 100}));
        QCOMPARE(panel.maxWell()->text(), QString("100"));
        // The right end of the track, 6 + 256, reads the upper bound of 200.
        drag(s, Qt::LeftButton, QEvent::MouseMove, QPointF(6 + usable, 10));
        QCOMPARE(reports.last(), Range(HubClosedRange{100, 200}));
        drag(s, Qt::NoButton, QEvent::MouseButtonRelease, QPointF(6 + usable, 10));
        QCOMPARE(s->high(), 200);
        // The low knob cannot pass the high one.
        drag(s, Qt::LeftButton, QEvent::MouseButtonPress, QPointF(HubBpmSlider::knobX(bounds, 100, s->width()) + 6, 10));
        drag(s, Qt::LeftButton, QEvent::MouseMove, QPointF(10000, 10));
        QCOMPARE(reports.last(), Range(HubClosedRange{200, 200}));
        drag(s, Qt::NoButton, QEvent::MouseButtonRelease, QPointF(10000, 10));
        // A press off the knobs does nothing.
        const int before = int(reports.size());
        // Both knobs now sit at the far right, so a press 40 pixels in hits neither.
        drag(s, Qt::LeftButton, QEvent::MouseButtonPress, QPointF(40, 10));
        QCOMPARE(reports.size(), before);
    }

    // --- key -------------------------------------------------------------------

    void keyPanel()
    {
        // Starts with B chosen although the offered roots are only A, C, C# and F#; the callbacks
        // echo each change into the panel, as the screen does.
        QSet<QString> roots{"B"};
        std::optional<HubKeyMode> mode;
        HubKeyPanel *panel = nullptr;
        HubKeyPanel made(
            roots, mode, {"A", "C", "C#", "F#"},
            [&](const QSet<QString> &r) {
                roots = r;
                if (panel)
                    panel->setRoots(r);
            },
            [&](const std::optional<HubKeyMode> &m) {
                mode = m;
                if (panel)
                    panel->setMode(m);
            },
            {});
        panel = &made;
        made.setFixedSize(300, 223);
        made.show();
        QVERIFY(QTest::qWaitForWindowExposed(&made));
        // The key panel opens on its second tab, which shows sharp names.
        QCOMPARE(made.tab(), 1);
        QCOMPARE(made.selectedTab(), 1);
        QCOMPARE(made.keyButton("C#")->text(), QString("C#"));

        // A root no row has: grey and deaf. A chosen one no longer offered
        // stays lit.
        auto *d = made.keyButton("D");
        // A root not offered is disabled and ignores clicks, so the chosen set stays {"B"}.
        QVERIFY(!d->isEnabled());
        QTest::mouseClick(d, Qt::LeftButton);
        QCOMPARE(roots, QSet<QString>({"B"}));
        QVERIFY(made.keyButton("B")->isOn());
        // A chosen root that is no longer offered stays lit but disabled.
        QVERIFY(!made.keyButton("B")->isEnabled());
        // Clicking an offered root toggles it in and out of the chosen set.
        QTest::mouseClick(made.keyButton("A"), Qt::LeftButton);
        QCOMPARE(roots, QSet<QString>({"A", "B"}));
        QVERIFY(made.keyButton("A")->isOn());
        QTest::mouseClick(made.keyButton("A"), Qt::LeftButton);
        QCOMPARE(roots, QSet<QString>({"B"}));

        // Flats: the labels change, the roots do not.
        QTest::mouseClick(made.tabButton(0), Qt::LeftButton);
        QCOMPARE(made.tab(), 0);
        QStringList labels;
        // The black keys take flat labels on the first tab, in the order blackKeys gives, while
        // the white keys keep their names.
        for (const QString &root : HubKeyName::blackKeys())
            labels << made.keyButton(root)->text();
        QCOMPARE(labels, QStringList({"D\u266D", "E\u266D", "G\u266D", "A\u266D", "B\u266D"}));
        QCOMPARE(made.keyButton("C")->text(), QString("C"));
        // Under its flat label the button still reports the sharp root name.
        QTest::mouseClick(made.keyButton("C#"), Qt::LeftButton);
        QCOMPARE(roots, QSet<QString>({"B", "C#"}));

        // MINOR twice leaves no mode; the other mode switches.
        QTest::mouseClick(made.modeButton(HubKeyMode::minor), Qt::LeftButton);
        QCOMPARE(mode, std::optional(HubKeyMode::minor));
        QTest::mouseClick(made.modeButton(HubKeyMode::major), Qt::LeftButton);
        QCOMPARE(mode, std::optional(HubKeyMode::major));
        QTest::mouseClick(made.modeButton(HubKeyMode::major), Qt::LeftButton);
        QCOMPARE(mode, std::nullopt);
        QTest::mouseClick(made.modeButton(HubKeyMode::minor), Qt::LeftButton);
        QTest::mouseClick(made.modeButton(HubKeyMode::minor), Qt::LeftButton);
        QCOMPARE(mode, std::nullopt);

        // CLEAR: enabled by a mode alone, clears both.
        made.setRoots({});
        roots.clear();
        QVERIFY(!made.isClearEnabled());
        // A mode alone, with no roots, enables CLEAR.
        QTest::mouseClick(made.modeButton(HubKeyMode::minor), Qt::LeftButton);
        QVERIFY(made.isClearEnabled());
        roots = {"A"};
        made.setRoots(roots);
        // CLEAR empties both roots and mode through their callbacks.
        QTest::mouseClick(made.clearButton(), Qt::LeftButton);
        QCOMPARE(roots, QSet<QString>());
        QCOMPARE(mode, std::nullopt);
        QVERIFY(!made.isClearEnabled());
        QCOMPARE(made.closeButton()->text(), QString("CLOSE"));
    }

    // --- type and category ---------------------------------------------------------

    void typePanel()
    {
        // Starts with a value no report produces, so the first comparison proves a report arrived.
        std::optional<QString> reported = QString("unset");
        HubTypePanel panel(QString("LOOP"), [&](const std::optional<QString> &t) { reported = t; }, {});
        panel.setFixedSize(220, 141);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The first line is LOOP and is marked for the given "LOOP"; lines are 28 high, 6 apart,
        // and start at the 16-pixel inset.
        QVERIFY(panel.line(0)->isOn());
        QVERIFY(!panel.line(1)->isOn());
        QCOMPARE(panel.line(0)->height(), 28);
        QCOMPARE(panel.line(1)->y() - panel.line(0)->geometry().bottom() - 1, 6);
        QCOMPARE(panel.line(0)->mapTo(&panel, QPoint(0, 0)), QPoint(16, 16));
        // Clicking the marked line reports no type; clicking the other reports its value.
        QTest::mouseClick(panel.line(0), Qt::LeftButton);
        QCOMPARE(reported, std::nullopt);
        QTest::mouseClick(panel.line(1), Qt::LeftButton);
        QCOMPARE(reported, std::optional<QString>("ONE SHOT"));

        // A value that is neither option: nothing marked, CLEAR on, a click
        // reports that line's value.
        panel.setType(QString("loop"));
        QVERIFY(!panel.line(0)->isOn() && !panel.line(1)->isOn());
        QVERIFY(panel.isClearEnabled());
        QTest::mouseClick(panel.line(0), Qt::LeftButton);
        QCOMPARE(reported, std::optional<QString>("LOOP"));
        QTest::mouseClick(panel.clearButton(), Qt::LeftButton);
        QCOMPARE(reported, std::nullopt);
        panel.setType(std::nullopt);
        QVERIFY(!panel.isClearEnabled());
    }

    void categoryPanel()
    {
        // Starts with a value no report produces, so the first report is visible as a change.
        QSet<QString> reported{"sentinel"};
        // A category with a count of 0 is still listed.
        const QList<HubCategoryPanel::Row> rows{{"Kick", 12}, {"Vocal Chops", 3}, {"bass", 0}};
        HubCategoryPanel panel(rows, {}, [&](const QSet<QString> &s) { reported = s; }, {});
        panel.setFixedSize(288, 409);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The scroll area keeps 330 pixels of height at the 16-pixel inset, even when the list is
        // empty, as the second panel shows.
        QCOMPARE(panel.scrollArea()->height(), 330);
        QCOMPARE(panel.scrollArea()->mapTo(&panel, QPoint(0, 0)), QPoint(16, 16));
        QCOMPARE(panel.lines().size(), 3);
        // Lines show names upper-cased, but reports carry the names as given.
        QCOMPARE(panel.lines().at(1)->text(), QString("VOCAL CHOPS"));
        QVERIFY(!panel.isClearEnabled());
        QTest::mouseClick(panel.lines().at(2), Qt::LeftButton);
        QCOMPARE(reported, QSet<QString>({"bass"})); // as given, not upper-cased
        // A chosen name absent from the rows ("Gone") stays in the set through later toggles.
        panel.setChosen({"bass", "Gone"});
        QVERIFY(panel.lines().at(2)->isOn());
        QVERIFY(panel.isClearEnabled());
        QTest::mouseClick(panel.lines().at(0), Qt::LeftButton);
        QCOMPARE(reported, QSet<QString>({"bass", "Gone", "Kick"}));
        QTest::mouseClick(panel.lines().at(2), Qt::LeftButton);
        QCOMPARE(reported, QSet<QString>({"Gone"}));
        QTest::mouseClick(panel.clearButton(), Qt::LeftButton);
        QCOMPARE(reported, QSet<QString>());

        // No rows, no selection and empty callbacks still build a panel with the same scroll area.
        HubCategoryPanel empty({}, {}, {}, {});
        empty.setFixedSize(288, 409);
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QCOMPARE(empty.scrollArea()->height(), 330);
        QVERIFY(empty.lines().isEmpty());
    }

    // --- through the screen's state --------------------------------------------------

    void panelsFollowTheState()
    {
        // Runs the panels against a real state over the staged pack, in the same page layout as
        // band().
        stageRows();
        SamplesScreenState state(nullptr, nullptr);
        PanelPage page(&state, QSize(980, 680), QPoint(24, 30));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Key: only roots the rows have; a pick narrows the list.
        state.openFilterPanel(HubFilterPanelKind::key, QRectF());
        auto *key = panelOf<HubKeyPanel>(page);
        QVERIFY(key);
        // Not measured: the screen puts the anchor at (0, 40).
        QCOMPARE(page.panel->pos(), QPoint(8, 44));
        QSet<QString> enabled;
        for (const QString &root : HubKeyName::sharpRoots())
            if (key->keyButton(root)->isEnabled())
                enabled << root;
        // Only the roots found in the staged rows are enabled; Ebm shows up as D#.
        QCOMPARE(enabled, QSet<QString>({"A", "C", "D#", "F#", "G"}));
        QTest::mouseClick(key->tabButton(0), Qt::LeftButton);
        // Rows with root A are kick2 (Am), vox1 (A) and vox2 (Am); adding minor then drops vox1,
        // since a bare A reads major.
        QTest::mouseClick(key->keyButton("A"), Qt::LeftButton);
        QCOMPARE(state.keyRoots(), QSet<QString>({"A"}));
        QCOMPARE(ids(state.rows()), QStringList({"kick2", "vox1", "vox2"}));
        QVERIFY(key->keyButton("A")->isOn());
        QTest::mouseClick(key->modeButton(HubKeyMode::minor), Qt::LeftButton);
        QCOMPARE(ids(state.rows()), QStringList({"kick2", "vox2"}));
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::key)->word(), QString("KEY Am"));
        save(page, "key-panel-selection-980x680");
        // CLOSE goes through the state; reopening shows SHARP KEYS.
        QTest::mouseClick(key->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(state.filterPanel(), std::nullopt);
        QTRY_VERIFY(!page.panel);
        // Reopening builds a new panel, which starts on the second tab again and shows sharp
        // names.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::key), Qt::LeftButton);
        key = panelOf<HubKeyPanel>(page);
        QVERIFY(key);
        QCOMPARE(key->tab(), 1);
        QCOMPARE(key->keyButton("A#")->text(), QString("A#"));
        QTest::mouseClick(key->clearButton(), Qt::LeftButton);
        QCOMPARE(state.keyRoots(), QSet<QString>());
        QCOMPARE(state.keyMode(), std::nullopt);
        QVERIFY(!key->isClearEnabled());

        // BPM: bounds from the rows; the slider and wells set the filter.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::bpm), Qt::LeftButton);
        auto *bpm = panelOf<HubBpmPanel>(page);
        QVERIFY(bpm);
        // The slider's bounds come from the rows' tempos, 80 to 140; kick1 has none and is left
        // out.
        QCOMPARE(bpm->slider()->bounds(), (HubClosedRange{80, 140}));
        // MIN 100 with the upper bound fills in 100 to 140, which keeps bass2 (100), kick2, pad2
        // and vox2 (120) and pad1 (140).
        typeInto(bpm->minWell(), "100");
        QCOMPARE(state.bpmFilter(), Range(HubClosedRange{100, 140}));
        QCOMPARE(ids(state.rows()), QStringList({"bass2", "kick2", "pad1", "pad2", "vox2"}));
        QVERIFY(bpm->isClearEnabled());
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::bpm)->word(), QString("BPM 100-140"));
        QTest::mouseClick(bpm->clearButton(), Qt::LeftButton);
        QCOMPARE(state.bpmFilter(), Range());
        QVERIFY(!bpm->isClearEnabled());

        // Type and category.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::type), Qt::LeftButton);
        auto *type = panelOf<HubTypePanel>(page);
        QVERIFY(type);
        // LOOPS keeps every row that is not a one-shot, including pad1, whose form is unknown.
        QTest::mouseClick(type->line(0), Qt::LeftButton);
        QCOMPARE(state.typeFilter(), std::optional<QString>("LOOP"));
        QVERIFY(type->line(0)->isOn());
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::type)->word(), QString("TYPE LOOPS"));
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::category), Qt::LeftButton);
        auto *category = panelOf<HubCategoryPanel>(page);
        QVERIFY(category);
        // Counts among the loops; every category is offered.
        QCOMPARE(category->rows(), (QList<HubCategoryRow>{{"Kick", 0}, {"Bass", 2}, {"Pads", 2}, {"Vocal Chops", 1}}));
        QTest::mouseClick(category->lines().at(1), Qt::LeftButton);
        QCOMPARE(ids(state.rows()), QStringList({"bass1", "bass2"}));
        QVERIFY(category->lines().at(1)->isOn());
        // Dropping the type filter recounts: both kick rows are one-shots and now count. QTRY
        // because the counts update after the event loop runs.
        state.setTypeFilter(std::nullopt);
        QTRY_COMPARE(category->rows().at(0), (HubCategoryRow{"Kick", 2}));

        // A click outside closes.
        QTest::mouseClick(page.catcher(), Qt::LeftButton, {}, QPoint(900, 600));
        QCOMPARE(state.filterPanel(), std::nullopt);
    }

    void knobPacing()
    {
        stageRows();
        SamplesScreenState state(nullptr, nullptr);
        // Compares how often the filter changes with how often the derived rows are rebuilt.
        QSignalSpy derived(&state, &SamplesScreenState::derivedChanged);
        QSignalSpy filter(&state, &SamplesScreenState::bpmFilterChanged);
        // The first report of a frame is listed at once; the rest of the
        // frame only sets the filter.
        state.moveBpmKnob(HubClosedRange{80, 100});
        QCOMPARE(derived.size(), 1);
        QCOMPARE(ids(state.rows()), QStringList({"bass1", "bass2", "vox1"}));
        state.moveBpmKnob(HubClosedRange{80, 120});
        state.moveBpmKnob(HubClosedRange{80, 130});
        QCOMPARE(filter.size(), 3);
        QCOMPARE(state.bpmFilter(), Range(HubClosedRange{80, 130}));
        QCOMPARE(derived.size(), 1);
        // The frame's end lists the latest value, once.
        QTRY_COMPARE(derived.size(), 2);
        QCOMPARE(ids(state.rows()), QStringList({"bass1", "bass2", "kick2", "pad2", "vox1", "vox2"}));
        // After three frames nothing more is listed, so nothing was left pending.
        QTest::qWait(3 * SamplesScreenState::knobFrameMs);
        QCOMPARE(derived.size(), 2);
        // Letting go lists a pending value at once.
        state.moveBpmKnob(HubClosedRange{80, 90});
        state.moveBpmKnob(HubClosedRange{80, 140});
        state.moveBpmKnob(HubClosedRange{140, 140});
        const qsizetype before = derived.size();
        state.releaseBpmKnob();
        QCOMPARE(derived.size(), before + 1);
        // The last value, 140 to 140, is listed on release, so only pad1 remains.
        QCOMPARE(ids(state.rows()), QStringList({"pad1"}));

        // Through the panel: knob reports take that path, and the list
        // matches the filter as soon as the knob is let go.
        PanelPage page(&state, QSize(980, 680), QPoint(24, 30));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // With the filter cleared, the BPM panel opens with both knobs at the bounds, the high one
        // at the right end.
        state.setBpmFilter(std::nullopt);
        state.openFilterPanel(HubFilterPanelKind::bpm, QRectF());
        auto *bpm = panelOf<HubBpmPanel>(page);
        QVERIFY(bpm);
        HubBpmSlider *s = bpm->slider();
        const double high = HubBpmSlider::knobX(s->bounds(), s->high(), s->width()) + 6;
        // The press reports at once and begins a frame; the spy is cleared after it so only the
        // moves and the release are counted.
        drag(s, Qt::LeftButton, QEvent::MouseButtonPress, QPointF(high, 10));
        derived.clear();
        // The moves all run with no turn of the event loop in between, so the frame's end cannot
        // fire among them.
        for (int x = int(high); x > 6; x -= 3)
            drag(s, Qt::LeftButton, QEvent::MouseMove, QPointF(x, 10));
        QCOMPARE(derived.size(), 0); // all within the frame begun by the press
        drag(s, Qt::NoButton, QEvent::MouseButtonRelease, QPointF(6, 10));
        QCOMPARE(derived.size(), 1);
        // The high knob dragged to the left stops at the low value of 80, and only bass1 has that
        // tempo.
        QCOMPARE(state.bpmFilter(), Range(HubClosedRange{80, 80}));
        QCOMPARE(ids(state.rows()), QStringList({"bass1"}));
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::bpm)->word(), QString("BPM 80"));
    }

    // --- screenshots ---------------------------------------------------------------

    void screenshots_data()
    {
        // Each size yields one set of screenshots, tagged with its width and height.
        QTest::addColumn<QSize>("size");
        QTest::newRow("980x680") << QSize(980, 680);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        const QString tag = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        stageRows();
        SamplesScreenState state(nullptr, nullptr);
        PanelPage page(&state, size, QPoint(24, 30));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(page, "band-empty" + tag);
        // Every kind's panel is opened and closed through its chip, first with no filters and then
        // with all of them set.
        for (HubFilterPanelKind kind : allHubFilterPanelKinds()) {
            QTest::mouseClick(page.band->panelChip(kind), Qt::LeftButton);
            QVERIFY(page.panel);
            save(page, "panel-" + rawValue(kind) + "-empty" + tag);
            QTest::mouseClick(page.band->panelChip(kind), Qt::LeftButton);
            QTRY_VERIFY(!page.panel);
        }
        state.setBpmFilter(HubClosedRange{90, 120});
        state.setKeyRoots({"A", "C#"});
        state.setKeyMode(HubKeyMode::minor);
        state.setTypeFilter(QString("ONE SHOT"));
        state.setCategorySelection({"Kick", "Vocal Chops"});
        state.setFormatFilter(QString("WAV"));
        save(page, "band-every-filter" + tag);
        for (HubFilterPanelKind kind : allHubFilterPanelKinds()) {
            QTest::mouseClick(page.band->panelChip(kind), Qt::LeftButton);
            QVERIFY(page.panel);
            if (kind == HubFilterPanelKind::bpm)
                panelOf<HubBpmPanel>(page)->minWell()->setFocus();
            save(page, "panel-" + rawValue(kind) + "-selection" + tag);
            QTest::mouseClick(page.band->panelChip(kind), Qt::LeftButton);
            QTRY_VERIFY(!page.panel);
        }
        // A single tempo makes the BPM panel open on its EXACT tab.
        state.setBpmFilter(HubClosedRange{120, 120});
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::bpm), Qt::LeftButton);
        save(page, "panel-bpm-exact" + tag);
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::bpm), Qt::LeftButton);
        QTRY_VERIFY(!page.panel);

        // A band near the bottom edge: the panel opens above its chip.
        PanelPage low(&state, size, QPoint(24, size.height() - 40));
        low.show();
        QVERIFY(QTest::qWaitForWindowExposed(&low));
        HubFilterPanelChip *chip = low.band->panelChip(HubFilterPanelKind::key);
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(low.panel);
        // geometry().bottom() + 1 is the first row past the panel, which lands 4 above the chip's
        // top in page coordinates.
        QCOMPARE(low.panel->geometry().bottom() + 1, low.band->mapTo(&low, chip->pos()).y() - 4);
        save(low, "panel-key-above-chip" + tag);
        // Closes the panel through the state that both pages follow.
        state.setFilterPanel(std::nullopt);
    }

    // --- against the dev backend ------------------------------------------------------

    void devBackend()
    {
        // Needs a running dev backend; errorString explains the failure when it is not up.
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ClientRig client(backend.baseUrl());
        HubPackDirectory::shared().apply(hubtest::await(client.client->getPackDirectory()), "live");
        for (const SamplePackIndex &pack : HubPackDirectory::shared().packs()) {
            // One spy per pack, made before the load starts, waits up to 20 seconds for that
            // pack's loadFinished.
            QSignalSpy done(&HubPackSamples::shared(), &HubPackSamples::loadFinished);
            HubPackSamples::shared().ensureLoaded(pack.id, *client.client, true);
            QVERIFY(done.wait(20000));
        }
        SamplesScreenState state(nullptr, nullptr);
        PanelPage page(&state, QSize(1600, 1000), QPoint(24, 30));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QList<SampleRow> every = state.rows();
        // More than ten rows, so the filters below have something to narrow.
        QVERIFY(every.size() > 10);

        // Formats: WAV and AIFF (dust-tape holds an AIFF).
        QStringList formats;
        for (HubFilterChip *chip : page.band->formatChips())
            formats << chip->word();
        QVERIFY2(formats.contains("WAV") && formats.contains("AIFF"), qPrintable(formats.join(',')));

        // The key panel offers the roots of the packs' keys and no other.
        QSet<QString> found;
        // Collects the roots of the facet rows' keys, read the same way the key panel reads them.
        for (const SampleRow &r : state.packRowsForFacets())
            if (r.key)
                if (const auto root = HubKeyName::root(*r.key))
                    found << *root;
        // Fewer than twelve roots means at least one root button should be disabled, so the
        // comparison below checks both states.
        QVERIFY(!found.isEmpty() && found.size() < 12);
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::key), Qt::LeftButton);
        auto *key = panelOf<HubKeyPanel>(page);
        QVERIFY(key);
        for (const QString &root : HubKeyName::sharpRoots())
            QCOMPARE(key->keyButton(root)->isEnabled(), found.contains(root));
        save(page, "devbackend-key-panel-1600x1000");

        // Drums in the category panel.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::category), Qt::LeftButton);
        auto *category = panelOf<HubCategoryPanel>(page);
        QVERIFY(category);
        HubFilterPanelToggle *drums = nullptr;
        for (HubFilterPanelToggle *line : category->lines())
            if (line->objectName() == "Drums")
                drums = line;
        QVERIFY(drums);
        QTest::mouseClick(drums, Qt::LeftButton);
        QCOMPARE(state.categorySelection(), QSet<QString>({"Drums"}));
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::category)->word(), QString("CATEGORY DRUMS"));
        int drumsCount = 0;
        for (const SampleRow &r : every)
            drumsCount += r.category.compare("Drums", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QVERIFY(drumsCount > 0 && drumsCount < every.size());
        QCOMPARE(state.rows().size(), drumsCount);
        save(page, "devbackend-category-drums-1600x1000");
        QTest::mouseClick(category->clearButton(), Qt::LeftButton);

        // A tempo range from the wells.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::bpm), Qt::LeftButton);
        auto *bpm = panelOf<HubBpmPanel>(page);
        QVERIFY(bpm);
        const HubClosedRange bounds = state.bpmBounds();
        QCOMPARE(bpm->slider()->bounds(), bounds);
        typeInto(bpm->minWell(), "90");
        typeInto(bpm->maxWell(), "125");
        // The typed range is expected to end up held within the rows' bounds on both sides.
        const HubClosedRange expected{std::max<qint64>(90, bounds.lower), std::min<qint64>(125, bounds.upper)};
        QCOMPARE(state.bpmFilter(), Range(expected));
        int inRange = 0;
        for (const SampleRow &r : every)
            inRange += r.bpm && expected.contains(*r.bpm) ? 1 : 0;
        QVERIFY(inRange > 0 && inRange < every.size());
        QCOMPARE(state.rows().size(), inRange);
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::bpm)->word(), HubFilterWords::bpm(expected));
        QTest::mouseClick(bpm->clearButton(), Qt::LeftButton);

        // LOOPS.
        QTest::mouseClick(page.band->panelChip(HubFilterPanelKind::type), Qt::LeftButton);
        auto *type = panelOf<HubTypePanel>(page);
        QVERIFY(type);
        QTest::mouseClick(type->line(0), Qt::LeftButton);
        int notOneShots = 0;
        for (const SampleRow &r : every)
            notOneShots += r.form != SampleForm::oneShot ? 1 : 0;
        QVERIFY(notOneShots < every.size());
        QCOMPARE(state.rows().size(), notOneShots);
        QCOMPARE(page.band->panelChip(HubFilterPanelKind::type)->word(), QString("TYPE LOOPS"));

        // A click outside the panel closes it.
        QTest::mouseClick(page.catcher(), Qt::LeftButton, {}, QPoint(1500, 900));
        QCOMPARE(state.filterPanel(), std::nullopt);
        QTRY_VERIFY(!page.panel);
    }
};

HUB_TEST_WIDGETS_MAIN(TestSampleFilters)
#include "tst_samplefilters.moc"
