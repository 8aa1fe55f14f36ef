/*
 * Checks the samples page in two Qt Test suites that one main runs in turn. TestSamplesPage drives
 * SamplesScreenState and SamplesScreen against packs written straight into the process-wide
 * HubPackDirectory and HubPackSamples stores, with no network. TestSamplesPageLive signs in
 * against a DevBackend and drives the page inside a full HubShellView. The helpers at the top
 * build SampleRow and SamplesPackIndex values, stage them into those stores and save rendered PNGs
 * of widgets. Because the stores, the favourites, the settings and the view model are shared
 * across tests, each test stages the packs it needs, and several restore stageTwo or clear
 * settings when they finish.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "../../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "state/HubViewModel.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "core/APIClient.h"
#include "app/HubChrome.h"
#include "ui/HubOverlayMenu.h"
#include "ui/HubPageHeader.h"
#include "ui/HubRailRow.h"
#include "ui/HubChips.h"
#include "app/HubShellView.h"
#include "library/LibraryScreen.h"
#include "library/LibraryViews.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "state/HubSampleServices.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "samples/screen/HubSampleFilterBlock.h"
#include "samples/screen/HubVellorBand.h"
#include "samples/screen/HubVellorBandFace.h"
#include "ui/HubSearchField.h"
#include "samples/screen/SamplesScreen.h"
#include "samples/lists/HubFilterBand.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/HubSampleTable.h"
#include "samples/lists/HubBrowseCards.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"
#include "platform/InfoList.h"
#include "platform/UserDefaults.h"
#include "update/HubUpdateChecker.h"
#include "update/views/KimbetUpdateViews.h"

using hubtest::ViewModelRig;

namespace {

// Separator the page puts between a word and its count or badge: two spaces, a middle dot, two
// spaces. Expected titles such as "PREVIEWS" + dot + "1" are built with it, so the spacing must
// match the page exactly.
const QString dot = QStringLiteral("  \u00B7  ");

// The samples page in the window at 820 x 620 and 980 x 680 with the player
// dock open: the window less the top bar and the dock.
constexpr int pageWidth820 = 820;
// These sizes are given to a bare SamplesScreen with no shell around it, so the narrow-page tests
// see the page itself at the size it would get inside those windows.
constexpr int pageHeight820 = 488;
constexpr int pageWidth980 = 980;
constexpr int pageHeight980 = 548;

// Renders the widget and its children onto a pixmap filled with the theme's base colour, so
// transparent areas look as they do in the app, then writes name.png. The images are for a person
// to look at. A failed save is recorded as a test failure, but since QVERIFY only returns from
// shoot, the calling test keeps running.
void shoot(QWidget &widget, const QString &name)
{
    // mkpath creates the folder and any missing parents, and succeeds when the folder is already
    // there, so every call can make it.
    QDir().mkpath(QStringLiteral("/tmp/page-png"));
    QPixmap shot(widget.size());
    shot.fill(KimbetTheme::bgBase());
    QPainter p(&shot);
    // DrawChildren without DrawWindowBackground keeps the fill colour under widgets that paint no
    // background of their own.
    widget.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    QVERIFY(shot.save(QStringLiteral("/tmp/page-png/") + name + QStringLiteral(".png")));
}

// Builds a SampleRow whose title equals its id, with a fixed one-second length, wav format and the
// drums browse category. When preview is true the row gets a preview URL built from its id. The
// index is the row's position in its pack, and it drives the index sort a pack opens in.
SampleRow makeRow(const QString &pack, const QString &id, const QString &category, const QStringList &tags,
                  std::optional<qint64> bpm, std::optional<QString> key, bool preview, const QString &path,
                  int index)
{
    SampleRow row;
    row.id = id;
    row.index = index;
    row.title = id;
    row.category = category;
    row.tags = tags;
    row.bpm = bpm;
    row.key = key;
    row.seconds = 1;
    row.format = QStringLiteral("wav");
    row.packID = pack;
    if (preview)
        row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/p/") + id + QStringLiteral(".wav"));
    // An empty path makes the row a store render; any other path makes it a file inside the pack
    // at that path. In alphaRows only a3 has no path, so a3 is the store render that the page
    // leaves out of a pack that also has archive rows.
    row.origin = path.isEmpty() ? SampleRow::Origin::storeRender() : SampleRow::Origin::packFile(path);
    row.browseCategory = HubBrowseCategory::drums;
    return row;
}

// Only the id, name and categories are set. The categories become the open pack's crumbs and its
// CATEGORIES fact: packHead expects "VOCALS / BASS" and 2 for alpha.
SamplePackIndex makePack(const QString &id, const QString &name, const QStringList &categories = {})
{
    SamplePackIndex pack;
    pack.id = id;
    pack.name = name;
    pack.categories = categories;
    return pack;
}

// Publishes the packs to the shared directory, then each pack's rows to HubPackSamples, all under
// the "live" tag. Both stores are process-wide, so a staging stays in force for every later test
// until another call replaces it.
void stage(const QList<std::pair<SamplePackIndex, QList<SampleRow>>> &packs)
{
    QList<SamplePackIndex> directory;
    for (const auto &[pack, rows] : packs)
        directory << pack;
    // The directory receives the whole list in a single apply, while the rows follow one apply per
    // pack, keyed by pack.id.
    HubPackDirectory::shared().apply(directory, QStringLiteral("live"));
    for (const auto &[pack, rows] : packs)
        HubPackSamples::shared().apply(rows, pack.id, QStringLiteral("live"));
}

// Three rows with different traits. a1 is a Drums kick with a preview and a file, but no tempo or
// key. a2 is a Bass loop at 120 in Am with a file and no preview. a3 is a Bass loop at 90 in C
// with a preview and no file. The page does not list a3, so alpha counts 2 sounds, 1 preview (a1)
// and 2 pack files.
QList<SampleRow> alphaRows()
{
    return {makeRow("alpha", "a1", "Drums", {"kick"}, std::nullopt, std::nullopt, true, "ALPHA/a1.wav", 1),
            makeRow("alpha", "a2", "Bass", {"bass", "loop"}, 120, QStringLiteral("Am"), false, "ALPHA/a2.wav", 2),
            makeRow("alpha", "a3", "Bass", {"loop"}, 90, QStringLiteral("C"), true, "", 3)};
}

// Alpha has the categories Vocals and Bass and the three alpha rows. Beta has no categories and
// one FX riser, b1, at 140 in F#m with a file. From this staging the browse facts read PACKS 2 and
// SOUNDS 3 (a1, a2 and b1).
void stageTwo()
{
    stage({{makePack("alpha", "Alpha", {"Vocals", "Bass"}), alphaRows()},
           {makePack("beta", "Beta"),
            {makeRow("beta", "b1", "FX", {"riser"}, 140, QStringLiteral("F#m"), false, "BETA/b1.wav", 1)}}});
}

// Keeps only the labels, in order, so a comparison checks which facts survived and in what order,
// whatever their values.
QStringList labels(const QList<HubSpecCell> &cells)
{
    QStringList out;
    for (const HubSpecCell &cell : cells)
        out << cell.label;
    return out;
}

// Returns the value of the first cell with that label.
QString value(const QList<HubSpecCell> &cells, const QString &label)
{
    for (const HubSpecCell &cell : cells)
        if (cell.label == label)
            return cell.value;
    // The sentinel makes a missing fact show up as a clear mismatch instead of an empty string,
    // which could equal an expected empty value.
    return QStringLiteral("<none>");
}

// Counts request lines for a path in the backend's output. Tests read the count before and after
// an action and compare, so only the difference matters.
int requests(hubtest::DevBackend &backend, const QString &path)
{
    // The leading space and the trailing " ->" stop a path from matching a longer path that begins
    // with it.
    return int(QString::fromUtf8(backend.output()).count(QStringLiteral(" ") + path + QStringLiteral(" ->")));
}

// The page at 1600 x 1000 in a window on screen with the pack "alpha" open:
// its sample list, or null when the window or the list did not show.
HubSampleListView *showAlphaOnScreen(SamplesScreen &page)
{
    // This size is wide, so the page lays out its left column and wide list, not the narrow tab
    // row.
    page.resize(1600, 1000);
    page.show();
    // Returns null when the window never gets exposed, so the caller's QVERIFY(list) fails there
    // instead of further on.
    if (!QTest::qWaitForWindowExposed(&page))
        return nullptr;
    page.state()->openPack("alpha");
    // syncNow applies the newly opened pack to the widgets at once. The 50 ms wait then lets
    // pending layout and paint events run before the list is looked up.
    page.syncNow();
    QTest::qWait(50);
    auto *list = page.findChild<HubSampleListView *>();
    // A list that exists but is hidden counts as not shown, because pointer tests need it on
    // screen.
    return list && list->isVisible() ? list : nullptr;
}

} // namespace

// Lets QList<HubSpecCell> be held in a QVariant, which Qt's test and meta-type machinery needs for
// values of this type.
Q_DECLARE_METATYPE(QList<HubSpecCell>)

class TestSamplesPage : public QObject
{
    Q_OBJECT

    ViewModelRig m_rig;
    // Points into m_rig, is set once in initTestCase and is shared by every test in this suite.
    // Its selected pack is reset before each test; its other state carries over.
    HubViewModel *m_vm = nullptr;

private slots:
    // Builds the single view model every test in this suite uses.
    void initTestCase()
    {
        m_vm = &m_rig.make();
        // Gives HubHeaderCollapse its shared tall value before any page exists. layoutAndFold and
        // shortListUnderTheWheel set it again, so later tests cannot disturb their fold numbers.
        HubHeaderCollapse::setLastTall(235);
    }

    // Runs before each test. It clears the selected pack so a pack opened earlier does not change
    // the next test's placeholder, tabs or facts. Staged packs, favourites and settings are not
    // reset here.
    void init() { m_vm->setSelectedSamplePackID(std::nullopt); }

    // --- before the directory answers -------------------------------------

    void directoryLoading()
    {
        // The shared directory has not answered yet in this process.
        QCOMPARE(HubPackDirectory::shared().state().kind, HubLoadState::Kind::loading);
        // A state built before anything is staged sees the directory still loading, which is why
        // this test comes first in the suite.
        SamplesScreenState state(m_vm, nullptr);
        QVERIFY(state.directoryStillEmpty());
        QCOMPARE(state.headStatus(), QStringLiteral("LOADING"));
        QVERIFY(!state.headCrumbs());
        QVERIFY(state.headFacts().isEmpty());
        // Screenshots only: both sizes render the loading page so a person can check it. shoot's
        // save check is the only assertion.
        for (const QSize size : {QSize(980, 680), QSize(1600, 1000)}) {
            SamplesScreen page(m_vm, nullptr);
            page.resize(size);
            page.show();
            // The page is shown but the test does not wait for events, so syncNow pushes the state
            // into the widgets before rendering.
            page.syncNow();
            shoot(page, QStringLiteral("loading-%1x%2").arg(size.width()).arg(size.height()));
        }
    }

    // --- facts, words and titles without a window ----------------------------

    void fitting_data()
    {
        // Each row gives a measured width and the labels expected to survive. Width 0 counts as
        // unmeasured and keeps everything. Between 1013 and 1000 LICENCE drops first, then
        // CATEGORIES, then FORMAT. SOUNDS, ON THIS COMPUTER, SHOWN and FILTER are never dropped.
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("kept");
        const QStringList all{"SOUNDS", "ON THIS COMPUTER", "CATEGORIES", "FORMAT", "LICENCE", "SHOWN", "FILTER"};
        // Last cell "FILTER" / "CATEGORY DRUMS": 14 characters, 112.84 points.
        QTest::newRow("unmeasured") << 0.0 << all;
        // 1013 is the smallest width in these rows that keeps every cell. 1000 already loses
        // LICENCE.
        QTest::newRow("fits") << 1013.0 << all;
        QTest::newRow("licence goes") << 1000.0
                                      << QStringList{"SOUNDS", "ON THIS COMPUTER", "CATEGORIES", "FORMAT", "SHOWN", "FILTER"};
        QTest::newRow("categories go") << 800.0 << QStringList{"SOUNDS", "ON THIS COMPUTER", "FORMAT", "SHOWN", "FILTER"};
        QTest::newRow("format goes") << 700.0 << QStringList{"SOUNDS", "ON THIS COMPUTER", "SHOWN", "FILTER"};
        // At 100, far narrower than the kept cells need, nothing beyond the three droppable facts
        // goes.
        QTest::newRow("never more") << 100.0 << QStringList{"SOUNDS", "ON THIS COMPUTER", "SHOWN", "FILTER"};
    }

    void fitting()
    {
        QFETCH(double, width);
        QFETCH(QStringList, kept);
        const QList<HubSpecCell> cells{{"SOUNDS", "12"},      {"ON THIS COMPUTER", "1  OF  12"}, {"CATEGORIES", "3"},
                                       {"FORMAT", "WAV"},     {"LICENCE", "Royalty-free"},      {"SHOWN", "12 OF 12"},
                                       {"FILTER", "CATEGORY DRUMS"}};
        // fitting is static and works on the cells alone. It returns the kept cells in their
        // original order, which is why the expected lists keep FILTER last.
        QCOMPARE(labels(SamplesScreenState::fitting(cells, width)), kept);
    }

    void sortWords_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("word");
        // The word the page shows for each sort. The index sort shows "#" and the name sort shows
        // "SAMPLE".
        QTest::newRow("popular") << int(SamplesSort::popular) << "POPULAR";
        QTest::newRow("index") << int(SamplesSort::index) << "#";
        QTest::newRow("name") << int(SamplesSort::name) << "SAMPLE";
        QTest::newRow("bpm") << int(SamplesSort::bpm) << "BPM";
        QTest::newRow("key") << int(SamplesSort::key) << "KEY";
        QTest::newRow("length") << int(SamplesSort::length) << "LENGTH";
    }

    void sortWords()
    {
        QFETCH(int, sort);
        QFETCH(QString, word);
        // The data column holds an int because the enum is not a registered test type, so it is
        // cast back here.
        QCOMPARE(SamplesScreenState::sortWord(SamplesSort(sort)), word);
    }

    void browseFacts_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("cells");
        // With stageTwo and the name sort set by the test: browse shows PACKS, SOUNDS and
        // CATEGORIES. Sounds adds the shown count and the sort word. Favourites replaces SOUNDS
        // with a favourites count, here 0. Packs counts owned and downloaded packs, both 0 for
        // these staged packs.
        QTest::newRow("browse") << int(HubSamplesTab::browse) << QStringList{"PACKS 2", "SOUNDS 3", "CATEGORIES 1"};
        QTest::newRow("sounds") << int(HubSamplesTab::sounds)
                                << QStringList{"PACKS 2", "SOUNDS 3", "SHOWN 3 OF 3", "SORT SAMPLE"};
        QTest::newRow("favorites") << int(HubSamplesTab::favorites)
                                   << QStringList{"PACKS 2", "FAVORITES 0", "SHOWN 0 OF 0", "SORT SAMPLE"};
        // Neither pack has a catalogue row: PACKS only.
        QTest::newRow("packs") << int(HubSamplesTab::packs)
                               << QStringList{"PACKS 2", "OWNED 0", "SOUNDS 3", "DOWNLOADED 0"};
    }

    // Without a selected pack, the head's facts are exactly the browse spec on every tab.
    void browseFacts()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, cells);
        // The directory is restaged for each data row, so each row starts from the same two packs.
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::name);
        state.setTabState(HubSamplesTab(tab));
        QStringList shown;
        for (const HubSpecCell &cell : state.browseSpec())
            shown << cell.label + QLatin1Char(' ') + cell.value;
        QCOMPARE(shown, cells);
        // Head status counts packs, and crumbs join the upper-cased pack names with two spaces
        // around the slash.
        QCOMPARE(state.headFacts(), state.browseSpec());
        QCOMPARE(state.headStatus(), QStringLiteral("2 PACKS"));
        QCOMPARE(*state.headCrumbs(), QStringLiteral("ALPHA  /  BETA"));
        // Only SOUNDS offers the vocabulary button; the other three tabs do not.
        QCOMPARE(state.showsVocabularyButton(), HubSamplesTab(tab) == HubSamplesTab::sounds);
    }

    void packCells_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("sounds");
        QTest::addColumn<QString>("files");
        // Each situation is a different loading history of one pack. Never applied reads LOADING
        // in both cells. Two file rows read "2" and "0  OF  2", since nothing is on disk. Rows
        // followed by markUnavailable keep the count and add PARTIAL. A failure with no rows reads
        // "-". A pack with only a store render counts 0 sounds and shows "-" for files, since it
        // has no file rows.
        QTest::newRow("never asked") << "unknown" << "LOADING" << "LOADING";
        QTest::newRow("loaded") << "loaded" << "2" << "0  OF  2";
        QTest::newRow("failed with rows") << "partial" << QString("2") + dot + "PARTIAL" << "0  OF  2";
        QTest::newRow("failed empty") << "failed" << "-" << "-";
        QTest::newRow("store renders only") << "renders" << "0" << "-";
    }

    void packCells()
    {
        QFETCH(QString, situation);
        QFETCH(QString, sounds);
        QFETCH(QString, files);
        // Each data row uses its own pack id, so states left in the shared store by one row cannot
        // leak into the next.
        const QString id = QStringLiteral("cells-") + situation;
        auto &samples = HubPackSamples::shared();
        // Only a1 and a2, both pack files, re-keyed to this row's pack id, so the expected file
        // cell is "0  OF  2".
        QList<SampleRow> rows = alphaRows().mid(0, 2);
        for (SampleRow &row : rows)
            row.packID = id;
        if (situation == QStringLiteral("loaded"))
            samples.apply(rows, id, "live");
        if (situation == QStringLiteral("partial")) {
            samples.apply(rows, id, "live");
            // Rows already applied and then marked unavailable make the partial case: the count
            // stays 2 and PARTIAL is appended.
            samples.markUnavailable(id, "gone");
        }
        if (situation == QStringLiteral("failed"))
            samples.markUnavailable(id, "gone");
        // a3 alone: a preview with no file, so there are no sounds to count and no files to
        // report.
        if (situation == QStringLiteral("renders"))
            samples.apply({alphaRows().at(2)}, id, "live");
        SamplesScreenState state(m_vm, nullptr);
        QCOMPARE(state.soundsCell(id), (HubSpecCell{"SOUNDS", sounds}));
        QCOMPARE(state.packFilesCell(id), (HubSpecCell{"ON THIS COMPUTER", files}));
    }

    // pick of the tab already shown keeps the browse kind. openPack switches to PACKS and resets
    // sort and filters for the pack. pick of another tab clears the pack and all filter, panel and
    // fold state, but keeps the query.
    void pickAndOpen()
    {
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        state.setQuery("kick");
        state.setTabState(HubSamplesTab::sounds);
        state.setBrowseKindState(HubBrowseCategory::fx);
        // Picking SOUNDS while already on SOUNDS must not clear the fx kind set just before.
        state.pick(HubSamplesTab::sounds);
        QCOMPARE(state.browseKindState(), std::optional<HubBrowseCategory>(HubBrowseCategory::fx));

        // Opening a pack goes to the PACKS tab in ascending index order, clears the browse kind,
        // and shows table controls without the filter band.
        state.openPack("alpha");
        QCOMPARE(m_vm->selectedSamplePackID(), std::optional<QString>("alpha"));
        QCOMPARE(state.tabState(), HubSamplesTab::packs);
        QCOMPARE(state.sort(), SamplesSort::index);
        QVERIFY(state.sortAscending());
        QVERIFY(!state.browseKindState());
        QCOMPARE(state.searchPlaceholder(), QStringLiteral("Search samples"));
        QVERIFY(state.showsTableControls());
        QVERIFY(!state.showsFilterBand());

        // Categories, a tag, an open key panel and a fully folded head are all set here, so the
        // next pick can be shown to reset every one of them.
        state.setCategorySelection({"Bass"});
        state.setTagFilter("loop");
        state.setFilterPanel(HubFilterPanelRequest{HubFilterPanelKind::key, QRectF(1, 2, 3, 4)});
        state.collapse()->setFraction(1);
        // Leaving for FAVORITES deselects the pack in the view model itself, not just in this
        // state.
        state.pick(HubSamplesTab::favorites);
        QVERIFY(!m_vm->selectedSamplePackID());
        QCOMPARE(state.tabState(), HubSamplesTab::favorites);
        QVERIFY(!state.browseKindState());
        QVERIFY(state.categorySelection().isEmpty());
        QVERIFY(!state.tagFilter());
        QVERIFY(!state.filterPanel());
        QCOMPARE(state.collapse()->fraction(), 0.0);
        QCOMPARE(state.query(), QStringLiteral("kick"));
    }

    // notePage records the page's size and its origin in the window. clickInPage subtracts the
    // origin: (500, 700) in the window becomes (500, 700 - 52) = (500, 648) on the page.
    void clickInPage()
    {
        SamplesScreenState state(m_vm, nullptr);
        state.notePage(QSizeF(800, 748), QPointF(0, 52));
        // A missing click position stays missing; no default point is made up.
        QCOMPARE(state.clickInPage(QPointF(500, 700)), std::optional<QPointF>(QPointF(500, 648)));
        QVERIFY(!state.clickInPage(std::nullopt));
        // A page without a window gives nothing.
        SamplesScreen page(m_vm, nullptr);
        // The page is never shown, so it has no window position and no click to report.
        QVERIFY(!page.clickInPage());
    }

    void rightColumn_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("pack");
        QTest::addColumn<double>("content");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("controls");
        QTest::addColumn<bool>("band");
        // Columns are the tab, whether a pack is selected, the content width, the expected
        // placeholder, and whether table controls and the filter band show. BROWSE and PACKS
        // without a pack show neither. SOUNDS and FAVORITES show both at every width from 1552
        // down to 772. A selected pack shows the controls without the band.
        QTest::newRow("browse") << int(HubSamplesTab::browse) << false << 1552.0 << "Search samples" << false << false;
        QTest::newRow("packs") << int(HubSamplesTab::packs) << false << 1552.0 << "Search packs" << false << false;
        QTest::newRow("sounds wide") << int(HubSamplesTab::sounds) << false << 1152.0 << "Search samples" << true << true;
        QTest::newRow("sounds narrow") << int(HubSamplesTab::sounds) << false << 1052.0 << "Search samples" << true
                                       << true;
        QTest::newRow("sounds narrowest") << int(HubSamplesTab::sounds) << false << 772.0 << "Search samples" << true
                                          << true;
        QTest::newRow("favorites wide") << int(HubSamplesTab::favorites) << false << 1552.0 << "Search samples" << true
                                        << true;
        // With a pack selected on PACKS the placeholder goes back to samples, because the list now
        // holds the pack's sounds.
        QTest::newRow("pack wide") << int(HubSamplesTab::packs) << true << 1552.0 << "Search samples" << true << false;
    }

    void rightColumn()
    {
        QFETCH(int, tab);
        QFETCH(bool, pack);
        QFETCH(double, content);
        QFETCH(QString, placeholder);
        QFETCH(bool, controls);
        QFETCH(bool, band);
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        // The width is noted before the tab is chosen, so the flags below are read at that width.
        state.noteContentWidth(content);
        state.setTabState(HubSamplesTab(tab));
        if (pack)
            m_vm->setSelectedSamplePackID(QStringLiteral("beta"));
        QCOMPARE(state.searchPlaceholder(), placeholder);
        QCOMPARE(state.showsTableControls(), controls);
        QCOMPARE(state.showsFilterBand(), band);
    }

    void filterChips_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("active");
        // Expected rows are written "TITLE:chip,chip". Continuation rows have an empty title. The
        // BPM row holds ANY and the five bands, three to a row. The twelve sharp roots follow
        // KEY's ANY, four to a row, so ANY,C,C#,D fills the first row.
        const QStringList fiveBands{"BPM:ANY,< 90", ":90-119,120-139", ":140-159,160 +"};
        const QStringList twelve{"KEY:ANY,C,C#,D", ":D#,E,F,F#", ":G,G#,A,A#", ":B"};
        // With nothing chosen, only the ANY chips of BPM and KEY are lit. No mode or type chip is
        // lit.
        QTest::newRow("nothing chosen") << "none" << fiveBands + twelve + QStringList{"MODE:MAJOR,MINOR", "TYPE:LOOP,ONE SHOT"}
                                        << QStringList{"bpm-any", "key-any"};
        QTest::newRow("band and root")
            << "band" << fiveBands + twelve + QStringList{"MODE:MAJOR,MINOR", "TYPE:LOOP,ONE SHOT"}
            << QStringList{"bpm-120-139", "key-C#", "type-one"};
        // A range of 100 to 110 matches no band, so no BPM chip is lit, not even ANY. A mode with
        // no roots lights mode-minor alone, not key-any.
        QTest::newRow("custom range, mode only")
            << "custom" << fiveBands + twelve + QStringList{"MODE:MAJOR,MINOR", "TYPE:LOOP,ONE SHOT"}
            << QStringList{"mode-minor"};
        // With no keys in the fields, the KEY row holds only ANY, and MODE and TYPE still follow.
        QTest::newRow("no keys") << "nokeys"
                                 << fiveBands + QStringList{"KEY:ANY", "MODE:MAJOR,MINOR", "TYPE:LOOP,ONE SHOT"}
                                 << QStringList{"bpm-any", "key-any"};
    }

    void filterChips()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, active);
        // The block is built from these fields alone, with no state or page, so the chips reflect
        // exactly what the fields hold.
        HubSampleFilterBlock::Fields fields;
        fields.bands = HubBpmBand::all();
        fields.keys = situation == QStringLiteral("nokeys") ? QStringList() : HubKeyName::sharpRoots();
        if (situation == QStringLiteral("band")) {
            fields.bpm = HubClosedRange{120, 139};
            fields.keyRoots = {"C#"};
            fields.type = QStringLiteral("ONE SHOT");
        }
        if (situation == QStringLiteral("custom")) {
            fields.bpm = HubClosedRange{100, 110};
            fields.keyMode = HubKeyMode::minor;
        }
        HubSampleFilterBlock block(fields);
        QStringList shown;
        QStringList lit;
        // rows gives each title with its chips in display order. Lit chip ids are gathered across
        // all rows in that same order.
        for (const auto &[title, chips] : block.rows()) {
            QStringList titles;
            for (const auto &chip : chips) {
                titles << chip.title;
                if (chip.isActive)
                    lit << chip.id;
            }
            shown << title + QLatin1Char(':') + titles.join(QLatin1Char(','));
        }
        QCOMPARE(shown, rows);
        QCOMPARE(lit, active);
    }

    // Clicks every chip in the order chipViews gives and records the callbacks. The block is never
    // rebuilt, so every tap is judged against the fields it was built with: 90-119 and ONE SHOT
    // stay current throughout.
    void filterChipTaps()
    {
        QStringList heard;
        HubSampleFilterBlock::Fields fields;
        fields.bands = HubBpmBand::all();
        fields.keys = {"C", "D"};
        fields.bpm = HubClosedRange{90, 119};
        fields.type = QStringLiteral("ONE SHOT");
        // A cleared range is reported as nullopt and written "bpm none".
        fields.onBpm = [&](const std::optional<HubClosedRange> &r) {
            heard << (r ? QStringLiteral("bpm %1-%2").arg(r->lower).arg(r->upper) : QStringLiteral("bpm none"));
        };
        fields.onKeyRoot = [&](const QString &root) { heard << "root " + root; };
        fields.onKeyMode = [&](HubKeyMode mode) { heard << "mode " + rawValue(mode); };
        fields.onKeyClear = [&] { heard << "key clear"; };
        fields.onType = [&](const std::optional<QString> &t) { heard << "type " + t.value_or("none"); };
        // Only the callbacks are checked here; the block itself does not change its fields when a
        // chip is tapped.
        HubSampleFilterBlock block(fields);
        for (HubChip *chip : block.chipViews())
            chip->click();
        // Worked through: ANY clears the range. "< 90" gives 1-89. The current 90-119 is tapped
        // again and clears. The upper bands give their ranges, with "160 +" reaching 400. KEY's
        // ANY clears the key, the roots and modes report themselves, LOOP sets the type, and the
        // current ONE SHOT clears it.
        QCOMPARE(heard, (QStringList{"bpm none", "bpm 1-89", "bpm none", "bpm 120-139", "bpm 140-159", "bpm 160-400",
                                     "key clear", "root C", "root D", "mode major", "mode minor", "type LOOP",
                                     "type none"}));
    }

    // The same state object sees the restaging below without being rebuilt, so its counts read the
    // shared stores when asked.
    void railWords()
    {
        stage({{makePack("solo", "Solo"), alphaRows()}});
        SamplesScreenState state(m_vm, nullptr);
        // One pack reads "1 PACK" in the singular; two read "2 PACKS".
        QCOMPARE(state.libraryCount(), QStringLiteral("1 PACK"));
        state.openPack("solo");
        // A single pack is never highlighted.
        QVERIFY(!state.isRailRowSelected(state.indexedPacks().first()));
        // The directory now holds alpha and beta, so the same state counts two packs and the
        // opened pack's row can be highlighted.
        stageTwo();
        QCOMPARE(state.libraryCount(), QStringLiteral("2 PACKS"));
        state.openPack("alpha");
        QVERIFY(state.isRailRowSelected(state.indexedPacks().first()));
        QVERIFY(!state.isRailRowSelected(state.indexedPacks().last()));

        // Without a catalogue row: IN STORE once the directory answered.
        const SamplesPackEntry alpha = state.indexedPacks().first();
        // The directory has answered and alpha has no catalogue row, so its badge is IN STORE, not
        // LOADING.
        QCOMPARE(state.railBadge(alpha), SamplesScreenState::PackBadge::inStore);
        // The previews counted as the SHOW rail counts them for the pack.
        QCOMPARE(state.sourceCount(SamplesSource::previews), 1);
        // a3 also has a preview but is a store render beside archive rows, so only a1's preview
        // counts.
        QCOMPARE(SamplesScreenState::railSubline(alpha, SamplesScreenState::PackBadge::inStore),
                 QString("IN STORE") + dot + "1 PREVIEWS");
        // "NOT DOWNLOADED  ·  " would pass 28 with any chip word.
        SamplesPackEntry long_ = alpha;
        long_.index.rows = alphaRows();
        // Worked count: "DOWNLOADED  ·  1 PREVIEWS" is 10 + 5 + 10 = 25 characters and keeps its
        // chip. "NOT DOWNLOADED" plus the same tail is 29 and drops it.
        QCOMPARE(SamplesScreenState::railSubline(long_, SamplesScreenState::PackBadge::notDownloaded),
                 QStringLiteral("NOT DOWNLOADED"));
        QCOMPARE(SamplesScreenState::railSubline(long_, SamplesScreenState::PackBadge::downloaded),
                 QString("DOWNLOADED") + dot + "1 PREVIEWS");
        // Only the downloaded badge takes the OK status colour; every other badge uses the mid
        // text colour.
        QCOMPARE(SamplesScreenState::badgeColor(SamplesScreenState::PackBadge::downloaded), KimbetTheme::statusOk());
        for (auto badge : {SamplesScreenState::PackBadge::loading, SamplesScreenState::PackBadge::inStore,
                           SamplesScreenState::PackBadge::reDownload, SamplesScreenState::PackBadge::notDownloaded})
            QCOMPARE(SamplesScreenState::badgeColor(badge), KimbetTheme::textMid());

        // Counts ignore the query and filters.
        // The store render of a pack with archive rows is not listed.
        QCOMPARE(state.sourceCount(SamplesSource::all), 2);
        QCOMPARE(state.sourceCount(SamplesSource::previews), 1);
        QCOMPARE(state.sourceCount(SamplesSource::packFiles), 2);
        QCOMPARE(state.sourceCount(SamplesSource::onThisMac), 0);
        // A query that matches nothing and a one-to-two tempo range empty the list but leave the
        // rail's counts as they were.
        state.setQuery("zzz");
        state.setBpmFilter(HubClosedRange{1, 2});
        QCOMPARE(state.sourceCount(SamplesSource::all), 2);
        QCOMPARE(state.rows().size(), 0);
    }

    void menuTitles_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tags");
        // Worked "several" row: the type LOOP, the range 90-119, and the roots C and D# with minor
        // read as "Cm · D#m", joined by " + ". One category reads by name, and one tag reads "TAG"
        // with the tag.
        QTest::newRow("nothing") << "none" << "FILTERS" << "CATEGORY ANY" << "TAGS";
        QTest::newRow("several") << "several" << QString("FILTERS") + dot + "LOOP + BPM 90 - 119 + Cm · D#m"
                                 << "CATEGORY BASS" << QString("TAG") + dot + "LOOP";
        // A mode with no roots shows only "MINOR" in the filters title.
        QTest::newRow("mode alone") << "mode" << QString("FILTERS") + dot + "MINOR" << "CATEGORY 1" << "TAGS";
        QTest::newRow("two categories") << "two" << "FILTERS" << "CATEGORY 2" << "TAGS";
    }

    void menuTitles()
    {
        QFETCH(QString, situation);
        QFETCH(QString, filters);
        QFETCH(QString, category);
        QFETCH(QString, tags);
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        state.openPack("alpha");
        if (situation == QStringLiteral("several")) {
            state.setTypeFilter(QStringLiteral("LOOP"));
            state.setBpmFilter(HubClosedRange{90, 119});
            state.setKeyRoots({"C", "D#"});
            state.setKeyMode(HubKeyMode::minor);
            state.setCategorySelection({"Bass"});
            state.setTagFilter("loop");
        }
        if (situation == QStringLiteral("mode")) {
            state.setKeyMode(HubKeyMode::minor);
            state.setCategorySelection({"Instruments"});
        }
        if (situation == QStringLiteral("two"))
            state.setCategorySelection({"Bass", "Drums"});
        QCOMPARE(state.filtersTitle(), filters);
        // The category title is computed from the selection alone through HubFilterWords, not
        // through the state.
        QCOMPARE(HubFilterWords::category(state.categorySelection()), category);
        QCOMPARE(state.tagMenuTitle(), tags);
        QCOMPARE(state.packSelectorTitle(), QStringLiteral("ALPHA"));
        // The current source carries a check mark, and each source title ends with its count after
        // the dot.
        QCOMPARE(state.sourceMenuTitle(SamplesSource::all), QString("\u2713 ALL") + dot + "2");
        QCOMPARE(state.sourceMenuTitle(SamplesSource::onThisMac), QString("ON THIS COMPUTER") + dot + "0");
        // Category names are upper-cased and followed by the given count.
        QCOMPARE(state.categoryMenuTitle({"Vocal Chops", 3}), QString("VOCAL CHOPS") + dot + "3");
    }

    // The head of an open pack, before and after filters are set.
    void packHead()
    {
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        state.openPack("alpha");
        QCOMPARE(state.headSection(), QStringLiteral("PACK"));
        // A pack's crumbs use single spaces around the slash, unlike the browse crumbs, which use
        // two.
        QCOMPARE(*state.headCrumbs(), QStringLiteral("VOCALS / BASS"));
        QCOMPARE(state.headStatus(), QStringLiteral("IN STORE"));
        // No FILTER fact until a filter is set; SHOWN stays last among the six.
        QList<HubSpecCell> facts = state.headFacts();
        QCOMPARE(labels(facts), (QStringList{"SOUNDS", "ON THIS COMPUTER", "CATEGORIES", "FORMAT", "LICENCE", "SHOWN"}));
        QCOMPARE(value(facts, "FORMAT"), QStringLiteral("-"));
        QCOMPARE(value(facts, "LICENCE"), QStringLiteral("-"));
        // CATEGORIES counts the pack's declared categories (Vocals, Bass), not the categories of
        // its rows.
        QCOMPARE(value(facts, "CATEGORIES"), QStringLiteral("2"));
        state.setCategorySelection({"Bass"});
        QCOMPARE(value(state.headFacts(), "FILTER"), QStringLiteral("CATEGORY BASS"));
        state.setTagFilter("loop");
        // With both a category and a tag set, the single FILTER cell shows the tag.
        QCOMPARE(value(state.headFacts(), "FILTER"), QStringLiteral("LOOP"));
    }

    // The vocabulary menu: its id, width, anchor and items, and how choosing an item changes the
    // browse kind and the check marks.
    void vocabularyMenu()
    {
        stageTwo();
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(HubSamplesTab::sounds);
        // The anchor rectangle set here must come back unchanged in the menu request.
        state.setWordAnchor(QRectF(24, 60, 500, 100));
        state.openVocabulary();
        QVERIFY(state.menu());
        QCOMPARE(state.menu()->id, QStringLiteral("browse-vocabulary"));
        QCOMPARE(state.menu()->width, 230.0);
        QCOMPARE(state.menu()->anchor, QRectF(24, 60, 500, 100));
        QStringList titles;
        for (const HubMenuItem &item : state.menu()->items)
            titles << item.id + QLatin1Char('=') + item.title;
        // ALL is checked when no kind is chosen. An untitled rule follows, then the seven browse
        // categories, with ids built from their names.
        QCOMPARE(titles, (QStringList{"browse-all=\u2713 ALL SOUNDS", "rule-browse-vocab=", "browse-Drums=DRUMS",
                                      "browse-Bass & 808=BASS & 808", "browse-Vocals=VOCALS",
                                      "browse-Instruments=INSTRUMENTS", "browse-FX=FX",
                                      "browse-Construction Kits=CONSTRUCTION KITS", "browse-Presets=PRESETS"}));
        // Index 6 is FX once the rule at index 1 is counted: all, rule, drums, bass, vocals,
        // instruments, FX.
        state.menu()->items.at(6).action();
        QCOMPARE(state.browseKindState(), std::optional<HubBrowseCategory>(HubBrowseCategory::fx));
        // Opening again rebuilds the items, so the check mark moves from ALL to FX.
        state.openVocabulary();
        QCOMPARE(state.menu()->items.at(0).title, QStringLiteral("ALL SOUNDS"));
        QCOMPARE(state.menu()->items.at(6).title, QStringLiteral("\u2713 FX"));
        state.menu()->items.at(0).action();
        QVERIFY(!state.browseKindState());
    }

    // --- the page with staged packs ------------------------------------------

    void layoutAndFold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        // The page is 48 points wider than its content.
        QTest::newRow("content 1111") << 1111 + 48 << true;
        QTest::newRow("content 1112") << 1112 + 48 << false;
    }

    void layoutAndFold()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        // A width of 0 means not yet measured and must not count as narrow.
        QVERIFY(!SamplesScreenState::isNarrow(0));
        stageTwo();
        HubHeaderCollapse::setLastTall(235);
        SamplesScreen page(m_vm, nullptr);
        page.resize(width, 900);
        page.show();
        page.syncNow();
        // The measured content width is the page width less 48, so the data rows hit the boundary
        // exactly.
        QCOMPARE(page.state()->contentWidth(), double(width - 48));
        // A narrow page builds the tab row and no left column; a wide page does the reverse.
        QCOMPARE(page.tabRow() != nullptr, narrow);
        QCOMPARE(page.leftColumn() != nullptr, !narrow);
        page.state()->collapse()->setTall(235);
        page.state()->collapse()->setFraction(0);
        // With the tall value fixed at 235, the content top moves from 257 open to 58 folded, and
        // both are exact.
        QCOMPARE(page.contentTop(), 257);
        page.state()->collapse()->setFraction(1);
        QCOMPARE(page.contentTop(), 58);
        page.state()->collapse()->setFraction(0);
    }

    // The remembered sort per tab and how typing switches tabs. The settings key is cleared at the
    // start and at the end, so the remembered sort never leaks into other tests.
    void tabsAndSorts()
    {
        stageTwo();
        // QSettings() with no arguments uses the application's default settings, which is where
        // the page keeps its sorts.
        QSettings().remove(QStringLiteral("HubSamplesSortV1"));
        // Only SOUNDS has a stored entry: BPM, descending.
        HubSamplesSortMemory::remember(SamplesSort::bpm, false, QStringLiteral("sounds"));
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        SamplesScreenState *state = page.state();
        // A fresh page with no pack opens on BROWSE.
        QCOMPARE(state->tabState(), HubSamplesTab::browse);

        // Typing on BROWSE without a pack shows SOUNDS, with its stored sort.
        page.searchField()->lineEdit()->setFocus();
        // The key goes to the line edit itself. Its text change becomes the state's query.
        QTest::keyClick(page.searchField()->lineEdit(), Qt::Key_K);
        QCOMPARE(state->query(), QStringLiteral("k"));
        QCOMPARE(state->tabState(), HubSamplesTab::sounds);
        QCOMPARE(state->sort(), SamplesSort::bpm);
        QVERIFY(!state->sortAscending());
        // Emptying the query does not send the page back to BROWSE.
        QTest::keyClick(page.searchField()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(state->tabState(), HubSamplesTab::sounds);

        // FAVORITES without an entry: popular ascending.
        state->pick(HubSamplesTab::favorites);
        // FAVORITES has no stored entry, so it falls back to popular, ascending. Typing there
        // keeps the tab.
        QCOMPARE(state->sort(), SamplesSort::popular);
        QVERIFY(state->sortAscending());
        state->setQuery("x");
        QCOMPARE(state->tabState(), HubSamplesTab::favorites);
        state->setQuery("");

        // BROWSE and PACKS have no view key: the sort stays.
        state->pick(HubSamplesTab::browse);
        // BROWSE and PACKS keep no sort of their own, so the key sort set on BROWSE is still in
        // force on PACKS.
        state->setSort(SamplesSort::key);
        state->pick(HubSamplesTab::packs);
        QCOMPARE(state->sort(), SamplesSort::key);
        state->setQuery("y");
        QCOMPARE(state->tabState(), HubSamplesTab::packs);
        state->setQuery("");

        // A pack opens in index order; typing then keeps the tab.
        state->pick(HubSamplesTab::browse);
        state->openPack("alpha");
        // A pack always opens in index order, whatever sort was in force before. With a pack open,
        // typing on BROWSE keeps BROWSE.
        QCOMPARE(state->sort(), SamplesSort::index);
        state->setTabState(HubSamplesTab::browse);
        state->setQuery("z");
        QCOMPARE(state->tabState(), HubSamplesTab::browse);
        state->setQuery("");
        // Cleared again, so no later test finds the remembered BPM sort.
        QSettings().remove(QStringLiteral("HubSamplesSortV1"));
    }

    // Clicks on the rail card's named buttons and what each does to the state. Names take the form
    // kind:value, with "pack:*" for ALL SAMPLES.
    void railClicks()
    {
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        SamplesScreenState *state = page.state();
        state->openPack("alpha");
        page.syncNow();
        QVERIFY(page.railCard());
        // Syncs before each lookup so the rail reflects the previous click, for example the
        // clear-tag row appearing, before the next button is found.
        const auto click = [&](const QString &name) {
            page.syncNow();
            auto *button = page.railCard()->findChild<QAbstractButton *>(name);
            QVERIFY2(button, qPrintable(name));
            button->click();
        };
        // The clear-tag row exists only while a tag is set.
        QVERIFY(!page.railCard()->findChild<QWidget *>(QStringLiteral("rail-clear-tag")));
        click(QStringLiteral("category:Bass"));
        QCOMPARE(state->categorySelection(), QSet<QString>{"Bass"});
        // A tag leaves the categories alone; the chosen tag again clears it.
        click(QStringLiteral("tag:loop"));
        QCOMPARE(*state->tagFilter(), QStringLiteral("loop"));
        QCOMPARE(state->categorySelection(), QSet<QString>{"Bass"});
        page.syncNow();
        QVERIFY(page.railCard()->findChild<QWidget *>(QStringLiteral("rail-clear-tag")));
        click(QStringLiteral("tag:loop"));
        QVERIFY(!state->tagFilter());
        // Mode chips toggle; the same mode again clears it.
        click(QStringLiteral("chip:mode-minor"));
        QCOMPARE(state->keyMode(), std::optional<HubKeyMode>(HubKeyMode::minor));
        click(QStringLiteral("chip:mode-minor"));
        QVERIFY(!state->keyMode());
        click(QStringLiteral("chip:key-A"));
        QCOMPARE(state->keyRoots(), QSet<QString>{"A"});
        click(QStringLiteral("chip:key-any"));
        QVERIFY(state->keyRoots().isEmpty());
        // A pack row opens that pack and empties the categories; ALL SAMPLES
        // goes back to BROWSE without a pack.
        state->setCategorySelection({"Bass"});
        // Picking another pack empties the category selection, because categories belong to the
        // pack that was open.
        click(QStringLiteral("pack:beta"));
        QCOMPARE(m_vm->selectedSamplePackID(), std::optional<QString>("beta"));
        QVERIFY(state->categorySelection().isEmpty());
        // After ALL SAMPLES there is no pack, so the page, once synced, has no rail card at all.
        click(QStringLiteral("pack:*"));
        QVERIFY(!m_vm->selectedSamplePackID());
        QCOMPARE(state->tabState(), HubSamplesTab::browse);
        page.syncNow();
        QVERIFY(!page.railCard());
    }

    // At 980 x 680 the page is narrow, so the rail is folded into dropdowns named menu-pack,
    // menu-source, menu-category, menu-filters and menu-tags.
    void collapsedRailMenus()
    {
        stage({{makePack("solo", "Solo", {"Bass"}), alphaRows()}});
        SamplesScreen page(m_vm, nullptr);
        page.resize(980, 680);
        page.show();
        SamplesScreenState *state = page.state();
        state->openPack("solo");
        page.syncNow();
        QVERIFY(page.collapsedRail());
        // Lists a dropdown's actions as text, with separators as "---". A missing dropdown returns
        // "<no menu>", so the comparison fails with a readable value.
        const auto entries = [&](const QString &menu) {
            page.syncNow();
            QStringList out;
            auto *dropdown = page.collapsedRail()->findChild<HubDropdown *>(menu);
            // Returning inside the lambda leaves the test running; the mismatch below reports it.
            if (!dropdown)
                return QStringList{"<no menu>"};
            for (QAction *action : dropdown->menu()->actions())
                out << (action->isSeparator() ? QStringLiteral("---") : action->text());
            return out;
        };
        const auto trigger = [&](const QString &menu, const QString &text) {
            page.syncNow();
            auto *dropdown = page.collapsedRail()->findChild<HubDropdown *>(menu);
            QVERIFY(dropdown);
            for (QAction *action : dropdown->menu()->actions())
                if (action->text() == text) {
                    action->trigger();
                    return;
                }
            // QFAIL here only ends the lambda. The failure is still recorded and reported for the
            // test.
            QFAIL(qPrintable("no entry " + text));
        };
        // A single pack: no divider, no ALL SAMPLES.
        QCOMPARE(entries("menu-pack"), QStringList{"SOLO"});
        // Source counts follow the listed rows: all 2, previews 1, pack files 2, this computer 0,
        // favourites 0.
        QCOMPARE(entries("menu-source"),
                 (QStringList{QString("\u2713 ALL") + dot + "2", QString("PREVIEWS") + dot + "1",
                              QString("PACK FILES") + dot + "2", QString("ON THIS COMPUTER") + dot + "0",
                              QString("FAVORITES") + dot + "0"}));
        // Categories are counted from the listed rows: Drums 1 (a1) and Bass 1 (a2). a3's Bass is
        // not counted.
        QCOMPARE(entries("menu-category"),
                 (QStringList{"ALL CATEGORIES", QString("DRUMS") + dot + "1", QString("BASS") + dot + "1"}));
        QCOMPARE(entries("menu-filters"),
                 // One tempo: bounds 60 to 200, so every band.
                 (QStringList{"LOOP", "ONE SHOT", "---", "< 90", "90-119", "120-139", "140-159", "160 +", "---",
                              "\u2713 ANY KEY", "MAJOR", "MINOR", "A"}));
        // Tags likewise: a1's kick and a2's bass and loop, one each. a3's loop is not counted.
        QCOMPARE(entries("menu-tags"), (QStringList{"\u2713 ALL TAGS", QString("BASS") + dot + "1",
                                                   QString("KICK") + dot + "1", QString("LOOP") + dot + "1"}));
        // MINOR, A and LOOP, picked one by one, read "LOOP + Am" in the filters title: the mode
        // and the root merge into one key.
        trigger("menu-filters", "MINOR");
        trigger("menu-filters", "A");
        trigger("menu-filters", "LOOP");
        // While any filter is set, the collapsed rail offers a clear-all control.
        QCOMPARE(state->filtersTitle(), QString("FILTERS") + dot + "LOOP + Am");
        QVERIFY(page.collapsedRail()->findChild<QWidget *>(QStringLiteral("collapsed-clear-all")));
        // The checked entry turns its own filter off. ANY KEY clears both the roots and the mode.
        trigger("menu-filters", "\u2713 LOOP");
        QVERIFY(!state->typeFilter());
        trigger("menu-filters", "ANY KEY");
        QVERIFY(state->keyRoots().isEmpty());
        QVERIFY(!state->keyMode());
        // Tag titles carry their count, and the stored tag is the row's lower-case tag.
        trigger("menu-tags", QString("LOOP") + dot + "1");
        QCOMPARE(*state->tagFilter(), QStringLiteral("loop"));
        trigger("menu-source", QString("PREVIEWS") + dot + "1");
        QCOMPARE(state->source(), SamplesSource::previews);
        page.syncNow();
        auto *count = page.collapsedRail()->findChild<HubWord *>(QStringLiteral("collapsed-category-count"));
        QVERIFY(count);
        QCOMPARE(count->text(), QStringLiteral("2 CATEGORIES"));
    }

    // A list a little longer than its view, scrolled with the wheel at many
    // page heights: the fold follows the wheel and settles; it never takes
    // away the room that let the head fold (which unfolded it again, without
    // end).
    void shortListUnderTheWheel()
    {
        // Twelve rows make the list a little taller than its view at these heights.
        QList<SampleRow> rows;
        for (int i = 1; i <= 12; ++i)
            rows << makeRow("short", QStringLiteral("s%1").arg(i), "Drums", {"kick"}, 120, QStringLiteral("C"), true,
                            QStringLiteral("SHORT/s%1.wav").arg(i), i);
        stage({{makePack("short", "Short"), rows}});
        HubHeaderCollapse::setLastTall(235);
        // 24 page heights, from 480 to 940 in steps of 20. Each iteration builds and destroys its
        // own page.
        for (int height = 480; height <= 940; height += 20) {
            SamplesScreen page(m_vm, nullptr);
            page.resize(980, height);
            page.show();
            // Each iteration needs a real exposed window, so the wheel events reach the list's
            // viewport with real geometry.
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            SamplesScreenState *state = page.state();
            state->openPack("short");
            page.syncNow();
            QTest::qWait(20);
            auto *list = page.findChild<HubSampleListView *>();
            QVERIFY(list);
            int changes = 0;
            // The connection is tied to the page, so it ends when the page is destroyed at the end
            // of the iteration. The counter is reset to 0 each time.
            connect(state->collapse(), &HubHeaderCollapse::fractionChanged, &page, [&changes] { ++changes; });
            const QPoint at = list->viewport()->rect().center();
            // Sends the wheel event straight to the viewport, not through the window. A delta of
            // -120 is one notch down. The 5 ms wait lets the fold react before the next notch.
            const auto wheel = [&](int delta) {
                QWheelEvent event(QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), QPoint(),
                                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &event);
                QTest::qWait(5);
            };
            // Six notches down give the fold room to move as far as it will.
            for (int step = 0; step < 6; ++step)
                wheel(-120);
            const double folded = state->collapse()->fraction();
            // The cap of 40 changes for six notches is what catches the fold and the list trading
            // room back and forth.
            QVERIFY2(changes < 40, qPrintable(QStringLiteral("height %1: %2 fold changes").arg(height).arg(changes)));
            QVERIFY(folded >= 0 && folded <= 1);
            // Settled: nothing moves without the wheel.
            const int settled = changes;
            // 30 ms with no input: any timer still driving the fold would show up as a new change
            // here.
            QTest::qWait(30);
            QCOMPARE(changes, settled);
            // Twelve notches up must bring the list to its top and open the head fully.
            for (int step = 0; step < 12; ++step)
                wheel(120);
            QCOMPARE(state->collapse()->fraction(), 0.0);
            QCOMPARE(list->verticalScrollBar()->value(), 0);
        }
    }

    // A one-column page short enough that the head, the pack's action row,
    // the tabs and the collapsed rail fill it: the wheel folds the head and
    // lifts those rows away, so the list keeps the page's height.
    void narrowPageShowsFiveRows_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<int>("rowCount");
        // The page the window gives at 820 x 620 and 980 x 680 with the
        // player dock open (the side bar, top bar and dock taken away).
        QTest::newRow("820x620, 9 rows") << QSize(pageWidth820, pageHeight820) << 9;
        QTest::newRow("820x620, 40 rows") << QSize(pageWidth820, pageHeight820) << 40;
        QTest::newRow("980x680, 9 rows") << QSize(pageWidth980, pageHeight980) << 9;
        QTest::newRow("980x680, 3 rows") << QSize(pageWidth980, pageHeight980) << 3;
    }

    // Builds a pack of rowCount rows, shows the bare page at the given size, then checks how many
    // whole rows the wheel brings into view.
    void narrowPageShowsFiveRows()
    {
        QFETCH(QSize, pageSize);
        QFETCH(int, rowCount);
        QList<SampleRow> rows;
        for (int i = 1; i <= rowCount; ++i)
            rows << makeRow("tall", QStringLiteral("t%1").arg(i), "Drums", {"kick"}, 120, QStringLiteral("C"), true,
                            QStringLiteral("TALL/t%1.wav").arg(i), i);
        stage({{makePack("tall", "Tall", {"Drums"}), rows}});
        SamplesScreen page(m_vm, nullptr);
        page.resize(pageSize);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        state->openPack("tall");
        page.syncNow();
        QTest::qWait(30);
        auto *list = page.findChild<HubSampleListView *>();
        QVERIFY(list && list->isVisible());
        HubHeaderCollapse *collapse = state->collapse();
        QVERIFY(collapse->pageScroll());
        // Rows seen whole: inside the list's viewport, below the head and
        // above the page's bottom margin.
        const auto wholeRows = [&] {
            // A row counts only if its top is at or below both the head's bottom and the
            // viewport's top, and its 45-point span ends above the page's 24-point bottom margin
            // and the viewport's bottom.
            const int top = page.head()->geometry().bottom() + 1;
            const int bottom = page.height() - 24;
            const QRect port(list->viewport()->mapTo(&page, QPoint(0, 0)), list->viewport()->size());
            int seen = 0;
            for (int r = 0; r < list->tableModel()->rowCount(); ++r) {
                const QRect at = list->rowRect(r);
                // The row is measured 45 points tall from its top, whatever height rowRect gives.
                const QRect inPage(list->viewport()->mapTo(&page, at.topLeft()), QSize(at.width(), 45));
                // The bottom test is strict: a row whose last pixel reaches the margin or the
                // viewport's edge does not count.
                if (inPage.top() >= std::max(top, port.top()) && inPage.bottom() < std::min(bottom, port.bottom() + 1))
                    ++seen;
            }
            return seen;
        };
        // Like the other wheel helpers, but aimed at any widget, so the first notch can go over
        // the page and later ones over the list.
        const auto wheel = [&](QWidget *over, int delta) {
            const QPoint at = over->rect().center();
            QWheelEvent event(QPointF(at), QPointF(over->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(over, &event);
            QTest::qWait(5);
        };
        // Down the wheel over the page (a wheel over the head goes on to the
        // page), as a reader whose list lies below the page would, then over
        // the list.
        wheel(&page, -120);
        // One notch over the page must already start folding the head.
        QVERIFY(collapse->fraction() > 0);
        // One notch brings the list into view: five rows (the whole list
        // when shorter) on the 980 x 680 window, three on the 820 x 620 one.
        const int firstStep = std::min(rowCount, pageSize.height() >= pageHeight980 ? 5 : 3);
        QVERIFY2(wholeRows() >= firstStep,
                 qPrintable(QStringLiteral("%1 whole rows after one notch").arg(wholeRows())));
        shoot(page, QStringLiteral("narrow-first-notch-%1x%2-%3").arg(pageSize.width()).arg(pageSize.height()).arg(rowCount));
        // Eight more notches over the list must finish folding and lift the rows above the list.
        for (int step = 0; step < 8; ++step)
            wheel(list->viewport(), -120);
        QCOMPARE(collapse->fraction(), 1.0);
        // Fully folded, the lift equals the extra: every row above the list has been lifted its
        // whole height.
        QCOMPARE(collapse->lift(), collapse->extra());
        QVERIFY(collapse->extra() > 0);
        const int most = std::min(rowCount, 5);
        QVERIFY2(wholeRows() >= most, qPrintable(QStringLiteral("%1 whole rows").arg(wholeRows())));
        // The rows above the list are gone under the compact band.
        QWidget *content = page.contentArea();
        // The content area now starts above 58 points, under the compact band.
        QVERIFY(content->mapTo(&page, QPoint(0, 0)).y() < 58);
        // Back up: the list comes to its top, then the rows and the head
        // come back.
        for (int step = 0; step < 30; ++step)
            wheel(list->viewport(), 120);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(collapse->lift(), 0.0);
        QCOMPARE(collapse->fraction(), 0.0);
        // Scrolls back down nine notches before the final screenshot, so the saved image shows the
        // folded page.
        if (page.isVisible()) {
            QDir().mkpath(QStringLiteral("/tmp/page-png"));
            for (int step = 0; step < 9; ++step)
                wheel(list->viewport(), -120);
            shoot(page, QStringLiteral("narrow-%1x%2-%3").arg(pageSize.width()).arg(pageSize.height()).arg(rowCount));
        }
    }

    // The source rail keeps its lines and rows while a transfer reports, so a
    // press held on a row through the reports ends on the row it began on.
    void railRowsOutlastProgress()
    {
        // A tall window, so the rail shows its source rows, pack rows and filter chips together.
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.state()->openPack("alpha");
        page.syncNow();
        QTest::qWait(30);
        // Runs posted events and deferred deletes. A rail rebuilt with deleteLater would really be
        // destroyed here, so the QPointers below would turn null.
        const auto settle = [] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // One report of a transfer: the view model's two download signals, a sync, then a settle.
        const auto tick = [&] {
            emit m_vm->downloadsChanged();
            emit m_vm->samplePackDownloadStatesChanged();
            page.syncNow();
            settle();
        };
        // QPointers become null if their widget is deleted, which is how a rebuilt rail would be
        // noticed.
        QPointer<HubRailRow> beta = page.findChild<HubRailRow *>(QStringLiteral("pack:beta"));
        QPointer<QWidget> source = page.findChild<QWidget *>(QStringLiteral("source:favourites"));
        QPointer<HubChip> chip = page.findChild<HubChip *>(QStringLiteral("chip:type-loop"));
        QVERIFY(beta && source && chip);
        QVERIFY(beta->isVisible());
        // Readings only: the same widgets, in place.
        for (int i = 0; i < 10; ++i)
            tick();
        // After ten reports, the same three widgets must still exist.
        QVERIFY2(beta && source && chip, "the rail was built again for new readings");
        QCOMPARE(page.findChild<HubRailRow *>(QStringLiteral("pack:beta")), beta.data());
        // A press held on BETA's row through 100 reports, then released.
        auto *railScroll = qobject_cast<QScrollArea *>(page.railCard()->findChild<QScrollArea *>());
        QVERIFY(railScroll);
        // Scrolls BETA's row into the rail's view. childAt then checks nothing covers its centre
        // before the press.
        railScroll->ensureWidgetVisible(beta);
        settle();
        const QPoint at = beta->mapTo(&page, beta->rect().center());
        QCOMPARE(page.childAt(at), beta.data());
        // The press goes through the window handle, so normal delivery makes the row the mouse
        // grabber and sets it down.
        QTest::mousePress(page.windowHandle(), Qt::LeftButton, {}, at);
        for (int i = 0; i < 100; ++i)
            tick();
        QVERIFY2(beta, "the pressed row was deleted while the button was held");
        // After a hundred reports the row is still down, so the press was not lost.
        QVERIFY(beta->isDown());
        QTest::mouseRelease(page.windowHandle(), Qt::LeftButton, {}, at);
        settle();
        // The release on the same row completes the click, and the click selects beta.
        QCOMPARE(m_vm->selectedSamplePackID(), std::optional<QString>(QStringLiteral("beta")));
    }

    // Menus under a real pointer: presses and releases go through the window
    // to whatever lies under them, as the window system delivers them.
    void menusUnderThePointer()
    {
        // Menus driven by pointer events delivered through the window. Sort settings are cleared
        // at both ends, so the sort chosen here does not leak.
        stageTwo();
        QSettings().remove(QStringLiteral("HubSamplesSortV1"));
        SamplesScreen page(m_vm, nullptr);
        HubSampleListView *list = showAlphaOnScreen(page);
        QVERIFY(list);
        QVERIFY(page.sortButton());
        SamplesScreenState *state = page.state();
        const auto centre = [](QWidget *w) { return w->rect().center(); };
        // Through the window, as the window system delivers them: to whatever
        // lies under the point, not straight to `w`.
        const auto pointer = [](QTest::MouseAction action, QWidget *w, const QPoint &at) {
            // Maps w's local point into its top-level window and sends the event there. Delivery
            // then picks whatever widget lies under the point, as a menu layer or panel would when
            // it covers w.
            QWindow *window = w->window()->windowHandle();
            // mapTo the window gives the point in the window's coordinates.
            const QPoint inWindow = w->mapTo(w->window(), at);
            if (action == QTest::MousePress)
                QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
            else if (action == QTest::MouseRelease)
                QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
            else
                QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
        };
        // A click is a press and release at the same point.
        const auto click = [&](QWidget *w, const QPoint &at) { pointer(QTest::MouseClick, w, at); };
        // The overflow button of a row, in the list's viewport.
        const auto overflowOf = [&](int position) {
            // The row's rectangle in viewport coordinates.
            const QRect r = list->rowRect(position);
            // The test treats slot 2 of the row view's geometry, at the row's width, as the
            // overflow button; its centre is offset from the row's top-left.
            const QRectF slot = list->rowView(position).geometry(r.width()).slot[2];
            return r.topLeft() + slot.center().toPoint();
        };
        // A row of the open menu chosen with a press, a pause and a release.
        const auto choose = [&](const QString &title) {
            // The panel is held in a QPointer, so a panel closed and deleted by the press is seen
            // as null rather than dangling.
            QPointer<HubMenuPanel> panel = page.menuPanel();
            QVERIFY(panel);
            int index = -1;
            // Scans every item; when titles repeat, the last match wins.
            for (int i = 0; i < panel->request().items.size(); ++i)
                if (panel->request().items.at(i).title == title)
                    index = i;
            QVERIFY2(index >= 0, qPrintable(title));
            const QPoint at = panel->rowRect(index).center().toPoint();
            // A press, a 30 ms pause, then the release. The menu must still be open after the
            // press, because choosing happens on release.
            pointer(QTest::MousePress, panel, at);
            QTest::qWait(30);
            // Fails if the press alone closed the menu.
            QVERIFY2(panel && state->menu(), "the press on the menu closed it");
            pointer(QTest::MouseRelease, panel, at);
            QTest::qWait(30);
        };

        // SORT, then LENGTH.
        click(page.sortButton(), centre(page.sortButton()));
        QVERIFY(state->menu());
        QCOMPARE(state->menu()->id, QStringLiteral("sort"));
        choose(QStringLiteral("LENGTH"));
        QCOMPARE(state->sort(), SamplesSort::length);
        QVERIFY(!state->menu());

        // A row's menu: ADD TO FAVORITES, then REMOVE FROM FAVORITES.
        const QString first = list->rowView(0).row().id;
        // Clicks row 0's overflow button in the viewport, which opens the menu for that row's id.
        click(list->viewport(), overflowOf(0));
        QVERIFY(state->menu());
        QCOMPARE(state->menu()->id, first);
        // Starts from whatever the shared favourites already hold, so the test works either way.
        // The two toggles leave it as it was.
        const bool was = HubFavourites::shared().index().contains(first);
        choose(was ? QStringLiteral("REMOVE FROM FAVORITES") : QStringLiteral("ADD TO FAVORITES"));
        QCOMPARE(HubFavourites::shared().index().contains(first), !was);
        click(list->viewport(), overflowOf(0));
        choose(was ? QStringLiteral("ADD TO FAVORITES") : QStringLiteral("REMOVE FROM FAVORITES"));
        QCOMPARE(HubFavourites::shared().index().contains(first), was);

        // One click moves an open menu: to another row, to the sort control.
        // A row's menu drops below its own row and covers the next rows'
        // buttons, so the menu moves up a row (a press on the panel is the
        // panel's).
        const QString second = list->rowView(1).row().id;
        // Moving a row menu from row 1 up to row 0 takes one click. Going up avoids the buttons
        // the open menu covers below its row.
        click(list->viewport(), overflowOf(1));
        QCOMPARE(state->menu()->id, second);
        click(list->viewport(), overflowOf(0));
        QVERIFY(state->menu());
        QCOMPARE(state->menu()->id, first);
        click(page.sortButton(), centre(page.sortButton()));
        QVERIFY(state->menu());
        QCOMPARE(state->menu()->id, QStringLiteral("sort"));
        // The same control again closes its menu and opens nothing.
        click(page.sortButton(), centre(page.sortButton()));
        // A second click on the same control closes its menu and opens nothing else.
        QVERIFY(!state->menu());
        click(list->viewport(), overflowOf(1));
        QCOMPARE(state->menu()->id, second);
        click(list->viewport(), overflowOf(1));
        QVERIFY(!state->menu());

        // To a filter chip's panel, and from one panel to another: the chips
        // stand in the search bar of the sound list without a pack.
        m_vm->setSelectedSamplePackID(std::nullopt);
        // Without a pack the sound list shows the filter chips in its search bar.
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        QTest::qWait(30);
        list = page.findChild<HubSampleListView *>();
        QVERIFY(list && list->isVisible());
        QList<HubFilterPanelChip *> chips = page.findChildren<HubFilterPanelChip *>();
        // Only visible chips count, so the clicks land on chips actually laid out.
        chips.removeIf([](const HubFilterPanelChip *chip) { return !chip->isVisible(); });
        QVERIFY(chips.size() >= 2);
        click(list->viewport(), overflowOf(0));
        QVERIFY(state->menu());
        // With a row menu open, one click on a chip closes the menu and opens that chip's panel.
        click(chips.at(0), centre(chips.at(0)));
        QVERIFY(!state->menu());
        QVERIFY(state->filterPanel());
        // The second chip must open a panel of another kind, replacing the first in one click.
        const auto firstKind = state->filterPanel()->kind;
        click(chips.at(1), centre(chips.at(1)));
        QVERIFY(state->filterPanel());
        QVERIFY(state->filterPanel()->kind != firstKind);
        // The margin around the panel that carries its shadow is outside the
        // menu: a press there closes it.
        click(list->viewport(), overflowOf(0));
        QVERIFY(state->menu());
        {
            QPointer<HubMenuPanel> panel = page.menuPanel();
            QVERIFY(panel);
            // Six points above the widget's bottom lies in the shadow margin, which isOnPanel
            // excludes.
            const QPoint margin(panel->width() / 2, panel->height() - 6);
            QVERIFY(!panel->isOnPanel(margin));
            click(panel, margin);
            QVERIFY(!state->menu());
        }
        // A press on something that opens nothing only closes.
        click(page.searchField(), QPoint(40, 20));
        // After the click on the search field, neither a panel nor a menu is left open.
        QVERIFY(!state->filterPanel());
        QVERIFY(!state->menu());
        // Cleared again, so the LENGTH sort chosen above does not reach later tests.
        QSettings().remove(QStringLiteral("HubSamplesSortV1"));
    }

    // An open menu stays with its control when the window is resized and the
    // page lays itself out again: the sort menu under the sort button, a
    // row's menu under that row's overflow button, the vocabulary under the
    // display word.
    void openMenusFollowTheirControls()
    {
        // Opens each menu, resizes the page, and checks the menu is re-anchored to its control
        // within one pixel.
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        HubSampleListView *list = showAlphaOnScreen(page);
        QVERIFY(list);
        QVERIFY(page.sortButton());
        SamplesScreenState *state = page.state();
        const auto click = [&](QWidget *w, const QPoint &at) {
            QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), at));
        };
        // A widget's rectangle in page coordinates.
        const auto frame = [&](QWidget *w) { return QRect(w->mapTo(&page, QPoint()), w->size()); };
        // The drawn panel's right edge (the widget has a 14-point margin for
        // its shadow) and its top.
        const auto panelRight = [&] { return page.menuPanel()->geometry().right() - 14; };
        // Both values count from the drawn panel, not the widget with its shadow margin.
        const auto panelTop = [&] { return page.menuPanel()->geometry().top() + 14; };
        const auto resizeTo = [&](int width) {
            page.resize(width, 1000);
            QTest::qWait(60);
        };

        click(page.sortButton(), page.sortButton()->rect().center());
        QVERIFY(state->menu() && page.menuPanel());
        QCOMPARE(state->menu()->id, QStringLiteral("sort"));
        // The sort menu's drawn right edge lines up with the sort button's right edge.
        QVERIFY(std::abs(panelRight() - frame(page.sortButton()).right()) <= 1);
        resizeTo(1200);
        QVERIFY(page.menuPanel() && state->menu());
        QVERIFY2(std::abs(panelRight() - frame(page.sortButton()).right()) <= 1,
                 qPrintable(QStringLiteral("panel ends at %1, the button at %2")
                                .arg(panelRight())
                                .arg(frame(page.sortButton()).right())));
        // The menu must hang below the button, not overlap it.
        QVERIFY(panelTop() > frame(page.sortButton()).bottom());
        click(page.sortButton(), page.sortButton()->rect().center());
        QVERIFY(!state->menu());

        // A row's menu.
        const QRect r = list->rowRect(0);
        // Slot 2 again, the overflow button, as in menusUnderThePointer.
        const QRectF slot = list->rowView(0).geometry(r.width()).slot[2];
        click(list->viewport(), r.topLeft() + slot.center().toPoint());
        QVERIFY(state->menu() && page.menuPanel());
        const auto slotRight = [&] {
            const QRect row = list->rowRect(0);
            const QRectF s = list->rowView(0).geometry(row.width()).slot[2];
            return list->viewport()->mapTo(&page, row.topLeft()).x() + int(std::round(s.right()));
        };
        // The panel's offset from the slot is taken before the resize, so the check after it needs
        // only that this offset holds, not an exact alignment.
        const int offset = panelRight() - slotRight();
        resizeTo(1500);
        QVERIFY(page.menuPanel() && state->menu());
        QVERIFY2(std::abs(panelRight() - slotRight() - offset) <= 1,
                 qPrintable(QStringLiteral("panel ends at %1, the slot at %2").arg(panelRight()).arg(slotRight())));
        // setMenu(nullopt) closes the menu directly, without a click.
        state->setMenu(std::nullopt);

        // The vocabulary under the display word of the sound list.
        m_vm->setSelectedSamplePackID(std::nullopt);
        // The pack is cleared first, so SOUNDS shows the display word the vocabulary anchors to.
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        QTest::qWait(30);
        state->openVocabulary();
        QVERIFY(page.menuPanel());
        auto *word = page.findChild<HubDisplayWord *>();
        QVERIFY(word && word->isVisible());
        // The menu hangs from the chevron at the word's end, as the word
        // is fitted again to the narrower page.
        const auto underChevron = [&] {
            // The right edge of the word anchor is where the chevron ends.
            const int chevronEnd = int(std::round(state->wordAnchor().right()));
            const QRect drawn = page.menuPanel()->geometry().adjusted(14, 14, -14, -14);
            // The drawn panel must start at least 10 points left of the chevron's end, and the
            // chevron may end at most 2 points past the panel's right edge.
            return drawn.left() <= chevronEnd - 10 && chevronEnd <= drawn.right() + 2;
        };
        QVERIFY(underChevron());
        resizeTo(1000);
        QVERIFY(page.menuPanel());
        QVERIFY(underChevron());
        state->setMenu(std::nullopt);
        QSettings().remove(QStringLiteral("HubSamplesSortV1"));
    }

    // On the 980 x 680 window the SOUNDS page keeps its BPM, KEY, TYPE and
    // CATEGORY filters beside the field, and the chevron beside SOUNDS opens
    // its menu under the chevron, not at the page's left edge.
    void soundsAtNarrowWidths_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::newRow("820x620") << QSize(pageWidth820, pageHeight820);
        QTest::newRow("980x680") << QSize(pageWidth980, pageHeight980);
    }

    // Both sizes are narrow. The search field, the filter band and the sort button must sit left
    // to right without touching and end 23 points or more inside the page's right edge, with the
    // field at least 120 wide.
    void soundsAtNarrowWidths()
    {
        QFETCH(QSize, pageSize);
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        page.resize(pageSize);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        QTest::qWait(30);
        // Confirms the narrow layout is in force before the band is checked.
        QVERIFY(SamplesScreenState::isNarrow(state->contentWidth()));
        auto *band = qobject_cast<HubFilterBand *>(page.filterBand());
        QVERIFY(band && band->isVisible());
        const QRect field(page.searchField()->mapTo(&page, QPoint()), page.searchField()->size());
        const QRect bandFrame(band->mapTo(&page, QPoint()), band->size());
        const QRect sort(page.sortButton()->mapTo(&page, QPoint()), page.sortButton()->size());
        // Strict comparisons, so touching edges count as overlap.
        QVERIFY2(field.right() < bandFrame.left() && bandFrame.right() < sort.left() && sort.right() < page.width() - 23
                     && field.width() >= 120,
                 qPrintable(QStringLiteral("field %1-%2, band %3-%4, sort %5-%6")
                                .arg(field.left()).arg(field.right()).arg(bandFrame.left()).arg(bandFrame.right())
                                .arg(sort.left()).arg(sort.right())));
        // All four panel chips must be visible at both sizes.
        for (HubFilterPanelKind kind : {HubFilterPanelKind::bpm, HubFilterPanelKind::key, HubFilterPanelKind::type,
                                        HubFilterPanelKind::category})
            QVERIFY(band->panelChip(kind) && band->panelChip(kind)->isVisible());

        // The chevron, where the word draws it: 18 points after the word,
        // 20 wide.
        auto *word = page.findChild<HubDisplayWord *>();
        // The word is fitted to the page, so its fitted size and tracking are read back to measure
        // the text as drawn.
        QVERIFY(word && word->isVisible());
        QFont font = HubDisplayWord::displayFont(word->fittedSizeNow());
        font.setLetterSpacing(QFont::AbsoluteSpacing, word->trackingNow());
        // Worked: the chevron starts 18 points after the text and is 20 wide, so its centre is the
        // text's advance plus 18 + 10 = 28.
        const double chevronX = word->mapTo(&page, QPoint()).x() + QFontMetricsF(font).horizontalAdvance(QStringLiteral("SOUNDS")) + 28;
        const QPoint chevron(int(chevronX), word->mapTo(&page, word->rect().center()).y());
        QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, chevron);
        QVERIFY(state->menu() && page.menuPanel());
        QCOMPARE(state->menu()->id, QStringLiteral("browse-vocabulary"));
        // The drawn menu (the widget has a 14-point margin for its shadow).
        const QRect menu = page.menuPanel()->geometry().adjusted(14, 14, -14, -14);
        // The click point must lie within the drawn menu's width (with 12 points of slack on the
        // right), and the menu must start below it.
        QVERIFY2(menu.left() <= chevron.x() && chevron.x() <= menu.right() + 12 && menu.top() > chevron.y(),
                 qPrintable(QStringLiteral("menu %1-%2 from %3, chevron at %4,%5")
                                .arg(menu.left()).arg(menu.right()).arg(menu.top()).arg(chevron.x()).arg(chevron.y())));
        shoot(page, QStringLiteral("sounds-vocabulary-%1x%2").arg(pageSize.width()).arg(pageSize.height()));
        state->setMenu(std::nullopt);
    }

    // The search bar of SOUNDS at every width from the smallest window up:
    // nothing in it overlaps, the field shows its placeholder whole, chips
    // keep their whole words and the last ones give way (the format chips
    // first, the four filter chips last).
    void searchBarAtEveryWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panelChips");
        // Nine widths from the smallest window up. Every width must keep all four panel chips.
        for (int width : {820, 900, 980, 1100, 1159, 1160, 1300, 1600, 2400})
            QTest::newRow(qPrintable(QString::number(width))) << width << 4;
    }

    // Every visible part of the search bar must lie inside the bar and overlap no other part. The
    // field must show its whole placeholder, and chips may only give way from the end.
    void searchBarAtEveryWidth()
    {
        QFETCH(int, width);
        QFETCH(int, panelChips);
        // Five file formats: the band has nine chips to place.
        QList<SampleRow> gamma;
        // Four gamma rows, one per format. With the wav rows of alpha and beta, that makes five
        // formats and nine chips.
        int index = 0;
        for (const char *format : {"aiff", "flac", "mp3", "ogg"}) {
            ++index;
            SampleRow row = makeRow("gamma", QStringLiteral("g%1").arg(index), "FX", {}, 100, std::nullopt, false,
                                    QStringLiteral("GAMMA/g%1.%2").arg(index).arg(QLatin1String(format)), index);
            // makeRow always sets wav, so the format is overwritten after it.
            row.format = QString::fromLatin1(format);
            gamma << row;
        }
        stage({{makePack("alpha", "Alpha", {"Vocals", "Bass"}), alphaRows()},
               {makePack("beta", "Beta"),
                {makeRow("beta", "b1", "FX", {"riser"}, 140, QStringLiteral("F#m"), false, "BETA/b1.wav", 1)}},
               {makePack("gamma", "Gamma"), gamma}});
        SamplesScreen page(m_vm, nullptr);
        page.resize(width, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        QTest::qWait(30);
        auto *band = qobject_cast<HubFilterBand *>(page.filterBand());
        QVERIFY(band && band->isVisible());
        // Five format chips confirm that the gamma formats reached the band.
        QCOMPARE(band->formatChips().size(), 5);

        QList<std::pair<QString, QRect>> parts;
        const auto frame = [&](QWidget *w) { return QRect(w->mapTo(&page, QPoint()), w->size()); };
        parts.append({QStringLiteral("field"), frame(page.searchField())});
        QList<QWidget *> chips;
        for (HubFilterPanelKind kind : {HubFilterPanelKind::bpm, HubFilterPanelKind::key, HubFilterPanelKind::type,
                                        HubFilterPanelKind::category})
            chips << band->panelChip(kind);
        for (HubFilterChip *chip : band->formatChips())
            chips << chip;
        int shown = 0;
        bool gaveWay = false;
        // Walks the chips in order, four panel chips then five format chips. Once one is hidden, a
        // later visible one fails.
        for (QWidget *chip : std::as_const(chips)) {
            if (!chip->isVisible()) {
                gaveWay = true;
                continue;
            }
            // A chip is never skipped for a later one.
            QVERIFY2(!gaveWay, qPrintable(static_cast<QAbstractButton *>(chip)->text() + QStringLiteral(" after a gap")));
            // Counted only if no earlier chip was hidden.
            ++shown;
            // The word whole: the chip at its full width.
            QCOMPARE(chip->width(), chip->sizeHint().width());
            // A visible chip must be at its size hint, so its word is never cut.
            parts.append({static_cast<QAbstractButton *>(chip)->text(), frame(chip)});
        }
        QVERIFY2(shown >= panelChips, qPrintable(QStringLiteral("%1 chips shown").arg(shown)));
        parts.append({QStringLiteral("sort"), frame(page.sortButton())});
        // The bar is the search field's parent. Every part must lie inside it.
        const QRect bar = frame(page.searchField()->parentWidget());
        QString where;
        for (const auto &[name, r] : parts)
            where += QStringLiteral(" %1 %2-%3").arg(name).arg(r.left()).arg(r.right());
        // Pairwise check: each part against every later one, with the positions of all parts in
        // each failure message.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY2(bar.contains(parts.at(i).second), qPrintable(parts.at(i).first + QStringLiteral(" leaves the bar:") + where));
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts.at(i).second.intersects(parts.at(j).second),
                         qPrintable(parts.at(i).first + QStringLiteral(" meets ") + parts.at(j).first + QStringLiteral(":") + where));
        }
        // The field must be at least as wide as its placeholder needs.
        QVERIFY2(page.searchField()->width() >= page.searchField()->placeholderWidth(),
                 qPrintable(QStringLiteral("field %1 wide, its placeholder needs %2")
                                .arg(page.searchField()->width()).arg(page.searchField()->placeholderWidth())));
        shoot(page, QStringLiteral("search-bar-%1").arg(width));
        // Restores the two-pack staging, so gamma does not reach later tests.
        stageTwo();
    }

    // A pack listed with no sound: its card reads the same on BROWSE and on
    // PACKS, and opened from its card, with no filter set, its list says the
    // pack has no sounds (not that a filter hides them).
    void emptyPackReadsTheSameEverywhere()
    {
        // Hollow is listed with no rows. Its card must read the same on BROWSE and on PACKS and
        // start with "0 SOUNDS".
        stage({{makePack("alpha", "Alpha", {"Vocals", "Bass"}), alphaRows()}, {makePack("hollow", "Hollow"), {}}});
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        // Finds the visible card titled HOLLOW; hidden cards from another tab are skipped.
        const auto card = [&]() -> HubBrowsePackCard * {
            for (HubBrowsePackCard *c : page.findChildren<HubBrowsePackCard *>())
                if (c->isVisible() && c->text() == QLatin1String("HOLLOW"))
                    return c;
            return nullptr;
        };
        QStringList words;
        for (HubSamplesTab tab : {HubSamplesTab::browse, HubSamplesTab::packs}) {
            state->pick(tab);
            page.syncNow();
            QTest::qWait(50);
            QVERIFY(card());
            words << card()->subline();
        }
        // The sublines read on BROWSE and on PACKS must be identical.
        QCOMPARE(words.at(0), words.at(1));
        QVERIFY2(words.at(0).startsWith(QLatin1String("0 SOUNDS")), qPrintable(words.at(0)));

        HubBrowsePackCard *hollow = card();
        // The click goes through the window, as a real click on the card would.
        QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, hollow->mapTo(&page, hollow->rect().center()));
        // Selection may follow the click after events run, so QTRY waits for it.
        QTRY_COMPARE(m_vm->selectedSamplePackID().value_or(QString()), QStringLiteral("hollow"));
        page.syncNow();
        QVERIFY(!state->hasFilter());
        HubSampleTable *table = page.findChild<HubSampleTable *>();
        QVERIFY(table && table->isVisible());
        // With no filter set, the empty table says the pack has no sounds, not that a filter hides
        // them.
        QTRY_COMPARE(table->shownWord(), QStringLiteral("THIS PACK HAS NO SOUNDS"));
        shoot(page, QStringLiteral("empty-pack"));
        m_vm->setSelectedSamplePackID(std::nullopt);
        // Clears the selection and restages, so hollow leaves the directory.
        stageTwo();
    }

    // An open filter panel stays with its chip and on the page while the
    // window is resized: a shorter window keeps its CLEAR / CLOSE footer in
    // view, a narrower one moves it with the chip.
    void openPanelFollowsTheWindow()
    {
        // Opens the BPM panel from its chip and resizes the window three times, checking each time
        // that the same panel widget stays near its chip and inside the page.
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        QTest::qWait(30);
        auto *band = qobject_cast<HubFilterBand *>(page.filterBand());
        QVERIFY(band && band->isVisible());
        HubFilterPanelChip *chip = band->panelChip(HubFilterPanelKind::bpm);
        QVERIFY(chip);
        QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, chip->mapTo(&page, chip->rect().center()));
        QVERIFY(state->filterPanel());
        QPointer<QWidget> panel = page.panelView();
        QVERIFY(panel && panel->isVisible());
        const auto chipFrame = [&] { return QRect(chip->mapTo(&page, QPoint()), chip->size()); };
        // The panel opens 4 points below the chip's bottom edge.
        QCOMPARE(panel->geometry().top(), chipFrame().bottom() + 1 + 4);
        for (const QSize &size : {QSize(1600, 300), QSize(1300, 1000), QSize(1250, 260)}) {
            page.resize(size);
            QTest::qWait(60);
            // The same view survives every resize; it is moved, not rebuilt.
            QVERIFY(state->filterPanel() && page.panelView() == panel.data());
            const QRect shown = panel->geometry();
            const QString where = QStringLiteral("%1x%2: panel %3,%4 %5x%6, chip at %7,%8")
                                      .arg(size.width()).arg(size.height())
                                      .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                      .arg(chipFrame().x()).arg(chipFrame().y());
            // The top stays 8 points or more inside the page. The bottom stays 8 inside unless the
            // panel is taller than the page allows, in which case only its top margin is kept.
            QVERIFY2(shown.top() >= 8 && shown.bottom() + 1 <= std::max(page.height() - 8, shown.height() + 8),
                     qPrintable(where));
            // Worked: the left edge is the chip's left, clamped between 8 and the page width less
            // the panel width less 8. At 1250 wide a 300-wide panel under a chip at 1000 moves to
            // 942.
            QVERIFY2(std::abs(shown.left() - std::clamp(chipFrame().left(), 8, page.width() - shown.width() - 8)) <= 1,
                     qPrintable(where));
            shoot(page, QStringLiteral("panel-follows-%1x%2").arg(size.width()).arg(size.height()));
        }
        // Closes the panel directly before the page is destroyed.
        state->setFilterPanel(std::nullopt);
    }

    // The layer behind an open menu takes clicks, panels have fixed sizes per kind, Escape closes
    // one level at a time, and a new pack resets the overlays.
    void overlaysSwallowClicks()
    {
        stageTwo();
        SamplesScreen page(m_vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        state->pick(HubSamplesTab::sounds);
        page.syncNow();
        state->openVocabulary();
        QVERIFY(page.menuPanel());
        // While the menu is open, its layer is visible over the page.
        QVERIFY(page.menuLayer()->isVisible());
        // A click on the search field under the layer closes the menu only.
        const QPoint onField = page.searchField()->mapTo(&page, QPoint(40, 20));
        // The click goes to the layer at the field's position. It closes the menu only, and the
        // field does not take focus.
        QTest::mouseClick(page.menuLayer(), Qt::LeftButton, {}, onField);
        QVERIFY(!state->menu());
        QVERIFY(!page.menuLayer()->isVisible());
        // The click must not reach the field under the layer.
        QVERIFY(!page.searchField()->isFocused());

        // Panels: a frame of each kind's size; another kind is a new view.
        state->openFilterPanel(HubFilterPanelKind::key, QRectF(400, 300, 80, 30));
        // Opening a panel from the state gives the page a panel view at once, without a sync.
        QPointer<QWidget> keyPanel = page.panelView();
        QVERIFY(keyPanel);
        // The key panel is 300 x 223. The type panel below is 220 x 141.
        QCOMPARE(keyPanel->size(), QSize(300, 223));
        shoot(page, QStringLiteral("panel-key-1600x1000"));
        state->openFilterPanel(HubFilterPanelKind::type, QRectF(400, 300, 80, 30));
        // Another kind builds a new view instead of reusing the key panel's.
        QVERIFY(page.panelView() != keyPanel.data());
        QCOMPARE(page.panelView()->size(), QSize(220, 141));
        // Escape closes the panel first, then the menu.
        state->openVocabulary();
        // With both a panel and a menu open, Escape closes the panel first and leaves the menu.
        QTest::keyClick(&page, Qt::Key_Escape);
        QVERIFY(!state->filterPanel());
        QVERIFY(state->menu());
        // A click near the bottom-left corner lands on the layer and closes the menu.
        QTest::mouseClick(page.menuLayer(), Qt::LeftButton, {}, QPoint(5, 990));
        QVERIFY(!state->menu());

        // A new selected pack closes the menu and unfolds the head.
        state->openVocabulary();
        // A folded head and an open menu, both reset when the view model selects another pack.
        state->collapse()->setFraction(1);
        m_vm->setSelectedSamplePackID(QStringLiteral("beta"));
        QVERIFY(!state->menu());
        // Changing the pack in the view model, not through the state, is enough to unfold the
        // head.
        QCOMPARE(state->collapse()->fraction(), 0.0);
    }
};

// The page in a signed-in window against the dev backend.
class TestSamplesPageLive : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

    // Signs in through a separate rig: sends a code, verifies it, and copies the session into the
    // target rig. The target's view model then loads that stored session and is refreshed. The
    // first rig is destroyed on return; only the stored session carries over.
    void signIn(ViewModelRig &rig)
    {
        // The login rig talks to the same backend as the target rig.
        ViewModelRig first(m_backend->baseUrl());
        HubViewModel &login = first.make();
        login.setEmail(QStringLiteral("dev@kimbet.test"));
        hubtest::await(login.sendLoginCode());
        // The backend's fixed sign-in code, so no real mail is needed.
        login.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(login.verifyLoginCode());
        // Only the session moves between rigs; the login view model is thrown away.
        rig.storeSession(*login.session());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        // The refresh runs while the rig's clock is advanced, so timed waits inside it do not
        // stall the test.
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
    }

private slots:
    void initTestCase()
    {
        // One backend serves every test in this suite. It fails at once if it could not start.
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void samplesInAWindow()
    {
        // A fresh rig and a fresh sign-in per test, so these tests share only the backend and the
        // process-wide stores.
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubSampleServices services(&vm);
        services.fetcher()->setClient(nullptr);
        // Start from an empty directory so that showing the page asks for it.
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
        // Registering the sections lets the shell build the samples and library screens.
        SamplesScreen::registerSection();
        LibraryScreen::registerSections();

        // Packs appear in the sample store in the order the page asks for them.
        QStringList order;
        // Packs already in the store are left out, so the order holds only packs this test caused
        // to load.
        const QStringList known = HubPackSamples::shared().statesByPack().keys();
        QObject recorder;
        // Appends each new pack id the first time the store reports it, in the order of first
        // appearance.
        connect(&HubPackSamples::shared(), &HubPackSamples::statesByPackChanged, &recorder, [&order, known] {
            for (auto it = HubPackSamples::shared().statesByPack().cbegin();
                 it != HubPackSamples::shared().statesByPack().cend(); ++it)
                if (!order.contains(it.key()) && !known.contains(it.key()))
                    order << it.key();
        });
        // The number of directory requests so far. Only growth past it counts.
        const int directoryAsks = requests(*m_backend, "/api/packDirectory");

        HubShellView shell(&vm);
        // The extra 48 points are the part of the window outside the page.
        shell.resize(1600, 1000 + 48);
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The shell builds the page itself, so the page is found through the screen container.
        auto *page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        SamplesScreenState *state = page->state();
        // Showing the page with an empty directory must start a directory fetch.
        QVERIFY(vm.packDirectoryFetchInFlight());
        QTRY_VERIFY(requests(*m_backend, "/api/packDirectory") > directoryAsks);
        QTRY_COMPARE(HubPackDirectory::shared().packs().size(), 5);
        // The five packs must load in this order.
        QTRY_COMPARE(order, (QStringList{"quon", "dust-tape", "low-orbit", "prism-serum", "long-tail"}));
        // Each pack gets up to ten seconds to leave the loading state.
        for (const QString id : {"quon", "dust-tape", "low-orbit", "prism-serum", "long-tail"})
            QTRY_VERIFY_WITH_TIMEOUT(HubPackSamples::shared().state(id).kind != HubLoadState::Kind::loading, 10000);
        // The page handed the view model's API client to the fetcher.
        QCOMPARE(services.fetcher()->client(), vm.apiClient());
        // The table has focus once the page is up.
        QVERIFY(state->tableFocused());
        // The preview player is checked to have finished by this point.
        QVERIFY(shell.previewPlayer()->didFinish);
        page->syncNow();
        shoot(*page, QStringLiteral("browse-1600x1000"));

        // Coming back reloads nothing.
        const int samplesAsks = requests(*m_backend, "/api/packSamples");
        // Request counts taken before leaving and returning to the samples section.
        const int directoryNow = requests(*m_backend, "/api/packDirectory");
        vm.setSelectedSection(HubViewModel::SidebarSection::myProducts);
        QTest::qWait(50);
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        // The page is found again, because the shell may give the section a new screen.
        page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        state = page->state();
        // 300 ms is enough time for any reload to show up as a request.
        QTest::qWait(300);
        QCOMPARE(requests(*m_backend, "/api/packSamples"), samplesAsks);
        QCOMPARE(requests(*m_backend, "/api/packDirectory"), directoryNow);

        // quon with its rail.
        state->openPack("quon");
        // An open pack shows its action row, its band and its rail card.
        page->syncNow();
        QVERIFY(page->packActionRow());
        QVERIFY(page->packBand());
        QVERIFY(page->railCard());
        const auto quon = state->selectedPack();
        QVERIFY(quon && quon->item);
        // The state's download state for the pack agrees with the view model's for the pack's
        // product.
        QCOMPARE(state->packDownloadState(*quon), vm.samplePackDownloadState(quon->item->product));
        // The head's status is the word of the pack's rail badge.
        QCOMPARE(state->headStatus(), SamplesScreenState::badgeWord(state->railBadge(*quon)));
        QCOMPARE(*state->headCrumbs(), QStringLiteral("DRUMS / BASS / LOOPS"));
        const QList<HubSpecCell> facts = state->headFacts();
        QCOMPARE(facts.first().label, QStringLiteral("SOUNDS"));
        QCOMPARE(value(facts, "FORMAT"), QStringLiteral("WAV"));
        // The rail's ALL count stays the same while a query narrows the list.
        const int allCount = state->sourceCount(SamplesSource::all);
        QVERIFY(allCount > 0);
        state->setQuery("kick");
        QCOMPARE(state->sourceCount(SamplesSource::all), allCount);
        page->syncNow();
        // A query alone is enough for the rail to offer clear-all.
        QVERIFY(page->railCard()->findChild<QWidget *>(QStringLiteral("rail-clear-all")));
        state->setQuery("");
        state->setCategorySelection({"Drums"});
        page->syncNow();
        auto *source = page->railCard()->findChild<QAbstractButton *>(QStringLiteral("source:previews"));
        QVERIFY(source);
        // Picking a source clears the category selection, as picking a pack does.
        source->click();
        QCOMPARE(state->source(), SamplesSource::previews);
        // Categories were set before the source changed, so this shows the source click emptied
        // them.
        QVERIFY(state->categorySelection().isEmpty());
        state->setSource(SamplesSource::all);
        QTest::qWait(50);
        page->syncNow();
        // Back on ALL, the rail shows the filter block, the category rows and the ALL SAMPLES row.
        QVERIFY(page->railCard()->findChild<HubSampleFilterBlock *>());
        QVERIFY(page->railCard()->findChild<QWidget *>(QStringLiteral("category:Drums")));
        QVERIFY(page->railCard()->findChild<HubRailRow *>(QStringLiteral("pack:*")));
        shoot(*page, QStringLiteral("quon-rail-1600x1000"));
        // Screenshots of the quon page folded and open, then the fold is reset.
        state->collapse()->setFraction(1);
        QTest::qWait(50);
        shoot(*page, QStringLiteral("quon-folded-1600x1000"));
        state->collapse()->setFraction(0);

        // The narrow page: the collapsed rail.
        shell.resize(980, 680 + 48);
        // At 980 x 680 the rail becomes collapsed dropdowns once the page has laid out again.
        QTRY_VERIFY(page->collapsedRail());
        page->syncNow();
        auto *packMenu = page->collapsedRail()->findChild<HubDropdown *>(QStringLiteral("menu-pack"));
        QVERIFY(packMenu);
        QStringList entries;
        for (QAction *action : packMenu->menu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
        // Pack names are upper-cased. ALL SAMPLES comes after a separator, with the pack count.
        QCOMPARE(entries, (QStringList{"QUON", "DUST TAPE", "LOW ORBIT", "PRISM SERUM BANK", "LONG TAIL", "---",
                                       QString("ALL SAMPLES") + dot + "5 PACKS"}));
        shoot(*page, QStringLiteral("quon-collapsed-980x680"));
        state->pick(HubSamplesTab::browse);
        page->syncNow();
        shoot(*page, QStringLiteral("browse-980x680"));
        state->pick(HubSamplesTab::sounds);
        page->syncNow();
        QTest::qWait(50);
        state->openVocabulary();
        shoot(*page, QStringLiteral("vocabulary-980x680"));
        state->setMenu(std::nullopt);
        shell.resize(1600, 1000 + 48);
        QTest::qWait(50);
        page->syncNow();
        state->openVocabulary();
        shoot(*page, QStringLiteral("vocabulary-1600x1000"));
        state->setMenu(std::nullopt);

        // A pack download: DOWNLOADING, then the badge's word.
        state->openPack("quon");
        // Starts a real pack download through the view model.
        vm.downloadSamplePack(quon->item->product);
        // DOWNLOADING must show within ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(state->headStatus(), QStringLiteral("DOWNLOADING"), 10000);
        // Polls for up to twenty seconds. Whenever the download sleeps on the rig's clock, the
        // clock is moved on 100 ms so the wait ends at once.
        const QString settled = [&] {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 20000 && state->headStatus() == QStringLiteral("DOWNLOADING")) {
                QTest::qWait(5);
                // Advances only when something is waiting on the clock.
                if (rig.clock.pendingSleeps() > 0)
                    rig.clock.advance(std::chrono::milliseconds(100));
            }
            return state->headStatus();
        }();
        // After the download the badge's word is DOWNLOADED.
        QCOMPARE(settled, QStringLiteral("DOWNLOADED"));

        // An extracted file deleted while away lowers ON THIS COMPUTER on
        // activation.
        const QString file = HubPackLibrary::fileURL("quon", "QUON/Drums/Kick_Deep_01.wav");
        // Creates the file's folder inside the pack library, as extraction would.
        QDir().mkpath(QFileInfo(file).absolutePath());
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // Four bytes are enough for the file to exist with content.
            out.write("RIFF");
        }
        // Emitting the activation signal by hand makes the app act as if it came back to the
        // front, which should make the pack contents be read again from disk.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(HubPackContents::shared().materialisedCount("quon"), 1);
        // The files cell with the file present, to compare once the file is removed.
        const QString before = state->packFilesCell("quon").value;
        QVERIFY(QFile::remove(file));
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(HubPackContents::shared().materialisedCount("quon"), 0);
        // The cell drops and reads "0  OF " with the file gone.
        QVERIFY(state->packFilesCell("quon").value != before);
        QVERIFY(state->packFilesCell("quon").value.startsWith(QStringLiteral("0  OF  ")));
    }

    // A pack at 1600 x 1000 with the self-update bar up and no dock: the
    // rail card is cut (its rows are longer than the room), so its box
    // reaches the page's visible bottom, the window's bottom less the page's
    // 24-point margin, with nothing left empty below it; the bar lies over
    // the bottom-right corner, not in a band of its own across the window.
    void railReachesTheBottomUnderTheUpdateBar()
    {
        // A pack at 1600 x 1000 with the update bar shown. The cut rail card must reach the page's
        // visible bottom, and the bar must sit to the right of the rail's box.
        QJsonObject info;
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.0"));
        // Overrides the bundle's version string, so the launch check finds a newer version on the
        // backend.
        platform::InfoList::setOverride(info);
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        // Restores the version and clears the reminder key on every exit from this test, including
        // an early QVERIFY return.
        const auto restore = qScopeGuard([] {
            platform::InfoList::clearOverride();
            platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        });
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubSampleServices services(&vm);
        SamplesScreen::registerSection();
        LibraryScreen::registerSections();
        HubShellView shell(&vm);
        shell.resize(1600, 1000);
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        // Waits up to five seconds for the shell to stop showing its loading state.
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 5000);
        // The launch's check finds 0.2.0; the user puts the overlay off and
        // the bar stays.
        hubtest::await(vm.updateChecker()->checkOnLaunch());
        // The check's update arrives asynchronously, so it is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(vm.updateChecker()->update().has_value(), 10000);
        // Dismisses the overlay; the bar stays up.
        vm.updateChecker()->remindMeLater();
        QVERIFY(vm.updateChecker()->isBarVisible());
        auto *bar = shell.updateBarSlot()->findChild<KimbetUpdateBar *>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible() && bar->height() > 0);
        auto *page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        SamplesScreenState *state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(HubPackDirectory::shared().packs().size() >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(HubPackSamples::shared().state(QStringLiteral("low-orbit")).kind
                                     != HubLoadState::Kind::loading,
                                 10000);
        state->openPack(QStringLiteral("low-orbit"));
        page->syncNow();
        // Lets the bar's entrance run and the page lay out around it.
        QTest::qWait(400); // the bar's entrance
        QCoreApplication::processEvents();
        // The dock is not shown here, so the rail has the window's full height.
        QVERIFY(!shell.isDockVisible());
        QCOMPARE(state->collapse()->fraction(), 0.0);
        QWidget *card = page->railCard();
        QVERIFY(card);
        auto *box = card->findChild<HubRailBox *>();
        auto *scroll = card->findChild<QScrollArea *>();
        QVERIFY(box && scroll && scroll->widget());
        // The box's bottom in shell coordinates: the box's top plus the bottom of its drawn
        // rectangle.
        const double boxBottom = box->mapTo(&shell, QPoint(0, 0)).y() + box->boxRect().bottom();
        // The window's bottom less the page's 24-point margin.
        const int visibleBottom = shell.height() - 24;
        // Cut: the rail's rows run on below the box.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The box ends at the visible bottom within one pixel.
        QVERIFY2(std::abs(boxBottom - visibleBottom) <= 1,
                 qPrintable(QStringLiteral("the rail card's box ends at %1, the page's visible bottom is %2")
                                .arg(boxBottom)
                                .arg(visibleBottom)));
        const QRect barRect(bar->mapTo(&shell, QPoint(0, 0)), bar->size());
        // The bar's left edge lies to the right of the box's right edge, so the bar does not cover
        // the rail.
        QVERIFY(barRect.left() > box->mapTo(&shell, QPoint(box->width(), 0)).x());
        shoot(shell, QStringLiteral("low-orbit-update-bar-1600x1000"));
    }

    // A pack at 1600 x 1000 with the player dock up: the rail card shows
    // only its first lines under the open head. The wheel over the rail folds
    // the head first, so the card gains the head's room, then scrolls the
    // rail: the filter chips and the last pack row come wholly into sight
    // above the dock; back up, the rail reaches its top before the head opens.
    void railUnderTheDock()
    {
        // A pack at 1600 x 1000 with the player dock up. The wheel over the rail folds the head
        // first, then scrolls the rail to its end, then back up to its top before the head opens
        // again.
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubSampleServices services(&vm);
        SamplesScreen::registerSection();
        LibraryScreen::registerSections();
        HubShellView shell(&vm);
        shell.resize(1600, 1000);
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 5000);
        auto *page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        SamplesScreenState *state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(HubPackDirectory::shared().packs().size() >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(HubPackSamples::shared().state(QStringLiteral("quon")).kind
                                     != HubLoadState::Kind::loading,
                                 10000);
        state->openPack(QStringLiteral("quon"));
        page->syncNow();
        const QList<SampleRow> rows = HubPackSamples::shared().rows(QStringLiteral("quon"));
        QVERIFY(!rows.isEmpty());
        // Playing a row brings up the player dock.
        shell.previewPlayer()->play(rows.first());
        QTRY_VERIFY(shell.dockCarriesPlayer() && shell.playerDock());
        // Time for the dock to settle before geometry is read.
        QTest::qWait(300);
        page->syncNow();

        QWidget *card = page->railCard();
        QVERIFY(card);
        auto *area = card->findChild<QScrollArea *>();
        auto *box = card->findChild<HubRailBox *>();
        auto *filters = card->findChild<HubSampleFilterBlock *>();
        auto *last = card->findChild<HubRailRow *>(QStringLiteral("pack:*"));
        QVERIFY(area && box && filters && last);
        HubHeaderCollapse *collapse = state->collapse();
        QCOMPARE(collapse->fraction(), 0.0);
        // The dock's top in shell coordinates; nothing counts as in sight at or below it.
        const int dockTop = shell.playerDock()->mapTo(&shell, QPoint()).y();
        const auto shown = [&] {
            const QRectF r = box->boxRect();
            return QRect(box->mapTo(&shell, QPoint()), QSize(int(r.width()), int(r.height())));
        };
        // A widget is in sight when the box's shown rectangle contains it wholly and it ends above
        // the dock.
        const auto inSight = [&](QWidget *widget) {
            const QRect at(widget->mapTo(&shell, QPoint()), widget->size());
            return shown().contains(at) && at.bottom() < dockTop;
        };
        // The box's height with the head open, to compare once the head folds.
        const int openHeight = shown().height();
        // Under the open head the filter block must not be wholly visible, or the rest of the test
        // would prove nothing.
        QVERIFY2(!inSight(filters), "the card shows the whole filter block under the open head");
        const QPoint at = area->viewport()->rect().center();
        const auto wheel = [&](int delta) {
            QWheelEvent event(QPointF(at), QPointF(area->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &event);
            QTest::qWait(5);
        };

        // The first notch down folds the head fully and leaves the rail's scroll at 0.
        wheel(-120);
        QCOMPARE(collapse->fraction(), 1.0);
        // The rail has not scrolled yet, since the notch went to the fold.
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        // The card grows on the page's next layout pass (a loaded machine may
        // not get to it within the wheel's few milliseconds).
        QTRY_VERIFY2_WITH_TIMEOUT(shown().height() >= openHeight + int(collapse->travel()) - 1,
                                  qPrintable(QStringLiteral("%1 -> %2").arg(openHeight).arg(shown().height())), 2000);
        // Even grown, the box stops above the dock.
        QVERIFY(shown().bottom() < dockTop);
        QDir().mkpath(QStringLiteral("/tmp/page-png"));
        // Saves the window with the head folded.
        QVERIFY(shell.grab().save(QStringLiteral("/tmp/page-png/rail-folded-1600x1000.png")));

        // The filter block may come into sight at any step on the way down, so sightings are
        // collected rather than checked at the end.
        bool filtersSeen = inSight(filters);
        QScrollBar *bar = area->verticalScrollBar();
        // At most 100 notches, stopping once the rail's scroll reaches its maximum.
        for (int step = 0; step < 100 && bar->value() < bar->maximum(); ++step) {
            wheel(-120);
            filtersSeen = filtersSeen || inSight(filters);
        }
        // The rail reached the end of its scroll.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(filtersSeen);
        QVERIFY2(inSight(last), qPrintable(QStringLiteral("last row at %1, shown %2 to %3")
                                               .arg(last->mapTo(&shell, QPoint()).y())
                                               .arg(shown().top())
                                               .arg(shown().bottom())));

        // The first notch back up scrolls the rail and leaves the head folded.
        wheel(120);
        QCOMPARE(collapse->fraction(), 1.0);
        // Keeps going until the head is open, within 100 notches.
        for (int step = 0; step < 100 && collapse->fraction() > 0; ++step)
            wheel(120);
        // The rail was back at its top when the head opened.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(collapse->fraction(), 0.0);
        // Stops the preview.
        shell.previewPlayer()->stop();
    }

    // The account owns the DAW plug-in and has not installed it: BROWSE
    // opens with its band, which offers the install.
    void pluginBandOnBrowse()
    {
        // On BROWSE the band offers the install, and the face stays 120 points tall or more at
        // several window sizes.
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        // A view-model item confirms the account owns the plug-in, which the band needs to appear.
        QVERIFY(vm.vellorItem());
        SamplesScreen page(&vm, nullptr);
        page.resize(980, 680);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.state()->pick(HubSamplesTab::browse);
        page.syncNow();
        QTest::qWait(50);
        // The band is found by its object name.
        auto *band = page.findChild<HubVellorBand *>(QStringLiteral("vellor-band"));
        QVERIFY(band);
        QVERIFY(band->isVisible());
        // A band with no phase would leave the checks below meaningless.
        QVERIFY(band->phase());
        QCOMPARE(band->phase()->kind, HubVellorBandPhase::Kind::notInstalled);
        QVERIFY(band->phase()->canInstall);
        QVERIFY(band->face()->isVisible());
        // The face is 120 points tall or more at 980 x 680, and again after each resize below.
        QVERIFY2(band->face()->height() >= 120, qPrintable(QString::number(band->face()->height())));
        QVERIFY(band->face()->button());
        QCOMPARE(band->face()->button()->text(), QStringLiteral("INSTALL VELLOR"));
        shoot(page, QStringLiteral("browse-band-980x680"));
        // Resizes the same page; the band is not rebuilt, so the same pointer stays valid.
        page.resize(1600, 1000);
        QTest::qWait(50);
        QVERIFY(band->face()->height() >= 120);
        shoot(page, QStringLiteral("browse-band-1600x1000"));
        page.resize(820, 620);
        QTest::qWait(50);
        QVERIFY(band->face()->height() >= 120);
        shoot(page, QStringLiteral("browse-band-820x620"));
        page.resize(2400, 1300);
        QTest::qWait(50);
        shoot(page, QStringLiteral("browse-band-2400x1300"));
        // A final screenshot of PACKS at the largest size.
        page.state()->pick(HubSamplesTab::packs);
        page.syncNow();
        QTest::qWait(50);
        shoot(page, QStringLiteral("packs-2400x1300"));
    }

    // The pack's ON THIS COMPUTER fact after a real download of its archive:
    // the archive alone puts no sample in the library (0 of 9); each sample
    // extracted from it afterwards counts at once.
    void downloadedPackCountsExtractedSamples()
    {
        // After a real archive download the pack still counts 0 of 9 on this computer. Each sample
        // extracted afterwards counts at once.
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubSampleServices services(&vm);
        // Removes whatever an earlier test or run left in the pack's folder.
        QDir(HubPackLibrary::packFolder(QStringLiteral("quon"))).removeRecursively();
        // Rescans the pack, so its materialised count starts from what is really on disk.
        HubPackContents::shared().scanDisk(QStringLiteral("quon"), true);
        QTRY_COMPARE(HubPackContents::shared().materialisedCount(QStringLiteral("quon")), 0);
        SamplesScreen page(&vm, nullptr);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SamplesScreenState *state = page.state();
        QTRY_VERIFY_WITH_TIMEOUT(HubPackDirectory::shared().packs().size() >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(HubPackSamples::shared().state(QStringLiteral("quon")).kind == HubLoadState::Kind::loaded,
                                 10000);
        state->openPack(QStringLiteral("quon"));
        page.syncNow();
        const auto quon = state->selectedPack();
        QVERIFY(quon && quon->item);
        // Before any download, none of the pack's nine files is on this computer.
        QCOMPARE(state->packFilesCell(QStringLiteral("quon")).value, QStringLiteral("0  OF  9"));

        // The archive is listed again once its download completes.
        QStringList listed;
        // The listener owns the connection, so it ends when the listener goes out of scope at the
        // end of the test.
        QObject listener;
        connect(&HubPackContents::shared(), &HubPackContents::listingFinished, &listener,
                [&listed](const QString &key) { listed << key; });
        // Starts the real archive download through the view model.
        vm.downloadSamplePack(quon->item->product);
        // Waits up to twenty seconds for the listing of quon to finish after the download.
        QTRY_VERIFY_WITH_TIMEOUT(listed.contains(QStringLiteral("quon")), 20000);
        QCOMPARE(HubPackContents::shared().state(QStringLiteral("quon")), HubLoadState::loaded());
        QVERIFY(HubPackLibrary::downloadedArchive(QStringLiteral("quon")));
        // The archive on disk adds no sample to the count.
        QCOMPARE(state->packFilesCell(QStringLiteral("quon")).value, QStringLiteral("0  OF  9"));

        // A drag asks the fetcher for the file: it comes out of the archive.
        const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");
        // Asks the fetcher for one file and waits for its path.
        const QString file = hubtest::await(services.fetcher()->file(QStringLiteral("quon"), kick));
        QCOMPARE(file, HubPackLibrary::fileURL(QStringLiteral("quon"), kick));
        QVERIFY(QFileInfo(file).size() > 0);
        // Extracting one file raises the count to one of nine at once.
        QCOMPARE(state->packFilesCell(QStringLiteral("quon")).value, QStringLiteral("1  OF  9"));
        // The source count for this computer follows.
        QCOMPARE(state->sourceCount(SamplesSource::onThisMac), 1);
        // Removes the extracted files and rescans, so later runs start from zero again.
        QDir(HubPackLibrary::packFolder(QStringLiteral("quon"))).removeRecursively();
        HubPackContents::shared().scanDisk(QStringLiteral("quon"), true);
        QTRY_COMPARE(HubPackContents::shared().materialisedCount(QStringLiteral("quon")), 0);
    }
};

// Runs both suites in one process, one after the other.
int main(int argc, char **argv)
{
    // Called before the QApplication exists, so every path and setting the tests use goes under a
    // temporary home.
    hubtest::useTemporaryHome();
    // Uses the offscreen platform unless the environment names one, so the tests run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Status bits from both suites are ORed together, so any failure makes the exit status
    // nonzero.
    int status = 0;
    {
        // Each suite lives in its own scope, so its destructor runs before the next suite starts.
        TestSamplesPage readings;
        // Both suites receive the same command-line arguments.
        status |= QTest::qExec(&readings, argc, argv);
    }
    {
        // The live suite starts its own backend in its initTestCase and owns it until destruction
        // here.
        TestSamplesPageLive live;
        status |= QTest::qExec(&live, argc, argv);
    }
    // Returns the combined status of both suites.
    return status;
}

#include "tst_samplespage.moc"
