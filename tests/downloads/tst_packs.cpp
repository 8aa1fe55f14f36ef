// Sample packs through the queue and plug-in content files, against the dev
// backend in virtual time: signed addresses and refusals, the completed
// state, partial files, reveal, the pack badge, content runs and the
// catalogue passes.
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "core/APIClient.h"
#include "downloads/ContentDownloadService.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "platform/Paths.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"

using namespace hubtest;
using namespace std::chrono_literals;

namespace {

// Reads a whole file. A file that is missing or cannot be opened comes back as an empty array, so
// comparing it against a non-empty expected body fails instead of erroring out.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, because init() wipes the pack and content roots before each
// test and fixtures are then written into folders that no longer exist. Returns true only when the
// file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds a sample pack owned by the backend, with its name set to the upper-cased id. It carries
// no endpoint or address, so each caller sets downloadEndpoint or downloadURL itself, or lets the
// shared directory supply an endpoint.
Product pack(const QString &id)
{
    Product p;
    p.id = id;
    p.name = id.toUpper();
    p.category = ProductCategory::samplePack;
    p.isBackendOwned = true;
    return p;
}

// Builds a plugin whose ownership comes from the owned argument. freeProductFlag is set to false
// rather than left unset, and the badge rows show that an unset flag and a false flag can lead to
// different badges.
Product plugin(const QString &id, bool owned = true)
{
    Product p;
    p.id = id;
    p.name = id.toUpper();
    p.category = ProductCategory::plugin;
    p.isBackendOwned = owned;
    p.freeProductFlag = false;
    return p;
}

} // namespace

// Shares two long-lived dev backends across all slots: one at full speed and one throttled. It
// also caches sign-in sessions, so most tests restore a session instead of repeating the
// login-code exchange. Tests that need other backend options start their own DevBackend or a
// ScriptedHttpServer.
class TstPacks : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevBackend> m_backend;
    // Content files at 1 KiB a second: a run is still transferring when the
    // test takes its state object away.
    std::unique_ptr<DevBackend> m_slowBackend;
    // The key is the backend's base URL, a space, then the email. The same address therefore gets
    // a separate session on the normal backend and on the slow one.
    QHash<QString, UserSession> m_sessions;

    // On the first call for a key, a throwaway rig runs the full login against that backend: send
    // code, enter the dev sign-in code, verify. Later calls return the cached copy. If no session
    // results, nothing is stored and a default UserSession is returned, so the next call tries
    // again.
    UserSession sessionOf(const QString &email, DevBackend *backend = nullptr)
    {
        if (!backend)
            backend = m_backend.get();
        const QString key = backend->baseUrl().toString() + QLatin1Char(' ') + email;
        if (!m_sessions.contains(key)) {
            ViewModelRig rig(backend->baseUrl());
            HubViewModel &vm = rig.make();
            vm.setEmail(email);
            await(vm.sendLoginCode());
            vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
            await(vm.verifyLoginCode());
            // Only a successful verification is cached. A failed login leaves no entry, and the
            // caller sees an empty session (refusals checks its access token for this).
            if (vm.session())
                m_sessions.insert(key, *vm.session());
        }
        return m_sessions.value(key);
    }

    // The session must be stored before make(), so the new view model finds it when it awaits its
    // stored session. The log is cleared afterwards, so a test's assertions see only the lines its
    // own actions produced.
    HubViewModel &signedIn(ViewModelRig &rig, const QString &email = QStringLiteral("dev@kimbet.test"),
                           DevBackend *backend = nullptr)
    {
        rig.storeSession(sessionOf(email, backend));
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        clearLog();
        return vm;
    }

    // Polls every 5 ms of real time until the condition holds or timeoutMs passes. When a
    // TestClock is given and something sleeps on it, each poll moves the clock 20 ms. A 1 s retry
    // wait is therefore passed in about 50 polls. The condition is checked once more at the end,
    // so a last-moment success still counts.
    static bool waitFor(const std::function<bool()> &condition, TestClock *clock = nullptr, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < timeoutMs) {
            QTest::qWait(5);
            if (clock && clock->pendingSleeps() > 0)
                clock->advance(20ms);
        }
        return condition();
    }

    // Both checks are needed: an item can sit in the queue while nothing is running, for example
    // between one pack finishing and the next one starting.
    static bool settled(HubViewModel &vm) { return vm.runningDownloadCount() == 0 && vm.downloadQueue().isEmpty(); }

    // Returns the first download entry with the id, or a default DownloadItem when there is none.
    // Callers then compare its state.
    static DownloadItem entry(HubViewModel &vm, const QString &id)
    {
        for (const DownloadItem &item : vm.downloads())
            if (item.productId == id)
                return item;
        return {};
    }

    // Signs in through a separate rig and asks the API client to sign the endpoint for a download.
    // The answer is resolved against the backend's base URL, so a relative path becomes a full
    // address. The rig is gone on return; the address stays valid only for the backend's URL
    // lifetime.
    QUrl signedAddress(const QString &endpoint)
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        const QUrl address = await(vm.apiClient()->resolvePackDownloadURL(endpoint, PackAddressIntent::download));
        return m_backend->baseUrl().resolved(address);
    }

    QByteArray served(const QString &endpoint)
    {
        // The archive as the backend hands it out, through a signed address.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(signedAddress(endpoint))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A 10 s guard ends the loop if finished never arrives. readAll then returns whatever has
        // come in, which may be nothing.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit finished again, so exec() here would
        // wait out the whole guard.
        if (!reply->isFinished())
            loop.exec();
        return reply->readAll();
    }

    // Replaces the shared directory with one entry per product, with the endpoint built from the
    // id; "dust-tape" becomes "/api/downloadPack?product=dust-tape". The directory is a singleton,
    // so the entries remain until init() or another apply() replaces them.
    static void resetDirectory(const QList<Product> &packsWithEndpoint)
    {
        QList<SamplePackIndex> packs;
        for (const Product &p : packsWithEndpoint) {
            SamplePackIndex index;
            index.id = p.id;
            index.name = p.name;
            index.downloadEndpoint = QStringLiteral("/api/downloadPack?product=") + p.id;
            packs.append(index);
        }
        HubPackDirectory::shared().apply(packs, QStringLiteral("test"));
    }

