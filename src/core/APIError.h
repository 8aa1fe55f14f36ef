#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QString>

#include "core/AuthError.h"

// The failure of a backend call, with the sentence users see.
class APIError final : public std::exception
{
public:
    enum class Kind {
        backendResponse,
        decodingError,
        authError,
        networkError,
        invalidURL,
        invalidResponse,
        unauthorized,
    };

    static APIError backendResponse(int statusCode, const std::optional<QString> &reason, const QString &rawBody);
    // `underlying` is the decoder's or the transport's own error.
    static APIError decodingError(std::exception_ptr underlying, const QString &description);
    static APIError authError(const AuthError &error);
    static APIError networkError(std::exception_ptr underlying, const QString &description);
    static APIError invalidURL();
    static APIError invalidResponse();
    static APIError unauthorized();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    const std::optional<QString> &reason() const { return m_reason; }
    const QString &rawBody() const { return m_rawBody; }
    const std::exception_ptr &underlying() const { return m_underlying; }
    const std::optional<AuthError> &authErrorValue() const { return m_authError; }

    // The sentence for the user; reason and body never appear in it.
    QString errorDescription() const;
    // A developer's description for the log ("backendResponse(403, reason: x)");
    // pass it through the redaction before logging.
    QString description() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    explicit APIError(Kind kind);

    Kind m_kind;
    int m_statusCode = 0;
    std::optional<QString> m_reason;
    QString m_rawBody;
    std::exception_ptr m_underlying;
    QString m_underlyingDescription;
    std::optional<AuthError> m_authError;
    QByteArray m_utf8;
};

// Sorts any failure for the retry logic: a cancellation is never reported,
// a transient failure is worth another try, everything else is final.
class HubErrorClass final
{
public:
    enum Value { cancelled, transient, other };

    HubErrorClass() = delete;
    static Value classify(const std::exception_ptr &error);
};
