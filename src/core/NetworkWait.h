#pragma once

#include <exception>

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <QCoro/QCoroTask>

class CancellationToken;

// A request that ended without an HTTP answer.
//
// Qt reports its own transfer time-out with the same error code as an abort
// (OperationCanceledError). Every abort this project makes is marked on the
// reply first, so an unmarked OperationCanceledError can only be Qt's
// time-out and is sorted as one: a time-out is worth retrying, while a
// cancellation is silent.
class TransportError final : public std::exception
{
public:
    enum class Kind {
        cancelled, // our own abort for a cancelled task
        timedOut,  // no data within the transfer time-out, or a socket time-out
        tooLarge,  // our own abort: the answer passed the size limit
        failed,    // every other transport failure (no connection, DNS, TLS ...)
    };

    TransportError(Kind kind, QNetworkReply::NetworkError code, const QString &description);

    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // Sorts a finished reply that has no HTTP status.
    static TransportError fromReply(const QNetworkReply *reply);

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_utf8;
};

namespace NetworkWait {

// Aborts a reply and marks why, so fromReply() can tell our aborts from Qt's
// time-out. Only cancelled and tooLarge are valid reasons.
void abort(QNetworkReply *reply, TransportError::Kind reason);

// Waits until the reply finishes, or is deleted before it finished (the
// caller then finds it gone). When `token` is cancelled meanwhile, the
// reply is aborted as cancelled (and so finishes at once). A reply that has
// already finished returns at once.
QCoro::Task<void> finished(QNetworkReply *reply, const CancellationToken *token);

} // namespace NetworkWait
