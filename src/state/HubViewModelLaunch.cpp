// The launch gate, the launch step and the entry of the account refresh.
#include "state/HubViewModel.h"

#include <QStringDecoder>

#include "core/APIClient.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/PerfTrace.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackDownloadLedger.h"

#include <QSet>
#include <algorithm>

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

std::optional<QString> HubViewModel::launchEmail() const
{
    if (m_session)
        return m_session->email;
    return m_launchAccount;
}

void HubViewModel::takeNotedAccount()
{
    const std::optional<QString> noted = m_sessionStore->notedAccount();
    if (!noted || !storedLaunchAnswer(*m_apiClient, *noted))
        return;
    m_launchAccount = noted;
    HubFileLog::append(QStringLiteral("[Launch] the keychain is being read; the noted account's cached library stands in"));
}

void HubViewModel::endLaunchAccount(bool rowsStay)
{
    if (!m_launchAccount)
        return;
    if (!rowsStay) {
        // What a sign-out resets of the launch, without touching the
        // keychain or the answers on disk (the session may be a late one).
        setLaunchLibraryReady(false);
        setLaunchAnswered(0);
        m_accountLibraryLoaded = false;
        setLaunchCacheCandidate(false);
        setLaunchLiftsWithoutFade(false);
        m_launchCandidateEvaluated = false;
        clearData();
        if (m_launchWindowShownAt)
            armLaunchSafety();
    }
    m_launchAccount.reset();
}

void HubViewModel::noteLaunchWindowShown()
{
    if (m_launchWindowShownAt)
        return;
    m_launchWindowShownAt = m_clock->now();
    m_launchWindowShownElapsed = m_clock->elapsed();
    evaluateLaunchCacheCandidate();
    const QString shows = !showsAccount()        ? QStringLiteral("sign in")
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
    const std::optional<QString> email = launchEmail();
    if (m_launchCandidateEvaluated || !email)
        return;
    m_launchCandidateEvaluated = true;
    const bool candidate = !m_launchLibraryReady && storedLaunchAnswer(*m_apiClient, *email).has_value();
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
    QPointer<HubViewModel> self(this);
    const std::optional<QString> account = launchEmail();
    if (!account)
        co_return;
    // The draw belongs to this account and this sign-in: after any wait it
    // drops its result when either changed, so another account never sees
    // this one's rows, flags or launch decision.
    const QString email = *account;
    const int version = m_authStateVersion;
    auto stillCurrent = [&] {
        if (!self || m_authStateVersion != version)
            return false;
        const std::optional<QString> now = launchEmail();
        return now && now->compare(email, Qt::CaseInsensitive) == 0;
    };

    ResponseDiskCache &cache = m_apiClient->responseCache();
    QList<Product> manifest;
    if (const auto bytes = cache.dataOfAnyAge(QStringLiteral("products-manifest"))) {
        try {
            manifest = APIClient::decodePayload<ProductsManifest>(*bytes).products;
        } catch (...) {
            manifest.clear();
        }
    }
    if (manifest.isEmpty()) {
        if (m_launchCacheCandidate && !m_launchLibraryReady) {
            setLaunchCacheCandidate(false);
            HubFileLog::append(QStringLiteral("[Launch] no cached catalogue -> LOADING LIBRARY until the account answers"));
        }
        co_return;
    }

    QList<OwnedProduct> owned;
    if (const auto bytes = cache.dataOfAnyAge(APIClient::cacheName(QStringLiteral("owned-products"), email))) {
        try {
            owned = APIClient::decodePayload<OwnedProductsResponse>(*bytes).ownedProducts;
        } catch (...) {
            owned.clear();
        }
    }

    if (!m_subscription) {
        if (const auto cached = m_apiClient->getCachedSubscription(email, 14)) {
            setSubscription(cached);
            HubFileLog::append(QStringLiteral("[Cache] subscription offline grace: all_access=")
                               + (cached->allAccess ? QStringLiteral("true") : QStringLiteral("false"))
                               + QStringLiteral(" status=") + cached->status);
        }
    }

    co_await load(manifest, owned, std::nullopt, true, {});
    if (!stillCurrent()) {
        if (self)
            HubFileLog::append(QStringLiteral("[Cache] draw dropped: auth state changed or session cleared"));
        co_return;
    }
    if (m_accountLibraryLoaded)
        co_return;
    setIsUsingDemoData(false);
    setIsNetworkOnline(true);
    noteLibraryDrawn(QStringLiteral("cache"));
    decideLaunchFromCache(email);
}

