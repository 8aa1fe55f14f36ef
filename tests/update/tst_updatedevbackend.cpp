// UPDATE NOW against the dev backend's own update package in a temporary
// home: its record, package and ".sig", the install into
// "~/.local/opt/Kimbet Hub" and the relaunch of the installed stand-in after
// a stand-in process has gone; and "--hub-version" taking the offer away.
#include <QDateTime>
#include <QProcess>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "UpdateRig.h"
#include "core/PackageSignature.h"
#include "platform/UserDefaults.h"
#include "core/HubUpdateVerification.h"

using namespace hubtest;
using Kind = HubUpdatePhase::Kind;

// Drives a real update from the dev backend into a temporary home: init installs 0.1.0 build 1
// with an Info.json, clears any stored reminder and empties the install root. updateNowEndToEnd
// checks the offer, then runs UPDATE NOW against a short sleep process set as the relaunch target.
// It checks the phases in order, the package and its ".sig" in Downloads, the 0.2.0 build 2 bundle
// with an executable, and that the relaunch mark was written only after the sleep process ended.
// ownVersionIsNotOffered starts the backend advertising the installed version and expects no
// update, only a log line.
class TestUpdateDevBackend : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clearLog();
        setInstalled(QStringLiteral("0.1.0"), QStringLiteral("1"));
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        QDir(HubUpdateChecker::installRoot()).removeRecursively();
        QVERIFY(writeBytes(HubUpdateChecker::installedBundlePath() + QStringLiteral("/Info.json"),
                           infoJson(QStringLiteral("0.1.0"), QStringLiteral("1"))));
    }
    void cleanup() { platform::InfoList::clearOverride(); }

    void updateNowEndToEnd();
    void ownVersionIsNotOffered();
};

void TestUpdateDevBackend::updateNowEndToEnd()
{
    DevBackend backend;
    QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
    // Publishes the backend's own public key under the signature configuration key, so the
    // downloaded ".sig" checks against the key that signed it.
    qputenv(PackageSignature::configurationKey, backend.packagePublicKey().toLatin1());
    SystemClock clock;
    const QString downloads = temporaryHome() + QStringLiteral("/Downloads");
    CheckerRig rig(backend.baseUrl(), &clock, downloads);
    HubUpdateChecker *checker = rig.checker.get();
    // The launch check must find the 0.2.0 offer and raise both views, since init cleared the
    // stored reminder.
    await(checker->checkOnLaunch());
    QVERIFY(checker->update());
    QVERIFY(checker->isOverlayVisible());
    QVERIFY(checker->isBarVisible());

    QProcess standIn;
    // A one-second sleep stands in for the running hub, so the relaunch has a process whose exit
    // it must wait for.
    standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1")});
    QVERIFY(standIn.waitForStarted());
    QDateTime ended;
    connect(&standIn, &QProcess::finished, this, [&] { ended = QDateTime::currentDateTimeUtc(); });
    int quits = 0;
    // The quit callback is counted; the run below expects it to be called exactly once.
    checker->setRelaunchTarget(standIn.processId(), [&] { ++quits; });
    const QString mark = temporaryHome() + QStringLiteral("/dev-relaunch-mark");
    qputenv("HUB_RELAUNCH_MARK", mark.toLocal8Bit());

    QList<Kind> kinds;
    bool sawProgress = false;
    // Only changes of kind are kept, so a burst of downloading progress updates counts as one
    // entry in the ordered list compared below.
    connect(checker, &HubUpdateChecker::phaseChanged, this, [&] {
        if (kinds.isEmpty() || kinds.last() != checker->phase().kind)
            kinds.append(checker->phase().kind);
        sawProgress = sawProgress || checker->phase().progress.has_value();
    });
    checker->updateNow();
    // The whole download, verify and install gets up to 20 seconds; the message in the last phase
    // explains a stop at any other kind.
    QTRY_VERIFY_WITH_TIMEOUT(!checker->hasRunningAttempt(), 20000);
    QVERIFY2(kinds.last() == Kind::relaunching, qPrintable(checker->phase().message));
    QCOMPARE(kinds, (QList<Kind>{Kind::downloading, Kind::verifying, Kind::installing, Kind::relaunching}));
    QVERIFY(sawProgress);
    QCOMPARE(quits, 1);

    QVERIFY(QFile::exists(downloads + QStringLiteral("/Kimbet Hub-0.2.0.zip")));
    QVERIFY(QFile::exists(downloads + QStringLiteral("/Kimbet Hub-0.2.0.zip.sig")));
    const QString bundle = HubUpdateChecker::installedBundlePath();
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleShortVersionString"), bundle),
             QStringLiteral("0.2.0"));
    QCOMPARE(HubUpdateVerification::installedInfoValue(QStringLiteral("CFBundleVersion"), bundle),
             QStringLiteral("2"));
    QVERIFY(QFileInfo(bundle + QStringLiteral("/bin/kimbet-hub")).isExecutable());
    // Only the bundle may be left in the install root, with no hidden staging entries beside it.
    QCOMPARE(QDir(HubUpdateChecker::installRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Kimbet Hub")});

    QTRY_VERIFY_WITH_TIMEOUT(ended.isValid(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!readBytes(mark).isEmpty(), 5000);
    const QList<QByteArray> lines = readBytes(mark).trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith("kimbet-hub 0.2.0 started "));
    // The mark line ends in seconds since the epoch: "kimbet-hub 0.2.0 started 1000.5" gives
    // 1000.5.
    const double started = lines.first().mid(int(qstrlen("kimbet-hub 0.2.0 started "))).toDouble();
    QVERIFY(started >= double(ended.toMSecsSinceEpoch()) / 1000.0 + 0.45);
    qunsetenv("HUB_RELAUNCH_MARK");
}

void TestUpdateDevBackend::ownVersionIsNotOffered()
{
    // The backend advertises 0.1.0, the same version init installs.
    DevBackend backend({QStringLiteral("--hub-version"), QStringLiteral("0.1.0")});
    QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
    SystemClock clock;
    CheckerRig rig(backend.baseUrl(), &clock, temporaryHome() + QStringLiteral("/Downloads"));
    await(rig.checker->checkOnLaunch());
    QVERIFY(!rig.checker->update());
    QVERIFY(QString::fromUtf8(readLog()).contains(
        QStringLiteral("[SelfUpdate] güncel: installed=0.1.0 latest=0.1.0 build=1") + QChar(0x2192) + QStringLiteral("?")));
}

HUB_TEST_MAIN(TestUpdateDevBackend)
#include "tst_updatedevbackend.moc"
