// The download queue of the state object against the dev backend (and a
// scripted server for a slow transfer), in virtual time: one transfer at a
// time, pause, resume, cancels, the digest check, readings, the install
// watch, the plug-in folder and the cache clearing.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "core/NetworkWait.h"
#include "downloads/BrellPackageInstalling.h"
#include "downloads/DownloadService.h"
#include "state/HubDownloadDockSource.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "platform/Paths.h"

using namespace hubtest;
using namespace std::chrono_literals;

namespace {

// Returns an empty array when the file cannot be opened, so a missing installer hashes to the
// digest of no bytes and fails the comparison instead of throwing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lowercase hex SHA-256 of the bytes, the same form the scripted server publishes as its digest,
// so the two strings compare directly.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Polls every 5 ms of real time, with the event loop running, until the condition holds or
// timeoutMs passes (15 s by default). It checks once more at the end, so a condition that turns
// true on the last pass still counts. Virtual time does not move here, so anything waiting on the
// test clock stays where it is.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return condition();
}

// The system's installer, played by the test: each open hands back an
// application whose quitting the test decides.
class StandInLauncher final : public platform::InstallerLauncher
{
public:
    // Records every path and always accepts it. When handsBackApplication is set, it returns the
    // preset shared handle if there is one, and otherwise a new installer numbered from nextPid
    // (4000, 4001, ...). The handle is kept in last. When the flag is cleared, the returned
    // application stays empty, which leaves the watch without a process to follow.
    Opened open(const QString &path) override
    {
        opened.append(path);
        Opened o;
        o.accepted = true;
        if (handsBackApplication) {
            o.application = shared ? shared : std::make_shared<platform::RunningInstaller>(nextPid++, QStringLiteral("installer"));
            last = o.application;
        }
        return o;
    }
    // Marks the application terminated before it emits, so a listener that reacts to the signal
    // and checks isTerminated already sees it ended.
    void quit(const platform::RunningInstallerHandle &app)
    {
        app->markTerminated();
        emit applicationTerminated(app->pid());
    }
    // Every path handed to open, in call order. init clears it.
    QStringList opened;
    // When false, open returns no application.
    bool handsBackApplication = true;
    // When set, every open returns this one handle, so several products share one installer
    // process.
    platform::RunningInstallerHandle shared;
    // The handle most recently handed back, so a test can end it without the signal.
    platform::RunningInstallerHandle last;
    // Not reset by init, so numbers keep rising across tests.
    qint64 nextPid = 4000;
};

// Stands in for the device package installer. It only counts calls and finishes at once, so a test
// can tell that the device path ran instead of the queue.
class CountingBrell final : public BrellPackageInstalling
{
public:
    QCoro::Task<void> installBrellPackage() override
    {
        ++calls;
        co_return;
    }
    int calls = 0;
};

// Builds 4 MiB of patterned bytes. The i / 1024 term shifts the pattern in each kilobyte: byte 1
// is 31, byte 1024 is (31744 + 1) & 0xff = 1. A resumed transfer that joins at the wrong offset
// therefore changes the digest.
std::string slowBody()
{
    std::string body(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 31 + i / 1024) & 0xff);
    return body;
}

// Waits in real time while virtual time moves on 17 ms per look, so the
// progress throttle lets reports through.
bool waitAdvancing(TestClock &clock, const std::function<bool()> &condition, int timeoutMs = 15000)
{
    // Same polling as waitFor, with the test clock advanced on each pass.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
        // 17 ms is just over the 1/60 s gap the progress throttle needs, so each pass can let one
        // report through.
        clock.advance(std::chrono::milliseconds(17));
    }
    return condition();
}

} // namespace

