// The four system pages over the dev backend, signed in as dev@kimbet.test:
// what they list, what their actions do to real transfers and folders, and
// how they look (pictures in /tmp/manage-png).
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include "DevBackend.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "../state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "app/ContentView.h"
#include "app/HubDownloadDock.h"
#include "state/HubDownloadDockSource.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "ui/HubPageHeader.h"
#include "ui/HubPageWell.h"
#include "app/HubShellView.h"
#include "ui/KimbetIntro.h"
#include "app/LoginView.h"
#include "core/HubLog.h"
#include "downloads/BrellPackageInstalling.h"
#include "downloads/ContentDownloadService.h"
#include "downloads/DownloadService.h"
#include "state/HubStatePackActions.h"
#include "ui/HubKeyValueRow.h"
#include "manage/HubManageRow.h"
#include "ui/HubSupportTarget.h"
#include "manage/HubSystemFacts.h"
#include "manage/HubUpdateRow.h"
#include "manage/ManageDownloadsScreen.h"
#include "manage/ManageSections.h"
#include "manage/ManageUpdatesScreen.h"
#include "manage/SystemSettingsScreen.h"
#include "manage/SystemSupportScreen.h"
#include "platform/InfoList.h"
#include "platform/InstallerLauncher.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "store/ProductImageCache.h"
#include "ui/HubButtons.h"
#include "ui/HubFactRow.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

using hubtest::DevBackend;

namespace {

// shot writes each picture here as the given name plus ".png", making the folder on demand. The
// folder lies outside every Rig's temporary root, so the pictures outlast the QTemporaryDir that
// each test removes.
const QString shotFolder = QStringLiteral("/tmp/manage-png");

// The page over the window's base colour, as the shell shows it.
void shot(QWidget &page, const QString &name)
{
    // The shell gives every page of these sections the base colour.
    QPalette palette = page.palette();
    // Only the page's own Window role is changed. The pixmap fill below paints the same colour, so
    // areas that no child paints still come out in the base colour.
    palette.setColor(QPalette::Window, KimbetTheme::bgBase());
    page.setPalette(palette);
    // Lets the palette change and any pending layout reach the widgets before they are painted.
    QCoreApplication::processEvents();
    QDir().mkpath(shotFolder);
    QPixmap picture(page.size());
    picture.fill(KimbetTheme::bgBase());
    QPainter p(&picture);
    // An empty QRegion means the whole widget. DrawChildren without DrawWindowBackground leaves
    // the backdrop to the fill above.
    page.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // As with every QVERIFY in these helpers, a failed save is recorded against the running test,
    // but only this helper returns.
    QVERIFY(picture.save(shotFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The system's installer, played by the test: it accepts every file.
class StandInLauncher final : public platform::InstallerLauncher
{
public:
    // Records the path and reports it accepted without starting anything. The tests read opened to
    // see that OPEN INSTALLER handed a file over.
    Opened open(const QString &path) override
    {
        opened.append(path);
        Opened o;
        o.accepted = true;
        return o;
    }
    // Paths in call order. downloadsRunToTheEnd compares its size before and after a press.
    QStringList opened;
};

// Its installBrellPackage does nothing, so Rig can fill the environment's brellInstaller slot.
class NoBrell final : public BrellPackageInstalling
{
public:
    // Completes without awaiting anything.
    QCoro::Task<void> installBrellPackage() override { co_return; }
};

// The state object over virtual time with the test's launcher, workspace
// and installation folders.
struct Rig
{
    explicit Rig(const QUrl &base, platform::Workspace *desktop = nullptr)
        : keychain(std::make_shared<MemoryKeychain>())
    {
        configuration.apiBaseURL = base;
        configuration.productsManifestURL = base.resolved(QUrl(QStringLiteral("/api/productsManifest")));
        configuration.googleStartURL = base.resolved(QUrl(QStringLiteral("/api/googleStart")));
        configuration.subscribeURL = QUrl(QStringLiteral("https://www.kimbet.test/account"));
        configuration.blogFeedURL = base.resolved(QUrl(QStringLiteral("/api/hub-feed.json")));
        // The environment holds pointers to this Rig's members. vm and packActions are declared
        // last, so they are destroyed first, before the clock, workspace, ledger, launcher and
        // folder they point to.
        HubViewModel::Environment environment;
        environment.clock = &clock;
        environment.keychain = keychain;
        // The inventory is read under the temporary root, so bundles written by installBundle are
        // found there and nothing outside the root counts as installed.
        environment.inventoryRoots = InstallationInventory::Roots::under(root.path());
        // supportOnPrivateBus passes a DesktopWorkspace. Every other test gets the
        // RecordingWorkspace, whose opened and revealed lists the tests inspect.
        environment.workspace = desktop ? desktop : &workspace;
        environment.packDownloadLedger = &ledger;
        environment.installerLauncher = &launcher;
        environment.brellInstaller = &brell;
        // Kept so that every make call builds its state object from the same environment.
        env = environment;
    }

    // Clears the global pack actions before the members go, so the global never points at a
    // destroyed packActions.
    ~Rig() { HubPackActions::setCurrent(nullptr); }

    // The state object, with the pack readings the application installs
    // over it.
    HubViewModel &make()
    {
        // Cleared before the old state object and its actions are replaced, so nothing reaches the
        // old pair through the global while the new one is built.
        HubPackActions::setCurrent(nullptr);
        // A second make replaces the previous state object; the tests call it once per Rig.
        vm = std::make_unique<HubViewModel>(configuration, env);
        packActions = std::make_unique<HubStatePackActions>(vm.get());
        HubPackActions::setCurrent(packActions.get());
        return *vm;
    }

    // A plug-in bundle of the given version in the user's plug-in folder.
    void installBundle(const QString &name, const QString &version)
    {
        const QString contents = root.path() + QStringLiteral("/home/.vst3/") + name + QStringLiteral(".vst3/Contents");
        QVERIFY(QDir().mkpath(contents));
        QFile plist(contents + QStringLiteral("/Info.plist"));
        QVERIFY(plist.open(QIODevice::WriteOnly));
        // The QFile closes and flushes when it leaves scope at the end of this method.
        plist.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleShortVersionString</key><string>%1</string></dict></plist>\n")
                        .arg(version)
                        .toUtf8());
    }

    // Filled in the constructor. signedIn and the settings test read its addresses back.
    AppConfiguration configuration;
    // Copied into every state object that make builds.
    HubViewModel::Environment env;
    // Virtual time for the state object. It moves only when waitAdvancing, settle or
    // hubtest::awaitAdvancing advance it.
    TestClock clock;
    // Shared with the environment, so signedIn can write a session into item before make and the
    // new state object finds it.
    std::shared_ptr<MemoryKeychain> keychain;
    platform::RecordingWorkspace workspace;
    HubPackDownloadLedger ledger;
    StandInLauncher launcher;
    NoBrell brell;
    // Removed with its contents when the Rig is destroyed, which clears the bundles and inventory
    // of each test.
    QTemporaryDir root;
    // Null until make is called.
    std::unique_ptr<HubViewModel> vm;
    std::unique_ptr<HubStatePackActions> packActions;
};

// Waits in real time while virtual time moves on, so throttles and ladders
// pass.
// `step` is the virtual time given per turn: small while a transfer runs
// (its time-outs run on the same clock), larger for the install watch's
// 30-second ladder, which a slow (sanitized, loaded) build would otherwise
// not get through in the real time allowed.
bool waitAdvancing(TestClock &clock, const std::function<bool()> &condition, int timeoutMs = 20000,
                   std::chrono::milliseconds step = std::chrono::milliseconds(25))
{
    // Each turn runs events for at least 5 ms of real time and then moves virtual time on by step.
    // With the default 20000 ms and 25 ms, that is at most 4000 turns, or about 100 s of virtual
    // time; with a 250 ms step it is up to about 1000 s.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
        clock.advance(step);
    }
    // Checked once more after the loop, so a condition met during the last turn still counts.
    return condition();
}

// Lets transfers that were stopped finish their last requests before the
// state object goes: a content run still waiting on the backend when its
// service is deleted would come back to freed memory.
void settle(HubViewModel &vm, TestClock &clock)
{
    // The result is not checked. The fixed wait below runs either way, about 150 turns of 10 ms,
    // each adding 25 ms of virtual time.
    waitAdvancing(clock, [&] { return vm.contentTasksByProductId().isEmpty() && vm.runningDownloadCount() == 0; });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500) {
        QTest::qWait(10);
        clock.advance(std::chrono::milliseconds(25));
    }
}

// Rebuilds first, so the row reflects the state object now rather than the page's next scheduled
// rebuild. Returns null when the section has no such row.
HubManageRow *rowOf(ManageDownloadsScreen &page, const QString &section, const QString &id)
{
    page.rebuildNow();
    return page.row(section, id);
}

// A missing row yields "<no row>", so comparisons fail with a readable value instead of
// dereferencing null.
QString statusOf(ManageDownloadsScreen &page, const QString &section, const QString &id)
{
    HubManageRow *row = rowOf(page, section, id);
    return row ? row->fields().status : QStringLiteral("<no row>");
}

// Same placeholder rule as statusOf, wrapped in a list so it can be compared with expected action
// lists.
QStringList actionsOf(ManageDownloadsScreen &page, const QString &section, const QString &id)
{
    HubManageRow *row = rowOf(page, section, id);
    return row ? row->actionTitles() : QStringList{QStringLiteral("<no row>")};
}

// Every row's status word starts where the head's STATUS title does, and
// every row's actions end where the ACTION title's column ends.
void checkColumnsLineUp(ManageDownloadsScreen &page)
{
    // The rebuild and event pass let the layout settle at the page's current size before positions
    // are read.
    page.rebuildNow();
    QCoreApplication::processEvents();
    QWidget *statusTitle = nullptr;
    // If several titles read STATUS, the last one found is used.
    for (HubColumnTitle *title : page.tableHead()->findChildren<HubColumnTitle *>())
        if (title->text() == QLatin1String("STATUS"))
            statusTitle = title;
    QVERIFY(statusTitle);
    // Head and rows are both mapped into page coordinates, so one x compares them whatever their
    // parents.
    const int headX = statusTitle->mapTo(&page, QPoint(0, 0)).x();
    for (HubManageRow *row : page.findChildren<HubManageRow *>()) {
        // Hidden rows are skipped, since only shown rows have to line up.
        if (!row->isVisible())
            continue;
        const int x = row->statusWord()->mapTo(&page, QPoint(0, 0)).x();
        QVERIFY2(x == headX, qPrintable(row->fields().name + QStringLiteral(" (") + row->fields().status
                                        + QStringLiteral(") starts at ") + QString::number(x)
                                        + QStringLiteral(", the STATUS title at ") + QString::number(headX)));
    }
}

// Fails unless the row exists, has a button with that title and the button is enabled. click()
// emits synchronously, so any direct reaction has happened when press returns.
void press(ManageDownloadsScreen &page, const QString &section, const QString &id, const QString &title)
{
    HubManageRow *row = rowOf(page, section, id);
    QVERIFY2(row, qPrintable(section + QLatin1Char('/') + id));
    QAbstractButton *button = row->actionButton(title);
    QVERIFY2(button, qPrintable(title + QStringLiteral(" among ") + row->actionTitles().join(QLatin1Char(','))));
    QVERIFY(button->isEnabled());
    button->click();
}

// The installer size the catalogue publishes for a product: the size of the
// file the backend serves.
std::optional<qint64> publishedInstallerSize(const HubViewModel &vm, const QString &id)
{
    // Matches the id exactly and returns the first match, or nullopt when no product has that id.
    for (const ProductItem &item : vm.products())
        if (item.product.id == id)
            return item.product.linuxInstallerSizeBytes;
    return std::nullopt;
}

// A FileManager1 service on the session bus that records what it is asked to show.
class FileManagerStandIn final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Every URI received, across all calls, in order.
    QStringList shown;

public slots:
    // The startup id is ignored; only the items asked for are recorded.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

// Catches the addresses handed to the desktop.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    // Addresses in the order they were handed over.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// One normal and one throttled dev backend run for the whole case. init clears the download,
// application-support and music folders before every test function.
class TestManagePages : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevBackend> m_backend;
    // Serves files at 64 KiB/s. Tests that must catch a transfer midway, pause it or see an
    // update's bar use it.
    std::unique_ptr<DevBackend> m_slowBackend;
    // Keyed by backend base URL, so each backend goes through the sign-in exchange once per run
    // and later tests reuse the session.
    QHash<QString, UserSession> m_sessions;

