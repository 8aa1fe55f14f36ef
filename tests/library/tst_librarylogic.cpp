/*
 * Tests the library screen logic: how a product row, resolved against readings about the queue,
 * transfers, installs and the device, becomes an install case, a status word, a progress-button
 * word and a rail colour, and how that status picks the plate's action buttons. Most cases build
 * their facts by hand through plugin, pack, row and World and call the static functions directly.
 * A few go through a real HubViewModel from ViewModelRig, loaded by loadRows, with PackStandIn in
 * place of the pack actions. The rest cover list sorting, grouping and selection, the shelf
 * rotation over a global launch index, layout arithmetic and the spec cells and dates on the
 * plate.
 */
#include <time.h>

#include <QtTest>

#include "HubTestHome.h"
#include "PackStandIn.h"
#include "../state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "downloads/InstallationInventory.h"
#include "core/SamplePackIndex.h"
#include "library/HubLibraryLayout.h"
#include "state/HubLibraryLists.h"
#include "state/HubPackActions.h"
#include "library/HubPlateActions.h"
#include "library/HubPlateFacts.h"
#include "state/HubProductStatus.h"
#include "store/HubShelfRotation.h"
#include "ui/KimbetTheme.h"

using hubtest::PackStandIn;
using hubtest::ViewModelRig;
using C = HubProductStatus::Case;

namespace {

// The name falls back to the id, so a short name or sort key can be steered through the id alone;
// version 1.0.0 is what row() copies into installedVersion.
Product plugin(const QString &id, const QString &name = {})
{
    Product p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.category = ProductCategory::plugin;
    p.latestVersion = QStringLiteral("1.0.0");
    return p;
}

// The same minimal product, but as a sample pack, which resolve() and the plate words treat
// differently from a plug-in.
Product pack(const QString &id)
{
    Product p = plugin(id);
    p.category = ProductCategory::samplePack;
    return p;
}

// An installed row gets installedVersion equal to latestVersion, so it reads as up to date; a test
// that needs a pending update overwrites installedVersion afterwards, as brellOld does.
ProductItem row(const Product &p, bool installed = false)
{
    ProductItem item;
    item.product = p;
    item.isInstalled = installed;
    if (installed)
        item.installedVersion = p.latestVersion;
    return item;
}

// A total of nullopt stands for an unknown size, which leaves the status word without a
// percentage.
DownloadProgress reading(qint64 done, std::optional<qint64> total)
{
    DownloadProgress r;
    r.downloadedBytes = done;
    r.totalBytes = total;
    return r;
}

// The state a row is resolved against, written as plain facts.
struct World
{
    // Each field answers one question resolve() asks; the defaults describe a product with nothing
    // going on.
    std::optional<HubDeviceReading> device;
    bool queued = false;
    std::optional<DownloadProgress> transfer;
    std::optional<DownloadItem::State> newest;
    bool watch = false;
    bool uninstalling = false;
    bool readyInstaller = false;
    bool archive = false;

    // Every lambda captures a copy of its field, so a Readings built here keeps its answers when
    // the World changes later, and each lambda ignores its id or product argument, giving every
    // row the same answer.
    HubProductStatus::Readings readings() const
    {
        HubProductStatus::Readings r;
        r.device = [d = device] { return d; };
        r.queued = [q = queued](const QString &) { return q; };
        r.transfer = [t = transfer](const Product &) { return t; };
        r.newestEntry = [n = newest](const QString &) { return n; };
        r.installWatch = [w = watch](const QString &) { return w; };
        r.uninstalling = [u = uninstalling](const QString &) { return u; };
        r.readyInstaller = [x = readyInstaller](const Product &) { return x; };
        r.archiveOnDisk = [a = archive](const Product &) { return a; };
        return r;
    }
};

// Every id in owned becomes an active OwnedProduct, and the version record is a failure, so no
// assistant release is known; the call waits until the load has finished before the rows are read.
QList<Product> loadRows(HubViewModel &vm, const QList<Product> &products, const QStringList &owned = {})
{
    QList<OwnedProduct> ownedRows;
    for (const QString &id : owned) {
        OwnedProduct o;
        o.productId = id;
        o.status = QStringLiteral("active");
        ownedRows.append(o);
    }
    const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
        std::make_exception_ptr(std::runtime_error("no assistant record")));
    hubtest::await(vm.load(products, ownedRows, noRelease, false, {}));
    return products;
}

} // namespace

Q_DECLARE_METATYPE(ProductItem)
Q_DECLARE_METATYPE(HubProductStatus)

