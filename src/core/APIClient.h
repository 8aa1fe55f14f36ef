#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/APIEnvelope.h"
#include "core/APIError.h"
#include "core/AppConfiguration.h"
#include "core/BackendCall.h"
#include "core/BankManifestResponse.h"
#include "core/BrellEngineRelease.h"
#include "core/Cancellation.h"
#include "core/HubVersionRecord.h"
#include "core/JsonDecode.h"
#include "core/OwnedProduct.h"
#include "core/PackAddressIntent.h"
#include "core/PackDownloadRecord.h"
#include "core/Product.h"
#include "core/ResponseDiskCache.h"
#include "core/SamplePackIndex.h"
#include "core/SampleRow.h"
#include "core/Subscription.h"

class HubNetwork;
class SessionStore;
struct HttpAnswer;

// The application's client of the maker's backend. Main thread only.
//
// Its requests never outlive it: deleting the client cancels every request
// still under way, and each one ends as a cancelled network error
// (APIError::Kind::networkError) without touching the deleted client.
class APIClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIClient)

public:
    // The stored session of `sessionStore` gives the bearer token.
    APIClient(const AppConfiguration &configuration, SessionStore *sessionStore, HubNetwork *network,
              QObject *parent = nullptr);
    ~APIClient() override;

    const AppConfiguration &configuration() const { return m_configuration; }
    ResponseDiskCache &responseCache() { return m_responseCache; }

    // Sign-out: cancels every request under way that carries the account's
    // token (they end as cancelled and store nothing); later requests are
    // not affected.
    void cancelAccountRequests();

    // The request core every backend call goes through: answer bytes of a
    // 2xx answer, else APIError. Without `bearerToken` the stored session's
    // token is used; either way the token goes only to the API origin.
    QCoro::Task<QByteArray> data(QUrl url, QByteArray method, std::optional<QJsonObject> body = std::nullopt,
                                 std::optional<QString> bearerToken = std::nullopt,
                                 const CancellationToken *token = nullptr);

    // Unwraps an enveloped answer: the data of an "ok" envelope, else
    // backendResponse(200, reason); bytes that do not decode give decodingError.
    template<typename T>
    static T decodePayload(const QByteArray &bytes)
    {
        std::optional<APIEnvelope<T>> envelope;
        try {
            envelope = APIEnvelope<T>::fromBytes(bytes);
        } catch (const DecodingError &error) {
            throw APIError::decodingError(std::current_exception(), error.description());
        }
        if (envelope->ok && envelope->data)
            return *envelope->data;
        throw APIError::backendResponse(200, envelope->reason, QString());
    }

    // "reason" of an error body, else its "status", else nothing.
    static std::optional<QString> backendReason(const QByteArray &bytes);

    // Answer cache names.
    static QString cacheName(const QString &prefix, const QString &email);
    static QString packSamplesCacheName(const QString &product, int page);
    void storeLaunchAnswer(const QString &text, const QString &email);
    std::optional<Subscription> getCachedSubscription(const QString &email, int maxAgeDays);

    // Catalogue and account endpoints. Each successful answer is kept in the
    // answer cache under its name before the record is returned.
    QCoro::Task<QList<Product>> getProductsManifest(const CancellationToken *token = nullptr);
    QCoro::Task<QList<OwnedProduct>> getOwnedProducts(QString email, const CancellationToken *token = nullptr);
    QCoro::Task<Subscription> getSubscription(QString email, const CancellationToken *token = nullptr);
    QCoro::Task<HubVersionRecord> getProductVersion(QString product, const CancellationToken *token = nullptr);
    QCoro::Task<QList<SamplePackIndex>> getPackDirectory(const CancellationToken *token = nullptr);
    QCoro::Task<QList<PackDownloadRecord>> getPackDownloads(QString email, const CancellationToken *token = nullptr);
    QCoro::Task<QList<SampleRow>> getPackSamples(QString product, const CancellationToken *token = nullptr);
    // The sample list rebuilt from the cached pages alone; never fails.
    std::optional<QList<SampleRow>> getCachedPackSamples(const QString &product) const;
    // Throws DecodingError for an answer that does not read, ContentError
    // when the product's banks are refused.
    QCoro::Task<QList<BankManifestEntry>> getBankManifest(QString product, const CancellationToken *token = nullptr);

    // Signed addresses: the redirection is read, not followed.
    QCoro::Task<QUrl> resolvePackDownloadURL(QString endpoint, PackAddressIntent intent,
                                             const CancellationToken *token = nullptr);
    QCoro::Task<BrellEngineRelease> resolveBrellEngine(QString platform, const CancellationToken *token = nullptr);

    static constexpr int firstSamplesPage = 1;
    static constexpr int lastSamplesPage = 40;

private:
    // Every request of this client goes out here: sent with the caller's,
    // the account's and the client's own tokens; failures become APIError.
    QCoro::Task<HttpAnswer> exchange(BackendCall call, const CancellationToken *token);
    // The failure of a request whose client went away while it waited.
    static APIError unavailable();
    // The API base with `path` appended to its path and the query replaced.
    std::optional<QUrl> endpointURL(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;
    template<typename T>
    QCoro::Task<T> getEnveloped(QUrl url, QString cacheName, const CancellationToken *token);
    // The redirection answer of a signed-address request; `label` names it in the log.
    QCoro::Task<QUrl> signedRedirect(QUrl address, QString label, const CancellationToken *token,
                                     HttpAnswer *answerOut);
    std::optional<QString> storedBearerToken() const;

    AppConfiguration m_configuration;
    SessionStore *m_sessionStore;
    HubNetwork *m_network;
    ResponseDiskCache m_responseCache;
    // Cancelled when the client is deleted.
    CancellationToken m_lifetime;
    // Cancelled (and replaced) by cancelAccountRequests().
    std::unique_ptr<CancellationToken> m_accountRequests;
};
