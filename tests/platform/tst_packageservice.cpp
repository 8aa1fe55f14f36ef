// The package-service client against a stand-in PackageKit on a private bus
// of its own (for what the real service cannot be made to do: refuse an
// authorization, drop a transaction, fall silent, leave the bus), and
// against the real PackageKit on the system bus: a package built here with
// dpkg-deb is installed, found as the owner of its bundle, updated and
// removed for real. The real rows need root (polkit lets root through
// without a prompt) and a system bus; without them they say so and skip.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "HubTestHome.h"
#include "platform/PackageService.h"

using platform::PackageOutcome;

namespace {

const QString standInName = QStringLiteral("org.freedesktop.PackageKit");
const QString transactionPath = QStringLiteral("/1_standin");

// What the stand-in transaction does once its method was called.
enum class Script { succeed, refuse, fail, drop, silent, vanish, cancellable, rejectCall };

class StandInTransaction : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")

public:
    StandInTransaction(QDBusConnection bus, Script script)
        : script(script)
        , m_bus(std::move(bus))
    {
    }

    Script script;
    QStringList calls;
    QVariantList arguments;

public slots:
    void SetHints(const QStringList &hints) { calls.append(QStringLiteral("SetHints ") + hints.join(u',')); }
    void InstallFiles(qulonglong flags, const QStringList &paths)
    {
        calls.append(QStringLiteral("InstallFiles"));
        arguments = {flags, paths};
        act();
    }
    void SearchFiles(qulonglong filter, const QStringList &values)
    {
        calls.append(QStringLiteral("SearchFiles"));
        arguments = {filter, values};
        act();
    }
    void RemovePackages(qulonglong flags, const QStringList &ids, bool allowDeps, bool autoremove)
    {
        calls.append(QStringLiteral("RemovePackages"));
        arguments = {flags, ids, allowDeps, autoremove};
        act();
    }
    void Cancel()
    {
        calls.append(QStringLiteral("Cancel"));
        if (script == Script::cancellable) {
            emitSignal(QStringLiteral("ErrorCode"), {17u, QStringLiteral("The task was stopped successfully")});
            emitSignal(QStringLiteral("Finished"), {3u, 10u});
            emitSignal(QStringLiteral("Destroy"), {});
        }
    }

private:
    void emitSignal(const QString &name, const QVariantList &args, const QString &interface = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            transactionPath, interface.isEmpty() ? QStringLiteral("org.freedesktop.PackageKit.Transaction") : interface,
            name);
        signal.setArguments(args);
        m_bus.send(signal);
    }

    void percentage(uint value)
    {
        emitSignal(QStringLiteral("PropertiesChanged"),
                   {QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                    QVariantMap{{QStringLiteral("Percentage"), QVariant::fromValue(value)}}, QStringList{}},
                   QStringLiteral("org.freedesktop.DBus.Properties"));
    }

    void act()
    {
        if (script == Script::rejectCall) {
            sendErrorReply(QStringLiteral("org.freedesktop.PackageKit.Transaction.RefusedByPolicy"),
                           QStringLiteral("sender does not match"));
            return;
        }
        // Answered later, as the real service does: the call returns first.
        QTimer::singleShot(20, this, [this] {
            switch (script) {
            case Script::succeed:
                percentage(101);
                percentage(30);
                emitSignal(QStringLiteral("Package"),
                           {1u, QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local"), QStringLiteral("MORVANE")});
                percentage(70);
                emitSignal(QStringLiteral("Finished"), {1u, 120u});
                emitSignal(QStringLiteral("Destroy"), {});
                break;
            case Script::refuse:
                emitSignal(QStringLiteral("ErrorCode"), {48u, QStringLiteral("Failed to obtain authentication.")});
                emitSignal(QStringLiteral("Finished"), {2u, 0u});
                break;
            case Script::fail:
                emitSignal(QStringLiteral("ErrorCode"),
                           {29u, QStringLiteral("  Error: Breaks existing package 'kimbet-tessel'  ")});
                emitSignal(QStringLiteral("Finished"), {2u, 40u});
                break;
            case Script::drop:
                percentage(10);
                emitSignal(QStringLiteral("Destroy"), {});
                break;
            case Script::vanish:
                m_bus.unregisterService(standInName);
                break;
            case Script::silent:
            case Script::cancellable:
            case Script::rejectCall:
                break;
            }
        });
    }

    QDBusConnection m_bus;
};

class StandInRoot : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    int created = 0;

public slots:
    QDBusObjectPath CreateTransaction()
    {
        ++created;
        return QDBusObjectPath(transactionPath);
    }
};