    // The first call for a backend signs in on a throwaway Rig with its own clock and keychain and
    // keeps the resulting session. Every call then writes that session into the given rig's
    // keychain before make, so the new state object restores it and refreshes against the same
    // backend.
    HubViewModel &signedIn(Rig &rig, DevBackend &backend)
    {
        const QString key = backend.baseUrl().toString();
        if (!m_sessions.contains(key)) {
            // The throwaway Rig's destructor clears the global pack actions at the end of this
            // block; rig.make below sets them again.
            Rig first(backend.baseUrl());
            HubViewModel &vm = first.make();
            vm.setEmail(QStringLiteral("dev@kimbet.test"));
            hubtest::await(vm.sendLoginCode());
            // The fixed code DevBackend accepts.
            vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
            hubtest::await(vm.verifyLoginCode());
            // Stored by value, so later tests do not depend on the destroyed throwaway state
            // object.
            m_sessions.insert(key, *vm.session());
        }
        rig.keychain->item = m_sessions.value(key).encoded();
        HubViewModel &vm = rig.make();
        // Must follow make, which reads the keychain item written just above.
        hubtest::await(vm.awaitStoredSession());
        // The refresh runs on virtual time, so it is awaited while rig.clock advances.
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        return vm;
    }

    // Removes the three folders entirely, so transfers and content from an earlier test function
    // do not appear as downloaded in the next one.
    static void clearFolders()
    {
        QDir(platform::Paths::downloads()).removeRecursively();
        QDir(platform::Paths::applicationSupport() + QStringLiteral("/Kimbet")).removeRecursively();
        QDir(platform::Paths::music()).removeRecursively();
    }

private slots:
    void initTestCase()
    {
        // Set before any view or state object is built, so each one made later sees it.
        qputenv("HUB_INTRO", "off");
        m_backend = std::make_unique<DevBackend>();
        // A backend that failed to start fails the whole case here, with its own error text.
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
        // Slow files: 64 KiB a second, so transfers can be caught midway.
        m_slowBackend = std::make_unique<DevBackend>(QStringList{QStringLiteral("--files-rate-kbps"), QStringLiteral("64")});
        QVERIFY2(m_slowBackend->isRunning(), qPrintable(m_slowBackend->errorString()));
    }

    // Runs before each test function.
    void init() { clearFolders(); }

