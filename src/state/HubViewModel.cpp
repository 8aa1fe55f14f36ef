/*
 * Builds and tears down the application's single state object, and holds its stateless helpers.
 * The constructor wires the services in dependency order; for each injectable part it takes the
 * one in the Environment or makes and owns a desktop default. It starts the keychain read without
 * waiting: the stored session is taken at once when the store already answered, otherwise later
 * through readFinished or the launch's awaitStoredSession, with the noted account standing in
 * meanwhile. The destructor cancels running download and content tokens and deletes services after
 * their users. The static helpers map sidebar sections to their titles and classify caught errors.
 */
#include "state/HubViewModel.h"

#include <algorithm>

#include "state/BrellPackageRemover.h"
#include "state/BrellStateLink.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "downloads/DownloadService.h"
#include "update/HubUpdateChecker.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackDownloadLedger.h"
#include "store/HubBlogFeed.h"

namespace {

// Counts every construction in the process; it is only read by constructionCount and the
// diagnostic log line, which numbers each init as #1, #2 and so on.
int g_constructionCount = 0;

} // namespace

HubViewModel::HubViewModel(const AppConfiguration &configuration, Environment environment, QObject *parent)
    : QObject(parent)
    , m_clock(environment.clock)
    , m_installationInventory(environment.inventoryRoots)
{
    // A null clock is fatal later, since the read-start time below and the download service both
    // use it; the assert only catches it in debug builds.
    Q_ASSERT(m_clock);
    ++g_constructionCount;
    HubFileLog::append(QStringLiteral("[Diag] HubViewModel init #") + QString::number(g_constructionCount)
                       + QStringLiteral(" in this process"));
    // Set before any service is made, because the network, auth, API and blog feed all read their
    // URLs and settings from this copy.
    m_configuration = configuration;

    // Services, in the order they depend on each other.
    m_sessionStore = environment.keychain ? new SessionStore(environment.keychain, this, environment.accountNotePath)
                                          : new SessionStore(this);
    m_network = new HubNetwork(m_configuration.apiBaseURL, this);
    // Auth and API share the session store and network made just above, so they must come after
    // both.
    m_authService = new AuthService(m_configuration, m_sessionStore, m_network, this);
    m_apiClient = new APIClient(m_configuration, m_sessionStore, m_network, this);
    // The owned remover exists only when none was given; the uninstall service receives whichever
    // pointer is live, and the unique_ptr keeps the default alive as long as this object.
    if (!environment.devicePackageRemover)
        m_ownedDeviceRemover = std::make_unique<BrellPackageRemover>();
    m_uninstallService = std::make_unique<UninstallService>(
        m_installationInventory,
        environment.devicePackageRemover ? environment.devicePackageRemover : m_ownedDeviceRemover.get());
    m_blogFeed = new HubBlogFeed(m_network, m_configuration.blogFeedURL, this);
    // Either way m_workspace is non-null afterwards; a given workspace is borrowed and never
    // deleted here.
    if (environment.workspace) {
        m_workspace = environment.workspace;
    } else {
        m_ownedWorkspace = std::make_unique<platform::DesktopWorkspace>();
        m_workspace = m_ownedWorkspace.get();
    }
    if (environment.installerLauncher) {
        m_installerLauncher = environment.installerLauncher;
    } else {
        m_ownedInstallerLauncher = std::make_unique<platform::DesktopInstallerLauncher>();
        m_installerLauncher = m_ownedInstallerLauncher.get();
    }
    // Connected before any hand-over can happen, so every open outcome the launcher reports
    // reaches installerOpenSettled.
    connect(m_installerLauncher, &platform::InstallerLauncher::openSettled, this, &HubViewModel::installerOpenSettled);
    // A by-hand install line is done with once its product reads installed.
    connect(this, &HubViewModel::productsChanged, this, &HubViewModel::releaseInstalledCommandMessages);
    // May stay null; the Environment notes that packages then go to the installer launcher.
    m_packageService = environment.packageService;
    m_dpkgQueryLimitMs = environment.dpkgQueryLimitMs;
    // Made before the installer choice below, because the link is the default installer when the
    // Environment gives none.
    m_deviceLink = makeDeviceLink();
    m_brellInstaller = environment.brellInstaller ? environment.brellInstaller : m_deviceLink;
    {
        // Starts from the standard folders and overrides only the ones given as non-empty paths.
        DownloadService::Folders folders = DownloadService::Folders::standard();
        if (!environment.installerDirectory.isEmpty())
            folders.installerDirectory = environment.installerDirectory;
        if (!environment.downloadCacheDirectory.isEmpty())
            folders.cacheDirectory = environment.downloadCacheDirectory;
        // Needs the network, clock and workspace, so it is built after all three.
        m_downloadService = new DownloadService(m_network, m_clock, m_workspace, folders, this);
    }
    // Made after the download service, which the header notes it follows.
    makeUpdateChecker();
    m_packDownloadLedger = environment.packDownloadLedger ? environment.packDownloadLedger
                                                          : &HubPackDownloadLedger::shared();

    // The stored session. The keychain is never waited for here: an item in
    // memory answers at once, the desktop's keyring answers later and the
    // session is taken then (the launch awaits it).
    m_storedSessionReadStart = m_clock->elapsed();
    // Connected before startRead so an answer delivered during the call is still heard; the taken
    // flag stops a second take.
    connect(m_sessionStore, &SessionStore::readFinished, this, &HubViewModel::onStoredSessionRead);
    m_sessionStore->startRead();
    // An in-memory keychain has answered already, so the session is taken now with late false;
    // otherwise the noted account stands in until the answer comes. Neither runs if the signal
    // already took the session.
    if (m_sessionStore->hasReadKeychain() && !m_storedSessionTaken)
        takeStoredSession(false);
    else if (!m_storedSessionTaken)
        takeNotedAccount();

    detectSerumPresetFolder();

    // The API address is redacted before it reaches the log file; its resolution source is logged
    // beside it.
    HubFileLog::append(QStringLiteral("[Config] apiBaseURL=") + HubLog::redact(m_configuration.apiBaseURL.toString())
                       + QStringLiteral(" (kaynak: ") + AppConfiguration::resolutionSource(QStringLiteral("API_BASE_URL"))
                       + QStringLiteral(")"));
    HubFileLog::append(QStringLiteral("[Config] productsManifestURL=")
                       + HubLog::redact(m_configuration.productsManifestURL.toString()) + QStringLiteral(" (kaynak: ")
                       + AppConfiguration::resolutionSource(QStringLiteral("PRODUCTS_MANIFEST_URL"))
                       + QStringLiteral(")"));
}

