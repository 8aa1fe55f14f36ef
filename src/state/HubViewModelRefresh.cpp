// The account refresh: one attempt with its six fetches, the per-fetch
// retries, the whole-refresh ladder and the auto recovery.
#include "state/HubViewModel.h"

#include "core/APIClient.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/PerfTrace.h"
#include "core/FailureText.h"

namespace {

bool isDecodingFailure(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &api) {
        return api.kind() == APIError::Kind::decodingError;
    } catch (...) {
    }
    return false;
}

// The last manifest answer that decoded, whatever its age.
std::optional<QList<Product>> storedManifest(APIClient &client)
{
    const auto bytes = client.responseCache().dataOfAnyAge(QStringLiteral("products-manifest"));
    if (!bytes)
        return std::nullopt;
    try {
        return APIClient::decodePayload<ProductsManifest>(*bytes).products;
    } catch (...) {
        return std::nullopt;
    }
}

// The client of a fetch about to start; a client that is gone ends the
// fetch as cancelled.
APIClient *live(const QPointer<APIClient> &api)
{
    if (!api)
        throw APIError::networkError(std::make_exception_ptr(OperationCancelled()), QStringLiteral("The client is gone."));
    return api.data();
}

// A single call turned into a result.
template<typename T>
QCoro::Task<HubFetchResult<T>> captureOnce(std::function<QCoro::Task<T>()> fetch)
{
    std::exception_ptr error;
    try {
        T value = co_await fetch();
        co_return HubFetchResult<T>::success(std::move(value));
    } catch (...) {
        error = std::current_exception();
    }
    co_return HubFetchResult<T>::failure(error);
}

} // namespace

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
    const QString accountEmail = m_session->email;
    auto stillCurrent = [this, version, accountEmail] {
        return m_authStateVersion == version && isCurrentAuthenticatedSession(accountEmail);
    };

    // 4. The six fetches start together; their own token also stops them
    // when the attempt leaves early.
    HubFileLog::append(QStringLiteral("Refresh step 1-4b: manifest + ") + QStringLiteral("owned + subscription (paralel)"));
    setLoadingMessage(QStringLiteral("Loading products..."));
    auto fetches = std::make_shared<CancellationToken>();
    QObject::connect(run.get(), &CancellationToken::cancelled, fetches.get(), &CancellationToken::cancel);
    if (run->isCancelled())
        fetches->cancel();
    // A retry may run after the state object (and its client) is gone.
    const QPointer<APIClient> api(m_apiClient);
    Clock *clock = m_clock;
    const CancellationToken *fetchToken = fetches.get();

    auto manifestTask = captureOnce<QList<Product>>([api, fetchToken] { return live(api)->getProductsManifest(fetchToken); });
    auto ownedTask = captureWithRetry<QList<OwnedProduct>>(
        QStringLiteral("getOwnedProducts"), clock, fetches,
        [api, fetchToken, accountEmail] { return live(api)->getOwnedProducts(accountEmail, fetchToken); });
    auto subscriptionTask = captureWithRetry<Subscription>(
        QStringLiteral("getSubscription"), clock, fetches,
        [api, fetchToken, accountEmail] { return live(api)->getSubscription(accountEmail, fetchToken); });
    auto directoryTask = captureWithRetry<QList<SamplePackIndex>>(
        QStringLiteral("packDirectory"), clock, fetches, [api, fetchToken] { return live(api)->getPackDirectory(fetchToken); });
    auto downloadsTask = captureWithRetry<QList<PackDownloadRecord>>(
        QStringLiteral("getPackDownloads"), clock, fetches,
        [api, fetchToken, accountEmail] { return live(api)->getPackDownloads(accountEmail, fetchToken); });
    auto orselTask = captureOnce<HubVersionRecord>(
        [api, fetchToken] { return live(api)->getProductVersion(QStringLiteral("orsel"), fetchToken); });
    bool orselTaken = false;

    // 5. The answers in table order.
    const auto manifest = co_await std::move(manifestTask);
    if (!self)
        co_return;
    noteLaunchAnswer();
    const auto owned = co_await std::move(ownedTask);
    if (!self)
        co_return;
    noteLaunchAnswer();
    const auto subscription = co_await std::move(subscriptionTask);
    if (!self)
        co_return;
    noteLaunchAnswer();
    const auto directory = co_await std::move(directoryTask);
    if (!self)
        co_return;
    const auto downloads = co_await std::move(downloadsTask);
    if (!self)
        co_return;
    trace.lap(QStringLiteral("paralel fetch (manifest+owned+subscription+packDirectory+packDownloads)"));
    // The catalogue's packs go to their store whatever happened to the
    // sign-in; the download history belongs to the account and goes only
    // while the same account is signed in.
    applyPackDirectory(directory);
    if (stillCurrent())
        applyPackDownloads(downloads, accountEmail);

    // Leaving early: the fetch still running is stopped and awaited first.
    auto settleFetches = [&]() -> QCoro::Task<void> {
        if (orselTaken)
            co_return;
        orselTaken = true;
        fetches->cancel();
        co_await std::move(orselTask);
    };

    // 6. The manifest; an undecodable one falls back on its last good copy.
    QList<Product> catalogue;
    std::exception_ptr failure;
    if (manifest.ok()) {
        catalogue = *manifest.value;
        setCatalogueNotice(std::nullopt);
        HubFileLog::append(QStringLiteral("Refresh step 1 success: productsManifest count ")
                           + QString::number(catalogue.size()));
    } else if (isDecodingFailure(manifest.error)) {
        const auto stored = storedManifest(*m_apiClient);
        if (stored && !stored->isEmpty()) {
            catalogue = *stored;
            setCatalogueNotice(QStringLiteral("CATALOGUE COULD NOT BE READ \u00B7 SHOWING THE LAST COPY THAT LOADED"));
            HubFileLog::append(QStringLiteral("Refresh step 1: manifest COZULEMEDI, son iyi kopya kullaniliyor (")
                               + QString::number(catalogue.size()) + QStringLiteral(" urun): ")
                               + cleanMessage(manifest.error));
        } else {
            failure = manifest.error;
        }
    } else {
        failure = manifest.error;
    }

    if (failure) {
        // 13. The attempt failed.
        co_await settleFetches();
        if (!self)
            co_return;
        const QString msg = cleanMessage(failure);
        if (HubErrorClass::classify(failure) == HubErrorClass::cancelled || run->isCancelled()) {
            HubFileLog::append(QStringLiteral("[Refresh] cancelled \u2014 hiçbir durum UI'a yazılmadı"));
            endAttempt();
            co_return;
        }
        if (!stillCurrent()) {
            HubFileLog::append(QStringLiteral("Refresh aborted after parallel fetch: auth state changed or session cleared"));
            endAttempt();
            co_return;
        }
        const auto code = transportURLErrorCode(failure);
        const bool offline = code && isOfflineCode(*code);
        const int limit = offline ? 3 : 5;
        if (m_refreshTransportAttempt < limit - 1) {
            const int k = m_refreshTransportAttempt + 1;
            setRefreshTransportAttempt(k);
            const std::chrono::milliseconds wait = offline ? std::chrono::milliseconds(1000)
                                                           : std::chrono::milliseconds(1000 << (k - 1));
            HubFileLog::append(QStringLiteral("[Refresh] deneme başarısız (") + msg + QStringLiteral("), deneme ")
                               + QString::number(k + 1) + QLatin1Char('/') + QString::number(limit)
                               + QStringLiteral(" \u2014 ") + QString::number(wait.count() / 1000.0, 'f', 1)
                               + QStringLiteral(" sn sonra"));
            co_await m_clock->sleep(wait, run.get());
            if (!self)
                co_return;
            if (run->isCancelled()) {
                endAttempt();
                co_return;
            }
            // Another sign-in meanwhile: its own refresh runs, not this retry.
            if (m_authStateVersion != version) {
                HubFileLog::append(QStringLiteral("Refresh aborted before retry: auth state changed or session cleared"));
                setRefreshTransportAttempt(0);
                endAttempt();
                co_return;
            }
            co_await performRefresh(silent, run);
            if (!self)
                co_return;
            endAttempt();
            co_return;
        }
        setRefreshTransportAttempt(0);
        markLaunchLibraryReady(QStringLiteral("account unreachable: ") + msg);
        if (isUnauthorized(failure)) {
            signOut();
            setErrorMessage(QStringLiteral("Your Kimbet connection was renewed. Sign in again to continue."));
        } else if (!silent || m_visibleRefreshWanted) {
            setErrorMessage(msg);
            setLastErrorMessage(msg);
            setIsNetworkOnline(HubErrorClass::classify(failure) != HubErrorClass::transient);
            if (m_products.isEmpty()) {
                setIsUsingDemoData(true);
                co_await loadDemoData(m_session ? m_session->email : m_email);
                if (!self)
                    co_return;
            }
            startAutoRecovery();
        }
        endAttempt();
        co_return;
    }

    // 7. Drop check.
    if (run->isCancelled()) {
        HubFileLog::append(QStringLiteral("[Refresh] cancelled (paralel fetch sonrası) \u2014 hiçbir durum yazılmadı"));
        co_await settleFetches();
        if (self)
            endAttempt();
        co_return;
    }
    if (!stillCurrent()) {
        HubFileLog::append(QStringLiteral("Refresh aborted after parallel fetch: auth state changed or session cleared"));
        co_await settleFetches();
        if (self)
            endAttempt();
        co_return;
    }

    // 8. A session the backend rejected after every attempt.
    QStringList rejected;
    if (isUnauthorized(owned.error))
        rejected << QStringLiteral("getOwnedProducts");
    if (isUnauthorized(subscription.error))
        rejected << QStringLiteral("getSubscription");
    if (isUnauthorized(downloads.error))
        rejected << QStringLiteral("getPackDownloads");
    if (!rejected.isEmpty()) {
        HubFileLog::append(QStringLiteral("[Session] sunucu oturumu reddetti (401, 3 deneme): ")
                           + rejected.join(QStringLiteral(", ")) + QStringLiteral(" -- cikis yapiliyor"));
        co_await settleFetches();
        if (!self)
            co_return;
        signOut();
        setErrorMessage(QStringLiteral("Your Kimbet connection was renewed. Sign in again to continue."));
        endAttempt();
        co_return;
    }

    // 9. Owned products.
    QList<OwnedProduct> ownedList;
    if (owned.ok()) {
        ownedList = *owned.value;
    } else {
        HubFileLog::append(QStringLiteral("[OwnedProducts] fetch skipped: ") + cleanMessage(owned.error));
        HubFileLog::append(QStringLiteral("[OwnedProducts] fetch skipped detail: ") + HubLog::redact(owned.error ? failureText(owned.error, QStringLiteral("unknown error")) : QString()));
    }

    // 10. Subscription.
    auto subscriptionLine = [](const std::optional<Subscription> &s) {
        return (s && s->allAccess ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" status=")
            + (s ? s->status : QStringLiteral("none"));
    };
    if (subscription.ok()) {
        setSubscription(*subscription.value);
        HubFileLog::append(QStringLiteral("[Subscription] all_access=") + subscriptionLine(m_subscription));
    } else {
        const auto kind = HubErrorClass::classify(subscription.error);
        std::optional<Subscription> cached;
        if (kind == HubErrorClass::transient)
            cached = m_apiClient->getCachedSubscription(accountEmail, 14);
        if (kind == HubErrorClass::cancelled) {
            HubFileLog::append(QStringLiteral("[Subscription] fetch cancelled \u2014 mevcut durum korundu"));
        } else if (cached) {
            setSubscription(cached);
            HubFileLog::append(QStringLiteral("[Subscription] offline grace: cached all_access=") + subscriptionLine(cached));
        } else {
            setSubscription(std::nullopt);
            HubFileLog::append(QStringLiteral("[Subscription] fetch skipped: ") + cleanMessage(subscription.error));
        }
    }

    // 11.
    HubFileLog::append(QStringLiteral("Refresh step 5: local plugin scan"));
    setLoadingMessage(QStringLiteral("Scanning installed plugins..."));
    HubFileLog::append(QStringLiteral("Refresh step 6: product + ") + QStringLiteral("owned products merge"));
    orselTaken = true;
    const auto orsel = co_await std::move(orselTask);
    if (!self)
        co_return;

    // 12. The merge; the launch answer is kept only when the account answered in full.
    const bool answeredInFull = owned.ok() && subscription.ok();
    QPointer<HubViewModel> owner(this);
    auto libraryDrawn = [owner, accountEmail, answeredInFull] {
        if (!owner)
            return;
        if (answeredInFull)
            owner->m_apiClient->storeLaunchAnswer(owner->launchAnswerSignature(), accountEmail);
        else
            HubFileLog::append(QStringLiteral("[Launch] account answer NOT kept as the last answer (a side request fell back)"));
        if (!owner)
            return;
        owner->noteLibraryDrawn(QStringLiteral("account"));
        if (!owner)
            return;
        owner->markLaunchLibraryReady(QStringLiteral("account answered"));
    };
    co_await load(catalogue, ownedList, orsel, false, libraryDrawn);
    if (!self)
        co_return;
    trace.lap(QStringLiteral("merge"));
    if (!stillCurrent()) {
        HubFileLog::append(QStringLiteral("Refresh aborted after merge: auth state changed or session cleared"));
        endAttempt();
        co_return;
    }
    setLoadingMessage(QStringLiteral("Checking for updates..."));
    logUpdateSummary();
    setLastRefreshTime(m_clock->now());
    setLastErrorMessage(std::nullopt);
    setIsNetworkOnline(true);
    setRefreshTransportAttempt(0);
    setErrorMessage(std::nullopt);
    setIsUsingDemoData(false);
    if (m_autoRecoveryTask)
        m_autoRecoveryTask->cancel();
    setAutoRecoveryTask({});
    HubFileLog::append(QStringLiteral("Refresh success: merged products count ") + QString::number(m_products.size()));
    endAttempt();
}

