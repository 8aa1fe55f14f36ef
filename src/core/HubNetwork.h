#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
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

// A transfer written to a file as it arrived: the status and headers of the
// last answer (after redirections) and how many body bytes went to the file.
struct HttpFileAnswer
{
    int statusCode = 0;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 bytesWritten = 0;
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

    // Sends the request and streams the body of a 2xx answer into
    // `destination` as it arrives (a new file created exclusively: a file or
    // link already at that name is removed first, never written through),
    // never holding it in
    // memory; the body of any other answer is read and dropped, and then no
    // file is made. `onBytes(received, expected)` follows the 2xx body
    // (expected is -1 when the size is not announced). A body larger than
    // `maximumBytes` (when positive) fails as TransportError::Kind::tooLarge.
    // A file that cannot be written fails as TransportError::Kind::failed.
    // Redirections are followed as by send(). A download never carries the
    // bearer token (`request.bearerToken` is ignored). Deleting this object
    // ends it as cancelled. After a failure the partial file may remain; the
    // caller removes it.
    using ByteProgress = std::function<void(qint64 received, qint64 expected)>;
    QCoro::Task<HttpFileAnswer> download(HttpRequest request, QString destination, ByteProgress onBytes = {},
                                         qint64 maximumBytes = -1, const CancellationToken *token = nullptr);

    // Streaming (HubNetworkStream.cpp): starts a request whose answer the
    // caller reads as it arrives (status and headers first, then the body in
    // chunks) and may abort at any moment. It never carries a bearer token or
    // cookies, bypasses every cache and does not follow redirections (the caller does, through
    // nextStreamAddress, so each answer is judged as it arrives); the
    // time-out and the address check are those of send(). The caller owns
    // the reply (deleteLater). Throws UnsupportedAddress.
    QNetworkReply *openStream(const HttpRequest &request);
    // The address a streaming caller asks next after a redirection from
    // `from` with `location` on hop `hop` (0 for the first answer). Throws
    // TransportError when it may not be followed: not a web address, https
    // to plain http, or more than maximumStreamRedirections hops.
    static QUrl nextStreamAddress(const QUrl &from, const QByteArray &location, int hop);

    bool mayCarryBearer(const QUrl &url) const;
    static bool isLoopbackHost(const QString &host);

    // Tests: every request time-out is replaced by this one.
    void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) { m_timeoutOverride = timeout; }
    // Answers larger than this fail as TransportError::Kind::tooLarge.
    void setMaximumAnswerBytes(qint64 bytes) { m_maximumAnswerBytes = bytes; }
    qint64 maximumAnswerBytes() const { return m_maximumAnswerBytes; }

    static constexpr int maximumRedirections = 10;
    static constexpr int maximumStreamRedirections = 5;

private:
    QNetworkRequest prepare(const HttpRequest &request) const;
    // Waits for a reply of this network's manager, keeping it among the
    // replies aborted on deletion meanwhile. Throws the cancelled
    // TransportError when this object was deleted before the reply ended.
    QCoro::Task<void> waitForReply(QNetworkReply *reply, const CancellationToken *token);
    // Turns `request` into the request for the redirection that answered it
    // with `status` and `location` on hop `hop`: the checked next address, a
    // redirected POST turned into a GET as browsers do, a body kept only
    // towards the API origin. Throws TransportError when it cannot be
    // followed safely.
    void redirect(HttpRequest &request, int status, const QByteArray &location, int hop) const;

    QNetworkAccessManager m_manager;
    QList<QPointer<QNetworkReply>> m_replies; // under way, aborted on deletion
    bool m_closing = false;
    QUrl m_apiBase;
    std::optional<std::chrono::milliseconds> m_timeoutOverride;
    qint64 m_maximumAnswerBytes = 64LL * 1024 * 1024;
};

// An HTTP status that sends the client to another address (301, 302, 303,
// 307, 308).
bool isRedirection(int status);
