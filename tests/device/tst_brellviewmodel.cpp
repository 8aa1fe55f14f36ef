// The device installer through the application's state object: a pass
// against the dev backend, the same pass started from the install action,
// the dock's reading of it, and the error line's rules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "BrellTestKit.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "state/HubViewModel.h"
#include "core/Clock.h"
#include "core/SessionKeychain.h"
#include "device/BrellPackage.h"
#include "state/BrellStateLink.h"
#include "device/BrellV1Coordinator.h"
#include "state/HubDownloadDockSource.h"
#include "platform/Paths.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackDownloadLedger.h"

using namespace brelltest;

namespace {

const QString notInstalled = QStringLiteral("QUARLO could not be installed. Try again.");

QString sharedRoot() { return platform::Paths::maxPackages(); }

// The state object over the standard folders of the test's own home, so its
// installation scan looks where the pass installs.
struct StateRig
{
    explicit StateRig(const QUrl &base)
        : keychain(std::make_shared<MemoryKeychain>())
    {
        configuration.apiBaseURL = base;
        configuration.productsManifestURL = base.resolved(QUrl(QStringLiteral("/api/productsManifest")));
        configuration.blogFeedURL = base.resolved(QUrl(QStringLiteral("/api/hub-feed.json")));
    }

    HubViewModel &make()
    {
        HubViewModel::Environment environment;
        environment.clock = &clock;
        environment.keychain = keychain;
        environment.inventoryRoots = InstallationInventory::Roots::standard();
        environment.workspace = &workspace;
        environment.packDownloadLedger = &ledger;
        vm = std::make_unique<HubViewModel>(configuration, environment);
        return *vm;
    }

    AppConfiguration configuration;
    TestClock clock;
    std::shared_ptr<MemoryKeychain> keychain;
    platform::RecordingWorkspace workspace;
    HubPackDownloadLedger ledger;
    std::unique_ptr<HubViewModel> vm;
};

// The stage words the coordinator went through, in order.
struct StageWords
{
    explicit StageWords(BrellV1Coordinator *coordinator)
    {
        QObject::connect(coordinator, &BrellV1Coordinator::installStageChanged, coordinator, [this, coordinator] {
            if (words.isEmpty() || words.last() != coordinator->installStage())
                words.append(coordinator->installStage());
        });
    }
    QStringList words;
};

std::optional<ProductItem> deviceRow(const HubViewModel &vm)
{
    for (const ProductItem &item : vm.products()) {
        if (item.product.id.toLower() == QLatin1String("brell"))
            return item;
    }
    return std::nullopt;
}

std::optional<QString> scannedVersion(const HubViewModel &vm)
{
    const auto state = vm.installationByProductId().constFind(QStringLiteral("brell"));
    if (state == vm.installationByProductId().constEnd())
        return std::nullopt;
    return state->version();
}

int countLines(const QString &text)
{
    return int(hubtest::logLines().count(text));
}

} // namespace

class TestBrellViewModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void passThroughTheStateObject();
    void installActionRunsThePass();
    void unauthorizedSignsOutOnce();
    void errorLineRules();
    void stateObjectGoneMidPass_data();
    void stateObjectGoneMidPass();

private:
    void signInByCode(HubViewModel &vm, const QString &email);
    QString signedZip(const QString &name, const QString &version);

    std::unique_ptr<hubtest::DevBackend> m_backend;
    TestKey m_key;
    QTemporaryDir m_work;
    QTemporaryDir m_tmp;
    platform::MemoryRunningApplications m_applications;
};

void TestBrellViewModel::initTestCase()
{
    QVERIFY(m_work.isValid() && m_tmp.isValid() && m_key.isValid());
    // The downloads land in a temporary folder of this test alone.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    // No host runs unless a test says so.
    platform::RunningApplications::setShared(&m_applications);
    m_backend = std::make_unique<hubtest::DevBackend>();
    QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
}

void TestBrellViewModel::cleanupTestCase() { platform::RunningApplications::setShared(nullptr); }

