// The device install pass against the dev backend and a scripted server on
// 127.0.0.1, with packages and zips made here, the host wait over an
// in-memory list of running applications, and the state object's side.
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "BrellTestKit.h"
#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "core/APIError.h"
#include "device/BrellPackage.h"
#include "state/BrellStateLink.h"
#include "device/BrellV1Coordinator.h"
#include "platform/Paths.h"
#include "platform/RunningApplications.h"

using namespace brelltest;

namespace {

// The seven failure texts below are what the coordinator reports through lastFailure, its notice
// and the state's error line; the tests compare them word for word, so any change to the
// coordinator's wording must be matched here.
const QString notEntitled = QStringLiteral("QUARLO is not part of your account. Buy QUARLO or All-Access to install it.");
const QString tooMany = QStringLiteral("Too many downloads right now. Try again in a few minutes.");
const QString tryLater = QStringLiteral("QUARLO could not be downloaded. Try again later.");
const QString unverified = QStringLiteral("QUARLO could not be verified. Try again later.");
const QString connection = QStringLiteral("QUARLO could not be downloaded. Check your connection and try again.");
const QString damaged = QStringLiteral("The QUARLO download was damaged and was not installed. Try again.");
const QString notInstalled = QStringLiteral("QUARLO could not be installed. Try again.");

// The shared package root, its parent folder and the music folder are removed by init before each
// test, so every test starts with nothing installed.
QString sharedRoot() { return platform::Paths::maxPackages(); }
QString library() { return platform::Paths::music() + QStringLiteral("/Ableton/User Library"); }
// Path of the device copy the install writes into the user library; devBackendPass checks that it
// exists and that the copy record points at it.
QString theCopy() { return library() + QStringLiteral("/Presets/Audio Effects/Max Audio Effect/QUARLO.amxd"); }

// Keeps only the lines written by the two install components, in log order, so assertions ignore
// sign-in and other traffic sharing the same log.
QStringList passLines()
{
    QStringList lines;
    for (const QString &line : hubtest::logLines()) {
        if (line.startsWith("[BrellV1] ") || line.startsWith("[BrellPkg] "))
            lines.append(line);
    }
    return lines;
}

// Every (stage, fraction) the coordinator showed, in order.
struct Steps
{
    // Both change signals feed one recorder, so a stage change and a fraction change arriving in
    // either order still give one entry per distinct pair. The object must be built before
    // installEngine is called, or the first steps are missed.
    explicit Steps(BrellV1Coordinator &coordinator)
    {
        // Reads both properties when a signal fires rather than using signal arguments. If the
        // stage turns to VERIFYING while the fraction is still 0.85, the recorder stores
        // (VERIFYING, 0.85) and then (VERIFYING, 0.88); this is why the tests check only the last
        // value per stage.
        const auto note = [this, &coordinator] {
            const QPair<QString, double> step{coordinator.installStage(), coordinator.installFraction()};
            if (seen.isEmpty() || seen.last() != step)
                seen.append(step);
        };
        QObject::connect(&coordinator, &BrellV1Coordinator::installStageChanged, &coordinator, note);
        QObject::connect(&coordinator, &BrellV1Coordinator::installFractionChanged, &coordinator, note);
        // Seeds the list with the value held before any pass, so the sortedness check in
        // devBackendPass covers the starting value too.
        fractions.append(coordinator.installFraction());
        QObject::connect(&coordinator, &BrellV1Coordinator::installFractionChanged, &coordinator,
                         [this, &coordinator] { fractions.append(coordinator.installFraction()); });
    }
    // Collapses runs of the same stage name, so a stage seen across several fractions counts once;
    // a stage that returned after another would appear twice.
    QStringList stages() const
    {
        QStringList words;
        for (const auto &[word, fraction] : seen) {
            if (words.isEmpty() || words.last() != word)
                words.append(word);
        }
        return words;
    }
    // Every fraction recorded while the stage had this name, in order; the list is empty if the
    // stage never showed.
    QList<double> fractionsAt(const QString &word) const
    {
        QList<double> fractions;
        for (const auto &[w, fraction] : seen) {
            if (w == word)
                fractions.append(fraction);
        }
        return fractions;
    }
    // The fraction's values as they changed, the first one included.
    QList<double> fractions;
    // Distinct consecutive (stage, fraction) pairs, appended by the lambda built in the
    // constructor.
    QList<QPair<QString, double>> seen;
};

// The state object's side as the link sees it.
struct FakeState
{
    // The error line the link reads and writes through the host callbacks; tests inspect it
    // directly after each call.
    std::optional<QString> errorMessage;
    // Reported by hasSession. signOut sets it to false, so a second unauthorized answer finds no
    // session; unauthorizedSignsOutOnce relies on this.
    bool session = true;
    int signOuts = 0;
    // One "id:reason" entry per refresh request, for example "brell:brell package".
    QStringList rescans;
    // Decides whether deviceProducts returns the single row with id brell or an empty list.
    bool hasDeviceRow = true;

    // Every callback captures this, so the FakeState must outlive the link built from it. The
    // resolve function comes from the caller, so each test can point it at its own client.
    BrellStateLink::Host host(std::function<QCoro::Task<BrellEngineRelease>()> resolve)
    {
        BrellStateLink::Host h;
        h.resolveEngine = std::move(resolve);
        h.hasSession = [this] { return session; };
        h.signOut = [this] {
            ++signOuts;
            session = false;
        };
        h.errorMessage = [this] { return errorMessage; };
        h.setErrorMessage = [this](const std::optional<QString> &text) { errorMessage = text; };
        h.deviceProducts = [this] {
            QList<Product> rows;
            if (hasDeviceRow) {
                Product product;
                product.id = QStringLiteral("brell");
                rows.append(product);
            }
            return rows;
        };
        // Records only the first product's id, joined to the reason with a colon.
        h.refreshInstallationStates = [this](const QList<Product> &products, const QString &reason) {
            rescans.append(products.first().id + QLatin1Char(':') + reason);
        };
        return h;
    }
};

} // namespace

