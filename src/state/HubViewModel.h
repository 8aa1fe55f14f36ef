#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "auth/AuthService.h"
#include "state/HubChangeFilter.h"
#include "downloads/InstallationInventory.h"
#include "core/AppConfiguration.h"
#include "core/BankManifestResponse.h"
#include "core/Cancellation.h"
#include "core/DownloadItem.h"
#include "core/DownloadProgress.h"
#include "core/HubVersionRecord.h"
#include "core/OwnedProduct.h"
#include "core/PackDownloadRecord.h"
#include "core/PerfTrace.h"
#include "core/Product.h"
#include "core/ProductItem.h"
#include "core/SessionStore.h"
#include "core/SamplePackIndex.h"
#include "core/Subscription.h"
#include "downloads/ContentDownloadService.h"
#include "downloads/UninstallService.h"
#include "downloads/PluginInstallerDigest.h"
#include "platform/InstallerLauncher.h"
#include "platform/PackageService.h"

class APIClient;
class BrellPackageInstalling;
class BrellStateLink;
class BrellV1Coordinator;
class DownloadService;
class QTemporaryDir;
class Clock;
class HubBlogFeed;
class HubNetwork;
class HubPackDownloadLedger;
class HubUpdateChecker;
class SessionKeychain;

namespace platform {
class Workspace;
}

// The outcome of one fetch: its value, or the error it failed with.
template<typename T>
struct HubFetchResult
{
    std::optional<T> value;
    std::exception_ptr error;

    static HubFetchResult success(T v) { return HubFetchResult{std::move(v), nullptr}; }
    static HubFetchResult failure(std::exception_ptr e) { return HubFetchResult{std::nullopt, std::move(e)}; }
    bool ok() const { return value.has_value(); }
};

// A task the state object started and may cancel: the token its waits honour.
// Two handles are equal when they name the same task.
using HubTaskHandle = std::shared_ptr<CancellationToken>;

