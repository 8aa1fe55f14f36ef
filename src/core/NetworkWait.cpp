/*
 * Waits on a QNetworkReply from a coroutine and sorts replies that failed without an HTTP answer.
 * Each abort made here first stores its reason as a dynamic property on the reply, and fromReply
 * reads it back to tell those aborts from Qt's own time-out. finished() links a cancellation token
 * to such an abort, then suspends on a ReplyEnd awaiter. The awaiter resumes the coroutine once
 * the reply finishes or is destroyed.
 */
#include "core/NetworkWait.h"

#include <coroutine>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "core/Cancellation.h"

namespace {

// Name of the dynamic property under which abort() stores its reason as an int.
constexpr const char abortReasonProperty[] = "hubAbortReason";

// Resumes the awaiting coroutine from the event loop once the reply finished
// or was deleted. A reply deleted before it finished (its manager went away)
// would otherwise never deliver the finished signal and leave the wait
// hanging for ever.
class ReplyEnd
{
public:
    explicit ReplyEnd(QNetworkReply *reply)
        : m_reply(reply)
    {
    }

    // A reply already deleted or finished needs no wait, so the coroutine goes straight on.
    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        struct Pending
        {
            std::coroutine_handle<> handle;
            QMetaObject::Connection finished;
            QMetaObject::Connection destroyed;
        };
        // Shared by both connections so that whichever fires first resumes the coroutine;
        // std::exchange empties the handle, so any later call of wake resumes nothing.
        auto pending = std::make_shared<Pending>();
        pending->handle = handle;
        auto wake = [pending] {
            QObject::disconnect(pending->finished);
            QObject::disconnect(pending->destroyed);
            if (const auto resumed = std::exchange(pending->handle, {}))
                resumed.resume();
        };
        // Queued, so the coroutine resumes from the event loop and not from inside the reply's own
        // signal emission.
        pending->finished = QObject::connect(m_reply.data(), &QNetworkReply::finished, m_reply.data(), wake,
                                             Qt::QueuedConnection);
        // Queued to the application: the reply itself is going away.
        pending->destroyed = QObject::connect(m_reply.data(), &QObject::destroyed, QCoreApplication::instance(),
                                              wake, Qt::QueuedConnection);
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
};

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
    // Only a reply marked by abort() has this property; any marked reason other than tooLarge is
    // reported as cancelled.
    if (marked.isValid()) {
        const auto reason = static_cast<Kind>(marked.toInt());
        if (reason == Kind::tooLarge)
            return TransportError(reason, code, QStringLiteral("The answer was larger than allowed."));
        return TransportError(Kind::cancelled, code, QStringLiteral("The request was cancelled."));
    }
    if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError)
        return TransportError(Kind::timedOut, code, QStringLiteral("The request timed out."));
    QString description = reply->errorString();
    // Falls back to the numeric code, so code 99 with no text gives "Network error 99.".
    if (description.isEmpty())
        description = QStringLiteral("Network error %1.").arg(int(code));
    return TransportError(Kind::failed, code, description);
}

void NetworkWait::abort(QNetworkReply *reply, TransportError::Kind reason)
{
    // A finished reply is left unmarked, so the outcome it already reported stays as it is.
    if (!reply || reply->isFinished())
        return;
    // The mark goes on before abort(), so it is already in place when the reply's end is sorted.
    reply->setProperty(abortReasonProperty, int(reason));
    reply->abort();
}

QCoro::Task<void> NetworkWait::finished(QNetworkReply *reply, const CancellationToken *token)
{
    // The guard becomes null if the reply is deleted, and both the cancel handler and the awaiter
    // test it.
    QPointer<QNetworkReply> guard(reply);
    if (!guard || guard->isFinished())
        co_return;
    QMetaObject::Connection onCancel;
    if (token) {
        // An already cancelled token aborts the reply and returns without waiting.
        if (token->isCancelled()) {
            abort(guard, TransportError::Kind::cancelled);
            co_return;
        }
        // The reply is the context object, so this link goes away with the reply; abort() ignores
        // a guard that has turned null.
        onCancel = QObject::connect(token, &CancellationToken::cancelled, guard.data(), [guard] {
            abort(guard, TransportError::Kind::cancelled);
        });
    }
    co_await ReplyEnd(guard.data());
    // Drops the link to the token once the wait is over.
    QObject::disconnect(onCancel);
}