class TestLibraryLogic : public QObject
{
    Q_OBJECT

private slots:
    // The world column is a selector that resolveSteps turns into a World through its switch, and
    // install is the expected Case as an int.
    void resolveSteps_data()
    {
        QTest::addColumn<ProductItem>("item");
        QTest::addColumn<int>("world");
        QTest::addColumn<int>("install");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QColor>("colour");

        // The same colour is passed to railColor in resolveSteps, so a row expecting accent means
        // the caller's colour comes back unchanged.
        const QColor accent(10, 200, 30);
        const Product brell = plugin(QStringLiteral("BRELL"));
        Product brellUpdate = brell;
        brellUpdate.latestVersion = QStringLiteral("9.0.0");
        Product orsel = plugin(QStringLiteral("orsel"));
        // The progress-button word every row expects unless the product is installed and gets an
        // update, when UPDATING plus an ellipsis takes its place.
        const QString dl = QStringLiteral("DOWNLOADING") + QChar(0x2026);

        // World 0 sets both the queue and a ready installer; the expected QUEUED shows the queue
        // wins.
        QTest::newRow("queued beats ready installer") << row(plugin("a")) << 0 << int(C::queued) << "QUEUED" << dl << KimbetTheme::textMid();
        // World 1 has a failed newest entry, yet orsel still resolves to ready and shows COMING
        // SOON rather than a failure.
        QTest::newRow("orsel coming soon") << row(orsel) << 1 << int(C::ready) << "COMING SOON" << dl << KimbetTheme::textMid();
        QTest::newRow("no total") << row(plugin("a")) << 2 << int(C::downloading) << "DOWNLOADING" << dl << accent;
        // 42 bytes done of 100 gives 0.42, shown as 42% in both the status word and the button
        // word.
        QTest::newRow("42 percent") << row(plugin("a")) << 3 << int(C::downloading) << "DOWNLOADING 42%" << dl + " 42%" << accent;
        // Only the newest entry is consulted, and a cancelled one leaves the row ready, reading
        // NOT INSTALLED.
        QTest::newRow("newest cancelled over older paused") << row(plugin("a")) << 4 << int(C::ready) << "NOT INSTALLED" << dl << KimbetTheme::textMid();
        QTest::newRow("paused") << row(plugin("a")) << 5 << int(C::paused) << "PAUSED" << dl << KimbetTheme::statusWarn();
        QTest::newRow("installed after failed download") << row(plugin("a"), true) << 6 << int(C::installed) << "INSTALLED" << dl << KimbetTheme::statusOk();
        // A failed transfer is a failed download, not a failed install.
        QTest::newRow("failed not installed") << row(plugin("a")) << 6 << int(C::failed) << "DOWNLOAD FAILED" << dl << KimbetTheme::statusError();
        // A removal reads as a removal.
        QTest::newRow("uninstalling") << row(plugin("a"), true) << 7 << int(C::installing) << "REMOVING..." << dl << KimbetTheme::textMid();
        QTest::newRow("install watch") << row(plugin("a")) << 8 << int(C::installing) << "INSTALLING..." << dl << KimbetTheme::textMid();
        // A ready installer on an installed plug-in switches the button word to UPDATING and the
        // rail to the brand colour.
        QTest::newRow("ready installer, installed") << row(plugin("a"), true) << 9 << int(C::ready) << "READY TO INSTALL" << "UPDATING" + QString(QChar(0x2026)) << KimbetTheme::brand();
        QTest::newRow("pack on disk") << row(pack("p")) << 10 << int(C::installed) << "DOWNLOADED" << dl << KimbetTheme::statusOk();
        // A pack archive on disk outranks a failed newest entry: still installed and DOWNLOADED.
        QTest::newRow("pack on disk after failure") << row(pack("p")) << 11 << int(C::installed) << "DOWNLOADED" << dl << KimbetTheme::statusOk();
        QTest::newRow("pack failed") << row(pack("p")) << 6 << int(C::failed) << "DOWNLOAD FAILED" << dl << KimbetTheme::statusError();
        // 99 hits the switch's default, so the pack resolves with no facts at all.
        QTest::newRow("pack nothing") << row(pack("p")) << 99 << int(C::ready) << "NOT DOWNLOADED" << dl << KimbetTheme::textMid();
        // The device reading carries 0.25, which shows as 25% on the same accent rail as an
        // ordinary transfer.
        QTest::newRow("device pass") << row(brell) << 20 << int(C::downloading) << "DOWNLOADING 25%" << dl + " 25%" << accent;
        QTest::newRow("device pass, installed") << row(brell, true) << 20 << int(C::downloading) << "UPDATING 25%" << "UPDATING" + QString(QChar(0x2026)) + " 25%" << accent;
        QTest::newRow("device waits for Live") << row(brell) << 21 << int(C::queued) << "WAITING FOR LIVE TO CLOSE" << dl << KimbetTheme::statusWarn();
        QTest::newRow("device failed") << row(brell) << 22 << int(C::failed) << "INSTALL FAILED" << dl << KimbetTheme::statusError();
        // The same device failure as the next row is dropped here because the installed version
        // equals the latest.
        QTest::newRow("device failure ignored when up to date") << row(brell, true) << 22 << int(C::installed) << "INSTALLED" << dl << KimbetTheme::statusOk();
        ProductItem brellOld = row(brellUpdate, true);
        brellOld.installedVersion = QStringLiteral("1.0.0");
        // With 1.0.0 installed and 9.0.0 out, the device failure reads as UPDATE FAILED.
        QTest::newRow("device failure with update") << brellOld << 23 << int(C::failed) << "UPDATE FAILED" << "UPDATING" + QString(QChar(0x2026)) << KimbetTheme::statusError();
    }