// A private message bus of the test's own, ended with the test.
struct PrivateBus
{
    QProcess daemon;
    QString address;

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!daemon.canReadLine() && timer.elapsed() < 10000)
            daemon.waitForReadyRead(200);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }
};

PackageOutcome awaitOutcome(platform::PackageJob *job, int ms = 20000)
{
    QSignalSpy finished(job, &platform::PackageJob::finished);
    if (!finished.wait(ms))
        return PackageOutcome{PackageOutcome::Kind::failed, QStringLiteral("test: no answer"), 0, {}};
    return finished.first().first().value<PackageOutcome>();
}

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString hostArchitecture()
{
    QByteArray out;
    run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, &out);
    return QString::fromUtf8(out).trimmed();
}

const QString realPackage = QStringLiteral("kimbet-hub-test-pk");
const QString realBundle = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test PK.vst3");

// A package holding a VST3 bundle with an SDK-style moduleinfo.json.
QString buildPackage(const QString &folder, const QString &version)
{
    const QString root = folder + QStringLiteral("/root-") + version;
    const QString resources = root + realBundle + QStringLiteral("/Contents/Resources");
    QDir().mkpath(resources);
    QDir().mkpath(root + QStringLiteral("/DEBIAN"));
    QFile info(resources + QStringLiteral("/moduleinfo.json"));
    if (!info.open(QIODevice::WriteOnly))
        return {};
    info.write("{\n  \"Name\": \"Kimbet Hub Test PK\",\n  \"Version\": \"" + version.toUtf8() + "\", // test\n}\n");
    info.close();
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return {};
    control.write("Package: " + realPackage.toUtf8() + "\nVersion: " + version.toUtf8() + "\nArchitecture: "
                  + hostArchitecture().toUtf8()
                  + "\nMaintainer: Kimbet DSP <dev@kimbet.test>\nDescription: Kimbet Hub test package\n");
    control.close();
    const QString out = folder + QStringLiteral("/") + realPackage + QStringLiteral("_") + version + QStringLiteral(".deb");
    if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, out}))
        return {};
    return out;
}

bool packageInstalled(QString *version = nullptr)
{
    QByteArray out;
    if (!run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}"), realPackage},
             &out))
        return false;
    const QString text = QString::fromUtf8(out);
    if (version)
        *version = text.section(u' ', -1);
    return text.startsWith(QLatin1String("install ok installed"));
}

} // namespace

