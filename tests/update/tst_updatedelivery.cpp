// UPDATE NOW and the bar's download against a scripted backend in a
// temporary home: packages written and signed here, the install folder
// "~/.local/opt/Kimbet Hub" swapped with rollback, the relaunch helper
// waiting for a stand-in process, and every refusal leaving the previous
// install as it was.
#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QtTest>

#include "HubAsync.h"
#include "HubOtherUser.h"
#include "HubTestHome.h"
#include "HubWrittenBytes.h"
#include "UpdateRig.h"
#include "core/HubLog.h"
#include "core/PackageSignature.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "platform/UserDefaults.h"
#include "core/HubUpdateVerification.h"

using namespace hubtest;
using Kind = HubUpdatePhase::Kind;

namespace {

// The name the server stores and serves the package under; the local copy is checked under
// packagePath, whose name differs.
const QString packageName = QStringLiteral("Kimbet-Hub-0.2.0.zip");

// Lower-case hex of the SHA-256; publish upper-cases it, so the passing tests expect an upper-case
// digest to be accepted.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The current install's Info.json, compared byte for byte to show that a refusal changed nothing.
QString installedInfo() { return HubUpdateChecker::installedBundlePath() + QStringLiteral("/Info.json"); }

} // namespace

class TestUpdateDelivery : public QObject
{
    Q_OBJECT

private slots:
    // The public half of m_key goes into the environment under the signature configuration key
    // before any checker exists, so m_key's signatures pass and a foreign key's are refused.
    void initTestCase()
    {
        qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
    }
    // Every test starts from a 0.1.0 build 1 install on disk that matches the override, with no
    // stall; m_round gives each test its own Downloads folder, so no partial or finished package
    // carries over.
    void init()
    {
        clearLog();
        setInstalled(QStringLiteral("0.1.0"), QStringLiteral("1"));
        // The previous install, as the build lays it out.
        QDir(HubUpdateChecker::installRoot()).removeRecursively();
        QVERIFY(writeBytes(installedInfo(), infoJson(QStringLiteral("0.1.0"), QStringLiteral("1"))));
        QVERIFY(writeBytes(HubUpdateChecker::installedBundlePath() + QStringLiteral("/bin/kimbet-hub"), markScript()));
        // laterDuringTheDownloadKeepsThePartialFile sets a stall; resetting it here keeps a failed
        // run of that test from slowing the next.
        m_server.setStall(0);
        ++m_round;
    }
    void cleanup() { platform::InfoList::clearOverride(); }

