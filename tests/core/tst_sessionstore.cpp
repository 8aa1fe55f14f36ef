/*
 * Tests SessionStore and UserSession without a real keyring, using a MemoryKeychain whose reads,
 * writes and removes can fail or be held, and a TestClock advanced by hand. The first tests pin
 * the stored JSON form: only present fields are written, expiry is a number of seconds from a
 * fixed reference instant, and malformed bytes decode to nothing. The rest follow one store's
 * cache. The keychain is read once per store, and save and clear update the cache directly. A read
 * slower than readPatience lets load finish signed out and is taken later. Failures go to the file
 * log, which readLog reads back to check messages and that no token or email leaks.
 */
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/SessionKeychain.h"
#include "core/SessionStore.h"

namespace {

// Returns the whole log file, or empty bytes if it cannot be opened, so contains() checks fail
// rather than error.
QByteArray readLog()
{
    QFile f(HubFileLog::fileURL());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fixed UTC instant shifted by plusSeconds; reference(0) is the zero point of the stored expiry
// number.
QDateTime reference(qint64 plusSeconds)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(plusSeconds);
}

UserSession fullSession()
{
    UserSession s;
    s.accessToken = QStringLiteral("tok-123");
    s.refreshToken = QStringLiteral("ref-456");
    // The extra 250 ms makes the round trip in the expiry test show that fractions of a second
    // survive encoding.
    s.expiresAt = reference(3600).addMSecs(250);
    s.email = QStringLiteral("ada@example.com");
    s.fullName = QStringLiteral("Ada L");
    return s;
}

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT

private slots:
    void storedFormHoldsOnlyPresentFields()
    {
        UserSession s;
        s.accessToken = QStringLiteral("t");
        s.email = QStringLiteral("a@b.c");
        const QJsonObject o = QJsonDocument::fromJson(s.encoded()).object();
        // Unset optional fields are left out rather than written empty or null, so only the two
        // assigned keys appear.
        QCOMPARE(o.keys(), QStringList({"accessToken", "email"}));

        UserSession bare;
        bare.email = QStringLiteral("a@b.c");
        QCOMPARE(QJsonDocument::fromJson(bare.encoded()).object().keys(), QStringList({"email"}));
        // An email-only session round-trips unchanged, so email alone is enough to decode.
        QCOMPARE(UserSession::decoded(bare.encoded()), std::optional<UserSession>(bare));
    }

    void expiryIsSecondsSinceTwoThousandOne()
    {
        UserSession s;
        s.email = QStringLiteral("a@b.c");
        s.expiresAt = reference(0);
        // reference(0) encodes as 0 and reference(3600) as the plain number 3600, not a date
        // string.
        QCOMPARE(QJsonDocument::fromJson(s.encoded()).object().value("expiresAt").toDouble(), 0.0);
        s.expiresAt = reference(3600);
        QVERIFY(s.encoded().contains("\"expiresAt\":3600"));
        const UserSession full = fullSession();
        QCOMPARE(UserSession::decoded(full.encoded()), std::optional<UserSession>(full));
    }

