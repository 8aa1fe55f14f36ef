#pragma once

#include <exception>

#include <QByteArray>
#include <QString>

// Every failure of the sign-in client, each with the sentence users see.
class AuthError final : public std::exception
{
public:
    enum class Case {
        googleFailed,
        consentRequired,
        invalidEmail,
        invalidCode,
        invalidResponse,
        unauthorized,
        invalidOTP,
        expiredOTP,
        emailSendFailed,
        verificationFailed,
        refreshFailed,
        decodingFailed,
        networkFailed,
    };

    explicit AuthError(Case errorCase);

    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    // The case's name ("invalidOTP"), for logs and test messages.
    QString caseName() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const AuthError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
    QByteArray m_utf8;
};
