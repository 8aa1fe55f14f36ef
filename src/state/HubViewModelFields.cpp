// The writers of the state object's observed fields: each write passes the
// change filter and notifies only when the value changed.
#include "state/HubViewModel.h"

void HubViewModel::setSelectedSection(const HubViewModel::SidebarSection &value)
{
    assignObserved(m_selectedSection, value, &HubViewModel::selectedSectionChanged);
}

void HubViewModel::setSelectedLibraryProductID(const std::optional<QString> &value)
{
    assignObserved(m_selectedLibraryProductID, value, &HubViewModel::selectedLibraryProductIDChanged);
}

void HubViewModel::setSelectedStoreProductID(const std::optional<QString> &value)
{
    assignObserved(m_selectedStoreProductID, value, &HubViewModel::selectedStoreProductIDChanged);
}

void HubViewModel::setSelectedSamplePackID(const std::optional<QString> &value)
{
    assignObserved(m_selectedSamplePackID, value, &HubViewModel::selectedSamplePackIDChanged);
}

void HubViewModel::setLaunchLibraryReady(bool value)
{
    assignObserved(m_launchLibraryReady, value, &HubViewModel::launchLibraryReadyChanged);
}

void HubViewModel::setLaunchAnswered(int value)
{
    assignObserved(m_launchAnswered, value, &HubViewModel::launchAnsweredChanged);
}

void HubViewModel::setLaunchCacheCandidate(bool value)
{
    assignObserved(m_launchCacheCandidate, value, &HubViewModel::launchCacheCandidateChanged);
}

void HubViewModel::setLaunchLiftsWithoutFade(bool value)
{
    assignObserved(m_launchLiftsWithoutFade, value, &HubViewModel::launchLiftsWithoutFadeChanged);
}

void HubViewModel::setEmail(const QString &value)
{
    assignObserved(m_email, value, &HubViewModel::emailChanged);
}

void HubViewModel::setSession(const std::optional<UserSession> &value)
{
    assignObserved(m_session, value, &HubViewModel::sessionChanged);
}

void HubViewModel::setAuthStateVersion(int value)
{
    assignObserved(m_authStateVersion, value, &HubViewModel::authStateVersionChanged);
}

void HubViewModel::setIsSendingLoginCode(bool value)
{
    assignObserved(m_isSendingLoginCode, value, &HubViewModel::isSendingLoginCodeChanged);
}

void HubViewModel::setIsVerifyingLoginCode(bool value)
{
    assignObserved(m_isVerifyingLoginCode, value, &HubViewModel::isVerifyingLoginCodeChanged);
}

void HubViewModel::setIsLoginCodeSent(bool value)
{
    assignObserved(m_isLoginCodeSent, value, &HubViewModel::isLoginCodeSentChanged);
}

void HubViewModel::setLoginCode(const QString &value)
{
    assignObserved(m_loginCode, value, &HubViewModel::loginCodeChanged);
}

void HubViewModel::setHasAcceptedTerms(bool value)
{
    assignObserved(m_hasAcceptedTerms, value, &HubViewModel::hasAcceptedTermsChanged);
}

void HubViewModel::setWantsNewsletter(bool value)
{
    assignObserved(m_wantsNewsletter, value, &HubViewModel::wantsNewsletterChanged);
}

void HubViewModel::setLegalVersions(const std::optional<LegalVersions> &value)
{
    assignObserved(m_legalVersions, value, &HubViewModel::legalVersionsChanged);
}

void HubViewModel::setLegalVersionsAsked(bool value)
{
    assignObserved(m_legalVersionsAsked, value, &HubViewModel::legalVersionsAskedChanged);
}

void HubViewModel::setSignInFocusRequestID(int value)
{
    assignObserved(m_signInFocusRequestID, value, &HubViewModel::signInFocusRequestIDChanged);
}

void HubViewModel::setSignInMessage(const std::optional<QString> &value)
{
    assignObserved(m_signInMessage, value, &HubViewModel::signInMessageChanged);
}