    void updateNowInstallsAndRelaunches_data();
    void updateNowInstallsAndRelaunches();
    void refusalsLeaveThePreviousInstall_data();
    void refusalsLeaveThePreviousInstall();
    void secondAttemptResumesThePartialFile();
    void barPathInstallsTheVerifiedPackage();
    void laterDuringTheDownloadKeepsThePartialFile();
    void laterWhileTheGatesRunInstallsNothing();
    void aLinkedInstallIsReplacedNotEmptied();
    void rollBackRemovesALinkNotItsFolder();
    void otherUsersSwapIsNeverUnpacked();
    void otherUsersSparseFileIsNeverCopied_data();
    void otherUsersSparseFileIsNeverCopied();

private:
    // In round 3, for example, this is the home's "Downloads-3".
    QString downloads() const { return temporaryHome() + QStringLiteral("/Downloads-%1").arg(m_round); }
    // The package's local name, with a space, unlike the server's packageName.
    QString packagePath() const { return downloads() + QStringLiteral("/Kimbet Hub-0.2.0.zip"); }
    // Publishes `package` with a record; `digest` null means the real one.
    void publish(const QByteArray &package, const QString &digest = QString(), bool withDigest = true,
                 bool signature = true, const SigningKey *signer = nullptr)
    {
        // The package is always published; its signature is made over exactly these bytes, by
        // signer when given and m_key otherwise, or removed so the server answers 404 for it.
        m_server.setFile(packageName, package);
        if (signature)
            m_server.setFile(packageName + QStringLiteral(".sig"), (signer ? *signer : m_key).signatureFile(package));
        else
            m_server.removeFile(packageName + QStringLiteral(".sig"));
        // The record offers 0.2.0 build 2 over the 0.1.0 build 1 that init installs, pointing at
        // the server's own file route.
        QJsonObject record{{QStringLiteral("product"), QStringLiteral("hub")},
                           {QStringLiteral("latest_version"), QStringLiteral("0.2.0")},
                           {QStringLiteral("mac_build_number"), 2},
                           {QStringLiteral("release_notes"), QStringLiteral("Faster downloads.")},
                           {QStringLiteral("linux_download_url"),
                            m_server.url(QStringLiteral("/files/") + packageName).toString()}};
        // A null digest means the package's real SHA-256, upper-cased; withDigest false leaves
        // linux_sha256 out altogether.
        if (withDigest)
            record.insert(QStringLiteral("linux_sha256"), digest.isNull() ? sha256(package).toUpper() : digest);
        // Compact text, since the server splices the record into its envelope as it stands.
        m_server.setRecord(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
    // A checker whose launch check found the published update; its
    // packages go to `folder` (the round's Downloads when empty).
    std::unique_ptr<CheckerRig> offered(const QString &folder = {})
    {
        // Packages go to folder, or to this round's downloads when it is empty; a missing offer
        // only warns, so callers that need one assert update() themselves.
        auto rig = std::make_unique<CheckerRig>(m_server, &m_clock, folder.isEmpty() ? downloads() : folder);
        await(rig->checker->checkOnLaunch());
        if (!rig->checker->update())
            qWarning("no update offered");
        return rig;
    }
    // Polls every 20 ms while processing events, so the attempt can advance, for at most 20 s;
    // true only if no attempt is still running.
    static bool waitForEnd(HubUpdateChecker *checker)
    {
        QDeadlineTimer deadline(20000);
        while (checker->hasRunningAttempt() && !deadline.hasExpired())
            QTest::qWait(20);
        return !checker->hasRunningAttempt();
    }

    // One server for all tests: init only resets its stall and publish replaces file and record,
    // so rangesOf still holds earlier tests' requests.
    UpdateServer m_server;
    SigningKey m_key;
    // A real clock, since the transfer and the relaunch wait take real time.
    SystemClock m_clock;
    int m_round = 0;
};

// Both entry points, the overlay's and the bar's, are run through the same checks.
void TestUpdateDelivery::updateNowInstallsAndRelaunches_data()
{
    QTest::addColumn<bool>("throughBar");
    QTest::newRow("overlay UPDATE NOW") << false;
    QTest::newRow("bar DOWNLOAD") << true;
}

// The overlay's UPDATE NOW and the bar's DOWNLOAD take the same verified
// install and relaunch.
void TestUpdateDelivery::updateNowInstallsAndRelaunches()
{
    QFETCH(bool, throughBar);
    publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2")));
    auto rig = offered();
    HubUpdateChecker *checker = rig->checker.get();
    // The launch check found the published 0.2.0, so the overlay is up before anything is pressed.
    QVERIFY(checker->isOverlayVisible());

    // The process the relaunch waits for, and the quit.
    QProcess standIn;
    standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1")});
    QVERIFY(standIn.waitForStarted());
    QDateTime standInEnded;
    connect(&standIn, &QProcess::finished, this, [&] { standInEnded = QDateTime::currentDateTimeUtc(); });
    int quits = 0;
    checker->setRelaunchTarget(standIn.processId(), [&] { ++quits; });
    const QString mark = temporaryHome() + QStringLiteral("/relaunch-mark");
    QFile::remove(mark);
    // The package's executable appends a timestamp here, so the first line shows when the
    // relaunched program started.
    qputenv("HUB_RELAUNCH_MARK", mark.toLocal8Bit());

    QList<HubUpdatePhase> phases;
    // Every phase change is recorded in order; repeats are collapsed below.
    connect(checker, &HubUpdateChecker::phaseChanged, this, [&] { phases.append(checker->phase()); });
    const auto press = [checker, throughBar] { throughBar ? checker->downloadUpdate() : checker->updateNow(); };
    press();
    // A press during the running attempt must add no second attempt; the single quit below
    // confirms it.
    press(); // pressed again while the attempt runs: nothing
    QVERIFY(waitForEnd(checker));

    // Runs of one kind collapse: downloading, downloading, verifying, installing, relaunching
    // becomes four kinds.
    QList<Kind> kinds;
    for (const HubUpdatePhase &p : phases)
        if (kinds.isEmpty() || kinds.last() != p.kind)
            kinds.append(p.kind);
    QCOMPARE(kinds, (QList<Kind>{Kind::downloading, Kind::verifying, Kind::installing, Kind::relaunching}));
    // At least one recorded phase carried download progress.
    QVERIFY(std::any_of(phases.begin(), phases.end(), [](const HubUpdatePhase &p) { return bool(p.progress); }));
    QCOMPARE(quits, 1);

    // After a successful install the package and its signature both stay in the downloads folder.
    QVERIFY(QFile::exists(packagePath()));
    QVERIFY(QFile::exists(packagePath() + QStringLiteral(".sig")));
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"),
                                                       HubUpdateChecker::installedBundlePath()),
             QStringLiteral("0.2.0"));
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleVersion"),
                                                       HubUpdateChecker::installedBundlePath()),
             QStringLiteral("2"));
    // No staging folder remains and the install root holds only the new bundle, so the moved-aside
    // previous install is gone.
    QVERIFY(!QFileInfo::exists(HubUpdateChecker::stagingPath()));
    QCOMPARE(QDir(HubUpdateChecker::installRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Kimbet Hub")});

    // The new executable starts only once the stand-in has gone, 0.5 s later.
    QVERIFY(!QFile::exists(mark));
    // Starting the new executable took 6 s on a loaded two-processor
    // machine under the sanitizers.
    QTRY_VERIFY_WITH_TIMEOUT(standInEnded.isValid(), 20000);
    // Waits for content, not only the file, since the script may have created it and not yet
    // written.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark) && !readBytes(mark).isEmpty(), 20000);
    const double started = readBytes(mark).trimmed().split('\n').first().toDouble();
    const double ended = double(standInEnded.toMSecsSinceEpoch()) / 1000.0;
    QVERIFY2(started >= ended + 0.45, qPrintable(QStringLiteral("%1 vs %2").arg(started, 0, 'f', 3).arg(ended, 0, 'f', 3)));
    // A single line: the new executable ran exactly once.
    QCOMPARE(readBytes(mark).trimmed().split('\n').size(), 1);
    // Unset, so relaunches in later tests write no mark.
    qunsetenv("HUB_RELAUNCH_MARK");

    const QString log = QString::fromUtf8(readLog());
    // Each of the four gates logs a PASS, in the order digest, signature, archive, installed
    // version, and the last line announces the relaunch.
    for (const char *line : {"[SelfUpdate] gate=digest PASS -- sha256 ", "[SelfUpdate] gate=signature PASS -- ",
                             "[SelfUpdate] gate=archive PASS -- ",
                             "[SelfUpdate] gate=installedVersion PASS -- the bundle on disk says 0.2.0 (2)",
                             "[SelfUpdate] installed and verified, relaunching "})
        QVERIFY2(log.contains(QString::fromUtf8(line)), line);
}

// packageKept is true only for the two version rows, where the package passes the earlier gates
// and the installed bundle then reports the wrong version; every other refusal expects package and
// signature removed.
void TestUpdateDelivery::refusalsLeaveThePreviousInstall_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("packageKept");

    QTest::newRow("wrong digest") << "wrong digest"
                                  << "The downloaded update does not match what the server published, so it was not installed."
                                  << false;
    QTest::newRow("no digest") << "no digest"
                               << "The server published no checksum for this update, so it was not installed." << false;
    QTest::newRow("missing signature") << "missing signature"
                                       << "The downloaded update is damaged or not correctly signed, so it was not installed."
                                       << false;
    QTest::newRow("foreign signature") << "foreign signature"
                                       << "The downloaded update is damaged or not correctly signed, so it was not installed."
                                       << false;
    const QString notOurs = QStringLiteral("The downloaded update is not a Kimbet Hub package, so it was not installed.");
    QTest::newRow("path with ..") << "dotdot" << notOurs << false;
    QTest::newRow("a link") << "link" << notOurs << false;
    QTest::newRow("no Info.json") << "no info" << notOurs << false;
    QTest::newRow("two top folders") << "two tops" << notOurs << false;
    QTest::newRow("Info.json says 0.1.9") << "older"
                                          << "The update did not go through: the Hub is still version 0.1.9, not 0.2.0."
                                          << true;
    QTest::newRow("same version, lower build") << "lower build"
                                               << "The update did not go through: the Hub is still version 0.2.0 (1), not 0.2.0 (2)."
                                               << true;
    // A 404 for the package itself is reported with the bare HTTP status as its message.
    QTest::newRow("HTTP 404") << "404" << "HTTP 404" << false;
}

