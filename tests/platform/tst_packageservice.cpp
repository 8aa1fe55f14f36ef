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

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "HubTestHome.h"
#include "HubTestPackages.h"
#include "platform/PackageService.h"

using platform::PackageOutcome;

namespace {

const QString standInName = QStringLiteral("org.freedesktop.PackageKit");
// Each transaction a job creates has a path of its own, as with the real
// service; one stand-in object answers on all of them.
const QStringList transactionPaths{QStringLiteral("/1_standin"), QStringLiteral("/2_standin")};

// What the stand-in transaction does once its method was called.
enum class Script { succeed, refuse, fail, drop, silent, vanish, cancellable, rejectCall, stages };

// One object is exported at every path in transactionPaths. It records each call and its arguments
// for the tests to check, and it answers the way its script says. QDBusContext lets the slots see
// the incoming message, for its path, and answer with an error reply.
class StandInTransaction : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")

public:
    // The connection is kept so signals can be sent later, from timers, after the call that caused
    // them has returned. serve() picks the script anew for each test.
    StandInTransaction(QDBusConnection bus, Script script)
        : script(script)
        , m_bus(std::move(bus))
    {
    }

    // The script is read when act()'s 20 ms timer fires, not when the method is called.
    Script script;
    // Every slot appends one entry. SetHints entries carry the hints joined by commas, and
    // GetFiles entries carry the ids, so the test can match whole strings.
    QStringList calls;
    // Overwritten by each method that goes through act(), so it holds the last such call's
    // arguments in the order they were declared.
    QVariantList arguments;
    // Keyed by package id. An id that is not here is answered with an empty list of files.
    QHash<QString, QStringList> files;

public slots:
    void SetHints(const QStringList &hints)
    {
        // Each slot records the path its call came in on, so the signals it sends leave from the
        // transaction path the client is listening on. Without this, every signal would leave from
        // the first path.
        m_path = message().path();
        calls.append(QStringLiteral("SetHints ") + hints.join(u','));
    }
    void InstallFiles(qulonglong flags, const QStringList &paths)
    {
        m_path = message().path();
        calls.append(QStringLiteral("InstallFiles"));
        arguments = {flags, paths};
        act();
    }
    void SearchFiles(qulonglong filter, const QStringList &values)
    {
        m_path = message().path();
        calls.append(QStringLiteral("SearchFiles"));
        arguments = {filter, values};
        act();
    }
    // Each package's files as `files` holds them.
    void GetFiles(const QStringList &ids)
    {
        m_path = message().path();
        calls.append(QStringLiteral("GetFiles ") + ids.join(u','));
        // Answered 20 ms later, after the call's own empty reply, as act() does. The ids are
        // captured by value because the argument reference does not outlive the slot. emitSignal
        // reads m_path when the timer fires.
        QTimer::singleShot(20, this, [this, ids] {
            for (const QString &id : ids)
                emitSignal(QStringLiteral("Files"), {id, files.value(id)});
            emitSignal(QStringLiteral("Finished"), {1u, 10u});
            emitSignal(QStringLiteral("Destroy"), {});
        });
    }
    // All four arguments are kept in the order the remove row compares them: flags, ids, then the
    // two flags.
    void RemovePackages(qulonglong flags, const QStringList &ids, bool allowDeps, bool autoremove)
    {
        m_path = message().path();
        calls.append(QStringLiteral("RemovePackages"));
        arguments = {flags, ids, allowDeps, autoremove};
        act();
    }
    void Cancel()
    {
        m_path = message().path();
        calls.append(QStringLiteral("Cancel"));
        // Only the cancellable script answers a cancel, and it answers at once, inside the call.
        // With every other script the call is only recorded, which is how the silent row sees that
        // a time-out led to a Cancel.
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
            m_path, interface.isEmpty() ? QStringLiteral("org.freedesktop.PackageKit.Transaction") : interface,
            name);
        signal.setArguments(args);
        m_bus.send(signal);
    }

    // Follows the shape of the standard PropertiesChanged signal: the interface name, a map
    // holding the one changed property, and an empty list of invalidated properties.
    void property_(const QString &name, uint value)
    {
        emitSignal(QStringLiteral("PropertiesChanged"),
                   {QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                    QVariantMap{{name, QVariant::fromValue(value)}}, QStringList{}},
                   QStringLiteral("org.freedesktop.DBus.Properties"));
    }
    void percentage(uint value) { property_(QStringLiteral("Percentage"), value); }

    // Shared by the methods that install, search and remove. With rejectCall the method call
    // itself fails with a D-Bus error, and the text of that error becomes the outcome's message.
    // Every other script lets the call return empty and plays out 20 ms later.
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
                // The expected progress for the succeeding rows is {30, 70}, so the client must
                // not pass the 101 on as a figure.
                percentage(101);
                percentage(30);
                // The id here is the one the rows expect in packageIds. For a search, the client
                // goes on to ask this id for its files through GetFiles.
                emitSignal(QStringLiteral("Package"),
                           {1u, QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local"), QStringLiteral("MORVANE")});
                percentage(70);
                emitSignal(QStringLiteral("Finished"), {1u, 120u});
                emitSignal(QStringLiteral("Destroy"), {});
                break;
            case Script::stages:
                // What PackageKit's apt back end sends while it installs a
                // local package: each stage starts its figure again.
                for (const auto &[property, value] : std::initializer_list<std::pair<const char *, uint>>{
                         {"Status", 31}, {"Status", 1}, {"Status", 2}, {"Status", 27}, {"Percentage", 0},
                         {"Percentage", 100}, {"Percentage", 50}, {"Percentage", 69}, {"Percentage", 100},
                         {"Status", 4}, {"Status", 3}, {"Status", 27}, {"Status", 8}, {"Percentage", 0},
                         {"Status", 3}, {"Percentage", 101}, {"Percentage", 0}, {"Percentage", 20}, {"Status", 9},
                         {"Percentage", 40}, {"Percentage", 80}, {"Status", 18}})
                    property_(QString::fromLatin1(property), value);
                emitSignal(QStringLiteral("Finished"), {1u, 900u});
                emitSignal(QStringLiteral("Destroy"), {});
                break;
            // Refused: the error and Finished are sent, with no Destroy.
            case Script::refuse:
                emitSignal(QStringLiteral("ErrorCode"), {48u, QStringLiteral("Failed to obtain authentication.")});
                emitSignal(QStringLiteral("Finished"), {2u, 0u});
                break;
            case Script::fail:
                emitSignal(QStringLiteral("ErrorCode"),
                           {29u, QStringLiteral("  Error: Breaks existing package 'kimbet-tessel'  ")});
                emitSignal(QStringLiteral("Finished"), {2u, 40u});
                break;
            // Destroy without Finished, after one percentage of 10. The row expects the figures
            // {10} and the "dropped" message.
            case Script::drop:
                percentage(10);
                emitSignal(QStringLiteral("Destroy"), {});
                break;
            // The name is given up while the client waits. The vanish row takes it back
            // afterwards.
            case Script::vanish:
                m_bus.unregisterService(standInName);
                break;
            // With silent and cancellable, nothing follows unless Cancel is called. rejectCall has
            // already returned in act() and never reaches this switch.
            case Script::silent:
            case Script::cancellable:
            case Script::rejectCall:
                break;
            }
        });
    }

    QDBusConnection m_bus;
    // Starts at the first path, so a signal always has a valid path to leave from.
    QString m_path = transactionPaths.first();
};

