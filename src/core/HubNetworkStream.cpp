// The streaming call of HubNetwork: one request whose answer is read as it
// arrives. Range reads of pack archives use it, so a server that ignores the
// range can be refused on its status line, before any of its body is read.
#include "core/HubNetwork.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/NetworkWait.h"

QNetworkReply *HubNetwork::openStream(const HttpRequest &request)
{
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw UnsupportedAddress();

    QNetworkRequest qrequest(url);
    qrequest.setTransferTimeout(int(m_timeoutOverride.value_or(request.timeout).count()));
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Bytes exactly as the server holds them: an encoded answer would make
    // its ranges and lengths those of another representation.
    qrequest.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0
            && name.compare("Cookie", Qt::CaseInsensitive) != 0)
            qrequest.setRawHeader(name, value);
    }
    QNetworkReply *reply = m_manager.sendCustomRequest(qrequest, request.method, request.body);
    // Tracked like every other reply, so deleting the network aborts it and
    // its reader resumes with a failure instead of waiting for ever.
    m_replies.append(reply);
    connect(reply, &QObject::destroyed, this, [this, reply] {
        m_replies.removeIf([reply](const QPointer<QNetworkReply> &held) { return !held || held == reply; });
    });
    return reply;
}

QUrl HubNetwork::nextStreamAddress(const QUrl &from, const QByteArray &location, int hop)
{
    const QUrl next = from.resolved(QUrl::fromEncoded(location.trimmed()));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || next.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw TransportError(TransportError::Kind::failed, QNetworkReply::ProtocolUnknownError,
                             QStringLiteral("A redirection pointed at an address that cannot be followed."));
    if (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
        throw TransportError(TransportError::Kind::failed, QNetworkReply::InsecureRedirectError,
                             QStringLiteral("A redirection from https to plain http was refused."));
    if (hop + 1 > maximumStreamRedirections)
        throw TransportError(TransportError::Kind::failed, QNetworkReply::TooManyRedirectsError,
                             QStringLiteral("Too many redirections."));
    return next;
}