    // Runs without signing in: building a page needs only the factories and a state object.
    void registersItsSections()
    {
        using Section = HubViewModel::SidebarSection;
        ManageSections::registerSections();
        for (Section s : {Section::downloads, Section::updates, Section::settings, Section::support})
            QVERIFY(HubScreenRegistry::hasFactory(s));
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        QWidget host;
        // The built pages are children of host, but the unique_ptrs are declared after it and so
        // delete them first, which detaches them from host before host goes.
        std::unique_ptr<QWidget> downloads(HubScreenRegistry::build(Section::downloads, vm, &host));
        QVERIFY(qobject_cast<ManageDownloadsScreen *>(downloads.get()));
        std::unique_ptr<QWidget> support(HubScreenRegistry::build(Section::support, vm, &host));
        QVERIFY(qobject_cast<SystemSupportScreen *>(support.get()));
    }

    // ---- DOWNLOADS ----

    void downloadsListsAndCounts()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        ManageDownloadsScreen page(vm);
        page.resize(980, 680);
        page.show();
        // The page asks for the content catalogue when it is shown.
        QVERIFY(waitAdvancing(rig.clock, [&] { return vm.contentCatalogProbed() && !vm.contentCatalogByProductId().isEmpty(); }));
        page.rebuildNow();
        // Products the backend serves that no section of this page may list.
        const QStringList never{"tessel", "orsel", "vostra", "nimbra"};
        for (const QString &section : {QStringLiteral("PLUGINS"), QStringLiteral("PACKS"), QStringLiteral("CONTENT")})
            for (const QString &id : never)
                QVERIFY2(!page.row(section, id), qPrintable(section + QLatin1Char('/') + id));
        // Logged for reading the run, not checked.
        qInfo() << "PLUGINS" << page.rowNames(QStringLiteral("PLUGINS")) << "PACKS" << page.rowNames(QStringLiteral("PACKS"))
                << "CONTENT" << page.rowNames(QStringLiteral("CONTENT"));
        QCOMPARE(page.sectionTitles(), (QStringList{"PLUGINS", "PACKS", "CONTENT"}));
        QVERIFY(page.row(QStringLiteral("PLUGINS"), QStringLiteral("morvane")));
        QVERIFY(page.row(QStringLiteral("PACKS"), QStringLiteral("quon")));
        // morvane is a plug-in with content: listed twice, counted twice.
        QVERIFY(page.row(QStringLiteral("CONTENT"), QStringLiteral("morvane")));
        QCOMPARE(page.row(QStringLiteral("CONTENT"), QStringLiteral("morvane"))->fields().name,
                 QStringLiteral("MORVANE SOUND BANK"));
        // A content catalogue that is loaded but empty gives no CONTENT row.
        for (auto it = vm.contentCatalogByProductId().constBegin(); it != vm.contentCatalogByProductId().constEnd(); ++it)
            if (it->isEmpty())
                for (const ProductItem &item : vm.products())
                    if (item.product.id.toLower() == it.key())
                        QVERIFY2(!page.row(QStringLiteral("CONTENT"), item.product.id), qPrintable(it.key()));
        const auto counts = ManageDownloadsScreen::counts(vm);
        // The item count is the sum of rows across the three sections, so morvane counts once as a
        // plug-in and once as content.
        QCOMPARE(counts.items, int(page.rowNames(QStringLiteral("PLUGINS")).size() + page.rowNames(QStringLiteral("PACKS")).size()
                                   + page.rowNames(QStringLiteral("CONTENT")).size()));
        QCOMPARE(counts.active, 0);
        // Nothing counts as installed: init cleared the folders and no bundle was written.
        QCOMPARE(counts.installed, 0);
        QVERIFY(counts.ready >= 1);
        QCOMPARE(page.headStatus(), QStringLiteral("NONE ACTIVE"));
        QCOMPARE(page.headFacts().first().value, QString::number(counts.items));
        QCOMPARE(page.headFacts().last().value, QStringLiteral("KIMBET HUB"));
        // Plug-ins show version and file only when wide enough.
        HubManageRow *morvane = page.row(QStringLiteral("PLUGINS"), QStringLiteral("morvane"));
        QCOMPARE(morvane->fields().version, QStringLiteral("2.1.0"));
        QVERIFY(!morvane->fields().file.isEmpty());
        QCOMPARE(morvane->fields().status, QStringLiteral("NOT INSTALLED"));
        QCOMPARE(morvane->actionTitles(), QStringList{"DOWNLOAD"});
        // Every pack the backend serves by endpoint can be fetched.
        for (const QString &id : {QStringLiteral("quon"), QStringLiteral("dust-tape")})
            QVERIFY2(page.row(QStringLiteral("PACKS"), id)->actionButton(QStringLiteral("DOWNLOAD"))->isEnabled(), qPrintable(id));
        // The downloads path is shown with the home directory replaced by a tilde.
        QCOMPARE(page.folderText(), QStringLiteral("~/Downloads"));
        shot(page, QStringLiteral("downloads-980x680"));
        // At 980 pixels only three columns fit; the checks below show VER and FILE appear at 1600.
        QCOMPARE(page.tableHead()->shownTitles(), (QStringList{"PRODUCT", "STATUS", "ACTION"}));
        QVERIFY(!morvane->showsVersion());
        page.resize(1600, 1000);
        QCoreApplication::processEvents();
        QCOMPARE(page.tableHead()->shownTitles(), (QStringList{"PRODUCT", "STATUS", "VER", "FILE", "ACTION"}));
        QVERIFY(morvane->showsVersion() && morvane->showsFile());
        shot(page, QStringLiteral("downloads-1600x1000"));