// Hands out transaction paths in order, the way the real root object does.
class StandInRoot : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    // cancelBeforeStartAsksNothing checks that this is 0, which shows no transaction was ever
    // asked for.
    int created = 0;

public slots:
    QDBusObjectPath CreateTransaction()
    {
        ++created;
        // The first call gets /1_standin and the second /2_standin. Every later call gets
        // /2_standin again, because value() falls back to the last path.
        return QDBusObjectPath(transactionPaths.value(created - 1, transactionPaths.last()));
    }
};

// A private message bus of the test's own, ended with the test.
struct PrivateBus
{
    QProcess daemon;
    QString address;

    // With --print-address=1 the daemon writes its address as the first line of its standard
    // output. That line is awaited for up to about ten seconds, checked every 200 ms. An empty
    // line counts as a failed start.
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
    // Terminates the daemon and waits up to five seconds, so it does not outlive the test run.
    ~PrivateBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }
};

// The spy is connected only here, so a finished signal sent before this call would be missed and
// read as "test: no answer". On success the outcome is the first argument of the first emission.
PackageOutcome awaitOutcome(platform::PackageJob *job, int ms = 20000)
{
    QSignalSpy finished(job, &platform::PackageJob::finished);
    if (!finished.wait(ms))
        return PackageOutcome{PackageOutcome::Kind::failed, QStringLiteral("test: no answer"), 0, {}};
    return finished.first().first().value<PackageOutcome>();
}