// Each slot runs on freshly emptied folders (see init), sharing one dev backend and one in-memory
// list of running applications for the whole run.
class TestBrellCoordinator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void devBackendPass();
    void secondCallWhilePassRuns();
    void newAccountGetsTheEntitlementNotice();
    void scriptedRefusals_data();
    void scriptedRefusals();
    void unknownLengthKeepsTheFractionAtZero();
    void endlessPackageIsCutAtItsBound();
    void packageLandsInAPrivateFolder();
    void localArchiveRefusals_data();
    void localArchiveRefusals();
    void hostWait();
    void lastFailureIsClearedByTheNextCall();
    void unauthorizedSignsOutOnce();
    void errorLineRules();
    void noticeMessages();

private:
    // Returns an empty string if writing, zipping or signing fails; callers either pass it on or
    // compare against it.
    QString signedZip(const QString &name, const QString &version);
    void signIn(hubtest::ClientRig &rig, const QString &email);
    // The counter pointers may be null, in which case the callbacks count nothing.
    BrellV1Coordinator::Wiring wiringFor(hubtest::ClientRig &rig, int *unauthorized = nullptr, int *changed = nullptr);
    QStringList temporaryLeftovers() const;

    // Started once in initTestCase; its base URL serves every test that does not script its own
    // server.
    std::unique_ptr<hubtest::DevBackend> m_backend;
    // Signs the zips built here. Tests that install such zips put its public key in the
    // environment, replacing the backend key that init sets.
    TestKey m_key;
    QTemporaryDir m_work;
    QTemporaryDir m_tmp;
    // Registered as the shared running-applications list, so the coordinator's host check sees the
    // applications tests launch and terminate.
    platform::MemoryRunningApplications m_applications;
};

void TestBrellCoordinator::initTestCase()
{
    QVERIFY(m_work.isValid() && m_tmp.isValid() && m_key.isValid());
    // The downloads land in a temporary folder of this test alone.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    // Registered before any coordinator exists; cleanupTestCase clears the registration because
    // this object is destroyed with the test.
    platform::RunningApplications::setShared(&m_applications);
    m_backend = std::make_unique<hubtest::DevBackend>();
    // Stops the whole run with the backend's own error text if it failed to start.
    QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
}

// Clears the shared pointer before m_applications is destroyed, so nothing keeps a pointer to it.
void TestBrellCoordinator::cleanupTestCase() { platform::RunningApplications::setShared(nullptr); }

void TestBrellCoordinator::init()
{
    // Each test starts out trusting the backend's package key and with no local source. Tests that
    // sign their own zips overwrite the key, and local-archive tests set the source after this
    // step.
    qputenv(PackageSignature::configurationKey, m_backend->packagePublicKey().toLatin1());
    qunsetenv(BrellPackage::sourceKey);
    // Removes the parent of the shared root (and with it the root and any staging folder beside
    // it), the music folder and the application-support folder, so no installed package or library
    // copy survives from an earlier test.
    for (const QString &folder : {QFileInfo(sharedRoot()).path(), platform::Paths::music(),
                                  platform::Paths::applicationSupport() + QStringLiteral("/Kimbet")})
        QDir(folder).removeRecursively();
    // Terminates anything a previous test launched, so a stale host cannot arm a wait.
    for (const auto &application : m_applications.runningApplications())
        m_applications.terminate(application.pid);
    // Recreates the user library that the device copy is written into, since the music folder was
    // just removed.
    QVERIFY(QDir().mkpath(library()));
    // Empties the captured log, so passLines sees only this test's lines.
    hubtest::clearLog();
}

QString TestBrellCoordinator::signedZip(const QString &name, const QString &version)
{
    // The source folder is removed first, so a rerun with the same name does not zip stale files.
    const QString parent = m_work.filePath(name + QStringLiteral("-src"));
    QDir(parent).removeRecursively();
    const QString zip = m_work.filePath(name + QStringLiteral(".zip"));
    // Writes the package folder, zips it under its own folder name and signs the zip; the
    // signature is read back later from the zip path plus ".sig".
    if (!writePackage(parent + QStringLiteral("/Kimbet QUARLO"), version)
        || !zipFolder(parent, QStringLiteral("Kimbet QUARLO"), zip) || !signFile(m_key, zip))
        return {};
    return zip;
}

void TestBrellCoordinator::signIn(hubtest::ClientRig &rig, const QString &email)
{
    // Sends and verifies a login code using the dev backend's fixed sign-in code; await blocks
    // until each call finishes.
    hubtest::await(rig.auth->sendLoginCode(email));
    hubtest::await(rig.auth->verifyLoginCode(email, QString::fromLatin1(hubtest::DevBackend::signInCode),
                                             std::nullopt, false));
}

BrellV1Coordinator::Wiring TestBrellCoordinator::wiringFor(hubtest::ClientRig &rig, int *unauthorized, int *changed)
{
    BrellV1Coordinator::Wiring wiring;
    // Captures rig by reference, so the wiring must not be used after the rig is gone.
    wiring.resolveEngine = [&rig] { return rig.client->resolveBrellEngine(QStringLiteral("mac")); };
    wiring.onHubUnauthorized = [unauthorized] {
        if (unauthorized)
            ++*unauthorized;
    };
    wiring.packageChanged = [changed] {
        if (changed)
            ++*changed;
    };
    return wiring;
}

QStringList TestBrellCoordinator::temporaryLeftovers() const
{
    // Lists download files left in this test's TMPDIR, hidden ones included; an empty list means
    // the pass cleaned up or never wrote there.
    return QDir(m_tmp.path()).entryList({QStringLiteral("kimbet-brell-*")}, QDir::Files | QDir::Hidden);
}

// ---- against the dev backend ----

