// Sign-out and the reset of everything that belongs to the account.
#include "state/HubViewModel.h"

#include "core/APIClient.h"
#include "core/HubLog.h"
#include "samples/data/HubPackDownloadLedger.h"

void HubViewModel::signOut()
{
    // First, so every asynchronous step still under way drops its result.
    raiseAuthStateVersion();

    setLaunchLibraryReady(false);
    setLaunchAnswered(0);
    armLaunchSafety();
    m_accountLibraryLoaded = false;
    setLaunchCacheCandidate(false);
    setLaunchLiftsWithoutFade(false);
    m_launchCandidateEvaluated = false;

    if (m_autoRecoveryTask)
        m_autoRecoveryTask->cancel();
    setAutoRecoveryTask({});

    HubFileLog::append(QStringLiteral("Sign out requested. Auth state version: ") + QString::number(m_authStateVersion));

    // The account's requests still in flight are cancelled before the stored
    // session and the answer cache go, so none of their answers lands later.
    m_apiClient->cancelAccountRequests();

    m_sessionStore->clear();
    setSession(std::nullopt);
    // A sign-out before the keychain answered ends the noted account too.
    const bool hadNote = m_launchAccount.has_value();
    m_launchAccount.reset();
    resetContentState();
    m_apiClient->responseCache().clearAll();
    clearData();

    setHasAcceptedTerms(false);
    setWantsNewsletter(false);
    setLegalVersions(std::nullopt);
    setLegalVersionsAsked(false);

    if (hadNote)
        emit launchAccountChanged();

    HubFileLog::append(QStringLiteral("Sign out complete. Session exists: ")
                       + (m_session ? QStringLiteral("true") : QStringLiteral("false")));
}

void HubViewModel::resetContentState()
{
    for (const QPointer<ContentDownloadService> &service : std::as_const(m_contentServicesByProductId))
        if (service)
            service->cancel();
    for (const HubTaskHandle &task : std::as_const(m_contentTasksByProductId))
        task->cancel();
    m_contentTasksByProductId.clear();
    m_contentServicesByProductId.clear();
    m_contentProgressByProductId.clear();
    m_contentErrorByProductId.clear();
    m_contentCatalogByProductId.clear();
    m_contentCatalogProbed = false;
    m_contentCatalogAttempts = 0;
    emit contentTasksChanged();
    emit contentProgressChanged();
    emit contentErrorChanged();
    emit contentCatalogChanged();
}

void HubViewModel::clearData()
{
    setManifestProducts({});
    setSubscription(std::nullopt);
    setProducts({});

    clearDownloadData();
    clearPackData();

    m_packDownloadLedger->resetForSignOut();

    // A confirmation still waiting belongs to the account that asked for it.
    setPendingUninstall(std::nullopt);

    if (m_autoRecoveryTask)
        m_autoRecoveryTask->cancel();
    setAutoRecoveryTask({});

    endGoogleFlow();

    setLoadingMessage(std::nullopt);
    setSignInMessage(std::nullopt);
    setErrorMessage(std::nullopt);
    setCatalogueNotice(std::nullopt);
    setIsUsingDemoData(false);
}