// The members are shared by every test function. init wipes the downloads folder, the fake home
// and the launcher's per-test settings. make builds a fresh state object wired to these fixtures,
// and cleanup destroys it again.
class TstDownloadQueue : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and kept for the whole run.
    std::unique_ptr<DevBackend> m_backend;
    // The virtual clock the state object reads. Tests move it by hand to cross throttle, watch and
    // timeout limits.
    TestClock m_clock;
    std::shared_ptr<MemoryKeychain> m_keychain = std::make_shared<MemoryKeychain>();
    // Records the folders opened and the files revealed, in place of a real file browser.
    platform::RecordingWorkspace m_workspace;
    HubPackDownloadLedger m_ledger;
    StandInLauncher m_launcher;
    CountingBrell m_brell;
    // Its path is the root of the installation inventory. installBundle and the command launcher
    // put plug-in bundles under it.
    QTemporaryDir m_root;
    // Declared after every fixture it points to, so it is destroyed first and never outlives them.
    std::unique_ptr<HubViewModel> m_vm;

    // The folder the queue writes installers and .part files into. init removes it before each
    // test.
    QString downloadsDir() const { return platform::Paths::downloads(); }

    HubViewModel &make(const QUrl &base)
    {
        m_vm.reset();
        AppConfiguration configuration;
        configuration.apiBaseURL = base;
        configuration.productsManifestURL = base.resolved(QUrl(QStringLiteral("/api/productsManifest")));
        HubViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.keychain = m_keychain;
        environment.inventoryRoots = InstallationInventory::Roots::under(m_root.path());
        environment.workspace = &m_workspace;
        environment.packDownloadLedger = &m_ledger;
        environment.installerLauncher = &m_launcher;
        environment.brellInstaller = &m_brell;
        m_vm = std::make_unique<HubViewModel>(configuration, environment);
        return *m_vm;
    }

    // The installer address names a file on the dev backend. That file's bytes are checked against
    // the record published for the product id, so pairing an id with another product's file makes
    // the digests differ.
    Product product(const QString &id, const QString &name, const QString &version, const QString &file) const
    {
        Product p;
        p.id = id;
        p.name = name;
        p.latestVersion = version;
        p.linuxInstallerURL = m_backend->url(QStringLiteral("/files/installers/") + file);
        return p;
    }

    // The catalogue rows the watch and the readings look products up in.
    void showRows(HubViewModel &vm, const QList<Product> &products)
    {
        // No assistant record: the merge asks no backend for it.
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        // Loads the rows with a failed assistant record and waits for the load to finish. The rows
        // may hold more products than those passed in, hence the >= check.
        await(vm.load(products, {}, noRelease, false, {}));
        QVERIFY(vm.products().size() >= products.size());
    }

    // Returns the first item with the id, or a default-built item when the product has no entry.
    DownloadItem entry(HubViewModel &vm, const QString &id) const
    {
        for (const DownloadItem &item : vm.downloads())
            if (item.productId == id)
                return item;
        return {};
    }

    // True only when nothing runs, nothing waits in the queue and no installer handover is under
    // way.
    bool settled(HubViewModel &vm) const
    {
        return vm.runningDownloadCount() == 0 && vm.downloadQueue().isEmpty() && !vm.isHandingOver();
    }

    // Creates home/.vst3/<name>.vst3/Contents under the inventory root, which the inventory then
    // reports as an installed bundle.
    void installBundle(const QString &name)
    {
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("home/.vst3/") + name + QStringLiteral(".vst3/Contents"))));
    }

