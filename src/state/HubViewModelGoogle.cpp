// Sign-in in the browser: the proof key, the flow waiting for the return
// link, the finish and the time-out.
#include "state/HubViewModel.h"

#include <QUrlQuery>

#include "auth/SignInProofKey.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "platform/Workspace.h"

std::optional<HubViewModel::GoogleAuthFailure> HubViewModel::googleAuthFailureFromString(const QString &word)
{
    for (const auto failure : {GoogleAuthFailure::denied, GoogleAuthFailure::invalidRequest,
                               GoogleAuthFailure::emailUnverified, GoogleAuthFailure::exchangeFailed,
                               GoogleAuthFailure::serverError}) {
        if (googleAuthFailureString(failure) == word)
            return failure;
    }
    return std::nullopt;
}

QString HubViewModel::googleAuthFailureString(GoogleAuthFailure failure)
{
    switch (failure) {
    case GoogleAuthFailure::denied:
        return QStringLiteral("denied");
    case GoogleAuthFailure::invalidRequest:
        return QStringLiteral("invalid_request");
    case GoogleAuthFailure::emailUnverified:
        return QStringLiteral("email_unverified");
    case GoogleAuthFailure::exchangeFailed:
        return QStringLiteral("exchange_failed");
    case GoogleAuthFailure::serverError:
        break;
    }
    return QStringLiteral("server_error");
}

QCoro::Task<void> HubViewModel::loadGoogleAvailability()
{
    if (m_googleAvailabilityAsked)
        co_return;
    QPointer<HubViewModel> self(this);
    setGoogleAvailabilityAsked(true);
    const bool available = co_await m_authService->googleIsConfigured();
    if (!self)
        co_return;
    setIsGoogleAvailable(available);
    HubFileLog::append(QStringLiteral("[Google] button: ")
                       + (available ? QStringLiteral("drawn") : QStringLiteral("hidden (google_not_configured)")));
}

void HubViewModel::startGoogleSignIn()
{
    // The consent record runs on its own; the finish fills in the legal
    // versions itself if they are still missing when the browser returns.
    recordConsentForSignIn(QStringLiteral("Google"));

    const auto verifier = SignInProofKey::randomBase64URL(32);
    const auto state = SignInProofKey::randomBase64URL(32);
    const auto challenge = verifier ? SignInProofKey::base64URLSHA256(*verifier) : std::nullopt;
    if (!verifier || !state || !challenge) {
        setErrorMessage(QStringLiteral("Sign in could not be started. Try again."));
        HubFileLog::append(QStringLiteral("[Google] FAILED: the two secrets could not be produced"));
        return;
    }
    const auto address = m_authService->googleStartURL(*challenge, *state);
    if (!address) {
        setErrorMessage(QStringLiteral("Sign in could not be started. Try again."));
        HubFileLog::append(QStringLiteral("[Google] FAILED: the start address could not be built"));
        return;
    }
    endGoogleFlow();
    setGoogleFlow(GoogleFlow{*verifier, *state, m_clock->now()});
    setIsGoogleSigningIn(true);
    setErrorMessage(std::nullopt);
    setSignInMessage(QStringLiteral("Finish signing in with Google in your browser."));
    const QString host = address->host();
    HubFileLog::append(QStringLiteral("[Google] started: state=") + QString::number(state->size())
                       + QStringLiteral(" chars, challenge=") + QString::number(challenge->size())
                       + QStringLiteral(" chars, host=") + (host.isEmpty() ? QStringLiteral("?") : host));
    m_workspace->openUrl(*address);

    auto task = std::make_shared<CancellationToken>();
    setGoogleTimeoutTask(task);
    runGoogleTimeout(QPointer<HubViewModel>(this), task, m_clock);
}

QCoro::Task<void> HubViewModel::runGoogleTimeout(QPointer<HubViewModel> self, HubTaskHandle task, Clock *clock)
{
    co_await clock->sleep(googleFlowLimit, task.get());
    if (task->isCancelled() || !self || !self->m_googleFlow)
        co_return;
    self->endGoogleFlow();
    self->setSignInMessage(std::nullopt);
    self->setErrorMessage(QStringLiteral("Google sign in timed out. Try again."));
    HubFileLog::append(QStringLiteral("[Google] timed out after 6 min with no answer"));
}

void HubViewModel::endGoogleFlow()
{
    if (m_googleTimeoutTask)
        m_googleTimeoutTask->cancel();
    setGoogleTimeoutTask({});
    setGoogleFlow(std::nullopt);
    setIsGoogleSigningIn(false);
}

