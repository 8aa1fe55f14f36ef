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

QCoro::Task<HubViewModel::SignInReply> HubViewModel::signInWithConsent(QString logPrefix, QString traceName,
                                                                       QString requestLap, SignInRequest request)
{
    QPointer<HubViewModel> self(this);
    SignInReply reply;
    if (m_hasAcceptedTerms && !m_legalVersions) {
        setLegalVersionsAsked(false);
        co_await loadLegalVersions();
        if (!self)
            co_return reply;
    }
    const std::optional<QString> terms = termsVersionToSend();
    const bool newsletter = newsletterChoice();
    HubFileLog::append(logPrefix + consentStampLogText(terms, newsletter));
    reply.trace.emplace(traceName);

    std::optional<UserSession> signedIn;
    std::exception_ptr failure;
    try {
        signedIn = co_await request(terms, newsletter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return reply;

    if (signedIn) {
        setSession(signedIn);
        reply.trace->lap(requestLap);
        raiseAuthStateVersion();
        reply.signedIn = true;
        co_return reply;
    }

    setErrorMessage(cleanMessage(failure));
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        reply.consentRequired = error.errorCase() == AuthError::Case::consentRequired;
        reply.failureDetail = error.caseName();
    } catch (const std::exception &error) {
        reply.failureDetail = QString::fromUtf8(error.what());
    } catch (...) {
        reply.failureDetail = cleanMessage(failure);
    }
    co_return reply;
}

QCoro::Task<void> HubViewModel::verifyLoginCode()
{
    QPointer<HubViewModel> self(this);
    const QString address = m_email.trimmed();
    setIsVerifyingLoginCode(true);
    setErrorMessage(std::nullopt);
    // The code is read when the request leaves, after any wait for the
    // legal versions. Made before the co_await, not inside it: with the
    // lambda and the argument temporaries in the co_await's own expression,
    // GCC 12 builds corrupted the heap.
    SignInRequest request = [this, address](std::optional<QString> terms, bool newsletter) {
        return m_authService->verifyLoginCode(address, m_loginCode, std::move(terms), newsletter);
    };
    QCoro::Task<SignInReply> step = signInWithConsent(QStringLiteral("Login verify: "), QStringLiteral("giriş"),
                                                      QStringLiteral("verify isteği"), std::move(request));
    SignInReply reply = co_await step;
    if (!self)
        co_return;

    if (reply.signedIn) {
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
        reply.trace->lap(QStringLiteral("refresh"));
        setIsVerifyingLoginCode(false);
        co_return;
    }

    if (reply.consentRequired) {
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