void TestBrellViewModel::init()
{
    qputenv(PackageSignature::configurationKey, m_backend->packagePublicKey().toLatin1());
    qunsetenv(BrellPackage::sourceKey);
    for (const QString &folder : {QFileInfo(sharedRoot()).path(), platform::Paths::music(),
                                  platform::Paths::applicationSupport() + QStringLiteral("/Kimbet")})
        QDir(folder).removeRecursively();
    for (const auto &application : m_applications.runningApplications())
        m_applications.terminate(application.pid);
    QVERIFY(QDir().mkpath(platform::Paths::music() + QStringLiteral("/Ableton/User Library")));
    hubtest::clearLog();
}

void TestBrellViewModel::signInByCode(HubViewModel &vm, const QString &email)
{
    vm.setEmail(email);
    hubtest::await(vm.sendLoginCode());
    QVERIFY2(vm.isLoginCodeSent(), qPrintable(vm.errorMessage().value_or(QString())));
    vm.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
    hubtest::await(vm.verifyLoginCode(), 30000);
    QVERIFY2(vm.session(), qPrintable(vm.errorMessage().value_or(QString())));
}

QString TestBrellViewModel::signedZip(const QString &name, const QString &version)
{
    const QString parent = m_work.filePath(name + QStringLiteral("-src"));
    QDir(parent).removeRecursively();
    const QString zip = m_work.filePath(name + QStringLiteral(".zip"));
    if (!writePackage(parent + QStringLiteral("/Kimbet QUARLO"), version)
        || !zipFolder(parent, QStringLiteral("Kimbet QUARLO"), zip) || !signFile(m_key, zip))
        return {};
    return zip;
}

// Signed in as dev@kimbet.test, the state object's pass fetches the
// package from the dev backend, installs it, and its rescan shows 1.4.0.
// The dock shows the pass while it runs.
void TestBrellViewModel::passThroughTheStateObject()
{
    StateRig rig(m_backend->baseUrl());
    HubViewModel &vm = rig.make();
    signInByCode(vm, QStringLiteral("dev@kimbet.test"));
    QVERIFY(deviceRow(vm));
    QCOMPARE(scannedVersion(vm), std::nullopt);

    BrellV1Coordinator *brell = vm.brell();
    QCOMPARE(vm.brell(), brell);
    StageWords stages(brell);
    HubDownloadDockSource dock(&vm);
    QList<HubDockSource::EngineInstall> dockReadings;
    connect(&dock, &HubDockSource::changed, this, [&] { dockReadings.append(dock.engineInstall()); });
    hubtest::clearLog();

    hubtest::await(vm.installBrellPackage(), 30000);

    QCOMPARE(stages.words, QStringList({"ASKING", "DOWNLOADING", "VERIFYING", "INSTALLING", "DONE"}));
    QCOMPARE(brell->notice(), std::nullopt);
    QCOMPARE(brell->lastFailure(), std::nullopt);
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
    QCOMPARE(scannedVersion(vm), std::optional<QString>("1.4.0"));
    QCOMPARE(deviceRow(vm)->isInstalled, true);
    QCOMPARE(deviceRow(vm)->installedVersion, std::optional<QString>("1.4.0"));
    QCOMPARE(vm.errorMessage(), std::nullopt);
    QCOMPARE(vm.brellBannerMessage(), std::nullopt);
    // Rescanned twice: once by the coordinator's package-changed hook, once at the end.
    int rescans = 0;
    for (const QString &line : hubtest::logLines())
        rescans += line.startsWith(QStringLiteral("[State] rescan(brell package)")) ? 1 : 0;
    QCOMPARE(rescans, 2);

    // The dock followed the pass and dropped it at the end.
    QVERIFY(!dockReadings.isEmpty());
    QVERIFY(std::any_of(dockReadings.begin(), dockReadings.end(), [](const auto &reading) {
        return reading.isInstalling && reading.stage == QStringLiteral("DOWNLOADING");
    }));
    QCOMPARE(dockReadings.last().isInstalling, false);
    QCOMPARE(dock.engineInstall().stage, QStringLiteral("DONE"));
    QCOMPARE(dock.engineInstall().fraction, 1.0);
}