void TestUpdateDelivery::refusalsLeaveThePreviousInstall()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, packageKept);

    // good is the well-formed package; info is the Info.json the hand-built archives reuse.
    const QByteArray good = hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2"));
    const QByteArray info = infoJson(QStringLiteral("0.2.0"), QStringLiteral("2"));
    // A second key, not the one placed in the environment, whose signature must be refused.
    SigningKey foreign;
    // Each kind publishes one defect: digest, signature, archive layout (a ".." path, a symbolic
    // link by mode 0120777 whose data is its target, no Info.json, a second top folder), an older
    // version or lower build, or a missing file.
    if (kind == QStringLiteral("wrong digest"))
        publish(good, sha256("something else"));
    else if (kind == QStringLiteral("no digest"))
        publish(good, QString(), false);
    else if (kind == QStringLiteral("missing signature"))
        publish(good, QString(), true, false);
    else if (kind == QStringLiteral("foreign signature"))
        publish(good, QString(), true, true, &foreign);
    else if (kind == QStringLiteral("dotdot"))
        publish(makeZip({{"Kimbet Hub/Info.json", info},
                         {"Kimbet Hub/bin/kimbet-hub", markScript(), 0100755},
                         {"Kimbet Hub/../escaped", "x"}}));
    else if (kind == QStringLiteral("link"))
        publish(makeZip({{"Kimbet Hub/Info.json", info},
                         {"Kimbet Hub/bin/kimbet-hub", "/bin/true", 0120777}}));
    else if (kind == QStringLiteral("no info"))
        publish(makeZip({{"Kimbet Hub/bin/kimbet-hub", markScript(), 0100755}}));
    else if (kind == QStringLiteral("two tops"))
        publish(makeZip({{"Kimbet Hub/Info.json", info},
                         {"Kimbet Hub/bin/kimbet-hub", markScript(), 0100755},
                         {"Other/readme", "x"}}));
    else if (kind == QStringLiteral("older"))
        publish(hubPackage(QStringLiteral("0.1.9"), QStringLiteral("9")));
    else if (kind == QStringLiteral("lower build"))
        publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("1")));
    else if (kind == QStringLiteral("404")) {
        publish(good);
        // The record still names the file, but the server now answers 404 for it.
        m_server.removeFile(packageName);
    }

    // The Info.json bytes before the attempt, to show afterwards that the refusal left them as
    // they were.
    const QByteArray before = readBytes(installedInfo());
    auto rig = offered();
    HubUpdateChecker *checker = rig->checker.get();
    int quits = 0;
    // pid 0 with a counting quit: no relaunch may happen, so quits must stay 0.
    checker->setRelaunchTarget(0, [&] { ++quits; });
    checker->updateNow();
    QVERIFY(waitForEnd(checker));

    // The failure appears both as the phase message and as deliveryFailure, and the overlay gives
    // way to the bar.
    QCOMPARE(checker->phase(), HubUpdatePhase::failed(message));
    QCOMPARE(checker->deliveryFailure(), std::optional<QString>(message));
    QVERIFY(!checker->isOverlayVisible());
    QVERIFY(checker->isBarVisible());
    QCOMPARE(quits, 0);
    // The previous install is byte-identical and its executable still a file, and no staging
    // folder remains, even for the rows refused after the swap.
    QCOMPARE(readBytes(installedInfo()), before);
    QVERIFY(QFileInfo(HubUpdateChecker::installedBundlePath() + QStringLiteral("/bin/kimbet-hub")).isFile());
    QVERIFY(!QFileInfo::exists(HubUpdateChecker::stagingPath()));
    // When the package is not kept, its signature file must be gone as well.
    QCOMPARE(QFile::exists(packagePath()), packageKept);
    if (!packageKept)
        QVERIFY(!QFile::exists(packagePath() + QStringLiteral(".sig")));
    QVERIFY(QString::fromUtf8(readLog()).contains(QStringLiteral("[SelfUpdate] update failed, overlay released: ")
                                                  + message));
    if (kind == QStringLiteral("no digest"))
        QVERIFY(QString::fromUtf8(readLog()).contains(
            QStringLiteral("[SelfUpdate] gate=digest REFUSED -- the server published no sha256 for this file")));
    // The ".." entry must not have been written beside the bundle in the install root.
    if (kind == QStringLiteral("dotdot"))
        QVERIFY(!QFileInfo::exists(HubUpdateChecker::installRoot() + QStringLiteral("/escaped")));
}

