#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class CancellationToken;

// One request as the backend clients describe it.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent as "Authorization: Bearer <token>" only where HubNetwork allows
    // (see mayCarryBearer); an empty token still makes the header.
    std::optional<QString> bearerToken;
    // The longest the request may go without receiving data.
    std::chrono::milliseconds timeout{25000};
    // Bypass every cache (the backend client); otherwise the default policy.
    bool ignoreCaches = true;
    // Follow redirections; when false the redirection answer itself is returned.
    bool followRedirects = true;
    // No cookies are sent or kept (a private, throw-away session).
    bool ephemeral = false;
};

// An HTTP answer: status, headers and the whole body.
struct HttpAnswer
{
    int statusCode = 0;
    QByteArray body;
    QUrl url; // the address that gave this answer (after redirections)
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// The address cannot be requested at all (no address, or a scheme other
// than http and https).
class UnsupportedAddress final : public std::exception
{
public:
    const char *what() const noexcept override { return "The address cannot be requested."; }
};

// All network policy of the application in one place: the one
// QNetworkAccessManager, no HTTP cache, time-outs, redirections, the answer
// size limit and where the bearer token may go.
//
// The token goes only to the API base's own origin (scheme, host and port),
// and over plain http only when that host is a loopback address. Every
// redirection hop is checked again, so a redirection or an address taken
// from answer data never carries the token to another host. A request body
// follows a redirection (307, 308) only to that same origin.
//
// Deleting it aborts every reply still under way first, so each waiting
// request ends as cancelled instead of waiting for ever.
class HubNetwork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubNetwork)

public:
    explicit HubNetwork(const QUrl &apiBase, QObject *parent = nullptr);
    ~HubNetwork() override;

    // Sends the request and waits for the whole answer. Throws
    // UnsupportedAddress before sending, or TransportError when no HTTP
    // answer arrived (connection failure, time-out, cancellation through
    // `token` or by deleting this object, a body over the size limit, a
    // redirection that cannot be followed safely).
    QCoro::Task<HttpAnswer> send(HttpRequest request, const CancellationToken *token = nullptr);

    // Streaming (HubNetworkStream.cpp): starts a request whose answer the
    // caller reads as it arrives (status and headers first, then the body in
    // chunks) and may abort at any moment. It never carries a bearer token or
    // cookies, bypasses every cache and does not follow redirections; the
    // time-out and the address check are those of send(). The caller owns
    // the reply (deleteLater). Throws UnsupportedAddress.
    QNetworkReply *openStream(const HttpRequest &request);

    bool mayCarryBearer(const QUrl &url) const;
    static bool isLoopbackHost(const QString &host);

    // Tests: every request time-out is replaced by this one.
    void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) { m_timeoutOverride = timeout; }
    // Answers larger than this fail as TransportError::Kind::tooLarge.
    void setMaximumAnswerBytes(qint64 bytes) { m_maximumAnswerBytes = bytes; }
    qint64 maximumAnswerBytes() const { return m_maximumAnswerBytes; }

    static constexpr int maximumRedirections = 10;

private:
    QNetworkAccessManager m_manager;
    QList<QPointer<QNetworkReply>> m_replies; // under way, aborted on deletion
    bool m_closing = false;
    QUrl m_apiBase;
    std::optional<std::chrono::milliseconds> m_timeoutOverride;
    qint64 m_maximumAnswerBytes = 64LL * 1024 * 1024;
};