void TestBrellCoordinator::devBackendPass()
{
    hubtest::ClientRig rig(m_backend->baseUrl());
    signIn(rig, QStringLiteral("dev@kimbet.test"));
    int unauthorized = 0;
    int changed = 0;
    // Both counters start at zero; packageChanged is expected to fire once for each successful
    // pass.
    BrellV1Coordinator coordinator(wiringFor(rig, &unauthorized, &changed), rig.network);
    // Created before the call, so the ASKING step at fraction 0 is captured.
    Steps steps(coordinator);
    // Fires when the pass starts and again when it ends, hence the count of 2 checked below.
    QSignalSpy running(&coordinator, &BrellV1Coordinator::isInstallingEngineChanged);

    // A 30 s limit, since the pass downloads, verifies and unpacks a real package.
    hubtest::await(coordinator.installEngine(), 30000);

    QCOMPARE(steps.stages(), QStringList({"ASKING", "DOWNLOADING", "VERIFYING", "INSTALLING", "DONE"}));
    QCOMPARE(steps.fractionsAt("ASKING"), QList<double>{0});
    const QList<double> downloading = steps.fractionsAt("DOWNLOADING");
    // Downloading begins at 0 and ends at 0.85; verification then moves the fraction to 0.88.
    QCOMPARE(downloading.first(), 0.0);
    QCOMPARE(downloading.last(), 0.85);
    QCOMPARE(steps.fractionsAt("VERIFYING").last(), 0.88);
    QCOMPARE(steps.fractionsAt("INSTALLING").last(), 0.92);
    QCOMPARE(steps.fractionsAt("DONE").last(), 1.0);
    // The fraction only grows: 0, rising to 0.85, then 0.88, 0.92 and 1.0.
    QVERIFY(std::is_sorted(steps.fractions.begin(), steps.fractions.end()));
    QVERIFY(steps.fractions.size() >= 5);
    // The last four distinct values are fixed marks; anything before them is download progress
    // between 0 and 0.85.
    QCOMPARE(steps.fractions.mid(steps.fractions.size() - 4), (QList<double>{0.85, 0.88, 0.92, 1.0}));
    QCOMPARE(running.count(), 2);
    QVERIFY(!coordinator.isInstallingEngine());
    QCOMPARE(coordinator.notice(), std::nullopt);
    QCOMPARE(coordinator.lastFailure(), std::nullopt);
    QCOMPARE(unauthorized, 0);
    QCOMPARE(changed, 1);

    const QString package = sharedRoot() + "/Kimbet QUARLO";
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
    QVERIFY(QFileInfo::exists(theCopy()));
    QCOMPARE(BrellPackage::readCopyRecord()->path, theCopy());
    QCOMPARE(temporaryLeftovers(), QStringList());

    // Hashes the installed engine binary, so the expected log line can carry its first 12 hex
    // characters.
    const QString engineSha = *BrellV1::sha256Hex(package + "/externals/vexel.mxo/Contents/MacOS/vexel");
    QStringList lines = passLines();
    QVERIFY(!lines.isEmpty());
    // The final line carries a timing, so it is matched by pattern and removed before the exact
    // comparison of the rest.
    const QString last = lines.takeLast();
    QVERIFY2(QRegularExpression("^\\[BrellV1\\] pass: ended after \\d+ ms -> installed$").match(last).hasMatch(),
             qPrintable(last));
    // The DOWNLOADING line shows 0% and is logged once, not for each progress step.
    QCOMPARE(lines, QStringList({
                        "[BrellV1] pass: started (UPDATING/DOWNLOADING shown at 0%)",
                        "[BrellV1] pass: stage DOWNLOADING 0%",
                        "[BrellV1] pass: stage VERIFYING 88%",
                        "[BrellV1] pass: stage INSTALLING 92%",
                        "[BrellPkg] User Library copy: written",
                        "[BrellPkg] installed 1.4.0 (was none), 4 files, engine sha " + engineSha.left(12) + " at "
                            + package,
                        "[BrellV1] engine: QUARLO 1.4.0 installed (was none) at " + package,
                        "[BrellV1] pass: stage DONE 100%",
                    }));

    // A second pass replaces the same version.
    hubtest::clearLog();
    // Reuses the same coordinator: a finished pass leaves it ready for another, and the log shows
    // the previous version as "was 1.4.0".
    hubtest::await(coordinator.installEngine(), 30000);
    QVERIFY(passLines().contains("[BrellV1] engine: QUARLO 1.4.0 installed (was 1.4.0) at " + package));
    QCOMPARE(temporaryLeftovers(), QStringList());
}

void TestBrellCoordinator::secondCallWhilePassRuns()
{
    hubtest::ClientRig rig(m_backend->baseUrl());
    signIn(rig, QStringLiteral("dev@kimbet.test"));
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    // The task is kept without awaiting it; the pass has already entered ASKING by the time
    // installEngine returns, as the next two checks show.
    auto first = coordinator.installEngine();
    QVERIFY(coordinator.isInstallingEngine());
    QCOMPARE(coordinator.installStage(), QStringLiteral("ASKING"));

    QSignalSpy stage(&coordinator, &BrellV1Coordinator::installStageChanged);
    QSignalSpy fraction(&coordinator, &BrellV1Coordinator::installFractionChanged);
    QSignalSpy notice(&coordinator, &BrellV1Coordinator::noticeChanged);
    QSignalSpy failure(&coordinator, &BrellV1Coordinator::lastFailureChanged);
    // A call made during a pass returns an already finished task and emits none of the four change
    // signals, while the first pass keeps running to DONE.
    auto second = coordinator.installEngine();
    QVERIFY(second.isReady());
    QCOMPARE(stage.count() + fraction.count() + notice.count() + failure.count(), 0);
    QVERIFY(coordinator.isInstallingEngine());
    hubtest::await(std::move(first), 30000);
    QCOMPARE(coordinator.installStage(), QStringLiteral("DONE"));
}