template<typename T>
QCoro::Task<HubFetchResult<T>> HubViewModel::captureWithRetry(QString label, Clock *clock, HubTaskHandle token,
                                                              std::function<QCoro::Task<T>()> fetch)
{
    int attempt = 1;
    for (;;) {
        std::exception_ptr error;
        try {
            T value = co_await fetch();
            co_return HubFetchResult<T>::success(std::move(value));
        } catch (...) {
            error = std::current_exception();
        }
        if (HubErrorClass::classify(error) == HubErrorClass::cancelled || token->isCancelled())
            co_return HubFetchResult<T>::failure(error);
        if (isDecodingFailure(error)) {
            HubFileLog::append(QStringLiteral("[Refresh] ") + label + QStringLiteral(" cevabi COZULEMEDI \u2014 tekrar denenmiyor"));
            co_return HubFetchResult<T>::failure(error);
        }
        if (attempt == 3)
            co_return HubFetchResult<T>::failure(error);
        ++attempt;
        co_await clock->sleep(attempt == 2 ? std::chrono::milliseconds(500) : std::chrono::milliseconds(1000), token.get());
        if (token->isCancelled())
            co_return HubFetchResult<T>::failure(std::make_exception_ptr(OperationCancelled()));
        HubFileLog::append(QStringLiteral("[Refresh] ") + label + QStringLiteral(" sessiz retry ") + QString::number(attempt)
                           + QStringLiteral("/3"));
    }
}

