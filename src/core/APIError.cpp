/*
 * Builds the backend errors and gives each one two texts: a user-facing message chosen by kind,
 * and a diagnostic description stored once as UTF-8 when the error is made. classify reduces any
 * exception to cancelled, transient or other. For an APIError network error it first unwraps to
 * the exception carried inside. The description step must come after the fields are set, because
 * its text is built from them.
 */
#include "core/APIError.h"

#include "core/Cancellation.h"
#include "core/NetworkWait.h"

APIError::APIError(Kind kind)
    : m_kind(kind)
{
}

APIError APIError::backendResponse(int statusCode, const std::optional<QString> &reason, const QString &rawBody)
{
    APIError e(Kind::backendResponse);
    e.m_statusCode = statusCode;
    e.m_reason = reason;
    e.m_rawBody = rawBody;
    // The description is computed from the fields set just above. A field changed after this point
    // would not show in the stored bytes.
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::decodingError(std::exception_ptr underlying, const QString &description)
{
    APIError e(Kind::decodingError);
    e.m_underlying = std::move(underlying);
    e.m_underlyingDescription = description;
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::authError(const AuthError &error)
{
    APIError e(Kind::authError);
    e.m_authError = error;
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::networkError(std::exception_ptr underlying, const QString &description)
{
    APIError e(Kind::networkError);
    e.m_underlying = std::move(underlying);
    e.m_underlyingDescription = description;
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::invalidURL()
{
    APIError e(Kind::invalidURL);
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::invalidResponse()
{
    APIError e(Kind::invalidResponse);
    e.m_utf8 = e.description().toUtf8();
    return e;
}

APIError APIError::unauthorized()
{
    APIError e(Kind::unauthorized);
    e.m_utf8 = e.description().toUtf8();
    return e;
}

QString APIError::errorDescription() const
{
    const QString unauthorizedText = QStringLiteral("Your session is not authorized. Sign in again and retry.");
    const QString unexpected = QStringLiteral("The server returned an unexpected response.");
    switch (m_kind) {
    case Kind::backendResponse:
        // A backendResponse carrying 401 reads the same to the user as unauthorized.
        return m_statusCode == 401 ? unauthorizedText : unexpected;
    case Kind::decodingError:
        return QStringLiteral("The server response could not be read by this version of Kimbet Hub.");
    case Kind::authError:
        return m_authError ? m_authError->errorDescription() : unexpected;
    case Kind::networkError:
        return QStringLiteral("Kimbet services could not be reached. Demo data is shown where available.");
    case Kind::invalidURL:
        return QStringLiteral("The backend URL is not configured correctly.");
    case Kind::invalidResponse:
        return unexpected;
    case Kind::unauthorized:
        return unauthorizedText;
    }
    // Reached only for a value outside the enum, since each listed kind returns inside the switch.
    return unexpected;
}

QString APIError::description() const
{
    switch (m_kind) {
    case Kind::backendResponse:
        return QStringLiteral("backendResponse(%1, reason: %2)")
            .arg(m_statusCode)
            .arg(m_reason ? *m_reason : QStringLiteral("none"));
    case Kind::decodingError:
        return QStringLiteral("decodingError(%1)").arg(m_underlyingDescription);
    case Kind::authError:
        return QStringLiteral("authError(%1)").arg(m_authError ? m_authError->caseName() : QString());
    case Kind::networkError:
        return QStringLiteral("networkError(%1)").arg(m_underlyingDescription);
    case Kind::invalidURL:
        return QStringLiteral("invalidURL");
    case Kind::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Kind::unauthorized:
        return QStringLiteral("unauthorized");
    }
    return QString();
}

HubErrorClass::Value HubErrorClass::classify(const std::exception_ptr &error)
{
    if (!error)
        return other;
    std::exception_ptr inner = error;
    bool wrappedNetworkError = false;
    // First pass: any APIError other than networkError is other at once, and a network error is
    // unwrapped to its underlying exception. Any other exception goes to the second pass as it is.
    try {
        std::rethrow_exception(error);
    } catch (const APIError &api) {
        if (api.kind() != APIError::Kind::networkError)
            return other;
        wrappedNetworkError = true;
        inner = api.underlying();
    } catch (...) {
    }
    if (inner) {
        try {
            std::rethrow_exception(inner);
        } catch (const OperationCancelled &) {
            return cancelled;
        } catch (const TransportError &transport) {
            switch (transport.kind()) {
            case TransportError::Kind::cancelled:
                return cancelled;
            case TransportError::Kind::tooLarge:
                // The same answer would be refused again: not worth a retry.
                return other;
            case TransportError::Kind::timedOut:
            case TransportError::Kind::failed:
                return transient;
            }
            // A transport kind outside the enum counts as transient.
            return transient;
        } catch (...) {
        }
    }
    // A network error with no inner exception, or an inner exception of unknown type, stays
    // transient. A bare unknown exception is other.
    return wrappedNetworkError ? transient : other;
}