void TestBrellCoordinator::newAccountGetsTheEntitlementNotice()
{
    hubtest::ClientRig rig(m_backend->baseUrl());
    // An account the dev backend gives no entitlement, so the address request is refused with 403
    // and reason no_entitlement.
    signIn(rig, QStringLiteral("new-person@kimbet.test"));
    FakeState state;
    BrellStateLink link(state.host([&rig] { return rig.client->resolveBrellEngine(QStringLiteral("mac")); }),
                        rig.network);
    hubtest::await(link.installBrellPackage(), 30000);

    // The refusal reaches three places: the state's error line, the link's banner and the
    // coordinator's lastFailure.
    QCOMPARE(state.errorMessage, std::optional<QString>(notEntitled));
    QCOMPARE(link.brellBannerMessage(), std::optional<QString>(notEntitled));
    QCOMPARE(link.brell()->lastFailure(), std::optional<QString>(notEntitled));
    // The stage stays at ASKING because the pass never received a download address.
    QCOMPARE(link.brell()->installStage(), QStringLiteral("ASKING"));
    // Even a failed pass asks the state to rescan the device row, once.
    QCOMPARE(state.rescans, QStringList{"brell:brell package"});
    QCOMPARE(state.signOuts, 0);
    const QStringList lines = passLines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith("[BrellV1] engine: address refused: ") && line.contains("403")
            && line.contains("no_entitlement");
    }));
    QVERIFY(lines.last().endsWith("-> FAILED (" + notEntitled + ")"));
}

// ---- a scripted server ----

void TestBrellCoordinator::scriptedRefusals_data()
{
    // The script value picks a branch in the server handlers below.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("logged"); // a line the pass logs (the start of it)
    QTest::addColumn<bool>("fetched");   // the package address was asked for
    // A 429, a 403 with a reason other than no_entitlement, and a 500 are all refused at the
    // address step, before any download; only 429 gets its own text.
    QTest::newRow("429") << "429" << tooMany << "[BrellV1] engine: address refused: " << false;
    QTest::newRow("403 other reason") << "403" << tryLater << "[BrellV1] engine: address refused: " << false;
    QTest::newRow("500") << "500" << tryLater << "[BrellV1] engine: address refused: " << false;
    const QString malformed = "[BrellV1] engine: version/sha256 header missing or malformed; not installed";
    QTest::newRow("no version") << "noVersion" << unverified << malformed << false;
    // A leading zero, a seven-digit part and five parts are each rejected the same way as a
    // missing header, so the version must pass the coordinator's format check before anything is
    // fetched.
    QTest::newRow("leading zero") << "version=01.4" << unverified << malformed << false;
    QTest::newRow("seven digits") << "version=1234567.0" << unverified << malformed << false;
    QTest::newRow("five parts") << "version=1.2.3.4.5" << unverified << malformed << false;
    // The digest loses one character and is 63 long, so it is rejected as malformed.
    QTest::newRow("short digest") << "shortDigest" << unverified << malformed << false;
    QTest::newRow("no digest") << "noDigest" << unverified << malformed << false;
    // In these two rows the package is fetched, and the failure comes from the file host's answer
    // or from comparing the digest.
    QTest::newRow("file host 404") << "cdn404" << tryLater << "[BrellV1] engine: CDN answered 404" << true;
    QTest::newRow("digest differs") << "wrongDigest" << damaged << "[BrellV1] engine: sha256 mismatch (want " << true;
    // The redirect goes to port 1 on loopback, so the download fails on connect and this server's
    // package path is never requested.
    QTest::newRow("connection refused") << "refused" << connection << "[BrellV1] engine: download failed: " << false;
    // The package downloads, but its signature request answers 404, so the install is refused as
    // unreadable and reported as damaged.
    QTest::newRow("no signature") << "sig404" << damaged << "[BrellV1] engine: install refused: signature: unreadable"
                                  << true;
}

void TestBrellCoordinator::scriptedRefusals()
{
    QFETCH(QString, script);
    QFETCH(QString, failure);
    QFETCH(QString, logged);
    QFETCH(bool, fetched);
    // Trusts this test's signing key instead of the backend's, since the zip below is signed with
    // m_key.
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());

    const QString zip = signedZip("scripted", "1.4.0");
    const std::string bytes = readFile(zip).toStdString();
    const std::string signature = readFile(zip + ".sig").toStdString();
    // Hex digest of exactly the bytes served; the address handler announces it unless the script
    // alters or drops it.
    const std::string digest = sha256(QByteArray::fromStdString(bytes)).toStdString();

    hubtest::ScriptedHttpServer server;
    const std::string s = script.toStdString();
    // The address endpoint answers with a redirect plus version and digest headers; each script
    // changes just one of these.
    server.server().Get("/api/downloadBrellEngine", [s, digest](const httplib::Request &, httplib::Response &res) {
        if (s == "429" || s == "403" || s == "500") {
            res.status = std::stoi(s);
            res.set_content(s == "429" ? R"({"ok":false,"reason":"too_many_requests"})"
                                       : R"({"ok":false,"reason":"not_owned"})",
                            "application/json");
            return;
        }
        res.status = 302;
        res.set_header("Location", s == "refused" ? "http://127.0.0.1:1/cdn/q.zip" : "/cdn/q.zip?sig=abc");
        std::string version = "1.4.0";
        // A script of the form "version=X" announces X in place of 1.4.0; substr(8) strips the
        // "version=" prefix.
        if (s.rfind("version=", 0) == 0)
            version = s.substr(8);
        if (s != "noVersion")
            res.set_header("X-Kimbet-Engine-Version", version);
        std::string sha = digest;
        if (s == "shortDigest")
            sha = digest.substr(1);
        if (s == "wrongDigest")
            sha = std::string(64, 'a');
        if (s != "noDigest")
            res.set_header("X-Kimbet-Engine-Sha256", sha);
    });
    server.server().Get("/cdn/q.zip", [s, bytes](const httplib::Request &, httplib::Response &res) {
        if (s == "cdn404") {
            res.status = 404;
            res.set_content("not here", "text/plain");
            return;
        }
        res.set_content(bytes, "application/zip");
    });
    server.server().Get("/cdn/q.zip.sig", [s, signature](const httplib::Request &req, httplib::Response &res) {
        // Any request missing the sig=abc query also gets 404, just as the sig404 script does.
        if (s == "sig404" || req.get_param_value("sig") != "abc") {
            res.status = 404;
            return;
        }
        res.set_content(signature, "text/plain");
    });
    server.start();

    hubtest::ClientRig rig(server.baseUrl());
    // The handlers here never look at the token, so any value lets the pass proceed.
    rig.signIn(QStringLiteral("token"));
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    hubtest::await(coordinator.installEngine(), 30000);

    QCOMPARE(coordinator.lastFailure(), std::optional<QString>(failure));
    // The notice carries the same text as lastFailure, wrapped as an engine-download notice.
    QCOMPARE(coordinator.notice(), std::optional<BrellNotice>(BrellNotice::engineDownload(failure)));
    QVERIFY(!coordinator.isInstallingEngine());
    const QStringList lines = passLines();
    QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(logged); }),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.last().endsWith("-> FAILED (" + failure + ")"));
    bool askedForPackage = false;
    // Only the package path counts as fetched; the signature path "/cdn/q.zip.sig" is a different
    // path.
    for (const auto &seen : server.requests())
        askedForPackage = askedForPackage || seen.path == "/cdn/q.zip";
    QCOMPARE(askedForPackage, fetched);
    // Even after a failure nothing stays in TMPDIR, and the package folder was never created.
    QCOMPARE(temporaryLeftovers(), QStringList());
    QVERIFY(!QFileInfo::exists(sharedRoot() + "/Kimbet QUARLO"));
    // On a digest mismatch the log gives the first 12 hex characters of both digests: twelve 'a'
    // characters for the wanted one, the served zip's prefix for the one received.
    if (script == "wrongDigest") {
        const QString want = QString(12, 'a');
        const QString got = sha256(QByteArray::fromStdString(bytes)).left(12);
        QVERIFY(lines.contains("[BrellV1] engine: sha256 mismatch (want " + want + " got " + got + "); deleted"));
    }
}