private slots:
    // The slow backend serves content files at 1 KiB a second. At that rate the 4096-byte first
    // bank takes about four seconds, long enough for the run to be interrupted mid-transfer.
    void initTestCase()
    {
        m_backend = std::make_unique<DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
        m_slowBackend = std::make_unique<DevBackend>(QStringList{QStringLiteral("--files-rate-kbps"), QStringLiteral("1")});
        QVERIFY2(m_slowBackend->isRunning(), qPrintable(m_slowBackend->errorString()));
    }

    // Pack archives, content folders and the pack directory are shared on disk and in singletons
    // across tests. Clearing them here keeps one test's downloads from satisfying another's
    // checks.
    void init()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(platform::Paths::applicationSupport() + QStringLiteral("/Kimbet")).removeRecursively();
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
        clearLog();
    }

    // quon through its signed address, dust-tape through the directory's
    // endpoint, a pack with only a published address directly.
    void packDownloadsThroughTheQueue()
    {
        // This address is signed for low-orbit before the test's own rig exists. It then serves as
        // the published downloadURL of a pack with a different id, which has no endpoint anywhere.
        const QUrl lowOrbit = signedAddress(QStringLiteral("/api/downloadPack?product=low-orbit"));
        // Fetched separately through a fresh signed address, so the queued download can be
        // compared byte for byte with what the backend hands out.
        const QByteArray quonServed = served(QStringLiteral("/api/downloadPack?product=quon"));
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        // With an empty ledger, a record for quon after the run can only have come from this
        // download.
        rig.ledger.apply({}, QStringLiteral("test"));
        Product quon = pack(QStringLiteral("quon"));
        quon.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
        Product dust = pack(QStringLiteral("dust-tape"));
        // dust-tape has no endpoint on the product itself; only the directory gives it one.
        resetDirectory({dust});
        Product direct = pack(QStringLiteral("low-orbit-direct"));
        direct.downloadURL = lowOrbit;

        vm.downloadSamplePack(quon);
        // The first click starts quon at once. The second click leaves dust-tape queued behind it
        // rather than running alongside.
        QCOMPARE(vm.samplePackDownloadState(quon)->kind(), DownloadItem::State::Case::downloading);
        vm.downloadSamplePack(dust);
        QCOMPARE(vm.samplePackDownloadState(dust), std::optional(DownloadItem::State::queued()));
        vm.downloadSamplePack(direct);
        Product prism = pack(QStringLiteral("prism-serum"));
        // A preset bank still goes through downloadSamplePack and still lands as a zip in its own
        // pack folder.
        prism.category = ProductCategory::presetBank;
        prism.downloadEndpoint = QStringLiteral("/api/downloadPack?product=prism-serum");
        vm.downloadSamplePack(prism);
        // Four packs go through real HTTP against the dev backend, so the wait runs in real time
        // with the default 20 s limit.
        QVERIFY(waitFor([&] { return settled(vm); }));
        QVERIFY(QFile::exists(HubPackLibrary::packFolder(QStringLiteral("prism-serum")) + QStringLiteral("/prism-serum.zip")));

        const QString quonZip = HubPackLibrary::packFolder(QStringLiteral("quon")) + QStringLiteral("/quon.zip");
        QVERIFY(QFile::exists(quonZip));
        QCOMPARE(readFile(quonZip), quonServed);
        QCOMPARE(vm.samplePackDownloadState(quon), std::optional(DownloadItem::State::completed(QUrl::fromLocalFile(quonZip))));
        QCOMPARE(entry(vm, QStringLiteral("quon")).state.kind(), DownloadItem::State::Case::completed);
        QVERIFY(QFile::exists(HubPackLibrary::packFolder(QStringLiteral("dust-tape")) + QStringLiteral("/dust-tape.zip")));
        // The archive is expected as low-orbit.zip, not low-orbit-direct.zip: its file name
        // follows the published address, not the product id. On failure the whole log is printed.
        QVERIFY2(QFile::exists(HubPackLibrary::packFolder(QStringLiteral("low-orbit-direct"))
                               + QStringLiteral("/low-orbit.zip")),
                 qPrintable(logLines().join(QLatin1Char('\n'))));
        QVERIFY(rig.ledger.record(QStringLiteral("quon")));
        QVERIFY(!vm.errorMessage());

        const QStringList lines = logLines();
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] clicked product id: quon")));
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] gate granted: quon")));
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] gate granted: dust-tape")));
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] destination: ") + quonZip));
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] no endpoint in catalogue, falling back to the published address")));
        // One "completed" line per pack: quon, dust-tape, low-orbit-direct and prism-serum.
        QCOMPARE(lines.count(QStringLiteral("[SamplePackDownload] completed")), 4);
        // quon starts exactly once: the later clicks neither restart nor duplicate it.
        QCOMPARE(lines.count(QStringLiteral("[Queue] quon starts (pack)")), 1);
        // No log line may carry "sig=" followed by six hex digits. Signatures from the signed
        // addresses must not reach the log.
        for (const QString &line : lines)
            QVERIFY2(!QRegularExpression(QStringLiteral("sig=[0-9a-fA-F]{6}")).match(line).hasMatch(), qPrintable(line));

        // The completed state goes 5 s later; the completed archive stays.
        QVERIFY(vm.samplePackCompletionResetTasksByProductId().contains(QStringLiteral("quon")));
        // At 4.9 s of virtual time the completed state is still shown. The next 200 ms crosses the
        // 5 s mark, and the reset task then clears both the state and its own entry.
        rig.clock.advance(4900ms);
        QTest::qWait(5);
        QVERIFY(vm.samplePackDownloadState(quon));
        rig.clock.advance(200ms);
        QVERIFY(waitFor([&] { return !vm.samplePackDownloadState(quon); }));
        QVERIFY(vm.samplePackCompletionResetTasksByProductId().isEmpty());
        // Clearing the completed state leaves the archive known: its path is still returned and
        // still kept in the completed map.
        QCOMPARE(vm.completedSamplePackDownloadURL(quon), std::optional(quonZip));
        QCOMPARE(vm.completedSamplePackDownloadsByProductId().value(QStringLiteral("quon")), quonZip);
    }

    // The pack's files count as on this computer once they lie extracted in
    // the pack folder; the downloaded archive itself is listed again when the
    // download completes, so a sample extracted before the download (by a
    // single-sample fetch) counts at once, and the other entries wait for
    // their own extraction.
    void aCompletedDownloadIsListedAndCountsExtractedSamples()
    {
        // The contents store is a singleton shared by every test. The end of this test removes
        // what it adds.
        auto &contents = HubPackContents::shared();
        const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");
        // The kick sample is written in its extracted place before any download, as a
        // single-sample fetch would leave it.
        QVERIFY(writeFile(HubPackLibrary::fileURL(QStringLiteral("quon"), kick), QByteArray(64, 'x')));
        contents.ensureLoaded(QStringLiteral("quon"), true);
        // Before the download the pack's contents count as absent. The kick on disk is not yet
        // counted, because no entry list is loaded to match it against.
        QCOMPARE(contents.state(QStringLiteral("quon")), HubLoadState::absent());
        QCOMPARE(contents.materialisedCount(QStringLiteral("quon")), 0);

        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        Product quon = pack(QStringLiteral("quon"));
        quon.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
        // Watches materialisedChanged, to check that the count rising from 0 to 1 is signalled.
        QSignalSpy materialised(&contents, &HubPackContents::materialisedChanged);
        vm.downloadSamplePack(quon);
        QVERIFY(waitFor([&] { return settled(vm); }));
        QCOMPARE(vm.samplePackDownloadState(quon)->kind(), DownloadItem::State::Case::completed);

        // Once the download completes, the store loads quon's nine listed entries. Only the kick
        // already lies extracted, so exactly one of them counts as on disk.
        QVERIFY(waitFor([&] { return contents.state(QStringLiteral("quon")) == HubLoadState::loaded(); }));
        QCOMPARE(contents.entries(QStringLiteral("quon")).size(), 9);
        QVERIFY(contents.entry(QStringLiteral("quon"), kick));
        QCOMPARE(contents.materialisedCount(QStringLiteral("quon")), 1);
        QVERIFY(contents.materialised().contains(HubPackContents::sampleKey(QStringLiteral("quon"), kick)));
        QVERIFY(materialised.count() >= 1);

        // The store is shared: the next tests start with no quon sample on disk.
        QDir(HubPackLibrary::packFolder(QStringLiteral("quon"))).removeRecursively();
        // Rescans after deleting the folder, so the shared store drops the kick and the following
        // tests start with none counted.
        contents.scanDisk(QStringLiteral("quon"), true);
        QVERIFY(waitFor([&] { return contents.materialisedCount(QStringLiteral("quon")) == 0; }));
    }

    // One row signs in as an account without the pack. The other keeps a valid account but
    // replaces its token. Each row gives the text the user should see.
    void refusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("badToken");
        QTest::addColumn<QString>("text");
        QTest::newRow("not owned") << QStringLiteral("newcomer@kimbet.test") << false
                                   << QStringLiteral("This pack is not on your account yet.");
        QTest::newRow("unauthorized") << QStringLiteral("dev@kimbet.test") << true
                                      << QStringLiteral("Sign in again to download this pack.");
    }

    void refusals()
    {
        QFETCH(QString, email);
        QFETCH(bool, badToken);
        QFETCH(QString, text);
        ViewModelRig rig(m_backend->baseUrl());
        // A cached or fresh session for the row's address. Its access token must exist before the
        // bad-token row replaces it.
        UserSession session = sessionOf(email);
        QVERIFY(session.accessToken);
        // The substitute token makes the backend refuse the address request as unauthorised.
        if (badToken)
            session.accessToken = QStringLiteral("not-a-token");
        rig.storeSession(session);
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        clearLog();
        Product quon = pack(QStringLiteral("quon"));
        quon.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
        vm.downloadSamplePack(quon);
        QVERIFY(waitFor([&] { return settled(vm); }));
        // The refusal text must show up in four places: the pack's state, its queue entry, the
        // view model's error message, and the "gate refused" log line.
        QCOMPARE(vm.samplePackDownloadState(quon), std::optional(DownloadItem::State::failed(text)));
        QCOMPARE(entry(vm, QStringLiteral("quon")).state, DownloadItem::State::failed(text));
        QCOMPARE(vm.errorMessage(), std::optional(text));
        QVERIFY(logLines().contains(QStringLiteral("[SamplePackDownload] gate refused quon: ") + text));
        // A refused gate leaves no archive behind.
        QVERIFY(!QFile::exists(HubPackLibrary::packFolder(QStringLiteral("quon")) + QStringLiteral("/quon.zip")));
    }

    void clicksWithoutAddressOrOnPlugins()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        Product bare = pack(QStringLiteral("nowhere"));
        // An empty string counts as no endpoint, and the product has no downloadURL either.
        bare.downloadEndpoint = QString(); // empty counts as none
        vm.downloadSamplePack(bare);
        // Compared straight after the click with no wait: a pack without any address fails at once
        // and never enters the queue.
        QCOMPARE(vm.samplePackDownloadState(bare),
                 std::optional(DownloadItem::State::failed(QStringLiteral("Download link is not available yet."))));
        QVERIFY(vm.downloads().isEmpty());
        // This failure shows only on the pack itself; no general error message is raised.
        QVERIFY(!vm.errorMessage());
        QVERIFY(logLines().contains(QStringLiteral("[SamplePackDownload] no address: neither downloadEndpoint nor download_url")));

        clearLog();
        // A plugin passed to downloadSamplePack is ignored: no queue entry, no log line, no state.
        vm.downloadSamplePack(plugin(QStringLiteral("morvane")));
        QVERIFY(vm.downloads().isEmpty());
        QVERIFY(logLines().isEmpty());
        // The states map still holds only the bare pack's failure from earlier; the plugin added
        // nothing.
        QVERIFY(vm.samplePackDownloadStatesByProductId().size() == 1);
    }

    // An expired signed address is refused, retried once after 1 s, and
    // ends failed with the HTTP text.
    void expiredAddressFailsAfterOneRetry()
    {
        // This backend signs addresses that expire after one second.
        DevBackend shortLived({QStringLiteral("--url-lifetime"), QStringLiteral("1")});
        QVERIFY(shortLived.isRunning());
        ViewModelRig rig(shortLived.baseUrl());
        // Stores a session from the shared backend, which this fresh backend does not recognise.
        // The full login that follows is what gives the view model a session that works here.
        rig.storeSession(sessionOf(QStringLiteral("dev@kimbet.test")));
        // Sessions of the shared backend are not known here: sign in afresh.
        HubViewModel &vm = rig.make();
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        await(vm.sendLoginCode());
        vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
        await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        clearLog();
        // Signed, then held until it has expired (real time: the backend's clock).
        const QUrl address = await(vm.apiClient()->resolvePackDownloadURL(QStringLiteral("/api/downloadPack?product=quon"),
                                                                          PackAddressIntent::download));
        // Waits 2.2 s of real time, because expiry follows the backend's clock and not the rig's
        // virtual clock.
        QTest::qWait(2200);
        Product direct = pack(QStringLiteral("quon-expired"));
        direct.downloadURL = shortLived.baseUrl().resolved(address);
        vm.downloadSamplePack(direct);
        // The clock is passed so the 1 s wait before the retry goes by in virtual time.
        QVERIFY(waitFor([&] { return settled(vm); }, &rig.clock));
        const DownloadItem::State state = *vm.samplePackDownloadState(direct);
        QCOMPARE(state.kind(), DownloadItem::State::Case::failed);
        QVERIFY2(state.message().contains(QStringLiteral("403")), qPrintable(state.message()));
        const QStringList lines = logLines();
        int failures = 0;
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("[Download] failed error: ")))
                ++failures;
            if (line.startsWith(QStringLiteral("[Download] url: ")))
                QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("sig=[0-9a-fA-F]{6}"))), qPrintable(line));
        }
        // Two failure lines: the first attempt and the single retry. A third line would mean more
        // than one retry.
        QCOMPARE(failures, 2);
        QVERIFY(lines.contains(QStringLiteral("[SamplePackDownload] failed error: ") + state.message()));
    }

    // A pack paused mid-transfer resumes through a fresh signed address with
    // a range and ends byte-identical.
    void pauseAndResumePack()
    {
        // Waits on a rate-limited transfer in real time, which a loaded
        // machine running the suite in parallel cannot always give it.
        if (!qEnvironmentVariableIsSet("HUB_TIMING_TESTS"))
            QSKIP("timing-dependent: set HUB_TIMING_TESTS=1 to run it");
        // A dedicated backend serves a bench pack at 4096 kbps, so the transfer is still running
        // when the test pauses it.
        DevBackend limited({QStringLiteral("--bench-pack"), QStringLiteral("--rate-limit-kbps"), QStringLiteral("4096")});
        QVERIFY2(limited.isRunning(), qPrintable(limited.errorString()));
        ViewModelRig rig(limited.baseUrl());
        HubViewModel &vm = rig.make();
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        await(vm.sendLoginCode());
        vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
        await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        clearLog();
        Product bench = pack(QStringLiteral("bench"));
        bench.downloadEndpoint = QStringLiteral("/api/downloadPack?product=bench");
        vm.downloadSamplePack(bench);
        // Pauses only after more than 256 KiB has arrived, so there is a real partial file to
        // resume. The 60 s limit allows for the throttle.
        QVERIFY2(waitFor([&] {
            const auto p = vm.downloadProgressByProductId().value(QStringLiteral("bench"));
            return p.downloadedBytes > 256 * 1024;
        }, nullptr, 60000), qPrintable(logLines().join(QLatin1Char('\n'))));
        vm.pauseDownload(QStringLiteral("bench"));
        // Removal from the running tasks marks the end of the paused transfer. The short wait
        // after it lets the final state updates arrive.
        QVERIFY(waitFor([&] { return !vm.downloadTasksByProductId().contains(QStringLiteral("bench")); }));
        QTest::qWait(50);
        QCOMPARE(vm.samplePackDownloadState(bench)->kind(), DownloadItem::State::Case::paused);
        const QString zip = HubPackLibrary::packFolder(QStringLiteral("bench")) + QStringLiteral("/bench.zip");
        // The pause keeps the .part file beside the future zip; the resume continues from it.
        QVERIFY(QFileInfo(zip + QStringLiteral(".part")).size() > 0);
        vm.resumeDownload(QStringLiteral("bench"));
        QVERIFY(waitFor([&] { return settled(vm); }, nullptr, 60000));
        QCOMPARE(vm.samplePackDownloadState(bench)->kind(), DownloadItem::State::Case::completed);
        const QStringList lines = logLines();
        // Two gate grants: the resume asks for a fresh signed address rather than reusing the
        // first one.
        QCOMPARE(lines.count(QStringLiteral("[SamplePackDownload] gate granted: bench")), 2);
        // A 206 answer and a "resumed" line show that the second request asked for a range
        // starting at the partial's size.
        QVERIFY(lines.contains(QStringLiteral("[Download] http status: 206")));
        QVERIFY(lines.contains(QStringLiteral("[Download] resumed")));
        // A third, independent fetch of the whole archive gives the reference bytes for the
        // resumed file.
        const QUrl address = await(vm.apiClient()->resolvePackDownloadURL(bench.downloadEndpoint.value(),
                                                                          PackAddressIntent::download));
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(limited.baseUrl().resolved(address))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray expected = reply->readAll();
        QVERIFY(!expected.isEmpty());
        QVERIFY(readFile(zip) == expected);
    }

    // A pause while the signed address is asked for ends paused; a resume
    // asks again.
    void pauseDuringAddressRequest()
    {
        ScriptedHttpServer server;
        // The handler holds every address request for 1.5 s and then refuses it with the reason
        // "refunded". A pause therefore falls inside the address request.
        server.server().Get("/api/downloadPack", [&server](const httplib::Request &, httplib::Response &res) {
            server.stall(1500);
            res.status = 403;
            res.set_content("{\"ok\":false,\"reason\":\"refunded\"}", "application/json");
        });
        server.start();
        ViewModelRig rig(server.baseUrl());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        Product slow = pack(QStringLiteral("slow"));
        slow.downloadEndpoint = QStringLiteral("/api/downloadPack?product=slow");
        vm.downloadSamplePack(slow);
        // Pauses only once the request has reached the server, so the address is still being asked
        // for.
        QVERIFY(waitFor([&] { return !server.requests().empty(); }));
        vm.pauseDownload(slow.id);
        QVERIFY(waitFor([&] { return !vm.downloadTasksByProductId().contains(slow.id) && settled(vm); }));
        QTest::qWait(30);
        QCOMPARE(vm.samplePackDownloadState(slow)->kind(), DownloadItem::State::Case::paused);
        QCOMPARE(entry(vm, slow.id).state.kind(), DownloadItem::State::Case::paused);
        // The pack and its queue entry show paused, yet the id is not listed among paused
        // downloads.
        QVERIFY(!vm.pausedDownloadProductIds().contains(slow.id));
        // The refusal that arrives after the pause is not reported while the pack is paused.
        QVERIFY(!vm.errorMessage());
        // Resumed, the refusal now comes through whatever its status.
        vm.resumeDownload(slow.id);
        // Resuming asks for the address again. The second refusal, once the 1.5 s stall has
        // passed, surfaces with the text mapped from "refunded".
        QVERIFY(waitFor([&] { return settled(vm) && !vm.downloadTasksByProductId().contains(slow.id); }));
        const QString refunded = QStringLiteral("This pack was refunded, so it can no longer be downloaded.");
        QCOMPARE(vm.samplePackDownloadState(slow), std::optional(DownloadItem::State::failed(refunded)));
        QCOMPARE(vm.errorMessage(), std::optional(refunded));
        server.stop();
    }

    // A cancel during the wait before the retry ends cancelled; a pause, paused.
    void cancelDuringRetryWait_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("cancel") << false;
        QTest::newRow("pause") << true;
    }

    void cancelDuringRetryWait()
    {
        QFETCH(bool, pause);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        Product broken = pack(QStringLiteral("gone"));
        // A file the backend does not have, so each attempt fails and the runner sleeps before its
        // retry.
        broken.downloadURL = m_backend->url(QStringLiteral("/files/installers/no-such-file.zip"));
        vm.downloadSamplePack(broken);
        // Acts only once one sleeper waits on the virtual clock, that is, during the wait before
        // the retry. The clock is never advanced, so the retry cannot start on its own.
        QVERIFY(waitForSleepers(rig.clock, 1));
        if (pause)
            vm.pauseDownload(broken.id);
        else
            vm.downloadSamplePack(broken); // the click on a running pack cancels it
        QVERIFY(waitFor([&] { return settled(vm) && !vm.downloadTasksByProductId().contains(broken.id); }));
        QTest::qWait(20);
        const auto expected = pause ? DownloadItem::State::Case::paused : DownloadItem::State::Case::cancelled;
        QCOMPARE(vm.samplePackDownloadState(broken)->kind(), expected);
        QCOMPARE(entry(vm, broken.id).state.kind(), expected);
        QVERIFY(!vm.errorMessage());
        // The 404 behind the retry must never be reported after a cancel or pause.
        QVERIFY(!logLines().contains(QStringLiteral("[SamplePackDownload] failed error: HTTP 404")));
    }

    // directory is "loaded" or "unavailable". ledger is "loaded", "loading", "noAccount" or
    // "unavailable". record is whether the ledger lists the pack, and onDisk is whether a zip lies
    // in its folder. Each row names the badge expected from that mix.
    void badge_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("ledger");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("ownership"); // owned, free, freeSet, freeSetFalse, none
        QTest::addColumn<int>("badge");
        using B = HubViewModel::HubPackBadge;
        QTest::newRow("ledger loading, archive on disk") << "loaded" << "loading" << false << true << "owned" << int(B::checking);
        QTest::newRow("ledger without account goes on") << "loaded" << "noAccount" << false << false << "owned" << int(B::notDownloaded);
        QTest::newRow("record and archive") << "loaded" << "loaded" << true << true << "none" << int(B::onThisMac);
        QTest::newRow("record, no archive, not owned") << "unavailable" << "loaded" << true << false << "none" << int(B::notOnThisMac);
        QTest::newRow("owned, no record") << "loaded" << "loaded" << false << false << "owned" << int(B::notDownloaded);
        QTest::newRow("owned, archive") << "loaded" << "unavailable" << false << true << "owned" << int(B::onThisMac);
        QTest::newRow("not owned, archive") << "loaded" << "loaded" << false << true << "none" << int(B::notOwned);
        QTest::newRow("free flag") << "loaded" << "loaded" << false << false << "free" << int(B::notDownloaded);
        QTest::newRow("free set, no flag") << "loaded" << "loaded" << false << false << "freeSet" << int(B::notDownloaded);
        QTest::newRow("free set, flag false") << "loaded" << "loaded" << false << false << "freeSetFalse" << int(B::notOwned);
    }

    void badge()
    {
        QFETCH(QString, directory);
        QFETCH(QString, ledger);
        QFETCH(bool, record);
        QFETCH(bool, onDisk);
        QFETCH(QString, ownership);
        QFETCH(int, badge);
        // A rig with no backend: the badge is worked out from local state alone.
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        QString id = QStringLiteral("badge-pack");
        // The freeSet rows need an id from the built-in free product set, so they take its first
        // member, and the test requires the set to be non-empty.
        if (ownership.startsWith(QLatin1String("freeSet"))) {
            QVERIFY(!Product::freeProductIDs().isEmpty());
            id = *Product::freeProductIDs().begin();
        }
        Product p = pack(id);
        p.isBackendOwned = ownership == QLatin1String("owned");
        // free sets the flag to true, none and freeSetFalse set it to false, and owned and freeSet
        // leave it unset. "freeSet" and "freeSetFalse" differ only in this flag and expect
        // different badges.
        if (ownership == QLatin1String("free"))
            p.freeProductFlag = true;
        else if (ownership == QLatin1String("freeSetFalse") || ownership == QLatin1String("none"))
            p.freeProductFlag = false;
        else
            p.freeProductFlag = std::nullopt;
        // The unavailable mark stays on the shared directory until the apply at the end of this
        // test clears it.
        if (directory == QLatin1String("unavailable"))
            HubPackDirectory::shared().markUnavailable(QStringLiteral("offline"));
        PackDownloadRecord row;
        row.product = id;
        row.downloadCount = 1;
        // The ledger is filled first, and its state is overridden afterwards. The loading,
        // no-account and unavailable rows thus keep or drop the record the way each state does.
        rig.ledger.apply(record ? QList<PackDownloadRecord>{row} : QList<PackDownloadRecord>{}, QStringLiteral("test"));
        if (ledger == QLatin1String("loading"))
            rig.ledger.setState(HubLoadState::loading());
        else if (ledger == QLatin1String("noAccount"))
            rig.ledger.resetForSignOut();
        else if (ledger == QLatin1String("unavailable"))
            rig.ledger.markUnavailable(QStringLiteral("offline"));
        // The archive is a two-byte file named a.zip, not the pack id, in the pack folder.
        if (onDisk)
            QVERIFY(writeFile(HubPackLibrary::packFolder(id) + QStringLiteral("/a.zip"), "PK"));
        ProductItem item;
        item.product = p;
        QCOMPARE(int(vm.packBadge(item)), badge);
        HubPackDirectory::shared().apply({}, QStringLiteral("test"));
    }

    // The completed URL falls back to the folder's zip once its file is gone;
    // reveal opens the extracted folder, else the archive, else the root.
    void completedArchiveAndReveal()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        Product quon = pack(QStringLiteral("quon"));
        quon.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
        vm.downloadSamplePack(quon);
        QVERIFY(waitFor([&] { return settled(vm); }));
        const QString folder = HubPackLibrary::packFolder(QStringLiteral("quon"));
        const QString zip = folder + QStringLiteral("/quon.zip");
        QCOMPARE(vm.completedSamplePackDownloadURL(quon), std::optional(zip));
        // A second zip in the same folder is the fallback once quon.zip is deleted.
        QVERIFY(writeFile(folder + QStringLiteral("/b-other.zip"), "PK"));
        QVERIFY(QFile::remove(zip));
        // With quon.zip gone, the completed URL moves to the other zip in the folder.
        QCOMPARE(vm.completedSamplePackDownloadURL(quon), std::optional(folder + QStringLiteral("/b-other.zip")));

        // The rig's workspace records each path handed to reveal, so the test can read which one
        // was chosen.
        rig.workspace.revealed.clear();
        vm.revealSamplePackDownload(quon);
        QCOMPARE(rig.workspace.revealed, QStringList{folder + QStringLiteral("/b-other.zip")});
        QVERIFY(QFile::remove(folder + QStringLiteral("/b-other.zip")));
        rig.workspace.revealed.clear();
        vm.revealSamplePackDownload(quon);
        // With no zip and no extracted folder left, reveal falls back to the library root.
        QCOMPARE(rig.workspace.revealed, QStringList{HubPackLibrary::rootURL()});
    }

    // Cancelling a pack removes its partial files and keeps its zip and any
    // folder that happens to carry a partial file's name.
    void cancelDeletesPartialsOnly()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        const QString folder = HubPackLibrary::packFolder(QStringLiteral("quon"));
        QVERIFY(writeFile(folder + QStringLiteral("/quon.zip"), "PK-old"));
        // A partial file, which should be deleted.
        QVERIFY(writeFile(folder + QStringLiteral("/other.zip.part"), "partial"));
        // A folder whose name ends in .part, which must stay as a folder.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.part")));
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("kept.bin"));
        QVERIFY(writeFile(target, "target"));
        // A link ending in .part that points outside the library. The link may be removed, but its
        // target must keep its contents.
        QVERIFY(QFile::link(target, folder + QStringLiteral("/link.part")));
        // The id is passed upper-cased and still reaches the lower-case quon folder.
        vm.deletePackPartials(QStringLiteral("QUON"));
        QVERIFY(!QFileInfo(folder + QStringLiteral("/link.part")).isSymLink());
        QCOMPARE(readFile(target), QByteArray("target"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/quon.zip")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/other.zip.part")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/folder.part")).isDir());
    }

    void ensurePackDirectoryOnce()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        QSignalSpy flag(&vm, &HubViewModel::packDirectoryFetchInFlightChanged);
        // The second call comes while the first fetch is in flight. The single change signal shows
        // that it started nothing.
        vm.ensurePackDirectory();
        vm.ensurePackDirectory();
        QCOMPARE(flag.count(), 1);
        QVERIFY(vm.packDirectoryFetchInFlight());
        QVERIFY(waitFor([&] { return !vm.packDirectoryFetchInFlight(); }));
        QVERIFY(!HubPackDirectory::shared().packs().isEmpty());
        // Once the directory has loaded, a further call does not set the in-flight flag again.
        vm.ensurePackDirectory();
        QVERIFY(!vm.packDirectoryFetchInFlight());
    }

    // morvane's three files, smallest first, one listed without a digest;
    // then a second run asks for no file.
    void contentForMorvane()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        QList<ContentDownloadProgress> seen;
        // Records every progress snapshot for morvane, to check afterwards the order of files and
        // the verifying phase.
        QObject::connect(&vm, &HubViewModel::contentProgressChanged, &vm, [&] {
            const auto found = vm.contentProgressByProductId().constFind(QStringLiteral("morvane"));
            if (found != vm.contentProgressByProductId().constEnd())
                seen.append(*found);
        });
        // A mixed-case id shares the lower-case entry.
        vm.downloadContent(plugin(QStringLiteral("Morvane")));
        vm.downloadContent(plugin(QStringLiteral("morvane")));
        QCOMPARE(vm.contentTasksByProductId().size(), 1);
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QVERIFY2(vm.contentErrorByProductId().isEmpty(), qPrintable(vm.contentErrorByProductId().value(QStringLiteral("morvane"))));
        const QString folder = ProductContentLocation::directory(QStringLiteral("MORVANE"));
        // entryList sorts by name. Hidden files are included so that a leftover dot file would
        // show up as an extra entry.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("Morvane Drift Pads.bank"), QStringLiteral("Morvane Factory.bank"),
                              QStringLiteral("Morvane Textures.bank")}));
        QStringList order;
        int lastIndex = 0;
        // The file index never goes down. Each rise records the bank starting at that point. Going
        // by size, factory has 4096 bytes, textures 65536 and drift pads 262144, and that
        // smallest-first order is what the records must show.
        for (const ContentDownloadProgress &p : seen) {
            QVERIFY(p.fileIndex >= lastIndex);
            if (p.fileIndex > lastIndex && p.fileIndex > 0) {
                order.append(p.bankId);
                QCOMPARE(p.fileCount, 3);
                QVERIFY(!p.isVerifying); // a new file starts unverified
            }
            lastIndex = p.fileIndex;
        }
        QCOMPARE(order, (QStringList{QStringLiteral("morvane-factory"), QStringLiteral("morvane-textures"),
                                     QStringLiteral("morvane-drift-pads")}));
        // At least one snapshot shows a file being verified, and the last snapshot shows none, so
        // the run ends with verification done.
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const ContentDownloadProgress &p) { return p.isVerifying; }));
        QVERIFY(!seen.last().isVerifying);
        QStringList lines = logLines();
        QVERIFY(lines.contains(QStringLiteral("[Content] morvane: 3 item(s), 3 missing")));
        QVERIFY(lines.contains(QStringLiteral("[Content] morvane/morvane-factory: ready (4096 bytes)")));
        QVERIFY(lines.contains(QStringLiteral("[Content] morvane: download finished")));

        // Resume: a partial of 1000 bytes continues with a range and ends identical.
        const QString pads = folder + QStringLiteral("/Morvane Drift Pads.bank");
        const QByteArray whole = readFile(pads);
        QCOMPARE(whole.size(), 262144);
        QVERIFY(QFile::remove(pads));
        // The partial goes into the staging folder under the name that ProductContentLocation
        // gives, not into the content folder.
        const QString padsPartial = ProductContentLocation::partialPath(
            ProductContentLocation::stagingDirectory(QStringLiteral("morvane")), QStringLiteral("Morvane Drift Pads.bank"));
        QVERIFY(writeFile(padsPartial, whole.left(1000)));
        // The validator the dev backend gave: its ETag of the file.
        const QByteArray etag = '"' + QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(32) + '"';
        QVERIFY(writeFile(ResumableDownloadTaskRunner::validatorPath(padsPartial), etag));
        clearLog();
        vm.downloadContent(plugin(QStringLiteral("morvane")));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QCOMPARE(readFile(pads), whole);
        lines = logLines();
        // Only the drift pads file counts as missing. The other two are complete and are not
        // fetched again.
        QVERIFY(lines.contains(QStringLiteral("[Content] morvane: 3 item(s), 1 missing")));
        QVERIFY(lines.contains(QStringLiteral("[Download] resumed")));

        // Complete: the list only.
        clearLog();
        // A third run with every file present lists the bank and makes no download request at all.
        vm.downloadContent(plugin(QStringLiteral("morvane")));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        lines = logLines();
        QVERIFY(lines.contains(QStringLiteral("[Content] morvane: 3 item(s), 0 missing")));
        QVERIFY(!std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QStringLiteral("[Download]")); }));
    }

    void contentRefusalsAndEmptyLists_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("error");
        // The free row needs no ownership and ends with no error. The other two rows give the
        // error text stored for the product.
        QTest::newRow("free pandu for anyone") << "newcomer@kimbet.test" << "pandu" << QString();
        QTest::newRow("morvane not owned") << "newcomer@kimbet.test" << "morvane" << "Content is not available for this account.";
        QTest::newRow("empty list") << "dev@kimbet.test" << "tessel" << "No downloadable content for this product.";
    }

    void contentRefusalsAndEmptyLists()
    {
        QFETCH(QString, email);
        QFETCH(QString, product);
        QFETCH(QString, error);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, email);
        vm.downloadContent(plugin(product));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        // An empty expected error means the run succeeded; contentErrorByProductId() then has no
        // value for the product.
        QCOMPARE(vm.contentErrorByProductId().value(product), error);
        const QString folder = ProductContentLocation::directory(product);
        // The content folder exists only when the run succeeded; a refusal or an empty list
        // creates none.
        QCOMPARE(QFileInfo(folder).isDir(), error.isEmpty());
    }

    // With nothing listening, passes end (1/3), (2/3), then one final pass.
    void catalogueRetriesTransportFailures()
    {
        // With no base URL the rig points at a port where nothing listens, so every catalogue
        // request fails at the transport level.
        ViewModelRig rig; // 127.0.0.1:9
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        // A failed release record, so load() gets products without any version data.
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(std::make_exception_ptr(std::runtime_error("none")));
        await(vm.load({plugin(QStringLiteral("morvane")), plugin(QStringLiteral("orsel")), pack(QStringLiteral("quon")),
                       plugin(QStringLiteral("lacking"), false)},
                      {}, noRelease, false, {}));
        QStringList capable;
        for (const ProductItem &row : vm.contentCapableProducts())
            capable.append(row.product.id);
        // Of the four products, only morvane counts as able to have content.
        QCOMPARE(capable, QStringList{QStringLiteral("morvane")});
        clearLog();
        // Four catalogue passes, each awaited while advancing the virtual clock through its retry
        // waits.
        for (int i = 0; i < 4; ++i)
            awaitAdvancing(vm.loadContentCatalogIfNeeded(), rig.clock);
        const QStringList lines = logLines();
        QStringList retry;
        int failures = 0;
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("[Content] katalog turu")))
                retry.append(line);
            if (line.startsWith(QStringLiteral("[Content] morvane catalog unavailable: ")))
                ++failures;
        }
        // Retry lines follow the first two failed passes, numbered 1/3 and 2/3. The third pass
        // ends the attempts without a retry line.
        QCOMPARE(retry, (QStringList{QStringLiteral("[Content] katalog turu geçici hatayla bitti — yeniden denenecek (1/3)"),
                                     QStringLiteral("[Content] katalog turu geçici hatayla bitti — yeniden denenecek (2/3)")}));
        // Three failures and three attempts: the fourth call makes no request.
        QCOMPARE(failures, 3);
        QCOMPARE(vm.contentCatalogAttempts(), 3);
        QVERIFY(vm.contentCatalogProbed());
        // After the catalogue failed, completeness is unknown, which is different from false.
        QCOMPARE(vm.isContentComplete(plugin(QStringLiteral("morvane"))), std::nullopt);
    }

    // Signed in, the catalogue loads once; completeness follows the files.
    void catalogueAndCompleteness()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(std::make_exception_ptr(std::runtime_error("none")));
        await(vm.load({plugin(QStringLiteral("morvane"))}, {}, noRelease, false, {}));
        await(vm.loadContentCatalogIfNeeded());
        QCOMPARE(vm.contentCatalogByProductId().value(QStringLiteral("morvane")).size(), 3);
        // The upper-case id finds the lower-case entry. The total is 262144 + 4096 + 65536 =
        // 331776 bytes.
        QCOMPARE(vm.contentTotalBytes(plugin(QStringLiteral("MORVANE"))), qint64(262144 + 4096 + 65536));
        QCOMPARE(vm.isContentComplete(plugin(QStringLiteral("morvane"))), std::optional(false));
        vm.downloadContent(plugin(QStringLiteral("morvane")));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QCOMPARE(vm.isContentComplete(plugin(QStringLiteral("morvane"))), std::optional(true));
        // Signing out drops the catalogue, the probed flag and the attempt count, so the next
        // account starts a fresh pass.
        vm.signOut();
        QVERIFY(vm.contentCatalogByProductId().isEmpty());
        QVERIFY(!vm.contentCatalogProbed());
        QCOMPARE(vm.contentCatalogAttempts(), 0);
    }

    // One listed file served by a scripted server: checks, resumes and names.
    void contentEdges_data()
    {
        // firstRange "" means the first file request came without a Range header. "none" means no
        // file request was made at all. Otherwise it is the header the first request must carry.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("listedSize");
        QTest::addColumn<int>("servedSize");
        QTest::addColumn<QString>("digest"); // "right", "upper", "wrong", "none"
        QTest::addColumn<int>("partialBytes");
        QTest::addColumn<QString>("mode"); // "range", "ignoreRange", "416"
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("firstRange");
        const QString ok;
        QTest::newRow("fresh") << "A.bank" << 2000 << 2000 << "right" << 0 << "range" << ok << "";
        QTest::newRow("upper-case digest") << "A.bank" << 2000 << 2000 << "upper" << 0 << "range" << ok << "";
        QTest::newRow("short file") << "A.bank" << 1000 << 990 << "none" << 0 << "range"
                                    << "Download ended at 990 of 1000 bytes. Please retry." << "";
        QTest::newRow("wrong digest") << "A.bank" << 2000 << 2000 << "wrong" << 0 << "range"
                                      << "Downloaded file was corrupted in transit. Please retry." << "";
        QTest::newRow("resume 206") << "A.bank" << 2000 << 2000 << "right" << 1000 << "range" << ok << "bytes=1000-";
        // The server ignores the range and sends the whole file with 200. The run must still end
        // with the exact body.
        QTest::newRow("resume answered 200") << "A.bank" << 2000 << 2000 << "right" << 1000 << "ignoreRange" << ok
                                             << "bytes=1000-";
        // The server answers the range with 416 only. The run still ends with the exact body, with
        // no error reported.
        QTest::newRow("resume answered 416") << "A.bank" << 2000 << 2000 << "right" << 1000 << "416" << ok << "bytes=1000-";
        // A 2500-byte partial is larger than the listed 2000, so it is not resumed: the first
        // request asks for no range.
        QTest::newRow("partial larger than listed") << "A.bank" << 2000 << 2000 << "right" << 2500 << "range" << ok << "";
        // A partial already at the listed size needs no request. The digest check alone finishes
        // it.
        QTest::newRow("partial of the listed size, no request") << "A.bank" << 2000 << 2000 << "right" << 2000 << "range" << ok
                                                                << "none";
        // A body past the listed size is cut off there, and nothing is kept.
        const QString tooLarge = QStringLiteral("The file grew past its expected size of 1000 bytes; the transfer was stopped.");
        QTest::newRow("served past the listed size") << "A.bank" << 1000 << 5000 << "none" << 0 << "range" << tooLarge << "";
        QTest::newRow("endless body past the listed size") << "A.bank" << 1000 << 5000 << "none" << 0 << "endless"
                                                           << tooLarge << "";
        const QString refused = QStringLiteral("Could not open the download file for writing.");
        // File names that cannot be a single file in the folder are refused before any request.
        QTest::newRow("name ..") << ".." << 10 << 10 << "none" << 0 << "range" << refused << "none";
        QTest::newRow("name .") << "." << 10 << 10 << "none" << 0 << "range" << refused << "none";
        QTest::newRow("empty name") << "" << 10 << 10 << "none" << 0 << "range" << refused << "none";
        QTest::newRow("slash") << "sub/A.bank" << 10 << 10 << "none" << 0 << "range" << refused << "none";
        QTest::newRow("backslash") << "sub\\A.bank" << 10 << 10 << "none" << 0 << "range" << refused << "none";
    }

    void contentEdges()
    {
        QFETCH(QString, file);
        QFETCH(int, listedSize);
        QFETCH(int, servedSize);
        QFETCH(QString, digest);
        QFETCH(int, partialBytes);
        QFETCH(QString, mode);
        QFETCH(QString, error);
        QFETCH(QString, firstRange);

        // A fixed pattern: byte i is 'a' + (i * 7) % 26. So byte 0 is 'a', byte 1 is 'h' and byte
        // 4 is 'c'. A resumed file only matches when the pieces join at the right offset.
        QByteArray body(servedSize, Qt::Uninitialized);
        for (int i = 0; i < servedSize; ++i)
            body[i] = char('a' + (i * 7) % 26);
        QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        // An upper-case digest must still be accepted. The "wrong" row puts 64 characters there
        // that do not match the body.
        if (digest == QLatin1String("upper"))
            sha = sha.toUpper();
        else if (digest == QLatin1String("wrong"))
            sha = QString(64, QLatin1Char('0'));

        ScriptedHttpServer server;
        const std::string bytes = body.toStdString();
        const std::string serveMode = mode.toStdString();
        server.server().Get("/f/A.bank", [bytes, serveMode](const httplib::Request &req, httplib::Response &res) {
            const std::string range = req.get_header_value("Range");
            // The same ETag as the validator written beside the partial further down, so a resumed
            // partial counts as the same version.
            res.set_header("ETag", "\"edge-v1\"");
            if (serveMode == "endless") {
                // No length, and no end before 8 MiB.
                res.set_chunked_content_provider("application/octet-stream",
                                                 [bytes](std::size_t offset, httplib::DataSink &sink) {
                                                     if (offset > 8 * 1024 * 1024)
                                                         return false;
                                                     sink.write(bytes.data(), bytes.size());
                                                     return true;
                                                 });
                return;
            }
            // 416 only when a range is asked for. A fresh request in this mode gets the full body
            // below.
            if (!range.empty() && serveMode == "416") {
                res.status = 416;
                return;
            }
            if (!range.empty() && serveMode == "range") {
                // substr(6) skips "bytes=", so "bytes=1000-" gives 1000. The answer is then 206
                // with "bytes 1000-1999/2000" and the last 1000 bytes.
                const std::size_t from = std::stoul(range.substr(6));
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1)
                                                    + "/" + std::to_string(bytes.size()));
                res.set_content(bytes.substr(from), "application/octet-stream");
                return;
            }
            // Fresh requests, and ranged requests in ignoreRange mode, get the whole body with
            // status 200.
            res.set_content(bytes, "application/octet-stream");
        });
        QJsonObject bank{{QStringLiteral("bank_id"), QStringLiteral("bank-a")},
                         {QStringLiteral("file"), file},
                         {QStringLiteral("size_bytes"), listedSize}};
        // The "none" rows list no digest; only the size is checked then.
        if (digest != QLatin1String("none"))
            bank.insert(QStringLiteral("sha256"), sha);
        server.start();
        // The file's URL is added after start() because the server's address is known only then.
        bank.insert(QStringLiteral("url"), server.url(QStringLiteral("/f/A.bank")).toString());
        const std::string list = QJsonDocument(QJsonObject{{QStringLiteral("valid"), true},
                                                           {QStringLiteral("banks"), QJsonArray{bank}}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString();
        server.server().Post("/api/getBankManifest", [list](const httplib::Request &, httplib::Response &res) {
            res.set_content(list, "application/json");
        });

        ViewModelRig rig(server.baseUrl());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        // The folder is wiped so that no earlier row's file or folder counts here.
        const QString folder = ProductContentLocation::directory(QStringLiteral("edge"));
        QDir(folder).removeRecursively();
        const QString target = folder + QStringLiteral("/A.bank");
        const QString staged = ProductContentLocation::partialPath(
            ProductContentLocation::stagingDirectory(QStringLiteral("edge")), file);
        // The partial is the first partialBytes of the body, padded with 'x' beyond the body's
        // end: 2500 becomes the 2000 body bytes plus 500 'x'.
        if (partialBytes > 0) {
            QByteArray partial = body.left(partialBytes);
            partial.append(QByteArray(qMax(0, partialBytes - partial.size()), 'x'));
            QVERIFY(writeFile(staged, partial));
            QVERIFY(writeFile(ResumableDownloadTaskRunner::validatorPath(staged), "\"edge-v1\""));
        }
        vm.downloadContent(plugin(QStringLiteral("edge")));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QCOMPARE(vm.contentErrorByProductId().value(QStringLiteral("edge")), error);

        // Collects the Range header of every file request, with an empty string for a request
        // without one.
        std::vector<QString> ranges;
        for (const auto &seen : server.requests())
            if (seen.path == "/f/A.bank") {
                const auto header = seen.headers.find("Range");
                ranges.push_back(header == seen.headers.end() ? QString() : QString::fromStdString(header->second));
            }
        if (firstRange == QLatin1String("none"))
            QCOMPARE(ranges.size(), std::size_t(0));
        else
            QVERIFY(!ranges.empty() && ranges.front() == firstRange);
        if (error.isEmpty()) {
            QCOMPARE(readFile(target), body);
            QVERIFY(!QFile::exists(staged));
        } else if (error.startsWith(QLatin1String("Download")) || error.startsWith(QLatin1String("The file grew"))) {
            QVERIFY(!QFile::exists(staged)); // size and digest failures delete it
            QVERIFY(!QFile::exists(target));
        }
        // Completeness stays unknown because this run loaded no catalogue.
        QCOMPARE(vm.isContentComplete(plugin(QStringLiteral("edge"))), std::nullopt); // no catalogue pass ran
        server.stop();
    }

    // Listed names never meet partial files: "x" and "x.part" both arrive
    // whole, whatever order they come in, and nothing else stays in the folder.
    void listedNamesNeverMeetPartials()
    {
        const QByteArray plain = QByteArray(2000, 'p');
        const QByteArray dotted = QByteArray(1000, 'd');
        ScriptedHttpServer server;
        // Two files, "x" and "x.part", are served by the same handler, each with its own body.
        for (const auto &[path, body] : {std::pair{std::string("/f/x"), plain.toStdString()},
                                         std::pair{std::string("/f/x.part"), dotted.toStdString()}}) {
            server.server().Get(path, [body](const httplib::Request &req, httplib::Response &res) {
                const std::string range = req.get_header_value("Range");
                if (!range.empty()) {
                    // The range start is capped at the body size, so a range past the end gets an
                    // empty 206 instead of an exception from substr.
                    const std::size_t from = std::min<std::size_t>(std::stoul(range.substr(6)), body.size());
                    res.status = 206;
                    res.set_header("Content-Range", "bytes " + std::to_string(from) + "-"
                                                        + std::to_string(body.size() - 1) + "/"
                                                        + std::to_string(body.size()));
                    res.set_content(body.substr(from), "application/octet-stream");
                    return;
                }
                res.set_content(body, "application/octet-stream");
            });
        }
        server.start();
        const auto digest = [](const QByteArray &b) {
            return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        const QJsonArray banks{QJsonObject{{QStringLiteral("bank_id"), QStringLiteral("plain")},
                                           {QStringLiteral("file"), QStringLiteral("x")},
                                           {QStringLiteral("size_bytes"), plain.size()},
                                           {QStringLiteral("sha256"), digest(plain)},
                                           {QStringLiteral("url"), server.url(QStringLiteral("/f/x")).toString()}},
                               QJsonObject{{QStringLiteral("bank_id"), QStringLiteral("dotted")},
                                           {QStringLiteral("file"), QStringLiteral("x.part")},
                                           {QStringLiteral("size_bytes"), dotted.size()},
                                           {QStringLiteral("sha256"), digest(dotted)},
                                           {QStringLiteral("url"), server.url(QStringLiteral("/f/x.part")).toString()}}};
        const std::string list = QJsonDocument(QJsonObject{{QStringLiteral("valid"), true},
                                                           {QStringLiteral("banks"), banks}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString();
        server.server().Post("/api/getBankManifest", [list](const httplib::Request &, httplib::Response &res) {
            res.set_content(list, "application/json");
        });

        ViewModelRig rig(server.baseUrl());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        const QString folder = ProductContentLocation::directory(QStringLiteral("clash"));
        QDir(folder).removeRecursively();
        // The first round fetches both files. The second deletes "x" only, so "x" is fetched again
        // beside a finished "x.part" that its partial file must not overwrite.
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                QVERIFY(QFile::remove(folder + QStringLiteral("/x"))); // "x" again, beside a complete "x.part"
            vm.downloadContent(plugin(QStringLiteral("clash")));
            QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
            QCOMPARE(vm.contentErrorByProductId().value(QStringLiteral("clash")), QString());
            QCOMPARE(readFile(folder + QStringLiteral("/x")), plain);
            QCOMPARE(readFile(folder + QStringLiteral("/x.part")), dotted);
            // The folder must hold exactly the two listed names, with no partial or validator left
            // over.
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList{QStringLiteral("x"), QStringLiteral("x.part")}));
        }
        server.stop();
    }

    // An id that cannot be one folder name gets no folder and fails before
    // any file request.
    void unsafeProductIdGetsNoFolder()
    {
        // Ids that cannot be one folder name get an empty directory. A plain id comes back
        // lower-cased under the application folder.
        QCOMPARE(ProductContentLocation::directory(QStringLiteral("..")), QString());
        QCOMPARE(ProductContentLocation::directory(QStringLiteral("a/b")), QString());
        QVERIFY(ProductContentLocation::directory(QStringLiteral("Morvane")).endsWith(QStringLiteral("/Kimbet/morvane")));
        ScriptedHttpServer server;
        server.server().Get("/f/x.bank", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("x", "application/octet-stream");
        });
        server.start();
        // The file is listed as one byte.
        const std::string list = "{\"valid\":true,\"banks\":[{\"bank_id\":\"x\",\"file\":\"x.bank\",\"url\":\""
            + server.url(QStringLiteral("/f/x.bank")).toString().toStdString() + "\",\"size_bytes\":1}]}";
        server.server().Post("/api/getBankManifest", [list](const httplib::Request &, httplib::Response &res) {
            res.set_content(list, "application/json");
        });
        ViewModelRig rig(server.baseUrl());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        await(vm.awaitStoredSession());
        vm.downloadContent(plugin(QStringLiteral("..")));
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QCOMPARE(vm.contentErrorByProductId().value(QStringLiteral("..")),
                 QStringLiteral("Could not open the download file for writing."));
        // The failed run must leave the bank neither in the application support root nor as a
        // partial there.
        QVERIFY(!QFile::exists(platform::Paths::applicationSupport() + QStringLiteral("/x.bank")));
        QVERIFY(!QFile::exists(platform::Paths::applicationSupport() + QStringLiteral("/x.bank.part")));
        // The run fails before any file request reaches the server.
        for (const auto &seen : server.requests())
            QVERIFY(seen.path != "/f/x.bank");
        server.stop();
    }

    // The state object goes away while a content run is still out on the
    // network: the run must end quietly instead of resuming into its freed
    // service, and what it left behind lets a later run finish the files.
    void contentRunOutlivedByItsStateObject_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("awaiting the bank list") << "list";
        QTest::newRow("mid-transfer") << "transfer";
        QTest::newRow("stopped mid-transfer") << "stopped";
    }

    void contentRunOutlivedByItsStateObject()
    {
        QFETCH(QString, when);
        // The runs in this test all use the same product and folder: the first on the slow
        // backend, the second on the normal one.
        const Product morvane = plugin(QStringLiteral("morvane"));
        const QString folder = ProductContentLocation::directory(QStringLiteral("morvane"));
        {
            ViewModelRig rig(m_slowBackend->baseUrl());
            HubViewModel &vm = signedIn(rig, QStringLiteral("dev@kimbet.test"), m_slowBackend.get());
            int progressAfterDestruction = 0;
            bool destroyed = false;
            // Counts any progress signal that still arrives after the view model has been reset.
            QObject::connect(&vm, &HubViewModel::contentProgressChanged, [&] {
                if (destroyed)
                    ++progressAfterDestruction;
            });
            vm.downloadContent(morvane);
            QVERIFY(vm.contentTasksByProductId().contains(QStringLiteral("morvane")));
            // For the transfer and stopped rows, waits until the first file has bytes in but fewer
            // than its 4096. At 1 KiB a second it is still transferring.
            if (when != QLatin1String("list")) {
                // Bytes of the first (smallest) file have arrived, and more are on their way.
                QVERIFY(waitFor(
                    [&] {
                        const auto progress = vm.contentProgressByProductId().value(QStringLiteral("morvane"));
                        return progress.fileIndex == 1 && progress.received > 0;
                    },
                    &rig.clock));
                QVERIFY(vm.contentProgressByProductId().value(QStringLiteral("morvane")).received < 4096);
            }
            if (when == QLatin1String("stopped")) {
                // The cancel empties the task list at once, before the state object goes away.
                vm.cancelContentDownload(morvane);
                QVERIFY(vm.contentTasksByProductId().isEmpty());
            }
            destroyed = true;
            // Destroys the view model while the run, or its aborted remains, are still pending.
            rig.vm.reset();
            // Whatever was queued for the run (the aborted transfer, the
            // deferred deletes) is delivered now, with the state object gone.
            QTest::qWait(300);
            // Delivers the deferred deletes at once, so any callback left from the run fires now
            // and would be counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(50);
            QCOMPARE(progressAfterDestruction, 0);
        }
        // The first file must not have been finished into the folder by the abandoned run.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/Morvane Factory.bank")));

        // A run on the normal backend must complete all three files from whatever the abandoned
        // run left behind.
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        vm.downloadContent(morvane);
        QVERIFY(waitFor([&] { return vm.contentTasksByProductId().isEmpty(); }));
        QVERIFY2(vm.contentErrorByProductId().isEmpty(), qPrintable(vm.contentErrorByProductId().value(QStringLiteral("morvane"))));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("Morvane Drift Pads.bank"), QStringLiteral("Morvane Factory.bank"),
                              QStringLiteral("Morvane Textures.bank")}));
    }

    // The same for a pack archive through the queue: the state object goes
    // away with the transfer running, paused or stopped.
    void packRunOutlivedByItsStateObject_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("mid-transfer") << "transfer";
        QTest::newRow("paused mid-transfer") << "paused";
        QTest::newRow("stopped mid-transfer") << "stopped";
    }

    void packRunOutlivedByItsStateObject()
    {
        QFETCH(QString, when);
        Product quon = pack(QStringLiteral("quon"));
        quon.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
        ViewModelRig rig(m_slowBackend->baseUrl());
        HubViewModel &vm = signedIn(rig, QStringLiteral("dev@kimbet.test"), m_slowBackend.get());
        // An empty ledger, so nothing marks quon as downloaded before the run.
        rig.ledger.apply({}, QStringLiteral("test"));
        vm.downloadSamplePack(quon);
        // Waits for the first bytes of the throttled archive, then pauses, cancels, or leaves it
        // running, depending on the row.
        QVERIFY(waitFor([&] { return vm.downloadProgressByProductId().value(quon.id).downloadedBytes > 0; }, &rig.clock));
        if (when == QLatin1String("paused"))
            vm.pauseDownload(quon.id);
        if (when == QLatin1String("stopped"))
            vm.cancelDownload(quon);
        // Destroys the view model with the transfer running, paused or stopped, then flushes
        // posted events and deferred deletes, as the content test does.
        rig.vm.reset();
        QTest::qWait(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
        // The abandoned run must not produce a finished archive.
        QVERIFY(!QFile::exists(HubPackLibrary::packFolder(QStringLiteral("quon")) + QStringLiteral("/quon.zip")));
    }

    void cleanupTestCase()
    {
        // Stops the slow backend first and then the main one, so both are shut down at the end of
        // the suite.
        m_slowBackend.reset();
        m_backend.reset();
    }
};

HUB_TEST_MAIN(TstPacks)
#include "tst_packs.moc"