const QString realPackage = QStringLiteral("kimbet-hub-test-pk");
const QString realBundle = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test PK.vst3");

// Both versions are built in the same folder under the same package name, so the second one
// installs as an update of the first.
QString buildPackage(const QString &folder, const QString &version)
{
    return hubtest::buildTestPackage(folder, realPackage, version, {realBundle});
}

bool packageInstalled(QString *version = nullptr)
{
    return hubtest::testPackageInstalled(realPackage, version);
}

// The figures a job reported, in order.
QList<int> figures(const QSignalSpy &spy)
{
    // Takes the first argument of each progressChanged emission, in the order they arrived.
    QList<int> seen;
    for (const QList<QVariant> &args : spy)
        seen.append(args.first().toInt());
    return seen;
}

// std::is_sorted with < allows equal neighbours, so 30, 30, 70 passes. An empty list or a single
// figure also passes.
bool neverFalls(const QList<int> &seen)
{
    return std::is_sorted(seen.begin(), seen.end());
}

// Used in failure messages, for example "0 → 30 → 70".
QString shown(const QList<int> &seen)
{
    QStringList parts;
    for (const int figure : seen)
        parts.append(QString::number(figure));
    return parts.join(QStringLiteral(" → "));
}

// dpkg's locks held as another package manager holds them while it works
// (apt, an unattended upgrade): fcntl write locks on both lock files.
class DpkgLocks
{
public:
    // The locks are released even when a failing check leaves the test early.
    ~DpkgLocks() { release(); }

    // Waits while another holds them (a test running beside this one).
    bool take(int timeoutMs)
    {
        // One timer covers both files, so timeoutMs bounds the whole wait rather than the wait for
        // each file.
        QElapsedTimer waited;
        waited.start();
        for (const char *file : {"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"}) {
            const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            if (fd < 0)
                return false;
            // Kept before the lock is tried, so release() still closes this descriptor when the
            // wait times out.
            m_fds.append(fd);
            // Zeroed, so l_start and l_len are 0, which covers the whole file. F_SETLK does not
            // block, so a held lock is tried again every 100 ms.
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            while (::fcntl(fd, F_SETLK, &lock) != 0) {
                if (waited.elapsed() > timeoutMs)
                    return false;
                QThread::msleep(100);
            }
        }
        return true;
    }

    // Closing each descriptor drops the fcntl locks this process holds on those files.
    void release()
    {
        for (const int fd : std::as_const(m_fds))
            ::close(fd);
        m_fds.clear();
    }

    // True while any descriptor is open, even one whose lock was never won.
    bool held() const { return !m_fds.isEmpty(); }

private:
    QList<int> m_fds;
};

// Hears the real service's transactions say they wait for the package
// manager's lock.
class LockWaitWatch : public QObject
{
    Q_OBJECT

public:
    // Matches PropertiesChanged from the service on any object path, since the path is left empty,
    // so every transaction is heard. Returns whether the match rule was added.
    bool listen()
    {
        return QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.PackageKit"), QString(),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"), this,
                                                    SLOT(changed(QString, QVariantMap, QStringList)));
    }

signals:
    void waiting();

private slots:
    // A change that does not include Status reads as 0 and is ignored.
    void changed(const QString &, const QVariantMap &properties, const QStringList &)
    {
        // 30: waiting for the package manager lock.
        if (properties.value(QStringLiteral("Status")).toUInt() == 30)
            emit waiting();
    }
};

} // namespace

