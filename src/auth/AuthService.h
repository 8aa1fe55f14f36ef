#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/AuthError.h"
#include "core/AppConfiguration.h"
#include "core/BackendCall.h"
#include "core/Cancellation.h"
#include "core/SessionStore.h"

class HubNetwork;

// The legal document versions a sign-in accepts.
struct LegalVersions
{
    struct Document
    {
        std::optional<QString> version;
        std::optional<QString> urlString;
        bool operator==(const Document &) const = default;
        static Document fromJson(const QJsonValue &value);
    };

    std::optional<QString> termsPrivacyVersion;
    std::optional<Document> terms;
    std::optional<Document> privacy;

    bool operator==(const LegalVersions &) const = default;
    static LegalVersions fromJson(const QJsonValue &value);
};

// The client of the backend's sign-in endpoints. Its requests carry no
// "Authorization" header and use no answer cache; a successful sign-in lands
// in the session store. Deleting it ends its requests under way: each fails
// as networkFailed and saves nothing.
class AuthService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthService)

public:
    AuthService(const AppConfiguration &configuration, SessionStore *sessionStore, HubNetwork *network,
                QObject *parent = nullptr);
    ~AuthService() override;

    const AppConfiguration &configuration() const { return m_configuration; }
    SessionStore *sessionStore() const { return m_sessionStore; }

    QCoro::Task<std::optional<LegalVersions>> legalVersions();
    QCoro::Task<bool> googleIsConfigured();
    std::optional<QUrl> googleStartURL(const QString &challenge, const QString &state) const;
    QCoro::Task<void> sendLoginCode(QString email);
    QCoro::Task<UserSession> verifyLoginCode(QString email, QString code, std::optional<QString> acceptTermsVersion,
                                             bool newsletterOptIn);
    QCoro::Task<UserSession> googleFinish(QString code, QString verifier, std::optional<QString> acceptTermsVersion,
                                          bool newsletterOptIn);

    // The reason word's error, or nothing for a word this client does not know.
    static std::optional<AuthError> knownReason(const std::optional<QString> &reason);
    static AuthError mapBackendError(int statusCode, const QByteArray &data);
    // "hub-mac"; the backend knows the desktop client by this word.
    static QString clientName();
    // The application's short version, or empty.
    static QString clientVersion();

private:
    QCoro::Task<QByteArray> backendData(QString path, QJsonObject body);
    // The sign-in client's two GETs: 8 seconds, the default cache policy, no
    // "Authorization". A failure is logged under `label` and gives nothing;
    // any HTTP answer is returned as it came.
    QCoro::Task<std::optional<HttpAnswer>> probe(QUrl url, QString label);
    static void assertOk(const QByteArray &data, const QString &context);
    template<typename T>
    static T decodeEnvelope(const QByteArray &data, const QString &context);
    std::optional<QUrl> addressFor(const QString &path) const;

    AppConfiguration m_configuration;
    SessionStore *m_sessionStore;
    HubNetwork *m_network;
    // Cancelled when the client is deleted.
    CancellationToken m_lifetime;
};
