/*
 * Tests the virtual and system clocks, cancellation tokens and the network wait. The ladder
 * coroutine sleeps 500, 1000 and then 2000 ms on a clock and records the elapsed time after each
 * wake, so a test can check when each sleep ended by advancing a TestClock by hand. fetchKind
 * sends a GET, waits for it through NetworkWait and reduces the reply to a TransportError kind, so
 * a test can tell time-out, cancellation and plain failure apart.
 */
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/NetworkWait.h"

using namespace std::chrono_literals;

namespace {

// Records when each wait of a ladder ended, in virtual milliseconds.
QCoro::Task<void> ladder(Clock &clock, QList<qint64> *marks, const CancellationToken *token)
{
    for (auto step : {500ms, 1000ms, 2000ms}) {
        // A false result from sleep, as after a cancelled token, ends the ladder without a mark,
        // so marks holds only the rungs that completed.
        if (!co_await clock.sleep(step, token))
            co_return;
        marks->append(clock.elapsed().count());
    }
}

QCoro::Task<TransportError::Kind> fetchKind(QNetworkAccessManager &manager, QNetworkRequest request,
                                            const CancellationToken *token)
{
    // The unique_ptr owns the reply, so it is deleted when the coroutine ends, however the wait
    // finished.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await NetworkWait::finished(reply.get(), token);
    co_return TransportError::fromReply(reply.get()).kind();
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT

private slots:
    void testClockWakesSleepersAtTheirDeadlines()
    {
        TestClock clock;
        const QDateTime start = clock.now();
        QList<qint64> marks;
        auto task = ladder(clock, &marks, nullptr);
        // Creating the task runs the ladder up to its first sleep, so one sleep is already pending
        // before any time passes.
        QCOMPARE(clock.pendingSleeps(), 1);
        clock.advance(499ms);
        QVERIFY(marks.isEmpty());
        clock.advance(1ms);
        QCOMPARE(marks, QList<qint64>({500}));
        // One large step still wakes each rung at its own time.
        clock.advance(10s);
        // The rungs end at 500, then 500+1000=1500, then 1500+2000=3500; the clock itself still
        // moves on to 500+10000=10500 ms.
        QCOMPARE(marks, QList<qint64>({500, 1500, 3500}));
        QCOMPARE(clock.pendingSleeps(), 0);
        QCOMPARE(clock.elapsed(), 10500ms);
        QCOMPARE(start.msecsTo(clock.now()), 10500);
    }

    void testClockCancellationEndsTheWaitAtOnce()
    {
        TestClock clock;
        CancellationToken token;
        QList<qint64> marks;
        auto task = ladder(clock, &marks, &token);
        clock.advance(500ms);
        token.cancel();
        // Cancelling removes the pending sleep at once, so the hour advanced below wakes nothing
        // and marks keeps only 500.
        QCOMPARE(clock.pendingSleeps(), 0);
        clock.advance(1h);
        QCOMPARE(marks, QList<qint64>({500}));

        // A token cancelled beforehand means no wait at all.
        bool result = true;
        auto once = [](Clock &c, CancellationToken *t, bool *out) -> QCoro::Task<void> {
            *out = co_await c.sleep(1s, t);
        };
        // The token was cancelled above, so this sleep returns false immediately and registers
        // nothing.
        auto t2 = once(clock, &token, &result);
        QVERIFY(!result);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void systemClockSleepsAndCanBeCancelled()
    {
        SystemClock clock;
        const auto before = clock.elapsed();
        QVERIFY(hubtest::await(clock.sleep(30ms)));
        QVERIFY(clock.elapsed() - before >= 30ms);

        CancellationToken token;
        QTimer::singleShot(20, &token, &CancellationToken::cancel);
        QElapsedTimer timer;
        timer.start();
        // The 5000 ms limit is far above the 20 ms cancel, so a sleep that ignored the token would
        // fail this check instead of hanging.
        QVERIFY(!hubtest::await(clock.sleep(10s, &token), 5000));
        QVERIFY(timer.elapsed() < 5000);
    }

    // Qt's own transfer time-out and our abort give the same reply error; the
    // wait must tell them apart.
    void networkWaitSortsTimeOutApartFromCancellation()
    {
        hubtest::ScriptedHttpServer server;
        server.server().Get("/stall", [&](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink &sink) {
                sink.write("{", 1);
                server.stall(5000);
                sink.done();
                return true;
            });
        });
        server.start();
        QNetworkAccessManager manager;

        QNetworkRequest timed(server.url(QStringLiteral("/stall")));
        timed.setTransferTimeout(150);
        // The server stalls 5 s after the first byte, so the 150 ms transfer time-out fires first
        // and the reply must read as timedOut.
        QCOMPARE(hubtest::await(fetchKind(manager, timed, nullptr)), TransportError::Kind::timedOut);

        CancellationToken token;
        QTimer::singleShot(100, &token, &CancellationToken::cancel);
        QNetworkRequest plain(server.url(QStringLiteral("/stall")));
        // Without a transfer time-out, only the token cancelling at 100 ms ends this stall, and
        // that must read as cancelled.
        QCOMPARE(hubtest::await(fetchKind(manager, plain, &token)), TransportError::Kind::cancelled);

        // Nothing listening: an ordinary failure.
        QNetworkRequest refused(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        QCOMPARE(hubtest::await(fetchKind(manager, refused, nullptr)), TransportError::Kind::failed);
    }
};

HUB_TEST_MAIN(TestAsync)
#include "tst_async.moc"