    // Builds the World named by the row, resolves it and checks the case, both words and the rail
    // colour against the expected values.
    void resolveSteps()
    {
        QFETCH(ProductItem, item);
        QFETCH(int, world);
        QFETCH(int, install);
        QFETCH(QString, word);
        QFETCH(QString, button);
        QFETCH(QColor, colour);

        World w;
        // Numbers outside the listed cases, such as 99, leave every fact at its default.
        switch (world) {
        case 0: w.queued = true; w.readyInstaller = true; break;
        case 1: w.newest = DownloadItem::State::failed(QStringLiteral("x")); break;
        case 2: w.transfer = reading(500, std::nullopt); break;
        case 3: w.transfer = reading(42, 100); break;
        case 4: w.newest = DownloadItem::State::cancelled(); break;
        case 5: w.newest = DownloadItem::State::paused(reading(1, 4)); break;
        case 6: w.newest = DownloadItem::State::failed(QStringLiteral("x")); break;
        case 7: w.uninstalling = true; break;
        case 8: w.watch = true; break;
        case 9: w.readyInstaller = true; break;
        case 10: w.archive = true; break;
        case 11: w.archive = true; w.newest = DownloadItem::State::failed(QStringLiteral("x")); break;
        case 20: w.device = HubDeviceReading{true, 0.25, std::nullopt, std::nullopt}; break;
        case 21: w.device = HubDeviceReading{false, 0, QStringLiteral("Live"), std::nullopt}; break;
        // Worlds 22 and 23 share one failed device reading; their rows differ only in the
        // installed and latest versions.
        case 22:
        case 23: w.device = HubDeviceReading{false, 0, std::nullopt, QStringLiteral("The engine could not be copied.")}; break;
        default: break;
        }
        const HubProductStatus status = HubProductStatus::resolve(item, w.readings());
        QCOMPARE(int(status.install.kind), install);
        // Anything but a plug-in is treated as a pack for the status word.
        const bool isPack = item.product.category != ProductCategory::plugin;
        QCOMPARE(status.word(isPack), word);
        QCOMPARE(status.progressButtonWord(), button);
        QCOMPARE(status.railColor(QColor(10, 200, 30)), colour);
    }

    // Checks the numeric and flag fields of a status rather than its words.
    void resolveFlags()
    {
        World w;
        // A total of 0 gives progress 0 and no install fraction, so nothing divides by the zero
        // total.
        w.transfer = reading(3, 0);
        HubProductStatus s = HubProductStatus::resolve(row(plugin("a")), w.readings());
        QCOMPARE(s.progress, std::optional<double>(0.0));
        QCOMPARE(s.install.fraction, std::nullopt);
        QVERIFY(!s.updating);

        w = {};
        // A paused entry keeps its reading: 1 of 4 gives progress 0.25.
        w.newest = DownloadItem::State::paused(reading(1, 4));
        s = HubProductStatus::resolve(row(plugin("a")), w.readings());
        QCOMPARE(s.progress, std::optional<double>(0.25));

        w = {};
        // Naming a host without a failure sets both waitingForHost and isExternal and gives a
        // failure line telling the user to close that host.
        w.device = HubDeviceReading{false, 0, QStringLiteral("Live"), std::nullopt};
        s = HubProductStatus::resolve(row(plugin("brell")), w.readings());
        QVERIFY(s.waitingForHost && s.isExternal);
        QCOMPARE(*s.failureLine, QStringLiteral("Close Live to finish installing QUARLO. Kimbet Hub installs it as soon as Live quits."));

        w = {};
        // With failure text and no host, the text passes through as the failure line unchanged.
        w.device = HubDeviceReading{false, 0, std::nullopt, QStringLiteral("Broken.")};
        s = HubProductStatus::resolve(row(plugin("brell")), w.readings());
        QCOMPARE(s.failureLine, std::optional<QString>(QStringLiteral("Broken.")));
        QVERIFY(s.isExternal);

        // Installed: the assistant follows the plug-in rules.
        s = HubProductStatus::resolve(row(plugin("orsel"), true), World{}.readings());
        QCOMPARE(s.word(false), QStringLiteral("INSTALLED"));
        // 0.005 is half a percent, which shows as 1; a full 1.0 shows as 100.
        QCOMPARE(HubProductStatus::percent(0.005), QStringLiteral("1"));
        QCOMPARE(HubProductStatus::percent(1.0), QStringLiteral("100"));
    }