    void unreadableStoredForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        // Rows pair bytes with whether decoding succeeds: email must be present and a string,
        // expiry a number and tokens strings, while unknown keys and null optionals are tolerated.
        QTest::newRow("not json") << QByteArray("garbage") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("no email") << QByteArray("{\"accessToken\":\"t\"}") << false;
        QTest::newRow("email null") << QByteArray("{\"email\":null}") << false;
        QTest::newRow("iso date") << QByteArray("{\"email\":\"a@b.c\",\"expiresAt\":\"2024-01-01T00:00:00Z\"}") << false;
        QTest::newRow("token number") << QByteArray("{\"email\":\"a@b.c\",\"accessToken\":5}") << false;
        QTest::newRow("extra keys, any order") << QByteArray("{\"x\":1,\"email\":\"a@b.c\",\"accessToken\":\"t\"}") << true;
        QTest::newRow("null optional") << QByteArray("{\"email\":\"a@b.c\",\"fullName\":null}") << true;
    }

    void unreadableStoredForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QCOMPARE(UserSession::decoded(bytes).has_value(), readable);
    }

    void keychainIsReadOncePerProcess()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        SessionStore store(keychain);
        QVERIFY(!store.currentSession());
        QVERIFY(!store.currentSession());
        // Two currentSession calls on one store cost a single read; a new store over the same
        // keychain reads again, giving 1 then 2.
        QCOMPARE(keychain->reads, 1);

        keychain->item = fullSession().encoded();
        SessionStore second(keychain);
        QCOMPARE(second.currentSession(), std::optional<UserSession>(fullSession()));
        QCOMPARE(keychain->reads, 2);
    }

    void badItemCountsAsNoSessionAndStays()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        // An ISO string expiry is rejected by decoding; the store reports no session but leaves
        // the item in place and never removes it.
        keychain->item = QByteArray("{\"email\":\"a@b.c\",\"expiresAt\":\"2024-01-01T00:00:00Z\"}");
        SessionStore store(keychain);
        QVERIFY(!store.currentSession());
        QVERIFY(keychain->item.has_value());
        QCOMPARE(keychain->removes, 0);
    }

    void saveAndClearMakeTheCacheAuthoritative()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        SessionStore store(keychain);
        store.save(fullSession());
        QCOMPARE(store.currentSession(), std::optional<UserSession>(fullSession()));
        // save fills the cache, so currentSession answers without a keychain read; reads stays 0
        // through both saves and the clear.
        QCOMPARE(keychain->reads, 0);
        QCOMPARE(keychain->item, std::optional<QByteArray>(fullSession().encoded()));

        UserSession other = fullSession();
        other.accessToken = QStringLiteral("tok-789");
        store.save(other);
        // A second save overwrites the stored bytes with the new encoding.
        QCOMPARE(keychain->item, std::optional<QByteArray>(other.encoded()));

        store.clear();
        QVERIFY(!store.currentSession());
        QVERIFY(!keychain->item);
        QCOMPARE(keychain->reads, 0);
    }

    void failedWriteStillSignsInUntilQuit()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        // With writes failing, save still sets the in-memory session, but nothing is stored, so a
        // second store over the same keychain finds no session and the failure is logged.
        keychain->failWrites = true;
        SessionStore store(keychain);
        store.save(fullSession());
        QCOMPARE(store.currentSession(), std::optional<UserSession>(fullSession()));
        SessionStore nextLaunch(keychain);
        QVERIFY(!nextLaunch.currentSession());
        QVERIFY(readLog().contains("[Keychain] save failed"));
    }

    void noSecretServiceMeansSignedOutAndLogged()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->item = fullSession().encoded();
        // The read answers with an error even though an item exists, so the store reports no
        // session and logs the error text.
        keychain->failReads = true;
        SessionStore store(keychain);
        QVERIFY(!store.currentSession());
        QVERIFY(readLog().contains("[Keychain] read failed, running signed out: no secret store answered"));
    }

    // A keyring that takes longer than the launch waits (locked, asking for
    // its password) is not an answer: the launch runs signed out for now and
    // the session is taken when the read completes.
    void aSlowReadIsTakenWhenItCompletes()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->item = fullSession().encoded();
        keychain->holdReads = true;
        TestClock clock;
        SessionStore store(keychain);
        QSignalSpy finished(&store, &SessionStore::readFinished);
        auto load = store.load(clock);
        // One millisecond short of readPatience the read is still outstanding; the last
        // millisecond ends the wait and load resolves with no session.
        clock.advance(SessionStore::readPatience - std::chrono::milliseconds(1));
        QVERIFY(!store.hasReadKeychain());
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!hubtest::await(std::move(load)));
        QVERIFY(readLog().contains("[Keychain] read did not answer within 15 s; running signed out until it does"));
        QVERIFY(!store.currentSession());
        QCOMPARE(keychain->reads, 1); // no second read while the first runs

        // Letting the held read answer emits readFinished once and fills the cache, so the same
        // store now reports the stored session.
        keychain->releaseReads();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(store.currentSession(), std::optional<UserSession>(fullSession()));
        QVERIFY(store.hasReadKeychain());
    }

    void aReadThatAnswersInTimeEndsTheWaitAtOnce()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->item = fullSession().encoded();
        keychain->holdReads = true;
        TestClock clock;
        SessionStore store(keychain);
        auto load = store.load(clock);
        // The read answers 300 ms in, within readPatience; load yields the session and no sleep is
        // left queued, so the patience wait was cancelled rather than left running.
        clock.advance(std::chrono::milliseconds(300));
        keychain->releaseReads();
        QCOMPARE(hubtest::await(std::move(load)), std::optional<UserSession>(fullSession()));
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    // A sign-in while the keyring still thinks makes the copy authoritative:
    // the waiting launch goes on at once with the new session.
    void aSaveEndsTheWaitForASlowRead()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->holdReads = true;
        TestClock clock;
        SessionStore store(keychain);
        auto load = store.load(clock);
        clock.advance(std::chrono::milliseconds(50));
        // Saving 50 ms into the wait resolves the pending load with the saved session and cancels
        // the patience sleep.
        store.save(fullSession());
        QCOMPARE(hubtest::await(std::move(load)), std::optional<UserSession>(fullSession()));
        QCOMPARE(clock.pendingSleeps(), 0);
        keychain->releaseReads(); // the late read does not undo the sign-in
        QCOMPARE(store.currentSession(), std::optional<UserSession>(fullSession()));
    }

    // Nothing in the store spins an event loop: a read asked for while the
    // keychain is still answering returns at once, without running other
    // events, and a sign-in that lands meanwhile wins over the late read.
    void noNestedEventLoopWhileTheReadRuns()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->item = fullSession().encoded();
        keychain->holdReads = true;
        SessionStore store(keychain);
        bool otherEventRan = false;
        // This zero-delay timer could only fire if something processed events, so otherEventRan
        // staying false shows currentSession returns without a nested loop.
        QTimer::singleShot(0, [&] { otherEventRan = true; });
        QVERIFY(!store.currentSession());
        QVERIFY(!store.currentSession());
        QVERIFY(!otherEventRan);
        QCOMPARE(keychain->reads, 1);

        UserSession newer = fullSession();
        newer.accessToken = QStringLiteral("tok-new");
        store.save(newer);
        keychain->releaseReads();
        QCOMPARE(store.currentSession(), std::optional<UserSession>(newer));
        // The saved token must never be written to the log.
        QVERIFY(!readLog().contains("tok-new"));
    }

    // A delete that fails must not let the old session come back next launch.
    void failedDeleteOverwritesTheItem()
    {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->item = fullSession().encoded();
        // With removes failing, clear falls back to writing an empty value, so the item still
        // exists but holds empty bytes.
        keychain->failRemoves = true;
        SessionStore store(keychain);
        QVERIFY(store.currentSession());
        store.clear();
        QVERIFY(!store.currentSession());
        QCOMPARE(keychain->item, std::optional<QByteArray>(QByteArray()));
        QVERIFY(readLog().contains("[Keychain] delete failed, overwriting the item with an empty value"));

        SessionStore nextLaunch(keychain);
        // The next store decodes the empty item as no session, matching the empty row of the
        // unreadable forms, and the log must hold neither the old token nor the email.
        QVERIFY(!nextLaunch.currentSession());
        const QByteArray log = readLog();
        QVERIFY(!log.contains("tok-123"));
        QVERIFY(!log.contains("ada@example.com"));
    }
};

HUB_TEST_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
