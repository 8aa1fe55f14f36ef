#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

#include "../../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubIdlePaints.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "samples/screen/HubVellorBand.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubBrowseCards.h"
#include "samples/query/HubBrowseCounts.h"
#include "samples/lists/HubBrowseMenu.h"
#include "samples/lists/HubBrowseShelf.h"
#include "samples/lists/HubPackBrowser.h"
#include "samples/query/HubSamplesTab.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "samples/lists/SamplesScreenState.h"
#include "store/views/CachedRemoteImage.h"
#include "ui/KimbetTheme.h"

using hubtest::DevBackend;
using hubtest::ViewModelRig;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

SampleRow row(const QString &pack, const QString &id, std::optional<HubBrowseCategory> category,
              const QString &rowCategory = QStringLiteral("Drums"))
{
    SampleRow r;
    r.id = id;
    r.title = id;
    r.packID = pack;
    r.category = rowCategory;
    r.browseCategory = category;
    r.origin = SampleRow::Origin::packFile(pack.toUpper() + QStringLiteral("/") + id + QStringLiteral(".wav"));
    return r;
}

QList<SampleRow> rows(const QString &pack, HubBrowseCategory category, int n, const QString &rowCategory = {})
{
    QList<SampleRow> out;
    for (int i = 0; i < n; ++i)
        out << row(pack, pack + QString::number(int(category)) + QStringLiteral("-") + QString::number(i), category,
                   rowCategory.isEmpty() ? rawValue(category) : rowCategory);
    return out;
}

SamplePackIndex pack(const QString &id, const QString &name, std::optional<QDateTime> released = std::nullopt)
{
    SamplePackIndex p;
    p.id = id;
    p.name = name;
    p.releasedAt = released;
    return p;
}

QStringList words(const QList<HubBrowseCounts::Card> &cards)
{
    QStringList out;
    for (const auto &card : cards)
        out << rawValue(card.category) + QStringLiteral(":") + QString::number(card.count);
    return out;
}

QStringList ids(const QList<SamplePackIndex> &packs)
{
    QStringList out;
    for (const SamplePackIndex &p : packs)
        out << p.id;
    return out;
}

QStringList names(const QList<HubBrowsePackCard *> &cards)
{
    QStringList out;
    for (const HubBrowsePackCard *card : cards)
        out << card->name();
    return out;
}

QStringList words(const QList<HubBrowseCategoryCard *> &cards)
{
    QStringList out;
    for (const HubBrowseCategoryCard *card : cards)
        out << card->word() + QStringLiteral(":") + card->subline();
    return out;
}

bool waitFor(const std::function<bool()> &condition, TestClock *clock = nullptr, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
        if (clock && clock->pendingSleeps() > 0)
            clock->advance(100ms);
    }
    return condition();
}

QString pngFolder()
{
    const QString folder = QStringLiteral("/tmp/browse-png");
    QDir().mkpath(folder);
    return folder;
}

