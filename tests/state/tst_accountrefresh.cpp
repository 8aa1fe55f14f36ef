// The account refresh, the catalogue merge, the launch cache draw and the
// demo catalogue against the dev backend and virtual time.
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "ViewModelRig.h"
#include "core/APIClient.h"
#include "core/DemoDataProvider.h"
#include "core/HubUpdateAdvice.h"
#include "downloads/HubOrsel.h"
#include "samples/data/HubPackDirectory.h"
#include "store/HubBlogFeed.h"
#include "store/HubSceneArt.h"

using hubtest::ViewModelRig;
using namespace std::chrono_literals;

namespace {

QStringList linesStarting(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

int indexStarting(const QStringList &lines, const QString &prefix)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

bool writeBundle(const QString &bundle, const QString &version)
{
    if (!QDir().mkpath(bundle + QStringLiteral("/Contents")))
        return false;
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleShortVersionString</key><string>%1</string></dict></plist>\n")
                   .arg(version)
                   .toUtf8());
    return true;
}

QStringList rowIds(const HubViewModel &vm)
{
    QStringList ids;
    for (const ProductItem &row : vm.products())
        ids << row.product.id;
    return ids;
}

const ProductItem *row(const HubViewModel &vm, const QString &id)
{
    for (const ProductItem &item : vm.products()) {
        if (item.product.id == id)
            return &item;
    }
    return nullptr;
}

Product product(const QString &id, std::optional<QString> type = std::nullopt)
{
    Product p;
    p.id = id;
    p.name = id.toUpper();
    p.latestVersion = QStringLiteral("1.0.0");
    if (type)
        p = p.withRawType(type);
    return p;
}

OwnedProduct owned(const QString &id, ProductCategory type, const QString &status = QStringLiteral("active"))
{
    OwnedProduct o;
    o.productId = id;
    o.productType = type;
    o.status = status;
    return o;
}

std::optional<HubFetchResult<HubVersionRecord>> noRecord()
{
    return HubFetchResult<HubVersionRecord>::failure(std::make_exception_ptr(APIError::invalidResponse()));
}

} // namespace

// Host names under "offline.test" fail their lookup at once, as on a machine
// without a network: no resolver is asked. Every other name goes to the C
// library (the tests only use numeric loopback addresses).
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    static const char suffix[] = ".offline.test";
    if (node) {
        const size_t length = std::strlen(node);
        if (length >= sizeof(suffix) - 1 && std::strcmp(node + length - (sizeof(suffix) - 1), suffix) == 0)
            return EAI_NONAME;
    }
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}