void HubViewModel::setGoogleFlow(const std::optional<HubViewModel::GoogleFlow> &value)
{
    assignObserved(m_googleFlow, value, &HubViewModel::googleFlowChanged);
}

void HubViewModel::setIsGoogleAvailable(const std::optional<bool> &value)
{
    assignObserved(m_isGoogleAvailable, value, &HubViewModel::isGoogleAvailableChanged);
}

void HubViewModel::setIsGoogleSigningIn(bool value)
{
    assignObserved(m_isGoogleSigningIn, value, &HubViewModel::isGoogleSigningInChanged);
}

void HubViewModel::setGoogleTimeoutTask(const HubTaskHandle &value)
{
    assignObserved(m_googleTimeoutTask, value, &HubViewModel::googleTimeoutTaskChanged);
}

void HubViewModel::setGoogleAvailabilityAsked(bool value)
{
    assignObserved(m_googleAvailabilityAsked, value, &HubViewModel::googleAvailabilityAskedChanged);
}

void HubViewModel::setManifestProducts(const QList<Product> &value)
{
    assignObserved(m_manifestProducts, value, &HubViewModel::manifestProductsChanged);
}

void HubViewModel::setSubscription(const std::optional<Subscription> &value)
{
    assignObserved(m_subscription, value, &HubViewModel::subscriptionChanged);
}

void HubViewModel::setProducts(const QList<ProductItem> &value)
{
    assignObserved(m_products, value, &HubViewModel::productsChanged);
}

void HubViewModel::setLoadingMessage(const std::optional<QString> &value)
{
    assignObserved(m_loadingMessage, value, &HubViewModel::loadingMessageChanged);
}

void HubViewModel::setCatalogueNotice(const std::optional<QString> &value)
{
    assignObserved(m_catalogueNotice, value, &HubViewModel::catalogueNoticeChanged);
}

void HubViewModel::setIsLoading(bool value)
{
    assignObserved(m_isLoading, value, &HubViewModel::isLoadingChanged);
}

void HubViewModel::setErrorMessage(const std::optional<QString> &value)
{
    assignObserved(m_errorMessage, value, &HubViewModel::errorMessageChanged);
}

void HubViewModel::setIsUsingDemoData(bool value)
{
    assignObserved(m_isUsingDemoData, value, &HubViewModel::isUsingDemoDataChanged);
}

void HubViewModel::setLastRefreshTime(const std::optional<QDateTime> &value)
{
    assignObserved(m_lastRefreshTime, value, &HubViewModel::lastRefreshTimeChanged);
}

void HubViewModel::setLastErrorMessage(const std::optional<QString> &value)
{
    assignObserved(m_lastErrorMessage, value, &HubViewModel::lastErrorMessageChanged);
}

void HubViewModel::setIsNetworkOnline(bool value)
{
    assignObserved(m_isNetworkOnline, value, &HubViewModel::isNetworkOnlineChanged);
}

void HubViewModel::setIsRefreshInFlight(bool value)
{
    assignObserved(m_isRefreshInFlight, value, &HubViewModel::isRefreshInFlightChanged);
}

void HubViewModel::setRefreshTransportAttempt(int value)
{
    assignObserved(m_refreshTransportAttempt, value, &HubViewModel::refreshTransportAttemptChanged);
}

void HubViewModel::setAutoRecoveryTask(const HubTaskHandle &value)
{
    assignObserved(m_autoRecoveryTask, value, &HubViewModel::autoRecoveryTaskChanged);
}

void HubViewModel::setInstallationByProductId(const QHash<QString, InstallationState> &value)
{
    assignObserved(m_installationByProductId, value, &HubViewModel::installationByProductIdChanged);
}

void HubViewModel::setSerumPresetPath(const std::optional<QString> &value)
{
    assignObserved(m_serumPresetPath, value, &HubViewModel::serumPresetPathChanged);
}