void HubViewModel::startAutoRecovery()
{
    if (m_autoRecoveryTask)
        return;
    auto task = std::make_shared<CancellationToken>();
    setAutoRecoveryTask(task);
    runAutoRecovery(QPointer<HubViewModel>(this), task, m_authStateVersion, m_clock);
}

QCoro::Task<void> HubViewModel::runAutoRecovery(QPointer<HubViewModel> self, HubTaskHandle task, int version, Clock *clock)
{
    // Only this loop's own handle is cleared, never a newer loop's.
    auto clear = [&self, &task] {
        if (self && self->m_autoRecoveryTask == task)
            self->setAutoRecoveryTask({});
    };
    if (task->isCancelled()) {
        clear();
        co_return;
    }
    for (;;) {
        co_await clock->sleep(autoRecoveryPeriod, task.get());
        if (!self || task->isCancelled())
            co_return;
        // The loop ends with a successful refresh (which cancels it) or a
        // new sign-in state, never because the message was cleared: a
        // cleared message while still offline keeps it running.
        if (self->m_authStateVersion != version) {
            clear();
            co_return;
        }
        co_await self->refresh(true);
        if (!self)
            co_return;
        if (task->isCancelled() || self->m_authStateVersion != version) {
            clear();
            co_return;
        }
    }
}
