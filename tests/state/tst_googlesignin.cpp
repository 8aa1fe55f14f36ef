/*
 * Tests the browser-based Google sign-in of HubViewModel against one dev backend shared by the
 * whole test case. Each test builds a fresh ViewModelRig, starts a flow, and feeds
 * handleGoogleReturn either a link from hubtest::playBrowser or one built by authLink. The rig's
 * workspace records every URL the view model opens, and its clock is advanced by hand so time-outs
 * are checked without real waiting. init clears the shared log before every test, so log
 * assertions see only that test's lines. Several tests clear the log again mid-test to isolate a
 * single step.
 */
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ViewModelRig.h"

using hubtest::ViewModelRig;
using namespace std::chrono_literals;

namespace {

// Scans in order and returns the index of the first line starting with prefix. Returns -1 when no
// line matches, including for an empty list.
int indexStarting(const QStringList &lines, const QString &prefix)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

QUrl authLink(const QList<QPair<QString, QString>> &items)
{
    // Builds a custom-scheme return link. setQueryItems keeps the order of the items and any
    // repeated keys, which the "first state item empty" row relies on to send two state items.
    QUrl url(QStringLiteral("kimbethub://auth"));
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}

} // namespace

// Each test checks the view model's flow, messages, session and log lines after one start or
// return. Time-out behaviour is probed by advancing the rig clock past 360 s and checking that no
// time-out error or log line appears, or that one does.
class TestGoogleSignIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

    // Waits (bounded) until the state object leaves the finishing state.
    static void waitForFinish(HubViewModel &vm)
    {
        // The macro polls for up to 10000 ms and processes events between polls, so the
        // asynchronous exchange can finish. If the flag stays set, the test fails.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isGoogleSigningIn(), 10000);
    }

    static QString startedState(const ViewModelRig &rig)
    {
        // Reads the state from the most recently opened URL, so after a second start it yields the
        // newer flow's state. Needs at least one opened URL, because last() on an empty list is
        // not allowed.
        return QUrlQuery(rig.workspace.opened.last()).queryItemValue(QStringLiteral("state"));
    }