void render(QWidget &widget, const QString &name, QSize size = {})
{
    if (size.isValid())
        widget.resize(size);
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    QTest::qWait(20);
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(KimbetTheme::bgBase());
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    image.save(pngFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A browse page as the screen shows it: in a scrolling tab body.
void renderPage(HubBrowsePage &page, const QString &name, QSize size)
{
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setWidget(&page);
    area.viewport()->setAutoFillBackground(false);
    page.setAutoFillBackground(false);
    area.verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    render(area, name, size);
    area.takeWidget();
    page.setParent(nullptr);
}

void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Waits for every cover of the cards to settle, so the screenshots show them.
void waitForCovers(const QList<HubBrowsePackCard *> &cards)
{
    waitFor(
        [&] {
            for (HubBrowsePackCard *card : cards)
                if (card->artwork() && !card->artwork()->hasImage() && !card->artwork()->hasFailed())
                    return false;
            return true;
        },
        nullptr, 5000);
}

} // namespace

class TstSampleBrowse : public QObject
{
    Q_OBJECT

    hubtest::ReducedMotion m_motion;
    std::unique_ptr<DevBackend> m_backend;

private slots:
    void initTestCase()
    {
        m_motion.set(true);
        m_backend = std::make_unique<DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // --- against the dev backend: the directory loading, unavailable, loaded ---------------
    // (First: the directory is one store per process, and loading is its state
    // only until its first answer.)

    void browseWhileTheDirectoryLoads()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        SamplesScreenState state(&vm, nullptr);
        QCOMPARE(HubPackDirectory::shared().state().kind, HubLoadState::Kind::loading);
        HubBrowseView view(&state);
        QCOMPARE(view.categoriesTrailing(), std::nullopt);
        QCOMPARE(view.packsTrailing(), std::nullopt);
        QVERIFY(view.packNotice());
        QCOMPARE(view.packNotice()->title(), QStringLiteral("LOADING"));
        QCOMPARE(view.packNotice()->detail(), std::optional<QString>(QStringLiteral("READING THE CATALOGUE.")));
        // No pack shown and nothing counted: the notice, not placeholders.
        QVERIFY(view.categoryNotice());
        QCOMPARE(view.categoryNotice()->title(), QStringLiteral("NO SOUNDS YET"));
        QVERIFY(!view.showsShelf());
        HubPackBrowser packs(&state);
        QVERIFY(packs.notice());
        QCOMPARE(packs.notice()->title(), QStringLiteral("LOADING"));
        renderPage(view, QStringLiteral("browse-loading-980"), QSize(980, 680));
        renderPage(view, QStringLiteral("browse-loading-1600"), QSize(1600, 1000));
        renderPage(packs, QStringLiteral("packs-loading-980"), QSize(980, 680));
    }

    // Signed in as dev@ with the backend stopped and nothing cached.
    void browseWithTheCatalogueUnavailable()
    {
        ViewModelRig rig; // 127.0.0.1:9: nobody answers
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        SamplesScreenState state(&vm, nullptr);
        HubBrowseView view(&state);
        HubPackBrowser packs(&state);
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        QCOMPARE(HubPackDirectory::shared().state().kind, HubLoadState::Kind::unavailable);
        QVERIFY(HubPackDirectory::shared().packs().isEmpty());
        view.refresh();
        packs.refresh();
        QCOMPARE(view.categoriesTrailing(), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(view.packsTrailing(), std::optional<QString>(QStringLiteral("0")));
        QVERIFY(view.categoryNotice() && view.packNotice());
        QCOMPARE(view.categoryNotice()->title(), QStringLiteral("CATALOGUE NOT AVAILABLE"));
        QCOMPARE(view.categoryNotice()->detail(),
                 std::optional<QString>(
                     QStringLiteral("THE CATALOGUE COULD NOT BE REACHED. THE LAST LIST IN HAND IS STILL SHOWN.")));
        QCOMPARE(view.packNotice()->title(), QStringLiteral("CATALOGUE NOT AVAILABLE"));
        QCOMPARE(view.packNotice()->detail(), std::optional<QString>(QStringLiteral("THE CATALOGUE COULD NOT BE REACHED.")));
        QCOMPARE(packs.notice()->title(), QStringLiteral("CATALOGUE NOT AVAILABLE"));
        renderPage(view, QStringLiteral("browse-unavailable-980"), QSize(980, 680));
        renderPage(view, QStringLiteral("browse-unavailable-1600"), QSize(1600, 1000));
    }

    void browseWithTheCatalogueLoaded()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        hubtest::await(vm.sendLoginCode());
        vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        QCOMPARE(HubPackDirectory::shared().state().kind, HubLoadState::Kind::loaded);
        SamplesScreenState state(&vm, nullptr);
        HubBrowseView view(&state);

        // Packs listed, their sample lists not asked for yet: seven LOADING
        // placeholders in declared order while CATEGORIES reads 0.
        QCOMPARE(view.packsTrailing(), std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(view.categoriesTrailing(), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(words(view.categoryCardViews()),
                 QStringList({"DRUMS:LOADING", "BASS & 808:LOADING", "VOCALS:LOADING", "INSTRUMENTS:LOADING",
                              "FX:LOADING", "CONSTRUCTION KITS:LOADING", "PRESETS:LOADING"}));
        for (HubBrowseCategoryCard *card : view.categoryCardViews())
            QCOMPARE(card->share(), std::nullopt);
        QCOMPARE(names(view.packCardViews()), QStringList({"QUON", "DUST TAPE", "LOW ORBIT", "PRISM SERUM BANK", "LONG TAIL"}));
        // Sounds wait for the lists; long-tail has no cover and never loads one.
        for (HubBrowsePackCard *card : view.packCardViews())
            QVERIFY(card->subline().startsWith(QStringLiteral("LOADING  \u00B7  ")));
        QVERIFY(!view.packCardViews().at(4)->artwork());
        QVERIFY(view.packCardViews().at(0)->artwork());
        renderPage(view, QStringLiteral("browse-lists-loading-980"), QSize(980, 680));

        for (const SamplePackIndex &p : HubPackDirectory::shared().packs()) {
            QSignalSpy done(&HubPackSamples::shared(), &HubPackSamples::loadFinished);
            HubPackSamples::shared().ensureLoaded(p.id, *vm.apiClient(), true);
            QVERIFY(done.wait(20000));
        }
        QVERIFY(waitFor([&] { return view.categoryCardViews().size() < 7; }));
        // quon: Drums 6 (a drum loop among them), Bass & 808 2, Construction
        // Kits 1; dust-tape: FX 4, Drums 2; low-orbit: Instruments 2, Bass & 808 2.
        QCOMPARE(words(view.categoryCardViews()),
                 QStringList({"DRUMS:8 SOUNDS", "BASS & 808:4 SOUNDS", "FX:4 SOUNDS", "INSTRUMENTS:2 SOUNDS",
                              "CONSTRUCTION KITS:1 SOUNDS"}));
        QCOMPARE(view.categoriesTrailing(), std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(view.categoryCardViews().first()->share(), std::optional<double>(1.0));
        QCOMPARE(view.categoryCardViews().at(1)->share(), std::optional<double>(0.5));
        QCOMPARE(view.packCardViews().at(0)->subline(), QStringLiteral("9 SOUNDS  \u00B7  3 CATEGORIES"));
        QCOMPARE(view.packCardViews().at(1)->subline(), QStringLiteral("6 SOUNDS  \u00B7  2 CATEGORIES"));
        // long-tail's rows are store renders, not files of an archive, and
        // the bank's list is empty: both lists have come, so neither card
        // still reads LOADING.
        QTRY_COMPARE(view.packCardViews().at(3)->subline(), QStringLiteral("0 SOUNDS  \u00B7  0 CATEGORIES"));
        QTRY_COMPARE(view.packCardViews().at(4)->subline(), QStringLiteral("0 SOUNDS  \u00B7  0 CATEGORIES"));
        QVERIFY(!view.packCardViews().at(4)->isLoading());
        QVERIFY(!view.showsShelf());
        waitForCovers(view.packCardViews());
        renderPage(view, QStringLiteral("browse-loaded-980"), QSize(980, 680));
        renderPage(view, QStringLiteral("browse-loaded-1600"), QSize(1600, 1000));
        // The DAW plug-in band in the slot at the top.
        QVERIFY(view.bandSlot()->layout()->count() == 0);
        view.setBand(new HubVellorBand(&vm));
        QCOMPARE(view.bandSlot()->layout()->count(), 1);
        renderPage(view, QStringLiteral("browse-loaded-band-1600"), QSize(1600, 1000));

        // A category card opens SOUNDS narrowed to it and unfolds the head.
        state.collapse()->setFraction(1.0);
        state.setMenu(HubMenuRequest{});
        view.categoryCardViews().at(2)->click();
        QCOMPARE(state.tabState(), HubSamplesTab::sounds);
        QCOMPARE(state.browseKindState(), std::optional(HubBrowseCategory::fx));
        QCOMPARE(state.collapse()->fraction(), 0.0);
        QVERIFY(!state.menu());

        // A pack card opens its pack page through the screen.
        view.packCardViews().at(1)->click();
        QCOMPARE(vm.selectedSamplePackID(), std::optional<QString>(QStringLiteral("dust-tape")));
        QCOMPARE(state.tabState(), HubSamplesTab::packs);
        vm.setSelectedSamplePackID(std::nullopt);
        QStringList opened;
        view.setOnOpenPack([&](const QString &id) { opened << id; });
        view.packCardViews().at(0)->click();
        QCOMPARE(opened, QStringList({"quon"}));

        // PACKS: "qu" leaves QUON; a search nothing matches says so.
        state.setTabState(HubSamplesTab::packs);
        HubPackBrowser packs(&state);
        QCOMPARE(names(packs.packCardViews()), QStringList({"QUON", "DUST TAPE", "LOW ORBIT", "PRISM SERUM BANK", "LONG TAIL"}));
        waitForCovers(packs.packCardViews());
        renderPage(packs, QStringLiteral("packs-grid-980"), QSize(980, 680));
        renderPage(packs, QStringLiteral("packs-grid-1600"), QSize(1600, 1000));
        state.setQuery(QStringLiteral("qu"));
        packs.refresh();
        QCOMPARE(names(packs.packCardViews()), QStringList({"QUON"}));
        state.setQuery(QStringLiteral("zz"));
        packs.refresh();
        QVERIFY(packs.packCardViews().isEmpty());
        QVERIFY(packs.notice());
        QCOMPARE(packs.notice()->title(), QStringLiteral("NO PACK MATCHES THIS SEARCH"));
        QCOMPARE(packs.notice()->detail(), std::optional<QString>(QStringLiteral("CLEAR THE SEARCH TO SEE EVERY PACK.")));
        renderPage(packs, QStringLiteral("packs-nomatch-980"), QSize(980, 680));
        renderPage(packs, QStringLiteral("packs-nomatch-1600"), QSize(1600, 1000));
        state.setQuery(QString());
        packs.refresh();
        QCOMPARE(packs.packCardViews().size(), 5);
        opened.clear();
        packs.setOnOpenPack([&](const QString &id) { opened << id; });
        packs.packCardViews().at(2)->click();
        QCOMPARE(opened, QStringList({"low-orbit"}));
    }

    // --- vocabularies and counting ----------------------------------------------------------

    void tabIdentifiers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab");
        QTest::newRow("browse") << "browse" << int(HubSamplesTab::browse);
        QTest::newRow("sounds") << "sounds" << int(HubSamplesTab::sounds);
        QTest::newRow("favorites") << "favorites" << int(HubSamplesTab::favorites);
        QTest::newRow("packs") << "packs" << int(HubSamplesTab::packs);
        QTest::newRow("capital first letter") << "Favorites" << -1;
        QTest::newRow("british form") << "favourites" << -1;
        QTest::newRow("word shown") << "PACKS" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void tabIdentifiers()
    {
        QFETCH(QString, text);
        QFETCH(int, tab);
        const auto parsed = hubSamplesTabFromRawValue(text);
        QCOMPARE(parsed ? int(*parsed) : -1, tab);
        if (parsed)
            QCOMPARE(rawValue(*parsed), text);
    }

    void countsAndCardOrder()
    {
        HubBrowseCounts none({row("p", "a", std::nullopt), row("p", "b", std::nullopt)});
        QVERIFY(none.byCategory.isEmpty());
        QCOMPARE(none.unassigned, 2);
        QCOMPARE(none.total, 2);
        QVERIFY(none.cards().isEmpty());

        QList<SampleRow> mixed = rows("p", HubBrowseCategory::drums, 5) + rows("p", HubBrowseCategory::fx, 5)
            + rows("p", HubBrowseCategory::vocals, 9);
        mixed << row("p", "loose", std::nullopt);
        HubBrowseCounts counts(mixed);
        QCOMPARE(counts.total, 20);
        QCOMPARE(counts.unassigned, 1);
        QCOMPARE(words(counts.cards()), QStringList({"Vocals:9", "Drums:5", "FX:5"}));

        // Equal counts: by the upper-cased word, whatever the map's order.
        QList<SampleRow> one;
        const QList<HubBrowseCategory> reversed{HubBrowseCategory::presets, HubBrowseCategory::constructionKits,
                                                HubBrowseCategory::fx, HubBrowseCategory::instruments,
                                                HubBrowseCategory::vocals, HubBrowseCategory::bass,
                                                HubBrowseCategory::drums};
        for (HubBrowseCategory category : reversed)
            one += rows("p", category, 1);
        QCOMPARE(words(HubBrowseCounts(one).cards()),
                 QStringList({"Bass & 808:1", "Construction Kits:1", "Drums:1", "FX:1", "Instruments:1", "Presets:1",
                              "Vocals:1"}));

        // An entry its owner set to 0 (or below) makes no card.
        counts.byCategory[HubBrowseCategory::drums] = 0;
        counts.byCategory[HubBrowseCategory::fx] = -2;
        QCOMPARE(words(counts.cards()), QStringList({"Vocals:9"}));

        const HubBrowseCounts::Card a{HubBrowseCategory::fx, 5};
        const HubBrowseCounts::Card b{HubBrowseCategory::fx, 5};
        const HubBrowseCounts::Card c{HubBrowseCategory::fx, 6};
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
        QSet<HubBrowseCounts::Card> set{a, b, c};
        QCOMPARE(set.size(), 2);
    }

    void shelf_data()
    {
        QTest::addColumn<QList<int>>("offsetsSeconds"); // before the cut-off when negative; -1e9: no date
        QTest::addColumn<QStringList>("shown");
        const int none = -1'000'000'000;
        QTest::newRow("two this week") << QList<int>{3600, 7200} << QStringList();
        QTest::newRow("three this week, input order") << QList<int>{7200, 3600, 86400} << QStringList({"p0", "p1", "p2"});
        QTest::newRow("at the cut-off") << QList<int>{0, 10, 20} << QStringList({"p0", "p1", "p2"});
        QTest::newRow("a second before") << QList<int>{-1, 10, 20} << QStringList();
        QTest::newRow("a second before, three others") << QList<int>{-1, 10, 20, 30} << QStringList({"p1", "p2", "p3"});
        QTest::newRow("undated skipped") << QList<int>{none, 10, 20, none, 30} << QStringList({"p1", "p2", "p4"});
        QTest::newRow("old packs") << QList<int>{-86400, -1, -7200} << QStringList();
    }

    void shelf()
    {
        QFETCH(QList<int>, offsetsSeconds);
        QFETCH(QStringList, shown);
        const QDateTime now(QDate(2026, 6, 10), QTime(15, 30), Qt::LocalTime);
        const QDateTime cutOff = now.addDays(-7);
        QList<SamplePackIndex> packs;
        for (int i = 0; i < offsetsSeconds.size(); ++i) {
            const int offset = offsetsSeconds.at(i);
            packs << pack(QStringLiteral("p") + QString::number(i), QStringLiteral("P"),
                          offset == -1'000'000'000 ? std::nullopt : std::optional(cutOff.addSecs(offset)));
        }
        QCOMPARE(ids(HubBrowseShelf::newThisWeek(packs, now)), shown);
    }

    void shelfWithoutAValidNow()
    {
        const QDateTime soon = QDateTime::currentDateTime();
        const QList<SamplePackIndex> packs{pack("a", "A", soon), pack("b", "B", soon), pack("c", "C", soon)};
        QCOMPARE(HubBrowseShelf::newThisWeek(packs, soon).size(), 3);
        QVERIFY(HubBrowseShelf::newThisWeek(packs, QDateTime()).isEmpty());
    }

    // Summer time begins inside the week: the cut-off stays on the same
    // wall-clock hour seven calendar days back, an hour away from 7 × 86,400 s.
    void shelfAcrossADaylightSavingChange()
    {
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        const QDateTime now(QDate(2026, 3, 31), QTime(12, 0), Qt::LocalTime);
        if (now.offsetFromUtc() != 7200 || now.addDays(-7).offsetFromUtc() != 3600) {
            qputenv("TZ", saved);
            tzset();
            QSKIP("no Europe/Berlin time zone data here");
        }
        const QDateTime calendar = QDateTime(QDate(2026, 3, 24), QTime(12, 0), Qt::LocalTime); // 11:00 UTC
        const QDateTime seconds = now.addSecs(-7 * 86400);                                      // 10:00 UTC
        QCOMPARE(calendar.toSecsSinceEpoch() - seconds.toSecsSinceEpoch(), 3600);
        const QDateTime between = seconds.addSecs(1800);
        const QList<SamplePackIndex> packs{pack("between", "B", between), pack("x", "X", now), pack("y", "Y", now),
                                           pack("z", "Z", now), pack("edge", "E", calendar)};
        QCOMPARE(ids(HubBrowseShelf::newThisWeek(packs, now)), QStringList({"x", "y", "z", "edge"}));
        // The same instant handed in as UTC reads the same in local time.
        QCOMPARE(ids(HubBrowseShelf::newThisWeek(packs, now.toUTC())), QStringList({"x", "y", "z", "edge"}));
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    }

    void matchingPacks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("matched");
        QTest::newRow("empty: all") << "" << "en_US" << QStringList({"quon", "dust", "two", "ist"});
        QTest::newRow("qu") << "qu" << "en_US" << QStringList({"quon"});
        QTest::newRow("upper case typed") << "DUS" << "en_US" << QStringList({"dust"});
        QTest::newRow("spaces as typed") << "  " << "en_US" << QStringList({"two"});
        QTest::newRow("one space") << " " << "en_US" << QStringList({"dust", "two"});
        QTest::newRow("nothing") << "zz" << "en_US" << QStringList();
        // Folded in the user's locale: in Turkish "I" lowers to dotless "ı".
        QTest::newRow("turkish dotless i") << "\u0131st" << "tr_TR" << QStringList({"ist"});
        QTest::newRow("dotless i elsewhere") << "\u0131st" << "en_US" << QStringList();
    }

    void matchingPacks()
    {
        QFETCH(QString, query);
        QFETCH(QString, locale);
        QFETCH(QStringList, matched);
        QList<SamplesPackEntry> entries;
        for (const auto &[id, name] : QList<std::pair<QString, QString>>{
                 {"quon", "QUON"}, {"dust", "Dust Tape"}, {"two", "TWO  SPACES"}, {"ist", "ISTANBUL"}})
            entries << SamplesPackEntry{pack(id, name), std::nullopt};
        QStringList out;
        for (const SamplesPackEntry &entry : HubPackBrowser::matchingPacks(entries, query, QLocale(locale)))
            out << entry.id();
        QCOMPARE(out, matched);
    }

    // --- menu, tab row, notice ----------------------------------------------------------------

    void menuRows()
    {
        QList<HubSamplesTab> picked;
        HubBrowseMenu empty(HubSamplesTab::sounds, {}, true, [&](HubSamplesTab tab) { picked << tab; });
        QCOMPARE(empty.width(), 272);
        for (HubSamplesTab tab : allHubSamplesTabs()) {
            QVERIFY(empty.row(tab));
            QCOMPARE(empty.row(tab)->word(), displayWord(tab));
            QCOMPARE(empty.row(tab)->trailing(), QString());
            QCOMPARE(empty.row(tab)->isSelected(), tab == HubSamplesTab::sounds);
            QCOMPARE(empty.row(tab)->height(), 30);
        }
        HubBrowseMenu counted(HubSamplesTab::browse, {{HubSamplesTab::packs, 0}, {HubSamplesTab::sounds, 12}}, false,
                              {});
        QCOMPARE(counted.row(HubSamplesTab::packs)->trailing(), QStringLiteral("0"));
        QCOMPARE(counted.row(HubSamplesTab::sounds)->trailing(), QStringLiteral("12"));
        QCOMPARE(counted.row(HubSamplesTab::browse)->trailing(), QString());
        QCOMPARE(counted.width(), 272);
        QVERIFY(!counted.showsDivider());

        // A click on the selected row still reports it.
        empty.row(HubSamplesTab::sounds)->click();
        empty.row(HubSamplesTab::packs)->click();
        QCOMPARE(picked, QList<HubSamplesTab>({HubSamplesTab::sounds, HubSamplesTab::packs}));
        // The menu itself does not move: the owner hands in the new selection.
        QVERIFY(empty.row(HubSamplesTab::sounds)->isSelected());

        empty.resize(272, 200);
        empty.show();
        HubBrowseMenuRow *selected = empty.row(HubSamplesTab::sounds);
        HubBrowseMenuRow *other = empty.row(HubSamplesTab::favorites);
        QCOMPARE(other->wordColor(), KimbetTheme::textMid());
        QCOMPARE(other->groundColor(), QColor(Qt::transparent));
        hover(other, true);
        QCOMPARE(other->wordColor(), KimbetTheme::textHi());
        QCOMPARE(other->groundColor(), KimbetTheme::sidebarActive());
        QCOMPARE(other->trailingColor(), KimbetTheme::textLow());
        hover(selected, true);
        QCOMPARE(selected->wordColor(), KimbetTheme::textWhite());
        QCOMPARE(selected->trailingColor(), KimbetTheme::textHi());
        QCOMPARE(selected->groundColor(), KimbetTheme::sidebarActive());
        render(empty, QStringLiteral("menu-hover"), QSize(272, 200));
        hover(selected, false);
        hover(other, false);
        QCOMPARE(other->groundColor(), QColor(Qt::transparent));
        counted.setSelection(HubSamplesTab::packs);
        render(counted, QStringLiteral("menu-counts-no-divider"), QSize(272, 160));
    }

    void menuFollowsTheScreen()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        SamplesScreenState state(&vm, nullptr);
        HubBrowseMenu menu(&state);
        HubBrowseTabRow tabs(&state);
        QVERIFY(menu.showsDivider());
        QCOMPARE(menu.selection(), HubSamplesTab::browse);
        QVERIFY(menu.counts().isEmpty());
        tabs.tab(HubSamplesTab::favorites)->click();
        QCOMPARE(state.tabState(), HubSamplesTab::favorites);
        QCOMPARE(tabs.selection(), HubSamplesTab::favorites);
        QCOMPARE(menu.selection(), HubSamplesTab::favorites);
        QVERIFY(menu.row(HubSamplesTab::favorites)->isSelected());
        menu.row(HubSamplesTab::packs)->click();
        QCOMPARE(state.tabState(), HubSamplesTab::packs);
        QVERIFY(tabs.tab(HubSamplesTab::packs)->isSelected());
        // The screen's own pick replaces the stand-in.
        QList<HubSamplesTab> picked;
        menu.setOnSelect([&](HubSamplesTab tab) { picked << tab; });
        menu.row(HubSamplesTab::browse)->click();
        QCOMPARE(picked, QList<HubSamplesTab>({HubSamplesTab::browse}));
        render(menu, QStringLiteral("menu-wide"), QSize(272, 200));
    }

    void tabRow()
    {
        QList<HubSamplesTab> picked;
        HubBrowseTabRow row(HubSamplesTab::sounds, [&](HubSamplesTab tab) { picked << tab; });
        row.resize(600, 40);
        row.show();
        QTest::qWait(5);
        QList<int> lefts;
        for (HubSamplesTab tab : allHubSamplesTabs()) {
            HubBrowseTab *button = row.tab(tab);
            QVERIFY(button);
            QCOMPARE(button->isUnderlined(), tab == HubSamplesTab::sounds);
            QCOMPARE(button->wordColor(), tab == HubSamplesTab::sounds ? KimbetTheme::textWhite() : KimbetTheme::textMid());
            QCOMPARE(button->size(), button->sizeHint());
            lefts << button->x();
        }
        // At the leading end, 24 points apart.
        QCOMPARE(lefts.first(), 0);
        QCOMPARE(row.tab(HubSamplesTab::sounds)->x(),
                 row.tab(HubSamplesTab::browse)->x() + row.tab(HubSamplesTab::browse)->width() + 24);
        row.tab(HubSamplesTab::sounds)->click();
        row.tab(HubSamplesTab::browse)->click();
        QCOMPARE(picked, QList<HubSamplesTab>({HubSamplesTab::sounds, HubSamplesTab::browse}));
        QCOMPARE(row.selection(), HubSamplesTab::sounds);
        render(row, QStringLiteral("tabrow-narrow"), QSize(600, 40));
    }

    void emptyWord()
    {
        HubEmptyWord both(QStringLiteral("NO SOUNDS YET"), QStringLiteral("DETAIL"));
        HubEmptyWord alone(QStringLiteral("NO SOUNDS YET"));
        const int title = QFontMetrics(HubEmptyWord::titleFont()).height();
        QVERIFY(std::abs(alone.sizeHint().height() - (64 + title)) <= 1);
        QVERIFY(both.sizeHint().height() > alone.sizeHint().height() + 10);
        QCOMPARE(alone.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }

    // --- cards and grid -----------------------------------------------------------------------

    void categoryCard_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<double>>("share");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("subline");
        QTest::addColumn<double>("fill");
        QTest::newRow("count") << 12 << std::optional<double>(0.5) << false << "12 SOUNDS" << 0.5;
        QTest::newRow("loading over a count") << 12 << std::optional<double>() << true << "LOADING" << 0.0;
        QTest::newRow("share above 1") << 3 << std::optional<double>(1.7) << false << "3 SOUNDS" << 1.0;
        QTest::newRow("share below 0") << 3 << std::optional<double>(-0.2) << false << "3 SOUNDS" << 0.0;
        QTest::newRow("share absent") << 0 << std::optional<double>() << false << "0 SOUNDS" << 0.0;
    }

    void categoryCard()
    {
        QFETCH(int, count);
        QFETCH(std::optional<double>, share);
        QFETCH(bool, loading);
        QFETCH(QString, subline);
        QFETCH(double, fill);
        int clicks = 0;
        HubBrowseCategoryCard card(QStringLiteral("DRUMS"), count, share, loading, [&] { ++clicks; });
        QCOMPARE(card.subline(), subline);
        QCOMPARE(card.barFill(), fill);
        card.resize(300, card.sizeHint().height());
        card.show();
        QCOMPARE(card.borderColor(), KimbetTheme::strokeSoft());
        hover(&card, true);
        QCOMPARE(card.borderColor(), KimbetTheme::strokeHover());
        QTest::mouseClick(&card, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        render(card, QStringLiteral("card-category-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
               QSize(300, card.sizeHint().height()));
    }

    // Shown and left alone, a pack card paints once and then never again,
    // its border and cover included (a border repainted from the card's own
    // paint kept the BROWSE and PACKS pages painting for ever).
    void packCardAtRest()
    {
        QWidget window;
        window.resize(560, 260);
        HubBrowsePackCard plain(QStringLiteral("QUON"), 9, 3, std::nullopt, {}, &window);
        plain.setGeometry(0, 0, 270, plain.heightForWidth(270));
        HubBrowsePackCard covered(QStringLiteral("DUST"), std::nullopt, 0,
                                  QUrl(QStringLiteral("http://127.0.0.1:9/a.png")), {}, &window);
        covered.setGeometry(280, 0, 270, covered.heightForWidth(270));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hubtest::IdlePaints paints(&window);
        const int idle = paints.during(300, 400);
        QVERIFY2(idle == 0, qPrintable(QString::number(idle) + QStringLiteral(" paints at rest, last ") + paints.last()));
        // A change of hover paints while its fade runs and stops with it.
        // (The pointer of the offscreen screen may rest on the card already.)
        paints.reset();
        hover(&plain, !plain.isHovering());
        QTRY_VERIFY(paints.count() > 0);
        QCOMPARE(paints.during(400, 300), 0);
    }

    void packCard()
    {
        HubBrowsePackCard loading(QStringLiteral("QUON"), std::nullopt, 4, std::nullopt, {});
        QCOMPARE(loading.subline(), QStringLiteral("LOADING  \u00B7  4 CATEGORIES"));
        QVERIFY(!loading.artwork());
        HubBrowsePackCard counted(QStringLiteral("QUON"), 120, 0, std::nullopt, {});
        QCOMPARE(counted.subline(), QStringLiteral("120 SOUNDS  \u00B7  0 CATEGORIES"));
        QVERIFY(counted.subline().endsWith(QStringLiteral("0 CATEGORIES")));
        // 16:9 artwork over the two text lines.
        QVERIFY(counted.hasHeightForWidth());
        QVERIFY(counted.heightForWidth(320) >= 180 + 28);
        QCOMPARE(counted.heightForWidth(640) - counted.heightForWidth(320), 180);
        int clicks = 0;
        HubBrowsePackCard withCover(QStringLiteral("DUST"), 3, 1, QUrl(QStringLiteral("http://127.0.0.1:9/a.png")),
                                    [&] { ++clicks; });
        QVERIFY(withCover.artwork());
        withCover.resize(320, withCover.heightForWidth(320));
        withCover.show();
        QCOMPARE(withCover.artwork()->geometry(), QRect(0, 0, 320, 180));
        QTest::mouseClick(&withCover, Qt::LeftButton, {}, QPoint(100, 60));
        QCOMPARE(clicks, 1);
        withCover.setFields(QStringLiteral("DUST"), 3, 1, std::nullopt);
        QVERIFY(!withCover.artwork());
        // A list that came empty counts 0; one that failed with nothing in
        // hand has no count; one still coming reads LOADING even with rows.
        withCover.setFields(QStringLiteral("DUST"), 0, 0, std::nullopt, false);
        QCOMPARE(withCover.subline(), QStringLiteral("0 SOUNDS  \u00B7  0 CATEGORIES"));
        withCover.setFields(QStringLiteral("DUST"), std::nullopt, 0, std::nullopt, false);
        QCOMPARE(withCover.subline(), QStringLiteral("-  \u00B7  0 CATEGORIES"));
        withCover.setFields(QStringLiteral("DUST"), std::nullopt, 2, std::nullopt, true);
        QCOMPARE(withCover.subline(), QStringLiteral("LOADING  \u00B7  2 CATEGORIES"));
        withCover.setFields(QStringLiteral("DUST"), 5, 2, std::nullopt, true);
        QCOMPARE(withCover.subline(), QStringLiteral("5 SOUNDS  \u00B7  2 CATEGORIES"));
        render(loading, QStringLiteral("card-pack-no-cover"), QSize(320, loading.heightForWidth(320)));
    }

    void gridLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrower than a card") << 200 << 1;
        QTest::newRow("one card") << 240 << 1;
        QTest::newRow("just short of two") << 487 << 1;
        QTest::newRow("two") << 488 << 2;
        QTest::newRow("980 page") << 932 << 3;
        QTest::newRow("1600 page") << 1280 << 5;
    }

    void gridLayout()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(HubCardGridLayout::columns(width), columns);
        QWidget host;
        auto *grid = new HubCardGridLayout(&host);
        QList<HubBrowseCategoryCard *> cards;
        for (int i = 0; i < 7; ++i) {
            cards << new HubBrowseCategoryCard(QStringLiteral("C"), i, std::nullopt, false, {});
            grid->addWidget(cards.last());
        }
        const int h = HubBrowseCategoryCard::cardHeight();
        const int rowsNeeded = (7 + columns - 1) / columns;
        QCOMPARE(grid->heightForWidth(width), rowsNeeded * h + (rowsNeeded - 1) * 8);
        grid->setGeometry(QRect(0, 0, width, grid->heightForWidth(width)));
        // Rows fill the width; gaps of 8 between columns and rows.
        QCOMPARE(cards.at(0)->x(), 0);
        QCOMPARE(cards.at(columns - 1)->geometry().right(), width - 1);
        if (columns > 1)
            QCOMPARE(cards.at(1)->x() - cards.at(0)->geometry().right() - 1, 8);
        if (rowsNeeded > 1)
            QCOMPARE(cards.at(columns)->y(), h + 8);
        for (HubBrowseCategoryCard *card : cards)
            QVERIFY(card->width() >= std::min(width, 240) - 1);
    }

    // On a very wide page (2400 x 1300) five cards share the row instead of
    // keeping five least-width columns in its first half.
    void fewCardsShareAWideRow()
    {
        const int width = 2400 - 48 - 296;
        QCOMPARE(HubCardGridLayout::columns(width), 8);
        QWidget host;
        auto *grid = new HubCardGridLayout(&host);
        QList<HubBrowseCategoryCard *> cards;
        for (int i = 0; i < 5; ++i) {
            cards << new HubBrowseCategoryCard(QStringLiteral("C"), i, std::nullopt, false, {});
            grid->addWidget(cards.last());
        }
        grid->setGeometry(QRect(0, 0, width, grid->heightForWidth(width)));
        QCOMPARE(cards.first()->x(), 0);
        QCOMPARE(cards.last()->geometry().right(), width - 1);
        for (int i = 1; i < cards.size(); ++i) {
            QCOMPARE(cards.at(i)->y(), 0);
            QCOMPARE(cards.at(i)->x() - cards.at(i - 1)->geometry().right() - 1, 8);
            QVERIFY(std::abs(cards.at(i)->width() - cards.first()->width()) <= 1);
        }
    }

    // --- the pages over staged stores -----------------------------------------------------------

    void categoryPlaceholders()
    {
        HubPackSamples::shared().apply({}, QStringLiteral("ph-loaded"), QStringLiteral("live"));
        HubPackSamples::shared().markUnavailable(QStringLiteral("ph-broken"), QStringLiteral("offline"));
        const HubBrowseCounts nothing;
        // A pack without a list state, or loading: placeholders.
        auto cards = HubBrowseView::categoryCards(nothing, {pack("ph-loaded", "A"), pack("ph-never", "B")});
        QCOMPARE(cards.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(cards.at(i).category, allHubBrowseCategories().at(i));
            QVERIFY(cards.at(i).isLoading);
            QCOMPARE(cards.at(i).count, 0);
            QCOMPARE(cards.at(i).share, std::nullopt);
        }
        // Lists loaded or unavailable: no placeholders.
        QVERIFY(HubBrowseView::categoryCards(nothing, {pack("ph-loaded", "A"), pack("ph-broken", "B")}).isEmpty());
        QVERIFY(HubBrowseView::categoryCards(nothing, {}).isEmpty());
        // Counted rows win over a loading list.
        HubBrowseCounts some(rows("x", HubBrowseCategory::fx, 2) + rows("x", HubBrowseCategory::drums, 4));
        cards = HubBrowseView::categoryCards(some, {pack("ph-never", "B")});
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.at(0).word, QStringLiteral("DRUMS"));
        QCOMPARE(cards.at(0).share, std::optional<double>(1.0));
        QCOMPARE(cards.at(1).share, std::optional<double>(0.5));
        QVERIFY(!cards.at(1).isLoading);
    }

    void everyListFailedSaysNoSoundsYet()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubPackDirectory::shared().apply({pack("nf-a", "A"), pack("nf-b", "B")}, QStringLiteral("test"));
        HubPackSamples::shared().markUnavailable(QStringLiteral("nf-a"), QStringLiteral("offline"));
        HubPackSamples::shared().markUnavailable(QStringLiteral("nf-b"), QStringLiteral("offline"));
        SamplesScreenState state(&vm, nullptr);
        HubBrowseView view(&state);
        QVERIFY(view.categoryNotice());
        QCOMPARE(view.categoryNotice()->title(), QStringLiteral("NO SOUNDS YET"));
        QCOMPARE(view.categoryNotice()->detail(),
                 std::optional<QString>(QStringLiteral("A PACK'S SOUNDS APPEAR HERE ONCE THE CATALOGUE ANSWERS FOR IT.")));
        QCOMPARE(view.packsTrailing(), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(names(view.packCardViews()), QStringList({"A", "B"}));
        // An empty directory that answered: no packs yet.
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
        view.refresh();
        QVERIFY(view.packNotice());
        QCOMPARE(view.packNotice()->title(), QStringLiteral("NO PACKS YET"));
        QCOMPARE(view.packNotice()->detail(),
                 std::optional<QString>(QStringLiteral("PACKS YOU OWN AND PACKS IN THE STORE BOTH APPEAR HERE.")));
        HubPackBrowser packs(&state);
        QCOMPARE(packs.notice()->title(), QStringLiteral("NO PACKS YET"));
    }

    // Three packs released this week show the shelf after ALL PACKS; two do not.
    void newThisWeekShelf()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        const QDateTime now = rig.clock.now();
        QList<SamplePackIndex> packs{pack("nw-a", "Alpha", now.addDays(-1)), pack("nw-b", "Beta", now.addDays(-30)),
                                     pack("nw-c", "Gamma", now.addSecs(-3600)), pack("nw-d", "Delta")};
        for (const SamplePackIndex &p : packs)
            HubPackSamples::shared().apply(rows(p.id, HubBrowseCategory::drums, 3, QStringLiteral("Kicks"))
                                               + rows(p.id, HubBrowseCategory::vocals, 2, QStringLiteral("Vox")),
                                           p.id, QStringLiteral("live"));
        HubPackDirectory::shared().apply(packs, QStringLiteral("test"));
        SamplesScreenState state(&vm, nullptr);
        HubBrowseView view(&state);
        QVERIFY(!view.showsShelf());
        QCOMPARE(view.shelfTrailing(), std::nullopt);
        renderPage(view, QStringLiteral("browse-no-shelf-980"), QSize(980, 680));

        packs[3].releasedAt = now.addDays(-7).addSecs(60);
        HubPackDirectory::shared().apply(packs, QStringLiteral("test"));
        QVERIFY(waitFor([&] { return view.showsShelf(); }));
        QCOMPARE(view.shelfTrailing(), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(names(view.shelfCardViews()), QStringList({"ALPHA", "GAMMA", "DELTA"}));
        QCOMPARE(names(view.packCardViews()), QStringList({"ALPHA", "BETA", "GAMMA", "DELTA"}));
        QCOMPARE(view.packCardViews().first()->subline(), QStringLiteral("5 SOUNDS  \u00B7  2 CATEGORIES"));
        QCOMPARE(words(view.categoryCardViews()), QStringList({"DRUMS:12 SOUNDS", "VOCALS:8 SOUNDS"}));
        renderPage(view, QStringLiteral("browse-shelf-980"), QSize(980, 680));
        renderPage(view, QStringLiteral("browse-shelf-980-tall"), QSize(980, 1400));
        renderPage(view, QStringLiteral("browse-shelf-1600"), QSize(1600, 1000));
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
    }

    void cleanupTestCase() { m_backend.reset(); }
};

HUB_TEST_WIDGETS_MAIN(TstSampleBrowse)
#include "tst_samplebrowse.moc"