void HubViewModel::decideLaunchFromCache(const QString &email)
{
    if (m_launchLibraryReady)
        return;
    const QString current = launchAnswerSignature();
    const auto last = storedLaunchAnswer(*m_apiClient, email);
    if (!last) {
        setLaunchCacheCandidate(false);
        HubFileLog::append(QStringLiteral("[Launch] cache check: no last answer for this account -> LOADING LIBRARY (overlay up)"));
        return;
    }
    if (*last == current) {
        setLaunchLiftsWithoutFade(true);
        HubFileLog::append(QStringLiteral("[Launch] cache check: MATCH (") + QString::number(current.size())
                           + QStringLiteral(" chars) -> the cached list stands in for the account"));
        markLaunchLibraryReady(QStringLiteral("cache = the account's last answer"));
        return;
    }
    setLaunchCacheCandidate(false);
    auto parts = [](const QString &text) { return text.split(QLatin1Char('|'), Qt::SkipEmptyParts); };
    auto head = [&](const QString &text) { return parts(text).mid(0, 2).join(QLatin1Char('|')); };
    auto rows = [&](const QString &text) {
        const QStringList pieces = parts(text);
        if (pieces.isEmpty())
            return QSet<QString>();
        const QStringList items = pieces.last().split(QLatin1Char(','), Qt::SkipEmptyParts);
        return QSet<QString>(items.cbegin(), items.cend());
    };
    auto list = [](const QSet<QString> &items) {
        QStringList sorted(items.cbegin(), items.cend());
        std::sort(sorted.begin(), sorted.end());
        for (QString &item : sorted)
            item = QLatin1Char('"') + item + QLatin1Char('"');
        return QLatin1Char('[') + sorted.join(QStringLiteral(", ")) + QLatin1Char(']');
    };
    const QSet<QString> drawn = rows(current);
    const QSet<QString> stored = rows(*last);
    HubFileLog::append(QStringLiteral("[Launch] cache check: MISMATCH -> LOADING LIBRARY (overlay up); head drawn=")
                       + head(current) + QStringLiteral(" last=") + head(*last)
                       + QStringLiteral(" rows only-in-cache=") + list(QSet<QString>(drawn).subtract(stored))
                       + QStringLiteral(" only-in-last=") + list(QSet<QString>(stored).subtract(drawn)));
}

void HubViewModel::noteLibraryDrawn(const QString &source)
{
    const LibrarySignature signature = launchLibrarySignature();
    HubFileLog::append(QStringLiteral("[Launch] library drawn source=") + source + QStringLiteral(" +")
                       + QString::number(launchMs()) + QStringLiteral("ms cards=") + QString::number(signature.count)
                       + QStringLiteral(" overlay=") + (m_launchLibraryReady ? QStringLiteral("down") : QStringLiteral("up"))
                       + QStringLiteral(" set=") + signature.ids);
}

namespace {

bool countsForLaunch(const Product &product)
{
    return !Product::parkedProductIDs().contains(product.id.toLower()) && product.id != QLatin1String("orsel")
        && product.visibleFlag != false;
}

} // namespace

HubViewModel::LibrarySignature HubViewModel::launchLibrarySignature() const
{
    QStringList ids;
    for (const ProductItem &row : m_products) {
        if (countsForLaunch(row.product) && (row.product.isBackendOwned || row.product.isFree()))
            ids << row.product.id.toLower();
    }
    std::sort(ids.begin(), ids.end());
    return LibrarySignature{int(ids.size()), ids.join(QLatin1Char(','))};
}