// A partial file of the first 100 bytes plus the server's ETag for the whole package as its
// validator should make the downloader ask only for "bytes=100-"; the finished file equal to the
// package shows both parts were joined.
void TestUpdateDelivery::secondAttemptResumesThePartialFile()
{
    const QByteArray package = hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2"));
    publish(package);
    // What an earlier, broken-off attempt left, with the validator it kept.
    QVERIFY(writeBytes(packagePath() + QStringLiteral(".part"), package.left(100)));
    QVERIFY(writeBytes(ResumableDownloadTaskRunner::validatorPath(packagePath() + QStringLiteral(".part")),
                       QByteArray::fromStdString(UpdateServer::etagOf(package.toStdString()))));
    auto rig = offered();
    // Range headers logged before this attempt, since the server keeps requests from earlier
    // tests.
    const std::size_t before = m_server.rangesOf(packageName).size();
    rig->checker->downloadUpdate();
    QVERIFY(waitForEnd(rig->checker.get()));
    // Reaching relaunching means the resumed package passed every gate.
    QCOMPARE(rig->checker->phase().kind, Kind::relaunching);
    const auto ranges = m_server.rangesOf(packageName);
    // Exactly one request for the package in this attempt, and it carries that range.
    QCOMPARE(std::vector<std::string>(ranges.begin() + qsizetype(before), ranges.end()),
             std::vector<std::string>{"bytes=100-"});
    QCOMPARE(readBytes(packagePath()), package);
}