// Teardown releases what the object holds and cancels nothing: its tasks
// hold it weakly and end when they next wake. The services go in the reverse
// order of their making, so none outlives what it uses.
HubViewModel::~HubViewModel()
{
    // Deleted first; it depends only on the network, which is deleted last.
    delete m_blogFeed;
    // Cancelling only signals each run's token; the runs themselves end when they next wake.
    for (const HubTaskHandle &task : std::as_const(m_downloadTasksByProductId))
        task->cancel();
    // Content runs stop while the network they use still exists; their
    // services cancel again as they go, which also covers a stopped run
    // that has not ended yet.
    for (const QPointer<ContentDownloadService> &service : std::as_const(m_contentServicesByProductId))
        if (service)
            service->cancel();
    for (const HubTaskHandle &task : std::as_const(m_contentTasksByProductId))
        task->cancel();
    delete m_updateChecker;
    delete m_downloadService;
    // A copy a by-hand command names outlives the process: the user may run
    // the command after quitting. The next start clears what is left.
    const bool commandsNameCopies = std::any_of(m_commandMessagesByProductId.cbegin(),
                                                m_commandMessagesByProductId.cend(),
                                                [](const CommandMessage &message) { return !message.folder.isEmpty(); });
    if (m_handOverFolder && commandsNameCopies) {
        for (const QString &id : m_handOverCopyByProductId.keys())
            dropHandOverCopy(id);
        // With auto-remove off the temporary folder stays on disk when m_handOverFolder is
        // destroyed; without named copies it is removed with the object.
        m_handOverFolder->setAutoRemove(false);
    }
    // The session store goes last because auth and API hold pointers to it.
    delete m_deviceLink;
    delete m_apiClient;
    delete m_authService;
    delete m_network;
    delete m_sessionStore;
}

int HubViewModel::constructionCount()
{
    return g_constructionCount;
}