QString HubViewModel::launchAnswerSignature() const
{
    QString text = QStringLiteral("v1|sub=");
    if (!m_subscription) {
        text += QStringLiteral("none");
    } else {
        text += (m_subscription->allAccess ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('/')
            + m_subscription->status + QLatin1Char('/') + m_subscription->plan.value_or(QStringLiteral("-"));
    }
    text += QLatin1Char('|');
    QStringList items;
    for (const ProductItem &row : m_products) {
        if (!countsForLaunch(row.product))
            continue;
        const bool owned = row.product.isBackendOwned;
        const bool inLibrary = owned || row.product.isFree();
        items << row.product.id.toLower() + QLatin1Char(':') + (inLibrary ? QLatin1Char('1') : QLatin1Char('0'))
                + (owned ? QLatin1Char('1') : QLatin1Char('0'));
    }
    std::sort(items.begin(), items.end());
    return text + items.join(QLatin1Char(','));
}

void HubViewModel::applyPackDirectory(const HubFetchResult<QList<SamplePackIndex>> &result)
{
    HubPackDirectory &directory = HubPackDirectory::shared();
    if (result.ok()) {
        directory.apply(*result.value, QStringLiteral("live"));
        return;
    }
    if (HubErrorClass::classify(result.error) == HubErrorClass::cancelled)
        return;
    if (directory.packs().isEmpty()) {
        if (const auto bytes = m_apiClient->responseCache().dataOfAnyAge(QStringLiteral("pack-directory"))) {
            try {
                const auto packs = APIClient::decodePayload<PackDirectoryResponse>(*bytes).packs;
                if (!packs.isEmpty()) {
                    directory.apply(packs, QStringLiteral("disk cache"));
                    return;
                }
            } catch (...) {
            }
        }
    }
    directory.markUnavailable(cleanMessage(result.error));
}

void HubViewModel::applyPackDownloads(const HubFetchResult<QList<PackDownloadRecord>> &result, const QString &email)
{
    HubPackDownloadLedger &ledger = *m_packDownloadLedger;
    if (result.ok()) {
        ledger.apply(*result.value, QStringLiteral("live"));
        return;
    }
    if (!ledger.hasAnswer()) {
        const auto bytes =
            m_apiClient->responseCache().dataOfAnyAge(APIClient::cacheName(QStringLiteral("pack-downloads"), email));
        if (bytes) {
            try {
                ledger.apply(APIClient::decodePayload<PackDownloadsResponse>(*bytes).downloads, QStringLiteral("disk cache"));
                return;
            } catch (...) {
            }
        }
    }
    ledger.markUnavailable(HubErrorClass::classify(result.error) == HubErrorClass::cancelled
                               ? QStringLiteral("request cancelled")
                               : cleanMessage(result.error));
}


QCoro::Task<void> HubViewModel::loadCachedDataThenRefresh()
{
    QPointer<HubViewModel> self(this);
    // While the keychain is read, the noted account's cached library is
    // drawn from disk alone; no request goes out while the stored session is
    // half read.
    std::optional<QString> drawnEarly;
    if (m_launchAccount && !m_storedSessionTaken) {
        const QString noted = *m_launchAccount;
        evaluateLaunchCacheCandidate();
        co_await loadCachedData();
        if (!self)
            co_return;
        if (!m_products.isEmpty())
            drawnEarly = noted;
    }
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
    // A library the noted account already drew stands for the same session.
    const bool drawn = drawnEarly && m_authStateVersion == version
        && drawnEarly->compare(session->email, Qt::CaseInsensitive) == 0 && !m_products.isEmpty();
    QCoro::Task<void> cacheDraw = drawn ? []() -> QCoro::Task<void> { co_return; }() : loadCachedData();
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
        // A visible request joins the running one, which then fails visibly.
        if (!silent)
            m_visibleRefreshWanted = true;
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
        m_visibleRefreshWanted = false;
        setIsRefreshInFlight(false);
    }
}