void TestUpdateDelivery::barPathInstallsTheVerifiedPackage()
{
    publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2")));
    auto rig = offered();
    int quits = 0;
    // The test process's own pid is the relaunch target; the callback counts the quit.
    rig->checker->setRelaunchTarget(QCoreApplication::applicationPid(), [&] { ++quits; });
    rig->checker->downloadUpdate();
    QVERIFY(waitForEnd(rig->checker.get()));
    QCOMPARE(rig->checker->phase(), HubUpdatePhase::of(Kind::relaunching));
    QCOMPARE(quits, 1);
    // Nothing is handed to another application: the Hub installs it itself.
    QVERIFY(rig->workspace.opened.isEmpty());
    QVERIFY(QFile::exists(packagePath() + QStringLiteral(".sig")));
    // A successful bar install records no delivery failure.
    QVERIFY(!rig->checker->deliveryFailure());
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"),
                                                       HubUpdateChecker::installedBundlePath()),
             QStringLiteral("0.2.0"));

    // A failure on the bar's path leaves the overlay alone.
    m_server.removeFile(packageName);
    // The finished package is removed too, so the second download cannot reuse it and meets the
    // 404.
    QFile::remove(packagePath());
    rig->checker->downloadUpdate();
    QVERIFY(waitForEnd(rig->checker.get()));
    QCOMPARE(rig->checker->phase(), HubUpdatePhase::failed(QStringLiteral("HTTP 404")));
    // Unlike the UPDATE NOW refusals, which hide the overlay, a failure on the bar's path leaves
    // it visible.
    QVERIFY(rig->checker->isOverlayVisible());
    // The failed download is logged with its HTTP status.
    QVERIFY(QString::fromUtf8(readLog()).contains(QStringLiteral("[SelfUpdate] indirme düştü: HTTP 404")));
}

