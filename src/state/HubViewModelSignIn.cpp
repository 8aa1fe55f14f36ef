// Sign-in by e-mailed code, and the consent that travels with every sign-in.
#include "state/HubViewModel.h"

#include <QRegularExpression>

#include "core/HubLog.h"
#include "core/PerfTrace.h"

std::optional<QString> HubViewModel::termsVersionToSend() const
{
    if (!m_hasAcceptedTerms || !m_legalVersions)
        return std::nullopt;
    return m_legalVersions->termsPrivacyVersion;
}

bool HubViewModel::newsletterChoice() const
{
    return m_hasAcceptedTerms && m_wantsNewsletter;
}

QCoro::Task<void> HubViewModel::loadLegalVersions()
{
    if (m_legalVersionsAsked)
        co_return;
    QPointer<HubViewModel> self(this);
    setLegalVersionsAsked(true);
    const std::optional<LegalVersions> versions = co_await m_authService->legalVersions();
    if (!self)
        co_return;
    setLegalVersions(versions);
}

QCoro::Task<void> HubViewModel::recordConsentForSignIn(QString door)
{
    QPointer<HubViewModel> self(this);
    setHasAcceptedTerms(true);
    if (!m_legalVersions) {
        setLegalVersionsAsked(false);
        co_await loadLegalVersions();
        if (!self)
            co_return;
    }
    const QString stamp = m_legalVersions && m_legalVersions->termsPrivacyVersion
        ? *m_legalVersions->termsPrivacyVersion
        : QStringLiteral("unknown");
    HubFileLog::append(QStringLiteral("[Consent] ") + door + QStringLiteral(" press = acceptance: stamp=")
                       + HubLog::redact(stamp) + QStringLiteral(" newsletter=")
                       + (m_wantsNewsletter ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<void> HubViewModel::sendLoginCode()
{
    QPointer<HubViewModel> self(this);
    const QString address = m_email.trimmed();
    if (address.isEmpty()) {
        setErrorMessage(QStringLiteral("Please enter your email address"));
        HubFileLog::append(QStringLiteral("OTP request failed: email is empty"));
        co_return;
    }
    // One "@" between a name and a domain with a dot inside it, no blanks:
    // two addresses run together ("a@b.ca@b.c") are refused here.
    static const QRegularExpression addressRule(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    if (!addressRule.match(address).hasMatch()) {
        setErrorMessage(AuthError(AuthError::Case::invalidEmail).errorDescription());
        HubFileLog::append(QStringLiteral("OTP request failed: invalid email"));
        co_return;
    }
    setIsSendingLoginCode(true);
    setErrorMessage(std::nullopt);
    setSignInMessage(std::nullopt);
    HubFileLog::append(QStringLiteral("OTP request started"));

    co_await recordConsentForSignIn(QStringLiteral("OTP"));
    if (!self)
        co_return;

    std::exception_ptr failure;
    try {
        co_await m_authService->sendLoginCode(address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        setEmail(address);
        setLoginCode(QString());
        setIsLoginCodeSent(true);
        setSignInMessage(QStringLiteral("We sent a 6-digit login code to ") + address + QStringLiteral("."));
        HubFileLog::append(QStringLiteral("OTP request success"));
        setIsSendingLoginCode(false);
        co_return;
    }
    const QString sentence = cleanMessage(failure);
    setErrorMessage(sentence);
    HubFileLog::append(QStringLiteral("OTP request failed: ") + sentence);
    QString detail;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        detail = error.caseName();
    } catch (const std::exception &error) {
        detail = QString::fromUtf8(error.what());
    } catch (...) {
        detail = sentence;
    }
    HubFileLog::append(QStringLiteral("OTP request failed detail: ") + HubLog::redact(detail));
    setIsSendingLoginCode(false);
}

// What a sign-in sends with the account's consent, as its log line shows it.
QString HubViewModel::consentStampLogText(const std::optional<QString> &terms, bool newsletter)
{
    return QStringLiteral("client=") + AuthService::clientName() + QStringLiteral("/") + AuthService::clientVersion()
        + QStringLiteral(" stamp=") + HubLog::redact(terms.value_or(QStringLiteral("none")))
        + QStringLiteral(" newsletter=") + (newsletter ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> HubViewModel::verifyLoginCode()
{
    QPointer<HubViewModel> self(this);
    const QString address = m_email.trimmed();
    setIsVerifyingLoginCode(true);
    setErrorMessage(std::nullopt);
    if (m_hasAcceptedTerms && !m_legalVersions) {
        setLegalVersionsAsked(false);
        co_await loadLegalVersions();
        if (!self)
            co_return;
    }
    const std::optional<QString> terms = termsVersionToSend();
    const bool newsletter = newsletterChoice();
    HubFileLog::append(QStringLiteral("Login verify: ") + consentStampLogText(terms, newsletter));
    PerfTrace trace(QStringLiteral("giriş"));

    std::optional<UserSession> signedIn;
    std::exception_ptr failure;
    try {
        signedIn = co_await m_authService->verifyLoginCode(address, m_loginCode, terms, newsletter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (signedIn) {
        setSession(signedIn);
        trace.lap(QStringLiteral("verify isteği"));
        raiseAuthStateVersion();
        HubFileLog::append(QStringLiteral("Login verified. Auth state version: ") + QString::number(m_authStateVersion));
        // A browser sign-in left open is over now: its time-out must not
        // reach the signed-in shell, and a late return finds no flow.
        endGoogleFlow();
        setSignInMessage(std::nullopt);
        setLoginCode(QString());
        setIsLoginCodeSent(false);
        co_await refresh(false);
        if (!self)
            co_return;
        trace.lap(QStringLiteral("refresh"));
        setIsVerifyingLoginCode(false);
        co_return;
    }

    setErrorMessage(cleanMessage(failure));
    bool consentRequired = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        consentRequired = error.errorCase() == AuthError::Case::consentRequired;
    } catch (...) {
    }
    if (consentRequired) {
        setHasAcceptedTerms(false);
        setIsLoginCodeSent(false);
        setLegalVersionsAsked(false);
        setLoginCode(QString());
        co_await loadLegalVersions();
        if (!self)
            co_return;
        HubFileLog::append(QStringLiteral("Login blocked: consent required, back to the email screen"));
    }
    setIsVerifyingLoginCode(false);
}
