#include "core/HubNetwork.h"

#include <memory>
#include <utility>

#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/Cancellation.h"
#include "core/HubLaunchGate.h"
#include "core/HubLog.h"
#include "core/NetworkWait.h"
#include "platform/PrivateFiles.h"

namespace {

// Deletes the reply later unless the manager (its parent) deleted it first.
class ReplyHolder
{
public:
    explicit ReplyHolder(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    ~ReplyHolder()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    Q_DISABLE_COPY_MOVE(ReplyHolder)
    QNetworkReply *get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

TransportError closedError()
{
    return TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError,
                          QStringLiteral("The request was cancelled."));
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

// Failures below the HTTP layer (connection, TLS, time-out, abort, proxy).
// Every other reply error with a status only restates that status (Qt gives
// 400 as a protocol error), so the answer is still an answer.
bool isTransportError(QNetworkReply::NetworkError code)
{
    return code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
}

QString originText(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

} // namespace

std::optional<QByteArray> HttpAnswer::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HubNetwork::HubNetwork(const QUrl &apiBase, QObject *parent)
    : QObject(parent)
    , m_apiBase(apiBase)
{
    // No HTTP cache is installed: every answer comes from the network.
    m_manager.setCache(nullptr);
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HubNetwork::~HubNetwork()
{
    // An aborted reply finishes at once and resumes its request, which then
    // ends as cancelled; deleting the manager alone would drop the replies
    // without a word and leave their requests waiting.
    m_closing = true;
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            NetworkWait::abort(reply, TransportError::Kind::cancelled);
    }
}

bool HubNetwork::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool HubNetwork::mayCarryBearer(const QUrl &url) const
{
    if (!url.isValid() || !m_apiBase.isValid() || url.host().isEmpty())
        return false;
    if (!sameOrigin(url, m_apiBase))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QNetworkRequest HubNetwork::prepare(const HttpRequest &request) const
{
    const QUrl &url = request.url;
    const auto timeout = m_timeoutOverride.value_or(request.timeout);
    QNetworkRequest qrequest(url);
    qrequest.setTransferTimeout(int(timeout.count()));
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.ignoreCaches) {
        qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    if (request.ephemeral) {
        qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            qrequest.setRawHeader(name, value);
    }
    if (request.bearerToken) {
        if (mayCarryBearer(url)) {
            qrequest.setRawHeader("Authorization", "Bearer " + request.bearerToken->toUtf8());
        } else {
            HubFileLog::append(QStringLiteral("[API] Authorization left off for ")
                               + HubLog::redact(originText(url)) + QStringLiteral(": not the API origin"));
        }
    }
    return qrequest;
}

QCoro::Task<void> HubNetwork::waitForReply(QNetworkReply *reply, const CancellationToken *token)
{
    QPointer<HubNetwork> self(this);
    QPointer<QNetworkReply> guard(reply);
    m_replies.append(guard);
    co_await NetworkWait::finished(reply, token);
    if (!self || self->m_closing || !guard)
        throw closedError();
    m_replies.removeAll(guard);
}

void HubNetwork::redirect(HttpRequest &request, int status, const QByteArray &location, int hop) const
{
    const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
    if (!next.isValid() || !isWebScheme(next) || next.host().isEmpty())
        throw TransportError(TransportError::Kind::failed, QNetworkReply::ProtocolUnknownError,
                             QStringLiteral("A redirection pointed at an address that cannot be followed."));
    if (request.url.scheme().toLower() == QLatin1String("https") && next.scheme().toLower() == QLatin1String("http"))
        throw TransportError(TransportError::Kind::failed, QNetworkReply::InsecureRedirectError,
                             QStringLiteral("A redirection from https to plain http was refused."));
    if (hop + 1 >= maximumRedirections)
        throw TransportError(TransportError::Kind::failed, QNetworkReply::TooManyRedirectsError,
                             QStringLiteral("Too many redirections."));
    // Browsers turn a redirected POST into a GET except for 307 and 308.
    const QByteArray &method = request.method;
    if (status == 303 || ((status == 301 || status == 302) && method != "GET" && method != "HEAD")) {
        request.method = "GET";
        request.body.clear();
        request.headers.removeIf([](const auto &h) {
            return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    }
    // A body that would be sent again (a sign-in code, a verifier) goes
    // only where the token may go.
    const bool carriesBody = !request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD");
    if (carriesBody && !mayCarryBearer(next))
        throw TransportError(TransportError::Kind::failed, QNetworkReply::ProtocolUnknownError,
                             QStringLiteral("A redirection would send the request body to another host."));
    request.url = next;
}

QCoro::Task<HttpAnswer> HubNetwork::send(HttpRequest request, const CancellationToken *token)
{
    if (!request.url.isValid() || !isWebScheme(request.url) || request.url.host().isEmpty())
        throw UnsupportedAddress();
    // A transfer's start readies the network stack on this thread (proxy
    // lookup, the connection's thread): a launch has it wait for its first
    // frame. A launch that quits first, or a network gone meanwhile, ends
    // the request as closed.
    const QPointer<HubNetwork> self(this);
    const bool open = co_await HubLaunchGate::shared().opened();
    if (!open || !self)
        throw closedError();

    for (int hop = 0;; ++hop) {
        if ((token && token->isCancelled()) || m_closing)
            throw closedError();

        ReplyHolder reply(m_manager.sendCustomRequest(prepare(request), request.method, request.body));
        const qint64 limit = m_maximumAnswerBytes;
        QNetworkReply *raw = reply.get();
        connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit](qint64 received, qint64 total) {
            if (received > limit || total > limit)
                NetworkWait::abort(raw, TransportError::Kind::tooLarge);
        });
        co_await waitForReply(raw, token);

        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = raw->error();
        if (!status.isValid() || isTransportError(error))
            throw TransportError::fromReply(raw);

        HttpAnswer answer;
        answer.statusCode = status.toInt();
        answer.url = request.url;
        answer.body = raw->readAll();
        if (answer.body.size() > limit)
            throw TransportError(TransportError::Kind::tooLarge, QNetworkReply::UnknownContentError,
                                 QStringLiteral("The answer was larger than allowed."));
        for (const auto &pair : raw->rawHeaderPairs())
            answer.headers.append(pair);

        if (!request.followRedirects || !isRedirection(answer.statusCode))
            co_return answer;
        const auto location = answer.header("Location");
        if (!location)
            co_return answer;
        redirect(request, answer.statusCode, *location, hop);
    }
}

QCoro::Task<HttpFileAnswer> HubNetwork::download(HttpRequest request, QString destination, ByteProgress onBytes,
                                                 qint64 maximumBytes, const CancellationToken *token)
{
    if (!request.url.isValid() || !isWebScheme(request.url) || request.url.host().isEmpty())
        throw UnsupportedAddress();
    // Downloads come from wherever the address points (a CDN, a redirection
    // target): the token is never part of them.
    request.bearerToken.reset();

    for (int hop = 0;; ++hop) {
        if ((token && token->isCancelled()) || m_closing)
            throw closedError();

        ReplyHolder reply(m_manager.sendCustomRequest(prepare(request), request.method, request.body));
        QNetworkReply *raw = reply.get();
        // Everything below runs on this thread's event loop while the reply
        // is alive; the state is shared with the handlers through this block.
        struct Sink
        {
            QFile file;
            bool isBody = false; // a 2xx answer whose body goes to the file
            bool decided = false;
            qint64 written = 0;
            QString writeError;
        };
        auto sink = std::make_shared<Sink>();
        sink->file.setFileName(destination);
        const auto decide = [raw, sink] {
            if (sink->decided)
                return;
            const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return;
            sink->decided = true;
            const int code = status.toInt();
            sink->isBody = code >= 200 && code < 300;
            // A new file, created exclusively: whatever stood at the name
            // (a file, or a link someone planted) is removed, never followed.
            QString why;
            if (sink->isBody && !platform::PrivateFiles::createNew(sink->file, sink->file.fileName(), &why)) {
                sink->writeError = why;
                sink->isBody = false;
                NetworkWait::abort(raw, TransportError::Kind::cancelled);
            }
        };
        connect(raw, &QNetworkReply::metaDataChanged, raw, decide);
        connect(raw, &QNetworkReply::readyRead, raw, [raw, sink, decide, maximumBytes] {
            decide();
            const QByteArray chunk = raw->readAll();
            if (!sink->isBody || !sink->writeError.isEmpty())
                return;
            if (maximumBytes > 0 && sink->written + chunk.size() > maximumBytes) {
                NetworkWait::abort(raw, TransportError::Kind::tooLarge);
                return;
            }
            if (sink->file.write(chunk) != chunk.size()) {
                sink->writeError = sink->file.errorString();
                NetworkWait::abort(raw, TransportError::Kind::cancelled);
                return;
            }
            sink->written += chunk.size();
        });
        connect(raw, &QNetworkReply::downloadProgress, raw, [raw, sink, onBytes](qint64 received, qint64) {
            if (!sink->isBody || !onBytes)
                return;
            // The announced length only: Qt reports the received count as the
            // total once a body of unannounced length has ended.
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            onBytes(received, length.isValid() ? length.toLongLong() : -1);
        });
        co_await waitForReply(raw, token);

        if (!sink->writeError.isEmpty()) {
            sink->file.close();
            throw TransportError(TransportError::Kind::failed, QNetworkReply::UnknownContentError,
                                 QStringLiteral("The download could not be written: ") + sink->writeError);
        }
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = raw->error();
        if (!status.isValid() || isTransportError(error)) {
            sink->file.close();
            throw TransportError::fromReply(raw);
        }
        decide();
        if (sink->isBody) {
            const QByteArray rest = raw->readAll();
            if (!rest.isEmpty()) {
                if (maximumBytes > 0 && sink->written + rest.size() > maximumBytes) {
                    sink->file.close();
                    throw TransportError(TransportError::Kind::tooLarge, QNetworkReply::UnknownContentError,
                                         QStringLiteral("The answer was larger than allowed."));
                }
                if (sink->file.write(rest) != rest.size()) {
                    const QString why = sink->file.errorString();
                    sink->file.close();
                    throw TransportError(TransportError::Kind::failed, QNetworkReply::UnknownContentError,
                                         QStringLiteral("The download could not be written: ") + why);
                }
                sink->written += rest.size();
            }
            if (!sink->file.flush()) {
                const QString why = sink->file.errorString();
                sink->file.close();
                throw TransportError(TransportError::Kind::failed, QNetworkReply::UnknownContentError,
                                     QStringLiteral("The download could not be written: ") + why);
            }
            sink->file.close();
        }

        HttpFileAnswer answer;
        answer.statusCode = status.toInt();
        answer.url = request.url;
        answer.bytesWritten = sink->written;
        for (const auto &pair : raw->rawHeaderPairs())
            answer.headers.append(pair);

        if (!request.followRedirects || !isRedirection(answer.statusCode))
            co_return answer;
        QByteArray location;
        for (const auto &[key, value] : answer.headers) {
            if (key.compare("Location", Qt::CaseInsensitive) == 0) {
                location = value;
                break;
            }
        }
        if (location.isEmpty())
            co_return answer;
        redirect(request, answer.statusCode, location, hop);
    }
}

bool isRedirection(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