private slots:
    // A backend that failed to start stops the whole test case, showing its error text.
    void initTestCase()
    {
        m_backend = std::make_unique<DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // last and nextPid are left as they are. Clearing the log means logLines only shows lines from
    // the current test.
    void init()
    {
        QDir(downloadsDir()).removeRecursively();
        QDir(m_root.filePath(QStringLiteral("home"))).removeRecursively();
        m_launcher.opened.clear();
        m_launcher.handsBackApplication = true;
        m_launcher.shared.reset();
        clearLog();
    }

    // Destroying the state object here stops any transfer or watch from carrying over into the
    // next test.
    void cleanup() { m_vm.reset(); }

    // Three products queued together run one after another, each checked
    // against its published digest and handed to the installer.
    void threeInstallersOneAtATime()
    {
        HubViewModel &vm = make(m_backend->baseUrl());
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"),
                                        QStringLiteral("Morvane-2.1.0.deb"));
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        const Product tessel = product(QStringLiteral("tessel"), QStringLiteral("TESSEL"), QStringLiteral("1.2.0"),
                                       QStringLiteral("Tessel-1.2.0.deb"));
        showRows(vm, {morvane, pandu, tessel});
        HubDownloadDockSource dock(&vm);
        QSignalSpy dockChanged(&dock, &HubDockSource::changed);
        // The first start takes the single running slot at once. The next two wait.
        vm.startInstallerDownload(morvane);
        vm.startInstallerDownload(pandu);
        vm.startInstallerDownload(tessel);
        // A second press while it waits changes nothing.
        vm.startInstallerDownload(tessel);
        QCOMPARE(vm.downloads().size(), 3);
        QCOMPARE(vm.runningDownloadCount(), 1);
        // queuePosition counts the running transfer as position 1, so the first waiting product is
        // 2 and the next is 3. The log lines below count only waiting entries, so the same product
        // is logged at position 1.
        QCOMPARE(vm.queuePosition(QStringLiteral("pandu")), std::optional<qint64>(2));
        QCOMPARE(vm.queuePosition(QStringLiteral("tessel")), std::optional<qint64>(3));
        // Dock rows follow enqueue order, running entry first.
        const auto rows = dock.activeDownloads();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].productId, QStringLiteral("morvane"));
        QCOMPARE(rows[1].productId, QStringLiteral("pandu"));
        QCOMPARE(rows[2].productId, QStringLiteral("tessel"));
        QCOMPARE(rows[0].type, QStringLiteral("Plugin Installer"));
        QVERIFY(dockChanged.count() > 0);

        // All three transfers must finish within the default 15 s.
        QVERIFY(waitFor([&] { return settled(vm); }));
        const QStringList lines = logLines();
        QVERIFY(lines.contains(QStringLiteral("[Queue] morvane queued at position 1 (running 0/1)")));
        QVERIFY(lines.contains(QStringLiteral("[Queue] pandu queued at position 1 (running 1/1)")));
        QVERIFY(lines.contains(QStringLiteral("[Queue] tessel queued at position 2 (running 1/1)")));
        // Collects the start lines in log order, to prove the transfers ran one after another in
        // enqueue order.
        QStringList starts;
        for (const QString &line : lines)
            if (line.endsWith(QStringLiteral(" starts (installer)")))
                starts.append(line);
        QCOMPARE(starts, (QStringList{QStringLiteral("[Queue] morvane starts (installer)"),
                                      QStringLiteral("[Queue] pandu starts (installer)"),
                                      QStringLiteral("[Queue] tessel starts (installer)")}));
        // Each product completed, passed the digest gate, and has an open install watch because
        // the launcher handed back an application.
        for (const QString &id : {QStringLiteral("morvane"), QStringLiteral("pandu"), QStringLiteral("tessel")}) {
            QCOMPARE(entry(vm, id).state.kind(), DownloadItem::State::Case::completed);
            QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
                return l.startsWith(QStringLiteral("[PluginDigest] product=") + id + QStringLiteral(" gate=digest PASS sha256="));
            }));
            QVERIFY(vm.isInstallWatchOpen(id));
        }
        // The saved name is the upper-case product name and version plus the address's extension.
        // The .part file is gone once the transfer completes.
        const QString file = QDir(downloadsDir()).filePath(QStringLiteral("MORVANE-2.1.0.deb"));
        QVERIFY(QFile::exists(file));
        QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
        QVERIFY(lines.contains(QStringLiteral(
            "[Install] morvane: installer on disk -> READY TO INSTALL while its wizard is closed (MORVANE-2.1.0.deb)")));
        // Ready installers are listed in the order they completed.
        QCOMPARE(vm.readyInstallerOrder(), (QStringList{QStringLiteral("morvane"), QStringLiteral("pandu"), QStringLiteral("tessel")}));
        QCOMPARE(m_launcher.opened.size(), 3);
        // Watched products hide their ready installer.
        QCOMPARE(vm.readyInstallerURL(morvane), std::nullopt);
        QVERIFY(!vm.dockReadyInstaller());
        // The last to complete was the third product. The marker is gone once 1.5 s of virtual
        // time has passed.
        QVERIFY(vm.lastCompletedDownload());
        QCOMPARE(vm.lastCompletedDownload()->productId, QStringLiteral("tessel"));
        m_clock.advance(1500ms);
        QVERIFY(!vm.lastCompletedDownload());
    }

    // An installer whose bytes are not the published ones is refused: no
    // installer and no partial file stay, the check text shows.
    void refusedInstallerLeavesNothing()
    {
        // The id is paired with another product's file, so the downloaded bytes cannot match that
        // id's published digest.
        HubViewModel &vm = make(m_backend->baseUrl());
        const Product wrong = product(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        vm.startInstallerDownload(wrong);
        QVERIFY(waitFor([&] { return settled(vm); }));
        const QString check = QStringLiteral("Download check failed. Please try again or contact support.");
        QCOMPARE(entry(vm, QStringLiteral("morvane")).state, DownloadItem::State::failed(check));
        QCOMPARE(vm.errorMessage(), std::optional<QString>(check));
        // Hidden files are listed too, so a leftover .part file would also fail this check.
        QVERIFY(QDir(downloadsDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(m_launcher.opened.isEmpty());
        const QStringList lines = logLines();
        // The mismatch is logged with the ALARM marker.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.contains(QStringLiteral("gate=digest REFUSED (mismatch)")) && l.contains(QStringLiteral(" ALARM"));
        }));
        // A new enqueue clears the error line.
        vm.startInstallerDownload(product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                          QStringLiteral("Pandu-1.0.4.deb")));
        QCOMPARE(vm.errorMessage(), std::nullopt);
        // Waits for the second transfer so it is not still running when cleanup destroys the state
        // object.
        QVERIFY(waitFor([&] { return settled(vm); }));
    }

    void recordWithoutDigestPassesUnverified()
    {
        // This product's record publishes no sha256. The log line below shows the transfer still
        // completes and opens the installer once, but it is logged as unverified with an alarm.
        HubViewModel &vm = make(m_backend->baseUrl());
        vm.startInstallerDownload(product(QStringLiteral("sketchpad"), QStringLiteral("SKETCHPAD"),
                                          QStringLiteral("0.9.0"), QStringLiteral("Tessel-1.2.0.deb")));
        QVERIFY(waitFor([&] { return settled(vm); }));
        QCOMPARE(entry(vm, QStringLiteral("sketchpad")).state.kind(), DownloadItem::State::Case::completed);
        const QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[PluginDigest] product=sketchpad gate=digest UNVERIFIED (no published sha256) source=row-without-sha256 ALARM"));
        }));
        QCOMPARE(m_launcher.opened.size(), 1);
    }

    // A record that cannot be read: nothing to check against, nothing fetched.
    void unreadableRecordFetchesNothing()
    {
        // The backend has no readable version record for this id. The entry fails before any
        // transfer starts, so there is nothing to check.
        HubViewModel &vm = make(m_backend->baseUrl());
        vm.startInstallerDownload(product(QStringLiteral("nosuchproduct"), QStringLiteral("NOSUCH"),
                                          QStringLiteral("1.0"), QStringLiteral("Tessel-1.2.0.deb")));
        QVERIFY(waitFor([&] { return settled(vm); }));
        // It says what failed: nothing was downloaded, so nothing was checked.
        const QString unread = QStringLiteral("The product's version details could not be read, so nothing was "
                                              "downloaded. Please try again or contact support.");
        QCOMPARE(entry(vm, QStringLiteral("nosuchproduct")).state, DownloadItem::State::failed(unread));
        const QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[PluginDigest] product=nosuchproduct getVersion unreadable: "));
        }));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.contains(QStringLiteral("UNVERIFIED (no published sha256) source=getVersion-unreadable ALARM"))
                && l.contains(QStringLiteral("row_url=- same_address=false"));
        }));
        // No status-200 line means no installer request was sent at all.
        QVERIFY(!lines.contains(QStringLiteral("[Download] http status: 200")));
        QVERIFY(m_launcher.opened.isEmpty());
    }

    // The device product is routed to the package installer even though it has an installer
    // address, and it leaves the download list empty.
    void deviceProductMakesNoEntry()
    {
        HubViewModel &vm = make(m_backend->baseUrl());
        ProductItem brell;
        brell.product.id = QStringLiteral("brell");
        brell.product.linuxInstallerURL = m_backend->url(QStringLiteral("/files/installers/Tessel-1.2.0.deb"));
        const int before = m_brell.calls;
        await(vm.installOrUpdate(brell));
        QCOMPARE(m_brell.calls, before + 1);
        QVERIFY(vm.downloads().isEmpty());
        // No installer address: nothing queued, only the log line.
        Product bare;
        // A product with no installer address adds no entry. The only trace is the log line
        // checked below.
        bare.id = QStringLiteral("bare");
        vm.startInstallerDownload(bare);
        QVERIFY(vm.downloads().isEmpty());
        QVERIFY(logLines().contains(
            QStringLiteral("[Install] İSTEK ATILMADI — installer adresi tanımsız: product=bare platformInstallerURL=nil")));
    }

    // A slow transfer paused midway keeps its bytes, lets the next start,
    // resumes last with a 206, and ends with the published bytes.
    void pauseResumeCancel()
    {
        // Both strings are static, so the server handlers, which run on the server's threads,
        // reach them without capturing anything.
        static const std::string body = slowBody();
        static const std::string etag = "\"slow-1\"";
        const QString digest = sha(QByteArray::fromStdString(body));
        ScriptedHttpServer server;
        // Every product id gets a record whose sha256 is the digest of the slow body.
        server.server().Get("/api/getVersion", [digest](const httplib::Request &req, httplib::Response &res) {
            const std::string id = req.get_param_value("product");
            const std::string record = "{\"ok\":true,\"data\":{\"version\":{\"product\":\"" + id
                + "\",\"latest_version\":\"1.0\",\"linux_sha256\":\"" + digest.toStdString() + "\"}}}";
            res.set_content(record, "application/json");
        });
        server.server().Get(R"(/slow/.*)", [&server](const httplib::Request &req, httplib::Response &res) {
            // Empties the ranges the library parsed, so only the handler's own Range handling
            // below shapes the reply.
            const_cast<httplib::Request &>(req).ranges.clear();
            res.set_header("ETag", etag);
            std::size_t from = 0;
            // A Range is honoured only when If-Range carries the current ETag. Otherwise the whole
            // body is sent from byte 0 with the default status.
            if (req.has_header("Range") && req.get_header_value("If-Range") == etag) {
                // substr(6) skips "bytes=". For "bytes=131072-", stoul reads 131072 and stops at
                // the dash, and the reply says bytes 131072-4194303/4194304.
                from = std::stoul(req.get_header_value("Range").substr(6));
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1)
                                                    + "/" + std::to_string(body.size()));
            }
            // Each call waits on stall(20) and then writes at most 32768 bytes, so the 4 MiB take
            // many steps and a pause can land midway. offset counts from the resume point.
            // Returning false once the server is stopping ends the reply so stop does not hang.
            res.set_content_provider(body.size() - from, "application/octet-stream",
                                     [&server, from](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         server.stall(20);
                                         if (server.stopping())
                                             return false;
                                         sink.write(body.data() + from + offset,
                                                    std::min<std::size_t>(32768, body.size() - from - offset));
                                         return true;
                                     });
        });
        server.start();
        // Stopping a server that has not begun to listen would wait for ever.
        QVERIFY(waitFor([&] { return server.server().is_running(); }));
        // The state object is built on the scripted server rather than the dev backend.
        HubViewModel &vm = make(server.baseUrl());
        // Builds a product served from /slow/<id>.pkg. The upper-case name makes the saved file
        // e.g. ALPHA-1.0.pkg.
        auto slow = [&](const QString &id) {
            Product p;
            p.id = id;
            p.name = id.toUpper();
            p.latestVersion = QStringLiteral("1.0");
            p.linuxInstallerURL = server.url(QStringLiteral("/slow/") + id + QStringLiteral(".pkg"));
            return p;
        };
        vm.startInstallerDownload(slow(QStringLiteral("alpha")));
        vm.startInstallerDownload(slow(QStringLiteral("beta")));
        vm.startInstallerDownload(slow(QStringLiteral("gamma")));
        const QString alphaPartial = QDir(downloadsDir()).filePath(QStringLiteral("ALPHA-1.0.pkg.part"));
        // Advances virtual time while waiting so progress reports pass the throttle and
        // downloadProgress keeps moving past 100000 bytes.
        const bool alphaRuns = waitAdvancing(m_clock, [&] {
            const auto p = vm.downloadProgress(slow(QStringLiteral("alpha")));
            return p && p->downloadedBytes > 100000;
        });
        // Prints the log before the check fails, to show where the transfer got stuck.
        if (!alphaRuns)
            qWarning() << logLines();
        QVERIFY(alphaRuns);

        // Late progress after a pause changes nothing.
        vm.pauseDownload(QStringLiteral("alpha"));
        // The partial file's size at the pause is what a resume must ask for.
        const qint64 kept = QFileInfo(alphaPartial).size();
        QVERIFY(kept > 0);
        // A progress report for the paused product is no longer published.
        QVERIFY(!vm.shouldPublishProgress(QStringLiteral("alpha"), DownloadProgress{kept + 1, std::nullopt, 0, std::nullopt}));
        QCOMPARE(entry(vm, QStringLiteral("alpha")).state.kind(), DownloadItem::State::Case::paused);
        QVERIFY(entry(vm, QStringLiteral("alpha")).state.progress());
        // The pause freed the running slot, so the second product started.
        QCOMPARE(entry(vm, QStringLiteral("beta")).state.kind(), DownloadItem::State::Case::downloading);
        QTest::qWait(100);
        QCOMPARE(QFileInfo(alphaPartial).size(), kept); // closed: nothing more is written

        // A resumed product goes to the back of the queue, behind the third, which is still
        // waiting.
        vm.resumeDownload(QStringLiteral("alpha"));
        QCOMPARE(vm.downloadQueue(), (QStringList{QStringLiteral("gamma"), QStringLiteral("alpha")}));

        // Cancelling a paused product deletes its partial file; cancelling
        // the running one too.
        QVERIFY(waitAdvancing(m_clock, [&] { return vm.downloadProgress(slow(QStringLiteral("beta"))).has_value()
                                  && vm.downloadProgress(slow(QStringLiteral("beta")))->downloadedBytes > 50000; }));
        // Cancelling the running product deletes its .part file at once and lets the third start.
        vm.cancelDownload(QStringLiteral("beta"));
        QVERIFY(!QFile::exists(QDir(downloadsDir()).filePath(QStringLiteral("BETA-1.0.pkg.part"))));
        QCOMPARE(entry(vm, QStringLiteral("beta")).state, DownloadItem::State::cancelled());
        QVERIFY(waitAdvancing(m_clock, [&] { return vm.downloadProgress(slow(QStringLiteral("gamma"))).has_value()
                                  && vm.downloadProgress(slow(QStringLiteral("gamma")))->downloadedBytes > 50000; }));
        // Pausing first makes this the cancel of a paused entry, which must delete the partial
        // file too.
        vm.pauseDownload(QStringLiteral("gamma"));
        vm.cancelDownload(QStringLiteral("gamma"));
        QVERIFY(!QFile::exists(QDir(downloadsDir()).filePath(QStringLiteral("GAMMA-1.0.pkg.part"))));

        // The resumed product runs last. Its full 4 MiB transfer gets up to 60 s.
        QVERIFY(waitFor([&] { return settled(vm) && entry(vm, QStringLiteral("alpha")).state.kind()
                                  == DownloadItem::State::Case::completed; }, 60000));
        const QStringList lines = logLines();
        // The resume asks for exactly the bytes kept at the pause, and the server answers 206.
        QVERIFY(lines.contains(QStringLiteral("[Download] resume from bytes: ") + QString::number(kept)));
        QVERIFY(lines.contains(QStringLiteral("[Download] http status: 206")));
        // A matching digest of the whole file shows the resumed bytes were joined at the right
        // offset.
        QCOMPARE(sha(readFile(QDir(downloadsDir()).filePath(QStringLiteral("ALPHA-1.0.pkg")))), digest);

        // Paused and resumed at once: the new run starts before the old one
        // has wound down, and the old run's ending leaves the new one alone.
        vm.startInstallerDownload(slow(QStringLiteral("delta")));
        QVERIFY(waitAdvancing(m_clock, [&] { return vm.downloadProgress(slow(QStringLiteral("delta"))).has_value()
                                                 && vm.downloadProgress(slow(QStringLiteral("delta")))->downloadedBytes > 50000; }));
        // Pause and resume in the same turn: the entry shows downloading at once, before the old
        // run has ended.
        vm.pauseDownload(QStringLiteral("delta"));
        vm.resumeDownload(QStringLiteral("delta"));
        QCOMPARE(entry(vm, QStringLiteral("delta")).state.kind(), DownloadItem::State::Case::downloading);
        QVERIFY(waitFor([&] { return settled(vm) && entry(vm, QStringLiteral("delta")).state.kind()
                                  == DownloadItem::State::Case::completed; }, 60000));
        QCOMPARE(sha(readFile(QDir(downloadsDir()).filePath(QStringLiteral("DELTA-1.0.pkg")))), digest);
        // The state object goes before the server, so no transfer is left waiting on a server that
        // has stopped.
        m_vm.reset();
        server.stop();
    }

    // Throttle and reading window in virtual time, on a running transfer.
    void progressThrottleAndReadingWindow()
    {
        ScriptedHttpServer server;
        // This record has no sha256 field.
        server.server().Get("/api/getVersion", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"version\":{\"product\":\"x\",\"latest_version\":\"1\"}}}", "application/json");
        });
        server.server().Get("/hang.pkg", [&server](const httplib::Request &, httplib::Response &res) {
            // The reply announces 1000 bytes but sends none: it stalls and then ends. The transfer
            // never reports progress, so the test feeds reports to the throttle itself.
            res.set_content_provider(1000, "application/octet-stream", [&server](std::size_t, std::size_t, httplib::DataSink &) {
                server.stall(20000);
                return false;
            });
        });
        server.start();
        // Stopping a server that has not begun to listen would wait for ever.
        QVERIFY(waitFor([&] { return server.server().is_running(); }));
        HubViewModel &vm = make(server.baseUrl());
        Product p;
        p.id = QStringLiteral("hang");
        p.name = QStringLiteral("HANG");
        p.latestVersion = QStringLiteral("1");
        p.linuxInstallerURL = server.url(QStringLiteral("/hang.pkg"));
        vm.startInstallerDownload(p);
        const QString id = p.id;
        // The first report is published at the current virtual instant but sets no reading.
        QVERIFY(vm.shouldPublishProgress(id, DownloadProgress{10, std::nullopt, 0, std::nullopt}));
        QVERIFY(!vm.downloadReadingByProductId().contains(id)); // the first report sets no reading
        // No virtual time has passed since the last published report.
        QVERIFY(!vm.shouldPublishProgress(id, DownloadProgress{20, std::nullopt, 0, std::nullopt})); // within 1/60 s
        // 17 ms is just over 1/60 s, so the next report passes.
        m_clock.advance(17ms);
        QVERIFY(vm.shouldPublishProgress(id, DownloadProgress{30, std::nullopt, 0, std::nullopt}));
        QVERIFY(!vm.downloadReadingByProductId().contains(id));
        // With no reading yet, the line shows the starting text.
        QCOMPARE(vm.downloadReadingLine(id), std::optional<QString>(QStringLiteral("STARTING...")));
        m_clock.advance(1000ms);
        // After 1 s: 2 MiB of 4 MiB done, 1048576 bytes per second and 2 s left. These show as
        // "1.0 MB/S" and "00:02" on the reading line and "1.0 MB/s" in the speed text.
        QVERIFY(vm.shouldPublishProgress(id, DownloadProgress{2 * 1048576, 4 * 1048576, 1048576, 2}));
        QCOMPARE(vm.downloadReadingByProductId().value(id).downloadedBytes, 2 * 1048576);
        QCOMPARE(vm.downloadReadingLine(id), std::optional<QString>(QStringLiteral("1.0 MB/S  ·  00:02 REMAINING")));
        QCOMPARE(vm.downloadSpeedText(), std::optional<QString>(QStringLiteral("1.0 MB/s")));
        // After a cancel, no report for the product is published.
        vm.cancelDownload(id);
        QVERIFY(!vm.shouldPublishProgress(id, DownloadProgress{40, std::nullopt, 0, std::nullopt}));
        m_vm.reset();
        server.stop();
    }

    void friendlyMessages_data()
    {
        // which picks the error built in friendlyMessages. text is the message the user must see
        // for it.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("403") << 0 << "Download failed (HTTP 403). The link may have expired. Try again later.";
        QTest::newRow("check") << 1 << "Download check failed. Please try again or contact support.";
        QTest::newRow("time-out") << 2 << "Installer download timed out. Try again.";
        QTest::newRow("refused connection") << 3 << "Installer server could not be reached. Try again later.";
        QTest::newRow("other") << 4 << "Installer could not be downloaded. Try again.";
    }

    void friendlyMessages()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        std::exception_ptr e;
        switch (which) {
        // An HTTP 403 names the status and a possibly expired link.
        case 0: e = std::make_exception_ptr(DownloadHTTPError(403)); break;
        // A failed digest gate, even one whose record was unreadable, gives the download-check
        // text.
        case 1: e = std::make_exception_ptr(PluginInstallerDigest::Failure(PluginInstallerDigest::Verdict::unreadable())); break;
        // A timed-out transport error and a refused connection get separate texts. A file error
        // falls back to the generic one.
        case 2: e = std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, QNetworkReply::OperationCanceledError, {})); break;
        case 3: e = std::make_exception_ptr(TransportError(TransportError::Kind::failed, QNetworkReply::ConnectionRefusedError, {})); break;
        default: e = std::make_exception_ptr(DownloadFileError(QStringLiteral("disk"))); break;
        }
        QCOMPARE(HubViewModel::friendlyDownloadMessage(e), text);
    }

    // The watch in virtual time, with the installer played by the test.
    void watchNoticesInstall()
    {
        // The watch needs the row shown first, since it looks the product up among the rows.
        HubViewModel &vm = make(m_backend->baseUrl());
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"),
                                        QStringLiteral("Morvane-2.1.0.deb"));
        showRows(vm, {morvane});
        vm.startInstallerDownload(morvane);
        QVERIFY(waitFor([&] { return settled(vm) && vm.isInstallWatchOpen(QStringLiteral("morvane")); }));
        QVERIFY(vm.installerAppsByProductId().contains(QStringLiteral("morvane")));
        // The bundle appears after 6 s, before the 8-second check, so that check finds it. The
        // watch then closes as installed and the row is marked installed.
        m_clock.advance(6000ms);
        installBundle(QStringLiteral("MORVANE"));
        m_clock.advance(2000ms); // the 8-second check
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("morvane")));
        QVERIFY(logLines().contains(QStringLiteral("[Install] morvane: READY TO INSTALL cleared (installed)")));
        QVERIFY(!vm.products().isEmpty() && vm.products().first().isInstalled);
    }

    void watchSettlesWhenInstallerQuits()
    {
        HubViewModel &vm = make(m_backend->baseUrl());
        const Product tessel = product(QStringLiteral("tessel"), QStringLiteral("TESSEL"), QStringLiteral("1.2.0"),
                                       QStringLiteral("Tessel-1.2.0.deb"));
        showRows(vm, {tessel});
        vm.startInstallerDownload(tessel);
        QVERIFY(waitFor([&] { return settled(vm) && vm.isInstallWatchOpen(QStringLiteral("tessel")); }));
        // Marks the process ended without emitting the signal, so only the exit poll can notice.
        m_launcher.last->markTerminated();
        m_clock.advance(200ms); // the poll's next look
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("tessel")));
        QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[State] install izlemesi kapandı (installerExitPoll): tessel kurulu=hayır"));
        }));
        QVERIFY(vm.readyInstallerURL(tessel).has_value()); // offered again
        // Clears the log so the next search only sees lines written after the watch closed.
        clearLog();
        // 1.5 s after the close, a trailing rescan is logged and the dock offers the ready
        // installer.
        m_clock.advance(1500ms);
        lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("[State] rescan(installTrailing:tessel)")); }));
        QVERIFY(vm.dockReadyInstaller().has_value());
    }

    void watchWithoutApplicationGivesUpAt30s()
    {
        // Without a handle to follow, the watch holds until its 30 s limit: still open at 29.9 s,
        // closed at 30.0 s.
        HubViewModel &vm = make(m_backend->baseUrl());
        m_launcher.handsBackApplication = false;
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        showRows(vm, {pandu});
        vm.startInstallerDownload(pandu);
        QVERIFY(waitFor([&] { return settled(vm) && vm.isInstallWatchOpen(QStringLiteral("pandu")); }));
        m_clock.advance(29900ms);
        QVERIFY(vm.isInstallWatchOpen(QStringLiteral("pandu")));
        m_clock.advance(100ms);
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("pandu")));
    }

    void watchOutlivesLadderUntilExit()
    {
        // Both products get the same installer handle (pid 777). At 31 s, past the 30 s limit,
        // both watches stay open because the process still runs.
        HubViewModel &vm = make(m_backend->baseUrl());
        auto shared = std::make_shared<platform::RunningInstaller>(777, QStringLiteral("installer"));
        m_launcher.shared = shared;
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"),
                                        QStringLiteral("Morvane-2.1.0.deb"));
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        showRows(vm, {morvane, pandu});
        vm.startInstallerDownload(morvane);
        vm.startInstallerDownload(pandu);
        QVERIFY(waitFor([&] { return settled(vm) && vm.isInstallWatchOpen(QStringLiteral("pandu")); }));
        m_clock.advance(31000ms);
        QVERIFY(vm.isInstallWatchOpen(QStringLiteral("morvane")));
        QVERIFY(vm.isInstallWatchOpen(QStringLiteral("pandu")));
        QVERIFY(logLines().contains(QStringLiteral("[State] merdiven bitti ama yükleyici açık: morvane pid=777 -- izleme çıkışa kadar sürüyor")));
        // One installer application for both: its exit settles both.
        m_launcher.quit(shared);
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("morvane")));
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("pandu")));
        const QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[State] install izlemesi kapandı (installerExit): pandu kurulu=hayır"));
        }));
    }

    void watchOfInstallerAlreadyGone()
    {
        // The handle is already terminated when it is handed back, so no watch stays open for the
        // product.
        HubViewModel &vm = make(m_backend->baseUrl());
        auto gone = std::make_shared<platform::RunningInstaller>(778, QStringLiteral("installer"));
        gone->markTerminated();
        m_launcher.shared = gone;
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        showRows(vm, {pandu});
        vm.startInstallerDownload(pandu);
        QVERIFY(waitFor([&] { return settled(vm); }));
        QVERIFY(!vm.isInstallWatchOpen(QStringLiteral("pandu")));
        const QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[State] install izlemesi kapandı (installerAlreadyGone): pandu"));
        }));
    }

    // A real child process as the installer: it writes the bundle and quits.
    void commandLauncherInstalls()
    {
        // sh -c sets $0 to the argument after the script, here the inventory root, so the child
        // creates the bundle folder under it and exits. Real time: waits up to 10 s for the
        // launcher's signal.
        platform::CommandInstallerLauncher launcher(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("mkdir -p \"$0/home/.vst3/TESSEL.vst3\""), m_root.path()});
        const auto opened = launcher.open(QStringLiteral("/dev/null"));
        QVERIFY(opened.application);
        QSignalSpy quit(&launcher, &platform::InstallerLauncher::applicationTerminated);
        QVERIFY(quit.wait(10000));
        QVERIFY(opened.application->isTerminated());
        QVERIFY(QFileInfo(m_root.filePath(QStringLiteral("home/.vst3/TESSEL.vst3"))).isDir());
    }

    void openPluginFolder()
    {
        // With no product, the plug-in folder itself is opened.
        HubViewModel &vm = make(m_backend->baseUrl());
        m_workspace.opened.clear();
        m_workspace.revealed.clear();
        vm.openPluginFolder(std::nullopt);
        QCOMPARE(m_workspace.opened.size(), 1);
        QVERIFY(m_workspace.opened.first().toLocalFile().endsWith(QStringLiteral("/.vst3")));
        Product tessel;
        tessel.id = QStringLiteral("tessel");
        tessel.name = QStringLiteral("TESSEL");
        // A product with no installed bundle also opens the folder, so the opened count goes to 2.
        vm.openPluginFolder(tessel); // not installed: the VST3 folder
        QCOMPARE(m_workspace.opened.size(), 2);
        installBundle(QStringLiteral("TESSEL"));
        // After the bundle exists and the states are refreshed, opening reveals the bundle
        // instead.
        vm.refreshInstallationStates(QList<Product>{tessel}, QStringLiteral("test"));
        vm.openPluginFolder(tessel);
        QCOMPARE(m_workspace.revealed.size(), 1);
        QVERIFY(m_workspace.revealed.first().endsWith(QStringLiteral("TESSEL.vst3")));
        // The assistant with only a VST3 component is shown, not launched.
        Product orsel;
        // A different id with the same name matches the same bundle and is revealed too.
        orsel.id = QStringLiteral("orsel");
        orsel.name = QStringLiteral("TESSEL");
        vm.refreshInstallationStates(QList<Product>{orsel}, QStringLiteral("test"));
        vm.openPluginFolder(orsel);
        QCOMPARE(m_workspace.revealed.size(), 2);
    }

    void clearDownloadCache()
    {
        HubViewModel &vm = make(m_backend->baseUrl());
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"),
                                      QStringLiteral("Pandu-1.0.4.deb"));
        vm.startInstallerDownload(pandu);
        QVERIFY(waitFor([&] { return settled(vm); }));
        // Clearing the cache also drops the error line, the list and the last-completed marker. It
        // leaves the cache folder in place under the test's home.
        vm.setErrorMessage(QStringLiteral("something"));
        vm.clearDownloadCache();
        QVERIFY(vm.downloads().isEmpty());
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QVERIFY(!vm.lastCompletedDownload());
        QVERIFY(QFileInfo(vm.downloadService()->cacheDirectory()).isDir());
        QVERIFY(vm.downloadService()->cacheDirectory().startsWith(temporaryHome()));

        // A cache folder under a regular file: the list stays, the error shows.
        vm.startInstallerDownload(pandu);
        QVERIFY(waitFor([&] { return settled(vm); }));
        const QString cache = vm.downloadService()->cacheDirectory();
        // The cache and its parent are removed and the parent is replaced by a regular file, so
        // the clearing fails. The list keeps its entry and the error text shows.
        QDir(cache).removeRecursively();
        const QString parent = QFileInfo(cache).absolutePath();
        QDir(parent).removeRecursively();
        QFile blocker(parent);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        vm.clearDownloadCache();
        QCOMPARE(vm.errorMessage(), std::optional<QString>(QStringLiteral("Download cache could not be cleared.")));
        QCOMPARE(vm.downloads().size(), 1);
        // Removes the blocking file so later tests can create the folder again.
        QFile::remove(parent);
    }

    // The state object goes away with an installer transfer running, paused
    // or stopped and another waiting behind it: nothing resumes into it, and
    // no installer is opened afterwards.
    void queueOutlivedByItsStateObject_data()
    {
        // Each row destroys the state object at a different point in the first product's transfer.
        QTest::addColumn<QString>("when");
        QTest::newRow("mid-transfer") << "transfer";
        QTest::newRow("paused mid-transfer") << "paused";
        QTest::newRow("stopped mid-transfer") << "stopped";
    }

    void queueOutlivedByItsStateObject()
    {
        QFETCH(QString, when);
        // The backend serves files at about 1 kbps, so the first transfer is still far from done
        // when the state object goes away.
        DevBackend slowBackend(QStringList{QStringLiteral("--files-rate-kbps"), QStringLiteral("1")});
        QVERIFY2(slowBackend.isRunning(), qPrintable(slowBackend.errorString()));
        auto slowProduct = [&](const QString &id, const QString &version, const QString &file) {
            Product p = product(id, id.toUpper(), version, file);
            p.linuxInstallerURL = slowBackend.url(QStringLiteral("/files/installers/") + file);
            return p;
        };
        const Product morvane = slowProduct(QStringLiteral("morvane"), QStringLiteral("2.1.0"), QStringLiteral("Morvane-2.1.0.deb"));
        const Product pandu = slowProduct(QStringLiteral("pandu"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        HubViewModel &vm = make(slowBackend.baseUrl());
        vm.startInstallerDownload(morvane);
        vm.startInstallerDownload(pandu);
        // Advances virtual time until the first product has received some bytes, so the row's
        // action lands mid-transfer.
        QVERIFY(waitAdvancing(m_clock, [&] {
            const auto p = vm.downloadProgress(morvane);
            return p && p->downloadedBytes > 0;
        }));
        if (when == QLatin1String("paused"))
            vm.pauseDownload(morvane.id);
        if (when == QLatin1String("stopped"))
            vm.cancelDownload(morvane);
        // Destroys the state object while the second product still waits behind the first.
        m_vm.reset();
        QTest::qWait(300);
        // Runs the objects queued for deferred deletion, then waits again so any late ending can
        // play out before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
        // No installer was opened, and the first product's finished file never appeared.
        QVERIFY(m_launcher.opened.isEmpty());
        QVERIFY(!QFile::exists(QDir(downloadsDir()).filePath(QStringLiteral("MORVANE-2.1.0.deb"))));
    }

    void cleanupTestCase()
    {
        // The state object goes before the backend it talks to.
        m_vm.reset();
        m_backend.reset();
    }
};

HUB_TEST_MAIN(TstDownloadQueue)
#include "tst_downloadqueue.moc"