void HubViewModel::onStoredSessionRead()
{
    // The constructor may have taken the session already when the keychain answered synchronously.
    if (m_storedSessionTaken)
        return;
    takeStoredSession(true);
}

void HubViewModel::takeStoredSession(bool late)
{
    // Set first, so a later readFinished or awaitStoredSession sees the session as taken and does
    // nothing.
    m_storedSessionTaken = true;
    const auto readTime = m_clock->elapsed() - m_storedSessionReadStart;
    HubFileLog::append(QString::asprintf("[Diag] keychain session read: %.0fms", double(readTime.count())));
    const auto stored = m_sessionStore->currentSession();
    // The noted account stood in while the keychain was read: its rows stay
    // only when the session is that account's; the account goes quietly and
    // is announced once the session is in place, so the window never passes
    // through sign-in on its way to the same library.
    const bool hadNote = m_launchAccount.has_value();
    if (hadNote) {
        const bool confirmed = stored && !m_session && m_authStateVersion == 0
            && stored->email.compare(*m_launchAccount, Qt::CaseInsensitive) == 0;
        HubFileLog::append(QStringLiteral("[Launch] keychain answered: ")
                           + (confirmed ? QStringLiteral("the noted account's session")
                                        : stored ? QStringLiteral("another account; its rows go")
                                                 : QStringLiteral("no session; the noted account's rows go")));
        endLaunchAccount(confirmed);
    }
    // A sign-in or sign-out meanwhile is newer than what the keychain held.
    if (!stored || m_session || m_authStateVersion != 0) {
        if (hadNote)
            emit launchAccountChanged();
        return;
    }
    setSession(stored);
    setEmail(stored->email);
    if (hadNote)
        emit launchAccountChanged();
    // Only a late answer after the launch gave up raises the version, so refreshes begun signed
    // out drop their results.
    if (late && m_storedSessionWaitGaveUp) {
        // The launch already ran signed out: this is a sign-in for it.
        raiseAuthStateVersion();
        HubFileLog::append(QStringLiteral("[Keychain] the session arrived after the launch stopped waiting; signed in. "
                                          "Auth state version: ")
                           + QString::number(m_authStateVersion));
    }
}

QCoro::Task<void> HubViewModel::awaitStoredSession()
{
    if (m_storedSessionTaken)
        co_return;
    // The store's load may outlive this object; the guard ends the coroutine when it was destroyed
    // during the wait.
    QPointer<HubViewModel> self(this);
    co_await m_sessionStore->load(*m_clock);
    if (!self)
        co_return;
    // Still untaken after the store's wait: the launch proceeds signed out, and a later answer
    // counts as a sign-in through takeStoredSession.
    if (!m_storedSessionTaken) {
        m_storedSessionWaitGaveUp = true;
        HubFileLog::append(QStringLiteral("[Launch] keychain not answered yet; signed out until it does"));
        if (m_launchAccount) {
            endLaunchAccount(false);
            emit launchAccountChanged();
        }
    }
}

void HubViewModel::raiseAuthStateVersion()
{
    setAuthStateVersion(m_authStateVersion + 1);
}

bool HubViewModel::hasAccessToken() const
{
    // An empty token counts as none, so a session with an empty string is not authorized.
    return m_session && m_session->accessToken && !m_session->accessToken->isEmpty();
}

QList<HubViewModel::SidebarSection> HubViewModel::allSidebarSections()
{
    return {SidebarSection::myProducts, SidebarSection::allProducts, SidebarSection::downloads,
            SidebarSection::updates,    SidebarSection::settings,    SidebarSection::support,
            SidebarSection::samples,    SidebarSection::orsel};
}

QString HubViewModel::sidebarSectionString(SidebarSection section)
{
    // Orsel breaks out to the final return, which also answers any value outside the enumeration.
    switch (section) {
    case SidebarSection::myProducts:
        return QStringLiteral("My Products");
    case SidebarSection::allProducts:
        return QStringLiteral("All Products");
    case SidebarSection::downloads:
        return QStringLiteral("Downloads");
    case SidebarSection::updates:
        return QStringLiteral("Updates");
    case SidebarSection::settings:
        return QStringLiteral("Settings");
    case SidebarSection::support:
        return QStringLiteral("Support");
    case SidebarSection::samples:
        return QStringLiteral("Samples");
    case SidebarSection::orsel:
        break;
    }
    return QStringLiteral("Orsel");
}