// The catalogue row's install action hands the device product to the
// state object's own installer: the same pass, no queued download.
void TestBrellViewModel::installActionRunsThePass()
{
    StateRig rig(m_backend->baseUrl());
    HubViewModel &vm = rig.make();
    signInByCode(vm, QStringLiteral("dev@kimbet.test"));
    const auto row = deviceRow(vm);
    QVERIFY(row);
    StageWords stages(vm.brell());

    hubtest::await(vm.installOrUpdate(*row), 30000);

    QCOMPARE(stages.words, QStringList({"ASKING", "DOWNLOADING", "VERIFYING", "INSTALLING", "DONE"}));
    QCOMPARE(scannedVersion(vm), std::optional<QString>("1.4.0"));
    QVERIFY(vm.downloads().isEmpty());
    QVERIFY(vm.downloadQueue().isEmpty());
    QVERIFY(!hubtest::logLines().contains(
        QStringLiteral("[Install] brell: the device package installer is not available")));
}

// A session the backend no longer accepts: the state object signs out once
// and says why; without a session nothing changes.
void TestBrellViewModel::unauthorizedSignsOutOnce()
{
    StateRig rig(m_backend->baseUrl());
    UserSession stale;
    stale.accessToken = QStringLiteral("tok-unknown");
    stale.email = QStringLiteral("dev@kimbet.test");
    rig.keychain->item = stale.encoded();
    HubViewModel &vm = rig.make();
    hubtest::await(vm.awaitStoredSession());
    QVERIFY(vm.session());
    const int version = vm.authStateVersion();
    hubtest::clearLog();

    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.session(), std::nullopt);
    QCOMPARE(vm.authStateVersion(), version + 1);
    QCOMPARE(countLines(QStringLiteral("Sign out requested. Auth state version: ") + QString::number(version + 1)), 1);
    QCOMPARE(vm.errorMessage(), std::optional<QString>(BrellStateLink::renewedSessionText()));
    QCOMPARE(vm.brell()->notice(), std::nullopt);
    QCOMPARE(vm.brell()->lastFailure(), std::nullopt);
    QCOMPARE(vm.brellBannerMessage(), std::nullopt);
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::nullopt);

    // Signed out, the same answer leaves the state object alone.
    vm.setErrorMessage(std::nullopt);
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.authStateVersion(), version + 1);
    QCOMPARE(vm.errorMessage(), std::nullopt);
}