void TestBrellCoordinator::unknownLengthKeepsTheFractionAtZero()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    // The package is version 1.5.0 while the header claims 1.4.0, to check which of the two the
    // install follows.
    const QString zip = signedZip("chunked", "1.5.0");
    const std::string bytes = readFile(zip).toStdString();
    const std::string signature = readFile(zip + ".sig").toStdString();
    const std::string digest = sha256(QByteArray::fromStdString(bytes)).toStdString();

    hubtest::ScriptedHttpServer server;
    server.server().Get("/api/downloadBrellEngine", [digest](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/cdn/q.zip");
        // The backend announces another version: the package wins.
        res.set_header("X-Kimbet-Engine-Version", "1.4.0");
        res.set_header("X-Kimbet-Engine-Sha256", digest);
    });
    server.server().Get("/cdn/q.zip", [bytes](const httplib::Request &, httplib::Response &res) {
        // Chunked transfer sends no Content-Length, so the coordinator cannot compute a share of
        // the total.
        res.set_chunked_content_provider("application/zip", [bytes](size_t offset, httplib::DataSink &sink) {
            if (offset >= bytes.size()) {
                sink.done();
                return true;
            }
            // Pieces are at most 1000 bytes, and the last piece is whatever remains; 2500 bytes go
            // out as 1000, 1000 and 500.
            const size_t piece = std::min<size_t>(1000, bytes.size() - offset);
            sink.write(bytes.data() + offset, piece);
            return true;
        });
    });
    server.server().Get("/cdn/q.zip.sig", [signature](const httplib::Request &, httplib::Response &res) {
        res.set_content(signature, "text/plain");
    });
    server.start();

    hubtest::ClientRig rig(server.baseUrl());
    rig.signIn(QStringLiteral("token"));
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    Steps steps(coordinator);
    hubtest::await(coordinator.installEngine(), 30000);

    QCOMPARE(steps.stages(), QStringList({"ASKING", "DOWNLOADING", "VERIFYING", "INSTALLING", "DONE"}));
    // With no known length, the DOWNLOADING stage records only 0.
    QCOMPARE(steps.fractionsAt("DOWNLOADING"), QList<double>{0});
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.5.0"));
    QVERIFY(passLines().contains("[BrellV1] engine: Worker said 1.4.0, package says 1.5.0; the package wins"));
    QCOMPARE(temporaryLeftovers(), QStringList());
}

// A package answer of no announced length stops at the bound, before it can
// fill the cache; the digest is never reached.
void TestBrellCoordinator::endlessPackageIsCutAtItsBound()
{
    // The key is set even though no signature is ever served, since the download fails first.
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    // Any digest will do: the download is cut at the size bound before the digest is compared, as
    // the none_of check below confirms.
    const std::string digest(64, 'a');
    hubtest::ScriptedHttpServer server;
    server.server().Get("/api/downloadBrellEngine", [digest](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/cdn/q.zip");
        res.set_header("X-Kimbet-Engine-Version", "1.4.0");
        res.set_header("X-Kimbet-Engine-Sha256", digest);
    });
    server.server().Get("/cdn/q.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            // Far past the bound set below, though not for ever.
            if (offset >= 32u * 1024 * 1024) {
                sink.done();
                return true;
            }
            // 64 KiB pieces; reaching 32 MiB takes 512 of them, 32 times the 1 MiB bound set
            // below.
            const std::string piece(64 * 1024, 'z');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    server.start();

    hubtest::ClientRig rig(server.baseUrl());
    rig.signIn(QStringLiteral("token"));
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    // The default bound is 512 MiB; lowering it keeps the test fast without changing how the cut
    // works.
    QCOMPARE(BrellV1Coordinator::defaultMaximumPackageBytes, 512LL * 1024 * 1024);
    coordinator.setMaximumPackageBytes(1024 * 1024);
    hubtest::await(coordinator.installEngine(), 30000);

    const QStringList lines = passLines();
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [](const QString &line) { return line.startsWith("[BrellV1] engine: download failed: "); }),
             qPrintable(lines.join('\n')));
    QVERIFY(std::none_of(lines.begin(), lines.end(),
                         [](const QString &line) { return line.contains("sha256 mismatch"); }));
    QVERIFY(!BrellPackage::installedVersion(sharedRoot()));
    QCOMPARE(temporaryLeftovers(), QStringList());
}