class TestPackageService : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    QDBusConnection m_clientBus{QString()};
    QDBusConnection m_serviceBus{QString()};

    std::unique_ptr<StandInTransaction> m_transaction;
    std::unique_ptr<StandInRoot> m_root;

    // The stand-in on its own connection, following the script.
    bool serve(Script script)
    {
        m_serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
        m_serviceBus.unregisterObject(transactionPath);
        m_transaction = std::make_unique<StandInTransaction>(m_serviceBus, script);
        m_root = std::make_unique<StandInRoot>();
        return m_serviceBus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), m_root.get(),
                                           QDBusConnection::ExportAllSlots)
            && m_serviceBus.registerObject(transactionPath, m_transaction.get(), QDBusConnection::ExportAllSlots)
            && (m_serviceBus.interface()->isServiceRegistered(standInName).value()
                || m_serviceBus.registerService(standInName));
    }

    static bool realServiceUsable(QString *why)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("the real package service rows need root (polkit lets root through without a prompt)");
            return false;
        }
        if (!platform::PackageKitService().isAvailable()) {
            *why = QStringLiteral("no PackageKit on the system bus (scripts/test starts one)");
            return false;
        }
        return true;
    }

    static void removeRealPackage()
    {
        if (packageInstalled())
            run(QStringLiteral("dpkg"), {QStringLiteral("--purge"), realPackage});
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<platform::PackageOutcome>();
        QVERIFY(m_bus.start());
        m_clientBus = QDBusConnection::connectToBus(m_bus.address, QStringLiteral("client"));
        m_serviceBus = QDBusConnection::connectToBus(m_bus.address, QStringLiteral("standin"));
        QVERIFY(m_clientBus.isConnected());
        QVERIFY(m_serviceBus.isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
        removeRealPackage();
    }

    void availability()
    {
        platform::PackageKitService service(m_clientBus, QStringLiteral("org.example.NoSuchService"));
        QVERIFY(!service.isAvailable());
        QVERIFY(serve(Script::succeed));
        QVERIFY(platform::PackageKitService(m_clientBus, standInName).isAvailable());
        // A job on a service that is not there ends, with the bus's words.
        const PackageOutcome outcome = awaitOutcome(service.installFile(QStringLiteral("/tmp/x.deb")));
        QCOMPARE(outcome.kind, PackageOutcome::Kind::failed);
        QVERIFY2(outcome.message.contains(QLatin1String("org.example.NoSuchService")), qPrintable(outcome.message));
    }

    // Each request reaches the service as PackageKit's method with its
    // arguments; what the service answers becomes the outcome.
    void requestsAndOutcomes_data()
    {
        QTest::addColumn<int>("request"); // 0 install, 1 search, 2 remove
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("progress");
        using K = PackageOutcome::Kind;
        QTest::newRow("install succeeds with progress")
            << 0 << int(Script::succeed) << int(K::succeeded) << QString() << QList<int>{30, 70};
        QTest::newRow("search names the owner") << 1 << int(Script::succeed) << int(K::succeeded) << QString()
                                                << QList<int>{30, 70};
        QTest::newRow("remove succeeds") << 2 << int(Script::succeed) << int(K::succeeded) << QString()
                                         << QList<int>{30, 70};
        QTest::newRow("authorization refused") << 0 << int(Script::refuse) << int(K::refused)
                                               << QStringLiteral("Failed to obtain authentication.") << QList<int>{};
        QTest::newRow("refused removal") << 2 << int(Script::refuse) << int(K::refused)
                                         << QStringLiteral("Failed to obtain authentication.") << QList<int>{};
        QTest::newRow("failure keeps the service's words")
            << 0 << int(Script::fail) << int(K::failed) << QStringLiteral("Error: Breaks existing package 'kimbet-tessel'")
            << QList<int>{};
        QTest::newRow("transaction dropped without a result")
            << 0 << int(Script::drop) << int(K::failed)
            << QStringLiteral("The package service dropped the request without a result.") << QList<int>{10};
        QTest::newRow("service leaves the bus") << 2 << int(Script::vanish) << int(K::failed)
                                                << QStringLiteral("The package service stopped before it finished.")
                                                << QList<int>{};
        QTest::newRow("method call refused by the service")
            << 0 << int(Script::rejectCall) << int(K::failed) << QStringLiteral("sender does not match") << QList<int>{};
        QTest::newRow("silence ends as a time-out") << 0 << int(Script::silent) << int(K::timedOut)
                                                    << QStringLiteral("The package service did not answer for 0.4 s.")
                                                    << QList<int>{};
    }

    void requestsAndOutcomes()
    {
        QFETCH(int, request);
        QFETCH(int, script);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QList<int>, progress);
        QVERIFY(serve(Script(script)));
        platform::PackageKitService service(m_clientBus, standInName);
        service.idleTimeoutMs = 400;
        platform::PackageJob *job = request == 0 ? service.installFile(QStringLiteral("/home/u/Kimbet PANDU-1.0.4.deb"))
            : request == 1                       ? service.searchOwner(QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3"))
                                                 : service.removePackage(QStringLiteral("kimbet-morvane;2.1.0;amd64;"));
        QSignalSpy percent(job, &platform::PackageJob::progressChanged);
        QPointer<platform::PackageJob> alive(job);
        const PackageOutcome outcome = awaitOutcome(job);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.message, message);
        QList<int> seen;
        for (const QList<QVariant> &args : std::as_const(percent))
            seen.append(args.first().toInt());
        QCOMPARE(seen, progress);
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 2000); // the job cleans up after itself

        const QString method = request == 0 ? QStringLiteral("InstallFiles")
            : request == 1                  ? QStringLiteral("SearchFiles")
                                            : QStringLiteral("RemovePackages");
        QTRY_VERIFY_WITH_TIMEOUT(m_transaction->calls.contains(method), 2000);
        // Only requests that change the system may ask the user.
        QCOMPARE(m_transaction->calls.first().startsWith(QLatin1String("SetHints interactive=true,locale=")), request != 1);
        if (request == 0)
            QCOMPARE(m_transaction->arguments,
                     (QVariantList{qulonglong(0), QStringList{QStringLiteral("/home/u/Kimbet PANDU-1.0.4.deb")}}));
        if (request == 1)
            QCOMPARE(m_transaction->arguments,
                     (QVariantList{qulonglong(4), QStringList{QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3")}}));
        if (request == 2)
            QCOMPARE(m_transaction->arguments,
                     (QVariantList{qulonglong(0), QStringList{QStringLiteral("kimbet-morvane;2.1.0;amd64;")}, false, false}));
        if (Script(script) == Script::succeed)
            QCOMPARE(outcome.packageIds, QStringList{QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local")});
        if (Script(script) == Script::silent)
            QTRY_VERIFY_WITH_TIMEOUT(m_transaction->calls.contains(QStringLiteral("Cancel")), 2000);
        if (Script(script) == Script::vanish)
            QVERIFY(m_serviceBus.registerService(standInName));
    }

    void cancelWhileRunning()
    {
        QVERIFY(serve(Script::cancellable));
        platform::PackageKitService service(m_clientBus, standInName);
        platform::PackageJob *job = service.installFile(QStringLiteral("/tmp/a.deb"));
        QTRY_VERIFY_WITH_TIMEOUT(m_transaction->calls.contains(QStringLiteral("InstallFiles")), 5000);
        job->cancel();
        const PackageOutcome outcome = awaitOutcome(job);
        QCOMPARE(outcome.kind, PackageOutcome::Kind::cancelled);
        QCOMPARE(outcome.message, QStringLiteral("The task was stopped successfully"));
    }

    void cancelBeforeStartAsksNothing()
    {
        QVERIFY(serve(Script::succeed));
        platform::PackageKitService service(m_clientBus, standInName);
        platform::PackageJob *job = service.installFile(QStringLiteral("/tmp/a.deb"));
        job->cancel();
        QCOMPARE(awaitOutcome(job).kind, PackageOutcome::Kind::cancelled);
        QCOMPARE(m_root->created, 0);
        QVERIFY(m_transaction->calls.isEmpty());
    }

    void packageIdParts()
    {
        const auto id = platform::PackageId::parse(QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local"));
        QCOMPARE(id.name, QStringLiteral("kimbet-morvane"));
        QCOMPARE(id.version, QStringLiteral("2.1.0"));
        QCOMPARE(id.arch, QStringLiteral("amd64"));
        QCOMPARE(id.data, QStringLiteral("manual:local"));
    }

    // The real service: install, find the owner, update, remove. The
    // machine is left as it was, also when a step fails.
    void realServiceInstallsUpdatesAndRemoves()
    {
        QString why;
        if (!realServiceUsable(&why))
            QSKIP(qPrintable(why));
        removeRealPackage();
        QVERIFY(!packageInstalled());
        struct Purge
        {
            ~Purge() { removeRealPackage(); }
        } purge;
        QTemporaryDir folder;
        const QString first = buildPackage(folder.path(), QStringLiteral("1.0.0"));
        const QString second = buildPackage(folder.path(), QStringLiteral("1.1.0"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        platform::PackageKitService service;
        platform::PackageJob *install = service.installFile(first);
        QSignalSpy percent(install, &platform::PackageJob::progressChanged);
        PackageOutcome outcome = awaitOutcome(install, 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(!percent.isEmpty());
        QString version;
        QVERIFY(packageInstalled(&version));
        QCOMPARE(version, QStringLiteral("1.0.0"));

        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QCOMPARE(outcome.packageIds.size(), 1);
        const platform::PackageId owner = platform::PackageId::parse(outcome.packageIds.first());
        QCOMPARE(owner.name, realPackage);
        QCOMPARE(owner.version, QStringLiteral("1.0.0"));

        outcome = awaitOutcome(service.installFile(second), 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(packageInstalled(&version));
        QCOMPARE(version, QStringLiteral("1.1.0"));

        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QCOMPARE(outcome.packageIds.size(), 1);
        outcome = awaitOutcome(service.removePackage(outcome.packageIds.first()), 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(!packageInstalled());
        QVERIFY(!QFileInfo::exists(realBundle));

        // A file no package owns: a search without a result.
        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(outcome.packageIds.isEmpty());
    }

    // A broken package file: the service's own words come back.
    void realServiceReportsItsFailure()
    {
        QString why;
        if (!realServiceUsable(&why))
            QSKIP(qPrintable(why));
        QTemporaryDir folder;
        const QString broken = folder.filePath(QStringLiteral("broken.deb"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("!<arch>\nnot really a package\n");
        file.close();
        platform::PackageKitService service;
        const PackageOutcome outcome = awaitOutcome(service.installFile(broken), 120000);
        QCOMPARE(outcome.kind, PackageOutcome::Kind::failed);
        QVERIFY(!outcome.message.isEmpty());
        QVERIFY(outcome.errorCode != 0);
    }
};

HUB_TEST_MAIN(TestPackageService)
#include "tst_packageservice.moc"