// The pass's notice and the error line, through the real state object with
// local packages signed by the test.
void TestBrellViewModel::errorLineRules()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    StateRig rig(m_backend->baseUrl());
    HubViewModel &vm = rig.make();
    signInByCode(vm, QStringLiteral("dev@kimbet.test"));
    QVERIFY(deviceRow(vm));
    const QString absent = m_work.filePath(QStringLiteral("absent.zip"));

    // A failed first install keeps the line, also after a rescan.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(absent));
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.errorMessage(), std::optional<QString>(notInstalled));
    QCOMPARE(vm.brellBannerMessage(), std::optional<QString>(notInstalled));
    vm.brellPackageChanged();
    QCOMPARE(vm.errorMessage(), std::optional<QString>(notInstalled));

    // A successful install clears it.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip(QStringLiteral("first"), QStringLiteral("1.4.0"))));
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.errorMessage(), std::nullopt);
    QCOMPARE(vm.brellBannerMessage(), std::nullopt);
    QCOMPARE(scannedVersion(vm), std::optional<QString>("1.4.0"));

    // A failed update over the installed version clears the line in the same
    // call; the failure stays as the coordinator's lastFailure.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(absent));
    QSignalSpy lineChanges(&vm, &HubViewModel::errorMessageChanged);
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(lineChanges.count(), 2);
    QCOMPARE(vm.errorMessage(), std::nullopt);
    QCOMPARE(vm.brellBannerMessage(), std::nullopt);
    QCOMPARE(vm.brell()->lastFailure(), std::optional<QString>(notInstalled));
    QCOMPARE(scannedVersion(vm), std::optional<QString>("1.4.0"));

    // Another text on the error line is never cleared by a later success,
    // and the banner stays stored.
    BrellPackage::uninstall(sharedRoot());
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.errorMessage(), std::optional<QString>(notInstalled));
    vm.setErrorMessage(QStringLiteral("Something else."));
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip(QStringLiteral("second"), QStringLiteral("1.4.0"))));
    hubtest::await(vm.installBrellPackage(), 30000);
    QCOMPARE(vm.errorMessage(), std::optional<QString>("Something else."));
    QCOMPARE(vm.brellBannerMessage(), std::optional<QString>(notInstalled));

    // Sign-out keeps the coordinator, its state and the banner.
    BrellV1Coordinator *brell = vm.brell();
    BrellPackage::uninstall(sharedRoot());
    qputenv(BrellPackage::sourceKey, QFile::encodeName(absent));
    hubtest::await(vm.installBrellPackage(), 30000);
    vm.signOut();
    QCOMPARE(vm.brell(), brell);
    QCOMPARE(vm.brell()->lastFailure(), std::optional<QString>(notInstalled));
    QCOMPARE(vm.brellBannerMessage(), std::optional<QString>(notInstalled));
    QCOMPARE(vm.errorMessage(), std::nullopt);

    // A host wait puts its line up and keeps it until the pass it starts
    // after the host quit succeeds.
    qputenv(BrellPackage::sourceKey, QFile::encodeName(signedZip(QStringLiteral("third"), QStringLiteral("1.4.0"))));
    const qint64 live = m_applications.launch("Ableton Live 12", QStringLiteral("com.ableton.live"));
    hubtest::await(vm.installBrellPackage(), 30000);
    const QString closeLive = BrellNotice::closeHost(QStringLiteral("Ableton Live 12")).message();
    QCOMPARE(vm.errorMessage(), std::optional<QString>(closeLive));
    vm.brellPackageChanged();
    QCOMPARE(vm.errorMessage(), std::optional<QString>(closeLive));
    m_applications.terminate(live);
    QTRY_COMPARE_WITH_TIMEOUT(vm.brell()->installStage(), QStringLiteral("DONE"), 15000);
    QTRY_COMPARE(vm.errorMessage(), std::nullopt);
    QCOMPARE(vm.brellBannerMessage(), std::nullopt);
}

// The state object may go while a pass runs (asking the backend, or once
// the download started): the pass ends without touching it.
void TestBrellViewModel::stateObjectGoneMidPass_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("asking") << QStringLiteral("ASKING");
    QTest::newRow("downloading") << QStringLiteral("DOWNLOADING");
}

void TestBrellViewModel::stateObjectGoneMidPass()
{
    QFETCH(QString, stage);
    StateRig rig(m_backend->baseUrl());
    HubViewModel &vm = rig.make();
    signInByCode(vm, QStringLiteral("dev@kimbet.test"));
    const auto row = deviceRow(vm);
    QVERIFY(row);
    QPointer<BrellV1Coordinator> brell(vm.brell());
    // Gone on the next turn of the event loop after the stage showed.
    connect(brell, &BrellV1Coordinator::installStageChanged, this, [&rig, brell, stage] {
        if (brell && brell->installStage() == stage)
            QTimer::singleShot(0, [&rig] { rig.vm.reset(); });
    });
    auto pass = vm.installOrUpdate(*row);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.vm, 15000);
    QVERIFY(brell.isNull());
    // Let the transfer's late signals and the pass's ending run.
    QTest::qWait(500);
}

HUB_TEST_MAIN(TestBrellViewModel)
#include "tst_brellviewmodel.moc"