void HubViewModel::googleFlowFailed(const QString &word)
{
    const auto failure = googleAuthFailureFromString(word);
    endGoogleFlow();
    setSignInMessage(std::nullopt);
    switch (failure.value_or(GoogleAuthFailure::serverError)) {
    case GoogleAuthFailure::denied:
        setErrorMessage(std::nullopt);
        break;
    case GoogleAuthFailure::invalidRequest:
        setErrorMessage(QStringLiteral("Google sign in timed out. Try again."));
        break;
    case GoogleAuthFailure::emailUnverified:
        setErrorMessage(QStringLiteral("Google has not verified this email address. Verify it in your Google "
                                       "account, or sign in with an email code."));
        break;
    case GoogleAuthFailure::exchangeFailed:
        setErrorMessage(QStringLiteral("Google sign in did not complete. Try again."));
        break;
    case GoogleAuthFailure::serverError:
        setErrorMessage(QStringLiteral("Sign in is unavailable right now. You can sign in with an email code."));
        break;
    }
    HubFileLog::append(QStringLiteral("[Google] failed: ") + HubLog::redact(word)
                       + (failure ? QString() : QStringLiteral(" (unknown word, treated as server_error)")));
}

void HubViewModel::handleGoogleReturn(const QUrl &url)
{
    // The first item of each name counts; one without a value is absent.
    auto firstValue = [](const QUrlQuery &query, const QString &name) -> std::optional<QString> {
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == name)
                return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
        return std::nullopt;
    };
    const QUrlQuery query = url.isValid() ? QUrlQuery(url) : QUrlQuery();
    const std::optional<QString> state = firstValue(query, QStringLiteral("state"));
    const std::optional<QString> code = firstValue(query, QStringLiteral("code"));
    const std::optional<QString> error = firstValue(query, QStringLiteral("error"));
    if (!m_googleFlow) {
        HubFileLog::append(QStringLiteral("[Google] deep link dropped: no flow in the air"));
        return;
    }
    if (error) {
        // An error return must carry the flow's state too, or anyone could
        // end a sign-in under way with a crafted link.
        if (!state || *state != m_googleFlow->state) {
            HubFileLog::append(QStringLiteral("[Google] deep link dropped: the state does not match"));
            return;
        }
        googleFlowFailed(*error);
        return;
    }
    if (code && state && *state == m_googleFlow->state) {
        googleFinish(*code, m_googleFlow->verifier);
        return;
    }
    HubFileLog::append(QStringLiteral("[Google] deep link dropped: no code, or the state does not match"));
}

QCoro::Task<void> HubViewModel::googleFinish(QString code, QString verifier)
{
    QPointer<HubViewModel> self(this);
    endGoogleFlow();
    setIsGoogleSigningIn(true);
    setErrorMessage(std::nullopt);
    setSignInMessage(std::nullopt);
    // Made before the co_await, not inside it: with the lambda and the
    // argument temporaries in the co_await's own expression, GCC 12 builds
    // corrupted the heap.
    SignInRequest request = [this, code, verifier](std::optional<QString> terms, bool newsletter) {
        return m_authService->googleFinish(code, verifier, std::move(terms), newsletter);
    };
    QCoro::Task<SignInReply> step = signInWithConsent(QStringLiteral("[Google] finish: "), QStringLiteral("google girişi"),
                                                      QStringLiteral("googleFinish isteği"), std::move(request));
    SignInReply reply = co_await step;
    if (!self)
        co_return;

    if (reply.signedIn) {
        setLoginCode(QString());
        setIsLoginCodeSent(false);
        HubFileLog::append(QStringLiteral("[Google] signed in. Auth state version: ") + QString::number(m_authStateVersion));
        co_await refresh(false);
        if (!self)
            co_return;
        reply.trace->lap(QStringLiteral("refresh"));
        setIsGoogleSigningIn(false);
        co_return;
    }

    HubFileLog::append(QStringLiteral("[Google] finish failed: ") + HubLog::redact(reply.failureDetail));
    if (reply.consentRequired) {
        setHasAcceptedTerms(false);
        setLegalVersionsAsked(false);
        co_await loadLegalVersions();
        if (!self)
            co_return;
        HubFileLog::append(QStringLiteral("[Google] blocked: consent required"));
    }
    setIsGoogleSigningIn(false);
}