std::optional<HubViewModel::SidebarSection> HubViewModel::sidebarSectionFromString(const QString &text)
{
    // Exact, case-sensitive match against the titles: "Samples" gives samples, "samples" gives
    // nullopt.
    for (const SidebarSection section : allSidebarSections()) {
        if (sidebarSectionString(section) == text)
            return section;
    }
    return std::nullopt;
}

void HubViewModel::setInstallation(const QString &productId, const InstallationState &state)
{
    // Insert replaces any earlier scan, and the signal fires even when the state is unchanged.
    m_installationByProductId.insert(productId, state);
    emit installationByProductIdChanged();
}

void HubViewModel::detectSerumPresetFolder()
{
    const QString home = InstallationInventory::userHomeDirectory();
    std::optional<QString> found;
    // The first existing folder wins, Documents before Music; neither leaves the path empty and
    // the log says nil.
    for (const QString &relative : {QStringLiteral("Documents/Xfer/Serum Presets"),
                                    QStringLiteral("Music/Xfer/Serum Presets")}) {
        const QString candidate = QDir(home).filePath(relative);
        if (QFileInfo(candidate).isDir()) {
            found = candidate;
            break;
        }
    }
    setSerumPresetPath(found);
    HubFileLog::append(QStringLiteral("[PresetInstall] serum detected: ")
                       + (found ? QStringLiteral("true") : QStringLiteral("false")));
    HubFileLog::append(QStringLiteral("[PresetInstall] serum path: ") + found.value_or(QStringLiteral("nil")));
}

void HubViewModel::openAccountPage()
{
    // The maker's web site, always over https; its host is configuration.
    const QString host = m_configuration.subscribeURL.host();
    if (host.isEmpty())
        return;
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setHost(host);
    page.setPath(QStringLiteral("/account"));
    if (!page.isValid())
        return;
    m_workspace->openUrl(page);
}

bool HubViewModel::isCurrentAuthenticatedSession(const QString &email)
{
    // Both the in-memory session and the keychain's stored one must name this e-mail, ignoring
    // case.
    if (!m_session || m_session->email.compare(email, Qt::CaseInsensitive) != 0)
        return false;
    const auto stored = m_sessionStore->currentSession();
    return stored && stored->email.compare(email, Qt::CaseInsensitive) == 0;
}

QString HubViewModel::cleanMessage(const std::exception_ptr &error)
{
    const QString fallback = QStringLiteral("Something went wrong. Please try again.");
    if (!error)
        return fallback;
    // Rethrowing lets the catch clauses pick the type; any other type, and an empty description,
    // yield the fallback.
    try {
        std::rethrow_exception(error);
    } catch (const APIError &api) {
        const QString text = api.errorDescription();
        return text.isEmpty() ? fallback : text;
    } catch (const AuthError &auth) {
        const QString text = auth.errorDescription();
        return text.isEmpty() ? fallback : text;
    } catch (...) {
    }
    return fallback;
}

bool HubViewModel::isUnauthorized(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &api) {
        // Unauthorized either directly or as an auth error that wraps AuthError's unauthorized
        // case.
        if (api.kind() == APIError::Kind::unauthorized)
            return true;
        return api.kind() == APIError::Kind::authError && api.authErrorValue()
            && api.authErrorValue()->errorCase() == AuthError::Case::unauthorized;
    } catch (const AuthError &auth) {
        return auth.errorCase() == AuthError::Case::unauthorized;
    } catch (...) {
    }
    return false;
}

std::optional<int> HubViewModel::transportURLErrorCode(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    // Two unwrapping steps: the outer error must be an APIError of kind networkError, and its
    // underlying error a TransportError; any other shape yields nullopt.
    std::exception_ptr inner;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &api) {
        if (api.kind() != APIError::Kind::networkError)
            return std::nullopt;
        inner = api.underlying();
    } catch (...) {
        return std::nullopt;
    }
    if (!inner)
        return std::nullopt;
    try {
        std::rethrow_exception(inner);
    } catch (const TransportError &transport) {
        return int(transport.code());
    } catch (...) {
    }
    return std::nullopt;
}

bool HubViewModel::isOfflineCode(int code)
{
    // Only these three Qt codes count as offline; every other code, timeouts included, returns
    // false.
    switch (QNetworkReply::NetworkError(code)) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}