// The package and its signature never land in the shared temporary folder:
// they go into a fresh folder of the user's cache that only the user can
// open, removed after the pass. A link planted beside the package in the
// temporary folder (as another user could) is never written through.
void TestBrellCoordinator::packageLandsInAPrivateFolder()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    const QString zip = signedZip("private", "1.6.0");
    const std::string bytes = readFile(zip).toStdString();
    const std::string signature = readFile(zip + ".sig").toStdString();
    const std::string digest = sha256(QByteArray::fromStdString(bytes)).toStdString();
    // A file outside the temporary folder that the planted links point at; its content must be
    // unchanged after the pass.
    const QString victim = m_work.filePath(QStringLiteral("someone-elses-target.txt"));
    QFile own(victim);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("the user's own file");
    own.close();
    const QString temporary = m_tmp.path();
    // The private transfer folder is looked for as a kimbet-transfer-* subfolder of this cache
    // folder.
    const QString caches = platform::Paths::caches();

    // Filled by the server thread inside the signature handler and read by the test thread after
    // the pass; the mutex guards both sides.
    struct Seen
    {
        std::mutex mutex;
        QStringList inTemporary;
        QStringList privateFolders;
        QList<int> modes;
    };
    // A shared pointer, so the handler's by-value capture still refers to this same Seen object.
    auto seen = std::make_shared<Seen>();
    hubtest::ScriptedHttpServer server;
    server.server().Get("/api/downloadBrellEngine", [digest](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/cdn/q.zip");
        res.set_header("X-Kimbet-Engine-Version", "1.6.0");
        res.set_header("X-Kimbet-Engine-Sha256", digest);
    });
    server.server().Get("/cdn/q.zip", [bytes](const httplib::Request &, httplib::Response &res) {
        res.set_content(bytes, "application/zip");
    });
    server.server().Get("/cdn/q.zip.sig", [=](const httplib::Request &, httplib::Response &res) {
        // The package has arrived: what a watcher would find now.
        std::lock_guard<std::mutex> lock(seen->mutex);
        const QStringList planted = QDir(temporary).entryList({QStringLiteral("kimbet-brell-*.zip")}, QDir::Files);
        seen->inTemporary = planted;
        // For each zip found in TMPDIR, plants a link named like its signature and pointing at the
        // victim; a write there would go through the link into the victim.
        for (const QString &name : planted)
            QFile::link(victim, temporary + QLatin1Char('/') + name + QStringLiteral(".sig"));
        const QFileInfoList folders =
            QDir(caches).entryInfoList({QStringLiteral("kimbet-transfer-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        // Only transfer folders holding a package zip count, so empty folders with the same prefix
        // are ignored.
        for (const QFileInfo &folder : folders) {
            if (QDir(folder.filePath()).entryList({QStringLiteral("kimbet-brell-*.zip")}, QDir::Files).isEmpty())
                continue;
            seen->privateFolders.append(folder.filePath());
            // Permissions are captured while the package sits in the folder, and compared with
            // owner-only bits below.
            seen->modes.append(int(folder.permissions()));
        }
        res.set_content(signature, "text/plain");
    });
    server.start();

    hubtest::ClientRig rig(server.baseUrl());
    rig.signIn(QStringLiteral("token"));
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    hubtest::await(coordinator.installEngine(), 30000);

    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.6.0"));
    QCOMPARE(readFile(victim), QByteArray("the user's own file"));
    std::lock_guard<std::mutex> lock(seen->mutex);
    // No zip appeared in TMPDIR, so no link was ever planted.
    QCOMPARE(seen->inTemporary, QStringList());
    QCOMPARE(seen->privateFolders.size(), 1);
    // Read, write and execute for the owner together with the matching current-user flags; no
    // group or other bits.
    QCOMPARE(seen->modes.first(), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                      | QFile::WriteUser | QFile::ExeUser));
    // The folder goes with the pass.
    QVERIFY(!QFileInfo::exists(seen->privateFolders.first()));
    QCOMPARE(temporaryLeftovers(), QStringList());
}

// ---- a local archive ----

void TestBrellCoordinator::localArchiveRefusals_data()
{
    // The archive value chooses how the zip is built in localArchiveRefusals.
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("failure"); // empty: installed
    QTest::addColumn<QString>("refusal");
    QTest::newRow("signed") << "signed" << QString() << QString();
    // A zip holding a symbolic link, one with an entry that climbs out through "..", and one with
    // an absolute entry path: each is refused while unpacking.
    QTest::newRow("link inside") << "link" << notInstalled << "unpack failed: not a plain file or folder";
    QTest::newRow("parent step") << "parent" << notInstalled << "unpack failed: unsafe path";
    QTest::newRow("absolute entry") << "absolute" << notInstalled << "unpack failed: unsafe path";
    QTest::newRow("no signature") << "unsigned" << damaged << "signature: unreadable";
    // The source points at a file that is never created, since it was removed beforehand.
    QTest::newRow("missing") << "missing" << notInstalled << "source missing: missing.zip";
    // A zip whose top folder lacks the expected name is refused as not the package and reported as
    // damaged.
    QTest::newRow("not the package") << "misnamed" << damaged << "not the package: no Kimbet QUARLO folder in the zip";
}

void TestBrellCoordinator::localArchiveRefusals()
{
    QFETCH(QString, archive);
    QFETCH(QString, failure);
    QFETCH(QString, refusal);
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());

    QString zip = m_work.filePath(archive + ".zip");
    // Removes a zip left over from an earlier row or run, so the "missing" row really has no file.
    QFile::remove(zip);
    if (archive == "signed" || archive == "unsigned") {
        zip = signedZip(archive, "1.4.0");
        if (archive == "unsigned")
            QVERIFY(QFile::remove(zip + ".sig"));
    } else if (archive == "link" || archive == "misnamed") {
        const QString parent = m_work.filePath(archive + "-src");
        QDir(parent).removeRecursively();
        const QString top = archive == "link" ? "Kimbet QUARLO" : "QUARLO";
        QVERIFY(writePackage(parent + "/" + top, "1.4.0"));
        if (archive == "link")
            QVERIFY(QFile::link("/etc/hostname", parent + "/Kimbet QUARLO/patchers/host"));
        QVERIFY(zipFolder(parent, top, zip, true));
        QVERIFY(signFile(m_key, zip));
    } else if (archive == "parent" || archive == "absolute") {
        // A single entry whose name climbs two levels above the package folder, or one with an
        // absolute name; both are signed, so only the path check can refuse them.
        QVERIFY(writeFile(zip, rawZip({{archive == "parent" ? "Kimbet QUARLO/../../x" : "/x", "x"}})));
        QVERIFY(signFile(m_key, zip));
    }
    // A local source takes the place of the download; the pass skips the backend, as the ASKING to
    // INSTALLING stages show.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(zip));

    int changed = 0;
    // The rig is never signed in, and the successful row still installs, so a local source needs
    // no session.
    hubtest::ClientRig rig(m_backend->baseUrl());
    BrellV1Coordinator coordinator(wiringFor(rig, nullptr, &changed), rig.network);
    Steps steps(coordinator);
    hubtest::await(coordinator.installEngine(), 30000);

    const QStringList lines = passLines();
    QVERIFY(lines.contains("[BrellV1] engine: source is the local package " + QFileInfo(zip).fileName()
                           + " (BRELL_PACKAGE_SOURCE)"));
    if (failure.isEmpty()) {
        QCOMPARE(steps.stages(), QStringList({"ASKING", "INSTALLING", "DONE"}));
        // There are no DOWNLOADING or VERIFYING steps: the fraction goes from 0 straight to 0.92
        // and then to 1.0.
        QCOMPARE(steps.fractions, (QList<double>{0, 0.92, 1.0}));
        QCOMPARE(coordinator.lastFailure(), std::nullopt);
        QCOMPARE(changed, 1);
        QVERIFY(QFileInfo::exists(zip)); // a local source is never removed
        QVERIFY(QFileInfo::exists(zip + ".sig"));
        return;
    }
    QCOMPARE(coordinator.lastFailure(), std::optional<QString>(failure));
    // Every refusal here happens in the INSTALLING stage, and the stage stays there afterwards.
    QCOMPARE(coordinator.installStage(), QStringLiteral("INSTALLING"));
    QCOMPARE(changed, 0);
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString &line) {
                             return line.startsWith("[BrellV1] engine: install refused: " + refusal);
                         }),
             qPrintable(lines.join('\n')));
    QVERIFY(!QFileInfo::exists(sharedRoot() + "/Kimbet QUARLO"));
    // Neither the package nor a staging folder beside the shared root is left behind.
    QVERIFY(!QFileInfo::exists(QFileInfo(sharedRoot()).path() + "/.kimbet-staging"));
}

