/*
 * Sends the application's backend requests and turns each outcome into answer bytes or an
 * APIError. data() fills a BackendCall with token, timeout and log lines, and exchange() sends it
 * under the client's lifetime token, the caller's token if given and, for calls that carry a
 * bearer token, the account token. Sign-out swaps the account token, and deletion cancels the
 * lifetime one. Error bodies are read for a reason, and the answer cache names are built here.
 */
#include "core/APIClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/SessionStore.h"

// The account token exists from the start, so cancelAccountRequests always has one to exchange and
// cancel.
APIClient::APIClient(const AppConfiguration &configuration, SessionStore *sessionStore, HubNetwork *network,
                     QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_sessionStore(sessionStore)
    , m_network(network)
    , m_accountRequests(std::make_unique<CancellationToken>())
{
}

APIClient::~APIClient()
{
    // Each request under way ends now, as cancelled; none resumes later
    // into this deleted client.
    m_lifetime.cancel();
}

void APIClient::cancelAccountRequests()
{
    // Replaced before the old token fires: a request made while the
    // cancelled ones end belongs to whoever signs in next.
    const std::unique_ptr<CancellationToken> ending =
        std::exchange(m_accountRequests, std::make_unique<CancellationToken>());
    ending->cancel();
}

APIError APIClient::unavailable()
{
    // Wraps a cancelled TransportError, so HubErrorClass::classify reports this failure as
    // cancelled rather than transient.
    const QString description = QStringLiteral("The request was cancelled.");
    return APIError::networkError(std::make_exception_ptr(TransportError(
                                      TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError, description)),
                                  description);
}

QCoro::Task<HttpAnswer> APIClient::exchange(BackendCall call, const CancellationToken *token)
{
    // The lifetime token is always present. The account token is added only when the call carries
    // a bearer token, so a sign-out leaves requests without a token running.
    QList<QPointer<const CancellationToken>> tokens{&m_lifetime};
    if (token)
        tokens.append(token);
    if (call.bearerToken)
        tokens.append(m_accountRequests.get());
    HttpAnswer answer;
    // A refused address becomes invalidURL. Any other exception becomes networkError, keeping the
    // original exception so classify can look inside it.
    try {
        answer = co_await BackendCall::send(m_network, std::move(call), tokens);
    } catch (const UnsupportedAddress &) {
        throw APIError::invalidURL();
    } catch (const TransportError &error) {
        throw APIError::networkError(std::current_exception(), error.description());
    } catch (const std::exception &error) {
        throw APIError::networkError(std::current_exception(), QString::fromUtf8(error.what()));
    }
    // A status of zero or below is not treated as an HTTP answer and gives invalidResponse.
    if (answer.statusCode <= 0)
        throw APIError::invalidResponse();
    co_return answer;
}

QCoro::Task<QByteArray> APIClient::data(QUrl url, QByteArray method, std::optional<QJsonObject> body,
                                        std::optional<QString> bearerToken, const CancellationToken *token)
{
    BackendCall call;
    call.url = url;
    call.method = method;
    call.body = body;
    // An explicit token wins, and only without one is the stored session asked. With neither, the
    // call goes out with no token and no account cancellation.
    call.bearerToken = bearerToken ? bearerToken : storedBearerToken();
    call.timeout = std::chrono::seconds(25);
    call.followRedirects = true;
    const QString line = QStringLiteral("[API] ") + QString::fromLatin1(method) + QLatin1Char(' ')
        + BackendCall::loggedAddress(url);
    call.requestLine = line;
    call.answerLine = line + QStringLiteral(" \u2192 ");
    call.logBody = true;
    call.failureLine = line + QStringLiteral(" transport error: ");

    const HttpAnswer answer = co_await exchange(std::move(call), token);
    // 401 is mapped before the 2xx test. Any other status outside 200–299 becomes backendResponse
    // with the reason read from the body.
    if (answer.statusCode == 401)
        throw APIError::unauthorized();
    if (answer.statusCode >= 200 && answer.statusCode <= 299)
        co_return answer.body;
    throw APIError::backendResponse(answer.statusCode, backendReason(answer.body), QString());
}

std::optional<QString> APIClient::storedBearerToken() const
{
    if (!m_sessionStore)
        return std::nullopt;
    const auto session = m_sessionStore->currentSession();
    if (session && session->accessToken)
        return session->accessToken;
    return std::nullopt;
}

std::optional<QString> APIClient::backendReason(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Malformed JSON or a non-object body gives nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    std::optional<QString> reason;
    std::optional<QString> status;
    for (const auto &[key, target] : {std::pair{QStringLiteral("reason"), &reason},
                                      std::pair{QStringLiteral("status"), &status}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        // A wrong type fails the whole error body, like a strict decoder.
        if (!value.isString())
            return std::nullopt;
        *target = value.toString();
    }
    // Reason wins over status. {"reason":"expired","status":"error"} gives "expired",
    // {"status":"error"} gives "error", and a null value counts as absent.
    return reason ? reason : status;
}

QString APIClient::cacheName(const QString &prefix, const QString &email)
{
    // The e-mail goes through filteredKey before it joins the prefix, e.g. "subscription-"
    // followed by the filtered e-mail.
    return prefix + QLatin1Char('-') + ResponseDiskCache::filteredKey(email);
}

QString APIClient::packSamplesCacheName(const QString &product, int page)
{
    return QStringLiteral("pack-samples-") + ResponseDiskCache::filteredKey(product) + QLatin1Char('-')
        + QString::number(page);
}

void APIClient::storeLaunchAnswer(const QString &text, const QString &email)
{
    m_responseCache.store(text.toUtf8(), cacheName(QStringLiteral("launch-answer"), email));
}
