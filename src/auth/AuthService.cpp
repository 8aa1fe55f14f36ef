/*
 * Implements the desktop client's sign-in calls to the backend: sending an e-mail code, verifying
 * it, finishing a browser sign-in, and two GETs for the legal versions and the browser-start
 * check. Each POST goes through backendData. It builds the address from the configured API base,
 * sends the call with the lifetime token, and turns any non-2xx answer into an AuthError through
 * mapBackendError and knownReason. A 2xx body is then checked by assertOk or decodeEnvelope. A
 * verified token becomes a UserSession saved in the session store. Deleting the service cancels
 * m_lifetime, so calls under way fail instead of saving.
 */
#include "auth/AuthService.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include "core/APIEnvelope.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/JsonDecode.h"
#include "core/NetworkWait.h"

namespace {

// The three POSTs get 25 seconds; the two GETs sent through probe get 8.
constexpr auto postTimeout = std::chrono::seconds(25);
constexpr auto probeTimeout = std::chrono::seconds(8);

// "data" of the token answer of code verification and browser finish.
struct TokenData
{
    QString token;
    std::optional<QString> email;

    // A body that is not an object, or has no string "token", fails the decode; "email" may be
    // absent and then stays empty.
    static TokenData fromJson(const QJsonValue &value)
    {
        const QJsonObject object = JsonDecode::requireObject(value);
        TokenData data;
        data.token = JsonDecode::requiredString(object, QStringLiteral("token"));
        data.email = JsonDecode::optionalString(object, QStringLiteral("email"));
        return data;
    }
};

// The reason word of a refused POST; a body that is not such an object has none.
std::optional<QString> errorBodyReason(const QByteArray &data)
{
    // Any parse or shape failure gives no reason, so mapBackendError falls back to the status code
    // alone.
    try {
        const QJsonObject object = JsonDecode::requireObject(JsonDecode::parse(data));
        return JsonDecode::optionalString(object, QStringLiteral("reason"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Six user-perceived characters, each a number in the Unicode sense (so
// full-width digits count too).
bool isSixDigitCode(const QString &code)
{
    // An empty code is refused at once, before any boundary search.
    if (code.isEmpty())
        return false;
    // Walks grapheme clusters, and each must be a single code point, so a digit carrying a
    // combining mark (two scalars) fails. For example, "123456" gives six one-scalar clusters and
    // count 6, so it is accepted; "1234567" reaches count 7 and is refused.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
    qsizetype start = 0;
    int count = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // toUcs4 joins a surrogate pair into one scalar, so a digit outside the BMP still counts
        // as one.
        const QList<uint> scalars = code.mid(start, end - start).toUcs4();
        if (scalars.size() != 1 || !QChar::isNumber(char32_t(scalars.first())))
            return false;
        ++count;
        start = end;
    }
    return count == 6;
}

// The consent line's own addresses, for the log when the backend names none.
QString builtInLegalAddress(const QString &path)
{
    // For example, the path "/legal/terms" is appended directly to the fallback web origin.
    return AppConfiguration::fallbackWebOrigin() + path;
}

// The backend's address is used only if it parses strictly and has a scheme; a relative
// "legal/terms" falls back to the built-in address.
QString loggedAddress(const std::optional<LegalVersions::Document> &document, const QString &fallbackPath)
{
    if (document && document->urlString) {
        const QUrl url(*document->urlString, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url.toString();
    }
    return builtInLegalAddress(fallbackPath);
}

} // namespace

// Both fields are optional; only a value that is not an object fails.
LegalVersions::Document LegalVersions::Document::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    Document document;
    document.version = JsonDecode::optionalString(object, QStringLiteral("version"));
    document.urlString = JsonDecode::optionalString(object, QStringLiteral("url"));
    return document;
}

LegalVersions LegalVersions::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    LegalVersions versions;
    versions.termsPrivacyVersion = JsonDecode::optionalString(object, QStringLiteral("terms_privacy_version"));
    // Terms and privacy are decoded the same way: an absent key leaves the optional empty, and a
    // present one is decoded through JsonDecode::nested under its key.
    for (const auto &[key, target] : {std::pair{QStringLiteral("terms"), &versions.terms},
                                      std::pair{QStringLiteral("privacy"), &versions.privacy}}) {
        if (!JsonDecode::isAbsent(object, key))
            *target = JsonDecode::nested(key, [&] { return Document::fromJson(object.value(key)); });
    }
    return versions;
}

AuthService::AuthService(const AppConfiguration &configuration, SessionStore *sessionStore, HubNetwork *network,
                         QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_sessionStore(sessionStore)
    , m_network(network)
{
}

AuthService::~AuthService()
{
    // Cancelling here makes requests under way end; verifyLoginCode and googleFinish also check
    // their QPointer after resuming, so nothing is saved after deletion.
    m_lifetime.cancel();
}

// Every exception is caught here, so the caller sees only an answer or nothing. A non-2xx HTTP
// answer is still returned for the caller to judge.
QCoro::Task<std::optional<HttpAnswer>> AuthService::probe(QUrl url, QString label)
{
    BackendCall call;
    call.url = url;
    call.timeout = probeTimeout;
    call.ignoreCaches = false;
    call.failureLine = QStringLiteral("[Auth] ") + label + QStringLiteral(" failed: ");
    const QList<QPointer<const CancellationToken>> tokens{&m_lifetime};
    try {
        co_return co_await BackendCall::send(m_network, std::move(call), tokens);
    } catch (const UnsupportedAddress &error) {
        // An unsupported address's message is logged as is; any other exception's message is
        // redacted first.
        HubFileLog::append(QStringLiteral("[Auth] ") + label + QStringLiteral(" failed: ")
                           + QString::fromUtf8(error.what()));
    } catch (const TransportError &) {
        // Logged by the call.
    } catch (const std::exception &error) {
        HubFileLog::append(QStringLiteral("[Auth] ") + label + QStringLiteral(" failed: ")
                           + HubLog::redact(QString::fromUtf8(error.what())));
    }
    co_return std::nullopt;
}

QString AuthService::clientName()
{
    return QStringLiteral("hub-mac");
}

QString AuthService::clientVersion()
{
    return HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
}

std::optional<QUrl> AuthService::addressFor(const QString &path) const
{
    if (!m_configuration.apiBaseURL.isValid() || m_configuration.apiBaseURL.isEmpty())
        return std::nullopt;
    const QUrl address = m_configuration.apiBaseURL.resolved(QUrl(path));
    if (!address.isValid() || address.isRelative())
        return std::nullopt;
    return address;
}

// Several backend words fold into one case; for example, "code_locked" reads as expiredOTP and
// "too_many_requests" as emailSendFailed.
std::optional<AuthError> AuthService::knownReason(const std::optional<QString> &reason)
{
    if (!reason)
        return std::nullopt;
    const QString &word = *reason;
    if (word == QLatin1String("consent_required"))
        return AuthError(AuthError::Case::consentRequired);
    if (word == QLatin1String("invalid_code") || word == QLatin1String("invalid_email_or_code")
        || word == QLatin1String("invalid_email"))
        return AuthError(AuthError::Case::invalidOTP);
    if (word == QLatin1String("code_expired") || word == QLatin1String("code_locked"))
        return AuthError(AuthError::Case::expiredOTP);
    if (word == QLatin1String("too_many_requests"))
        return AuthError(AuthError::Case::emailSendFailed);
    return std::nullopt;
}

// A known reason word wins over the status. A 400 with "code_expired" gives expiredOTP, a 400 with
// no readable body gives invalidOTP, and a 500 gives verificationFailed.
AuthError AuthService::mapBackendError(int statusCode, const QByteArray &data)
{
    if (const auto known = knownReason(errorBodyReason(data)))
        return *known;
    switch (statusCode) {
    case 400:
    case 401:
    case 403:
    case 422:
        return AuthError(AuthError::Case::invalidOTP);
    case 410:
        return AuthError(AuthError::Case::expiredOTP);
    case 429:
        return AuthError(AuthError::Case::emailSendFailed);
    default:
        return AuthError(AuthError::Case::verificationFailed);
    }
}

// The body must be an object with a boolean "ok", or the call counts as decodingFailed. When "ok"
// is false, a known reason is thrown, and otherwise verificationFailed.
void AuthService::assertOk(const QByteArray &data, const QString &)
{
    bool ok = false;
    std::optional<QString> reason;
    try {
        const QJsonObject object = JsonDecode::requireObject(JsonDecode::parse(data));
        ok = JsonDecode::requiredBool(object, QStringLiteral("ok"));
        reason = JsonDecode::optionalString(object, QStringLiteral("reason"));
    } catch (const DecodingError &) {
        throw AuthError(AuthError::Case::decodingFailed);
    }
    if (ok)
        return;
    if (const auto known = knownReason(reason))
        throw *known;
    throw AuthError(AuthError::Case::verificationFailed);
}

// Same rules as assertOk, but "ok" without "data" also counts as refused, so it throws the known
// reason or verificationFailed.
template<typename T>
T AuthService::decodeEnvelope(const QByteArray &data, const QString &)
{
    std::optional<APIEnvelope<T>> envelope;
    try {
        envelope = APIEnvelope<T>::fromBytes(data);
    } catch (const DecodingError &) {
        throw AuthError(AuthError::Case::decodingFailed);
    }
    if (envelope->ok && envelope->data)
        return *envelope->data;
    if (const auto known = knownReason(envelope->reason))
        throw *known;
    throw AuthError(AuthError::Case::verificationFailed);
}

// A missing address throws invalidResponse before any request is made. Every transport failure
// except an unsupported address, cancellation included, becomes networkFailed.
QCoro::Task<QByteArray> AuthService::backendData(QString path, QJsonObject body)
{
    const auto address = addressFor(path);
    if (!address)
        throw AuthError(AuthError::Case::invalidResponse);

    BackendCall call;
    call.url = *address;
    call.method = "POST";
    call.body = body;
    call.timeout = postTimeout;
    call.ignoreCaches = false;
    // The path is redacted before it enters the request, answer and failure log lines.
    const QString loggedPath = HubLog::redact(address->path());
    call.requestLine = QStringLiteral("[Auth] POST ") + loggedPath;
    call.answerLine = QStringLiteral("[Auth] ") + loggedPath + QStringLiteral(" \u2192 ");
    call.failureLine = QStringLiteral("[Auth] ") + loggedPath + QStringLiteral(" failed: ");

    const QList<QPointer<const CancellationToken>> tokens{&m_lifetime};
    HttpAnswer answer;
    try {
        answer = co_await BackendCall::send(m_network, std::move(call), tokens);
    } catch (const UnsupportedAddress &) {
        throw AuthError(AuthError::Case::invalidResponse);
    } catch (...) {
        throw AuthError(AuthError::Case::networkFailed);
    }
    // A status of zero or below means no HTTP response was read.
    if (answer.statusCode <= 0)
        throw AuthError(AuthError::Case::invalidResponse);
    if (answer.statusCode >= 200 && answer.statusCode <= 299)
        co_return answer.body;
    throw mapBackendError(answer.statusCode, answer.body);
}

QCoro::Task<void> AuthService::sendLoginCode(QString email)
{
    const QString path = QStringLiteral("/api/sendHubLoginCode");
    const QJsonObject body{{QStringLiteral("email"), email}};
    const QByteArray data = co_await backendData(path, body);
    assertOk(data, QStringLiteral("sendHubLoginCode"));
}

QCoro::Task<UserSession> AuthService::verifyLoginCode(QString email, QString code,
                                                      std::optional<QString> acceptTermsVersion,
                                                      bool newsletterOptIn)
{
    // The trimmed code is both the code checked and the code sent, so surrounding spaces never
    // reach the backend.
    const QString trimmed = code.trimmed();
    if (!isSixDigitCode(trimmed))
        throw AuthError(AuthError::Case::invalidCode);

    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("code"), trimmed},
                     {QStringLiteral("client"), clientName()},
                     {QStringLiteral("client_version"), clientVersion()},
                     {QStringLiteral("newsletter_opt_in"), newsletterOptIn}};
    if (acceptTermsVersion)
        body.insert(QStringLiteral("accept_terms_version"), *acceptTermsVersion);

    // Guards the resume after the await: if the service was deleted meanwhile, the call fails as
    // networkFailed and the session store is not touched.
    QPointer<AuthService> self(this);
    const QString path = QStringLiteral("/api/verifyHubLoginCode");
    const QByteArray data = co_await backendData(path, body);
    if (!self)
        throw AuthError(AuthError::Case::networkFailed);
    const TokenData token = decodeEnvelope<TokenData>(data, QStringLiteral("verifyHubLoginCode"));
    // A successful envelope with an empty token is treated as a wrong code.
    if (token.token.isEmpty())
        throw AuthError(AuthError::Case::invalidOTP);

    UserSession session;
    session.accessToken = token.token;
    // An empty address in the answer would name no account at all (and make
    // every per-account cache name the same); it counts as absent.
    session.email = token.email && !token.email->trimmed().isEmpty() ? *token.email : email;
    m_sessionStore->save(session);
    co_return session;
}

// The code and verifier come from the browser round trip. Answers that read as a wrong, expired or
// refused code become googleFailed, while network and address errors pass through unchanged.
QCoro::Task<UserSession> AuthService::googleFinish(QString code, QString verifier,
                                                   std::optional<QString> acceptTermsVersion, bool newsletterOptIn)
{
    QJsonObject body{{QStringLiteral("code"), code},
                     {QStringLiteral("verifier"), verifier},
                     {QStringLiteral("client"), clientName()},
                     {QStringLiteral("client_version"), clientVersion()},
                     {QStringLiteral("newsletter_opt_in"), newsletterOptIn}};
    if (acceptTermsVersion)
        body.insert(QStringLiteral("accept_terms_version"), *acceptTermsVersion);

    QPointer<AuthService> self(this);
    QByteArray data;
    try {
        const QString path = QStringLiteral("/api/googleFinish");
        data = co_await backendData(path, body);
    } catch (const AuthError &error) {
        switch (error.errorCase()) {
        case AuthError::Case::invalidOTP:
        case AuthError::Case::expiredOTP:
        case AuthError::Case::verificationFailed:
            throw AuthError(AuthError::Case::googleFailed);
        default:
            throw;
        }
    }
    if (!self)
        throw AuthError(AuthError::Case::networkFailed);
    const TokenData token = decodeEnvelope<TokenData>(data, QStringLiteral("googleFinish"));
    // There is no typed address to fall back on here, so an answer without a non-blank e-mail
    // fails the sign-in.
    if (token.token.isEmpty() || !token.email || token.email->trimmed().isEmpty())
        throw AuthError(AuthError::Case::googleFailed);

    UserSession session;
    session.accessToken = token.token;
    session.email = *token.email;
    m_sessionStore->save(session);
    co_return session;
}

// Each way of failing is logged and gives nothing, so the caller can tell only "versions" from
// "none".
QCoro::Task<std::optional<LegalVersions>> AuthService::legalVersions()
{
    const auto address = addressFor(QStringLiteral("/api/legalVersions"));
    if (!address) {
        HubFileLog::append(QStringLiteral("[Auth] legalVersions: the address could not be built"));
        co_return std::nullopt;
    }
    const std::optional<HttpAnswer> reply = co_await probe(*address, QStringLiteral("legalVersions"));
    if (!reply)
        co_return std::nullopt;
    const HttpAnswer &answer = *reply;
    if (answer.statusCode <= 0) {
        HubFileLog::append(QStringLiteral("[Auth] legalVersions: no HTTP response"));
        co_return std::nullopt;
    }
    if (answer.statusCode < 200 || answer.statusCode > 299) {
        HubFileLog::append(QStringLiteral("[Auth] legalVersions \u2192 ") + QString::number(answer.statusCode)
                           + QStringLiteral(" (no version to send)"));
        co_return std::nullopt;
    }
    std::optional<LegalVersions> versions;
    try {
        const auto envelope = APIEnvelope<LegalVersions>::fromBytes(answer.body);
        if (envelope.ok && envelope.data)
            versions = envelope.data;
    } catch (const DecodingError &) {
    }
    if (!versions) {
        HubFileLog::append(QStringLiteral("[Auth] legalVersions: the response could not be read"));
        co_return std::nullopt;
    }
    // Without the combined stamp there is no version to accept, so the whole answer is dropped
    // even if the documents were read.
    if (!versions->termsPrivacyVersion) {
        HubFileLog::append(QStringLiteral("[Auth] legalVersions: the payload carried no terms_privacy_version"));
        co_return std::nullopt;
    }
    // Both addresses go through loggedAddress, so the log names the built-in address when the
    // backend gave none or an unusable one.
    HubFileLog::append(QStringLiteral("[Auth] legalVersions \u2192 stamp=") + HubLog::redact(*versions->termsPrivacyVersion)
                       + QStringLiteral(" terms=") + HubLog::redact(loggedAddress(versions->terms, QStringLiteral("/legal/terms")))
                       + QStringLiteral(" privacy=")
                       + HubLog::redact(loggedAddress(versions->privacy, QStringLiteral("/legal/privacy-policy"))));
    co_return versions;
}

// Only an HTTP 503 reports browser sign-in as off. No answer, or any other status such as 404,
// counts as configured, so a flaky network does not hide the door.
QCoro::Task<bool> AuthService::googleIsConfigured()
{
    const std::optional<HttpAnswer> reply =
        co_await probe(m_configuration.googleStartURL, QStringLiteral("googleStart probe"));
    if (!reply)
        co_return true;
    const HttpAnswer &answer = *reply;
    if (answer.statusCode <= 0)
        co_return true;
    HubFileLog::append(QStringLiteral("[Auth] googleStart probe \u2192 ") + QString::number(answer.statusCode));
    co_return answer.statusCode != 503;
}

// setQuery replaces any query already on the configured start address with just challenge and
// state; an invalid or empty start address gives nothing.
std::optional<QUrl> AuthService::googleStartURL(const QString &challenge, const QString &state) const
{
    QUrl url = m_configuration.googleStartURL;
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("challenge"), challenge);
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