// ---- the host wait ----

void TestBrellCoordinator::hostWait()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    // A local source, so the pass that follows the wait needs no download.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip("waited", "1.4.0")));
    // Three applications: two that the coordinator treats as hosts, and a third it ignores, as the
    // later checks show.
    const qint64 live = m_applications.launch("Ableton Live 12 Suite", QStringLiteral("com.ableton.live"));
    const qint64 max = m_applications.launch("Max", QStringLiteral("com.cycling74.Max"));
    const qint64 other = m_applications.launch("Notes", QStringLiteral("org.example.notes"));

    hubtest::ClientRig rig(m_backend->baseUrl());
    int changed = 0;
    BrellV1Coordinator coordinator(wiringFor(rig, nullptr, &changed), rig.network);
    QSignalSpy waiting(&coordinator, &BrellV1Coordinator::waitingForHostChanged);
    // With a host running, the call returns at once without starting a pass; it arms a wait and
    // shows a close-host notice instead.
    auto armed = coordinator.installEngine();
    QVERIFY(armed.isReady());
    QVERIFY(!coordinator.isInstallingEngine());
    QCOMPARE(coordinator.waitingForHost(), std::optional<QString>("Ableton Live 12 Suite"));
    QCOMPARE(coordinator.notice(), std::optional<BrellNotice>(BrellNotice::closeHost("Ableton Live 12 Suite")));
    QCOMPARE(coordinator.notice()->message(),
             QStringLiteral("Close Ableton Live 12 Suite to finish installing QUARLO. Kimbet Hub installs it as soon "
                            "as Ableton Live 12 Suite quits."));
    // The coordinator watches for quitting applications while it waits and stops watching once the
    // wait ends, as checked at the end.
    QVERIFY(m_applications.isObserving());
    QCOMPARE(passLines(),
             QStringList{"[BrellV1] engine: Ableton Live 12 Suite is running; QUARLO waits for it to quit"});

    // Asking again while waiting changes nothing but the log.
    QVERIFY(coordinator.installEngine().isReady());
    // One change, from arming the wait; the repeated call did not emit it again.
    QCOMPARE(waiting.count(), 1);

    // Another application quitting changes nothing.
    m_applications.terminate(other);
    // A short pause lets any queued quit notification be handled before the check.
    QTest::qWait(20);
    QCOMPARE(coordinator.waitingForHost(), std::optional<QString>("Ableton Live 12 Suite"));

    // Live quits while Max runs: the wait moves to Max, no pass starts.
    m_applications.terminate(live);
    // QTRY is used because the quit notice reaches the coordinator through the event loop.
    QTRY_COMPARE(coordinator.waitingForHost(), std::optional<QString>("Max"));
    QCOMPARE(coordinator.notice(), std::optional<BrellNotice>(BrellNotice::closeHost("Max")));
    // An empty stage means no pass has started yet.
    QCOMPARE(coordinator.installStage(), QString());
    QVERIFY(!coordinator.isInstallingEngine());

    // Max quits too: the wait ends and a pass installs the package.
    m_applications.terminate(max);
    // Allows 15 s for the pass started by the last quit to install from the local zip.
    QTRY_COMPARE_WITH_TIMEOUT(coordinator.installStage(), QStringLiteral("DONE"), 15000);
    QTRY_VERIFY(!coordinator.isInstallingEngine());
    QCOMPARE(coordinator.waitingForHost(), std::nullopt);
    QCOMPARE(coordinator.notice(), std::nullopt);
    QVERIFY(!m_applications.isObserving());
    QCOMPARE(changed, 1);
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
    QVERIFY(passLines().contains("[BrellV1] engine: the host quit; installing QUARLO now"));
}