private slots:
    void initTestCase()
    {
        // Started once for all tests. If it fails to run, QVERIFY2 in initTestCase stops the whole
        // run and reports the backend's error string.
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // The log is shared by the process, so it is emptied before each test function.
    void init() { hubtest::clearLog(); }

    void signsInThroughTheBrowser()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        QVERIFY(vm.googleFlow());
        QVERIFY(vm.isGoogleSigningIn());
        QCOMPARE(vm.signInMessage(), std::optional(QStringLiteral("Finish signing in with Google in your browser.")));
        QCOMPARE(rig.workspace.opened.size(), 1);
        const QUrl opened = rig.workspace.opened.first();
        const QUrlQuery query(opened);
        // Exactly two query items, challenge and state, are expected in the start URL. Both are 43
        // characters long, and state must equal the flow's stored state.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("challenge")).size(), 43);
        QCOMPARE(query.queryItemValue(QStringLiteral("state")).size(), 43);
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), vm.googleFlow()->state);
        QCOMPARE(vm.googleFlow()->verifier.size(), 43);

        // The log names lengths and the host, never the values.
        QStringList lines = hubtest::logLines();
        // The dev backend listens locally, so the logged host is 127.0.0.1.
        QVERIFY(lines.contains(QStringLiteral("[Google] started: state=43 chars, challenge=43 chars, host=127.0.0.1")));
        const QString all = lines.join('\n');
        // Joining the lines lets a single contains() check every line at once for a leaked state,
        // verifier or challenge.
        QVERIFY(!all.contains(vm.googleFlow()->state));
        QVERIFY(!all.contains(vm.googleFlow()->verifier));
        QVERIFY(!all.contains(query.queryItemValue(QStringLiteral("challenge"))));

        const QUrl link = hubtest::playBrowser(opened, QStringLiteral("dev@kimbet.test"));
        QCOMPARE(link.scheme(), QStringLiteral("kimbethub"));
        vm.handleGoogleReturn(link);
        waitForFinish(vm);
        // On failure, the view model's error text becomes the assertion message.
        QVERIFY2(vm.session(), qPrintable(vm.errorMessage().value_or(QString())));
        QCOMPARE(vm.session()->email, QStringLiteral("dev@kimbet.test"));
        QVERIFY(rig.keychain->item);
        // A filled keychain item shows the session was stored, not just held in memory.
        QCOMPARE(vm.authStateVersion(), 1);
        QVERIFY(!vm.googleFlow());
        lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Google] signed in. Auth state version: 1")));
        QVERIFY(lines.contains(QStringLiteral("[Consent] Google press = acceptance: stamp=2026-03-01 newsletter=false")));
        QVERIFY(indexStarting(lines, QStringLiteral("[Google] finish: client=hub-mac/")) >= 0);
        // This relies on the check above having found the line. Otherwise indexStarting gives -1
        // and at(-1) is invalid.
        QVERIFY(lines.at(indexStarting(lines, QStringLiteral("[Google] finish:"))).endsWith(QStringLiteral(" stamp=2026-03-01 newsletter=false")));
        // The refresh line must come after the signed-in line. A missing refresh line gives
        // indexOf -1 and fails the check too.
        QVERIFY(lines.indexOf(QStringLiteral("Refresh started")) > lines.indexOf(QStringLiteral("[Google] signed in. Auth state version: 1")));

        // The time-out was cancelled with the flow.
        rig.clock.advance(400s);
        QVERIFY(!vm.errorMessage());
        QVERIFY(!hubtest::logLines().contains(QStringLiteral("[Google] timed out after 6 min with no answer")));
    }

    void failureWords_data()
    {
        // Each row has the returned error word, the expected user message and the expected log
        // line. An empty optional means no message is shown, as for denied. invalid_request maps
        // to the timed-out text, and an unknown word gets the server_error text.
        QTest::addColumn<QString>("word");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("denied") << QStringLiteral("denied") << std::optional<QString>()
                                << QStringLiteral("[Google] failed: denied");
        QTest::newRow("invalid_request") << QStringLiteral("invalid_request")
                                         << std::optional(QStringLiteral("Google sign in timed out. Try again."))
                                         << QStringLiteral("[Google] failed: invalid_request");
        QTest::newRow("email_unverified") << QStringLiteral("email_unverified")
                                          << std::optional(QStringLiteral("Google has not verified this email address. Verify it in your Google account, or sign in with an email code."))
                                          << QStringLiteral("[Google] failed: email_unverified");
        QTest::newRow("exchange_failed") << QStringLiteral("exchange_failed")
                                         << std::optional(QStringLiteral("Google sign in did not complete. Try again."))
                                         << QStringLiteral("[Google] failed: exchange_failed");
        QTest::newRow("unknown word") << QStringLiteral("teapot")
                                      << std::optional(QStringLiteral("Sign in is unavailable right now. You can sign in with an email code."))
                                      << QStringLiteral("[Google] failed: teapot (unknown word, treated as server_error)");
    }

    void failureWords()
    {
        QFETCH(QString, word);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, line);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        // The real state from the opened URL is sent with the error, so the link is accepted
        // rather than dropped as a mismatch.
        vm.handleGoogleReturn(authLink({{QStringLiteral("error"), word}, {QStringLiteral("state"), startedState(rig)}}));
        QCOMPARE(vm.errorMessage(), message);
        QVERIFY(!vm.signInMessage());
        QVERIFY(!vm.googleFlow());
        QVERIFY(!vm.isGoogleSigningIn());
        QVERIFY(hubtest::logLines().contains(line));
        // Advancing past the time-out must leave the failure message as it is, which shows the
        // timer ended with the flow.
        rig.clock.advance(400s);
        QCOMPARE(vm.errorMessage(), message);
    }

    // The backend's own error returns: a press of Cancel, and an account
    // whose address the identity provider has not verified.
    void backendErrorReturns_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("deny");
        QTest::addColumn<std::optional<QString>>("message");
        // deny is passed to playBrowser. The cancel row expects no user message, while the
        // unverified address gets the same text as the email_unverified word.
        QTest::newRow("cancel pressed") << QStringLiteral("dev@kimbet.test") << true << std::optional<QString>();
        QTest::newRow("unverified address")
            << QStringLiteral("unverified@kimbet.test") << false
            << std::optional(QStringLiteral("Google has not verified this email address. Verify it in your Google account, or sign in with an email code."));
    }

    void backendErrorReturns()
    {
        QFETCH(QString, email);
        QFETCH(bool, deny);
        QFETCH(std::optional<QString>, message);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        const QUrl link = hubtest::playBrowser(rig.workspace.opened.last(), email, deny);
        // This guards the premise: the backend must have answered with an error link, not a code.
        QVERIFY(QUrlQuery(link).hasQueryItem(QStringLiteral("error")));
        vm.handleGoogleReturn(link);
        QCOMPARE(vm.errorMessage(), message);
        QVERIFY(!vm.session());
        QVERIFY(!vm.googleFlow());
    }

    void dropsLinksThatAreNotTheFlows_data()
    {
        // kind encodes the link's items. A "code" or "error" prefix adds that item, and a "wrong"
        // suffix adds a state that does not match. "code+state" adds the matching state, and
        // "code+empty+state" adds an empty state item before the matching one. Bare "code" or
        // "error" carries no state.
        QTest::addColumn<bool>("withFlow");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        // The link carries code and state, yet it is dropped because no flow was started.
        QTest::newRow("no flow") << false << QStringLiteral("code+state")
                                 << QStringLiteral("[Google] deep link dropped: no flow in the air");
        QTest::newRow("wrong state") << true << QStringLiteral("code+wrong")
                                     << QStringLiteral("[Google] deep link dropped: no code, or the state does not match");
        QTest::newRow("code without state") << true << QStringLiteral("code")
                                            << QStringLiteral("[Google] deep link dropped: no code, or the state does not match");
        QTest::newRow("error, wrong state") << true << QStringLiteral("error+wrong")
                                            << QStringLiteral("[Google] deep link dropped: the state does not match");
        QTest::newRow("error without state") << true << QStringLiteral("error")
                                             << QStringLiteral("[Google] deep link dropped: the state does not match");
        // This row shows that an empty first state item gets the link dropped, even though a later
        // state item matches the flow.
        QTest::newRow("first state item empty") << true << QStringLiteral("code+empty+state")
                                                << QStringLiteral("[Google] deep link dropped: no code, or the state does not match");
    }

    void dropsLinksThatAreNotTheFlows()
    {
        QFETCH(bool, withFlow);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        QString state = QStringLiteral("s");
        // With a flow, state becomes the one in the opened URL. Only rows that send state=state
        // use it.
        if (withFlow) {
            vm.startGoogleSignIn();
            state = startedState(rig);
        }
        QList<QPair<QString, QString>> items;
        // The tests are prefix and suffix checks, so several can apply to one kind. For example,
        // "code+wrong" gets code=abc and state=not-the-state.
        if (kind.startsWith(QLatin1String("code")))
            items.append({QStringLiteral("code"), QStringLiteral("abc")});
        if (kind.startsWith(QLatin1String("error")))
            items.append({QStringLiteral("error"), QStringLiteral("denied")});
        if (kind == QLatin1String("code+empty+state")) {
            items.append({QStringLiteral("state"), QString()});
            items.append({QStringLiteral("state"), state});
        }
        if (kind == QLatin1String("code+state"))
            items.append({QStringLiteral("state"), state});
        if (kind.endsWith(QLatin1String("wrong")))
            items.append({QStringLiteral("state"), QStringLiteral("not-the-state")});
        // Cleared after the start so the exact comparison below sees only the drop line. The
        // start's own log line would otherwise be included.
        hubtest::clearLog();
        vm.handleGoogleReturn(authLink(items));
        // An exact list match, so the drop must log one line and nothing else.
        QCOMPARE(hubtest::logLines(), QStringList{line});
        // A dropped link changes nothing: a flow under way keeps waiting.
        QCOMPARE(vm.googleFlow().has_value(), withFlow);
        QCOMPARE(vm.isGoogleSigningIn(), withFlow);
        QVERIFY(!vm.session());
    }

    void aSecondStartReplacesTheFlow()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        const QUrl first = rig.workspace.opened.last();
        rig.clock.advance(100s);
        vm.startGoogleSignIn();
        QCOMPARE(rig.workspace.opened.size(), 2);
        QVERIFY(startedState(rig) != QUrlQuery(first).queryItemValue(QStringLiteral("state")));
        // One time-out armed: the first flow's would fire at 360 s.
        rig.clock.advance(300s);
        QVERIFY(vm.googleFlow());
        QVERIFY(!vm.errorMessage());

        // The earlier flow's return is dropped.
        hubtest::clearLog();
        // The first flow's URL carries the old state, so its return does not match the current
        // flow.
        vm.handleGoogleReturn(hubtest::playBrowser(first, QStringLiteral("dev@kimbet.test")));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Google] deep link dropped: no code, or the state does not match")));
        QVERIFY(!vm.session());

        // The second flow times out 360 s after its own start.
        rig.clock.advance(59s);
        QVERIFY(vm.googleFlow());
        // Reaching 460 s, 360 s after the second start, fires the time-out.
        rig.clock.advance(1s);
        QVERIFY(!vm.googleFlow());
        QVERIFY(!vm.isGoogleSigningIn());
        QVERIFY(!vm.signInMessage());
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("Google sign in timed out. Try again.")));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Google] timed out after 6 min with no answer")));
    }

    void theTimeOutIsInertAfterSignOut()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        // Signing out clears the flow, and the later advance shows its time-out is also disarmed.
        vm.signOut();
        QVERIFY(!vm.googleFlow());
        rig.clock.advance(400s);
        QVERIFY(!vm.errorMessage());
        QVERIFY(!hubtest::logLines().contains(QStringLiteral("[Google] timed out after 6 min with no answer")));
    }

    // A code sign-in while a browser flow waits ends that flow: no time-out
    // reaches the signed-in shell, and a late return finds no flow.
    void aCodeSignInEndsTheBrowserFlow()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        const QUrl opened = rig.workspace.opened.last();
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        // hubtest::await drives each asynchronous call to completion before the next step.
        hubtest::await(vm.sendLoginCode());
        vm.setLoginCode(QStringLiteral("123456"));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        QVERIFY(!vm.googleFlow());
        QVERIFY(!vm.isGoogleSigningIn());

        hubtest::clearLog();
        // 361 s is one second past the 360 s deadline measured from the flow's start.
        rig.clock.advance(361s);
        QVERIFY(!vm.errorMessage());
        // A valid browser return for the ended flow must now find no flow.
        vm.handleGoogleReturn(hubtest::playBrowser(opened, QStringLiteral("dev@kimbet.test")));
        // Only the Google lines: the signed-in state's own loading may log
        // in the meantime on a slow machine.
        const QStringList googleLines = hubtest::logLines().filter(QRegularExpression(QStringLiteral("^\\[Google\\]")));
        QCOMPARE(googleLines, QStringList{QStringLiteral("[Google] deep link dropped: no flow in the air")});
        // The version stays at 1 from the code sign-in, so the late return did not sign in again.
        QCOMPARE(vm.authStateVersion(), 1);
    }

    void availabilityIsProbedOnce()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.loadGoogleAvailability());
        QCOMPARE(vm.isGoogleAvailable(), std::optional(true));
        // The second load must not probe again. Each log line counts once across both calls.
        hubtest::await(vm.loadGoogleAvailability());
        const QStringList lines = hubtest::logLines();
        QCOMPARE(lines.count(QStringLiteral("[Google] button: drawn")), 1);
        QCOMPARE(lines.count(QStringLiteral("[Auth] googleStart probe \u2192 200")), 1);
    }

    void notConfiguredHidesTheButton()
    {
        // A separate backend started with --no-google answers the probe with 503.
        hubtest::DevBackend backend({QStringLiteral("--no-google")});
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.loadGoogleAvailability());
        QCOMPARE(vm.isGoogleAvailable(), std::optional(false));
        hubtest::await(vm.loadGoogleAvailability());
        const QStringList lines = hubtest::logLines();
        QCOMPARE(lines.count(QStringLiteral("[Google] button: hidden (google_not_configured)")), 1);
        // The log lines for a repeated load are counted once, as in availabilityIsProbedOnce.
        QCOMPARE(lines.count(QStringLiteral("[Auth] googleStart probe \u2192 503")), 1);
    }

    void anAddressThatCannotBeBuiltStaysIdle()
    {
        ViewModelRig rig(m_backend->baseUrl());
        // Set before make(), so the view model is built with an empty start URL.
        rig.configuration.googleStartURL = QUrl();
        HubViewModel &vm = rig.make();
        vm.startGoogleSignIn();
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("Sign in could not be started. Try again.")));
        QVERIFY(!vm.googleFlow());
        QVERIFY(!vm.isGoogleSigningIn());
        // No URL is opened when the start address cannot be built.
        QVERIFY(rig.workspace.opened.isEmpty());
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Google] FAILED: the start address could not be built")));
    }
};

HUB_TEST_MAIN(TestGoogleSignIn)
#include "tst_googlesignin.moc"
