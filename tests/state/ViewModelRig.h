#pragma once

#include <memory>

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <QElapsedTimer>
#include <QtTest>

#include "HubAsync.h"
#include "state/HubViewModel.h"
#include "core/Clock.h"
#include "core/SessionKeychain.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackDownloadLedger.h"

namespace hubtest {

// The state object over virtual time, an in-memory keychain, a recording
// workspace, its own pack download ledger and installation folders inside a
// temporary folder; its addresses point at `base`.
struct ViewModelRig
{
    explicit ViewModelRig(const QUrl &base = QUrl(QStringLiteral("http://127.0.0.1:9")))
        : keychain(std::make_shared<MemoryKeychain>())
    {
        configuration.apiBaseURL = base;
        configuration.productsManifestURL = base.resolved(QUrl(QStringLiteral("/api/productsManifest")));
        configuration.googleStartURL = base.resolved(QUrl(QStringLiteral("/api/googleStart")));
        configuration.subscribeURL = QUrl(QStringLiteral("https://www.kimbet.test/account/subscribe"));
        configuration.blogFeedURL = base.resolved(QUrl(QStringLiteral("/api/hub-feed.json")));
    }

    static UserSession session(const QString &email = QStringLiteral("dev@kimbet.test"),
                               std::optional<QString> token = QStringLiteral("tok-stored"))
    {
        UserSession s;
        s.accessToken = token;
        s.email = email;
        return s;
    }

    // A session already in the keychain when the object is built.
    void storeSession(const UserSession &stored) { keychain->item = stored.encoded(); }

    HubViewModel &make()
    {
        HubViewModel::Environment environment;
        environment.clock = &clock;
        environment.keychain = keychain;
        environment.accountNotePath = accountNotePath;
        environment.inventoryRoots = InstallationInventory::Roots::under(root.path());
        environment.workspace = &workspace;
        environment.packDownloadLedger = &ledger;
        vm = std::make_unique<HubViewModel>(configuration, environment);
        return *vm;
    }

    AppConfiguration configuration;
    TestClock clock;
    std::shared_ptr<MemoryKeychain> keychain;
    // Where the session store notes the last account; none when empty.
    QString accountNotePath;
    platform::RecordingWorkspace workspace;
    HubPackDownloadLedger ledger;
    QTemporaryDir root;
    std::unique_ptr<HubViewModel> vm;
};

// Signs `email` in with the code the backend at `base` accepts and returns
// the session it leaves (none if the sign-in failed), for rigs that start
// signed in (storeSession).
inline std::optional<UserSession> signInWithCode(const QUrl &base, const QString &code,
                                                 const QString &email = QStringLiteral("dev@kimbet.test"))
{
    ViewModelRig rig(base);
    HubViewModel &vm = rig.make();
    vm.setEmail(email);
    hubtest::await(vm.sendLoginCode());
    vm.setLoginCode(code);
    hubtest::await(vm.verifyLoginCode());
    return vm.session();
}

// Runs the task to its end on the event loop, moving virtual time on by
// `step` whenever something sleeps on the clock. Bounded in real time
// (`timeoutMs`) and in virtual time (`virtualLimit`); throws when either ends first.
template<typename T>
void awaitAdvancing(QCoro::Task<T> task, TestClock &clock, std::chrono::milliseconds step = std::chrono::milliseconds(100),
                    int timeoutMs = 20000, std::chrono::milliseconds virtualLimit = std::chrono::milliseconds(600000))
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto driver = detail::drive<T>(std::move(task), state);
    QElapsedTimer real;
    real.start();
    const auto start = clock.elapsed();
    while (!state->done && real.elapsed() < timeoutMs && clock.elapsed() - start < virtualLimit) {
        QTest::qWait(2);
        if (!state->done && clock.pendingSleeps() > 0)
            clock.advance(step);
    }
    if (!state->done)
        throw std::runtime_error("asynchronous wait did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
}

// Runs the event loop until at least `count` waits sleep on the clock
// (at most `timeoutMs` of real time); false when they did not come.
inline bool waitForSleepers(TestClock &clock, int count, int timeoutMs = 10000)
{
    QElapsedTimer real;
    real.start();
    while (clock.pendingSleeps() < count && real.elapsed() < timeoutMs)
        QTest::qWait(2);
    return clock.pendingSleeps() >= count;
}

// Plays the browser: opens `start` (the sign-in page), submits the form as
// `email` (or presses Cancel) and returns the application link the backend
// sends back. An empty address means no link came.
inline QUrl playBrowser(const QUrl &start, const QString &email, bool deny = false)
{
    QNetworkAccessManager manager;
    auto fetch = [&manager](const QUrl &url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         QUrl(QString::fromUtf8(reply->rawHeader("Location")))};
    };
    const auto page = fetch(start);
    if (page.first != 200)
        return page.second;
    const QUrlQuery startQuery(start);
    QUrl form = start.resolved(QUrl(QStringLiteral("/api/googleContinue")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("challenge"), startQuery.queryItemValue(QStringLiteral("challenge")));
    query.addQueryItem(QStringLiteral("state"), startQuery.queryItemValue(QStringLiteral("state")));
    query.addQueryItem(QStringLiteral("email"), email);
    if (deny)
        query.addQueryItem(QStringLiteral("deny"), QStringLiteral("1"));
    form.setQuery(query);
    return fetch(form).second;
}

} // namespace hubtest
