#include "core/HubNetwork.h"

#include <memory>
#include <utility>

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/Cancellation.h"
#include "core/HubLog.h"
#include "core/NetworkWait.h"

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

bool isRedirection(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

QCoro::Task<HttpAnswer> HubNetwork::send(HttpRequest request, const CancellationToken *token)
{
    if (!request.url.isValid() || !isWebScheme(request.url) || request.url.host().isEmpty())
        throw UnsupportedAddress();

    QPointer<HubNetwork> self(this);
    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    const auto timeout = m_timeoutOverride.value_or(request.timeout);

    for (int hop = 0;; ++hop) {
        if ((token && token->isCancelled()) || m_closing)
            throw closedError();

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

        ReplyHolder reply(m_manager.sendCustomRequest(qrequest, method, body));
        const qint64 limit = m_maximumAnswerBytes;
        QNetworkReply *raw = reply.get();
        connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit](qint64 received, qint64 total) {
            if (received > limit || total > limit)
                NetworkWait::abort(raw, TransportError::Kind::tooLarge);
        });
        m_replies.append(reply.get());
        co_await NetworkWait::finished(raw, token);
        if (!self || self->m_closing || !reply.get())
            throw closedError();
        m_replies.removeAll(raw);

        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = raw->error();
        if (!status.isValid() || isTransportError(error))
            throw TransportError::fromReply(raw);

        HttpAnswer answer;
        answer.statusCode = status.toInt();
        answer.url = url;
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
        const QUrl next = url.resolved(QUrl::fromEncoded(*location));
        if (!next.isValid() || !isWebScheme(next) || next.host().isEmpty())
            throw TransportError(TransportError::Kind::failed, QNetworkReply::ProtocolUnknownError,
                                 QStringLiteral("A redirection pointed at an address that cannot be followed."));
        if (url.scheme().toLower() == QLatin1String("https") && next.scheme().toLower() == QLatin1String("http"))
            throw TransportError(TransportError::Kind::failed, QNetworkReply::InsecureRedirectError,
                                 QStringLiteral("A redirection from https to plain http was refused."));
        if (hop + 1 >= maximumRedirections)
            throw TransportError(TransportError::Kind::failed, QNetworkReply::TooManyRedirectsError,
                                 QStringLiteral("Too many redirections."));
        // Browsers turn a redirected POST into a GET except for 307 and 308.
        if (answer.statusCode == 303 || ((answer.statusCode == 301 || answer.statusCode == 302) && method != "GET"
                                         && method != "HEAD")) {
            method = "GET";
            body.clear();
            request.headers.removeIf([](const auto &h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        // A body that would be sent again (a sign-in code, a verifier) goes
        // only where the token may go.
        const bool carriesBody = !body.isEmpty() || (method != "GET" && method != "HEAD");
        if (carriesBody && !mayCarryBearer(next))
            throw TransportError(TransportError::Kind::failed, QNetworkReply::ProtocolUnknownError,
                                 QStringLiteral("A redirection would send the request body to another host."));
        url = next;
    }
}
