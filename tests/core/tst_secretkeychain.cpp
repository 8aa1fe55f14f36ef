/*
 * Exercises the Secret Service keychain end to end. One test checks that, with no reachable
 * session bus, read and write come back as failures instead of hanging. The others run only when
 * HUB_KEYRING_READY is 1 and check three things: an item's notFound and success cycle, the launch
 * gate holding queued jobs and releasing them in order, and a SessionStore save being found by a
 * fresh store. The answer helper turns each callback-style keychain call into a blocking result by
 * running a local event loop until the callback fires or ten seconds pass.
 */
#include <QCoreApplication>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "core/Clock.h"
#include "core/HubLaunchGate.h"
#include "core/SessionKeychain.h"
#include "core/SessionStore.h"

// Runs the store against a real Secret Service. CTest starts it inside a
// private D-Bus session with an unlocked gnome-keyring (HUB_KEYRING_READY=1);
// anywhere else it skips.
class TestSecretKeychain : public QObject
{
    Q_OBJECT

private:
    // Waits (at most 10 s) for one keychain call's answer.
    template<typename Call>
    static SessionKeychain::Result answer(Call call)
    {
        std::optional<SessionKeychain::Result> result;
        QEventLoop loop;
        call([&](const SessionKeychain::Result &r) {
            result = r;
            loop.quit();
        });
        // The callback may already have run inside call; result is then set, and the loop is
        // skipped, since quit() on a loop not yet running would not stop a later exec().
        if (!result) {
            // The timer uses loop as its context, so it is dropped with the loop if the callback
            // quits it first.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // A call that never answered becomes a failed Result with error text, so the tests see a
        // failure rather than an empty optional.
        return result.value_or(SessionKeychain::Result{SessionKeychain::Status::failed, {}, QStringLiteral("no answer")});
    }
    static SessionKeychain::Result read(SessionKeychain &k) { return answer([&](auto d) { k.read(d); }); }
    static SessionKeychain::Result write(SessionKeychain &k, const QByteArray &data)
    {
        return answer([&](auto d) { k.write(data, d); });
    }
    static SessionKeychain::Result remove(SessionKeychain &k) { return answer([&](auto d) { k.remove(d); }); }

    // Only the exact value 1 counts; unset or any other value means no keyring is available.
    static bool keyringReady() { return qEnvironmentVariable("HUB_KEYRING_READY") == QLatin1String("1"); }

private slots:
    // Outside the keyring session: no Secret Service answers at all.
    void noSecretServiceGivesAFailureNotAHang()
    {
        if (keyringReady())
            QSKIP("a Secret Service is running");
        // A bus socket path that does not exist makes every Secret Service call fail; the read and
        // write together must finish within 11 s, so at most one of them can use the full
        // 10-second wait.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kimbet-test-bus");
        SecretServiceKeychain keychain(SessionStore::service, SessionStore::account);
        QElapsedTimer timer;
        timer.start();
        const auto result = read(keychain);
        QCOMPARE(result.status, SessionKeychain::Status::failed);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(write(keychain, "{}").status, SessionKeychain::Status::failed);
        QVERIFY(timer.elapsed() < 11000);
    }

    void itemLifecycle()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        SecretServiceKeychain keychain(SessionStore::service, SessionStore::account);
        // Clears any item left by an earlier run; the result is ignored because a missing item is
        // fine here.
        remove(keychain);
        QCOMPARE(read(keychain).status, SessionKeychain::Status::notFound);
        QCOMPARE(write(keychain, "{\"email\":\"a@b.c\"}").status, SessionKeychain::Status::success);
        // The second write replaces the first rather than adding an item, so the read below
        // returns only the later payload.
        QCOMPARE(write(keychain, "{\"email\":\"d@e.f\"}").status, SessionKeychain::Status::success);
        const auto found = read(keychain);
        QCOMPARE(found.status, SessionKeychain::Status::success);
        QCOMPARE(found.data, QByteArray("{\"email\":\"d@e.f\"}"));
        QCOMPARE(remove(keychain).status, SessionKeychain::Status::success);
        QCOMPARE(read(keychain).status, SessionKeychain::Status::notFound);
    }

    // Held by the launch gate, jobs start at its release in the order asked:
    // a write asked before a read is read back by it.
    void heldJobsStartInOrderAtTheRelease()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        SecretServiceKeychain keychain(SessionStore::service, SessionStore::account);
        remove(keychain);
        // The gate is shared by the whole process; while held, the write and read below are
        // queued, and the 300 ms wait shows neither has answered.
        HubLaunchGate::shared().hold();
        QList<SessionKeychain::Result> answers;
        keychain.write("{\"email\":\"held@b.c\"}", [&](const SessionKeychain::Result &r) { answers.append(r); });
        keychain.read([&](const SessionKeychain::Result &r) { answers.append(r); });
        QTest::qWait(300);
        QVERIFY(answers.isEmpty());
        HubLaunchGate::shared().release();
        // Polls up to 10 s; the read was asked second and must see the write's data, which shows
        // queued jobs start in request order.
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(answers.at(0).status, SessionKeychain::Status::success);
        QCOMPARE(answers.at(1).status, SessionKeychain::Status::success);
        QCOMPARE(answers.at(1).data, QByteArray("{\"email\":\"held@b.c\"}"));
        // Released, jobs start at once again.
        QCOMPARE(remove(keychain).status, SessionKeychain::Status::success);
    }

    void sessionSurvivesARestart()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        UserSession session;
        session.accessToken = QStringLiteral("tok");
        session.email = QStringLiteral("a@b.c");
        SystemClock clock;
        {
            // Each scope builds and destroys its own store, like a separate launch, so the second
            // can find the session only through the keyring.
            SessionStore store;
            store.save(session);
        }
        {
            SessionStore store;
            QCOMPARE(hubtest::await(store.load(clock)), std::optional<UserSession>(session));
            store.clear();
        }
        SessionStore store;
        // After clear(), a third store's load yields no session.
        QVERIFY(!hubtest::await(store.load(clock)));
    }
};

HUB_TEST_MAIN(TestSecretKeychain)
#include "tst_secretkeychain.moc"