    // The same rules over a real state object: catalogue rows, the queue,
    // a ready installer and a pack archive through the stand-in.
    void resolveWithStateObject()
    {
        // Runs the same resolve rules over the state a loaded HubViewModel holds, with PackStandIn
        // answering for packs on disk.
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product orsel = plugin(QStringLiteral("orsel"));
        Product morvane = plugin(QStringLiteral("morvane"));
        // The installer address is a local port the test expects to refuse, so the download
        // started below ends as failed.
        morvane.linuxInstallerURL = QUrl(QStringLiteral("http://127.0.0.1:9/Morvane.pkg"));
        const Product quon = pack(QStringLiteral("quon"));
        loadRows(vm, {morvane, quon, orsel}, {QStringLiteral("morvane"), QStringLiteral("quon")});

        PackStandIn packs;
        // An id that was not loaded gives a default ProductItem instead of failing the lookup.
        auto find = [&vm](const QString &id) {
            for (const ProductItem &item : vm.products())
                if (item.product.id == id)
                    return item;
            return ProductItem{};
        };
        QCOMPARE(HubProductStatus::resolve(find("morvane"), vm, packs).word(false), QStringLiteral("NOT INSTALLED"));
        QCOMPARE(HubProductStatus::resolve(find("quon"), vm, packs).word(true), QStringLiteral("NOT DOWNLOADED"));
        // PackStandIn reports a pack as downloaded once its id is in onDisk.
        packs.onDisk.insert(QStringLiteral("quon"));
        QCOMPARE(HubProductStatus::resolve(find("quon"), vm, packs).word(true), QStringLiteral("DOWNLOADED"));
        // No default pack state: nothing is on disk.
        QCOMPARE(HubProductStatus::resolve(find("quon"), vm).word(true), QStringLiteral("NOT DOWNLOADED"));
        // The coming-soon check runs only when orsel is among the loaded products.
        if (!vm.products().isEmpty() && std::any_of(vm.products().begin(), vm.products().end(),
                                                     [](const ProductItem &i) { return i.product.id == "orsel"; })) {
            const auto s = HubProductStatus::resolve(find("orsel"), vm, packs);
            QVERIFY(s.comingSoon);
            QCOMPARE(s.word(false), QStringLiteral("COMING SOON"));
        }
        // A transfer that cannot reach its server ends as the newest failed entry.
        vm.startInstallerDownload(morvane);
        // Waits up to ten seconds for the first download entry to reach the failed state.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.downloads().isEmpty()
                                     && vm.downloads().first().state.kind() == DownloadItem::State::Case::failed, 10000);
        QCOMPARE(HubProductStatus::resolve(find("morvane"), vm, packs).word(false), QStringLiteral("DOWNLOAD FAILED"));
    }

    // The leading maker word is dropped in any case when a space follows it, kept when glued to
    // the next word, and the rest is upper-cased; the Quon id maps to its fixed name whatever the
    // product name says.
    void shortNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("maker word") << "a" << "Kimbet Morvane" << "MORVANE";
        QTest::newRow("maker word, any case") << "a" << "KIMBET talvo x" << "TALVO X";
        QTest::newRow("maker word glued") << "a" << "Kimbetlab" << "KIMBETLAB";
        QTest::newRow("quon") << "Quon" << "Something else" << "QUON TURKISH VOCALS";
        QTest::newRow("plain") << "a" << "dust-tape" << "DUST-TAPE";
    }

    void shortNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Product p = plugin(id, name);
        QCOMPARE(hubShortName(p), expected);
    }

    // Builds a catalogue where only some products are held, then checks the library plug-in order,
    // the pack list, selection fallback and the store grouping.
    void lists()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product old = plugin(QStringLiteral("old"));
        old.releasedAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        Product fresh = plugin(QStringLiteral("fresh"));
        fresh.releasedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        Product sameDay = plugin(QStringLiteral("sameday"));
        sameDay.releasedAt = fresh.releasedAt;
        Product undated = plugin(QStringLiteral("undated"));
        Product freebie = plugin(QStringLiteral("freebie"));
        freebie.freeProductFlag = true;
        Product notHeld = plugin(QStringLiteral("notheld"));
        Product hidden = plugin(QStringLiteral("hidden"));
        hidden.visibleFlag = false;
        Product packA = pack(QStringLiteral("packa"));
        for (Product *p : {&undated, &old, &fresh, &sameDay, &hidden, &packA})
            p->isBackendOwned = true;
        loadRows(vm, {undated, old, fresh, sameDay, freebie, notHeld, hidden, packA},
                 {"undated", "old", "fresh", "sameday", "hidden", "packa"});

        HubLibraryLists library(vm, false);
        QStringList ids;
        for (const ProductItem &i : library.libraryPlugins())
            ids << i.product.id;
        // Newest release first, with fresh before sameday on the same date in load order; undated
        // follows the dated ones and the unheld free product comes last, while notheld and the
        // hidden product are left out.
        QCOMPARE(ids, (QStringList{"fresh", "sameday", "old", "undated", "freebie"}));
        QCOMPARE(library.libraryPacks().size(), 1);
        // Five plug-ins plus the one pack.
        QCOMPARE(library.subjects().size(), 6);

        // Stored ids that match nothing fall back to the first, unchanged.
        vm.setSelectedLibraryProductID(QStringLiteral("hidden"));
        // hidden is not in the library list, so the first plug-in is shown while the stored id
        // stays hidden.
        QCOMPARE(library.selected()->id, QStringLiteral("fresh"));
        QCOMPARE(*vm.selectedLibraryProductID(), QStringLiteral("hidden"));
        // Selecting with the store flag set keeps its own selection: the library's stored id is
        // still hidden, and the store lists now show notheld.
        HubLibraryLists::select(vm, true, HubStageSubject::product(QStringLiteral("notheld")));
        QCOMPARE(*vm.selectedLibraryProductID(), QStringLiteral("hidden"));
        QCOMPARE(HubLibraryLists(vm, true).selected()->id, QStringLiteral("notheld"));
        // A hidden product cannot be looked up as a library item even though it is held.
        QVERIFY(!library.item(HubStageSubject::product(QStringLiteral("hidden"))));

        // Nothing in the store is dated except those; with the catalogue
        // unsorted in the store ("all" group).
        const auto groups = HubLibraryLists(vm, true).storePluginGroups();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].id, QStringLiteral("all"));
        QVERIFY(!groups[0].title);
        // The ungrouped store list starts with undated, the first product loaded.
        QCOMPARE(groups[0].items.first().product.id, QStringLiteral("undated"));

        // An empty library: nothing selected, no scene.
        ViewModelRig emptyRig;
        HubViewModel &empty = emptyRig.make();
        // With no products there is nothing to select and no scene product id.
        QVERIFY(!HubLibraryLists(empty, false).selected());
        QVERIFY(!HubLibraryLists::sceneProductID(empty, false));
    }

    // Products are grouped by plugin category in ascending position, and products without one fall
    // into a last unfiled group titled OTHER.
    void storeGroups()
    {
        auto withCategory = [](const QString &id, const QString &name, const QString &cat, qint64 position) {
            Product p = plugin(id, name);
            if (!cat.isEmpty())
                p.pluginCategory = PluginCategory{cat, cat + QStringLiteral(" label"), position};
            return row(p);
        };
        const QList<ProductItem> items{
            withCategory("d2", "Delay 10", "delay", 2),   withCategory("d1", "Delay 9", "delay", 2),
            withCategory("s1", "Synth", "synth", 1),       withCategory("u2", "Zeta", {}, 0),
            withCategory("u1", "Kimbet Alpha", {}, 0),     withCategory("b1", "Bee", "bdelay", 2),
        };
        const auto groups = HubLibraryLists::storeRailGroups(items);
        QStringList shape;
        for (const auto &g : groups) {
            QStringList ids;
            for (const auto &i : g.items)
                ids << i.product.id;
            shape << g.id + ":" + g.title.value_or("-") + ":" + ids.join(',');
        }
        // synth comes first at position 1; bdelay and delay share position 2 and appear in that
        // order; titles are the labels in upper case; d1 (Delay 9) precedes d2 (Delay 10).
        QCOMPARE(shape, (QStringList{"synth:SYNTH LABEL:s1", "bdelay:BDELAY LABEL:b1", "delay:DELAY LABEL:d1,d2",
                                     "unfiled:OTHER:u1,u2"}));
        // An empty input gives no groups, not an empty unfiled one.
        QVERIFY(HubLibraryLists::storeRailGroups({}).isEmpty());
    }

    // The shelf offers unowned products, newest first, starting at the launch index modulo the
    // candidate count.
    void shelfChoice()
    {
        QList<ProductItem> candidates;
        for (int i = 0; i < 5; ++i) {
            Product p = plugin(QStringLiteral("p%1").arg(i));
            p.releasedAt = QDateTime(QDate(2020 + i, 1, 1), QTime(0, 0), Qt::UTC);
            candidates.append(row(p));
        }
        Product owned = plugin(QStringLiteral("owned"));
        owned.isBackendOwned = true;
        owned.releasedAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
        candidates.append(row(owned));
        Product undated = plugin(QStringLiteral("undated"));
        candidates.prepend(row(undated));
        // The launch index is process-wide, so it is saved here and restored once the rotation
        // checks are done.
        const int saved = HubShelfRotation::launchIndex();
        HubShelfRotation::setLaunchIndex(7);
        // Newest first: p4 p3 p2 p1 p0 undated; 7 mod 6 = 1.
        QCOMPARE(HubLibraryLists::shelfOffer(candidates)->id, QStringLiteral("p3"));
        candidates.removeFirst();
        // Five candidates: 7 mod 5 = 2, the third newest.
        QCOMPARE(HubLibraryLists::shelfOffer(candidates)->id, QStringLiteral("p2"));
        HubShelfRotation::setLaunchIndex(0);
        QCOMPARE(HubLibraryLists::shelfOffer(candidates)->id, QStringLiteral("p4"));
        // A list holding only an owned product offers nothing.
        QVERIFY(!HubLibraryLists::shelfOffer({row(owned)}));
        // Never the product already on the stage: the next one in its place,
        // and none when it is the only one.
        QCOMPARE(HubLibraryLists::shelfOffer(candidates, QStringLiteral("P4"))->id, QStringLiteral("p3"));
        // With p0 excluded, p4 is still first in line at index 0.
        QCOMPARE(HubLibraryLists::shelfOffer(candidates, QStringLiteral("p0"))->id, QStringLiteral("p4"));
        QVERIFY(!HubLibraryLists::shelfOffer({candidates.first()}, candidates.first().product.id));

        const QList<int> posts{1, 2, 3};
        HubShelfRotation::setLaunchIndex(4);
        // Three posts and launch index 4 start at 4 mod 3 = 1, giving {2, 3}.
        QCOMPARE(HubShelfRotation::window(posts, 2), (QList<int>{2, 3}));
        HubShelfRotation::setLaunchIndex(5);
        // 5 mod 3 = 2 starts at 3 and wraps round to 1.
        QCOMPARE(HubShelfRotation::window(posts, 2), (QList<int>{3, 1}));
        // A single post is returned once, never repeated to fill the window of two.
        QCOMPARE(HubShelfRotation::window(QList<int>{9}, 2), (QList<int>{9}));
        HubShelfRotation::setLaunchIndex(saved);

        // Everything held and no posts: no shelf.
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        loadRows(vm, {owned});
        // The only product is already held and there are no posts, so the shelf is none.
        QCOMPARE(HubLibraryLists::shelfContent(vm).kind, HubLibraryLists::ShelfContent::Kind::none);
    }

    void layoutNumbers()
    {
        using namespace HubLibraryLayout;
        // At 2400 wide the zoom is the width over 1998, about 1.2012.
        QVERIFY(qAbs(zoom(true, 2400, 1200) - 2400.0 / 1998.0) < 1e-9);
        QVERIFY(qAbs(zoom(true, 2400, 1200) - 1.2012) < 1e-4);
        // 4000 wide would give about 2.0 by that ratio; 1.6 is returned instead.
        QCOMPARE(zoom(true, 4000, 2000), 1.6);
        // With the first flag off the zoom stays 1.0 even at 4000 wide.
        QCOMPARE(zoom(false, 4000, 2000), 1.0);
        QCOMPARE(zoom(true, 1998, 2000), 1.0);
        // 764 is 700 plus the same 64 that lift(700, 400) gives; lift drops to 0 for a zero second
        // argument.
        QCOMPARE(base(700), 764.0);
        QCOMPARE(lift(700, 400), 64.0);
        QCOMPARE(lift(700, 0), 0.0);
        QCOMPARE(columnOffset(1440), 0.0);
        QCOMPARE(columnOffset(1000), 0.0);
        QCOMPARE(columnOffset(2000), 280.0);
        // 304 is the 280 column offset at 2000 wide plus 24.
        QCOMPARE(railX(2000), 304.0);
        QVERIFY(!stage(1000).showsFace());
        QVERIFY(stage(1600).showsFace());
        const Stage s = stage(1440);
        QCOMPARE(s.plateWidth, 600.0);
        QCOMPARE(s.plateX, 812.0);
        QCOMPARE(s.faceWidth, 430.0);
        QCOMPARE(s.tileWidth, 530.0);
        // Two tiles of 530 come to 1060, so 1076 has 16 beyond the tiles; zero tiles give zero
        // width.
        QCOMPARE(s.shelfWidth(2), 1076.0);
        QCOMPARE(s.shelfWidth(0), 0.0);
    }

    // Checks the spec-cell widths, hyphen handling in titles and the fitted type size.
    void plateRules()
    {
        QCOMPARE(HubLibraryLayout::specWidths({60, 60, 150}, 100), (QList<double>{75, 75, 150}));
        // Each width here is its share of three columns of 100: 120 of 400 is 90, 130 is 97.5 and
        // 150 is 112.5.
        QCOMPARE(HubLibraryLayout::specWidths({120, 130, 150}, 100), (QList<double>{90, 97.5, 112.5}));
        // A zero column width gives zero for every cell, whatever the cell sizes.
        QCOMPARE(HubLibraryLayout::specWidths({50, 50}, 0), (QList<double>{0, 0}));
        QCOMPARE(HubLibraryLayout::specWidths({50, 80}, 100), (QList<double>{100, 100}));
        // U+2060 is the word joiner; putting it after a hyphen inside a word stops a line break
        // there, so lines break only at spaces.
        const QChar joiner(0x2060);
        QCOMPARE(HubLibraryLayout::breaksAtSpacesOnly("STEREO-WIDE X-1"), QString("STEREO-") + joiner + "WIDE X-1");
        // A hyphen that starts a word, after a space or at the start of the string, gets no
        // joiner.
        QCOMPARE(HubLibraryLayout::breaksAtSpacesOnly("A -B"), QStringLiteral("A -B"));
        QCOMPARE(HubLibraryLayout::breaksAtSpacesOnly("-AB"), QStringLiteral("-AB"));
        QCOMPARE(HubLibraryLayout::breaksAtSpacesOnly(QString()), QString());
        // The wider text of 1000 gets the smaller size of 66, and 300 gets 110, for the same 600.
        QCOMPARE(HubLibraryLayout::fittedSize(1000, 600), 66);
        QCOMPARE(HubLibraryLayout::fittedSize(300, 600), 110);
    }

    // Installed components decide the formats text when there are any, with AU before VST3;
    // otherwise the catalogue words are upper-cased, with repeats in another case dropped.
    void formats_data()
    {
        QTest::addColumn<QStringList>("compatible");
        QTest::addColumn<QList<int>>("components");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed AU and VST3") << QStringList{} << QList<int>{int(InstalledComponentKind::vst3), int(InstalledComponentKind::audioUnit)} << "AU / VST3";
        QTest::newRow("catalogue words") << QStringList{"vst3", "AU", "au"} << QList<int>{} << "VST3 / AU";
        QTest::newRow("au only") << QStringList{"au"} << QList<int>{} << "AU";
        // A Max package is installed but is neither AU nor VST3, and the text comes out empty
        // while the catalogue lists VST3.
        QTest::newRow("Max package alone") << QStringList{"vst3"} << QList<int>{int(InstalledComponentKind::maxPackage)} << "";
    }

    void formats()
    {
        QFETCH(QStringList, compatible);
        QFETCH(QList<int>, components);
        QFETCH(QString, expected);
        Product p = plugin(QStringLiteral("a"));
        p.compatibleWith = compatible;
        std::optional<InstallationState> state;
        if (!components.isEmpty()) {
            state = InstallationState{};
            for (int kind : components) {
                InstalledComponent c;
                c.kind = InstalledComponentKind(kind);
                state->components.append(c);
            }
        }
        // The row counts as installed only when there are components to describe.
        const auto text = HubPlateFacts::formatsText(row(p, !components.isEmpty()), state, std::nullopt);
        QCOMPARE(text.value_or(QString()), expected);
    }

    // Checks which spec cells exist and which are drawn for a plug-in with no usable version, for
    // a coming-soon product and for a pack with and without a sample index.
    void specCells()
    {
        Product p = plugin(QStringLiteral("a"));
        p.latestVersion = QStringLiteral("Unknown");
        HubProductStatus status;
        auto cells = HubPlateFacts::specCells(row(p), status, std::nullopt, std::nullopt);
        QCOMPARE(cells.all.size(), 3);
        QCOMPARE(cells.drawn.size(), 1);
        QCOMPARE(cells.drawn[0].label, QStringLiteral("ARCHITECTURE"));
        // The architecture is Qt's build architecture upper-cased with underscores turned into
        // hyphens.
        QCOMPARE(cells.drawn[0].value, QSysInfo::buildCpuArchitecture().toUpper().replace(QLatin1Char('_'), QLatin1Char('-')));
        QVERIFY(!cells.drawn[0].value.contains(QLatin1Char('_'))); // "X86-64", never "X86_64"
        status.comingSoon = true;
        // A coming-soon status with a blank string for the third argument leaves no cell drawn.
        cells = HubPlateFacts::specCells(row(p), status, QStringLiteral("  "), std::nullopt);
        QVERIFY(cells.drawn.isEmpty());

        SamplePackIndex index;
        index.categories = {QStringLiteral("a"), QStringLiteral("b")};
        index.format = QStringLiteral("WAV");
        Product q = pack(QStringLiteral("q"));
        q.storeChips = {QStringLiteral("vocals")};
        cells = HubPlateFacts::specCells(row(q), status, std::nullopt, index);
        // The sound chips are upper-cased and the category count comes from the index; the four
        // cells end with an empty LICENCE, and three of them are drawn.
        QCOMPARE(cells.all, (QList<HubSpecCell>{{"SOUNDS", "VOCALS"}, {"CATEGORIES", "2"}, {"FORMAT", "WAV"}, {"LICENCE", ""}}));
        QCOMPARE(cells.drawn.size(), 3);
        // A pack the directory does not know: the plug-in cells.
        QCOMPARE(HubPlateFacts::specCells(row(q), HubProductStatus{}, std::nullopt, std::nullopt).all.first().label,
                 QStringLiteral("VERSION"));
    }

    // Dates show as day, short month and year in the date's own calendar day: 23:30 at -08:00 is
    // already 8 March in UTC but still reads 7 MAR.
    void releaseNoteDays_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("day") << "2025-03-07" << "7 MAR 2025";
        QTest::newRow("instant") << "2025-03-07T10:00:00Z" << "7 MAR 2025";
        QTest::newRow("late instant") << " 2025-03-07T23:30:00-08:00 " << "7 MAR 2025";
        QTest::newRow("free text") << "Spring 2025" << "SPRING 2025";
        QTest::newRow("blank") << "  \n" << "";
    }

    void releaseNoteDays()
    {
        QFETCH(QString, date);
        QFETCH(QString, expected);
        // Running each case under three zones, with TZ re-read by tzset, shows the local zone
        // never shifts the day.
        for (const char *zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati"}) {
            qputenv("TZ", zone);
            tzset();
            QCOMPARE(HubPlateFacts::dayText(date).value_or(QString()), expected);
        }
        qunsetenv("TZ");
        tzset();
    }

    // Each expected string lists the buttons in order, + for enabled and - for disabled, with a
    // note in brackets.
    void actionTables_data()
    {
        QTest::addColumn<ProductItem>("item");
        QTest::addColumn<HubProductStatus>("status");
        QTest::addColumn<QString>("expected");

        // Marks a product as held by the backend, which switches the plate from buying to
        // installing.
        auto held = [](Product p) {
            p.isBackendOwned = true;
            return p;
        };
        auto st = [](C kind, bool update = false) {
            HubProductStatus s;
            s.install.kind = kind;
            s.install.update = update;
            return s;
        };
        Product page = plugin("x");
        page.purchaseURL = QUrl("https://kimbet.test/x");
        Product script = plugin("x");
        // A purchase URL that is a local file counts as no page, so BUY stays greyed.
        script.purchaseURL = QUrl("file:///bin/sh");
        Product source = held(plugin("x"));
        source.linuxInstallerURL = QUrl("https://kimbet.test/x.pkg");
        Product withNotes = held(source);
        withNotes.releaseNotes = {ReleaseNote{}};
        Product packEndpoint = held(pack("p"));
        packEndpoint.downloadEndpoint = QStringLiteral("/api/packs/p/download");
        Product packPage = held(pack("p"));
        packPage.purchaseURL = QUrl("https://kimbet.test/p");
        Product freePlugin = plugin("f");
        freePlugin.freeProductFlag = true;
        HubProductStatus external = st(C::downloading);
        external.isExternal = true;
        external.install.fraction = 0.42;
        HubProductStatus waiting = st(C::queued);
        waiting.waitingForHost = true;
        HubProductStatus externalFail = st(C::failed);
        externalFail.isExternal = true;
        HubProductStatus readyInstaller = st(C::ready);
        readyInstaller.hasReadyInstaller = true;
        HubProductStatus soon = st(C::ready);
        soon.comingSoon = true;

        // An unheld product with a page shows BUY and PRODUCT PAGE whatever its transfer status.
        QTest::newRow("not held, page") << row(page) << st(C::downloading) << "BUY+ PRODUCT PAGE+";
        // A greyed BUY says why.
        QTest::newRow("not held, no page") << row(plugin("x")) << st(C::ready) << "BUY-(NOT ON SALE YET)";
        QTest::newRow("not held, script page") << row(script) << st(C::ready) << "BUY-(NOT ON SALE YET)";
        // A free plug-in that is not held gets the same status-driven button as a held one; with
        // no installer source INSTALL is greyed.
        QTest::newRow("free follows status") << row(freePlugin) << st(C::ready) << "INSTALL-";
        QTest::newRow("pack queued") << row(held(pack("p"))) << st(C::queued) << "CANCEL+";
        QTest::newRow("pack downloading") << row(held(pack("p"))) << st(C::downloading) << "CANCEL+";
        QTest::newRow("pack paused") << row(held(pack("p"))) << st(C::paused) << "CANCEL+";
        QTest::newRow("pack on disk") << row(packPage) << st(C::installed) << "OPEN FOLDER+ BROWSE SAMPLES+ PRODUCT PAGE+";
        // A failed pack with no download address offers only a disabled DOWNLOAD.
        QTest::newRow("pack failed, no address") << row(held(pack("p"))) << st(C::failed) << "DOWNLOAD-";
        QTest::newRow("pack ready, endpoint") << row(packEndpoint) << st(C::ready) << "DOWNLOAD+";
        // An external device pass shows a single disabled button carrying the progress word and
        // 42%.
        QTest::newRow("device pass") << row(source) << external << QString("DOWNLOADING") + QChar(0x2026) + " 42%-";
        QTest::newRow("transfer") << row(source) << st(C::downloading) << "CANCEL+";
        QTest::newRow("update") << row(withNotes) << st(C::installed, true) << "UPDATE+ RELEASE NOTES+ UNINSTALL+";
        QTest::newRow("installed, no notes") << row(source) << st(C::installed) << "OPEN+ RELEASE NOTES- UNINSTALL+";
        QTest::newRow("waiting for Live") << row(source) << waiting << "WAITING FOR LIVE-";
        QTest::newRow("queued") << row(source) << st(C::queued) << "CANCEL+";
        QTest::newRow("installing") << row(source) << st(C::installing) << "INSTALLING...-";
        HubProductStatus removing = st(C::installing);
        removing.removing = true;
        QTest::newRow("removing") << row(source) << removing << "REMOVING...-";
        QTest::newRow("external failure") << row(source) << externalFail << "RETRY+";
        // Without an installer source RETRY is greyed, but OPEN FOLDER stays usable.
        QTest::newRow("failed, no source") << row(held(plugin("x"))) << st(C::failed) << "RETRY- OPEN FOLDER+";
        QTest::newRow("ready installer") << row(source) << readyInstaller << "OPEN INSTALLER+ SHOW IN FOLDER+";
        QTest::newRow("coming soon") << row(held(page)) << soon << "COMING SOON-";
        QTest::newRow("ready") << row(held(page)) << st(C::ready) << "INSTALL- PRODUCT PAGE+";
        QTest::newRow("paused") << row(source) << st(C::paused) << "CANCEL+";
    }

    // Joins each button's title, state and note into one string, then checks that any UNINSTALL
    // button has the danger tone.
    void actionTables()
    {
        QFETCH(ProductItem, item);
        QFETCH(HubProductStatus, status);
        QFETCH(QString, expected);
        QStringList words;
        for (const auto &b : HubPlateActions::row(item, status))
            words << b.title + (b.enabled ? "+" : "-") + (b.note.isEmpty() ? QString() : "(" + b.note + ")");
        QCOMPARE(words.join(' '), expected);
        const auto buttons = HubPlateActions::row(item, status);
        for (const auto &b : buttons)
            if (b.title == "UNINSTALL")
                QCOMPARE(int(b.tone), int(HubPlateActions::Tone::danger));
    }

    // Checks that each operation reaches the right place: pack actions in PackStandIn, links
    // through open, release notes through sheet, and section or uninstall state in the view model.
    void actionsCallTheirOperations()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product p = pack(QStringLiteral("quon"));
        p.isBackendOwned = true;
        p.purchaseURL = QUrl(QStringLiteral("https://kimbet.test/quon"));
        PackStandIn packs;
        QList<QUrl> opened;
        bool notes = false;
        auto open = [&opened](const QUrl &u) { opened << u; };
        auto sheet = [&notes] { notes = true; };
        using Op = HubPlateActions::Operation;
        HubPlateActions::perform(Op::downloadPack, row(p), vm, packs, open, sheet);
        HubPlateActions::perform(Op::revealPack, row(p), vm, packs, open, sheet);
        QCOMPARE(packs.calls, (QStringList{"download quon", "reveal quon"}));
        HubPlateActions::perform(Op::productPage, row(p), vm, packs, open, sheet);
        QCOMPARE(opened, (QList<QUrl>{p.purchaseURL.value()}));
        p.purchaseURL = QUrl(QStringLiteral("file:///usr/bin/xterm"));
        // BUY with a local file URL opens nothing, so opened still holds only the product page.
        HubPlateActions::perform(Op::buy, row(p), vm, packs, open, sheet);
        QCOMPARE(opened.size(), 1);
        HubPlateActions::perform(Op::releaseNotes, row(p), vm, packs, open, sheet);
        QVERIFY(notes);

        QSignalSpy section(&vm, &HubViewModel::selectedSectionChanged);
        HubPlateActions::perform(Op::browseSamples, row(p), vm, packs, open, sheet);
        QCOMPARE(*vm.selectedSamplePackID(), QStringLiteral("quon"));
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::samples);
        QCOMPARE(section.count(), 1);
        // A second browse to the same pack leaves the section unchanged and emits no second
        // signal.
        HubPlateActions::perform(Op::browseSamples, row(p), vm, packs, open, sheet);
        QCOMPARE(section.count(), 1);

        Product plug = plugin(QStringLiteral("morvane"));
        plug.isBackendOwned = true;
        InstallationState installed;
        installed.productId = plug.id;
        installed.components = {InstalledComponent{}};
        // An installation with a component is recorded first, so uninstall has something to queue
        // as the pending removal.
        vm.setInstallation(plug.id, installed);
        HubPlateActions::perform(Op::uninstall, row(plug, true), vm, packs, open, sheet);
        QCOMPARE(vm.pendingUninstall()->id, QStringLiteral("morvane"));
    }
};

HUB_TEST_MAIN(TestLibraryLogic)
#include "tst_librarylogic.moc"