class TestPackageService : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    // Empty placeholders until initTestCase connects both to the private bus.
    QDBusConnection m_clientBus{QString()};
    QDBusConnection m_serviceBus{QString()};

    std::unique_ptr<StandInTransaction> m_transaction;
    std::unique_ptr<StandInRoot> m_root;

    // The stand-in on its own connection, following the script.
    bool serve(Script script)
    {
        m_serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
        for (const QString &path : transactionPaths)
            m_serviceBus.unregisterObject(path);
        m_transaction = std::make_unique<StandInTransaction>(m_serviceBus, script);
        m_root = std::make_unique<StandInRoot>();
        return m_serviceBus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), m_root.get(),
                                           QDBusConnection::ExportAllSlots)
            && std::all_of(transactionPaths.begin(), transactionPaths.end(),
                           [this](const QString &path) {
                               return m_serviceBus.registerObject(path, m_transaction.get(),
                                                                  QDBusConnection::ExportAllSlots);
                           })
            && (m_serviceBus.interface()->isServiceRegistered(standInName).value()
                || m_serviceBus.registerService(standInName));
    }

    // Checks for root first, then for the service, and sets why for QSKIP.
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

    static void removeRealPackage() { hubtest::purgeTestPackage(realPackage); }

private slots:
    void initTestCase()
    {
        // Needed so that QSignalSpy can store PackageOutcome arguments and value<PackageOutcome>()
        // can read them back.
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
        // Removes the real test package if a row left it installed.
        removeRealPackage();
    }

    void availability()
    {
        // Points at a name nobody owns. The failed outcome must quote that name in the bus's
        // words.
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
        // Selects the request: 0 is installFile, 1 is searchOwner, 2 is removePackage, as the test
        // method chooses.
        QTest::addColumn<int>("request"); // 0 install, 1 search, 2 remove
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("progress");
        // What the service lists as the named package's files.
        QTest::addColumn<QStringList>("files");
        using K = PackageOutcome::Kind;
        // This list holds the exact searched path, so the search rows using it expect the package
        // to be named.
        const QStringList owns{QStringLiteral("/usr/lib/vst3"), QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3"),
                               QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3/Contents")};
        QTest::newRow("install succeeds with progress")
            << 0 << int(Script::succeed) << int(K::succeeded) << QString() << QList<int>{30, 70} << owns;
        // The service's search reads the path as a pattern ("." matches any
        // letter): a package it names is kept only when its own files hold
        // the path.
        QTest::newRow("search names a package that owns another path")
            << 1 << int(Script::succeed) << int(K::succeeded) << QString() << QList<int>{30, 70}
            << QStringList{QStringLiteral("/usr/lib/vst3"), QStringLiteral("/usr/lib/vst3/Kimbet MORVANE-2.vst3"),
                           QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3/Contents")};
        QTest::newRow("search names the owner") << 1 << int(Script::succeed) << int(K::succeeded) << QString()
                                                << QList<int>{30, 70} << owns;
        QTest::newRow("remove succeeds") << 2 << int(Script::succeed) << int(K::succeeded) << QString()
                                         << QList<int>{30, 70} << owns;
        // A refusal sends no percentage, so no figures are expected.
        QTest::newRow("authorization refused") << 0 << int(Script::refuse) << int(K::refused)
                                               << QStringLiteral("Failed to obtain authentication.") << QList<int>{} << owns;
        QTest::newRow("refused removal") << 2 << int(Script::refuse) << int(K::refused)
                                         << QStringLiteral("Failed to obtain authentication.") << QList<int>{} << owns;
        QTest::newRow("failure keeps the service's words")
            << 0 << int(Script::fail) << int(K::failed) << QStringLiteral("Error: Breaks existing package 'kimbet-tessel'")
            << QList<int>{} << owns;
        QTest::newRow("transaction dropped without a result")
            << 0 << int(Script::drop) << int(K::failed)
            << QStringLiteral("The package service dropped the request without a result.") << QList<int>{10} << owns;
        QTest::newRow("service leaves the bus") << 2 << int(Script::vanish) << int(K::failed)
                                                << QStringLiteral("The package service stopped before it finished.")
                                                << QList<int>{} << owns;
        QTest::newRow("method call refused by the service")
            << 0 << int(Script::rejectCall) << int(K::failed) << QStringLiteral("sender does not match") << QList<int>{} << owns;
        // "0.4 s" follows from the idleTimeoutMs of 400 that the test method sets.
        QTest::newRow("silence ends as a time-out") << 0 << int(Script::silent) << int(K::timedOut)
                                                    << QStringLiteral("The package service did not answer for 0.4 s.")
                                                    << QList<int>{} << owns;
    }

    void requestsAndOutcomes()
    {
        QFETCH(int, request);
        QFETCH(int, script);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QList<int>, progress);
        QFETCH(QStringList, files);
        // The int column is cast back to the Script it was stored from.
        QVERIFY(serve(Script(script)));
        m_transaction->files.insert(QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local"), files);
        platform::PackageKitService service(m_clientBus, standInName);
        // Far shorter than awaitOutcome's 20 seconds, so the silent row ends as the client's own
        // time-out.
        service.idleTimeoutMs = 400;
        // The remove row's id leaves the data field empty after the last semicolon.
        platform::PackageJob *job = request == 0 ? service.installFile(QStringLiteral("/home/u/Kimbet PANDU-1.0.4.deb"))
            : request == 1                       ? service.searchOwner(QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3"))
                                                 : service.removePackage(QStringLiteral("kimbet-morvane;2.1.0;amd64;"));
        QSignalSpy percent(job, &platform::PackageJob::progressChanged);
        QPointer<platform::PackageJob> alive(job);
        const PackageOutcome outcome = awaitOutcome(job);
        QVERIFY2(int(outcome.kind) == kind, qPrintable(outcome.message));
        QCOMPARE(outcome.message, message);
        QCOMPARE(figures(percent), progress);
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 2000); // the job cleans up after itself

        const QString method = request == 0 ? QStringLiteral("InstallFiles")
            : request == 1                  ? QStringLiteral("SearchFiles")
                                            : QStringLiteral("RemovePackages");
        // Waited for rather than checked once, since the method call may still be on its way when
        // the outcome arrives.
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
        if (Script(script) == Script::succeed) {
            // Every succeeding request except a search expects the package. A search expects it
            // only when its file list holds the exact path.
            const bool named = request != 1 || files.contains(QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3"));
            QCOMPARE(outcome.packageIds, named ? QStringList{QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local")}
                                               : QStringList{});
            // A search asks the named package for its files.
            QCOMPARE(m_transaction->calls.contains(QStringLiteral("GetFiles kimbet-morvane;2.1.0;amd64;manual:local")),
                     request == 1);
        }
        if (Script(script) == Script::silent)
            QTRY_VERIFY_WITH_TIMEOUT(m_transaction->calls.contains(QStringLiteral("Cancel")), 2000);
        if (Script(script) == Script::vanish)
            QVERIFY(m_serviceBus.registerService(standInName));
    }

    // Each stage of a transaction starts the service's figure again; the
    // job's figure stays one that only rises, and reaches the last stage.
    void progressOnlyRises()
    {
        // Uses the stages script, so the raw figure falls and restarts while the job's figure must
        // keep rising.
        QVERIFY(serve(Script::stages));
        platform::PackageKitService service(m_clientBus, standInName);
        platform::PackageJob *job = service.installFile(QStringLiteral("/tmp/a.deb"));
        QSignalSpy percent(job, &platform::PackageJob::progressChanged);
        QVERIFY(awaitOutcome(job).succeeded());
        const QList<int> seen = figures(percent);
        QVERIFY2(neverFalls(seen), qPrintable(shown(seen)));
        QVERIFY(seen.size() >= 4);
        QCOMPARE(seen.first(), 0);
        // The raw figure ends at 80, and the job's last figure must lie between 80 and 99.
        QVERIFY(seen.last() >= 80 && seen.last() < 100);
    }

    void cancelWhileRunning()
    {
        QVERIFY(serve(Script::cancellable));
        platform::PackageKitService service(m_clientBus, standInName);
        platform::PackageJob *job = service.installFile(QStringLiteral("/tmp/a.deb"));
        // Waits until the service has the request, so the cancel goes to a running transaction.
        // The message of the cancellable script's ErrorCode becomes the outcome's message.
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
        // Cancelled before the event loop runs once. No transaction created and no call made shows
        // that nothing reached the bus.
        job->cancel();
        QCOMPARE(awaitOutcome(job).kind, PackageOutcome::Kind::cancelled);
        QCOMPARE(m_root->created, 0);
        QVERIFY(m_transaction->calls.isEmpty());
    }

    void packageIdParts()
    {
        // A package id holds four fields separated by semicolons: name, version, architecture,
        // data.
        const auto id = platform::PackageId::parse(QStringLiteral("kimbet-morvane;2.1.0;amd64;manual:local"));
        QCOMPARE(id.name, QStringLiteral("kimbet-morvane"));
        QCOMPARE(id.version, QStringLiteral("2.1.0"));
        QCOMPARE(id.arch, QStringLiteral("amd64"));
        QCOMPARE(id.data, QStringLiteral("manual:local"));
    }

    // What dpkg-query, found on PATH as the system finds it, says of a path,
    // asked blocking and beside the event loop alike. Only a system without
    // the program has none of dpkg's packages; one that is there but cannot
    // be started, that answers with a failure, is killed, or does not
    // answer within the limit, leaves the owner unknown.
    void dpkgOwnerAsTheQueryAnswers_data()
    {
        QTest::addColumn<QByteArray>("program"); // the stand-in's script; empty: none on PATH
        QTest::addColumn<bool>("runnable");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("package");
        const QByteArray owns = "echo 'kimbet-hub-test-standin: /usr/lib/vst3/Kimbet STANDIN.vst3'\n";
        // Without the program, the owner is known and the package name is empty. Every row that
        // fails after starting, or times out, leaves the owner unknown.
        QTest::newRow("no dpkg-query on PATH") << QByteArray() << false << 30000 << true << QString();
        QTest::newRow("dpkg-query there but not executable")
            << QByteArray(owns) << false << 30000 << false << QString();
        QTest::newRow("names the owner") << QByteArray(owns) << true << 30000 << true
                                         << QStringLiteral("kimbet-hub-test-standin");
        QTest::newRow("no package owns it") << QByteArray("exit 1\n") << true << 30000 << true << QString();
        QTest::newRow("fails to answer") << QByteArray("echo 'dpkg-query: error' >&2\nexit 2\n") << true << 30000
                                         << false << QString();
        QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$\n") << true << 30000 << false << QString();
        // The limit, many times what starting the stand-in takes on a loaded
        // machine, a tenth of its pause.
        QTest::newRow("no answer within the limit") << QByteArray("exec /bin/sleep 30\n") << true << 3000 << false
                                                    << QString();
    }

    void dpkgOwnerAsTheQueryAnswers()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, runnable);
        QFETCH(int, limitMs);
        QFETCH(bool, known);
        QFETCH(QString, package);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!program.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("dpkg-query")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The script is prefixed with a shell line, and the file is made executable only when
            // runnable is set.
            QVERIFY(file.write("#!/bin/sh\n" + program) > 0);
            file.close();
            QVERIFY(file.setPermissions(runnable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 : QFile::ReadOwner | QFile::WriteOwner));
        }
        // The stand-in's folder is the only one searched: the real program
        // is not found behind it.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        // The guard puts PATH back even when a failing check returns early.
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
        const QString asked = QStringLiteral("/usr/lib/vst3/Kimbet STANDIN.vst3");
        // The blocking call and the asynchronous query must give the same answer, with the same
        // limit.
        const platform::DpkgOwner owner = platform::dpkgOwnerOf(asked, limitMs);
        QCOMPARE(owner.known, known);
        QCOMPARE(owner.package, package);

        platform::DpkgOwnerQuery query(asked, limitMs);
        const QFuture<platform::DpkgOwner> answer = query.future();
        // Sixty seconds leaves room for the 3-second limit row and for slow starts.
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 60000);
        QCOMPARE(answer.result(), owner);
        QVERIFY(query.isFinished());
    }

    // A query that goes before dpkg answered kills it and answers "could
    // not tell" to whoever still awaits it.
    void dpkgQueryGoneBeforeTheAnswer()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        QFile file(folder.filePath(QStringLiteral("dpkg-query")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes its own pid and then execs sleep, so the recorded pid is the sleeping
        // process the query has to kill.
        QVERIFY(file.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec /bin/sleep 30\n") > 0);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

        auto query = std::make_unique<platform::DpkgOwnerQuery>(QStringLiteral("/usr/lib/vst3/Kimbet STANDIN.vst3"), 30000);
        const QFuture<platform::DpkgOwner> answer = query->future();
        // Waits until the pid file has content, so the process is known to be running before the
        // query goes.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 20000);
        QFile pidText(pidFile);
        QVERIFY(pidText.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidText.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        QVERIFY(!answer.isFinished());
        // Destroying the query must finish its future at once, with a default DpkgOwner.
        query.reset();
        QVERIFY(answer.isFinished());
        QCOMPARE(answer.result(), platform::DpkgOwner{});
        // Killed and reaped: no such process any more.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    // The real service: install, find the owner, update, remove. The
    // machine is left as it was, also when a step fails.
    void realServiceInstallsUpdatesAndRemoves()
    {
        QString why;
        if (!realServiceUsable(&why))
            QSKIP(qPrintable(why));
        // Starts from a machine without the package.
        removeRealPackage();
        QVERIFY(!packageInstalled());
        // The destructor removes the package on every exit, including a failed check.
        struct Purge
        {
            ~Purge() { removeRealPackage(); }
        } purge;
        QTemporaryDir folder;
        const QString first = buildPackage(folder.path(), QStringLiteral("1.0.0"));
        const QString second = buildPackage(folder.path(), QStringLiteral("1.1.0"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        // A default-constructed service works against the system bus.
        platform::PackageKitService service;
        platform::PackageJob *install = service.installFile(first);
        QSignalSpy percent(install, &platform::PackageJob::progressChanged);
        PackageOutcome outcome = awaitOutcome(install, 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        // The real install must report at least one figure, and its figures must never fall.
        QVERIFY(!percent.isEmpty());
        QVERIFY2(neverFalls(figures(percent)), qPrintable(shown(figures(percent))));
        QString version;
        QVERIFY(packageInstalled(&version));
        QCOMPARE(version, QStringLiteral("1.0.0"));

        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QCOMPARE(outcome.packageIds.size(), 1);
        const platform::PackageId owner = platform::PackageId::parse(outcome.packageIds.first());
        QCOMPARE(owner.name, realPackage);
        QCOMPARE(owner.version, QStringLiteral("1.0.0"));

        // Installing the newer file over the older one is the update step.
        platform::PackageJob *update = service.installFile(second);
        QSignalSpy updatePercent(update, &platform::PackageJob::progressChanged);
        outcome = awaitOutcome(update, 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY2(neverFalls(figures(updatePercent)), qPrintable(shown(figures(updatePercent))));
        QVERIFY(packageInstalled(&version));
        QCOMPARE(version, QStringLiteral("1.1.0"));

        // Searches again to get the id with the new version, then removes by that id.
        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QCOMPARE(outcome.packageIds.size(), 1);
        outcome = awaitOutcome(service.removePackage(outcome.packageIds.first()), 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(!packageInstalled());
        // The bundle must be gone from disk, not only from the package records.
        QVERIFY(!QFileInfo::exists(realBundle));

        // A file no package owns: a search without a result.
        outcome = awaitOutcome(service.searchOwner(realBundle), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY(outcome.packageIds.isEmpty());
    }

    // A bundle copied in by hand beside one a package owns, whose name
    // differs only by a letter the service's search reads as a wildcard
    // ("." for "-"): the search names no package for it, and dpkg's exact
    // answer agrees. dpkg's answer holds for a name with brackets too.
    void realSearchNamesOnlyTheExactOwner()
    {
        QString why;
        if (!realServiceUsable(&why))
            QSKIP(qPrintable(why));
        const QString package = QStringLiteral("kimbet-hub-test-pk-zepra");
        const QString owned = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test ZEPRA 1-5.vst3");
        const QString bracketed = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test ZEPRA [1-5].vst3");
        const QString handCopied = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test ZEPRA 1.5.vst3");
        // Skips rather than touch a bundle of this name that the test did not make.
        if (QFileInfo::exists(handCopied))
            QSKIP("a bundle of the test's name is on this machine already; it is left alone");
        hubtest::purgeTestPackage(package);
        // Removes the hand-made bundle and the package, whatever way the test ends.
        const auto restore = qScopeGuard([&] {
            QDir(handCopied).removeRecursively();
            hubtest::purgeTestPackage(package);
        });
        QTemporaryDir folder;
        // The one package owns both the plain name and the name with brackets.
        const QString file = hubtest::buildTestPackage(folder.path(), package, QStringLiteral("1.5.0"), {owned, bracketed});
        QVERIFY(!file.isEmpty());
        platform::PackageKitService service;
        PackageOutcome outcome = awaitOutcome(service.installFile(file), 120000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        // Creates the hand-made bundle, whose name differs from the owned one only by "." where
        // the owned name has "-".
        QVERIFY(QDir().mkpath(handCopied + QStringLiteral("/Contents/Resources")));

        outcome = awaitOutcome(service.searchOwner(handCopied), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QVERIFY2(outcome.packageIds.isEmpty(), qPrintable(outcome.packageIds.join(u' ')));
        outcome = awaitOutcome(service.searchOwner(owned), 60000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message));
        QCOMPARE(outcome.packageIds.size(), 1);
        QCOMPARE(platform::PackageId::parse(outcome.packageIds.first()).name, package);

        // Uses the default limit. known shows that dpkg answered, and owned() being false shows
        // that no package holds the path.
        const platform::DpkgOwner nobody = platform::dpkgOwnerOf(handCopied);
        QVERIFY(nobody.known);
        QVERIFY(!nobody.owned());
        QCOMPARE(platform::dpkgOwnerOf(owned).package, package);
        QCOMPARE(platform::dpkgOwnerOf(bracketed).package, package);
    }

    // Another package manager holds dpkg's lock as the install starts. The
    // service waits for the lock, and once it is free the package is
    // installed: its waiting must not lose the package file on the way.
    void realInstallOutlastsAnotherManagersLock()
    {
        QString why;
        if (!realServiceUsable(&why))
            QSKIP(qPrintable(why));
        const QString package = QStringLiteral("kimbet-hub-test-pk-lock");
        const QString bundle = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test PK LOCK.vst3");
        if (QFileInfo::exists(bundle))
            QSKIP("a bundle of the test's name is on this machine already; it is left alone");
        hubtest::purgeTestPackage(package);
        const auto restore = qScopeGuard([&] { hubtest::purgeTestPackage(package); });
        QTemporaryDir folder;
        const QString file = hubtest::buildTestPackage(folder.path(), package, QStringLiteral("1.0.0"), {bundle});
        QVERIFY(!file.isEmpty());

        LockWaitWatch watch;
        // Starts listening before the locks are taken, so no wait report is missed.
        QVERIFY(watch.listen());
        DpkgLocks locks;
        // Allows up to two minutes, in case another test run holds the locks.
        QVERIFY(locks.take(120000));
        // Let go once the service has looked for the lock and found it held
        // a second time, well inside the ten seconds it waits; at the latest
        // after eight.
        QTimer release;
        release.setSingleShot(true);
        // The first wait report cuts the eight-second timer to 1.5 s, and later reports leave a
        // shorter remainder alone. Example: the timer starts with 8000 ms; a report at 2 s sees
        // 6000 ms left and restarts it at 1500, so the locks are released at 3.5 s; a report at 3
        // s sees 500 ms left and changes nothing.
        connect(&watch, &LockWaitWatch::waiting, &release, [&] {
            if (!release.isActive() || release.remainingTime() > 1500)
                release.start(1500);
        });
        // The lambda's context is the timer itself, so it cannot fire after the timer is
        // destroyed.
        connect(&release, &QTimer::timeout, &release, [&] { locks.release(); });
        release.start(8000);
        QSignalSpy waited(&watch, &LockWaitWatch::waiting);

        platform::PackageKitService service;
        const PackageOutcome outcome = awaitOutcome(service.installFile(file), 120000);
        // Shows that the service actually met the held lock.
        QVERIFY(!waited.isEmpty());
        QVERIFY(!locks.held());
        // The error code is printed next to the message, to help explain a failure.
        QVERIFY2(outcome.succeeded(), qPrintable(QStringLiteral("%1 (code %2)").arg(outcome.message).arg(outcome.errorCode)));
        QVERIFY(hubtest::testPackageInstalled(package));
        QVERIFY(QFileInfo::exists(bundle));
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
        // The file starts with the ar archive's magic line, followed by content that is not a
        // package.
        file.write("!<arch>\nnot really a package\n");
        file.close();
        platform::PackageKitService service;
        const PackageOutcome outcome = awaitOutcome(service.installFile(broken), 120000);
        QCOMPARE(outcome.kind, PackageOutcome::Kind::failed);
        QVERIFY(!outcome.message.isEmpty());
        // A real failure must carry both the service's text and an error code other than 0.
        QVERIFY(outcome.errorCode != 0);
    }
};

HUB_TEST_MAIN(TestPackageService)
#include "tst_packageservice.moc"