class TestAccountRefresh : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    std::optional<UserSession> m_devSession;

    QUrl base() const { return m_backend->baseUrl(); }

    static void signInByCode(HubViewModel &vm, const QString &email)
    {
        vm.setEmail(email);
        hubtest::await(vm.sendLoginCode());
        QVERIFY2(vm.isLoginCodeSent(), qPrintable(vm.errorMessage().value_or(QString())));
        vm.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY2(vm.session(), qPrintable(vm.errorMessage().value_or(QString())));
    }

    // A session of dev@kimbet.test that the dev backend accepts.
    UserSession devSession()
    {
        if (!m_devSession) {
            ViewModelRig rig(base());
            HubViewModel &vm = rig.make();
            signInByCode(vm, QStringLiteral("dev@kimbet.test"));
            m_devSession = vm.session();
        }
        return *m_devSession;
    }

    // A signed-in state object over `rig` whose stored session the backend accepts.
    HubViewModel &signedIn(ViewModelRig &rig)
    {
        rig.storeSession(devSession());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        vm.apiClient()->responseCache().clearAll();
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
        hubtest::clearLog();
        return vm;
    }

    static int count(const QStringList &lines, const QString &text) { return int(lines.count(text)); }

    // Runs the event loop until `n` lines start with `prefix` (at most 10 s).
    static bool waitForLines(const QString &prefix, int n)
    {
        QElapsedTimer real;
        real.start();
        while (linesStarting(hubtest::logLines(), prefix).size() < n && real.elapsed() < 10000)
            QTest::qWait(2);
        return linesStarting(hubtest::logLines(), prefix).size() >= n;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        hubtest::clearLog();
        HubOrsel::release.reset();
    }

    // ---- the catalogue merge, without a backend ----

    void mergeKeepsAndSkips()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        int drawn = 0;
        auto onDrawn = [&drawn] { ++drawn; };

        // Empty manifest, no rows: the assistant's row alone.
        hubtest::await(vm.load({}, {}, noRecord(), false, onDrawn));
        QCOMPARE(rowIds(vm), QStringList{"orsel"});
        QCOMPARE(drawn, 1);
        QVERIFY(vm.accountLibraryLoaded());
        QVERIFY(!HubOrsel::release);
        QVERIFY(row(vm, "orsel")->product.latestVersion.isEmpty());
        QVERIFY(!row(vm, "orsel")->product.linuxInstallerURL);

        // Rows shown, empty manifest: one line, nothing else changes.
        hubtest::await(vm.load({product("a"), product("b", "sample_pack")}, {}, noRecord(), false, onDrawn));
        const auto shown = vm.products();
        hubtest::clearLog();
        QSignalSpy rows(&vm, &HubViewModel::productsChanged);
        hubtest::await(vm.load({}, {}, noRecord(), false, onDrawn));
        QCOMPARE(hubtest::logLines(), QStringList{"Product load skipped empty manifest; keeping products count 3"});
        QCOMPARE(vm.products(), shown);
        QCOMPARE(drawn, 2);

        // A manifest that lists the assistant itself: no second row.
        hubtest::clearLog();
        Product listed = product("orsel");
        hubtest::await(vm.load({product("a"), listed}, {}, noRecord(), false, {}));
        QCOMPARE(rowIds(vm), QStringList({"a", "orsel"}));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Orsel] not shown: release_key=true")));

        // A cache draw after the account's load: rows stay, no callback.
        const auto account = vm.products();
        hubtest::clearLog();
        hubtest::await(vm.load({product("zzz")}, {}, noRecord(), true, onDrawn));
        QCOMPARE(vm.products(), account);
        QCOMPARE(drawn, 2);
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Launch] cache draw skipped: the account's library is already drawn")));
        // Told once: by the load that listed the assistant itself.
        QCOMPARE(rows.size(), 1);
    }

    void mergeWithARelease()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubVersionRecord record;
        record.product = QStringLiteral("orsel");
        record.latestVersion = QStringLiteral("1.3.0");
        record.linuxDownloadURLString = QStringLiteral(" http://127.0.0.1:9/files/installers/Orsel-1.3.0.deb ");
        record.linuxSha256String = QStringLiteral("ABCDEF0123456789abcdef");
        record.windowsLatestVersion = QStringLiteral("  ");
        hubtest::clearLog();
        hubtest::await(vm.load({product("a")}, {}, HubFetchResult<HubVersionRecord>::success(record), false, {}));
        QVERIFY(HubOrsel::release);
        QCOMPARE(HubOrsel::release->sha256, QStringLiteral("abcdef0123456789abcdef"));
        QVERIFY(!HubOrsel::release->windowsVersion);
        QCOMPARE(hubtest::logLines().first(), QStringLiteral("[Orsel] release row: 1.3.0 Orsel-1.3.0.deb sha=abcdef012345"));
        QCOMPARE(row(vm, "orsel")->product.latestVersion, QStringLiteral("1.3.0"));
        QCOMPARE(row(vm, "orsel")->product.name, QStringLiteral("Kimbet ORSEL"));
        // No digest: incomplete, no offer.
        record.linuxSha256String.reset();
        hubtest::clearLog();
        hubtest::await(vm.load({product("a")}, {}, HubFetchResult<HubVersionRecord>::success(record), false, {}));
        QVERIFY(!HubOrsel::release);
        QCOMPARE(hubtest::logLines().first(), QStringLiteral("[Orsel] release row: INCOMPLETE -> no offer"));
    }

    // Facts of the previous rows, ownership and the installed marks.
    void mergePreservesAndMarks()
    {
        ViewModelRig rig;
        QVERIFY(writeBundle(rig.root.path() + QStringLiteral("/home/.vst3/NOVERSION.vst3"), QString()));
        HubViewModel &vm = rig.make();
        Product pack = product("quon", "sample_pack");
        pack.linuxInstallerURL = QUrl(QStringLiteral("https://cdn.kimbet.test/quon.pkg"));
        pack.latestVersion = QStringLiteral("3.0.0");
        Product bank = product("prism-serum", "preset_bank");
        Product installedPack = product("dust-tape", "sample_pack");
        installedPack.isBackendInstalled = true;
        hubtest::await(vm.load({pack, bank, installedPack, product("noversion")}, {}, noRecord(), false, {}));

        // The next answer lacks type, address and version, in other letter case.
        Product bare = product("QUON");
        bare.latestVersion = QStringLiteral("Unknown");
        Product typed = product("prism-serum", "plugin");
        hubtest::clearLog();
        hubtest::await(vm.load({bare, typed, installedPack, product("noversion"), product("extra", "sample_pack")},
                               {owned("quon", ProductCategory::samplePack, QStringLiteral("ACTIVE")),
                                owned("extra", ProductCategory::samplePack, QStringLiteral("expired")),
                                owned("prism-serum", ProductCategory::presetBank),
                                owned("noversion", ProductCategory::plugin),
                                owned("not-in-catalogue", ProductCategory::samplePack)},
                               noRecord(), false, {}));
        const QStringList lines = hubtest::logLines();
        const ProductItem *quon = row(vm, "QUON");
        QVERIFY(quon);
        QCOMPARE(quon->product.rawType, std::optional(QStringLiteral("sample_pack")));
        QCOMPARE(quon->product.category, ProductCategory::samplePack);
        QCOMPARE(quon->product.latestVersion, QStringLiteral("3.0.0"));
        QCOMPARE(quon->product.linuxInstallerURL, std::optional(QUrl(QStringLiteral("https://cdn.kimbet.test/quon.pkg"))));
        QVERIFY(lines.contains(QStringLiteral("[DownloadMetadata] preserved linux_download_url for QUON: https://cdn.kimbet.test/quon.pkg")));
        QCOMPARE(linesStarting(lines, QStringLiteral("[DownloadMetadata] preserved")).size(), 1);
        // Marked owned: an active pack in capitals.
        QVERIFY(quon->product.isBackendOwned);
        QCOMPARE(quon->product.status, std::optional(QStringLiteral("Owned")));
        QVERIFY(lines.contains(QStringLiteral("[OwnedProducts] matched product id: QUON")));
        // The new type wins: now a plug-in, so the bank entry no longer marks it.
        QCOMPARE(row(vm, "prism-serum")->product.rawType, std::optional(QStringLiteral("plugin")));
        QVERIFY(!row(vm, "prism-serum")->product.isBackendOwned);
        // Expired, plug-in-typed and unknown entries mark nothing and add no row.
        QVERIFY(!row(vm, "extra")->product.isBackendOwned);
        QVERIFY(!row(vm, "noversion")->product.isBackendOwned);
        QVERIFY(!row(vm, "not-in-catalogue"));
        QVERIFY(lines.contains(QStringLiteral("[OwnedProducts] merge complete")));
        // A pack the backend reports installed counts without a scan.
        QVERIFY(row(vm, "dust-tape")->isInstalled);
        QVERIFY(!row(vm, "dust-tape")->installedVersion);
        // A plug-in found without a version: installed, no version.
        QVERIFY(row(vm, "noversion")->isInstalled);
        QVERIFY(!row(vm, "noversion")->installedVersion);
        QVERIFY(lines.contains(QStringLiteral("[Products] sample packs ids: QUON, dust-tape, extra")));
        QVERIFY(lines.contains(QStringLiteral("[FinalProducts] id=QUON type=sample_pack category=samplePack")));
        QVERIFY(lines.contains(QStringLiteral("[Ownership] merged owned status QUON=true")));
        QVERIFY(lines.contains(QStringLiteral("[BeforeOwnershipMerge] QUON sample_pack")));
    }

    void rescanLines()
    {
        ViewModelRig rig;
        QVERIFY(writeBundle(rig.root.path() + QStringLiteral("/home/.vst3/A.vst3"), QStringLiteral("1.0.0")));
        HubViewModel &vm = rig.make();
        hubtest::clearLog();
        QCOMPARE(vm.refreshInstallationStates(std::nullopt, QStringLiteral("appActivated")), 0);
        QCOMPARE(hubtest::logLines(), QStringList{"[State] rescan(appActivated): ürün=0 değişen=0 kurulu=0 güncelleme=0"});

        hubtest::clearLog();
        hubtest::await(vm.load({product("a"), product("b"), product("p", "sample_pack")}, {}, noRecord(), false, {}));
        QStringList lines = hubtest::logLines();
        // The first scan of each plug-in counts as a change; the pack is not scanned.
        QVERIFY(lines.contains(QStringLiteral("[State] rescan(merge): ürün=3 değişen=3 kurulu=1 güncelleme=0")));
        QVERIFY(lines.contains(QStringLiteral("Update summary: installedPlugins=1 updatesAvailable=0")));

        hubtest::clearLog();
        QSignalSpy rows(&vm, &HubViewModel::productsChanged);
        QCOMPARE(vm.refreshInstallationStates(QList<Product>{product("p", "sample_pack"), product("unlisted")},
                                              QStringLiteral("section:updates")), 1);
        lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[State] rescan(section:updates): ürün=1 değişen=1 kurulu=1 güncelleme=0")));
        QVERIFY(vm.installationByProductId().contains(QStringLiteral("unlisted")));
        QCOMPARE(rows.size(), 0);
        QVERIFY(vm.installationState(product("never")).components.isEmpty());
        QCOMPARE(vm.installationState(product("never")).installName, QStringLiteral("NEVER"));
    }

    void updateSummary()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        hubtest::clearLog();
        vm.logUpdateSummary();
        QCOMPARE(hubtest::logLines(), QStringList{"Update summary: installedPlugins=0 updatesAvailable=0"});

        Product old = product("old");
        old.latestVersion = QStringLiteral("1.2.0");
        Product advised = product("advised");
        advised.latestVersion = QStringLiteral("2.0.1");
        hubtest::await(vm.load({old, advised, product("pack", "sample_pack")}, {}, noRecord(), false, {}));
        auto installedAt = [](const Product &p, const QString &version) {
            InstallationState state;
            state.productId = p.id;
            state.components = {InstalledComponent{InstalledComponentKind::vst3, InstallDomain::user, "/x", version}};
            return state;
        };
        vm.applyInstallationState(installedAt(old, "1.2"), old);
        vm.applyInstallationState(installedAt(advised, "2.0.1"), advised);
        vm.applyInstallationState(installedAt(HubOrsel::product(), "0.9"), HubOrsel::product());
        UpdateStatus before = row(vm, "advised")->updateStatus();
        QCOMPARE(before, UpdateStatus::upToDate);
        HubViewModel::UpdateAdvice advice;
        advice.products = {{QStringLiteral("ADVISED"), QStringLiteral("2.0.1"), QStringLiteral("2.0.2")}};
        advice.update = true;
        hubtest::clearLog();
        vm.applyUpdateAdvice(advice, QStringLiteral("[UpdateAdvice] test"));
        QCOMPARE(hubtest::logLines(), QStringList{"[UpdateAdvice] test ADVISED 2.0.1 < 2.0.2"});
        hubtest::clearLog();
        vm.logUpdateSummary();
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("Update check: old installed=1.2 latest=1.2.0 status=Up To Date")));
        QVERIFY(lines.contains(QStringLiteral("Update check: advised installed=2.0.1 latest=2.0.1 status=Update Available")));
        QVERIFY(lines.contains(QStringLiteral("Update check: orsel installed=0.9 latest= status=Up To Date"))
                || lines.contains(QStringLiteral("Update check: orsel installed=0.9 latest= status=Update Available")));
        QVERIFY(!lines.contains(QStringLiteral("Update check: pack installed=nil latest=1.0.0 status=Not Installed")));
        QCOMPARE(lines.last(), QStringLiteral("Update summary: installedPlugins=2 updatesAvailable=1"));
        vm.applyInstallationState(installedAt(advised, "2.0.2"), advised);
        QCOMPARE(row(vm, "advised")->updateStatus(), UpdateStatus::upToDate);
        HubUpdateAdvice::shared()->clear();
        hubtest::clearLog();
        vm.applyUpdateAdvice(std::nullopt, QStringLiteral("test"));
        QCOMPARE(hubtest::logLines().size(), 1);
    }

    void vellorFormatsText_data()
    {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QList<int>{} << QString();
        QTest::newRow("application only") << QList<int>{int(InstalledComponentKind::app)} << QString();
        QTest::newRow("application and VST3") << QList<int>{int(InstalledComponentKind::app), int(InstalledComponentKind::vst3)}
                                              << QStringLiteral("VST3");
        QTest::newRow("all three, any order")
            << QList<int>{int(InstalledComponentKind::maxPackage), int(InstalledComponentKind::audioUnit),
                          int(InstalledComponentKind::vst3), int(InstalledComponentKind::vst3)}
            << QStringLiteral("VST3 / AU / MAX PACKAGE");
    }

    void vellorFormatsText()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(QString, text);
        InstallationState state;
        for (int kind : kinds)
            state.components.append(InstalledComponent{InstalledComponentKind(kind), InstallDomain::user, "/x", std::nullopt});
        QCOMPARE(HubViewModel::vellorFormatsText(state), text);
    }

    // Sign-in, refresh, then a relaunch over the same home and keychain.
    void endToEndAndRelaunch()
    {
        ViewModelRig rig(base());
        QVERIFY(writeBundle(rig.root.path() + QStringLiteral("/home/.vst3/Morvane.vst3"), QStringLiteral("2.0.0")));
        {
            HubViewModel &vm = rig.make();
            vm.apiClient()->responseCache().clearAll();
            vm.noteLaunchWindowShown();
            hubtest::clearLog();
            signInByCode(vm, QStringLiteral("dev@kimbet.test"));
            const QStringList lines = hubtest::logLines();

            QCOMPARE(rowIds(vm), QStringList({"morvane", "pandu", "tessel", "quon", "dust-tape", "low-orbit",
                                              "prism-serum", "brell", "vellor", "orsel"}));
            QCOMPARE(row(vm, "orsel")->product.latestVersion, QStringLiteral("1.3.0"));
            QVERIFY(HubOrsel::release && HubOrsel::release->version == QStringLiteral("1.3.0"));
            for (const char *id : {"quon", "dust-tape", "prism-serum"}) {
                QCOMPARE(row(vm, id)->product.status, std::optional(QStringLiteral("Owned")));
                QVERIFY(row(vm, id)->product.isBackendOwned);
            }
            QVERIFY(row(vm, "morvane")->isInstalled);
            QCOMPARE(row(vm, "morvane")->installedVersion, std::optional(QStringLiteral("2.0.0")));
            QCOMPARE(row(vm, "morvane")->updateStatus(), UpdateStatus::updateAvailable);
            QVERIFY(lines.contains(QStringLiteral("Update check: morvane installed=2.0.0 latest=2.1.0 status=Update Available")));
            QVERIFY(lines.contains(QStringLiteral("Update summary: installedPlugins=1 updatesAvailable=1")));
            QVERIFY(!HubPackDirectory::shared().packs().isEmpty());
            QVERIFY(indexStarting(lines, QStringLiteral("[PackDirectory] 5 pack (live): quon, dust-tape, low-orbit, prism-serum, long-tail")) >= 0);
            QVERIFY(indexStarting(lines, QStringLiteral("[PackLedger] 2 satir (live): ")) >= 0);
            QVERIFY(rig.ledger.hasAnswer());
            QVERIFY(lines.contains(QStringLiteral("Refresh success: merged products count 10")));
            const int ready = indexStarting(lines, QStringLiteral("[Launch] library ready after "));
            QVERIFY(ready >= 0);
            QVERIFY(lines.at(ready).endsWith(QStringLiteral(" ms (account answered) -> fade 200 ms")));
            QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn source=account +")) >= 0);
            QVERIFY(vm.launchLibraryReady());
            QCOMPARE(vm.launchAnswered(), 6);
            const auto stored = vm.apiClient()->responseCache().data(
                APIClient::cacheName(QStringLiteral("launch-answer"), QStringLiteral("dev@kimbet.test")), 14);
            QVERIFY(stored);
            QCOMPARE(QString::fromUtf8(*stored), vm.launchAnswerSignature());
            QVERIFY(vm.launchAnswerSignature().startsWith(QStringLiteral("v1|sub=0/none/-|")));
            QVERIFY(vm.lastRefreshTime());
            QVERIFY(!vm.errorMessage());
            QVERIFY(!vm.isLoading());
            QVERIFY(!vm.loadingMessage());
            QCOMPARE(vm.refreshTransportAttempt(), 0);
            // A merge that builds equal rows tells nobody.
            QSignalSpy rows(&vm, &HubViewModel::productsChanged);
            QSignalSpy manifest(&vm, &HubViewModel::manifestProductsChanged);
            hubtest::await(vm.load(vm.manifestProducts(), {}, std::nullopt, false, {}));
            QCOMPARE(rows.size(), 0);
            QCOMPARE(manifest.size(), 0);
        }

        // Relaunch: the cache draw matches the stored answer before the account answers.
        const QStringList before = rowIds(*rig.vm);
        rig.vm.reset();
        HubViewModel &again = rig.make();
        hubtest::await(again.awaitStoredSession());
        hubtest::clearLog();
        again.noteLaunchWindowShown();
        QVERIFY(again.launchCacheCandidate());
        hubtest::await(again.loadCachedDataThenRefresh());
        const QStringList lines = hubtest::logLines();
        const int match = indexStarting(lines, QStringLiteral("[Launch] cache check: MATCH ("));
        const int ready = indexStarting(lines, QStringLiteral("[Launch] library ready after "));
        const int answered = indexStarting(lines, QStringLiteral("Refresh step 1 success"));
        QVERIFY(match >= 0 && match < ready && ready < answered);
        QVERIFY(lines.at(ready).endsWith(QStringLiteral("(cache = the account's last answer) -> no fade")));
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn source=cache +")) < ready);
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn source=account +")) > answered);
        QCOMPARE(rowIds(again), before);
        QVERIFY(again.launchLiftsWithoutFade());
    }

    // A launch whose keychain is slow draws the noted account's cached
    // library from disk before the keychain answers, asking the backend
    // nothing; the answer then confirms the account, or takes the rows away
    // (no session, another account, no answer in time) and the window signs in.
    void notedAccountDrawsBeforeTheKeychain_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("same account") << "same";
        QTest::newRow("signed out") << "none";
        QTest::newRow("another account") << "other";
        QTest::newRow("no answer in time") << "late";
    }

    void notedAccountDrawsBeforeTheKeychain()
    {
        QFETCH(QString, answer);
        QTemporaryDir notes;
        ViewModelRig rig(base());
        rig.accountNotePath = notes.filePath(QStringLiteral("Last Account"));
        const QString email = devSession().email;
        QStringList drawn;
        {
            HubViewModel &vm = signedIn(rig);
            // The keychain's read noted its account.
            QCOMPARE(vm.sessionStore()->notedAccount(), std::optional(email));
            QVERIFY(!vm.launchAccount());
            hubtest::await(vm.refresh(false));
            QVERIFY(vm.launchLibraryReady());
            drawn = rowIds(vm);
        }
        rig.vm.reset();
        rig.keychain->holdReads = true;
        if (answer == QLatin1String("none"))
            rig.keychain->item.reset();
        else if (answer == QLatin1String("other"))
            rig.storeSession(ViewModelRig::session(QStringLiteral("other@kimbet.test")));

        HubViewModel &vm = rig.make();
        QCOMPARE(vm.launchAccount(), std::optional(email));
        QVERIFY(!vm.session());
        QVERIFY(vm.showsAccount());
        QSignalSpy account(&vm, &HubViewModel::launchAccountChanged);
        hubtest::clearLog();
        const qsizetype asked = m_backend->output().count("GET /");
        vm.noteLaunchWindowShown();
        QVERIFY(vm.launchCacheCandidate());
        auto launch = vm.loadCachedDataThenRefresh();
        // Drawn and ready with the keychain still unanswered, from disk alone.
        QVERIFY(vm.launchLibraryReady());
        QCOMPARE(rowIds(vm), drawn);
        QVERIFY(!vm.session());
        QCOMPARE(rig.keychain->heldReads(), 1);
        QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Launch] window shown; session=0 -> ground until the cache draw decides")));
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library ready after ")) >= 0);
        QVERIFY(lines.at(indexStarting(lines, QStringLiteral("[Launch] library ready after ")))
                    .endsWith(QStringLiteral("(cache = the account's last answer) -> no fade")));
        QVERIFY(!lines.contains(QStringLiteral("Refresh started")));
        QTest::qWait(50);
        QCOMPARE(m_backend->output().count("GET /"), asked);

        if (answer == QLatin1String("late")) {
            rig.clock.advance(SessionStore::readPatience);
            hubtest::await(std::move(launch));
            QVERIFY(!vm.showsAccount());
            QVERIFY(vm.products().isEmpty());
            QVERIFY(!vm.launchLibraryReady());
            QCOMPARE(account.size(), 1);
            // The session that arrives after all signs in as it does today.
            rig.keychain->releaseReads();
            QVERIFY(vm.session());
            QCOMPARE(vm.authStateVersion(), 1);
            return;
        }
        rig.keychain->releaseReads();
        QCOMPARE(account.size(), 1);
        QVERIFY(!vm.launchAccount());
        lines = hubtest::logLines();
        if (answer == QLatin1String("same")) {
            QVERIFY(vm.session());
            QVERIFY(lines.contains(QStringLiteral("[Launch] keychain answered: the noted account's session")));
            QVERIFY(vm.launchLibraryReady());
            QCOMPARE(rowIds(vm), drawn);
            hubtest::awaitAdvancing(std::move(launch), rig.clock);
            lines = hubtest::logLines();
            // Drawn once from the cache, then the account's own answer.
            QCOMPARE(linesStarting(lines, QStringLiteral("[Launch] library drawn source=cache")).size(), 1);
            QVERIFY(lines.contains(QStringLiteral("Refresh started")));
            QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn source=account +")) >= 0);
            QCOMPARE(vm.sessionStore()->notedAccount(), std::optional(email));
            return;
        }
        QVERIFY(!vm.launchLibraryReady());
        if (answer == QLatin1String("none")) {
            QVERIFY(vm.products().isEmpty());
            QVERIFY(!vm.showsAccount());
            QVERIFY(lines.contains(QStringLiteral("[Launch] keychain answered: no session; the noted account's rows go")));
            hubtest::await(std::move(launch));
            QVERIFY(hubtest::logLines().contains(QStringLiteral("Refresh skipped: no session")));
            // The next launch goes straight to sign-in.
            QVERIFY(!vm.sessionStore()->notedAccount());
            QVERIFY(!QFile::exists(rig.accountNotePath));
            return;
        }
        // Another account: the first one's launch decision is gone; its own
        // launch runs as any does.
        QCOMPARE(vm.session()->email, QStringLiteral("other@kimbet.test"));
        QVERIFY(lines.contains(QStringLiteral("[Launch] keychain answered: another account; its rows go")));
        QCOMPARE(vm.sessionStore()->notedAccount(), std::optional(QStringLiteral("other@kimbet.test")));
        // That account has no last answer on disk: its library loads as any
        // launch without one does.
        QVERIFY(!vm.launchCacheCandidate());
        hubtest::awaitAdvancing(std::move(launch), rig.clock);
        QVERIFY(indexStarting(hubtest::logLines(), QStringLiteral("[Launch] cache candidate=0")) >= 0);
    }

    // Every merge hands the catalogue's scene addresses to the scene store,
    // which keeps a copy of each picture on disk; a later merge of the same
    // catalogue fetches nothing again.
    void refreshRegistersScenes()
    {
        HubSceneArt::resetForTesting();
        QDir(HubSceneArt::cacheDirectory()).removeRecursively();
        const int revision = HubSceneRevision::shared().value();
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        hubtest::await(vm.refresh(false));

        QStringList scened;
        for (const ProductItem &item : vm.products())
            if (item.product.sceneURL)
                scened << item.product.id.toLower();
        QVERIFY2(scened.size() >= 2, qPrintable(scened.join(',')));
        const QDir folder(HubSceneArt::cacheDirectory());
        auto written = [&] {
            for (const QString &id : scened)
                if (!folder.exists("scene_" + id + ".jpg") || !folder.exists("scene_" + id + ".json"))
                    return false;
            return true;
        };
        QVERIFY(QTest::qWaitFor(written, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(HubSceneRevision::shared().value() >= revision + int(scened.size()), 5000);
        for (const QString &id : scened) {
            QFile record(folder.filePath("scene_" + id + ".json"));
            QVERIFY(record.open(QIODevice::ReadOnly));
            const auto meta = HubSceneArt::Meta::fromJson(record.readAll());
            QVERIFY(meta);
            QCOMPARE(meta->url, row(vm, id)->product.sceneURL->toString(QUrl::FullyEncoded));
            QVERIFY(HubSceneArt::validCachedData(id, *row(vm, id)->product.sceneURL));
        }

        // The same catalogue again: no picture is asked for.
        QTest::qWait(100);
        const qsizetype asked = m_backend->output().count("GET /media/art/scene-");
        hubtest::await(vm.refresh(false));
        QTest::qWait(300);
        QCOMPARE(m_backend->output().count("GET /media/art/scene-"), asked);
    }

    // The state object's one blog feed: empty at first, fed from the
    // configured address, the same object with the same posts after sign-out.
    void blogFeedOutlivesSignOut()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        HubBlogFeed *feed = vm.blogFeed();
        QVERIFY(feed);
        QVERIFY(!feed->asked());
        QVERIFY(feed->posts().isEmpty());
        hubtest::await(feed->loadIfNeeded());
        QCOMPARE(feed->posts().size(), 4);
        vm.signOut();
        QVERIFY(!vm.session());
        QCOMPARE(vm.blogFeed(), feed);
        QCOMPARE(feed->posts().size(), 4);
        QVERIFY(feed->asked());
    }

    void cacheCheckMismatchAndAge()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        hubtest::await(vm.refresh(false));
        const QString current = vm.launchAnswerSignature();
        QVERIFY(current.contains(QStringLiteral("pandu:10")));
        const QString email = vm.session()->email;
        const QString name = APIClient::cacheName(QStringLiteral("launch-answer"), email);

        // A changed stored answer: the diagnosis names what differs.
        QString changed = current;
        changed.replace(QStringLiteral("pandu:10"), QStringLiteral("zzz:01"));
        changed.replace(QStringLiteral("v1|sub=0/none/-"), QStringLiteral("v1|sub=1/active/Yearly"));
        vm.apiClient()->storeLaunchAnswer(changed, email);
        rig.vm.reset();
        HubViewModel &second = rig.make();
        hubtest::await(second.awaitStoredSession());
        hubtest::clearLog();
        second.noteLaunchWindowShown();
        QVERIFY(second.launchCacheCandidate());
        hubtest::await(second.loadCachedData());
        QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral(
            "[Launch] cache check: MISMATCH -> LOADING LIBRARY (overlay up); head drawn=v1|sub=0/none/- "
            "last=v1|sub=1/active/Yearly rows only-in-cache=[\"pandu:10\"] only-in-last=[\"zzz:01\"]")));
        QVERIFY(!second.launchLibraryReady());
        QVERIFY(!second.launchCacheCandidate());
        QCOMPARE(second.products().size(), 10);

        // One 15 days old counts as absent.
        second.apiClient()->storeLaunchAnswer(current, email);
        QFile file(second.apiClient()->responseCache().filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-15), QFileDevice::FileModificationTime));
        file.close();
        rig.vm.reset();
        HubViewModel &third = rig.make();
        hubtest::await(third.awaitStoredSession());
        hubtest::clearLog();
        third.noteLaunchWindowShown();
        QVERIFY(!third.launchCacheCandidate());
        hubtest::await(third.loadCachedData());
        lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Launch] cache candidate=0 (the account's last answer is not on disk)")));
        QVERIFY(lines.contains(QStringLiteral("[Launch] cache check: no last answer for this account -> LOADING LIBRARY (overlay up)")));
        QVERIFY(!third.launchLibraryReady());
    }

    // A cached catalogue without products draws nothing; the cached
    // subscription still stands in until the account answers.
    void cacheDrawWithoutACatalogue()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        const QString email = vm.session()->email;
        ResponseDiskCache &cache = vm.apiClient()->responseCache();
        cache.store(QByteArray("{\"ok\":true,\"data\":{\"products\":[]}}"), QStringLiteral("products-manifest"));
        cache.store(QByteArray("{\"ok\":true,\"data\":{\"all_access\":true,\"status\":\"active\"}}"),
                    APIClient::cacheName(QStringLiteral("subscription"), email));
        vm.apiClient()->storeLaunchAnswer(QStringLiteral("v1|sub=none|a:11"), email);
        vm.noteLaunchWindowShown();
        QVERIFY(vm.launchCacheCandidate());
        hubtest::clearLog();
        hubtest::await(vm.loadCachedData());
        QCOMPARE(hubtest::logLines(), QStringList{"[Launch] no cached catalogue -> LOADING LIBRARY until the account answers"});
        QVERIFY(!vm.launchCacheCandidate());
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!vm.subscription());

        // With a catalogue: drawn, and the cached subscription is taken.
        cache.store(QByteArray("{\"ok\":true,\"data\":{\"products\":[{\"id\":\"pandu\",\"name\":\"PANDU\"}]}}"),
                    QStringLiteral("products-manifest"));
        hubtest::clearLog();
        hubtest::await(vm.loadCachedData());
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Cache] subscription offline grace: all_access=true status=active")));
        QVERIFY(vm.subscription() && vm.subscription()->allAccess);
        QCOMPARE(rowIds(vm), QStringList({"pandu", "orsel"}));
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn source=cache +")) >= 0);
        QVERIFY(lines.contains(QStringLiteral("[Launch] cache check: MISMATCH -> LOADING LIBRARY (overlay up); head drawn=v1|sub=1/active/- "
                                              "last=v1|sub=none rows only-in-cache=[\"pandu:10\"] only-in-last=[\"a:11\"]")));
        QVERIFY(!vm.accountLibraryLoaded());
    }

    // The cache draw drops what it drew for an account that is gone.
    void cacheDrawOfAnAccountThatSignedOutMeanwhile()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        hubtest::await(vm.refresh(false));
        // No stored record of the assistant: the draw waits for the live one.
        vm.apiClient()->responseCache().store(QByteArray("junk"), QStringLiteral("product-version-orsel"));
        rig.vm.reset();
        HubViewModel &next = rig.make();
        hubtest::await(next.awaitStoredSession());
        hubtest::clearLog();
        next.noteLaunchWindowShown();
        auto draw = next.loadCachedData();
        next.signOut();
        hubtest::await(std::move(draw));
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("Product load dropped: auth state changed or session cleared")));
        QVERIFY(next.products().isEmpty());
        QVERIFY(next.manifestProducts().isEmpty());
        QVERIFY(!next.launchLibraryReady());
        QVERIFY(!next.subscription());
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library drawn")) < 0);
    }

    // An unknown token: the account fetches retry at 0.5 s and 1 s, then sign-out.
    void rejectedSessionSignsOut()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session(QStringLiteral("dev@kimbet.test"), QStringLiteral("tok-unknown")));
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        vm.apiClient()->responseCache().clearAll();
        hubtest::clearLog();
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 3));
        const QString second = QStringLiteral(" sessiz retry 2/3");
        QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] get")).size(), 0);
        rig.clock.advance(499ms);
        QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] get")).size(), 0);
        rig.clock.advance(1ms);
        // The three fetches wake in the order their first attempts failed.
        QStringList retries = linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] get"));
        retries.sort();
        QCOMPARE(retries, QStringList({"[Refresh] getOwnedProducts sessiz retry 2/3",
                                       "[Refresh] getPackDownloads sessiz retry 2/3",
                                       "[Refresh] getSubscription sessiz retry 2/3"}));
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 3));
        rig.clock.advance(999ms);
        QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] get")).size(), 3);
        rig.clock.advance(1ms);
        QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] get")).size(), 6);
        hubtest::await(std::move(run));
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Refresh] getOwnedProducts sessiz retry 3/3")));
        QVERIFY(lines.contains(QStringLiteral("[Session] sunucu oturumu reddetti (401, 3 deneme): getOwnedProducts, "
                                              "getSubscription, getPackDownloads -- cikis yapiliyor")));
        QVERIFY(!vm.session());
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("Your Kimbet connection was renewed. Sign in again to continue.")));
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!lines.contains(QStringLiteral("Refresh step 5: local plugin scan")));
        QCOMPARE(count(lines, QStringLiteral("Sign out complete. Session exists: false")), 1);
        QVERIFY(!vm.isLoading());
    }

    // The state object goes away while a fetch waits for its retry: the
    // retry does not run against the gone client.
    void stateObjectGoneDuringARetryWait()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session(QStringLiteral("dev@kimbet.test"), QStringLiteral("tok-unknown")));
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 3));
        rig.vm.reset();
        rig.clock.advance(500ms);
        rig.clock.advance(1000ms);
        QTest::qWait(20);
        hubtest::await(std::move(run));
        QVERIFY(!hubtest::logLines().contains(QStringLiteral("[Refresh] getOwnedProducts sessiz retry 3/3")));
    }

    // The whole-refresh ladder of a failing manifest, online.
    void manifestLadderOnlineThenDemoAndRecovery()
    {
        hubtest::ScriptedHttpServer scripted;
        std::atomic<bool> healthy{false};
        const QByteArray good = [this] {
            QNetworkAccessManager manager;
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(m_backend->url("/api/productsManifest"))));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            return reply->readAll();
        }();
        scripted.server().Get("/api/productsManifest", [&](const httplib::Request &, httplib::Response &res) {
            if (healthy) {
                res.set_content(good.toStdString(), "application/json");
            } else {
                res.status = 500;
                res.set_content("{\"ok\":false,\"reason\":\"server_error\"}", "application/json");
            }
        });
        scripted.start();
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = scripted.url(QStringLiteral("/api/productsManifest"));
        const QString demoId = DemoDataProvider::products().first().id;
        QVERIFY(writeBundle(rig.root.path() + QStringLiteral("/home/.vst3/") + DemoDataProvider::products().first().name
                                + QStringLiteral(".vst3"),
                            QStringLiteral("0.9.0")));
        HubViewModel &vm = signedIn(rig);
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        const QList<int> waits{1000, 2000, 4000, 8000};
        for (int i = 0; i < waits.size(); ++i) {
            QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
            const int attempts = count(hubtest::logLines(), QStringLiteral("Refresh started"));
            QCOMPARE(attempts, i + 1);
            rig.clock.advance(std::chrono::milliseconds(waits.at(i) - 1));
            QCOMPARE(count(hubtest::logLines(), QStringLiteral("Refresh started")), i + 1);
            rig.clock.advance(1ms);
            QCOMPARE(count(hubtest::logLines(), QStringLiteral("Refresh started")), i + 2);
        }
        hubtest::await(std::move(run));
        QStringList lines = hubtest::logLines();
        const QString msg = HubViewModel::cleanMessage(std::make_exception_ptr(APIError::backendResponse(500, std::nullopt, {})));
        QCOMPARE(linesStarting(lines, QStringLiteral("[Refresh] deneme")),
                 QStringList({"[Refresh] deneme başarısız (" + msg + "), deneme 2/5 \u2014 1.0 sn sonra",
                              "[Refresh] deneme başarısız (" + msg + "), deneme 3/5 \u2014 2.0 sn sonra",
                              "[Refresh] deneme başarısız (" + msg + "), deneme 4/5 \u2014 4.0 sn sonra",
                              "[Refresh] deneme başarısız (" + msg + "), deneme 5/5 \u2014 8.0 sn sonra"}));
        // Given up, visibly, with nothing shown: the demo catalogue.
        QCOMPARE(vm.refreshTransportAttempt(), 0);
        QCOMPARE(vm.errorMessage(), std::optional(msg));
        QCOMPARE(vm.lastErrorMessage(), std::optional(msg));
        QVERIFY(vm.isNetworkOnline()); // a server error is not a transport failure
        QVERIFY(vm.isUsingDemoData());
        QCOMPARE(vm.products().size(), DemoDataProvider::products().size());
        QCOMPARE(vm.manifestProducts(), DemoDataProvider::products());
        // A demo product installed here shows the version the scan found.
        QCOMPARE(row(vm, demoId)->installedVersion, std::optional(QStringLiteral("0.9.0")));
        QVERIFY(lines.contains(QStringLiteral("[State] rescan(demoData): ürün=2 değişen=2 kurulu=1 güncelleme=1")));
        QVERIFY(vm.launchLibraryReady());
        QVERIFY(indexStarting(lines, QStringLiteral("[Launch] library ready after ")) >= 0);
        QVERIFY(lines.at(indexStarting(lines, QStringLiteral("[Launch] library ready after "))).contains(
            QStringLiteral("(account unreachable: ") + msg + QStringLiteral(")")));
        QVERIFY(vm.autoRecoveryTask());

        const HubTaskHandle loop = vm.autoRecoveryTask();

        // The recovery: a silent refresh every 30 s; it fails once, silently.
        hubtest::clearLog();
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        rig.clock.advance(29999ms);
        QCOMPARE(count(hubtest::logLines(), QStringLiteral("Refresh started")), 0);
        rig.clock.advance(1ms);
        // The silent run climbs its own ladder (1, 2, 4, 8 s) and gives up quietly.
        for (int i = 0; i < waits.size(); ++i) {
            QVERIFY(waitForLines(QStringLiteral("[Refresh] deneme"), i + 1));
            QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
            rig.clock.advance(std::chrono::milliseconds(waits.at(i)));
        }
        QVERIFY(waitForLines(QStringLiteral("Refresh started"), 5));
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        lines = hubtest::logLines();
        QCOMPARE(linesStarting(lines, QStringLiteral("[Refresh] deneme")).size(), 4);
        QCOMPARE(vm.errorMessage(), std::optional(msg));
        QVERIFY(vm.isUsingDemoData());
        QCOMPARE(vm.autoRecoveryTask(), loop);

        // The next one succeeds: error and demo flag cleared, the loop stops.
        healthy = true;
        rig.clock.advance(30s);
        QElapsedTimer real;
        real.start();
        while (vm.autoRecoveryTask() && real.elapsed() < 10000)
            QTest::qWait(5);
        QVERIFY(!vm.autoRecoveryTask());
        QVERIFY(!vm.errorMessage());
        QVERIFY(!vm.lastErrorMessage());
        QVERIFY(!vm.isUsingDemoData());
        QCOMPARE(vm.products().size(), 10);
        QVERIFY(hubtest::logLines().contains(QStringLiteral("Refresh success: merged products count 10")));
    }

    // Offline (the host cannot be looked up): three attempts, 1 s apart.
    void manifestLadderOffline()
    {
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = QUrl(QStringLiteral("http://catalogue.offline.test/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(waitForLines(QStringLiteral("[Refresh] deneme"), i + 1));
            QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
            rig.clock.advance(999ms);
            QCOMPARE(count(hubtest::logLines(), QStringLiteral("Refresh started")), i + 1);
            rig.clock.advance(1ms);
            QCOMPARE(count(hubtest::logLines(), QStringLiteral("Refresh started")), i + 2);
        }
        hubtest::await(std::move(run));
        const QStringList lines = hubtest::logLines();
        const QStringList retries = linesStarting(lines, QStringLiteral("[Refresh] deneme"));
        QCOMPARE(retries.size(), 2);
        QVERIFY(retries.at(0).endsWith(QStringLiteral("), deneme 2/3 \u2014 1.0 sn sonra")));
        QVERIFY(retries.at(1).endsWith(QStringLiteral("), deneme 3/3 \u2014 1.0 sn sonra")));
        QVERIFY(!vm.isNetworkOnline());
        QVERIFY(vm.isUsingDemoData());
        QVERIFY(vm.errorMessage());
    }

    // RETRY (the message cleared, a visible refresh asked) while the silent
    // recovery refresh runs: the running refresh ends visibly with its
    // message, and the recovery keeps going while offline.
    void retryDuringTheRecoveryEndsVisibly()
    {
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = QUrl(QStringLiteral("http://catalogue.offline.test/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        const int baseSleeps = rig.clock.pendingSleeps();
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        QVERIFY(vm.errorMessage());
        QVERIFY(vm.autoRecoveryTask());
        const std::optional<QString> shown = vm.errorMessage();

        // The recovery's silent refresh starts and waits in its ladder.
        hubtest::clearLog();
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        rig.clock.advance(30s);
        QVERIFY(waitForLines(QStringLiteral("[Refresh] deneme"), 1));
        QVERIFY(vm.isRefreshInFlight());

        // RETRY, as the banner does it.
        vm.setErrorMessage(std::nullopt);
        auto retried = vm.refresh(false);
        hubtest::await(std::move(retried));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Refresh] atlandı: zaten sürüyor")));

        // The silent run gives up: its failure is shown, the loop runs on.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
            rig.clock.advance(1s);
        }
        QElapsedTimer real;
        real.start();
        while (vm.isRefreshInFlight() && real.elapsed() < 10000)
            QTest::qWait(5);
        QVERIFY(!vm.isRefreshInFlight());
        QCOMPARE(vm.errorMessage(), shown);
        QVERIFY(vm.autoRecoveryTask());

        // A message cleared by something else while offline: the next
        // silent failure keeps the loop (no banner of its own).
        vm.setErrorMessage(std::nullopt);
        hubtest::clearLog();
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        rig.clock.advance(30s);
        QVERIFY(waitForLines(QStringLiteral("Refresh started"), 1));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(waitForLines(QStringLiteral("[Refresh] deneme"), i + 1));
            QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
            rig.clock.advance(1s);
        }
        real.restart();
        while (vm.isRefreshInFlight() && real.elapsed() < 10000)
            QTest::qWait(5);
        QVERIFY(!vm.isRefreshInFlight());
        QVERIFY(vm.autoRecoveryTask());
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
    }

    // One online failure, then offline ones: the limit follows each failure.
    void manifestLadderMixed()
    {
        hubtest::ScriptedHttpServer scripted;
        std::atomic<int> asked{0};
        scripted.server().Get("/api/productsManifest", [&](const httplib::Request &, httplib::Response &res) {
            if (asked++ == 0) {
                res.status = 500;
                res.set_content("{\"ok\":false}", "application/json");
            } else {
                res.status = 302;
                res.set_header("Location", "http://catalogue.offline.test/api/productsManifest");
            }
        });
        scripted.start();
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = scripted.url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        const QStringList retries = linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] deneme"));
        QCOMPARE(retries.size(), 2);
        QVERIFY(retries.at(0).endsWith(QStringLiteral("), deneme 2/5 \u2014 1.0 sn sonra")));
        QVERIFY(retries.at(1).endsWith(QStringLiteral("), deneme 3/3 \u2014 1.0 sn sonra")));
        QCOMPARE(asked.load(), 3);
        QVERIFY(!vm.isNetworkOnline());
        QCOMPARE(vm.refreshTransportAttempt(), 0);
    }

    // A sign-out during the ladder's wait: the retry does not run.
    void noRetryAfterTheSignInChanged()
    {
        hubtest::ScriptedHttpServer scripted;
        scripted.server().Get("/api/productsManifest", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
            res.set_content("{\"ok\":false}", "application/json");
        });
        scripted.start();
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = scripted.url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        QVERIFY(waitForLines(QStringLiteral("[Refresh] deneme"), 1));
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        vm.signOut();
        rig.clock.advance(1s);
        hubtest::await(std::move(run));
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("Refresh aborted before retry: auth state changed or session cleared")));
        QCOMPARE(count(lines, QStringLiteral("Refresh started")), 1);
        QVERIFY(!vm.errorMessage());
        QVERIFY(!vm.isUsingDemoData());
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!vm.autoRecoveryTask());
        QCOMPARE(vm.refreshTransportAttempt(), 0);
        QVERIFY(!vm.isRefreshInFlight());
    }

    // An undecodable account answer is not retried; the answer is not kept for the launch.
    void undecodableAccountAnswer()
    {
        hubtest::ScriptedHttpServer scripted;
        auto json = [](httplib::Response &res, const char *body) { res.set_content(body, "application/json"); };
        scripted.server().Get("/api/getOwnedProducts", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"owned_products\":5}}");
        });
        scripted.server().Get("/api/getSubscription", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"all_access\":true,\"status\":\"active\"}}");
        });
        scripted.server().Get("/api/getPackDownloads", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"downloads\":[]}}");
        });
        scripted.server().Get("/api/packDirectory", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"packs\":[]}}");
        });
        scripted.start();
        ViewModelRig rig(scripted.baseUrl());
        rig.configuration.productsManifestURL = m_backend->url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        vm.noteLaunchWindowShown();
        hubtest::await(vm.refresh(false));
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Refresh] getOwnedProducts cevabi COZULEMEDI \u2014 tekrar denenmiyor")));
        QCOMPARE(linesStarting(lines, QStringLiteral("[Refresh] getOwnedProducts sessiz retry")).size(), 0);
        int asked = 0;
        for (const auto &seen : scripted.requests())
            asked += seen.path == "/api/getOwnedProducts";
        QCOMPARE(asked, 1);
        QVERIFY(indexStarting(lines, QStringLiteral("[OwnedProducts] fetch skipped: ")) >= 0);
        QVERIFY(indexStarting(lines, QStringLiteral("[OwnedProducts] fetch skipped detail: ")) >= 0);
        QVERIFY(lines.contains(QStringLiteral("[Subscription] all_access=true status=active")));
        QVERIFY(lines.contains(QStringLiteral("[Launch] account answer NOT kept as the last answer (a side request fell back)")));
        QVERIFY(!vm.apiClient()->responseCache().dataOfAnyAge(
            APIClient::cacheName(QStringLiteral("launch-answer"), vm.session()->email)));
        QVERIFY(vm.launchLibraryReady());
        QCOMPARE(vm.products().size(), 10);
        QVERIFY(lines.contains(QStringLiteral("Refresh success: merged products count 10")));
    }

    // The pack answers and their cached copies.
    void packAnswerFallbacks()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        ResponseDiskCache &cache = vm.apiClient()->responseCache();
        cache.clearAll();
        HubPackDirectory &directory = HubPackDirectory::shared();
        directory.apply({}, QStringLiteral("test"));
        const auto failed = HubFetchResult<QList<SamplePackIndex>>::failure(std::make_exception_ptr(APIError::invalidResponse()));
        const auto cancelled = HubFetchResult<QList<SamplePackIndex>>::failure(std::make_exception_ptr(
            APIError::networkError(std::make_exception_ptr(OperationCancelled()), QStringLiteral("cancelled"))));

        // Nothing shown, a cached copy with a pack: drawn from disk.
        cache.store(QByteArray("{\"ok\":true,\"data\":{\"packs\":[{\"id\":\"quon\",\"name\":\"QUON\"}]}}"),
                    QStringLiteral("pack-directory"));
        hubtest::clearLog();
        vm.applyPackDirectory(failed);
        QCOMPARE(directory.packs().size(), 1);
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[PackDirectory] 1 pack (disk cache): quon")));
        // Packs shown: marked unavailable, the packs stay.
        vm.applyPackDirectory(failed);
        QCOMPARE(directory.state().kind, HubLoadState::Kind::unavailable);
        QCOMPARE(directory.packs().size(), 1);
        // Cancelled: nothing changes.
        directory.apply({}, QStringLiteral("test"));
        vm.applyPackDirectory(cancelled);
        QCOMPARE(directory.state().kind, HubLoadState::Kind::loaded);
        QVERIFY(directory.packs().isEmpty());

        // The history: an empty cached copy still counts; cancelled without one marks the ledger.
        const QString email = QStringLiteral("dev@kimbet.test");
        const auto historyFailed = HubFetchResult<QList<PackDownloadRecord>>::failure(std::make_exception_ptr(
            APIError::networkError(std::make_exception_ptr(OperationCancelled()), QStringLiteral("cancelled"))));
        vm.applyPackDownloads(historyFailed, email);
        QCOMPARE(rig.ledger.state(), HubLoadState::unavailable(QStringLiteral("request cancelled")));
        QVERIFY(!rig.ledger.hasAnswer());
        cache.store(QByteArray("{\"ok\":true,\"data\":{\"downloads\":[]}}"),
                    APIClient::cacheName(QStringLiteral("pack-downloads"), email));
        vm.applyPackDownloads(historyFailed, email);
        QVERIFY(rig.ledger.hasAnswer());
        QCOMPARE(rig.ledger.state().kind, HubLoadState::Kind::loaded);
        directory.apply({}, QStringLiteral("test"));
    }

    // A transport failure with rows shown: they stay; the network flag drops.
    void visibleGiveUpWithRowsKeepsThem()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = signedIn(rig);
        hubtest::await(vm.refresh(false));
        const auto shown = vm.products();
        QCOMPARE(shown.size(), 10);
        vm.apiClient()->responseCache().clearAll();
        rig.vm.reset();
        rig.configuration.productsManifestURL = QUrl(QStringLiteral("http://127.0.0.1:1/api/productsManifest"));
        HubViewModel &other = rig.make();
        hubtest::await(other.awaitStoredSession());
        // Draw the rows from a demo first so something is shown.
        hubtest::await(other.loadDemoData(QStringLiteral("dev@kimbet.test")));
        const auto demo = other.products();
        hubtest::clearLog();
        hubtest::awaitAdvancing(other.refresh(false), rig.clock);
        QVERIFY(other.errorMessage());
        QVERIFY(!other.isNetworkOnline());
        QCOMPARE(other.products(), demo);
        QVERIFY(!other.isUsingDemoData());
        QVERIFY(other.autoRecoveryTask());
        QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] deneme")).size(), 4);

        // A second visible failure in a row starts no second loop. The wait
        // advances virtual time while anything sleeps, the loop's own period
        // included, so on a slow machine the first loop may run out and end
        // meanwhile; only then may another take its place.
        const HubTaskHandle loop = other.autoRecoveryTask();
        bool loopEnded = false;
        const auto watch = connect(&other, &HubViewModel::autoRecoveryTaskChanged, this,
                                   [&other, &loopEnded] { loopEnded = loopEnded || !other.autoRecoveryTask(); });
        hubtest::awaitAdvancing(other.refresh(false), rig.clock);
        disconnect(watch);
        QVERIFY(other.errorMessage());
        QVERIFY(other.autoRecoveryTask());
        if (!loopEnded)
            QCOMPARE(other.autoRecoveryTask(), loop);

        // A silent give-up writes nothing.
        other.signOut();
        rig.vm.reset();
        rig.storeSession(devSession());
        HubViewModel &quiet = rig.make();
        hubtest::await(quiet.awaitStoredSession());
        QVERIFY(quiet.session());
        hubtest::clearLog();
        hubtest::awaitAdvancing(quiet.refresh(true), rig.clock);
        QVERIFY(!quiet.errorMessage());
        QVERIFY(!quiet.lastErrorMessage());
        QVERIFY(quiet.isNetworkOnline());
        QVERIFY(!quiet.isUsingDemoData());
        QVERIFY(quiet.products().isEmpty());
        QVERIFY(!quiet.autoRecoveryTask());
    }

    // An undecodable manifest falls back on its last good copy.
    void undecodableManifest_data()
    {
        QTest::addColumn<int>("storedCount"); // -1: no stored copy
        QTest::newRow("stored copy of 8") << 8;
        QTest::newRow("no stored copy") << -1;
        QTest::newRow("stored copy of none") << 0;
    }

    void undecodableManifest()
    {
        QFETCH(int, storedCount);
        hubtest::ScriptedHttpServer scripted;
        std::atomic<bool> readable{false};
        scripted.server().Get("/api/productsManifest", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(readable ? std::string("{\"ok\":true,\"data\":{\"products\":[{\"id\":\"solo\",\"name\":\"SOLO\"}]}}")
                                     : std::string("{\"ok\":true,\"data\":{\"products\":7}}"),
                            "application/json");
        });
        scripted.start();
        ViewModelRig rig(base());
        rig.configuration.productsManifestURL = scripted.url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        if (storedCount >= 0) {
            QJsonArray products;
            for (int i = 0; i < storedCount; ++i)
                products.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", QStringLiteral("P%1").arg(i)}});
            const QJsonObject envelope{{"ok", true}, {"data", QJsonObject{{"products", products}}}};
            vm.apiClient()->responseCache().store(QJsonDocument(envelope).toJson(), QStringLiteral("products-manifest"));
        }
        if (storedCount > 0) {
            hubtest::await(vm.refresh(false));
            const QStringList lines = hubtest::logLines();
            QCOMPARE(vm.catalogueNotice(), std::optional(QStringLiteral("CATALOGUE COULD NOT BE READ \u00B7 SHOWING THE LAST COPY THAT LOADED")));
            QCOMPARE(vm.products().size(), storedCount + 1);
            const QString line = indexStarting(lines, QStringLiteral("Refresh step 1: manifest COZULEMEDI")) >= 0
                ? lines.at(indexStarting(lines, QStringLiteral("Refresh step 1: manifest COZULEMEDI")))
                : QString();
            QVERIFY2(line.startsWith(QStringLiteral("Refresh step 1: manifest COZULEMEDI, son iyi kopya kullaniliyor (8 urun): ")),
                     qPrintable(line));
            QCOMPARE(linesStarting(lines, QStringLiteral("[Refresh] deneme")).size(), 0);
            // The next good answer clears the notice.
            readable = true;
            hubtest::await(vm.refresh(false));
            QVERIFY(!vm.catalogueNotice());
            QCOMPARE(vm.products().first().product.id, QStringLiteral("solo"));
        } else {
            hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
            QCOMPARE(linesStarting(hubtest::logLines(), QStringLiteral("[Refresh] deneme")).size(), 4);
            QVERIFY(vm.isUsingDemoData());
            QVERIFY(!vm.catalogueNotice());
        }
    }

    // A sign-out while the fetches run (one waits for its retry): the abort
    // after them, nothing merged, no second sign-out.
    void signOutDuringTheFetches()
    {
        hubtest::ScriptedHttpServer scripted;
        auto json = [](httplib::Response &res, const char *body) { res.set_content(body, "application/json"); };
        scripted.server().Get("/api/getSubscription", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 502;
            json(res, "{\"ok\":false}");
        });
        scripted.server().Get("/api/getOwnedProducts", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"owned_products\":[]}}");
        });
        scripted.server().Get("/api/getPackDownloads", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"downloads\":[{\"product\":\"quon\",\"downloadCount\":2,"
                      "\"firstDownloadedAt\":\"2026-03-01T10:00:00Z\",\"lastDownloadedAt\":\"2026-03-02T10:00:00Z\"}]}}");
        });
        scripted.server().Get("/api/packDirectory", [&](const httplib::Request &, httplib::Response &res) {
            json(res, "{\"ok\":true,\"data\":{\"packs\":[{\"id\":\"quon\",\"name\":\"QUON\"}]}}");
        });
        scripted.start();
        ViewModelRig rig(scripted.baseUrl());
        rig.configuration.productsManifestURL = m_backend->url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        const int baseSleeps = rig.clock.pendingSleeps();
        auto run = vm.refresh(false);
        QVERIFY(hubtest::waitForSleepers(rig.clock, baseSleeps + 1));
        QVERIFY(waitForLines(QStringLiteral("[API] GET ") + m_backend->url(QStringLiteral("/api/productsManifest")).toString()
                                 + QStringLiteral(" \u2192 200"),
                             1));
        // The sign-out cancels the account's requests still in flight: the
        // catalogue's packs can reach their store only once they answered.
        QVERIFY(waitForLines(QStringLiteral("[API] GET ") + scripted.baseUrl().toString()
                                 + QStringLiteral("/api/packDirectory \u2192 200"),
                             1));
        vm.signOut();
        hubtest::awaitAdvancing(std::move(run), rig.clock);
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("Refresh aborted after parallel fetch: auth state changed or session cleared")));
        QVERIFY(!lines.contains(QStringLiteral("Refresh step 5: local plugin scan")));
        QCOMPARE(count(lines, QStringLiteral("Sign out complete. Session exists: false")), 1);
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!vm.errorMessage());
        QVERIFY(!vm.isLoading());
        // The catalogue's packs reached their store; the signed-out account's
        // download history did not come back into the ledger.
        QCOMPARE(HubPackDirectory::shared().packs().size(), 1);
        QCOMPARE(rig.ledger.state().kind, HubLoadState::Kind::noAccount);
        QVERIFY(!rig.ledger.hasAnswer());
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
    }

    void subscriptionFallbacks_data()
    {
        QTest::addColumn<bool>("transient");
        QTest::addColumn<int>("ageDays");
        QTest::addColumn<bool>("kept");
        QTest::newRow("transient, stored copy 3 days") << true << 3 << true;
        QTest::newRow("transient, stored copy 15 days") << true << 15 << false;
        QTest::newRow("server error, stored copy 3 days") << false << 3 << false;
    }

    // The subscription's fallbacks when its fetch fails.
    void subscriptionFallbacks()
    {
        QFETCH(bool, transient);
        QFETCH(int, ageDays);
        QFETCH(bool, kept);
        hubtest::ScriptedHttpServer scripted;
        scripted.server().Get("/api/getSubscription", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("{\"ok\":false}", "application/json");
        });
        scripted.server().Get("/api/getOwnedProducts", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"owned_products\":[]}}", "application/json");
        });
        scripted.server().Get("/api/getPackDownloads", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"downloads\":[]}}", "application/json");
        });
        scripted.server().Get("/api/packDirectory", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"packs\":[]}}", "application/json");
        });
        scripted.start();
        ViewModelRig rig(transient ? QUrl(QStringLiteral("http://127.0.0.1:1")) : scripted.baseUrl());
        rig.configuration.productsManifestURL = m_backend->url(QStringLiteral("/api/productsManifest"));
        HubViewModel &vm = signedIn(rig);
        const QString email = vm.session()->email;
        const QString name = APIClient::cacheName(QStringLiteral("subscription"), email);
        vm.apiClient()->responseCache().store(
            QByteArray("{\"ok\":true,\"data\":{\"all_access\":true,\"status\":\"active\",\"plan\":\"Yearly\"}}"), name);
        QFile file(vm.apiClient()->responseCache().filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
        file.close();
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        const QStringList lines = hubtest::logLines();
        if (kept) {
            QVERIFY(vm.subscription() && vm.subscription()->allAccess);
            QVERIFY(lines.contains(QStringLiteral("[Subscription] offline grace: cached all_access=true status=active")));
        } else {
            QVERIFY(!vm.subscription());
            QVERIFY(indexStarting(lines, QStringLiteral("[Subscription] fetch skipped: ")) >= 0);
        }
    }
};

HUB_TEST_MAIN(TestAccountRefresh)
#include "tst_accountrefresh.moc"