// The one state object of the application. Every screen reads its fields and
// calls its operations; every field a screen observes has a change signal
// that fires only when a write changes the value (shouldNotifyObservers).
// Main thread only.
//
// The sign-in state version (authStateVersion) rises at every completed
// sign-in and sign-out. Asynchronous work notes it when it starts and drops
// its result when it changed meanwhile.
class HubViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubViewModel)

    Q_PROPERTY(bool launchLibraryReady READ launchLibraryReady NOTIFY launchLibraryReadyChanged)
    Q_PROPERTY(int launchAnswered READ launchAnswered NOTIFY launchAnsweredChanged)
    Q_PROPERTY(bool launchCacheCandidate READ launchCacheCandidate NOTIFY launchCacheCandidateChanged)
    Q_PROPERTY(bool launchLiftsWithoutFade READ launchLiftsWithoutFade NOTIFY launchLiftsWithoutFadeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(int authStateVersion READ authStateVersion NOTIFY authStateVersionChanged)
    Q_PROPERTY(bool isSendingLoginCode READ isSendingLoginCode NOTIFY isSendingLoginCodeChanged)
    Q_PROPERTY(bool isVerifyingLoginCode READ isVerifyingLoginCode NOTIFY isVerifyingLoginCodeChanged)
    Q_PROPERTY(bool isLoginCodeSent READ isLoginCodeSent NOTIFY isLoginCodeSentChanged)
    Q_PROPERTY(QString loginCode READ loginCode WRITE setLoginCode NOTIFY loginCodeChanged)
    Q_PROPERTY(bool hasAcceptedTerms READ hasAcceptedTerms NOTIFY hasAcceptedTermsChanged)
    Q_PROPERTY(bool wantsNewsletter READ wantsNewsletter WRITE setWantsNewsletter NOTIFY wantsNewsletterChanged)
    Q_PROPERTY(int signInFocusRequestID READ signInFocusRequestID WRITE setSignInFocusRequestID NOTIFY signInFocusRequestIDChanged)
    Q_PROPERTY(bool isGoogleSigningIn READ isGoogleSigningIn NOTIFY isGoogleSigningInChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isUsingDemoData READ isUsingDemoData NOTIFY isUsingDemoDataChanged)
    Q_PROPERTY(bool isNetworkOnline READ isNetworkOnline NOTIFY isNetworkOnlineChanged)
    Q_PROPERTY(bool isRefreshInFlight READ isRefreshInFlight NOTIFY isRefreshInFlightChanged)
    Q_PROPERTY(int refreshTransportAttempt READ refreshTransportAttempt NOTIFY refreshTransportAttemptChanged)

public:
    // The screen the window shows.
    enum class SidebarSection { myProducts, allProducts, downloads, updates, settings, support, samples, orsel };
    Q_ENUM(SidebarSection)
    static QList<SidebarSection> allSidebarSections();
    static QString sidebarSectionString(SidebarSection section);
    static std::optional<SidebarSection> sidebarSectionFromString(const QString &text);

    enum class PresetInstallState { idle, installing, installed };

    // The browser sign-in under way.
    struct GoogleFlow
    {
        QString verifier;
        QString state;
        QDateTime startedAt;
        bool operator==(const GoogleFlow &) const = default;
    };

    // The failure words a browser return can carry.
    enum class GoogleAuthFailure { denied, invalidRequest, emailUnverified, exchangeFailed, serverError };
    static std::optional<GoogleAuthFailure> googleAuthFailureFromString(const QString &word);
    static QString googleAuthFailureString(GoogleAuthFailure failure);

    // An update-advice record: products installed below their minimum
    // version, and the application itself.
    struct UpdateAdvice
    {
        struct Hub
        {
            QString installed;
            std::optional<QString> minimum;
        };
        struct Entry
        {
            QString product;
            QString installed;
            std::optional<QString> minimum;
        };
        std::optional<Hub> hub;
        QList<Entry> products;
        bool update = false;
    };

    // The launch library signature: the counted library rows.
    struct LibrarySignature
    {
        int count = 0;
        QString ids;
    };

    // What the object is built over. The clock is required; everything else
    // has a production default.
    struct Environment
    {
        Clock *clock = nullptr;
        // The keychain of the session store; the Secret Service when empty.
        std::shared_ptr<SessionKeychain> keychain;
        // With `keychain`: where the store notes the last account (none when
        // empty); the Secret Service's store keeps it in the user's folder.
        QString accountNotePath;
        InstallationInventory::Roots inventoryRoots = InstallationInventory::Roots::standard();
        // Opens addresses; the desktop when empty.
        platform::Workspace *workspace = nullptr;
        // The pack download ledger; the shared one when empty.
        HubPackDownloadLedger *packDownloadLedger = nullptr;
        // Removes the device package on uninstall; none leaves the device
        // product's uninstall failing.
        DevicePackageRemover *devicePackageRemover = nullptr;
        // Hands downloaded installers to the system; the desktop when empty.
        platform::InstallerLauncher *installerLauncher = nullptr;
        // Installs, updates and removes plug-in packages (PackageKit). When
        // empty, or when the service is not on the bus, packages go to the
        // installer launcher and removals are left to the user.
        platform::PackageService *packageService = nullptr;
        // Where installers and the download cache go; the user's when empty.
        QString installerDirectory;
        QString downloadCacheDirectory;
        // The device package's install pass; the state object's own device
        // installer when empty.
        BrellPackageInstalling *brellInstaller = nullptr;
        // How long dpkg is given to say who installed a system copy. Its
        // query reads every package's file list: on a cold, slow disk that
        // takes seconds, and the uninstall sheet says it is looking meanwhile.
        int dpkgQueryLimitMs = 30000;
    };

    // What a queued product is to fetch, with the product as it was queued.
    struct DownloadRequest
    {
        enum class Kind { installer, samplePack };
        Kind kind = Kind::installer;
        Product product;
        static DownloadRequest installer(const Product &p) { return {Kind::installer, p}; }
        static DownloadRequest samplePack(const Product &p) { return {Kind::samplePack, p}; }
        bool operator==(const DownloadRequest &) const = default;
    };
    struct ReadyInstaller
    {
        Product product;
        QString path;
    };
    static constexpr int downloadSlotCount = 1;

    HubViewModel(const AppConfiguration &configuration, Environment environment, QObject *parent = nullptr);
    ~HubViewModel() override;

    // Services.
    const AppConfiguration &configuration() const { return m_configuration; }
    SessionStore *sessionStore() const { return m_sessionStore; }
    AuthService *authService() const { return m_authService; }
    APIClient *apiClient() const { return m_apiClient; }
    HubNetwork *network() const { return m_network; }
    // The maker's blog feed; made empty with the state object, never replaced
    // and kept across sign-out.
    HubBlogFeed *blogFeed() const { return m_blogFeed; }
    // The desktop opener addresses and folders go through.
    platform::Workspace *workspace() const { return m_workspace; }
    HubPackDownloadLedger *packDownloadLedger() const { return m_packDownloadLedger; }
    const InstallationInventory &installationInventory() const { return m_installationInventory; }
    Clock &clock() const { return *m_clock; }

    // How many state objects this process has built.
    static int constructionCount();

    const SidebarSection &selectedSection() const { return m_selectedSection; }
    const std::optional<QString> &selectedLibraryProductID() const { return m_selectedLibraryProductID; }
    const std::optional<QString> &selectedStoreProductID() const { return m_selectedStoreProductID; }
    const std::optional<QString> &selectedSamplePackID() const { return m_selectedSamplePackID; }
    bool launchLibraryReady() const { return m_launchLibraryReady; }
    int launchAnswered() const { return m_launchAnswered; }
    bool launchCacheCandidate() const { return m_launchCacheCandidate; }
    bool launchLiftsWithoutFade() const { return m_launchLiftsWithoutFade; }
    const QString &email() const { return m_email; }
    const std::optional<UserSession> &session() const { return m_session; }
    // While the keychain is read at launch: the account the store noted last,
    // when its cached library can be drawn. The window shows that library
    // meanwhile; the keychain's answer then confirms the account (the session
    // takes over) or not (the rows go and the window signs in).
    const std::optional<QString> &launchAccount() const { return m_launchAccount; }
    // A session, or the launch's noted account standing in for it.
    bool showsAccount() const { return m_session.has_value() || m_launchAccount.has_value(); }
    int authStateVersion() const { return m_authStateVersion; }
    bool isSendingLoginCode() const { return m_isSendingLoginCode; }
    bool isVerifyingLoginCode() const { return m_isVerifyingLoginCode; }
    bool isLoginCodeSent() const { return m_isLoginCodeSent; }
    const QString &loginCode() const { return m_loginCode; }
    bool hasAcceptedTerms() const { return m_hasAcceptedTerms; }
    bool wantsNewsletter() const { return m_wantsNewsletter; }
    const std::optional<LegalVersions> &legalVersions() const { return m_legalVersions; }
    bool legalVersionsAsked() const { return m_legalVersionsAsked; }
    int signInFocusRequestID() const { return m_signInFocusRequestID; }
    const std::optional<QString> &signInMessage() const { return m_signInMessage; }
    const std::optional<GoogleFlow> &googleFlow() const { return m_googleFlow; }
    const std::optional<bool> &isGoogleAvailable() const { return m_isGoogleAvailable; }
    bool isGoogleSigningIn() const { return m_isGoogleSigningIn; }
    const HubTaskHandle &googleTimeoutTask() const { return m_googleTimeoutTask; }
    bool googleAvailabilityAsked() const { return m_googleAvailabilityAsked; }
    const QList<Product> &manifestProducts() const { return m_manifestProducts; }
    const std::optional<Subscription> &subscription() const { return m_subscription; }
    const QList<ProductItem> &products() const { return m_products; }
    const std::optional<QString> &loadingMessage() const { return m_loadingMessage; }
    const std::optional<QString> &catalogueNotice() const { return m_catalogueNotice; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isUsingDemoData() const { return m_isUsingDemoData; }
    const std::optional<QDateTime> &lastRefreshTime() const { return m_lastRefreshTime; }
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    bool isNetworkOnline() const { return m_isNetworkOnline; }
    bool isRefreshInFlight() const { return m_isRefreshInFlight; }
    int refreshTransportAttempt() const { return m_refreshTransportAttempt; }
    const HubTaskHandle &autoRecoveryTask() const { return m_autoRecoveryTask; }
    const QHash<QString, InstallationState> &installationByProductId() const { return m_installationByProductId; }
    const std::optional<QString> &serumPresetPath() const { return m_serumPresetPath; }

    bool hasAccessToken() const;
    const std::optional<QDateTime> &launchWindowShownAt() const { return m_launchWindowShownAt; }
    bool accountLibraryLoaded() const { return m_accountLibraryLoaded; }
    bool launchCandidateEvaluated() const { return m_launchCandidateEvaluated; }
    const HubTaskHandle &launchSafetyTask() const { return m_launchSafetyTask; }

    // Fields the screens write.
    void setSelectedSection(const SidebarSection &value);
    void setSelectedLibraryProductID(const std::optional<QString> &value);
    void setSelectedStoreProductID(const std::optional<QString> &value);
    void setSelectedSamplePackID(const std::optional<QString> &value);
    void setEmail(const QString &value);
    void setLoginCode(const QString &value);
    void setWantsNewsletter(bool value);
    void setSignInFocusRequestID(int value);
    // The sign-in card's "USE DIFFERENT EMAIL" and the banner's retry write these.
    void setIsLoginCodeSent(bool value);
    void setSignInMessage(const std::optional<QString> &value);
    void setErrorMessage(const std::optional<QString> &value);
    // The last scan of one product; a change of an entry always notifies.
    void setInstallation(const QString &productId, const InstallationState &state);

    // Stored session. The keychain read starts with the object; the launch
    // awaits it (at most the store's patience) before it refreshes.
    QCoro::Task<void> awaitStoredSession();

    // Launch gate and refresh entry.
    void noteLaunchWindowShown();
    QCoro::Task<void> loadCachedDataThenRefresh();
    QCoro::Task<void> refresh(bool silent);
    void evaluateLaunchCacheCandidate();
    void noteLaunchAnswer();
    void markLaunchLibraryReady(const QString &reason);
    qint64 launchMs() const;
    QCoro::Task<void> loadCachedData();
    void decideLaunchFromCache(const QString &email);
    void noteLibraryDrawn(const QString &source);
    LibrarySignature launchLibrarySignature() const;
    QString launchAnswerSignature() const;
    void applyPackDirectory(const HubFetchResult<QList<SamplePackIndex>> &result);
    void applyPackDownloads(const HubFetchResult<QList<PackDownloadRecord>> &result, const QString &email);

    // The catalogue merge: builds `products` from the manifest, the owned
    // products and the installation scan. Never fails.
    QCoro::Task<void> load(QList<Product> manifest, QList<OwnedProduct> ownedProducts,
                           std::optional<HubFetchResult<HubVersionRecord>> orselRelease, bool isCacheDraw,
                           std::function<void()> onLibraryDrawn);
    // The installed plug-in formats of one state: "VST3", "AU", "MAX PACKAGE" joined by " / ".
    static QString vellorFormatsText(const InstallationState &state);
    QList<Product> preserveExistingRawTypes(const QList<Product> &products) const;
    QList<Product> preserveExistingDownloadMetadata(const QList<Product> &products) const;
    QList<Product> mergeOwnedProducts(const QList<OwnedProduct> &owned, const QList<Product> &products) const;
    static void logRawTypes(const QString &label, const QList<Product> &products);
    static void logRawTypes(const QString &label, const QList<ProductItem> &items);
    void logProductCategoryCounts() const;
    void logFinalProductType(const QString &productId) const;
    void logUpdateSummary() const;
    void applyUpdateAdvice(const std::optional<UpdateAdvice> &advice, const QString &source);
    // The demo catalogue shown when a visible refresh gave up with no rows.
    QCoro::Task<void> loadDemoData(QString email);

    // Installation state of the rows.
    int refreshInstallationStates(const std::optional<QList<Product>> &products, const QString &reason);
    void applyInstallationState(const InstallationState &state, const Product &product);
    InstallationState installationState(const Product &product) const;
    // Install watches are reconciled here once the download side exists.
    void reconcileInstallWatches(const QString &reason);
    // Rescans every row, then settles the open watches: what was installed or
    // removed outside the application shows when the user comes back to it
    // (window activation, a change of section).
    void rescanInstallations(const QString &reason);

    // Download queue (one transfer at a time).
    DownloadService *downloadService() const { return m_downloadService; }
    // The application's own update check, made once after the downloader.
    HubUpdateChecker *updateChecker() const { return m_updateChecker; }
    const QList<DownloadItem> &downloads() const { return m_downloads; }
    const QStringList &downloadQueue() const { return m_downloadQueue; }
    const QHash<QString, DownloadRequest> &downloadRequestsByProductId() const { return m_downloadRequestsByProductId; }
    const QHash<QString, HubTaskHandle> &downloadTasksByProductId() const { return m_downloadTasksByProductId; }
    const QSet<QString> &pausedDownloadProductIds() const { return m_pausedDownloadProductIds; }
    const QHash<QString, DownloadProgress> &downloadProgressByProductId() const { return m_downloadProgressByProductId; }
    const QHash<QString, DownloadProgress> &downloadReadingByProductId() const { return m_downloadReadingByProductId; }
    const QHash<QString, double> &lastProgressPublishByProductId() const { return m_lastProgressPublishByProductId; }
    const QHash<QString, double> &readingWindowStartByProductId() const { return m_readingWindowStartByProductId; }
    int runningDownloadCount() const;

    QCoro::Task<void> installOrUpdate(ProductItem item);
    void cancelDownload(const Product &product);
    void startInstallerDownload(const Product &product);
    void enqueueDownload(const DownloadRequest &request, const Product &product);
    void pumpDownloadQueue();
    void pauseDownload(const QString &productId);
    void resumeDownload(const QString &productId);
    void cancelDownload(const QString &productId);
    void dequeueDownload(const QString &productId);
    void clearDownloadReading(const QString &productId);
    void deletePartialDownloadIfNeeded(const QString &productId);
    void updateDownload(const DownloadItem &item);
    bool shouldPublishProgress(const QString &productId, const DownloadProgress &progress);
    QCoro::Task<PluginInstallerDigest::Published> publishedInstallerDigest(Product product);

    // Readings of the download list and the dock.
    QList<DownloadTaskState> activeDownloads() const;
    DownloadTaskState downloadTaskState(const DownloadItem &item) const;
    std::optional<qint64> queuePosition(const QString &productId) const;
    QString downloadTypeName(const DownloadItem &item, const std::optional<Product> &product) const;
    std::optional<QString> downloadSpeedText() const;
    std::optional<QString> estimatedRemainingText() const;
    int runningDownloadTransfers() const;
    int queuedDownloadTransfers() const;
    std::optional<double> overallDownloadProgress() const;
    std::optional<DownloadProgress> downloadProgress(const Product &product) const;
    bool isDownloading(const Product &product) const;
    std::optional<QString> downloadReadingLine(const QString &productId) const;
    const std::optional<DownloadTaskState> &lastCompletedDownload() const { return m_lastCompletedDownload; }
    const HubTaskHandle &downloadCompletionDismissTask() const { return m_downloadCompletionDismissTask; }
    void showCompletedDownload(const DownloadItem &item);
    static QString friendlyDownloadMessage(const std::exception_ptr &error);
    int updatesAvailableCount() const;
    std::optional<ProductItem> vellorItem() const;
    std::optional<QString> vellorLooseFormats() const;

    // Ready installers and the install watch.
    const QHash<QString, QString> &readyInstallerURLByProductId() const { return m_readyInstallerURLByProductId; }
    const QStringList &readyInstallerOrder() const { return m_readyInstallerOrder; }
    const QHash<QString, platform::RunningInstallerHandle> &installerAppsByProductId() const { return m_installerAppsByProductId; }
    const QHash<QString, InstallationState> &installWatchBaselineByProductId() const { return m_installWatchBaselineByProductId; }
    const QHash<QString, HubTaskHandle> &installRefreshTasksByProductId() const { return m_installRefreshTasksByProductId; }
    const QHash<QString, HubTaskHandle> &installerExitTasksByProductId() const { return m_installerExitTasksByProductId; }
    std::optional<QString> readyInstallerURL(const Product &product) const;
    std::optional<ReadyInstaller> dockReadyInstaller() const;
    void openReadyInstaller(const Product &product);
    void revealReadyInstaller(const Product &product);
    void forgetReadyInstaller(const QString &productId, const QString &reason);
    // What the user is told when no application could open a downloaded
    // package: the command that installs it by hand, naming `copy` (the
    // checked private copy, its path shell-quoted); with no copy, no command.
    static QString installerOpenFailureText(const QString &name, const QString &copy);
    // What the message line says when a package handed to the desktop was
    // not found installed when the watch ended: the row's note and, with a
    // checked copy, the command that installs that copy by hand.
    static QString unconfirmedInstallText(const QString &copy);
    static QString unconfirmedInstallNote() { return QStringLiteral("The package may not have been installed."); }
    void noteUnconfirmedInstall(const QString &productId);
    // Waits for the launcher's answer about the package just opened (applies
    // it at once when it came already).
    void settleInstallerOpen(const QString &productId, const QString &path);
    void installerOpenSettled(const QString &path, bool opened, const QString &detail);
    void applyInstallerOpenOutcome(const QString &productId, const QString &path, bool opened, const QString &detail);
    void scheduleInstallRefreshes(const Product &product, const std::optional<InstallationState> &baselineOverride);
    bool runInstallRefreshCheck(const Product &product, const InstallationState &baseline, bool isFinalCheck);
    void resolveInstallWatch(const Product &product, const QString &trigger);
    void closeInstallWatch(const QString &productId);
    // Whether the watch's ladder, still running, settles it rather than an
    // installer's end (none is followed, or the opener handed the package on).
    bool installLadderDecides(const QString &productId) const;
    void watchInstallerProcess(const platform::RunningInstallerHandle &app, const Product &product);
    void observeInstallerTerminationIfNeeded();
    void installerProcessDidExit(qint64 pid);
    void scheduleTrailingInstallScan(const Product &product);
    bool showsUpAsInstalled(const Product &product, const InstallationState &baseline) const;
    bool isInstallWatchOpen(const QString &productId) const { return m_installRefreshTasksByProductId.contains(productId); }
    // A copy of a kept installer is being made and checked before its
    // hand-over (the watch is open meanwhile).
    bool isHandingOver() const { return !m_handingOverIds.isEmpty(); }

    // Installing through the system's package service. While it runs the
    // product's install watch is open (the row shows INSTALLING) and the
    // service's percentage is kept; its end leaves a notice on the row.
    struct PackageNotice
    {
        QString text;
        // A failure (the row offers RETRY), else a note beside READY TO INSTALL.
        bool failed = false;
        bool operator==(const PackageNotice &) const = default;
    };
    bool usesPackageService() const;
    // `path` is a private copy checked just before (handOverReadyInstaller).
    void installThroughPackageService(const Product &product, const QString &path);
    // What the row says when the kept package failed its check before a
    // hand-over (it is then not installed and not offered again).
    static QString handOverChangedText()
    {
        return QStringLiteral("The downloaded package changed after it was checked. Download it again.");
    }
    static QString handOverUncheckedText()
    {
        return QStringLiteral("The downloaded package could not be checked again. Download it again.");
    }
    std::optional<int> packageInstallPercent(const QString &productId) const;
    // Whether the package service is installing the product's package now.
    bool isInstallingThroughPackageService(const QString &productId) const
    {
        return m_packageInstallingIds.contains(productId);
    }
    std::optional<PackageNotice> packageNotice(const QString &productId) const;
    static QString packageInstallCancelledText() { return QStringLiteral("Installation was cancelled"); }

    // Opens where a product is installed; the user's VST3 folder without one.
    void openPluginFolder(const std::optional<Product> &product);
    // Empties the downloader's cache folder and the finished download history.
    void clearDownloadCache();

    static constexpr std::chrono::milliseconds completionCardTime{1500};
    static constexpr std::chrono::milliseconds installerPollPeriod{200};
    static constexpr std::chrono::milliseconds trailingInstallScanDelay{1500};

    // Sample packs and preset banks: the click, the run of the queue, the
    // readings of the pack screens.
    enum class HubPackBadge { checking, notOwned, onThisMac, notOnThisMac, notDownloaded };
    const QHash<QString, DownloadItem::State> &samplePackDownloadStatesByProductId() const
    {
        return m_samplePackDownloadStatesByProductId;
    }
    const QHash<QString, QString> &completedSamplePackDownloadsByProductId() const
    {
        return m_completedSamplePackDownloadsByProductId;
    }
    const QHash<QString, HubTaskHandle> &samplePackCompletionResetTasksByProductId() const
    {
        return m_samplePackCompletionResetTasksByProductId;
    }
    bool packDirectoryFetchInFlight() const { return m_packDirectoryFetchInFlight; }
    void downloadSamplePack(const Product &product);
    std::optional<QString> packDownloadEndpoint(const Product &product) const;
    static QString packGateMessage(const std::exception_ptr &error);
    // Deletes the pack's partial files; the archive and folders stay.
    void deletePackPartials(const QString &packId);
    void ensurePackDirectory();
    void revealSamplePackDownload(const Product &product);
    HubPackBadge packBadge(const ProductItem &item) const;
    // The word of the button that downloads a pack with this badge, on every
    // screen: RE-DOWNLOAD for a pack downloaded before and gone from this
    // computer, DOWNLOAD otherwise.
    static QString packDownloadWord(HubPackBadge badge);
    std::optional<DownloadItem::State> samplePackDownloadState(const Product &product) const;
    // The pack's archive on disk: the last download of this run while its
    // file exists, else the zip in the pack's folder.
    std::optional<QString> completedSamplePackDownloadURL(const Product &product) const;
    static constexpr std::chrono::milliseconds packCompletionResetDelay{5000};
    static constexpr std::chrono::milliseconds packTransferRetryDelay{1000};

    // Content files of plug-ins (their sound banks), keyed by the lower-cased id.
    QList<ProductItem> contentCapableProducts() const;
    // A cancelled token ends the pass before its next answer is used and
    // leaves the catalogue to be asked for again (the pass does not count
    // against the retry limit).
    QCoro::Task<void> loadContentCatalogIfNeeded(HubTaskHandle token = {});
    void downloadContent(const Product &product);
    void cancelContentDownload(const Product &product);
    std::optional<bool> isContentComplete(const Product &product) const;
    qint64 contentTotalBytes(const Product &product) const;
    const QHash<QString, QList<BankManifestEntry>> &contentCatalogByProductId() const { return m_contentCatalogByProductId; }
    const QHash<QString, ContentDownloadProgress> &contentProgressByProductId() const { return m_contentProgressByProductId; }
    const QHash<QString, QString> &contentErrorByProductId() const { return m_contentErrorByProductId; }
    const QHash<QString, HubTaskHandle> &contentTasksByProductId() const { return m_contentTasksByProductId; }
    bool contentCatalogProbed() const { return m_contentCatalogProbed; }
    int contentCatalogAttempts() const { return m_contentCatalogAttempts; }
    static constexpr int contentCatalogPassLimit = 3;

    // Sign-out.
    void signOut();

    // Uninstall: a request shows the confirmation sheet for the product
    // (pendingUninstall); the sheet cancels or confirms.
    UninstallService &uninstallService() const { return *m_uninstallService; }
    const std::optional<Product> &pendingUninstall() const { return m_pendingUninstall; }
    // The shell writes nil when the sheet is dismissed.
    void setPendingUninstall(const std::optional<Product> &value);
    const QSet<QString> &uninstallingProductIds() const { return m_uninstallingProductIds; }
    void requestUninstall(const Product &product);
    void cancelUninstallRequest();
    // Removes the product (and its user data when asked); true when nothing
    // of it is left, else the error line says what stayed.
    QCoro::Task<bool> uninstall(Product product, bool removeUserData);

    // Who installed a product's system-folder components: the package that
    // owns each, looked up when the uninstall is requested.
    struct PackageOwner
    {
        QString path;
        // The package's name (a checked Debian package name); empty when no
        // package owns the path.
        QString name;
        // PackageKit's id of it, when the service named it: the service
        // removes the package.
        QString packageId;
        // The look-up has answered for this path.
        bool lookedUp = false;
        // No package owns it and its folder lets this user delete it: the
        // uninstall deletes it like a copy in the user's folders.
        bool deletable = false;
        // The look-up answered without an owner it could vouch for (dpkg
        // failed or did not answer in time): a package may have installed
        // it, so it is never offered for deletion.
        bool couldNotTell = false;
        bool operator==(const PackageOwner &) const = default;
    };
    struct PackageOwners
    {
        // The removal goes through the package service.
        bool viaService = false;
        // Every system component has been looked up.
        bool complete = false;
        QList<PackageOwner> owners;
        bool operator==(const PackageOwners &) const = default;
    };
    std::optional<PackageOwners> packageOwners(const QString &productId) const;
    void lookUpPackageOwners(const Product &product);
    // The command a user runs by hand for a system component, shell-quoted:
    // removing the package that installed it, or deleting it when no
    // package did. When that could not be told, only the question to the
    // package manager (ownerQueryCommand), never a deletion.
    static QString removalCommand(const PackageOwner &owner);
    static QString ownerQueryCommand(const QString &path);
    // The error line's sentence for an uninstall outcome; none when nothing is left.
    static std::optional<QString> uninstallSentence(const QString &productName, const UninstallOutcome &outcome);

    // The device package installer. `brell` is the one install coordinator,
    // made on first access and kept for the object's life; sign-out leaves it,
    // its state and the banner as they are.
    BrellV1Coordinator *brell();
    // Runs a pass for the device product; its notice becomes the error line. Never throws.
    QCoro::Task<void> installBrellPackage();
    // Rescans the device product and clears the pass's error line once a
    // version is installed and no host wait is armed.
    void brellPackageChanged();
    // The notice text installBrellPackage() last put into the error line.
    std::optional<QString> brellBannerMessage() const;

    // E-mail code sign-in and consent.
    QCoro::Task<void> loadLegalVersions();
    QCoro::Task<void> sendLoginCode();
    QCoro::Task<void> verifyLoginCode();

    // Browser sign-in.
    QCoro::Task<void> loadGoogleAvailability();
    void startGoogleSignIn();
    QCoro::Task<void> googleFinish(QString code, QString verifier);
    void googleFlowFailed(const QString &word);
    // A "kimbethub://auth" return of the browser.
    void handleGoogleReturn(const QUrl &url);

    // Account helpers.
    void detectSerumPresetFolder();
    void openAccountPage();
    bool isCurrentAuthenticatedSession(const QString &email);
    static QString cleanMessage(const std::exception_ptr &error);
    static bool isUnauthorized(const std::exception_ptr &error);
    // The Qt network error of a transport failure inside APIError::networkError.
    static std::optional<int> transportURLErrorCode(const std::exception_ptr &error);
    // A code that means the machine is offline (host lookup failed, network unreachable).
    static bool isOfflineCode(int code);

    static constexpr std::chrono::milliseconds launchSafetyLimit{25000};
    static constexpr std::chrono::milliseconds keychainWaitStep{200};
    static constexpr int keychainWaits = 5;
    static constexpr std::chrono::milliseconds googleFlowLimit{360000};
    static constexpr std::chrono::milliseconds autoRecoveryPeriod{30000};

signals:
    void selectedSectionChanged();
    void selectedLibraryProductIDChanged();
    void selectedStoreProductIDChanged();
    void selectedSamplePackIDChanged();
    void launchLibraryReadyChanged();
    void launchAccountChanged();
    void launchAnsweredChanged();
    void launchCacheCandidateChanged();
    void launchLiftsWithoutFadeChanged();
    void emailChanged();
    void sessionChanged();
    void authStateVersionChanged();
    void isSendingLoginCodeChanged();
    void isVerifyingLoginCodeChanged();
    void isLoginCodeSentChanged();
    void loginCodeChanged();
    void hasAcceptedTermsChanged();
    void wantsNewsletterChanged();
    void legalVersionsChanged();
    void legalVersionsAskedChanged();
    void signInFocusRequestIDChanged();
    void signInMessageChanged();
    void googleFlowChanged();
    void isGoogleAvailableChanged();
    void isGoogleSigningInChanged();
    void googleTimeoutTaskChanged();
    void googleAvailabilityAskedChanged();
    void manifestProductsChanged();
    void subscriptionChanged();
    void productsChanged();
    void loadingMessageChanged();
    void catalogueNoticeChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void isUsingDemoDataChanged();
    void lastRefreshTimeChanged();
    void lastErrorMessageChanged();
    void isNetworkOnlineChanged();
    void isRefreshInFlightChanged();
    void refreshTransportAttemptChanged();
    void autoRecoveryTaskChanged();
    void installationByProductIdChanged();
    void serumPresetPathChanged();
    void pendingUninstallChanged();
    void packageOwnersChanged();
    void uninstallingProductIdsChanged();
    // The download side: one signal per group of fields.
    void downloadsChanged();
    void downloadQueueChanged();
    void downloadProgressChanged();
    void downloadReadingChanged();
    void lastCompletedDownloadChanged();
    void readyInstallersChanged();
    void installWatchesChanged();
    void samplePackDownloadStatesChanged();
    void completedSamplePackDownloadsChanged();
    void packDirectoryFetchInFlightChanged();
    void contentCatalogChanged();
    void contentProgressChanged();
    void contentErrorChanged();
    void contentTasksChanged();

private:
    static QString consentStampLogText(const std::optional<QString> &terms, bool newsletter);
    // What the shared sign-in step brings back: whether the account is
    // signed in now (the session set, the auth state version raised), else
    // whether the service asked for consent and how the failure reads in the
    // log; the trace the flow laps on. Empty when the object went away.
    struct SignInReply
    {
        bool signedIn = false;
        bool consentRequired = false;
        QString failureDetail;
        std::optional<PerfTrace> trace;
    };
    using SignInRequest = std::function<QCoro::Task<UserSession>(std::optional<QString> terms, bool newsletter)>;
    // The step both sign-ins take once their own door is open: the legal
    // versions first when the account's consent must travel with them, the
    // consent stamp, the service's request, then the session or the error
    // line.
    QCoro::Task<SignInReply> signInWithConsent(QString logPrefix, QString traceName, QString requestLap,
                                               SignInRequest request);
    void setLaunchLibraryReady(bool value);
    void setLaunchAnswered(int value);
    void setLaunchCacheCandidate(bool value);
    void setLaunchLiftsWithoutFade(bool value);
    void setSession(const std::optional<UserSession> &value);
    void setAuthStateVersion(int value);
    void setIsSendingLoginCode(bool value);
    void setIsVerifyingLoginCode(bool value);
    void setHasAcceptedTerms(bool value);
    void setLegalVersions(const std::optional<LegalVersions> &value);
    void setLegalVersionsAsked(bool value);
    void setGoogleFlow(const std::optional<GoogleFlow> &value);
    void setIsGoogleAvailable(const std::optional<bool> &value);
    void setIsGoogleSigningIn(bool value);
    void setGoogleTimeoutTask(const HubTaskHandle &value);
    void setGoogleAvailabilityAsked(bool value);
    void setManifestProducts(const QList<Product> &value);
    void setSubscription(const std::optional<Subscription> &value);
    void setProducts(const QList<ProductItem> &value);
    void setLoadingMessage(const std::optional<QString> &value);
    void setCatalogueNotice(const std::optional<QString> &value);
    void setIsLoading(bool value);
    void setIsUsingDemoData(bool value);
    void setLastRefreshTime(const std::optional<QDateTime> &value);
    void setLastErrorMessage(const std::optional<QString> &value);
    void setIsNetworkOnline(bool value);
    void setIsRefreshInFlight(bool value);
    void setRefreshTransportAttempt(int value);
    void setAutoRecoveryTask(const HubTaskHandle &value);
    void setInstallationByProductId(const QHash<QString, InstallationState> &value);
    void setSerumPresetPath(const std::optional<QString> &value);
    void setUninstallingProductIds(const QSet<QString> &value);
    bool uninstallNow(const Product &product, bool removeUserData);
    // The removal itself, once the product is marked as being removed;
    // `knownOwners` as UninstallService::uninstall takes them.
    bool removeNow(const Product &product, bool removeUserData,
                   const QHash<QString, platform::DpkgOwner> &knownOwners = {});
    void markUninstalling(const QString &productId, bool running);
    // What dpkg says of each path, asked beside the event loop. A path whose
    // question is already out (the sheet's look-up) waits for that same
    // answer rather than asking again.
    static QCoro::Task<QHash<QString, platform::DpkgOwner>> askDpkgOwners(QPointer<HubViewModel> self,
                                                                          QStringList paths);
    void setPackageOwners(const QString &productId, const PackageOwners &owners);
    // Records the answer for one path of a product's look-up, while that
    // look-up still lists the path; complete once every path has one.
    void answerPackageOwner(const QString &productId, const PackageOwner &answer);
    // Asks dpkg, then answers for the path with dpkg's word and the
    // folder's rights.
    static QCoro::Task<void> settleWithoutService(QPointer<HubViewModel> self, QString productId, QString path);
    static QCoro::Task<platform::PackageOutcome> awaitPackageJob(platform::PackageJob *job);

    void armLaunchSafety();
    void raiseAuthStateVersion();
    void onStoredSessionRead();
    void takeStoredSession(bool late);
    // Ends the noted account's stand-in; `rowsStay` when the session that
    // came is that account's, otherwise its rows and launch state go.
    void endLaunchAccount(bool rowsStay);
    // In the constructor, while the keychain is read: stands the noted
    // account in when its last answer is on disk.
    void takeNotedAccount();
    // The account the launch draws for: the session's, else the noted one.
    std::optional<QString> launchEmail() const;
    QCoro::Task<void> performRefresh(bool silent, HubTaskHandle run);
    void startAutoRecovery();
    static QCoro::Task<void> runAutoRecovery(QPointer<HubViewModel> self, HubTaskHandle task, int version, Clock *clock);
    // One account fetch with up to three attempts (at once, after 0.5 s, after 1 s).
    template<typename T>
    static QCoro::Task<HubFetchResult<T>> captureWithRetry(QString label, Clock *clock, HubTaskHandle token,
                                                           std::function<QCoro::Task<T>()> fetch);
    QCoro::Task<void> recordConsentForSignIn(QString door);
    void endGoogleFlow();
    void clearData();
    BrellStateLink *makeDeviceLink();
    void clearDownloadData();
    void startDownloadRun(const QString &productId, const DownloadRequest &request, const DownloadItem &item,
                          const HubTaskHandle &run);
    static QCoro::Task<void> runInstallerTask(QPointer<HubViewModel> self, Product product, DownloadItem item,
                                              HubTaskHandle run);
    QCoro::Task<void> downloadInstaller(Product product, DownloadItem item, HubTaskHandle run);
    bool isCurrentRun(const QString &productId, const HubTaskHandle &run) const;
    void releaseDownloadSlot(const QString &productId, const HubTaskHandle &run);
    void setDownloadEntryState(const QString &productId, const DownloadItem::State &state);
    void finishInstallerRun(const QString &productId, DownloadItem item, const HubTaskHandle &run,
                            const std::optional<QString> &path, const std::exception_ptr &error);
    static QCoro::Task<void> runCompletionDismiss(QPointer<HubViewModel> self, HubTaskHandle task, QUuid id, Clock *clock);
    static QCoro::Task<void> runInstallLadder(QPointer<HubViewModel> self, HubTaskHandle task, Product product,
                                              InstallationState baseline, Clock *clock);
    static QCoro::Task<void> runInstallerPoll(QPointer<HubViewModel> self, HubTaskHandle task, Product product,
                                              platform::RunningInstallerHandle app, Clock *clock);
    static QCoro::Task<void> runTrailingInstallScan(QPointer<HubViewModel> self, Product product, Clock *clock);
    void finishPackageInstall(const Product &product, const HubTaskHandle &task, const platform::PackageOutcome &outcome);
    // Every hand-over of a kept installer (after its download, RETRY, OPEN
    // INSTALLER): a private copy is made and checked against the size and
    // digest the download was accepted with, and only that copy goes to the
    // package service or the desktop. The watch is open (INSTALLING) meanwhile.
    void handOverReadyInstaller(const Product &product);
    static QCoro::Task<void> runHandOver(QPointer<HubViewModel> self, Product product, QString kept,
                                         PluginInstallerDigest::Accepted accepted, QString folder, HubTaskHandle watch);
    void refuseHandOver(const Product &product, const QString &kept, const PluginInstallerDigest::Verdict &verdict);
    void openInstallerCopy(const Product &product, const QString &copy);
    // A new folder for one hand-over's copy, only this user's; empty when
    // none could be made.
    QString makeHandOverFolder();
    void removeHandOverFolder(const QString &folder);
    void dropHandOverCopy(const QString &productId);
    // The checked copy last handed to the desktop for the product, taken for
    // a by-hand command: it stands in a folder only this user can open, so
    // the command installs the bytes that were checked whoever can write to
    // Downloads. Empty when none is left.
    QString takeCopyForCommand(const QString &productId);
    // Shows `text`, the product's by-hand install line, on the message line.
    // The copy its command names (if any) stays while the user may still
    // run the command, whatever the line shows meanwhile: until the product
    // reads installed, a newer hand-over of it is checked, or the cache is
    // cleared. One left at quit goes at the next start.
    void showCommandMessage(const QString &productId, const QString &text, const QString &copy);
    // The product's line is done with: its copy goes, and so does the line
    // if it still shows.
    void releaseCommandMessage(const QString &productId);
    // Releases the lines of products that read installed now.
    void releaseInstalledCommandMessages();
    void setPackageNotice(const QString &productId, const std::optional<PackageNotice> &notice);
    double uptimeSeconds() const;
    static QCoro::Task<void> runPackTask(QPointer<HubViewModel> self, Product product, DownloadItem item,
                                         HubTaskHandle run);
    QCoro::Task<void> runPackDownload(Product product, DownloadItem item, HubTaskHandle run);
    QCoro::Task<QString> downloadSamplePackFile(QUrl from, QString destination, std::function<void(const DownloadProgress &)> onProgress,
                                                HubTaskHandle run);
    void setPackState(const QString &productId, const std::optional<DownloadItem::State> &state);
    void endPackRun(const QString &productId, DownloadItem item, const DownloadItem::State &state);
    void cancelPackCompletionReset(const QString &productId);
    void scheduleSamplePackCompletionReset(const QString &productId, const QString &savedPath);
    static QCoro::Task<void> runPackCompletionReset(QPointer<HubViewModel> self, HubTaskHandle task, QString productId,
                                                    QString savedPath, Clock *clock);
    static QCoro::Task<void> runPackDirectoryFetch(QPointer<HubViewModel> self, APIClient *api);
    void clearPackData();
    static QCoro::Task<void> runContentDownload(QPointer<HubViewModel> self, QString key,
                                                QPointer<ContentDownloadService> service, HubTaskHandle task);
    void endContentDownload(const QString &key, const HubTaskHandle &task);
    void resetContentState();
    std::optional<QString> termsVersionToSend() const;
    bool newsletterChoice() const;

    template<typename T, typename Signal>
    void assignObserved(T &field, const T &value, Signal changed)
    {
        const bool notify = shouldNotifyObservers(field, value);
        field = value;
        if (notify)
            emit(this->*changed)();
    }

    static QCoro::Task<void> runLaunchSafety(QPointer<HubViewModel> self, HubTaskHandle task, Clock *clock);
    static QCoro::Task<void> runGoogleTimeout(QPointer<HubViewModel> self, HubTaskHandle task, Clock *clock);

    AppConfiguration m_configuration;
    Clock *m_clock;
    SessionStore *m_sessionStore = nullptr;
    HubNetwork *m_network = nullptr;
    AuthService *m_authService = nullptr;
    APIClient *m_apiClient = nullptr;
    HubBlogFeed *m_blogFeed = nullptr;
    InstallationInventory m_installationInventory;
    std::unique_ptr<platform::Workspace> m_ownedWorkspace;
    platform::Workspace *m_workspace = nullptr;
    HubPackDownloadLedger *m_packDownloadLedger = nullptr;

    SidebarSection m_selectedSection{SidebarSection::myProducts};
    std::optional<QString> m_selectedLibraryProductID;
    std::optional<QString> m_selectedStoreProductID;
    std::optional<QString> m_selectedSamplePackID;
    bool m_launchLibraryReady{false};
    int m_launchAnswered{0};
    bool m_launchCacheCandidate{false};
    bool m_launchLiftsWithoutFade{false};
    QString m_email;
    std::optional<UserSession> m_session;
    int m_authStateVersion{0};
    bool m_isSendingLoginCode{false};
    bool m_isVerifyingLoginCode{false};
    bool m_isLoginCodeSent{false};
    QString m_loginCode;
    bool m_hasAcceptedTerms{false};
    bool m_wantsNewsletter{false};
    std::optional<LegalVersions> m_legalVersions;
    bool m_legalVersionsAsked{false};
    int m_signInFocusRequestID{0};
    std::optional<QString> m_signInMessage;
    std::optional<GoogleFlow> m_googleFlow;
    std::optional<bool> m_isGoogleAvailable;
    bool m_isGoogleSigningIn{false};
    HubTaskHandle m_googleTimeoutTask;
    bool m_googleAvailabilityAsked{false};
    QList<Product> m_manifestProducts;
    std::optional<Subscription> m_subscription;
    QList<ProductItem> m_products;
    std::optional<QString> m_loadingMessage;
    std::optional<QString> m_catalogueNotice;
    bool m_isLoading{false};
    std::optional<QString> m_errorMessage;
    bool m_isUsingDemoData{false};
    std::optional<QDateTime> m_lastRefreshTime;
    std::optional<QString> m_lastErrorMessage;
    bool m_isNetworkOnline{true};
    bool m_isRefreshInFlight{false};
    int m_refreshTransportAttempt{0};
    HubTaskHandle m_autoRecoveryTask;
    QHash<QString, InstallationState> m_installationByProductId;
    std::optional<QString> m_serumPresetPath;

    // Uninstall.
    std::unique_ptr<DevicePackageRemover> m_ownedDeviceRemover; // the device installer's, unless one is given
    std::unique_ptr<UninstallService> m_uninstallService;
    std::optional<Product> m_pendingUninstall;
    QSet<QString> m_uninstallingProductIds;
    // The download side.
    DownloadService *m_downloadService = nullptr;
    HubUpdateChecker *m_updateChecker = nullptr;
    void makeUpdateChecker();
    std::unique_ptr<platform::InstallerLauncher> m_ownedInstallerLauncher;
    platform::InstallerLauncher *m_installerLauncher = nullptr;
    BrellPackageInstalling *m_brellInstaller = nullptr;
    // The device installer's link; also the default of m_brellInstaller.
    BrellStateLink *m_deviceLink = nullptr;
    QList<DownloadItem> m_downloads;
    QStringList m_downloadQueue;
    QHash<QString, DownloadRequest> m_downloadRequestsByProductId;
    QHash<QString, HubTaskHandle> m_downloadTasksByProductId;
    // The run whose ending may still act for a product: replaced when a new
    // run starts, so the late ending of a paused run never touches the next.
    QHash<QString, HubTaskHandle> m_downloadRunByProductId;
    QSet<QString> m_pausedDownloadProductIds;
    QHash<QString, DownloadProgress> m_downloadProgressByProductId;
    QHash<QString, DownloadProgress> m_downloadReadingByProductId;
    QHash<QString, double> m_lastProgressPublishByProductId;
    QHash<QString, double> m_readingWindowStartByProductId;
    std::optional<DownloadTaskState> m_lastCompletedDownload;
    HubTaskHandle m_downloadCompletionDismissTask;
    QHash<QString, QString> m_readyInstallerURLByProductId;
    QStringList m_readyInstallerOrder;
    // The size and SHA-256 each kept installer was accepted with at its download.
    QHash<QString, PluginInstallerDigest::Accepted> m_acceptedInstallerByProductId;
    // The private copy last handed over per product, and where copies live
    // (removed with the object).
    QHash<QString, QString> m_handOverCopyByProductId;
    std::unique_ptr<QTemporaryDir> m_handOverFolder;
    // The folder of the copy that the message line's by-hand command names,
    // and that line.
    // The by-hand install lines shown, by product: the text and the folder
    // of the copy its command names (empty when it names none).
    struct CommandMessage
    {
        QString text;
        QString folder;
    };
    QHash<QString, CommandMessage> m_commandMessagesByProductId;
    int m_handOverCount = 0;
    QSet<QString> m_handingOverIds;
    QHash<QString, platform::RunningInstallerHandle> m_installerAppsByProductId;
    QHash<QString, InstallationState> m_installWatchBaselineByProductId;
    QHash<QString, HubTaskHandle> m_installRefreshTasksByProductId;
    // Watches whose ladder has run out while their installer was still open.
    QSet<QString> m_installLadderEndedIds;
    QHash<QString, HubTaskHandle> m_installerExitTasksByProductId;
    bool m_installerTerminationObserved = false;
    platform::PackageService *m_packageService = nullptr;
    QHash<QString, int> m_packageInstallPercentByProductId;
    QSet<QString> m_packageInstallingIds;
    QHash<QString, PackageNotice> m_packageNoticeByProductId;
    QHash<QString, PackageOwners> m_packageOwnersByProductId;
    // dpkg's answers still awaited, by path; and how long each may take.
    QHash<QString, QPointer<platform::DpkgOwnerQuery>> m_dpkgQueriesByPath;
    int m_dpkgQueryLimitMs = 30000;
    // Open outcomes that came before anyone waited for them, and the packages
    // whose outcome is awaited, keyed by path (value: product id).
    QHash<QString, std::pair<bool, QString>> m_installerOpenOutcomeByPath;
    QHash<QString, QString> m_installerOpenAwaitedByPath;
    // Sample packs.
    QHash<QString, DownloadItem::State> m_samplePackDownloadStatesByProductId;
    QHash<QString, QString> m_completedSamplePackDownloadsByProductId;
    QHash<QString, HubTaskHandle> m_samplePackCompletionResetTasksByProductId;
    bool m_packDirectoryFetchInFlight = false;
    // Content files.
    QHash<QString, QList<BankManifestEntry>> m_contentCatalogByProductId;
    QHash<QString, ContentDownloadProgress> m_contentProgressByProductId;
    QHash<QString, QString> m_contentErrorByProductId;
    QHash<QString, QPointer<ContentDownloadService>> m_contentServicesByProductId;
    QHash<QString, HubTaskHandle> m_contentTasksByProductId;
    bool m_contentCatalogProbed = false;
    int m_contentCatalogAttempts = 0;

    // Launch gate bookkeeping (not observed).
    std::optional<QDateTime> m_launchWindowShownAt;
    std::optional<std::chrono::milliseconds> m_launchWindowShownElapsed;
    HubTaskHandle m_launchSafetyTask;
    bool m_accountLibraryLoaded = false;
    bool m_launchCandidateEvaluated = false;

    // The sign-in state a refresh runs for: the in-flight guard holds per
    // sign-in state, so a refresh for a newer account is not dropped.
    std::optional<int> m_refreshInFlightVersion;
    // A visible refresh (RETRY) was asked while another one ran: that one
    // then ends visibly, with its message when it fails.
    bool m_visibleRefreshWanted{false};
    // The stored session has been taken from the store (at once or late).
    bool m_storedSessionTaken = false;
    // The launch stopped waiting for a slow keychain.
    bool m_storedSessionWaitGaveUp = false;
    std::chrono::milliseconds m_storedSessionReadStart{0};
    std::optional<QString> m_launchAccount;
};