        // The installer-folder line opens the folder (made when missing).
        page.folderLink()->click();
        QCOMPARE(rig.workspace.opened.size(), 1);
        QCOMPARE(rig.workspace.opened.first().toLocalFile(), platform::Paths::downloads());
        QVERIFY(QFileInfo(platform::Paths::downloads()).isDir());
    }

    // Row texts and availability over a state object with no transfers.
    void downloadsRowRules_data()
    {
        QTest::addColumn<QString>("category"); // plugin or pack
        QTest::addColumn<QString>("latest");
        // A negative size leaves the product's size unset instead of setting it.
        QTest::addColumn<qint64>("size"); // -1 absent
        QTest::addColumn<bool>("installer");
        QTest::addColumn<bool>("downloadURL");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plug-in") << "plugin" << "1.2.0" << qint64(2500000) << true << false << "1.2.0" << "2.5 MB" << true;
        QTest::newRow("unknown version") << "plugin" << "Unknown" << qint64(-1) << true << false << "" << "" << true;
        QTest::newRow("size below a byte") << "plugin" << "1.0" << qint64(0) << true << false << "1.0" << "" << true;
        QTest::newRow("no installer") << "plugin" << "1.0" << qint64(-1) << false << false << "1.0" << "" << false;
        QTest::newRow("pack with address") << "pack" << "1.0" << qint64(-1) << false << true << "" << "" << true;
        QTest::newRow("pack with nothing") << "pack" << "1.0" << qint64(-1) << false << false << "" << "" << false;
    }

    // Uses the static field and action builders on a hand-made product, over a state object that
    // is not signed in and has no transfers.
    void downloadsRowRules()
    {
        QFETCH(QString, category);
        QFETCH(QString, latest);
        QFETCH(qint64, size);
        QFETCH(bool, installer);
        QFETCH(bool, downloadURL);
        QFETCH(QString, version);
        QFETCH(QString, file);
        QFETCH(bool, enabled);
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        ProductItem item;
        item.product.id = QStringLiteral("zeta");
        item.product.name = QStringLiteral("Zeta");
        item.product.latestVersion = latest;
        // Any category other than "plugin" becomes a sample pack.
        item.product.category = category == QLatin1String("plugin") ? ProductCategory::plugin : ProductCategory::samplePack;
        if (size >= 0)
            item.product.linuxInstallerSizeBytes = size;
        if (installer)
            item.product.linuxInstallerURL = QUrl(QStringLiteral("https://example.test/zeta.pkg"));
        if (downloadURL)
            item.product.downloadURL = QUrl(QStringLiteral("https://example.test/zeta.zip"));
        const bool plugin = category == QLatin1String("plugin");
        // Plug-ins and packs go through separate builders; the data row's category picks which.
        const HubManageRow::Fields fields = plugin ? ManageDownloadsScreen::pluginFields(item, vm)
                                                   : ManageDownloadsScreen::packFields(item, vm);
        QCOMPARE(fields.version, version);
        QCOMPARE(fields.file, file);
        // With no transfer for the product there is never a progress value.
        QVERIFY(!fields.progress);
        const QList<HubManageRow::Action> actions = plugin ? ManageDownloadsScreen::pluginActions(item, vm)
                                                           : ManageDownloadsScreen::packActions(item, vm);
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first().title, QStringLiteral("DOWNLOAD"));
        // isDisabled is compared inverted, since the data column states whether the action is
        // enabled.
        QCOMPARE(!actions.first().isDisabled, enabled);
    }

    // The content catalogue pass the page starts ends with the page; the
    // next page asks again and gets it all.
    void downloadsCatalogueEndsWithThePage()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        {
            ManageDownloadsScreen page(vm);
            page.show();
            // The probe starts as soon as the page is shown, before any virtual time passes.
            QVERIFY(vm.contentCatalogProbed());
        }
        QVERIFY(waitAdvancing(rig.clock, [&] { return !vm.contentCatalogProbed(); }));
        QVERIFY(vm.contentCatalogByProductId().isEmpty());
        ManageDownloadsScreen page(vm);
        page.show();
        QVERIFY(waitAdvancing(rig.clock, [&] {
            // The pass is complete when there is one catalogue entry per content-capable product.
            return vm.contentCatalogByProductId().size() == vm.contentCapableProducts().size();
        }));
        page.rebuildNow();
        QVERIFY(page.row(QStringLiteral("CONTENT"), QStringLiteral("morvane")));
    }

    // The state object is not signed in, so there are no products: no sections, the empty text and
    // an item count of zero.
    void downloadsEmpty()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = rig.make();
        ManageDownloadsScreen page(vm);
        page.resize(980, 680);
        page.show();
        QCOMPARE(page.emptyText(), QStringLiteral("NO DOWNLOADS"));
        QVERIFY(page.sectionTitles().isEmpty());
        QCOMPARE(page.headFacts().first().value, QStringLiteral("0"));
    }

    // The normal-speed backend lets each transfer run to the end.
    void downloadsRunToTheEnd()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        ManageDownloadsScreen page(vm);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(waitAdvancing(rig.clock, [&] { return !vm.contentCatalogByProductId().isEmpty(); }));

        // Plug-in: through the queue to a ready installer.
        press(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"), QStringLiteral("DOWNLOAD"));
        // The plug-in is ready when the state object has an installer file for it.
        QVERIFY(waitAdvancing(rig.clock, [&] { return vm.readyInstallerURLByProductId().contains(QStringLiteral("morvane")); }));
        // The installer was handed over; the watch looks for it on its ladder.
        const bool ready = waitAdvancing(rig.clock, [&] {
            return actionsOf(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"))
                == QStringList{"SHOW IN FOLDER", "OPEN INSTALLER"};
        }, 20000, std::chrono::milliseconds(250));
        // On failure the last status and actions are logged before the check fails.
        if (!ready)
            qWarning() << statusOf(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"))
                       << actionsOf(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"));
        QVERIFY(ready);
        QCOMPARE(statusOf(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane")), QStringLiteral("READY TO INSTALL"));
        press(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"), QStringLiteral("SHOW IN FOLDER"));
        QVERIFY(!rig.workspace.revealed.isEmpty());
        // The revealed item lies under the downloads folder, where the installer was saved.
        QVERIFY(rig.workspace.revealed.last().startsWith(platform::Paths::downloads()));
        const QStringList openedBefore = rig.launcher.opened;
        press(page, QStringLiteral("PLUGINS"), QStringLiteral("morvane"), QStringLiteral("OPEN INSTALLER"));
        // QTRY_COMPARE allows for the hand-over reaching the launcher after the click returns.
        QTRY_COMPARE(rig.launcher.opened.size(), openedBefore.size() + 1);
        QVERIFY(rig.launcher.opened.last().endsWith(QStringLiteral(".deb")));

        // Pack: into the sample library, then OPEN FOLDER.
        press(page, QStringLiteral("PACKS"), QStringLiteral("quon"), QStringLiteral("DOWNLOAD"));
        // The pack is done when its only action is OPEN FOLDER.
        const bool packDone = waitAdvancing(rig.clock, [&] {
            return actionsOf(page, QStringLiteral("PACKS"), QStringLiteral("quon")) == QStringList{"OPEN FOLDER"};
        });
        // On failure, the log lines mentioning SamplePack and the state object's error are printed
        // as well.
        if (!packDone)
            qWarning() << statusOf(page, QStringLiteral("PACKS"), QStringLiteral("quon"))
                       << actionsOf(page, QStringLiteral("PACKS"), QStringLiteral("quon")) << vm.errorMessage().value_or(QString())
                       << hubtest::logLines().filter(QStringLiteral("SamplePack"));
        QVERIFY(packDone);
        QCOMPARE(statusOf(page, QStringLiteral("PACKS"), QStringLiteral("quon")), QStringLiteral("DOWNLOADED"));
        const qsizetype revealed = rig.workspace.revealed.size();
        press(page, QStringLiteral("PACKS"), QStringLiteral("quon"), QStringLiteral("OPEN FOLDER"));
        QCOMPARE(rig.workspace.revealed.size(), revealed + 1);

        // Content: every bank file, then the content folder itself revealed.
        press(page, QStringLiteral("CONTENT"), QStringLiteral("morvane"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return statusOf(page, QStringLiteral("CONTENT"), QStringLiteral("morvane")) == QLatin1String("DOWNLOADED ON FIRST LAUNCH");
        }));
        QCOMPARE(actionsOf(page, QStringLiteral("CONTENT"), QStringLiteral("morvane")), QStringList{"OPEN FOLDER"});
        // The long status word widens the one status column, head included.
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
            page.resize(size);
            checkColumnsLineUp(page);
            shot(page, QStringLiteral("downloads-long-status-%1x%2").arg(size.width()).arg(size.height()));
        }
        press(page, QStringLiteral("CONTENT"), QStringLiteral("morvane"), QStringLiteral("OPEN FOLDER"));
        // For content, OPEN FOLDER reveals the product's content folder itself.
        QCOMPARE(rig.workspace.revealed.last(), ProductContentLocation::directory(QStringLiteral("morvane")));
        QVERIFY(!page.row(QStringLiteral("CONTENT"), QStringLiteral("morvane"))->showsProgress());
    }

    void downloadsPauseStopAndFailure()
    {
        // The slow backend keeps each transfer running long enough to pause, stop or photograph
        // it.
        Rig rig(m_slowBackend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_slowBackend);
        ManageDownloadsScreen page(vm);
        page.resize(1600, 1000);
        page.show();
        QVERIFY(waitAdvancing(rig.clock, [&] { return !vm.contentCatalogByProductId().isEmpty(); }));
        const QString plugins = QStringLiteral("PLUGINS");
        const QString morvane = QStringLiteral("morvane");

        // A content folder that cannot be made: the bank download fails.
        const QString blocked = ProductContentLocation::directory(morvane);
        QDir().mkpath(QFileInfo(blocked).absolutePath());
        {
            // An empty file, created and closed when the block ends.
            QFile block(blocked);
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        press(page, QStringLiteral("CONTENT"), morvane, QStringLiteral("DOWNLOAD"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return statusOf(page, QStringLiteral("CONTENT"), morvane) == QLatin1String("DOWNLOAD FAILED");
        }));
        QCOMPARE(page.row(QStringLiteral("CONTENT"), morvane)->fields().statusColor, KimbetTheme::statusError());
        QCOMPARE(actionsOf(page, QStringLiteral("CONTENT"), morvane), QStringList{"RETRY"});

        // The plug-in download runs slowly: progress and reading.
        press(page, plugins, morvane, QStringLiteral("DOWNLOAD"));
        // The bar has to pass 5% and the reading must have moved past "STARTING..." before the
        // running state is checked.
        QVERIFY(waitAdvancing(rig.clock, [&] {
            HubManageRow *row = rowOf(page, plugins, morvane);
            return row && row->showsProgress() && row->fields().progress.value_or(0) > 0.05
                && !row->shownReading().isEmpty() && row->shownReading() != QLatin1String("STARTING...");
        }));
        QCOMPARE(actionsOf(page, plugins, morvane), (QStringList{"PAUSE", "STOP"}));
        QVERIFY(statusOf(page, plugins, morvane).startsWith(QStringLiteral("DOWNLOADING")));
        qInfo() << "reading" << rowOf(page, plugins, morvane)->shownReading();
        QCOMPARE(page.headStatus(), QStringLiteral("1 ACTIVE"));
        // READY leaves out the plug-in that is downloading.
        {
            // READY counts plug-ins that are not installed and have an install source, minus the
            // one downloading. If three plug-ins qualify, ready is 2.
            ManageDownloadsScreen::Counts c = ManageDownloadsScreen::counts(vm);
            int readyBySource = 0;
            for (const ProductItem &item : ManageDownloadsScreen::plugins(vm))
                readyBySource += !item.isInstalled && item.product.hasInstallSource() ? 1 : 0;
            QCOMPARE(c.ready, readyBySource - 1);
            QCOMPARE(c.active, 1);
        }
        shot(page, QStringLiteral("downloads-running-failed-1600x1000"));
        page.resize(980, 680);
        // At the narrower size the list is scrolled to its end, so the second picture shows the
        // rows below the first screen.
        page.well()->verticalScrollBar()->setValue(page.well()->verticalScrollBar()->maximum());
        shot(page, QStringLiteral("downloads-running-failed-980x680"));
        page.resize(1600, 1000);

        press(page, plugins, morvane, QStringLiteral("PAUSE"));
        QVERIFY(waitAdvancing(rig.clock, [&] { return statusOf(page, plugins, morvane) == QLatin1String("PAUSED"); }));
        QCOMPARE(actionsOf(page, plugins, morvane), (QStringList{"RESUME", "STOP"}));
        press(page, plugins, morvane, QStringLiteral("RESUME"));
        QVERIFY(waitAdvancing(rig.clock, [&] { return actionsOf(page, plugins, morvane) == QStringList{"PAUSE", "STOP"}; }));
        press(page, plugins, morvane, QStringLiteral("STOP"));
        QVERIFY(waitAdvancing(rig.clock, [&] { return actionsOf(page, plugins, morvane) == QStringList{"DOWNLOAD"}; }));
        // STOP returns the plug-in to where it started, not installed with DOWNLOAD offered.
        QCOMPARE(statusOf(page, plugins, morvane), QStringLiteral("NOT INSTALLED"));

        // Content: RETRY once the folder can be made, then STOP.
        QFile::remove(blocked);
        press(page, QStringLiteral("CONTENT"), morvane, QStringLiteral("RETRY"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return statusOf(page, QStringLiteral("CONTENT"), morvane).startsWith(QStringLiteral("DOWNLOADING "));
        }));
        // A running content download offers STOP only; only plug-ins showed PAUSE and RESUME.
        QCOMPARE(actionsOf(page, QStringLiteral("CONTENT"), morvane), QStringList{"STOP"});
        press(page, QStringLiteral("CONTENT"), morvane, QStringLiteral("STOP"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return actionsOf(page, QStringLiteral("CONTENT"), morvane) == QStringList{"DOWNLOAD"};
        }));
        // Stopped content goes back to NOT DOWNLOADED and DOWNLOAD.
        QCOMPARE(statusOf(page, QStringLiteral("CONTENT"), morvane), QStringLiteral("NOT DOWNLOADED"));

        // Pack STOP.
        press(page, QStringLiteral("PACKS"), QStringLiteral("dust-tape"), QStringLiteral("DOWNLOAD"));
        // Waits only until STOP is offered, so the pack is stopped while its transfer runs.
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return actionsOf(page, QStringLiteral("PACKS"), QStringLiteral("dust-tape")).contains(QStringLiteral("STOP"));
        }));
        press(page, QStringLiteral("PACKS"), QStringLiteral("dust-tape"), QStringLiteral("STOP"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return actionsOf(page, QStringLiteral("PACKS"), QStringLiteral("dust-tape")) == QStringList{"DOWNLOAD"};
        }));
        settle(vm, rig.clock);
    }

    // ---- UPDATES ----

    void updatesPendingAndCurrent()
    {
        // The slow backend keeps the update's transfer running while its bar is checked.
        Rig rig(m_slowBackend->baseUrl());
        // Written before signedIn, so the first refresh finds version 2.0.0 against the
        // catalogue's 2.1.0 and lists one pending update.
        rig.installBundle(QStringLiteral("Morvane"), QStringLiteral("2.0.0"));
        HubViewModel &vm = signedIn(rig, *m_slowBackend);
        ManageUpdatesScreen page(vm);
        page.resize(980, 680);
        page.show();
        page.rebuildNow();
        QCOMPARE(page.headStatus(), QStringLiteral("1 UPDATE PENDING"));
        QVERIFY(!page.showsCurrentCard());
        QCOMPARE(page.pendingRows().size(), 1);
        HubUpdateRow *row = page.pendingRows().first();
        QCOMPARE(row->installedText(), QStringLiteral("2.0.0"));
        QCOMPARE(row->latestText(), QStringLiteral("2.1.0"));
        QCOMPARE(row->actionTitles(), (QStringList{"UNINSTALL", "UPDATE"}));
        // The crumbs end with the hub's version count, " / HUB 1".
        QVERIFY(page.headCrumbs().endsWith(QStringLiteral(" / HUB 1")));
        QCOMPARE(page.currentRows().first().first(), QStringLiteral("KIMBET HUB"));
        QCOMPARE(page.currentRows().first().last(), HubSystemFacts::shortAddress(HubSystemFacts::hubDownloadPageAddress()));
        // The installed bundle appears as the second row of the current list with its version on
        // disk.
        QCOMPARE(page.currentRows().at(1), (QStringList{"MORVANE", "2.0.0", "INSTALLED BUNDLE"}));
        shot(page, QStringLiteral("updates-pending-980x680"));
        // At 980 pixels the SIZE column is hidden; at 1600 it shows.
        QVERIFY(!row->showsSize());
        page.resize(1600, 1000);
        QCoreApplication::processEvents();
        QVERIFY(row->showsSize());
        QCOMPARE(page.pendingHead()->shownTitles(), (QStringList{"PRODUCT", "VERSION", "SIZE", "ACTION"}));
        shot(page, QStringLiteral("updates-pending-1600x1000"));
        // The head alone decides: 939 pixels hides SIZE and 940 shows it, so 940 is the threshold.
        page.pendingHead()->resize(939, 13);
        QCOMPARE(page.pendingHead()->shownTitles(), (QStringList{"PRODUCT", "VERSION", "ACTION"}));
        page.pendingHead()->resize(940, 13);
        QCOMPARE(page.pendingHead()->shownTitles(), (QStringList{"PRODUCT", "VERSION", "SIZE", "ACTION"}));

        // UNINSTALL asks the state object, which asks the user.
        row->actionButton(QStringLiteral("UNINSTALL"))->click();
        // UNINSTALL only records the request on the state object; cancelling it below leaves the
        // bundle in place.
        QVERIFY(vm.pendingUninstall());
        QCOMPARE(vm.pendingUninstall()->id, QStringLiteral("morvane"));
        vm.cancelUninstallRequest();

        // UPDATE: the bar takes the actions' place while the queue runs.
        row->actionButton(QStringLiteral("UPDATE"))->click();
        // Past 2%, the bar is shown in place of the row's buttons.
        QVERIFY(waitAdvancing(rig.clock, [&] { return row->showsProgress() && row->progressBar()->shownFraction() > 0.02; }));
        QVERIFY(row->actionTitles().isEmpty());
        shot(page, QStringLiteral("updates-updating-1600x1000"));
        // Cancelled through the state object rather than a button, since the row shows no actions
        // while the bar runs.
        vm.cancelDownload(QStringLiteral("morvane"));
        QVERIFY(waitAdvancing(rig.clock, [&] { return !row->showsProgress(); }));
        // With the transfer gone, the row offers both actions again.
        QCOMPARE(row->actionTitles(), (QStringList{"UNINSTALL", "UPDATE"}));
    }

    void updatesAllCurrentAndCheckNow()
    {
        Rig rig(m_backend->baseUrl());
        // The bundle is at the catalogue's latest version, so nothing is pending.
        rig.installBundle(QStringLiteral("Morvane"), QStringLiteral("2.1.0"));
        HubViewModel &vm = signedIn(rig, *m_backend);
        // A downloaded pack is listed in CURRENT.
        vm.downloadSamplePack([&] {
            for (const ProductItem &item : vm.products())
                if (item.product.id == QLatin1String("quon"))
                    return item.product;
            return Product();
        }());
        // The pack counts as downloaded once downloadedPacks lists it.
        QVERIFY(waitAdvancing(rig.clock, [&] { return !ManageUpdatesScreen::downloadedPacks(vm).isEmpty(); }));
        ManageUpdatesScreen page(vm);
        page.resize(980, 680);
        page.show();
        page.rebuildNow();
        QCOMPARE(page.headStatus(), QStringLiteral("SYSTEM CURRENT"));
        QVERIFY(page.showsCurrentCard());
        // The card line starts with the counts and the word CHECKED; the check time follows it and
        // is not compared.
        QVERIFY(page.cardLine().startsWith(QStringLiteral("1 INSTALLED  \u00b7  0 UPDATES PENDING  \u00b7  CHECKED ")));
        // Three current rows: the hub, the bundle and the downloaded pack.
        QCOMPARE(page.currentRows().size(), 3);
        QCOMPARE(page.currentRows().at(1), (QStringList{"MORVANE", "2.1.0", "INSTALLED BUNDLE"}));
        // A pack has no version on disk, so its version cell is empty.
        QCOMPARE(page.currentRows().at(2), (QStringList{"QUON TURKISH VOCALS", "", "NO VERSION ON DISK"}));
        shot(page, QStringLiteral("updates-current-980x680"));
        page.resize(1600, 1000);
        shot(page, QStringLiteral("updates-current-1600x1000"));

        page.checkButton()->click();
        // Loading starts synchronously inside the click.
        QVERIFY(vm.isLoading());
        // Rebuilt by hand, so the button and card show CHECKING... before any virtual time passes.
        page.rebuildNow();
        QCOMPARE(page.checkButton()->title(), QStringLiteral("CHECKING..."));
        QVERIFY(!page.checkButton()->isEnabled());
        QCOMPARE(page.cardLine(), QStringLiteral("CHECKING..."));
        QVERIFY(waitAdvancing(rig.clock, [&] { return !vm.isLoading(); }));
        page.rebuildNow();
        QCOMPARE(page.checkButton()->title(), QStringLiteral("CHECK NOW"));
        QVERIFY(page.cardLine().contains(QStringLiteral("CHECKED ")));
    }

    // ---- SETTINGS ----

    void settingsSignedInAndOut()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        // Some artwork on disk to measure and clear.
        const QString art = ProductImageCache::defaultDirectory();
        QDir().mkpath(art + QStringLiteral("/sub"));
        for (const QString &name : {QStringLiteral("a.img"), QStringLiteral("sub/b.img")}) {
            QFile f(art + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(750000, 'x'));
        }
        // With the key removed, the setting falls back to its default, which the row shows as ON.
        platform::UserDefaults::remove(KimbetIntroGate::defaultsKey());
        SystemSettingsScreen page(vm);
        page.resize(980, 680);
        page.show();
        // The signed-in address is shown upper-cased.
        QCOMPARE(page.row(QStringLiteral("EMAIL"))->value(), QStringLiteral("DEV@KIMBET.TEST"));
        QCOMPARE(page.headFacts().last().value, QStringLiteral("DEV@KIMBET.TEST"));
        QCOMPARE(page.row(QStringLiteral("ARTWORK CACHE"))->value(), QStringLiteral("1.5 MB"));
        QCOMPARE(page.row(QStringLiteral("INSTALLER FOLDER"))->value(), QStringLiteral("~/Downloads"));
        QCOMPARE(page.row(QStringLiteral("CONTENT FOLDER"))->value(), QStringLiteral("~/.local/share/Kimbet"));
        QCOMPARE(page.row(QStringLiteral("LINUX"))->value(), HubSystemFacts::systemVersionText());
        QVERIFY(page.row(QStringLiteral("VERSION"))->value().contains(QStringLiteral(" (")));
        QCOMPARE(page.headFacts().at(3).value, HubSystemFacts::architectureText());
        // The EMAIL row is laid out wide only at the larger size.
        QVERIFY(!page.row(QStringLiteral("EMAIL"))->isWide());
        shot(page, QStringLiteral("settings-signed-in-980x680"));
        page.resize(1600, 1000);
        QCoreApplication::processEvents();
        QVERIFY(page.row(QStringLiteral("EMAIL"))->isWide());
        shot(page, QStringLiteral("settings-signed-in-1600x1000"));

        // The launch-intro link, twice.
        hubtest::clearLog();
        QCOMPARE(page.row(QStringLiteral("LAUNCH INTRO"))->value(), QStringLiteral("ON"));
        page.row(QStringLiteral("LAUNCH INTRO"))->link()->click();
        QCOMPARE(page.row(QStringLiteral("LAUNCH INTRO"))->value(), QStringLiteral("OFF"));
        QCOMPARE(platform::UserDefaults::value(KimbetIntroGate::defaultsKey()), QVariant(false));
        QVERIFY(!KimbetIntroGate::launchIntroPreference());
        QCOMPARE(page.row(QStringLiteral("LAUNCH INTRO"))->link()->text(), QStringLiteral("TURN ON"));
        page.row(QStringLiteral("LAUNCH INTRO"))->link()->click();
        QCOMPARE(page.row(QStringLiteral("LAUNCH INTRO"))->value(), QStringLiteral("ON"));
        QCOMPARE(platform::UserDefaults::value(KimbetIntroGate::defaultsKey()), QVariant(true));
        QVERIFY(KimbetIntroGate::launchIntroPreference());
        const QStringList lines = hubtest::logLines();
        QStringList intro;
        // Each matching line is cut to start at "[Intro]", so whatever precedes the marker in the
        // log is ignored.
        for (const QString &line : lines)
            if (line.contains(QStringLiteral("[Intro] settings switch")))
                intro << line.mid(line.indexOf(QStringLiteral("[Intro]")));
        QCOMPARE(intro, (QStringList{"[Intro] settings switch -> OFF", "[Intro] settings switch -> ON"}));

        // Artwork CLEAR measures again at once.
        page.row(QStringLiteral("ARTWORK CACHE"))->link()->click();
        QCOMPARE(page.row(QStringLiteral("ARTWORK CACHE"))->value(), QStringLiteral("ZERO KB"));
        page.row(QStringLiteral("ARTWORK CACHE"))->link()->click();
        QCOMPARE(page.row(QStringLiteral("ARTWORK CACHE"))->value(), QStringLiteral("ZERO KB"));

        // Folders.
        page.row(QStringLiteral("CONTENT FOLDER"))->link()->click();
        QVERIFY(QFileInfo(SystemSettingsScreen::contentFolder()).isDir());
        QCOMPARE(rig.workspace.opened.last().toLocalFile(), SystemSettingsScreen::contentFolder());
        page.row(QStringLiteral("INSTALLER FOLDER"))->link()->click();
        QCOMPARE(rig.workspace.opened.last().toLocalFile(), platform::Paths::downloads());
        // Opens the account address from the Rig's configuration.
        page.button(QStringLiteral("EDIT ACCOUNT"))->click();
        QCOMPARE(rig.workspace.opened.last(), rig.configuration.subscribeURL);

        // CHECK UPDATES refreshes; CHECKING... and disabled meanwhile.
        page.button(QStringLiteral("CHECK UPDATES"))->click();
        QVERIFY(vm.isLoading());
        page.rebuildNow();
        // Buttons are looked up by title, so while loading the button is found only under its
        // CHECKING... title.
        QVERIFY(page.button(QStringLiteral("CHECKING...")));
        QVERIFY(!page.button(QStringLiteral("CHECKING..."))->isEnabled());
        QVERIFY(waitAdvancing(rig.clock, [&] { return !vm.isLoading(); }));
        page.rebuildNow();
        QVERIFY(page.button(QStringLiteral("CHECK UPDATES")) && page.button(QStringLiteral("CHECK UPDATES"))->isEnabled());
        // The head draws all five cells: the information list names the
        // oldest kernel, so REQUIRES has its word too.
        QCOMPARE(page.headFacts().at(2), (HubSpecCell{QStringLiteral("REQUIRES"), QStringLiteral("LINUX 3")}));
        {
            // Exactly one spec strip on the page, and it draws all five labels in this order.
            const auto strips = page.findChildren<HubSpecRow *>();
            QCOMPARE(strips.size(), 1);
            QStringList labels;
            for (const HubSpecCell &cell : strips.first()->drawn())
                labels << cell.label;
            QCOMPARE(labels, (QStringList{"HUB", "BUILD", "REQUIRES", "ARCHITECTURE", "ACCOUNT"}));
        }

        // Signed out.
        vm.signOut();
        // The condition also accepts a missing EMAIL row, since the page may be rebuilding. The
        // checks after it require the row to exist.
        QVERIFY(waitAdvancing(rig.clock, [&] { return !page.row(QStringLiteral("EMAIL")) || page.row(QStringLiteral("EMAIL"))->value() == QLatin1String("NOT SIGNED IN"); }));
        QCOMPARE(page.row(QStringLiteral("EMAIL"))->value(), QStringLiteral("NOT SIGNED IN"));
        QCOMPARE(page.headFacts().last().value, QStringLiteral("NOT SIGNED IN"));
        page.resize(980, 680);
        shot(page, QStringLiteral("settings-signed-out-980x680"));
        page.resize(1600, 1000);
        shot(page, QStringLiteral("settings-signed-out-1600x1000"));
    }

    void settingsClearCacheKeepsTransfers()
    {
        // The slow backend keeps both transfers unfinished while the cache is cleared.
        Rig rig(m_slowBackend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_slowBackend);
        ManageDownloadsScreen downloads(vm);
        downloads.resize(1600, 1000);
        downloads.show();
        // The settings page is never shown; only its CLEAR CACHE button is clicked.
        SystemSettingsScreen settings(vm);
        settings.resize(1600, 1000);
        const QString plugins = QStringLiteral("PLUGINS");
        // morvane paused midway, pandu running.
        press(downloads, plugins, QStringLiteral("morvane"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return rowOf(downloads, plugins, QStringLiteral("morvane"))->fields().progress.value_or(0) > 0.05;
        }));
        press(downloads, plugins, QStringLiteral("morvane"), QStringLiteral("PAUSE"));
        QVERIFY(waitAdvancing(rig.clock, [&] { return statusOf(downloads, plugins, QStringLiteral("morvane")) == QLatin1String("PAUSED"); }));
        press(downloads, plugins, QStringLiteral("pandu"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return rowOf(downloads, plugins, QStringLiteral("pandu"))->fields().progress.value_or(0) > 0.05;
        }));
        // One running and one paused: the page, the dock and the top bar's
        // count tell the same, in the same words, and the dock names the
        // products as the rows do.
        {
            downloads.rebuildNow();
            // The two counts are joined by two spaces, a middle dot and two spaces, in the page
            // head and the dock alike.
            QCOMPARE(downloads.headStatus(), QStringLiteral("1 ACTIVE  \u00B7  1 PAUSED"));
            QCOMPARE(downloads.headFacts().at(1), (HubSpecCell{QStringLiteral("ACTIVE"), QStringLiteral("1")}));
            HubDownloadDockSource source(&vm);
            // The paused transfer counts as an active download for the dock source, so there are
            // two.
            QCOMPARE(source.activeDownloads().size(), 2);
            HubDownloadDock dock(&vm, &source);
            dock.resize(980, dock.sizeHint().height());
            QCOMPARE(dock.content(), HubDownloadDock::Content::summary);
            const auto lines = dock.lines();
            QCOMPARE(lines.first()->content().title, QStringLiteral("2 DOWNLOADS"));
            QCOMPARE(lines.first()->content().subline, QStringLiteral("1 ACTIVE  \u00B7  1 PAUSED"));
            QStringList dockNames;
            // The first line is the summary; the rest are one per product.
            for (HubDockGridRow *line : lines.mid(1))
                dockNames << line->content().title;
            // Both lists are sorted, since dock order and row order need not agree.
            dockNames.sort();
            QStringList rowNames{rowOf(downloads, plugins, QStringLiteral("morvane"))->fields().name,
                                 rowOf(downloads, plugins, QStringLiteral("pandu"))->fields().name};
            rowNames.sort();
            QCOMPARE(dockNames, rowNames);
        }
        settings.button(QStringLiteral("CLEAR CACHE"))->click();
        // Clearing the cache while one transfer is paused and one running must raise no error.
        QVERIFY(!vm.errorMessage());
        press(downloads, plugins, QStringLiteral("morvane"), QStringLiteral("RESUME"));
        // Up to 60 s of real time, since both installers come from the slow backend.
        const bool both = waitAdvancing(rig.clock, [&] {
            return vm.readyInstallerURLByProductId().contains(QStringLiteral("morvane"))
                && vm.readyInstallerURLByProductId().contains(QStringLiteral("pandu"));
        }, 60000);
        if (!both)
            qWarning() << statusOf(downloads, plugins, QStringLiteral("morvane")) << statusOf(downloads, plugins, QStringLiteral("pandu"));
        QVERIFY(both);
        // Verified files of the published sizes; clearing again keeps them.
        for (const QString &id : {QStringLiteral("morvane"), QStringLiteral("pandu")}) {
            const auto published = publishedInstallerSize(vm, id);
            QVERIFY2(published && *published > 0, qPrintable(id));
            // Each finished installer file must be exactly the size the catalogue publishes.
            QCOMPARE(QFileInfo(vm.readyInstallerURLByProductId().value(id)).size(), *published);
        }
        settings.button(QStringLiteral("CLEAR CACHE"))->click();
        // A second clear after the downloads finished still leaves the installer file in place.
        QVERIFY(QFileInfo::exists(vm.readyInstallerURLByProductId().value(QStringLiteral("morvane"))));
        // Both rows must still reach the ready actions on the install watch's ladder, hence the
        // 250 ms step.
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return actionsOf(downloads, plugins, QStringLiteral("pandu")) == QStringList{"SHOW IN FOLDER", "OPEN INSTALLER"}
                && actionsOf(downloads, plugins, QStringLiteral("morvane")) == QStringList{"SHOW IN FOLDER", "OPEN INSTALLER"};
        }, 20000, std::chrono::milliseconds(250)));
    }

    void signOutShowsSignIn()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        // The settings factory must be registered before the shell builds its page.
        ManageSections::registerSections();
        // Selected before the view exists, so the shell opens straight on settings.
        vm.setSelectedSection(HubViewModel::SidebarSection::settings);
        ContentView view(&vm, rig.clock);
        view.resize(1280, 800);
        view.show();
        // Waits until the shell has been built and has made its settings page.
        QVERIFY(waitAdvancing(rig.clock, [&] {
            return view.shellView() && view.shellView()->findChild<SystemSettingsScreen *>();
        }));
        auto *page = view.shellView()->findChild<SystemSettingsScreen *>();
        page->signOutWord()->click();
        // Signing out replaces the shell with the login view and clears the session.
        QVERIFY(waitAdvancing(rig.clock, [&] { return view.loginView() != nullptr; }));
        QVERIFY(!vm.session());
    }

    // ---- SUPPORT ----

    void supportPage()
    {
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        // An empty information list, so the head's HUB cell reads Unknown.
        platform::InfoList::setOverride({});
        SystemSupportScreen page(vm);
        page.resize(980, 680);
        page.show();
        QCOMPARE(page.headFacts().last(), (HubSpecCell{QStringLiteral("HUB"), QStringLiteral("Unknown")}));
        // Cleared once the page has read it; the head value checked above was taken under the
        // override.
        platform::InfoList::clearOverride();
        QCOMPARE(page.targets().size(), 3);
        // The third target shows the log file's path with the home directory written as a tilde.
        QCOMPARE(page.targets().at(2)->subtitle(), hubShownPath(HubFileLog::fileURL()));
        QVERIFY(page.targets().at(2)->subtitle().startsWith(QStringLiteral("~/.local/state/")));
        shot(page, QStringLiteral("support-980x680"));
        page.resize(1600, 1000);
        shot(page, QStringLiteral("support-1600x1000"));
        page.targets().at(0)->click();
        page.targets().at(1)->click();
        // The first two targets open the support page and a mailto address through the workspace,
        // in click order.
        QCOMPARE(rig.workspace.opened,
                 (QList<QUrl>{QUrl(HubSystemFacts::supportPageAddress()),
                              QUrl(QStringLiteral("mailto:") + HubSystemFacts::supportEmail())}));
    }

    // REFRESH stands at the same place on every page, whether the page
    // scrolls or not: the scroll bar sits in the page's right margin.
    void refreshStaysPutWithAScrollBar()
    {
        // At each width the same page is built twice: at a height of 400 it must scroll, at 2000
        // it must not, and REFRESH must sit in the same rectangle both times.
        Rig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig, *m_backend);
        for (const int width : {820, 980, 1600}) {
            QList<std::pair<bool, QRect>> seen;
            for (const int height : {400, 2000}) {
                SystemSettingsScreen page(vm);
                page.resize(width, height);
                page.show();
                // Waiting for exposure makes the geometry real before positions are mapped.
                QVERIFY(QTest::qWaitForWindowExposed(&page));
                QCoreApplication::processEvents();
                QAbstractButton *refresh = page.header()->refreshButton();
                QVERIFY(refresh && refresh->isVisible());
                QScrollBar *bar = page.findChild<HubPageWell *>()->verticalScrollBar();
                seen.append({bar->isVisible(), QRect(refresh->mapTo(&page, QPoint()), refresh->size())});
                shot(page, QStringLiteral("settings-refresh-%1x%2").arg(width).arg(height));
            }
            // The pair would prove nothing unless exactly the shorter page shows its scroll bar.
            QVERIFY2(seen.at(0).first && !seen.at(1).first, "one page scrolls, the other does not");
            QCOMPARE(seen.at(0).second, seen.at(1).second);
        }
    }

    // Run under a private session bus (the _bus variant of this test):
    // the desktop workspace itself, the address handlers and a FileManager1
    // registered here.
    void supportOnPrivateBus()
    {
        // Skipped unless the test runs under its own session bus, since it registers a
        // FileManager1 service there.
        if (qEnvironmentVariable("HUB_PRIVATE_BUS") != QLatin1String("1"))
            QSKIP("needs the private session bus of tst_managepages_bus");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        FileManagerStandIn fileManager;
        // ExportAllSlots publishes ShowItems as a method at the file manager's object path.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager, QDBusConnection::ExportAllSlots));
        // The service name has to be claimed as well, or callers of FileManager1 would not reach
        // this object.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        UrlCatcher catcher;
        // Both schemes are caught here instead of being opened on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");

        platform::DesktopWorkspace desktop;
        Rig rig(m_backend->baseUrl(), &desktop);
        // No sign-in is needed: the support targets work without a session.
        HubViewModel &vm = rig.make();
        SystemSupportScreen page(vm);
        page.resize(980, 680);
        page.show();

        // Before the log exists the click does nothing.
        HubFileLog::resetForTesting();
        QFile::remove(HubFileLog::fileURL());
        page.targets().at(2)->click();
        // The 200 ms wait gives a call over the bus time to arrive, so the empty list shows
        // nothing was sent.
        QTest::qWait(200);
        QVERIFY(fileManager.shown.isEmpty());

        // Writing a line creates the log file.
        HubFileLog::append(QStringLiteral("support test line"));
        QVERIFY(QFileInfo::exists(HubFileLog::fileURL()));
        page.targets().at(2)->click();
        // QTRY_COMPARE allows for the bus call arriving after the click returns. The file is sent
        // as a file URL.
        QTRY_COMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(HubFileLog::fileURL()).toString()});

        page.targets().at(0)->click();
        page.targets().at(1)->click();
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(HubSystemFacts::supportPageAddress()),
                                            QUrl(QStringLiteral("mailto:") + HubSystemFacts::supportEmail())}));
        // The handlers are removed before catcher goes out of scope at the end of the test.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    void cleanupTestCase()
    {
        // Both backends stop here: the throttled one first, then the normal one.
        m_slowBackend.reset();
        m_backend.reset();
    }
};

HUB_TEST_WIDGETS_MAIN(TestManagePages)
#include "tst_managepages.moc"