void TestUpdateDelivery::laterDuringTheDownloadKeepsThePartialFile()
{
    QByteArray big = hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2"));
    publish(big);
    // With a stall the server sends 64-byte chunks and waits 4 s before each one after the first.
    m_server.setStall(4000);
    auto rig = offered();
    HubUpdateChecker *checker = rig->checker.get();
    checker->downloadUpdate();
    // Progress appears once the first chunk arrives, well before the stall on the second ends.
    QTRY_VERIFY_WITH_TIMEOUT(checker->phase().progress.has_value(), 5000);
    // LATER during the transfer ends the attempt at once: idle phase, bar hidden, nothing running.
    checker->dismissForSession();
    QCOMPARE(checker->phase(), HubUpdatePhase::idle());
    QVERIFY(!checker->isBarVisible());
    QVERIFY(!checker->hasRunningAttempt());
    // 300 ms later the stopped transfer has still changed no phase.
    QTest::qWait(300);
    QCOMPARE(checker->phase(), HubUpdatePhase::idle());
    // The partial file stays for a later resume, and no finished package exists.
    QVERIFY(QFile::exists(packagePath() + QStringLiteral(".part")));
    QVERIFY(!QFile::exists(packagePath()));
    // Reset so the stalling provider holds back no later request; init resets it too.
    m_server.setStall(0);
}

// LATER while the package is checked: the user keeps working; the gates end
// and nothing is installed or restarted until UPDATE is chosen again.
void TestUpdateDelivery::laterWhileTheGatesRunInstallsNothing()
{
    publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2")));
    auto rig = offered();
    HubUpdateChecker *checker = rig->checker.get();
    // The process the relaunch waits for ends at once.
    QProcess standIn;
    // /bin/true exits at once, so a relaunch, if one started, would not be held back waiting.
    standIn.start(QStringLiteral("/bin/true"), {});
    QVERIFY(standIn.waitForStarted());
    int quits = 0;
    checker->setRelaunchTarget(standIn.processId(), [&] { ++quits; });
    const QString bundle = HubUpdateChecker::installedBundlePath();
    const auto versionBefore = HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"), bundle);
    QList<Kind> kinds;
    bool dismissed = false;
    // LATER is pressed from inside the first verifying change, so it lands while the gates run;
    // dismissed keeps it to one call.
    connect(checker, &HubUpdateChecker::phaseChanged, this, [&] {
        kinds.append(checker->phase().kind);
        if (!dismissed && checker->phase().kind == Kind::verifying) {
            dismissed = true;
            checker->dismissForSession();
        }
    });
    checker->downloadUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(dismissed, 20000);
    // The gates finish on their own; nothing follows them.
    QTest::qWait(1500);
    QVERIFY2(!kinds.contains(Kind::installing) && !kinds.contains(Kind::relaunching),
             qPrintable(QString::number(kinds.size())));
    QCOMPARE(checker->phase(), HubUpdatePhase::idle());
    QCOMPARE(quits, 0);
    QVERIFY(!checker->isBarVisible());
    QVERIFY(rig->workspace.opened.isEmpty());
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"), bundle),
             versionBefore);

    // UPDATE chosen again: now it installs and restarts.
    kinds.clear();
    // UPDATE NOW after LATER starts a new attempt that runs through to relaunching and installs
    // 0.2.0.
    checker->updateNow();
    QVERIFY(waitForEnd(checker));
    QCOMPARE(checker->phase().kind, Kind::relaunching);
    QCOMPARE(quits, 1);
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"), bundle),
             QStringLiteral("0.2.0"));
}

