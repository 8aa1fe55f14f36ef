/*
 * Maps each AuthError case to a fixed sentence for users and to the enumerator's own name. The
 * constructor keeps the UTF-8 form of the sentence, so what() can hand out a pointer that stays
 * valid for as long as the error lives. Two errors are equal when their cases match, regardless of
 * how they were made.
 */
#include "core/AuthError.h"

// m_utf8 can be built from errorDescription() here because m_case is declared before m_utf8 and is
// therefore already set. Reordering those members would make the sentence read an uninitialised
// case.
AuthError::AuthError(Case errorCase)
    : m_case(errorCase)
    , m_utf8(errorDescription().toUtf8())
{
}

// Each sentence is fixed text with no server detail in it. The constructor copies the sentence, so
// what() always matches errorDescription() for that error.
QString AuthError::errorDescription() const
{
    switch (m_case) {
    case Case::googleFailed:
        return QStringLiteral("Sign in could not be completed. Try again.");
    case Case::consentRequired:
        return QStringLiteral("Accept the updated terms and privacy policy.");
    case Case::invalidEmail:
        return QStringLiteral("Enter a valid email address.");
    case Case::invalidCode:
        return QStringLiteral("Enter the 6-digit login code.");
    case Case::invalidResponse:
        return QStringLiteral("The auth server returned an unexpected response.");
    case Case::unauthorized:
        return QStringLiteral("The auth request is not authorized.");
    case Case::invalidOTP:
        return QStringLiteral("The login code is incorrect. Check the code and try again.");
    case Case::expiredOTP:
        return QStringLiteral("The login code has expired or is locked. Send a new code and try again.");
    case Case::emailSendFailed:
        return QStringLiteral("Too many attempts. Wait a few minutes, then request a new code.");
    case Case::verificationFailed:
        return QStringLiteral("The login code could not be verified. Request a new code and try again.");
    case Case::refreshFailed:
        return QStringLiteral("Your session could not be refreshed. Sign in again.");
    case Case::decodingFailed:
        return QStringLiteral("The auth response could not be read.");
    case Case::networkFailed:
        return QStringLiteral("Network error. Check your connection and try again.");
    }
    // Reached only for a value outside the listed enumerators, such as one made by a cast. It
    // gives an empty sentence, and so an empty what().
    return QString();
}

// Each name is spelled exactly like its enumerator. A new case needs an entry in this switch and
// in errorDescription(); otherwise both return an empty string for it.
QString AuthError::caseName() const
{
    switch (m_case) {
    case Case::googleFailed: return QStringLiteral("googleFailed");
    case Case::consentRequired: return QStringLiteral("consentRequired");
    case Case::invalidEmail: return QStringLiteral("invalidEmail");
    case Case::invalidCode: return QStringLiteral("invalidCode");
    case Case::invalidResponse: return QStringLiteral("invalidResponse");
    case Case::unauthorized: return QStringLiteral("unauthorized");
    case Case::invalidOTP: return QStringLiteral("invalidOTP");
    case Case::expiredOTP: return QStringLiteral("expiredOTP");
    case Case::emailSendFailed: return QStringLiteral("emailSendFailed");
    case Case::verificationFailed: return QStringLiteral("verificationFailed");
    case Case::refreshFailed: return QStringLiteral("refreshFailed");
    case Case::decodingFailed: return QStringLiteral("decodingFailed");
    case Case::networkFailed: return QStringLiteral("networkFailed");
    }
    return QString();
}