void TestBrellCoordinator::lastFailureIsClearedByTheNextCall()
{
    // Points the source at a zip that is never created, so the pass fails quickly with the
    // not-installed text.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(m_work.filePath("absent.zip")));
    hubtest::ClientRig rig(m_backend->baseUrl());
    BrellV1Coordinator coordinator(wiringFor(rig), rig.network);
    hubtest::await(coordinator.installEngine());
    QCOMPARE(coordinator.lastFailure(), std::optional<QString>(notInstalled));
    // The failure stays after the event loop runs, so it is not cleared on a timer.
    QTest::qWait(10);
    QCOMPARE(coordinator.lastFailure(), std::optional<QString>(notInstalled));

    // The next call clears it first, also when it only arms a host wait.
    m_applications.launch("Max", QStringLiteral("com.cycling74.Max"));
    hubtest::await(coordinator.installEngine());
    QCOMPARE(coordinator.lastFailure(), std::nullopt);
    QCOMPARE(coordinator.notice(), std::optional<BrellNotice>(BrellNotice::closeHost("Max")));
}

// ---- the state object's side ----

void TestBrellCoordinator::unauthorizedSignsOutOnce()
{
    hubtest::ClientRig rig(m_backend->baseUrl());
    // A token the dev backend rejects, so the address request is answered as unauthorized.
    rig.signIn(QStringLiteral("dev_not-a-real-token"));
    FakeState state;
    BrellStateLink link(state.host([&rig] { return rig.client->resolveBrellEngine(QStringLiteral("mac")); }),
                        rig.network);
    hubtest::await(link.installBrellPackage());
    // The link signs out once and writes the renewed-session text; the coordinator keeps no
    // failure or notice, and the banner stays empty.
    QCOMPARE(state.signOuts, 1);
    QCOMPARE(state.errorMessage, std::optional<QString>(BrellStateLink::renewedSessionText()));
    QCOMPARE(link.brell()->notice(), std::nullopt);
    QCOMPARE(link.brell()->lastFailure(), std::nullopt);
    QCOMPARE(link.brellBannerMessage(), std::nullopt);

    // Without a stored session the state object is left as it is.
    state.errorMessage.reset();
    // The session is now false, so the link neither signs out again nor writes the error line.
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.signOuts, 1);
    QCOMPARE(state.errorMessage, std::nullopt);
}

void TestBrellCoordinator::errorLineRules()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    hubtest::ClientRig rig(m_backend->baseUrl());
    FakeState state;
    BrellStateLink link(state.host([&rig] { return rig.client->resolveBrellEngine(QStringLiteral("mac")); }),
                        rig.network);

    // A failed first install keeps the error line.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(m_work.filePath("absent.zip")));
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.errorMessage, std::optional<QString>(notInstalled));
    QCOMPARE(link.brellBannerMessage(), std::optional<QString>(notInstalled));
    // Calling the package-change hook with nothing installed leaves the line as it is.
    link.brellPackageChanged();
    QCOMPARE(state.errorMessage, std::optional<QString>(notInstalled));

    // A successful install clears it.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip("rules", "1.4.0")));
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.errorMessage, std::nullopt);
    QCOMPARE(link.brellBannerMessage(), std::nullopt);

    // A failed update over an installed version: the line is set and cleared
    // in the same call; the failure shows as lastFailure only.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(m_work.filePath("absent.zip")));
    // Cleared so that the check below sees only this call's rescan.
    state.rescans.clear();
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.errorMessage, std::nullopt);
    QCOMPARE(link.brellBannerMessage(), std::nullopt);
    QCOMPARE(link.brell()->lastFailure(), std::optional<QString>(notInstalled));
    QCOMPARE(state.rescans, QStringList{"brell:brell package"});

    // Another message in the error line is never cleared here; the banner stays.
    BrellPackage::uninstall(sharedRoot());
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.errorMessage, std::optional<QString>(notInstalled));
    // A message the link did not write takes the line; the successful install that follows leaves
    // it in place, while the banner still shows the earlier failure.
    state.errorMessage = QStringLiteral("Something else.");
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip("rules", "1.4.0")));
    hubtest::await(link.installBrellPackage());
    QCOMPARE(state.errorMessage, std::optional<QString>("Something else."));
    QCOMPARE(link.brellBannerMessage(), std::optional<QString>(notInstalled));

    // A host wait keeps its line until the pass it starts succeeds.
    state.errorMessage.reset();
    // For this part deviceProducts returns an empty list; the wait and the pass it starts still
    // run.
    state.hasDeviceRow = false;
    const qint64 live = m_applications.launch("Ableton Live 12", QStringLiteral("com.ableton.live"));
    hubtest::await(link.installBrellPackage());
    // The close-host text is what the link puts in the error line while the wait is armed.
    const QString closeLive = BrellNotice::closeHost("Ableton Live 12").message();
    QCOMPARE(state.errorMessage, std::optional<QString>(closeLive));
    link.brellPackageChanged();
    QCOMPARE(state.errorMessage, std::optional<QString>(closeLive));
    m_applications.terminate(live);
    QTRY_COMPARE_WITH_TIMEOUT(link.brell()->installStage(), QStringLiteral("DONE"), 15000);
    // The line is cleared only once the pass started by the quit has finished.
    QTRY_COMPARE(state.errorMessage, std::nullopt);
    QCOMPARE(link.brellBannerMessage(), std::nullopt);
}

void TestBrellCoordinator::noticeMessages()
{
    // An engine-download notice shows its text unchanged.
    QCOMPARE(BrellNotice::engineDownload("x").message(), QStringLiteral("x"));
    QCOMPARE(BrellNotice::closeHost("Max").message(),
             QStringLiteral("Close Max to finish installing QUARLO. Kimbet Hub installs it as soon as Max quits."));
    // Notices of different kinds are unequal even when built from the same text.
    QVERIFY(BrellNotice::closeHost("Max") != BrellNotice::engineDownload("Max"));
    // The installer's home folder and the coordinator's install root are pinned to the platform
    // path helpers.
    QCOMPARE(BrellEngineInstall::homeDirectory(), platform::Paths::userHomeDirectory());
    QCOMPARE(BrellV1Coordinator::installRoot(), platform::Paths::applicationSupport() + "/Max 9/Packages");
}

HUB_TEST_MAIN(TestBrellCoordinator)
#include "tst_brellcoordinator.moc"