// The install folder is a link to a folder of the user's: the swap moves the
// link aside and the commit removes the link, never the folder's contents.
void TestUpdateDelivery::aLinkedInstallIsReplacedNotEmptied()
{
    // A folder outside the install root holding a user file; the install path is then replaced by
    // a link to it.
    const QString own = temporaryHome() + QStringLiteral("/Apps-%1/Kimbet Hub").arg(m_round);
    QVERIFY(writeBytes(own + QStringLiteral("/Info.json"), infoJson(QStringLiteral("0.1.0"), QStringLiteral("1"))));
    QVERIFY(writeBytes(own + QStringLiteral("/my notes.txt"), "keep me"));
    const QString installed = HubUpdateChecker::installedBundlePath();
    QVERIFY(QDir(installed).removeRecursively());
    QVERIFY(QFile::link(own, installed));

    const QString package = temporaryHome() + QStringLiteral("/package-%1.zip").arg(m_round);
    QVERIFY(writeBytes(package, hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2"))));
    // install returns where the previous install was moved; for a linked install that is the link
    // itself, not a copy of the folder.
    const QString previous = await(HubUpdateChecker::install(package));
    QVERIFY(QFileInfo(previous).isSymLink());
    // commit removes what was moved aside: the link goes, and the folder it pointed to keeps both
    // of its files.
    HubUpdateChecker::commit(previous);

    QCOMPARE(readBytes(own + QStringLiteral("/my notes.txt")), QByteArray("keep me"));
    QVERIFY(QFileInfo::exists(own + QStringLiteral("/Info.json")));
    QVERIFY(!QFileInfo(previous).isSymLink() && !QFileInfo::exists(previous));
    QVERIFY(!QFileInfo::exists(HubUpdateChecker::stagingPath()));
    // The new install is a real folder, not the old link.
    QVERIFY(!QFileInfo(installed).isSymLink());
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"), installed),
             QStringLiteral("0.2.0"));
}

// A rollback that finds a link where the refused install stands removes the
// link alone and puts the previous install back.
void TestUpdateDelivery::rollBackRemovesALinkNotItsFolder()
{
    // Sets up a refused install: the previous one moved into staging as old-1, and a link to a
    // user folder standing at the install path.
    const QString own = temporaryHome() + QStringLiteral("/Elsewhere-%1").arg(m_round);
    QVERIFY(writeBytes(own + QStringLiteral("/my notes.txt"), "keep me"));
    const QString installed = HubUpdateChecker::installedBundlePath();
    const QString previous = HubUpdateChecker::stagingPath() + QStringLiteral("/old-1");
    QVERIFY(QDir().mkpath(HubUpdateChecker::stagingPath()));
    QVERIFY(QDir().rename(installed, previous));
    QVERIFY(QFile::link(own, installed));

    // Must remove the link but not the linked folder's file, put old-1 back, and leave no staging
    // folder.
    HubUpdateChecker::rollBack(previous);

    QCOMPARE(readBytes(own + QStringLiteral("/my notes.txt")), QByteArray("keep me"));
    QVERIFY(!QFileInfo(installed).isSymLink());
    QCOMPARE(readBytes(installedInfo()), infoJson(QStringLiteral("0.1.0"), QStringLiteral("1")));
    QVERIFY(!QFileInfo::exists(HubUpdateChecker::stagingPath()));
}

HUB_TEST_MAIN(TestUpdateDelivery)
#include "tst_updatedelivery.moc"

// The Downloads folder is one every user may write: another user swaps the
// package for one of the same version between its checks and the unpacking.
// What is installed is the package that was checked.
void TestUpdateDelivery::otherUsersSwapIsNeverUnpacked()
{
    // Skipped unless the run can take a second uid.
    if (!canBeAnotherUser())
        QSKIP("another user's swap needs a second uid, which only a test run as root can take");
    // The test goes on only with a usable path from SharedFolder.
    SharedFolder shared;
    QVERIFY(!shared.path.isEmpty());
    publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2")));
    // Same version and build as the published package, so only the executable's contents show
    // which package was installed.
    const QByteArray foreign = makeZip({{"Kimbet Hub/", {}, 040755},
                                        {"Kimbet Hub/Info.json", infoJson(QStringLiteral("0.2.0"), QStringLiteral("2"))},
                                        {"Kimbet Hub/bin/", {}, 040755},
                                        {"Kimbet Hub/bin/kimbet-hub", "#!/bin/sh\n# another user's program\n", 0100755}});
    const auto rig = offered(shared.path);
    QVERIFY(rig->checker->update());
    int quits = 0;
    rig->checker->setRelaunchTarget(QCoreApplication::applicationPid(), [&] { ++quits; });
    const QString package = shared.path + QStringLiteral("/Kimbet Hub-0.2.0.zip");
    int swapped = -1;
    // The swap is made at the first installing phase, after the checks; swapped keeps
    // swapAsOtherUser's result, and 0 is expected.
    connect(rig->checker.get(), &HubUpdateChecker::phaseChanged, this, [&] {
        if (rig->checker->phase().kind == Kind::installing && swapped < 0)
            swapped = swapAsOtherUser(package, foreign);
    });
    rig->checker->updateNow();
    QVERIFY(waitForEnd(rig->checker.get()));
    QCOMPARE(swapped, 0); // the other user could write there
    QCOMPARE(rig->checker->phase(), HubUpdatePhase::of(Kind::relaunching));
    QCOMPARE(quits, 1);
    // The installed executable is the checked package's mark script, not the other user's program.
    QCOMPARE(readBytes(HubUpdateChecker::installedBundlePath() + QStringLiteral("/bin/kimbet-hub")), markScript());
}

// Another user puts a sparse file that names 256 MB (and holds a few bytes)
// under the package's or its signature's name once both are downloaded: the
// private copies take the sizes the transfers wrote, so the update is
// refused before any of those bytes is written, and nothing is installed.
void TestUpdateDelivery::otherUsersSparseFileIsNeverCopied_data()
{
    QTest::addColumn<bool>("signature");
    QTest::newRow("the package") << false;
    QTest::newRow("its signature") << true;
}

void TestUpdateDelivery::otherUsersSparseFileIsNeverCopied()
{
    QFETCH(bool, signature);
    if (!canBeAnotherUser())
        QSKIP("another user's file needs a second uid, which only a test run as root can take");
    SharedFolder shared;
    QVERIFY(!shared.path.isEmpty());
    publish(hubPackage(QStringLiteral("0.2.0"), QStringLiteral("2")));
    const auto rig = offered(shared.path);
    QVERIFY(rig->checker->update());
    int quits = 0;
    rig->checker->setRelaunchTarget(QCoreApplication::applicationPid(), [&] { ++quits; });
    const QString package = shared.path + QStringLiteral("/Kimbet Hub-0.2.0.zip");
    // The file the other user replaces: the signature or the package.
    const QString target = signature ? PackageSignature::signaturePath(package) : package;
    // 256 MiB, that is 268435456 bytes, the size the sparse file claims.
    constexpr qint64 stated = qint64(256) << 20;
    int swapped = -1;
    qint64 writtenBefore = -1;
    connect(rig->checker.get(), &HubUpdateChecker::phaseChanged, this, [&] {
        // The swap is made at the first verifying phase, and this process's written-byte count is
        // taken at that moment.
        if (rig->checker->phase().kind == Kind::verifying && swapped < 0) {
            swapped = swapAsOtherUser(target, "PK", stated);
            writtenBefore = bytesWrittenByThisProcess();
        }
    });
    rig->checker->updateNow();
    QVERIFY(waitForEnd(rig->checker.get()));
    QCOMPARE(swapped, 0); // the other user could write there
    const qint64 written = bytesWrittenByThisProcess() - writtenBefore;
    // Less than 1 MiB written after the swap, far below the 256 MiB claimed, so the sparse
    // contents were never copied.
    QVERIFY2(written < (qint64(1) << 20), qPrintable(QStringLiteral("%1 bytes written").arg(written)));
    QCOMPARE(rig->checker->phase().kind, Kind::failed);
    QVERIFY2(rig->checker->phase().message.startsWith(QStringLiteral("The update could not be checked: ")),
             qPrintable(rig->checker->phase().message));
    QCOMPARE(quits, 0);
    // The previous install is untouched: still the 0.1.0 build 1 Info.json init wrote.
    QCOMPARE(readBytes(installedInfo()), infoJson(QStringLiteral("0.1.0"), QStringLiteral("1")));
    // No refused file stays under the package's names.
    QVERIFY(!QFileInfo::exists(package));
    QVERIFY(!QFileInfo::exists(PackageSignature::signaturePath(package)));
}
