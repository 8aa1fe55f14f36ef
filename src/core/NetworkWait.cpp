#include "core/NetworkWait.h"

#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include "core/Cancellation.h"

namespace {

constexpr const char abortReasonProperty[] = "hubAbortReason";

} // namespace

TransportError::TransportError(Kind kind, QNetworkReply::NetworkError code, const QString &description)
    : m_kind(kind)
    , m_code(code)
    , m_description(description)
    , m_utf8(description.toUtf8())
{
}

TransportError TransportError::fromReply(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError code = reply->error();
    const QVariant marked = reply->property(abortReasonProperty);
    if (marked.isValid()) {
        const auto reason = static_cast<Kind>(marked.toInt());
        if (reason == Kind::tooLarge)
            return TransportError(reason, code, QStringLiteral("The answer was larger than allowed."));
        return TransportError(Kind::cancelled, code, QStringLiteral("The request was cancelled."));
    }
    if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError)
        return TransportError(Kind::timedOut, code, QStringLiteral("The request timed out."));
    QString description = reply->errorString();
    if (description.isEmpty())
        description = QStringLiteral("Network error %1.").arg(int(code));
    return TransportError(Kind::failed, code, description);
}

void NetworkWait::abort(QNetworkReply *reply, TransportError::Kind reason)
{
    if (!reply || reply->isFinished())
        return;
    reply->setProperty(abortReasonProperty, int(reason));
    reply->abort();
}

QCoro::Task<void> NetworkWait::finished(QNetworkReply *reply, const CancellationToken *token)
{
    QPointer<QNetworkReply> guard(reply);
    if (!guard || guard->isFinished())
        co_return;
    QMetaObject::Connection onCancel;
    if (token) {
        if (token->isCancelled()) {
            abort(guard, TransportError::Kind::cancelled);
            co_return;
        }
        onCancel = QObject::connect(token, &CancellationToken::cancelled, guard.data(), [guard] {
            abort(guard, TransportError::Kind::cancelled);
        });
    }
    co_await qCoro(guard.data()).waitForFinished();
    QObject::disconnect(onCancel);
}
