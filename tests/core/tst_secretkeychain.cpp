#include <QCoreApplication>
#include <QtTest>

#include "HubTestHome.h"
#include "core/SessionKeychain.h"
#include "core/SessionStore.h"

// Runs the store against a real Secret Service. CTest starts it inside a
// private D-Bus session with an unlocked gnome-keyring (HUB_KEYRING_READY=1);
// anywhere else it skips.
class TestSecretKeychain : public QObject
{
    Q_OBJECT

private:
    static bool keyringReady() { return qEnvironmentVariable("HUB_KEYRING_READY") == QLatin1String("1"); }

private slots:
    // Outside the keyring session: no Secret Service answers at all.
    void noSecretServiceGivesAFailureNotAHang()
    {
        if (keyringReady())
            QSKIP("a Secret Service is running");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kimbet-test-bus");
        SecretServiceKeychain keychain(SessionStore::service, SessionStore::account, 5000);
        QElapsedTimer timer;
        timer.start();
        const auto result = keychain.read();
        QCOMPARE(result.status, SessionKeychain::Status::failed);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(keychain.write("{}").status, SessionKeychain::Status::failed);
        QVERIFY(timer.elapsed() < 11000);
    }

    void itemLifecycle()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        SecretServiceKeychain keychain(SessionStore::service, SessionStore::account);
        keychain.remove();
        QCOMPARE(keychain.read().status, SessionKeychain::Status::notFound);
        QCOMPARE(keychain.write("{\"email\":\"a@b.c\"}").status, SessionKeychain::Status::success);
        QCOMPARE(keychain.write("{\"email\":\"d@e.f\"}").status, SessionKeychain::Status::success);
        const auto read = keychain.read();
        QCOMPARE(read.status, SessionKeychain::Status::success);
        QCOMPARE(read.data, QByteArray("{\"email\":\"d@e.f\"}"));
        QCOMPARE(keychain.remove().status, SessionKeychain::Status::success);
        QCOMPARE(keychain.read().status, SessionKeychain::Status::notFound);
    }

    void sessionSurvivesARestart()
    {
        if (!keyringReady())
            QSKIP("needs a private D-Bus session with gnome-keyring (run through CTest)");
        UserSession session;
        session.accessToken = QStringLiteral("tok");
        session.email = QStringLiteral("a@b.c");
        {
            SessionStore store;
            store.save(session);
        }
        {
            SessionStore store;
            QCOMPARE(store.currentSession(), std::optional<UserSession>(session));
            store.clear();
        }
        SessionStore store;
        QVERIFY(!store.currentSession());
    }
};

HUB_TEST_MAIN(TestSecretKeychain)
#include "tst_secretkeychain.moc"
