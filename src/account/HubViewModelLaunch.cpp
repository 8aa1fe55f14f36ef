// The launch gate, the launch step and the entry of the account refresh.
#include "account/HubViewModel.h"

#include <QStringDecoder>

#include "core/APIClient.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/PerfTrace.h"

namespace {

// The account's last answer as stored text; bytes that are not UTF-8 are no answer.
std::optional<QString> storedLaunchAnswer(APIClient &client, const QString &email)
{
    const auto bytes = client.responseCache().data(APIClient::cacheName(QStringLiteral("launch-answer"), email), 14);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void HubViewModel::noteLaunchWindowShown()
{
    if (m_launchWindowShownAt)
        return;
    m_launchWindowShownAt = m_clock->now();
    m_launchWindowShownElapsed = m_clock->elapsed();
    evaluateLaunchCacheCandidate();
    const QString shows = !m_session             ? QStringLiteral("sign in")
        : m_launchCacheCandidate                ? QStringLiteral("ground until the cache draw decides")
                                                : QStringLiteral("LOADING LIBRARY");
    HubFileLog::append(QStringLiteral("[Launch] window shown; session=") + (m_session ? QStringLiteral("1") : QStringLiteral("0"))
                       + QStringLiteral(" -> ") + shows);
    armLaunchSafety();
}

void HubViewModel::armLaunchSafety()
{
    if (m_launchSafetyTask)
        m_launchSafetyTask->cancel();
    auto task = std::make_shared<CancellationToken>();
    m_launchSafetyTask = task;
    runLaunchSafety(QPointer<HubViewModel>(this), task, m_clock);
}

QCoro::Task<void> HubViewModel::runLaunchSafety(QPointer<HubViewModel> self, HubTaskHandle task, Clock *clock)
{
    co_await clock->sleep(launchSafetyLimit, task.get());
    if (!self || task->isCancelled() || self->m_launchLibraryReady)
        co_return;
    self->markLaunchLibraryReady(QStringLiteral("safety limit ")
                                 + QString::number(std::chrono::duration_cast<std::chrono::seconds>(launchSafetyLimit).count())
                                 + QStringLiteral(" s"));
}

void HubViewModel::evaluateLaunchCacheCandidate()
{
    if (m_launchCandidateEvaluated || !m_session)
        return;
    m_launchCandidateEvaluated = true;
    const bool candidate = !m_launchLibraryReady && storedLaunchAnswer(*m_apiClient, m_session->email).has_value();
    setLaunchCacheCandidate(candidate);
    HubFileLog::append(QStringLiteral("[Launch] cache candidate=") + (candidate ? QStringLiteral("1") : QStringLiteral("0"))
                       + QStringLiteral(" (the account's last answer is ")
                       + (candidate ? QStringLiteral("on disk") : QStringLiteral("not on disk")) + QStringLiteral(")"));
}

void HubViewModel::noteLaunchAnswer()
{
    if (m_launchLibraryReady)
        return;
    setLaunchAnswered(std::min(m_launchAnswered + 1, 6));
}

void HubViewModel::markLaunchLibraryReady(const QString &reason)
{
    if (m_launchLibraryReady)
        return;
    setLaunchAnswered(6);
    setLaunchLibraryReady(true);
    if (m_launchSafetyTask) {
        m_launchSafetyTask->cancel();
        m_launchSafetyTask.reset();
    }
    HubFileLog::append(QStringLiteral("[Launch] library ready after ") + QString::number(launchMs())
                       + QStringLiteral(" ms (") + reason + QStringLiteral(") -> ")
                       + (m_launchLiftsWithoutFade ? QStringLiteral("no fade") : QStringLiteral("fade 200 ms")));
}

qint64 HubViewModel::launchMs() const
{
    if (!m_launchWindowShownElapsed)
        return -1;
    return (m_clock->elapsed() - *m_launchWindowShownElapsed).count();
}

QCoro::Task<void> HubViewModel::loadCachedData()
{
    // The cache draw comes with the account refresh; until then the gate
    // waits for the account, the refresh giving up, or the safety.
    co_return;
}

void HubViewModel::reconcileInstallWatches(const QString &)
{
    // No install watch exists before the download side does.
}

QCoro::Task<void> HubViewModel::loadCachedDataThenRefresh()
{
    QPointer<HubViewModel> self(this);
    // No request goes out while the stored session is half read.
    co_await awaitStoredSession();
    if (!self)
        co_return;

    const int version = m_authStateVersion;
    const std::optional<UserSession> session = m_session;
    if (!session) {
        HubFileLog::append(QStringLiteral("Refresh skipped: no session"));
        co_return;
    }
    PerfTrace trace(QStringLiteral("açılış"));
    evaluateLaunchCacheCandidate();
    HubFileLog::append(QStringLiteral("[Cache] background refresh started (beside the cache draw)"));

    // Both children run on the main thread; the refresh branch decides at
    // once whether it still may run, the cache draw is awaited after it.
    QCoro::Task<void> cacheDraw = loadCachedData();
    QCoro::Task<void> guardedRefresh = [](QPointer<HubViewModel> owner, int noted, QString email) -> QCoro::Task<void> {
        if (!owner)
            co_return;
        if (owner->m_authStateVersion != noted || !owner->isCurrentAuthenticatedSession(email)) {
            HubFileLog::append(QStringLiteral("[Cache] background refresh skipped: auth state changed or session cleared"));
            co_return;
        }
        co_await owner->refresh(false);
    }(self, version, session->email);
    co_await std::move(cacheDraw);
    co_await std::move(guardedRefresh);
    if (!self)
        co_return;
    trace.lap(QStringLiteral("yerel cache çizimi + hesap turu"));
    HubFileLog::append(QStringLiteral("[Cache] background refresh complete"));
}

QCoro::Task<void> HubViewModel::refresh(bool silent)
{
    QPointer<HubViewModel> self(this);
    if (!silent)
        reconcileInstallWatches(QStringLiteral("userRefresh"));
    const int version = m_authStateVersion;
    // One refresh per sign-in state: a refresh for a newer account is not
    // dropped because an older one is still winding down.
    if (m_isRefreshInFlight && m_refreshInFlightVersion == version) {
        HubFileLog::append(QStringLiteral("[Refresh] atlandı: zaten sürüyor"));
        co_return;
    }
    m_refreshInFlightVersion = version;
    setIsRefreshInFlight(true);
    co_await performRefresh(silent, std::make_shared<CancellationToken>());
    if (!self)
        co_return;
    // A stale run never clears the mark of a newer one.
    if (m_refreshInFlightVersion == version) {
        m_refreshInFlightVersion.reset();
        setIsRefreshInFlight(false);
    }
}

QCoro::Task<void> HubViewModel::performRefresh(bool silent, HubTaskHandle run)
{
    QPointer<HubViewModel> self(this);
    const int version = m_authStateVersion;
    if (!m_session) {
        HubFileLog::append(QStringLiteral("Refresh skipped: no session"));
        co_return;
    }
    PerfTrace trace(QStringLiteral("refresh"));
    setIsLoading(true);
    setLoadingMessage(QStringLiteral("Checking for updates..."));
    if (!silent) {
        setErrorMessage(std::nullopt);
        setIsUsingDemoData(false);
    }
    HubFileLog::append(QStringLiteral("Checking for updates..."));
    HubFileLog::append(QStringLiteral("Refresh started"));

    // Every way out of an attempt clears the loading state.
    auto endAttempt = [this] {
        setLoadingMessage(std::nullopt);
        setIsLoading(false);
    };

    // Keychain wait: the state holds a token the store does not return yet.
    if (m_session->accessToken && !m_session->accessToken->isEmpty()) {
        auto ready = [this] {
            const auto stored = m_sessionStore->currentSession();
            return stored && stored->accessToken.has_value();
        };
        for (int wait = 1; wait <= keychainWaits && !ready(); ++wait) {
            HubFileLog::append(QStringLiteral("[Refresh] keychain not ready, wait ") + QString::number(wait)
                               + QStringLiteral("/") + QString::number(keychainWaits));
            co_await m_clock->sleep(keychainWaitStep, run.get());
            if (!self)
                co_return;
            if (run->isCancelled()) {
                endAttempt();
                co_return;
            }
        }
    }
    trace.lap(QStringLiteral("keychain hazırlık beklemesi"));

    // Session check. The store's copy replaces the state's session only when
    // it is the same account; another account in the store ends the attempt.
    bool sameAccount = true;
    if (const auto stored = m_sessionStore->currentSession()) {
        sameAccount = m_session && stored->email.compare(m_session->email, Qt::CaseInsensitive) == 0;
        if (sameAccount)
            setSession(stored);
    }
    trace.lap(QStringLiteral("validSession"));
    if (m_authStateVersion != version || !m_session || !sameAccount
        || !isCurrentAuthenticatedSession(m_session->email)) {
        HubFileLog::append(QStringLiteral("Refresh aborted: auth state changed or session cleared"));
        endAttempt();
        co_return;
    }
    // The fetches, the merge and the retries continue from here once the
    // catalogue side exists; until then the attempt ends after the checks.
    endAttempt();
}
