/*
 * Implements the token's one-shot cancel and the check for whether a stored failure is an
 * OperationCancelled.
 */
#include "core/Cancellation.h"

CancellationToken::CancellationToken(QObject *parent)
    : QObject(parent)
{
}

void CancellationToken::cancel()
{
    // A repeated cancel returns here, so cancelled() is emitted at most once.
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

bool isOperationCancelled(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the stored exception's type is tested; any other exception type gives
        // false.
        std::rethrow_exception(error);
    } catch (const OperationCancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}
