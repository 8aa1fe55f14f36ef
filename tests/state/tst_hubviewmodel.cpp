/*
 * Exercises the hub's state object, HubViewModel, against a local DevBackend that is started once
 * for the whole run and shared by every test. Each test builds a ViewModelRig aimed at that
 * backend, seeds its fake keychain, clock, ledger or workspace, calls make(), drives the view
 * model, and then checks its properties, its signals and the order of lines in the shared test
 * log. init() empties the log before each test function and each data row, so log assertions only
 * see lines from the current case. Timed behaviour is driven by advancing rig.clock, and
 * asynchronous calls are settled with hubtest::await or awaitAdvancing. Table-driven cases pair a
 * *_data slot with a slot that reads each row through QFETCH.
 */
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ViewModelRig.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/NetworkWait.h"
#include "platform/Paths.h"

using hubtest::ViewModelRig;
using namespace std::chrono_literals;

using Check = std::function<bool()>;
// Registering the closure type lets QTest::addColumn<Check> hold lambdas. changeFilter_data uses
// this so that comparisons over unrelated value types can share one column, each row carrying a
// closure that makes its own call.
Q_DECLARE_METATYPE(Check)

namespace {

// Linear search for a line equal to text, starting at index from; returns -1 when there is none.
// Order checks chain these indices, so a missing line (-1) breaks the chain and fails the check
// without needing a separate presence test.
int indexOf(const QStringList &lines, const QString &text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        if (lines.at(i) == text)
            return i;
    }
    return -1;
}

// Same as indexOf, but matches on a prefix. Used for log lines whose tails vary, such as timings
// or ports. Callers assert absence with a result below zero.
int indexStarting(const QStringList &lines, const QString &prefix, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// Wraps a value of any type as an exception_ptr, so rows holding unrelated error types can share
// one std::exception_ptr column.
std::exception_ptr errorPtr(auto error)
{
    return std::make_exception_ptr(error);
}

// Builds a TransportError carrying code and wraps it in APIError::networkError. This wrapped form
// is what transportURLErrorCode reads a code from; the "bare transport error" row shows that an
// unwrapped TransportError yields no code.
std::exception_ptr transport(QNetworkReply::NetworkError code)
{
    return std::make_exception_ptr(APIError::networkError(
        std::make_exception_ptr(TransportError(TransportError::Kind::failed, code, QStringLiteral("x"))),
        QStringLiteral("x")));
}

} // namespace

// Test class for HubViewModel. m_backend lives for the whole run, and every rig is built against
// its URL. Slots run in declaration order, which the first test relies on.
class TestHubViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

    // The backend's address, passed to every rig so that all requests from every test reach the
    // same local server.
    QUrl base() const { return m_backend->baseUrl(); }

    // Signs `email` in through the e-mailed code.
    void signInByCode(HubViewModel &vm, const QString &email)
    {
        // Each step is awaited before the next. The verify call needs the send step to have run
        // first, because sending the code is what records acceptance of the terms.
        vm.setEmail(email);
        hubtest::await(vm.sendLoginCode());
        // On failure, QVERIFY2 prints the view model's error text and returns from this helper
        // only. The calling test keeps running and is still reported as failed.
        QVERIFY2(vm.isLoginCodeSent(), qPrintable(vm.errorMessage().value_or(QString())));
        // DevBackend::signInCode is the code the dev backend accepts for a pending request.
        vm.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY2(vm.session(), qPrintable(vm.errorMessage().value_or(QString())));
    }

