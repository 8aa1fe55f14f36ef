#include <QApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "app/HubStartup.h"
#include "app/KimbetHubApp.h"
#include "core/AppConfiguration.h"
#include "core/HubLaunchGate.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "samples/query/HubSortOrders.h"

// Quitting. What the launch holds back until its first frame (the keyring's
// jobs, the network's transfers) does not start while the application goes,
// and every thread the application started has ended before the process's
// static objects go. The threads are read from /proc after the application
// object went, so this test has a main of its own.

namespace {

// The threads of this process other than the calling one, by name, but
// for GLib's own workers: the keyring's library talks to the bus through
// GLib, whose worker threads live as long as the process by design.
QStringList otherThreads()
{
    static const QStringList glibWorkers{QStringLiteral("gmain"), QStringLiteral("gdbus"), QStringLiteral("pool")};
    QStringList names;
    const QString self = QString::number(gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : task;
        if (!glibWorkers.contains(name))
            names << name;
    }
    return names;
}

bool keyringReady()
{
    return qEnvironmentVariable("HUB_KEYRING_READY") == QLatin1String("1");
}

// The calls that reach the Secret Service on the session bus, as a bus
// monitor sees them.
class SecretServiceWatch
{
public:
    bool start()
    {
        m_monitor.setProcessChannelMode(QProcess::MergedChannels);
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--session"), QStringLiteral("destination='org.freedesktop.secrets'")});
        if (!m_monitor.waitForStarted(5000))
            return false;
        // It says it listens with the bus's first signal to it.
        QElapsedTimer waited;
        waited.start();
        while (!m_seen.contains("NameAcquired") && !m_seen.contains("NameLost") && waited.elapsed() < 5000) {
            m_monitor.waitForReadyRead(100);
            m_seen += m_monitor.readAll();
        }
        m_seen.clear();
        return true;
    }

    QStringList calls()
    {
        m_seen += m_monitor.readAll();
        QStringList found;
        for (const QByteArray &line : m_seen.split('\n'))
            if (line.startsWith("method call"))
                found << QString::fromUtf8(line);
        return found;
    }

    ~SecretServiceWatch()
    {
        m_monitor.kill();
        m_monitor.waitForFinished(3000);
    }

private:
    QProcess m_monitor;
    QByteArray m_seen;
};

} // namespace

class TestHubQuit : public QObject
{
    Q_OBJECT

private slots:
    // The window is shown and the application quits before its first
    // frame: the keyring's read of the session and a transfer asked
    // meanwhile were held at the launch gate; neither starts while the
    // application goes, and the transfer ends as cancelled.
    void quitBeforeTheFirstFrame()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        SecretServiceWatch secrets;
        QVERIFY2(secrets.start(), "dbus-monitor did not start");
        hubtest::ScriptedHttpServer server;
        server.server().Get("/feed", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{}", "application/json");
        });
        server.start();
        HubNetwork network{QUrl()};
        std::optional<QString> ended;
        QCoro::Task<void> transfer;
        {
            KimbetHubApp hub(AppConfiguration{});
            QVERIFY(HubLaunchGate::shared().isHeld());
            hub.start();
            transfer = [](HubNetwork *net, QUrl url, std::optional<QString> *out) -> QCoro::Task<void> {
                HttpRequest request;
                request.url = url;
                try {
                    (void)co_await net->send(request);
                    *out = QStringLiteral("answered");
                } catch (const TransportError &e) {
                    *out = e.kind() == TransportError::Kind::cancelled ? QStringLiteral("cancelled")
                                                                       : QStringLiteral("failed");
                }
            }(&network, server.url(QStringLiteral("/feed")), &ended);
            QVERIFY(!ended);
        }
        hubtest::await(std::move(transfer));
        QCOMPARE(ended.value_or(QStringLiteral("not ended")), QStringLiteral("cancelled"));
        // Whatever started would reach the server and the bus by now.
        QTest::qWait(1500);
        QCOMPARE(server.requests().size(), std::size_t(0));
        QCOMPARE(secrets.calls(), QStringList());
    }

    // The samples' sort orders are made on a thread of their own, which
    // stays for the next list; a quit right after one is made ends it too
    // (checked in main, once the application object went).
    void sortOrdersMadeJustBeforeTheQuit()
    {
        QList<SampleRow> rows;
        for (int i = 0; i < 500; ++i) {
            SampleRow row;
            row.id = QStringLiteral("row-%1").arg(i);
            row.packID = QStringLiteral("pack");
            row.title = QStringLiteral("Sound %1").arg((i * 37) % 500);
            row.bpm = 80 + i % 60;
            rows << row;
        }
        HubSortOrders orders;
        orders.start(HubPickedRows(rows), QtFuture::makeReadyFuture());
        orders.wait();
        QCOMPARE(orders.full(SamplesSort::bpm).size(), std::size_t(500));
    }

    // A later launch of the same process (tests make several) holds and
    // opens its gate as the first did.
    void aLaterLaunchOpensAtItsFirstFrame()
    {
        KimbetHubApp hub(AppConfiguration{});
        QVERIFY(HubLaunchGate::shared().isHeld());
        bool ran = false;
        QObject context;
        HubLaunchGate::shared().whenOpen(&context, [&ran] { ran = true; });
        QVERIFY(!ran);
        hub.start();
        QTRY_VERIFY_WITH_TIMEOUT(ran, 3000);
    }
};

int main(int argc, char **argv)
{
    hubtest::useTemporaryHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int failed = 0;
    auto check = [&failed](const char *what) {
        // A thread waited for has ended its work; the system takes it away
        // a moment later, as it unwinds (later on a loaded machine). One that
        // is left running (a pool's idle thread stays 30 s) is still there.
        QStringList left = otherThreads();
        QElapsedTimer waited;
        waited.start();
        while (!left.isEmpty() && waited.elapsed() < 5000) {
            QThread::msleep(10);
            left = otherThreads();
        }
        if (left.isEmpty()) {
            std::printf("PASS   : %s: no other thread\n", what);
        } else {
            std::printf("FAIL!  : %s: threads still running: %s\n", what, qPrintable(left.join(QStringLiteral(", "))));
            ++failed;
        }
    };
    // The start-up steps of a launch that quits at once: what they started
    // on threads has ended when the application object is gone.
    {
        QApplication app(argc, argv);
        const HubStartup::Started started = HubStartup::run();
    }
    check("start-up steps, then quit at once");
    {
        QApplication app(argc, argv);
        TestHubQuit tc;
        QTEST_SET_MAIN_SOURCE_PATH
        failed += QTest::qExec(&tc, argc, argv);
    }
    check("launches, then quit");
    return failed;
}

#include "tst_hubquit.moc"
