#include "core/APIClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include "account/AuthService.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/SessionStore.h"

namespace {

constexpr qsizetype loggedBodyCharacters = 500;

// The answer for the log: its first 500 characters, or "<binary NB>" for
// bytes that are not UTF-8. Cut before the redaction; the token rule of the
// redaction also masks a value whose closing quote was cut off.
QString bodyForLog(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("<binary %1B>").arg(bytes.size());
    if (text.size() <= loggedBodyCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < loggedBodyCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
        ++count;
    }
    return text.left(end);
}

} // namespace

APIClient::APIClient(const AppConfiguration &configuration, AuthService *authService, HubNetwork *network,
                     QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_authService(authService)
    , m_network(network)
{
}

QCoro::Task<QByteArray> APIClient::data(QUrl url, QByteArray method, std::optional<QJsonObject> body,
                                        std::optional<QString> bearerToken, const CancellationToken *token)
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = std::chrono::seconds(25);
    request.ignoreCaches = true;
    request.followRedirects = true;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));

    request.bearerToken = bearerToken ? bearerToken : storedBearerToken();
    if (body) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    const QString methodText = QString::fromLatin1(method);
    const QString address = HubLog::redact(url.toString(QUrl::FullyEncoded));
    HubFileLog::append(QStringLiteral("[API] ") + methodText + QLatin1Char(' ') + address);

    HttpAnswer answer;
    try {
        answer = co_await m_network->send(request, token);
    } catch (const UnsupportedAddress &) {
        throw APIError::invalidURL();
    } catch (const TransportError &error) {
        HubFileLog::append(QStringLiteral("[API] ") + methodText + QLatin1Char(' ') + address
                           + QStringLiteral(" transport error: ") + HubLog::redact(error.description()));
        throw APIError::networkError(std::current_exception(), error.description());
    } catch (const std::exception &error) {
        const QString description = QString::fromUtf8(error.what());
        HubFileLog::append(QStringLiteral("[API] ") + methodText + QLatin1Char(' ') + address
                           + QStringLiteral(" transport error: ") + HubLog::redact(description));
        throw APIError::networkError(std::current_exception(), description);
    }

    if (answer.statusCode <= 0)
        throw APIError::invalidResponse();

    HubFileLog::append(QStringLiteral("[API] ") + methodText + QLatin1Char(' ') + address + QStringLiteral(" \u2192 ")
                       + QString::number(answer.statusCode) + QStringLiteral(" body: ")
                       + HubLog::redact(bodyForLog(answer.body)));

    if (answer.statusCode == 401)
        throw APIError::unauthorized();
    if (answer.statusCode >= 200 && answer.statusCode <= 299)
        co_return answer.body;
    throw APIError::backendResponse(answer.statusCode, backendReason(answer.body), QString());
}

std::optional<QString> APIClient::storedBearerToken() const
{
    if (!m_authService || !m_authService->sessionStore())
        return std::nullopt;
    const auto session = m_authService->sessionStore()->currentSession();
    if (session && session->accessToken)
        return session->accessToken;
    return std::nullopt;
}

std::optional<QString> APIClient::backendReason(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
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
    return reason ? reason : status;
}

QString APIClient::cacheName(const QString &prefix, const QString &email)
{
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