private slots:
    // If the backend fails to start, this QVERIFY2 fails initTestCase with the backend's error
    // string, and QtTest then runs none of the test slots.
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // Runs before every test function and every data row, so each case's log assertions see only
    // the lines it produced itself.
    void init() { hubtest::clearLog(); }

    // Runs first: this process has built no state object yet.
    void initializerLogsInOrderAndAsksNothing()
    {
        // A session is stored in the fake keychain before make(), so construction finds and loads
        // it.
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session(QStringLiteral("Ada@Example.com")));
        HubViewModel &vm = rig.make();
        // constructionCount is counted per process, so this holds only while this slot is the
        // first in the class to build a view model.
        QCOMPARE(HubViewModel::constructionCount(), 1);
        const QStringList lines = hubtest::logLines();
        const int init = indexOf(lines, QStringLiteral("[Diag] HubViewModel init #1 in this process"));
        const int keychain = indexStarting(lines, QStringLiteral("[Diag] keychain session read: "));
        const int api = indexStarting(lines, QStringLiteral("[Config] apiBaseURL=http://127.0.0.1:"));
        const int manifest = indexStarting(lines, QStringLiteral("[Config] productsManifestURL="));
        // Index 0 means nothing was logged before the construction line.
        QVERIFY(init == 0);
        // The required order is init, then keychain read, then API base URL, then manifest URL.
        // Any line that is missing gives -1 and fails the chain.
        QVERIFY(init < keychain && keychain < api && api < manifest);
        // The keychain read line ends with its duration in milliseconds.
        QVERIFY(lines.at(keychain).endsWith(QStringLiteral("ms")));
        // With no configured value, both URLs report the fallback source tag.
        QVERIFY(lines.at(api).endsWith(QStringLiteral(" (kaynak: fallback)")));
        QVERIFY(lines.at(manifest).endsWith(QStringLiteral(" (kaynak: fallback)")));
        // No request of any kind: neither the sign-in client nor the backend client.
        QVERIFY(indexStarting(lines, QStringLiteral("[API]")) < 0);
        QVERIFY(indexStarting(lines, QStringLiteral("[Auth]")) < 0);
        // Construction reads the keychain exactly once.
        QCOMPARE(rig.keychain->reads, 1);

        // The stored session is adopted as-is. authStateVersion stays 0, so loading a session at
        // start-up does not count as a sign-in change.
        QVERIFY(vm.session());
        QCOMPARE(vm.email(), QStringLiteral("Ada@Example.com"));
        QVERIFY(vm.hasAccessToken());
        QCOMPARE(vm.authStateVersion(), 0);

        // A second rig in the same process produces construction #2; the counter is never reset
        // between view models.
        ViewModelRig second(base());
        second.make();
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Diag] HubViewModel init #2 in this process")));
    }

    void startsSignedOutWithItsInitialValues()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        QVERIFY(!vm.session());
        QCOMPARE(vm.email(), QString());
        QVERIFY(!vm.hasAccessToken());
        // A new view model assumes the network is online, and leaves the availability of Google
        // sign-in unknown (nullopt) rather than false.
        QVERIFY(vm.isNetworkOnline());
        QVERIFY(!vm.isGoogleAvailable().has_value());
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::myProducts);
        QVERIFY(!vm.launchLibraryReady());
        QCOMPARE(vm.launchAnswered(), 0);
        QVERIFY(!vm.isRefreshInFlight());
        // With no preset folder found, both the detection line and the "nil" path line are logged.
        QVERIFY(!vm.serumPresetPath());
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[PresetInstall] serum detected: false")));
        QVERIFY(lines.contains(QStringLiteral("[PresetInstall] serum path: nil")));

        // Collects the display strings in the order allSidebarSections returns them, which is the
        // order the comparison below expects.
        QStringList words;
        for (const auto section : HubViewModel::allSidebarSections())
            words.append(HubViewModel::sidebarSectionString(section));
        QCOMPARE(words, QStringList({"My Products", "All Products", "Downloads", "Updates", "Settings", "Support",
                                     "Samples", "Orsel"}));
        // The string-to-section lookup round-trips a display string back to its enum value.
        QCOMPARE(HubViewModel::sidebarSectionFromString(QStringLiteral("Samples")),
                 std::optional(HubViewModel::SidebarSection::samples));
    }

    // An empty token string counts the same as no token: in both rows a session exists but
    // hasAccessToken is false.
    void aSessionWithoutATokenHasNoAccessToken_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("hasAccessToken");
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("present") << std::optional<QString>(QStringLiteral("t")) << true;
    }

    // Every row stores a session, so vm.session() is always set; only token presence changes the
    // expected hasAccessToken.
    void aSessionWithoutATokenHasNoAccessToken()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, hasAccessToken);
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session(QStringLiteral("a@b.c"), token));
        HubViewModel &vm = rig.make();
        QVERIFY(vm.session());
        QCOMPARE(vm.hasAccessToken(), hasAccessToken);
    }

    // Rows: when both candidate folders exist the Documents one wins; when the Documents candidate
    // is a plain file instead of a folder, it is skipped and the Music folder is used; when
    // neither exists, an empty expected value means no path.
    void serumPresetFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both: Documents wins") << QStringList{"Documents/Xfer/Serum Presets", "Music/Xfer/Serum Presets"}
                                               << QStringList{} << QStringLiteral("Documents/Xfer/Serum Presets");
        QTest::newRow("file under Documents") << QStringList{"Documents/Xfer", "Music/Xfer/Serum Presets"}
                                               << QStringList{"Documents/Xfer/Serum Presets"}
                                               << QStringLiteral("Music/Xfer/Serum Presets");
        QTest::newRow("neither") << QStringList{} << QStringList{} << QString();
    }

    // Each row builds a throwaway home directory with the listed folders and files, then lets the
    // view model detect the preset folder inside it.
    void serumPresetFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir home;
        // Redirects platform::Paths to the temporary home, so the detection during make() below
        // looks only inside it.
        platform::Paths::setUserHomeOverride(home.path());
        for (const QString &folder : folders)
            QVERIFY(QDir(home.path()).mkpath(folder));
        for (const QString &file : files) {
            // Opening with WriteOnly creates an empty file at that path, so it exists but is not a
            // directory.
            QFile f(home.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        // The override is cleared straight after make(), so detection must happen during
        // construction, and later tests go back to the default home.
        platform::Paths::setUserHomeOverride(QString());
        const QStringList lines = hubtest::logLines();
        // An empty expected value selects the no-folder branch: no path, and the "nil" line.
        if (expected.isEmpty()) {
            QVERIFY(!vm.serumPresetPath());
            QVERIFY(lines.contains(QStringLiteral("[PresetInstall] serum path: nil")));
        } else {
            // Paths are compared as absolute paths under the temporary home, and the same absolute
            // path must appear in the log line.
            QCOMPARE(vm.serumPresetPath(), std::optional(home.filePath(expected)));
            QVERIFY(lines.contains(QStringLiteral("[PresetInstall] serum detected: true")));
            QVERIFY(lines.contains(QStringLiteral("[PresetInstall] serum path: ") + home.filePath(expected)));
        }
    }

    // The change filter over the types the state object holds.
    void changeFilter_data()
    {
        // Each row holds a closure that calls shouldNotifyObservers(old, new) for one value type,
        // with the expected result in notifies.
        QTest::addColumn<Check>("check");
        QTest::addColumn<bool>("notifies");
        const UserSession s = ViewModelRig::session();
        UserSession renamed = s;
        renamed.fullName = QStringLiteral("Ada");
        // An identical session does not notify; changing only fullName does, so every session
        // field takes part in the comparison.
        QTest::newRow("session equal in all fields") << Check([=] { return shouldNotifyObservers(std::optional(s), std::optional(s)); }) << false;
        QTest::newRow("session fullName changed") << Check([=] { return shouldNotifyObservers(std::optional(s), std::optional(renamed)); }) << true;
        QTest::newRow("absent over absent") << Check([] { return shouldNotifyObservers(std::optional<QDateTime>(), std::optional<QDateTime>()); }) << false;
        QTest::newRow("date where none was") << Check([] { return shouldNotifyObservers(std::optional<QDateTime>(), std::optional(QDateTime::fromSecsSinceEpoch(5))); }) << true;
        // QDateTime equality compares instants: 5 s after epoch in UTC and the same moment at a
        // +3600 s offset count as equal, so no notification is sent.
        QTest::newRow("same instant, other zone") << Check([] {
            const QDateTime utc = QDateTime::fromSecsSinceEpoch(5, Qt::UTC);
            return shouldNotifyObservers(std::optional(utc), std::optional(utc.toOffsetFromUtc(3600)));
        }) << false;
        QTest::newRow("bool equal") << Check([] { return shouldNotifyObservers(true, true); }) << false;
        QTest::newRow("text differs") << Check([] { return shouldNotifyObservers(QStringLiteral("a"), QStringLiteral("b")); }) << true;
        // Shared task handles compare by pointer identity: the same handle does not notify, while
        // two separately made tokens do, even though both are fresh.
        QTest::newRow("same task handle") << Check([] {
            auto task = std::make_shared<CancellationToken>();
            return shouldNotifyObservers(task, task);
        }) << false;
        QTest::newRow("another task handle") << Check([] {
            return shouldNotifyObservers(std::make_shared<CancellationToken>(), std::make_shared<CancellationToken>());
        }) << true;
        struct Handle { int id = 0; }; // no equality
        // A type with no operator== is treated as changed on every write.
        QTest::newRow("type without equality") << Check([] { return shouldNotifyObservers(Handle{}, Handle{}); }) << true;
        Subscription plan;
        Subscription other = plan;
        other.plan = QStringLiteral("pro");
        // A copy that differs only in plan notifies, so the subscription comparison includes plan.
        QTest::newRow("subscription plan changed") << Check([=] { return shouldNotifyObservers(std::optional(plan), std::optional(other)); }) << true;
    }

    // Runs the row's closure and compares the result with the expected notification flag.
    void changeFilter()
    {
        QFETCH(Check, check);
        QFETCH(bool, notifies);
        QCOMPARE(check(), notifies);
    }

    void equalWritesNotifyNobody()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        QSignalSpy email(&vm, &HubViewModel::emailChanged);
        QSignalSpy section(&vm, &HubViewModel::selectedSectionChanged);
        QSignalSpy selected(&vm, &HubViewModel::selectedLibraryProductIDChanged);
        // These writes repeat the initial values (empty email, first section, no selected
        // product), so none of them may emit.
        vm.setEmail(QString());
        vm.setSelectedSection(HubViewModel::SidebarSection::myProducts);
        vm.setSelectedLibraryProductID(std::nullopt);
        QCOMPARE(email.count() + section.count() + selected.count(), 0);
        // The second identical email write is filtered out, which leaves exactly one emailChanged.
        vm.setEmail(QStringLiteral("a@b.c"));
        vm.setEmail(QStringLiteral("a@b.c"));
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        vm.setSelectedLibraryProductID(QStringLiteral("morvane"));
        QCOMPARE(email.count(), 1);
        QCOMPARE(section.count(), 1);
        QCOMPARE(selected.count(), 1);

        // One entry of the scan map always notifies, even unchanged.
        QSignalSpy scans(&vm, &HubViewModel::installationByProductIdChanged);
        // Two writes of an equal default InstallationState for the same key emit twice: the
        // map-entry setter does not filter unchanged values.
        vm.setInstallation(QStringLiteral("x"), InstallationState{});
        vm.setInstallation(QStringLiteral("x"), InstallationState{});
        QCOMPARE(scans.count(), 2);
    }

    // The auth error maps to its own user sentence, and the API error uses its errorDescription. A
    // cancellation and any other exception both fall back to the generic retry sentence.
    void cleanMessage_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("auth error") << errorPtr(AuthError(AuthError::Case::expiredOTP))
                                    << QStringLiteral("The login code has expired or is locked. Send a new code and try again.");
        QTest::newRow("api error") << errorPtr(APIError::unauthorized()) << APIError::unauthorized().errorDescription();
        QTest::newRow("cancellation") << errorPtr(OperationCancelled())
                                      << QStringLiteral("Something went wrong. Please try again.");
        QTest::newRow("anything else") << errorPtr(std::runtime_error("x"))
                                       << QStringLiteral("Something went wrong. Please try again.");
    }

    void cleanMessage()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, sentence);
        QCOMPARE(HubViewModel::cleanMessage(error), sentence);
    }

    // Columns: whether the error reads as unauthorized, the transport code found (-1 when none),
    // and whether that code counts as offline.
    void errorReadings_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("unauthorized");
        QTest::addColumn<int>("transportCode"); // -1: none
        QTest::addColumn<bool>("offline");
        // The unauthorized reading holds for APIError::unauthorized, for an AuthError wrapped in
        // APIError, and for a bare AuthError. A backend response with status 401 does not qualify.
        QTest::newRow("APIError.unauthorized") << errorPtr(APIError::unauthorized()) << true << -1 << false;
        QTest::newRow("APIError.authError(unauthorized)")
            << errorPtr(APIError::authError(AuthError(AuthError::Case::unauthorized))) << true << -1 << false;
        QTest::newRow("AuthError.unauthorized") << errorPtr(AuthError(AuthError::Case::unauthorized)) << true << -1 << false;
        QTest::newRow("backendResponse 401") << errorPtr(APIError::backendResponse(401, std::nullopt, QString()))
                                             << false << -1 << false;
        QTest::newRow("decodingError") << errorPtr(APIError::decodingError(nullptr, QStringLiteral("x"))) << false << -1 << false;
        // Host lookup failure and network session failure count as offline; a refused connection
        // yields a code but is not offline.
        QTest::newRow("host lookup failed") << transport(QNetworkReply::HostNotFoundError) << false
                                            << int(QNetworkReply::HostNotFoundError) << true;
        QTest::newRow("network unreachable") << transport(QNetworkReply::NetworkSessionFailedError) << false
                                             << int(QNetworkReply::NetworkSessionFailedError) << true;
        QTest::newRow("connection refused") << transport(QNetworkReply::ConnectionRefusedError) << false
                                            << int(QNetworkReply::ConnectionRefusedError) << false;
        // A TransportError that is not wrapped in APIError::networkError yields no code, even with
        // an offline-type code inside.
        QTest::newRow("bare transport error")
            << std::make_exception_ptr(TransportError(TransportError::Kind::failed, QNetworkReply::HostNotFoundError, QString()))
            << false << -1 << false;
    }

    void errorReadings()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, unauthorized);
        QFETCH(int, transportCode);
        QFETCH(bool, offline);
        QCOMPARE(HubViewModel::isUnauthorized(error), unauthorized);
        const auto code = HubViewModel::transportURLErrorCode(error);
        QCOMPARE(code.value_or(-1), transportCode);
        // The offline check applies only when a code was found, so a missing code always reads as
        // not offline.
        QCOMPARE(code && HubViewModel::isOfflineCode(*code), offline);
    }

    void accountPageIsHttpsSlashAccount()
    {
        ViewModelRig rig(base());
        rig.configuration.subscribeURL = QUrl(QStringLiteral("http://shop.kimbet.test:8080/subscribe?x=1"));
        HubViewModel &vm = rig.make();
        vm.openAccountPage();
        // The rig's workspace records every opened URL; exactly one must have been opened.
        QCOMPARE(rig.workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.kimbet.test/account"))});
    }

    // ---- e-mail code sign-in against the dev backend ----

    void codeSignInEndToEnd()
    {
        // Full happy path of the e-mail code sign-in against the dev backend: send, verify, store,
        // then the follow-up refresh.
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        QSignalSpy verifying(&vm, &HubViewModel::isVerifyingLoginCodeChanged);
        // Surrounding blanks are trimmed by the send step, and the trimmed address is written back
        // into the email property.
        vm.setEmail(QStringLiteral(" dev@kimbet.test "));
        hubtest::await(vm.sendLoginCode());
        QCOMPARE(vm.email(), QStringLiteral("dev@kimbet.test"));
        QCOMPARE(vm.signInMessage(), std::optional(QStringLiteral("We sent a 6-digit login code to dev@kimbet.test.")));
        QVERIFY(vm.isLoginCodeSent());
        QVERIFY(!vm.isSendingLoginCode());
        // Pressing send counts as accepting the terms, and the legal versions fetched from the
        // backend are kept on the view model.
        QVERIFY(vm.hasAcceptedTerms());
        QCOMPARE(vm.legalVersions()->termsPrivacyVersion, std::optional(QStringLiteral("2026-03-01")));

        vm.setLoginCode(QStringLiteral("123456"));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        QCOMPARE(vm.session()->email, QStringLiteral("dev@kimbet.test"));
        // The session is persisted to the fake keychain, and decoding the stored item must give
        // back the very session held in memory.
        QVERIFY(rig.keychain->item);
        QCOMPARE(UserSession::decoded(*rig.keychain->item), vm.session());
        // A successful verification raises authStateVersion from 0 to 1.
        QCOMPARE(vm.authStateVersion(), 1);
        QVERIFY(!vm.isVerifyingLoginCode());
        // After sign-in the code step is reset: flag down, typed code emptied, and both messages
        // cleared.
        QVERIFY(!vm.isLoginCodeSent());
        QCOMPARE(vm.loginCode(), QString());
        QVERIFY(!vm.signInMessage());
        QVERIFY(!vm.errorMessage());

        const QStringList lines = hubtest::logLines();
        const int consent = indexOf(lines, QStringLiteral("[Consent] OTP press = acceptance: stamp=2026-03-01 newsletter=false"));
        const int sent = indexOf(lines, QStringLiteral("OTP request success"));
        const int stamp = indexStarting(lines, QStringLiteral("Login verify: client=hub-mac/"));
        const int verified = indexOf(lines, QStringLiteral("Login verified. Auth state version: 1"));
        const int refreshed = indexOf(lines, QStringLiteral("Refresh started"), verified);
        // Required order: consent stamp, code sent, verify line, verified with version 1, and then
        // a refresh that starts after the verified line.
        QVERIFY(consent >= 0 && consent < sent && sent < stamp && stamp < verified && verified < refreshed);
        QVERIFY(lines.at(stamp).endsWith(QStringLiteral(" stamp=2026-03-01 newsletter=false")));
        // The verification flag stayed up through the refresh and fell after it.
        QCOMPARE(verifying.count(), 2);
        // The e-mail address never appears in the log.
        QVERIFY(!lines.join('\n').contains(QStringLiteral("dev@kimbet.test")));
    }

    // Every row is rejected before any request is made. Input of only blanks is reported as empty;
    // each other row lacks a usable address shape.
    void codeRequestRefusedLocally_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QStringLiteral("   ") << QStringLiteral("Please enter your email address")
                               << QStringLiteral("OTP request failed: email is empty");
        QTest::newRow("no dot") << QStringLiteral("dev@kimbet") << QStringLiteral("Enter a valid email address.")
                                << QStringLiteral("OTP request failed: invalid email");
        QTest::newRow("no at") << QStringLiteral("dev.kimbet.test") << QStringLiteral("Enter a valid email address.")
                               << QStringLiteral("OTP request failed: invalid email");
        // Both characters, still no address.
        const QString invalid = QStringLiteral("Enter a valid email address.");
        const QString refused = QStringLiteral("OTP request failed: invalid email");
        QTest::newRow("typed twice") << QStringLiteral("dev@kimbet.testdev@kimbet.test") << invalid << refused;
        QTest::newRow("dot before at only") << QStringLiteral("dev.x@kimbet") << invalid << refused;
        QTest::newRow("no name") << QStringLiteral("@kimbet.test") << invalid << refused;
        QTest::newRow("blank inside") << QStringLiteral("dev @kimbet.test") << invalid << refused;
        QTest::newRow("dot ends domain") << QStringLiteral("dev@kimbet.") << invalid << refused;
    }

    // Each rejected address leaves the user message set, no send in progress, terms still not
    // accepted, the matching log line, and no [Auth] request line.
    void codeRequestRefusedLocally()
    {
        QFETCH(QString, email);
        QFETCH(QString, message);
        QFETCH(QString, line);
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        vm.setEmail(email);
        hubtest::await(vm.sendLoginCode());
        QCOMPARE(vm.errorMessage(), std::optional(message));
        QVERIFY(!vm.isSendingLoginCode());
        QVERIFY(!vm.hasAcceptedTerms());
        const QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(line));
        // An absent [Auth] line shows that no request reached the sign-in client.
        QVERIFY(indexStarting(lines, QStringLiteral("[Auth]")) < 0);
    }

    void rateLimitedCodeRequest()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        // The dev backend refuses this address as rate limited.
        vm.setEmail(QStringLiteral("ratelimited@kimbet.test"));
        hubtest::await(vm.sendLoginCode());
        const QString sentence = QStringLiteral("Too many attempts. Wait a few minutes, then request a new code.");
        QCOMPARE(vm.errorMessage(), std::optional(sentence));
        QVERIFY(!vm.isLoginCodeSent());
        QVERIFY(!vm.isSendingLoginCode());
        const QStringList lines = hubtest::logLines();
        // The user-facing sentence is also logged after the failure prefix, and a separate detail
        // line carries the underlying error.
        QVERIFY(lines.contains(QStringLiteral("OTP request failed: ") + sentence));
        QVERIFY(indexStarting(lines, QStringLiteral("OTP request failed detail: ")) >= 0);
    }

    void codeWithALetterSendsNothing()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        // The code contains a letter, so the verify step refuses it locally.
        vm.setLoginCode(QStringLiteral("12a456"));
        hubtest::await(vm.verifyLoginCode());
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("Enter the 6-digit login code.")));
        QVERIFY(!vm.isVerifyingLoginCode());
        QVERIFY(!vm.session());
        const QStringList lines = hubtest::logLines();
        // The verify attempt is still logged, but no POST is sent to the backend.
        QVERIFY(indexStarting(lines, QStringLiteral("Login verify: client=hub-mac/")) >= 0);
        QVERIFY(indexStarting(lines, QStringLiteral("[Auth] POST")) < 0);
        // Terms not accepted: nothing fetched, nothing stamped.
        QVERIFY(lines.at(indexStarting(lines, QStringLiteral("Login verify:"))).endsWith(QStringLiteral("stamp=none newsletter=false")));
    }

    void wrongCodeKeepsTheCodeStep()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        // The dev backend accepts the send for this address, but the code typed below is rejected.
        vm.setEmail(QStringLiteral("wrong@kimbet.test"));
        hubtest::await(vm.sendLoginCode());
        QVERIFY(vm.isLoginCodeSent());
        vm.setLoginCode(QStringLiteral("654321"));
        hubtest::await(vm.verifyLoginCode());
        // A wrong code keeps the user on the code step: the flag stays up and the typed code is
        // kept so it can be corrected.
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("The login code is incorrect. Check the code and try again.")));
        QVERIFY(vm.isLoginCodeSent());
        QCOMPARE(vm.loginCode(), QStringLiteral("654321"));
        QVERIFY(!vm.isVerifyingLoginCode());
        QVERIFY(!vm.session());
        // A failed verification does not change authStateVersion.
        QCOMPARE(vm.authStateVersion(), 0);
    }

    void consentRequiredGoesBackToTheEmailStep()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        vm.setEmail(QStringLiteral("consent@kimbet.test"));
        hubtest::await(vm.sendLoginCode());
        QVERIFY(vm.isLoginCodeSent());
        // A verification without the accepted stamp: the backend asks for
        // consent. Sign-out resets the consent choices and keeps the e-mail.
        vm.signOut(); // resets consent, keeps the e-mail and the pending code on the backend
        vm.setLoginCode(QStringLiteral("123456"));
        // Writing the same address again is an equal write; the address was kept through signOut
        // above.
        vm.setEmail(QStringLiteral("consent@kimbet.test"));
        hubtest::await(vm.verifyLoginCode());
        // A consent-required answer sends the user back to the email step: code step closed, terms
        // not accepted, and typed code cleared.
        QCOMPARE(vm.errorMessage(), std::optional(QStringLiteral("Accept the updated terms and privacy policy.")));
        QVERIFY(!vm.isLoginCodeSent());
        QVERIFY(!vm.hasAcceptedTerms());
        QCOMPARE(vm.loginCode(), QString());
        QVERIFY(!vm.isVerifyingLoginCode());
        // The legal versions are fetched again during this failure, so the next send press has a
        // version to accept.
        QCOMPARE(vm.legalVersions()->termsPrivacyVersion, std::optional(QStringLiteral("2026-03-01")));
        QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("Login blocked: consent required, back to the email screen")));
        // The fetched stamp is logged through the [Auth] legalVersions line.
        QVERIFY(indexStarting(lines, QStringLiteral("[Auth] legalVersions \u2192 stamp=2026-03-01")) >= 0);

        // The next press accepts the fetched version and signs in.
        hubtest::clearLog();
        // This send records acceptance of the version fetched above, so the verification that
        // follows carries the stamp and succeeds.
        hubtest::await(vm.sendLoginCode());
        vm.setLoginCode(QStringLiteral("123456"));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY2(vm.session(), qPrintable(vm.errorMessage().value_or(QString())));
        lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Consent] OTP press = acceptance: stamp=2026-03-01 newsletter=false")));
        QVERIFY(indexStarting(lines, QStringLiteral("Login verify: client=hub-mac/")) >= 0);
        QVERIFY(lines.at(indexStarting(lines, QStringLiteral("Login verify:"))).endsWith(QStringLiteral(" stamp=2026-03-01 newsletter=false")));
    }

    // ---- sign-out ----

    void signOutResetsTheAccountAndKeepsTheComputer()
    {
        // Signs in for real, then loads account, selection, installation, launch-cache and
        // launch-gate state so the sign-out below can be checked against each of them.
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        signInByCode(vm, QStringLiteral("dev@kimbet.test"));
        vm.setWantsNewsletter(true);
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        vm.setSelectedStoreProductID(QStringLiteral("morvane"));
        // An installation entry for one product; it belongs to this computer, so sign-out keeps
        // it.
        vm.setInstallation(QStringLiteral("morvane"), InstallationState{QStringLiteral("morvane"), QStringLiteral("Kimbet MORVANE"), {}, 5});
        // A launch answer and a manifest response are written to the on-disk response cache;
        // sign-out must leave its directory empty.
        vm.apiClient()->storeLaunchAnswer(QStringLiteral("v1|sub=none|"), QStringLiteral("dev@kimbet.test"));
        vm.apiClient()->responseCache().store("{}", QStringLiteral("products-manifest"));
        rig.ledger.setHasAnswer(true);
        // The window is shown first, then the library is marked ready, so the launch gate is open
        // before sign-out.
        vm.noteLaunchWindowShown();
        vm.markLaunchLibraryReady(QStringLiteral("account answered"));
        QVERIFY(vm.launchLibraryReady());
        const auto shownAt = vm.launchWindowShownAt();
        const int before = vm.authStateVersion();

        hubtest::clearLog();
        vm.signOut();
        // Each sign-out raises authStateVersion by exactly one.
        QCOMPARE(vm.authStateVersion(), before + 1);
        const QStringList lines = hubtest::logLines();
        // The first log line names the new version and the last reports that no session remains.
        QCOMPARE(lines.first(), QStringLiteral("Sign out requested. Auth state version: ") + QString::number(before + 1));
        QCOMPARE(lines.last(), QStringLiteral("Sign out complete. Session exists: false"));

        QVERIFY(!vm.session());
        QVERIFY(!rig.keychain->item);
        QVERIFY(!vm.sessionStore()->currentSession());
        // Every file in the response cache directory is removed, not only the cached entries for
        // this account.
        QVERIFY(QDir(vm.apiClient()->responseCache().directory()).entryList(QDir::Files).isEmpty());
        // The download ledger goes back to the no-account state and forgets its answer.
        QCOMPARE(rig.ledger.state(), HubPackDownloadLedger::State::noAccount());
        QVERIFY(!rig.ledger.hasAnswer());
        QVERIFY(!vm.hasAcceptedTerms());
        QVERIFY(!vm.wantsNewsletter());
        QVERIFY(!vm.legalVersions());
        QVERIFY(!vm.launchLibraryReady());
        QCOMPARE(vm.launchAnswered(), 0);
        QVERIFY(!vm.launchCacheCandidate());
        QVERIFY(!vm.launchCandidateEvaluated());
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!vm.subscription());
        QVERIFY(!vm.errorMessage() && !vm.signInMessage() && !vm.loadingMessage() && !vm.catalogueNotice());
        // What describes this computer survives.
        QCOMPARE(vm.email(), QStringLiteral("dev@kimbet.test"));
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::samples);
        QCOMPARE(vm.selectedStoreProductID(), std::optional(QStringLiteral("morvane")));
        QVERIFY(vm.installationByProductId().contains(QStringLiteral("morvane")));
        QVERIFY(shownAt);
        QCOMPARE(vm.launchWindowShownAt(), shownAt);

        // The safety was re-armed: 25 s later the gate lifts on its own.
        hubtest::clearLog();
        rig.clock.advance(25s);
        QVERIFY(vm.launchLibraryReady());
        QVERIFY(indexStarting(hubtest::logLines(), QStringLiteral("[Launch] library ready after ")) >= 0);
        // The first line after clearing the log is the ready line from the safety limit, not from
        // an account answer.
        QVERIFY(hubtest::logLines().first().endsWith(QStringLiteral(" ms (safety limit 25 s) -> fade 200 ms")));

        // Twice raises the version twice and leaves the same state.
        vm.signOut();
        QCOMPARE(vm.authStateVersion(), before + 2);
        QVERIFY(!vm.session());
        QVERIFY(hubtest::logLines().contains(QStringLiteral("Sign out complete. Session exists: false")));
    }

    // ---- launch gate ----

    void windowShownWithoutASession()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        // launchMs is -1 until the window has been shown.
        QCOMPARE(vm.launchMs(), -1);
        hubtest::clearLog();
        vm.noteLaunchWindowShown();
        QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("[Launch] window shown; session=0 -> sign in")});
        vm.noteLaunchWindowShown(); // once per run
        QCOMPARE(hubtest::logLines().size(), 1);
        // Showing the window starts a single pending sleep on the test clock, the 25 s launch
        // safety.
        QCOMPARE(rig.clock.pendingSleeps(), 1);

        // At 24999 ms the gate is still closed, and one more millisecond opens it at exactly 25000
        // ms.
        rig.clock.advance(24999ms);
        QVERIFY(!vm.launchLibraryReady());
        rig.clock.advance(1ms);
        QVERIFY(vm.launchLibraryReady());
        // Opening through the safety sets the answer count to its full value of 6.
        QCOMPARE(vm.launchAnswered(), 6);
        QCOMPARE(hubtest::logLines().last(),
                 QStringLiteral("[Launch] library ready after 25000 ms (safety limit 25 s) -> fade 200 ms"));
        // The safety task handle is cleared once it has fired.
        QVERIFY(!vm.launchSafetyTask());
    }

    void windowShownWithTheLastAnswerOnDisk_data()
    {
        // ageDays sets how far back the stored answer's modification time is moved; -1 means
        // nothing is stored.
        QTest::addColumn<int>("ageDays"); // -1: no answer stored
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("fresh answer") << 0 << QStringLiteral("ground until the cache draw decides")
                                      << QStringLiteral("[Launch] cache candidate=1 (the account's last answer is on disk)");
        QTest::newRow("15 days old") << 15 << QStringLiteral("LOADING LIBRARY")
                                     << QStringLiteral("[Launch] cache candidate=0 (the account's last answer is not on disk)");
        QTest::newRow("none") << -1 << QStringLiteral("LOADING LIBRARY")
                              << QStringLiteral("[Launch] cache candidate=0 (the account's last answer is not on disk)");
    }

    // Each row stores, or leaves out, the account's last launch answer, ages the file, and then
    // checks the cache decision made when the window is shown.
    void windowShownWithTheLastAnswerOnDisk()
    {
        QFETCH(int, ageDays);
        QFETCH(QString, shows);
        QFETCH(QString, candidate);
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        if (ageDays >= 0) {
            vm.apiClient()->storeLaunchAnswer(QStringLiteral("v1|sub=none|morvane:1:1"), QStringLiteral("dev@kimbet.test"));
            // The file path comes from cacheName for the launch answer and the account's address,
            // which is the same name the store call above wrote to.
            QFile file(vm.apiClient()->responseCache().filePath(APIClient::cacheName(QStringLiteral("launch-answer"),
                                                                                     QStringLiteral("dev@kimbet.test"))));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Moves the file's modification time back by ageDays, the age that the candidate check
            // reads from disk.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
        }
        hubtest::clearLog();
        vm.noteLaunchWindowShown();
        // The candidate decision is logged before the window line, and the window line names what
        // is shown for that decision.
        QCOMPARE(hubtest::logLines(), QStringList({candidate, QStringLiteral("[Launch] window shown; session=1 -> ") + shows}));
        // Only the answer written today is a candidate; the 15-day-old one is not.
        QCOMPARE(vm.launchCacheCandidate(), ageDays == 0);
        QVERIFY(vm.launchCandidateEvaluated());
        // Decided once per launch.
        vm.evaluateLaunchCacheCandidate();
        QCOMPARE(hubtest::logLines().size(), 2);
    }

    void answersCountToSixAndReadyHappensOnce()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        vm.noteLaunchWindowShown();
        QSignalSpy ready(&vm, &HubViewModel::launchLibraryReadyChanged);
        // Eight answers are noted, but the count stops at 6.
        for (int i = 0; i < 8; ++i)
            vm.noteLaunchAnswer();
        QCOMPARE(vm.launchAnswered(), 6);
        rig.clock.advance(1500ms);
        hubtest::clearLog();
        // Only the first ready call counts: its reason and the 1500 ms elapsed appear in the log,
        // and the second call is ignored.
        vm.markLaunchLibraryReady(QStringLiteral("account answered"));
        vm.markLaunchLibraryReady(QStringLiteral("cache = the account's last answer"));
        QCOMPARE(hubtest::logLines(),
                 QStringList{QStringLiteral("[Launch] library ready after 1500 ms (account answered) -> fade 200 ms")});
        // launchLibraryReadyChanged fires once for the two ready calls.
        QCOMPARE(ready.count(), 1);
        // Answers noted after ready still do not raise the count above 6.
        vm.noteLaunchAnswer();
        QCOMPARE(vm.launchAnswered(), 6);
        // The safety was cancelled: nothing more after 25 s.
        rig.clock.advance(30s);
        QCOMPARE(hubtest::logLines().size(), 1);
    }

    void launchStepWithoutASession()
    {
        ViewModelRig rig(base());
        HubViewModel &vm = rig.make();
        hubtest::clearLog();
        hubtest::await(vm.loadCachedDataThenRefresh());
        // Without a session the launch step logs one skip line and does nothing else.
        QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("Refresh skipped: no session")});
    }

    void launchStepRunsTheVisibleRefresh()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        hubtest::clearLog();
        // The stored token is unknown to the backend: the account fetches
        // retry on the clock before the session is given up.
        hubtest::awaitAdvancing(vm.loadCachedDataThenRefresh(), rig.clock);
        const QStringList lines = hubtest::logLines();
        const int start = indexOf(lines, QStringLiteral("[Cache] background refresh started (beside the cache draw)"));
        const int refresh = indexOf(lines, QStringLiteral("Refresh started"));
        const int done = indexOf(lines, QStringLiteral("[Cache] background refresh complete"));
        // The background refresh wraps the visible refresh: start line, then "Refresh started",
        // then the completion line.
        QVERIFY(start >= 0 && start < refresh && refresh < done);
        QVERIFY(indexStarting(lines, QStringLiteral("[Perf] açılış \u00B7 yerel cache çizimi + hesap turu: +")) >= 0);
        // When the launch step ends, every loading and refresh flag is down.
        QVERIFY(!vm.isLoading());
        QVERIFY(!vm.loadingMessage());
        QVERIFY(!vm.isRefreshInFlight());
    }

    void launchStepSkipsTheRefreshForAnotherAccount()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        // The store was given another account since the state read its own.
        vm.sessionStore()->save(ViewModelRig::session(QStringLiteral("other@kimbet.test")));
        hubtest::clearLog();
        hubtest::await(vm.loadCachedDataThenRefresh());
        const QStringList lines = hubtest::logLines();
        // The refresh is skipped because the stored session no longer matches, yet the completion
        // line is still logged.
        QVERIFY(lines.contains(QStringLiteral("[Cache] background refresh skipped: auth state changed or session cleared")));
        QVERIFY(!lines.contains(QStringLiteral("Refresh started")));
        QVERIFY(lines.contains(QStringLiteral("[Cache] background refresh complete")));
    }

    void keychainWaitsAndTheSecondRefreshIsDropped()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        // The store no longer gives a token although the state holds one.
        vm.sessionStore()->save(ViewModelRig::session(QStringLiteral("dev@kimbet.test"), std::nullopt));
        hubtest::clearLog();
        // The first refresh is kept unawaited; its in-flight, loading and message states are set
        // before it yields.
        auto first = vm.refresh(true);
        QVERIFY(vm.isRefreshInFlight());
        QVERIFY(vm.isLoading());
        QCOMPARE(vm.loadingMessage(), std::optional(QStringLiteral("Checking for updates...")));
        // A second refresh while the first runs returns at once, leaving only the skip log line.
        hubtest::await(vm.refresh(true));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Refresh] atlandı: zaten sürüyor")));
        rig.clock.advance(1s);
        // The account fetches then retry on the clock (the token is unknown).
        hubtest::awaitAdvancing(std::move(first), rig.clock);
        const QStringList lines = hubtest::logLines();
        QStringList waits;
        for (const QString &line : lines) {
            // The prefix is 35 characters long, so mid(35) keeps only the "n/5" counter.
            if (line.startsWith(QStringLiteral("[Refresh] keychain not ready, wait ")))
                waits.append(line.mid(35));
        }
        // The refresh waits five times, each logging its step out of five, before it goes on.
        QCOMPARE(waits, QStringList({"1/5", "2/5", "3/5", "4/5", "5/5"}));
        QVERIFY(indexStarting(lines, QStringLiteral("[Perf] refresh \u00B7 keychain hazırlık beklemesi: +")) >= 0);
        QVERIFY(indexStarting(lines, QStringLiteral("[Perf] refresh \u00B7 validSession: +")) >= 0);
        // Once the first refresh finishes, all of its flags are cleared.
        QVERIFY(!vm.isRefreshInFlight());
        QVERIFY(!vm.isLoading());
        QVERIFY(!vm.loadingMessage());
        // The store's copy (without a token) replaced the state's session:
        // the account fetches went out without one, were refused, and the
        // session was given up.
        QVERIFY(indexStarting(lines, QStringLiteral("[Session] sunucu oturumu reddetti (401, 3 deneme): ")) >= 0);
        // The refused fetches end the session.
        QVERIFY(!vm.session());
    }

    void refreshAbortsWhenTheStoreHoldsAnotherAccount()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        // The store now holds another account than the one the view model read at start-up.
        vm.sessionStore()->save(ViewModelRig::session(QStringLiteral("someone@else.test")));
        hubtest::clearLog();
        hubtest::await(vm.refresh(false));
        const QStringList lines = hubtest::logLines();
        // A direct refresh logs its own abort line and leaves loading off.
        QVERIFY(lines.contains(QStringLiteral("Refresh aborted: auth state changed or session cleared")));
        QVERIFY(!vm.isLoading());
    }

    // A refresh for a newer sign-in state is not dropped, and the older run
    // winding down never clears the newer run's mark.
    void refreshGuardHoldsPerSignInState()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        HubViewModel &vm = rig.make();
        // Removing the stored token makes this refresh wait for the keychain.
        vm.sessionStore()->save(ViewModelRig::session(QStringLiteral("dev@kimbet.test"), std::nullopt));
        auto stale = vm.refresh(false); // waits for the keychain from t = 0
        QVERIFY(vm.isRefreshInFlight());

        // Sign-out raises the version to 1 and the new sign-in raises it to 2, so the
        // still-running refresh belongs to an older state.
        vm.signOut();
        hubtest::clearLog();
        signInByCode(vm, QStringLiteral("dev@kimbet.test"));
        QStringList lines = hubtest::logLines();
        // The refresh started by the new sign-in is not dropped, even though the older run is
        // still in flight.
        QVERIFY(!lines.contains(QStringLiteral("[Refresh] atlandı: zaten sürüyor")));
        // A "Refresh started" line must follow the version-2 verified line.
        QVERIFY(indexOf(lines, QStringLiteral("Refresh started"), indexOf(lines, QStringLiteral("Login verified. Auth state version: 2"))) > 0);

        // A newer run waiting for the keychain too, from t = 100 ms.
        rig.clock.advance(100ms);
        vm.sessionStore()->save(ViewModelRig::session(QStringLiteral("dev@kimbet.test"), std::nullopt));
        auto fresh = vm.refresh(false);
        rig.clock.advance(950ms); // the stale run ends (t = 1000 ms)
        // The stale run finishes, but the in-flight flag stays up because it now belongs to the
        // newer run.
        hubtest::await(std::move(stale));
        QVERIFY(vm.isRefreshInFlight());
        hubtest::clearLog();
        // A third refresh during the newer run is dropped, and the skip line is the only output.
        hubtest::await(vm.refresh(true));
        QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("[Refresh] atlandı: zaten sürüyor")});
        // Moves the clock past the newer run's wait, which began 100 ms after the stale one, and
        // then lets it finish; only then does the flag fall.
        rig.clock.advance(100ms);
        hubtest::awaitAdvancing(std::move(fresh), rig.clock);
        QVERIFY(!vm.isRefreshInFlight());
    }

    // ---- the stored session read ----

    void aSlowKeychainSignsInWhenItAnswers()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        // holdReads keeps the keychain read pending until releaseReads is called.
        rig.keychain->holdReads = true;
        HubViewModel &vm = rig.make();
        // With the read still pending, make() returns with no session.
        QVERIFY(!vm.session());
        hubtest::clearLog();
        auto launch = vm.loadCachedDataThenRefresh();
        // Nothing goes out while the read is under way.
        QVERIFY(hubtest::logLines().isEmpty());
        // 15 s is where the launch stops waiting for the read and goes on signed out.
        rig.clock.advance(15s);
        hubtest::await(std::move(launch));
        QStringList lines = hubtest::logLines();
        QVERIFY(lines.contains(QStringLiteral("[Keychain] read did not answer within 15 s; running signed out until it does")));
        QVERIFY(lines.contains(QStringLiteral("Refresh skipped: no session")));
        QVERIFY(!vm.session());

        // The read completes later: the session is taken, not thrown away.
        QSignalSpy version(&vm, &HubViewModel::authStateVersionChanged);
        // Releasing the read hands over the session late: it is adopted, the version rises to 1,
        // and one change signal fires.
        rig.keychain->releaseReads();
        QVERIFY(vm.session());
        QCOMPARE(vm.email(), QStringLiteral("dev@kimbet.test"));
        QCOMPARE(vm.authStateVersion(), 1);
        QCOMPARE(version.count(), 1);
        lines = hubtest::logLines();
        // The read duration is measured on the test clock, so it reports the full 15000 ms.
        QVERIFY(indexStarting(lines, QStringLiteral("[Diag] keychain session read: 15000ms")) >= 0);
        QVERIFY(indexStarting(lines, QStringLiteral("[Keychain] the session arrived after the launch stopped waiting")) >= 0);
    }

    void theLaunchAwaitsTheKeychainRead()
    {
        ViewModelRig rig(base());
        rig.storeSession(ViewModelRig::session());
        rig.keychain->holdReads = true;
        HubViewModel &vm = rig.make();
        hubtest::clearLog();
        auto launch = vm.loadCachedDataThenRefresh();
        // 3 s is below the 15 s limit, so the launch is still waiting and has logged nothing.
        rig.clock.advance(3s);
        QVERIFY(hubtest::logLines().isEmpty());
        // Once released, the launch continues with the session, so the refresh starts instead of
        // being skipped.
        rig.keychain->releaseReads();
        hubtest::awaitAdvancing(std::move(launch), rig.clock);
        const QStringList lines = hubtest::logLines();
        QVERIFY(!lines.contains(QStringLiteral("Refresh skipped: no session")));
        QVERIFY(lines.contains(QStringLiteral("Refresh started")));
        // The read is logged as having taken the 3 s the clock advanced.
        QVERIFY(lines.contains(QStringLiteral("[Diag] keychain session read: 3000ms")));
        // Taking the stored session raised nothing; the only raise is the
        // sign-out after the backend refused the stored (unknown) token.
        QVERIFY(indexStarting(lines, QStringLiteral("[Session] sunucu oturumu reddetti")) >= 0);
        QCOMPARE(vm.authStateVersion(), 1);
    }
};

// Entry point for this test class. The moc include that follows is required because the class is
// declared with Q_OBJECT inside this .cpp file.
HUB_TEST_MAIN(TestHubViewModel)
#include "tst_hubviewmodel.moc"
