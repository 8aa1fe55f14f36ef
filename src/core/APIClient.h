#pragma once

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
#include "core/JsonDecode.h"
#include "core/ResponseDiskCache.h"

class AuthService;
class CancellationToken;
class HubNetwork;

// The application's client of the maker's backend. Main thread only.
class APIClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIClient)

public:
    APIClient(const AppConfiguration &configuration, AuthService *authService, HubNetwork *network,
              QObject *parent = nullptr);

    const AppConfiguration &configuration() const { return m_configuration; }
    ResponseDiskCache &responseCache() { return m_responseCache; }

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

private:
    AppConfiguration m_configuration;
    AuthService *m_authService;
    HubNetwork *m_network;
    ResponseDiskCache m_responseCache;
};
