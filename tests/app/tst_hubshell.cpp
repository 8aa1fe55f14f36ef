/*
 * Drives the application's shell, sign-in and start-up pieces one behavior at a time. The pieces
 * covered are the launch counter and launch gate, the desktop entry, the single-copy link socket,
 * the code and address filters, the top bar, display words, menus, the tray menu, screen fades,
 * the download dock, sign-in flows and the update overlay. Most tests build a state object through
 * hubtest::ViewModelRig, which has a virtual clock and a keychain the test controls. Some start a
 * local dev backend or a second process of the built program. Dock tests feed a HubFixedDockSource
 * and call publish() to push each change. Screens are grabbed into PNG files under the test build
 * folder.
 */
#include <functional>
#include <optional>

#include <QApplication>

#include <QBoxLayout>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "core/APIClient.h"
#include "core/AppConfiguration.h"
#include "core/HubLaunchGate.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "state/views/HubSectionChips.h"
#include "state/HubSampleServices.h"
#include "../state/ViewModelRig.h"
#include "HubAnimationClock.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "DevBackend.h"
#include "ForeignListener.h"
#include "app/ContentView.h"
#include "app/HubChrome.h"
#include "app/HubDownloadDock.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "app/HubMenuBarExtra.h"
#include "ui/HubOverlayMenu.h"
#include "ui/HubPageHeader.h"
#include "app/HubShellView.h"
#include "app/HubStartup.h"
#include "manage/HubSystemFacts.h"
#include "ui/KimbetIntro.h"
#include "app/KimbetHubApp.h"
#include "app/LoginView.h"
#include "store/views/HubSceneBackground.h"
#include "update/HubUpdateChecker.h"
#include "update/views/KimbetUpdateViews.h"
#include "platform/InfoList.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "ui/HubButtons.h"
#include "ui/HubChips.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetCheckbox.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"
#include "ReducedMotion.h"

using Section = HubViewModel::SidebarSection;

namespace {

// Waits for `done`, spinning the event loop, at most `ms`.
template<typename F>
bool waitUntil(F done, int ms = 10000)
{
    // QTest::qWaitFor keeps processing events between checks. It returns true as soon as done()
    // holds, and false once ms milliseconds pass without it.
    return QTest::qWaitFor(done, ms);
}

// The dev backend publishing this build's own version: no update is
// offered, so no update overlay stands over the screens a test drives.
QStringList noUpdateOffered()
{
    // The version comes from the boot stamp's short version string, or 0.0.0 when that key is
    // absent. The backend is told to publish exactly that version.
    return {QStringLiteral("--hub-version"),
            HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0.0.0"))};
}

QString screensFolder()
{
    // HUB_TEST_BUILD_DIR picks the root, with the system temp folder when it is unset. mkpath runs
    // on every call, so the folder exists whichever test saves first.
    const QString dir = qEnvironmentVariable("HUB_TEST_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screens/shell");
    QDir().mkpath(dir);
    return dir;
}

void savePng(QWidget *widget, const QString &name)
{
    // grab() renders the widget off-screen, so a widget that is not shown can be saved too. The
    // result of save() is not checked.
    widget->grab().save(screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Builds one transfer row with a new random id. A progress of std::nullopt stands for a row with
// no known fraction, as the queued rows use. The type defaults to a plugin installer.
DownloadTaskState task(const QString &id, const QString &name, DownloadTaskStatus status, std::optional<double> progress,
                       const QString &type = QStringLiteral("plugin installer"))
{
    DownloadTaskState t;
    t.id = QUuid::createUuid();
    t.productId = id;
    t.productName = name;
    t.type = type;
    t.status = status;
    t.progress = progress;
    return t;
}

// A signed-in state object over the rig, without any network.
void signIn(hubtest::ViewModelRig &rig)
{
    // The session is stored before the state object is made, so its start-up read finds it. The
    // await returns only once that read has finished, so the object is signed in on return.
    rig.storeSession(hubtest::ViewModelRig::session());
    rig.make();
    hubtest::await(rig.vm->awaitStoredSession());
}


// Builds one menu row. It is enabled, not destructive, unmarked and without an action unless told
// otherwise, and the action is moved in.
HubMenuItem menuItem(const QString &id, const QString &title, HubMenuItem::Role role, bool enabled = true,
                     bool destructive = false, std::optional<QString> mark = std::nullopt,
                     std::function<void()> action = {})
{
    HubMenuItem item;
    item.id = id;
    item.title = title;
    item.role = role;
    item.isEnabled = enabled;
    item.isDestructive = destructive;
    item.mark = mark;
    item.action = std::move(action);
    return item;
}

// Counts turns of the event loop from a window's first expose, up to
// `limit`: each turn posts the next.
class TurnsSinceExpose final : public QObject
{
public:
    // The window is reached through a function that is called on each filtered event, not stored
    // once. The filter is installed on the application, so it sees every object's events, the
    // window's expose among them.
    TurnsSinceExpose(std::function<QWindow *()> window, int limit)
        : m_window(std::move(window))
        , m_limit(limit)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Removed in the destructor, so a filter on a destroyed object is never called.
    ~TurnsSinceExpose() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool exposed() const { return m_exposed; }
    int count() const { return m_count; }

    // Only the first expose counts, and only while the window reports itself exposed. Later
    // exposes leave the count running undisturbed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_exposed && event->type() == QEvent::Expose && watched->isWindowType() && watched == m_window()
            && m_window()->isExposed()) {
            m_exposed = true;
            next();
        }
        // Returning false lets every event go on to its target.
        return false;
    }

private:
    // Each call posts the next one as a queued call, so exactly one increment happens per turn of
    // the event loop. For a limit of 10 the count runs 0, 1, …, 10 over ten turns and then stops
    // posting.
    void next()
    {
        if (m_count < m_limit)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    ++m_count;
                    next();
                },
                Qt::QueuedConnection);
    }

    std::function<QWindow *()> m_window;
    int m_limit;
    bool m_exposed = false;
    int m_count = 0;
};

} // namespace

class TestHubShell : public QObject
{
    Q_OBJECT

private slots:
    // The log is cleared before every test function, so the log-line filters in later tests see
    // only their own test's lines.
    void init() { hubtest::clearLog(); }

    // Stored value, this launch's index, and the value left for the next launch. The counter wraps
    // at one million: 999999 gives index 999999 and next 0, 1000000 reads as 0, and 2500007 reads
    // as 500007 with next 500008. Negative and non-numeric values read as 0.
    void launchCounter_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("next");
        QTest::newRow("missing") << QVariant() << 0 << 1;
        QTest::newRow("0") << QVariant(0) << 0 << 1;
        QTest::newRow("1") << QVariant(1) << 1 << 2;
        QTest::newRow("999999") << QVariant(999999) << 999999 << 0;
        QTest::newRow("1000000") << QVariant(1000000) << 0 << 1;
        QTest::newRow("2500007") << QVariant(2500007) << 500007 << 500008;
        QTest::newRow("-5") << QVariant(-5) << 0 << 1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << 0 << 1;
    }

    void launchCounter()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, index);
        QFETCH(int, next);
        // A missing key is made by removing it, so the missing row really starts from no value.
        if (stored.isValid())
            platform::UserDefaults::setValue(HubStartup::shelfRotationKey(), stored);
        else
            platform::UserDefaults::remove(HubStartup::shelfRotationKey());
        // countLaunch() returns this launch's index and stores the next one at once. launchIndex()
        // must then report the same index.
        QCOMPARE(HubStartup::countLaunch(), index);
        QCOMPARE(HubStartup::launchIndex(), index);
        QCOMPARE(platform::UserDefaults::value(HubStartup::shelfRotationKey()).toInt(), next);
    }

    // A launch opens its gate (the keyring's jobs, the network's transfers)
    // and asks for a tray once its window's first frame is on screen, not
    // after the second the window is given when it is never exposed. Counted
    // in turns of the event loop after the first expose (the release is
    // queued two turns behind it), not in time: a loaded machine takes long
    // to show and paint the window, but not more turns.
    void launchGateOpensAtTheFirstFrame()
    {
        // Making the application object holds the shared gate before anything starts it.
        KimbetHubApp hub(AppConfiguration{});
        QVERIFY(HubLaunchGate::shared().isHeld());
        constexpr int fewTurns = 10;
        TurnsSinceExpose turns([&hub] { return hub.mainWindow()->windowHandle(); }, fewTurns);
        // The turns counted when the gate opened; -1: before the expose.
        std::optional<int> openedAt;
        QObject context;
        // Records how many turns had passed since the first expose when the gate opened, or -1 if
        // it opened before any expose. The context object ties the callback's lifetime to this
        // test.
        HubLaunchGate::shared().whenOpen(&context, [&] { openedAt = turns.exposed() ? turns.count() : -1; });
        hub.start();
        QTRY_VERIFY_WITH_TIMEOUT(openedAt.has_value(), 10000);
        QVERIFY2(*openedAt >= 0, "the gate opened before the window was exposed");
        QVERIFY2(*openedAt < fewTurns,
                 qPrintable(QStringLiteral("the gate was still held %1 turns after the first expose").arg(fewTurns)));
        QVERIFY(!HubLaunchGate::shared().isHeld());
        QVERIFY(hub.mainWindow()->windowHandle()->isExposed());
    }

    // Stored later, on a worker: the index is this launch's at once, the
    // next value reaches the settings soon after.
    void launchCountStoredLater()
    {
        // Starts from 41. Passing true stores the next value later, off the calling thread, while
        // the index is returned at once. QTRY polls for up to five seconds until 42 is stored.
        platform::UserDefaults::setValue(HubStartup::shelfRotationKey(), 41);
        QCOMPARE(HubStartup::countLaunch(true), 41);
        QCOMPARE(HubStartup::launchIndex(), 41);
        QTRY_COMPARE_WITH_TIMEOUT(platform::UserDefaults::value(HubStartup::shelfRotationKey()).toInt(), 42, 5000);
    }

    void bootLine()
    {
        // The version is taken from an InfoList override. The override is cleared before the
        // check, so a failing check does not leave it set for later tests.
        QJsonObject info;
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0"));
        platform::InfoList::setOverride(info);
        const QString line = HubStartup::bootLine();
        platform::InfoList::clearOverride();
        QVERIFY2(line.startsWith(QStringLiteral("[Boot] Kimbet Hub 1.4.0 (?) -- ")), qPrintable(line));
    }

    void desktopEntry()
    {
        // A path with a space, double quotes and a dollar sign. In the expected Exec line the path
        // is quoted, and each quote and dollar sign gets a backslash that is itself doubled. This
        // follows the Desktop Entry specification's two levels of escaping, and %u is its field
        // code for one URL.
        const QString exe = QStringLiteral("/opt/Kimbet Hub/kimbet \"hub\"$1");
        const QString text = HubDesktopEntry::contents(exe);
        // The entry registers the application as the handler of its own URL scheme.
        QVERIFY(text.contains(QStringLiteral("MimeType=x-scheme-handler/kimbethub;\n")));
        QVERIFY2(text.contains(QStringLiteral("Exec=\"/opt/Kimbet Hub/kimbet \\\\\"hub\\\\\"\\\\$1\" %u\n")),
                 qPrintable(text));
        // A percent sign in the path is doubled, not taken for a field code.
        const QString percent = HubDesktopEntry::contents(QStringLiteral("/opt/100%u/kimbet-hub"));
        QVERIFY2(percent.contains(QStringLiteral("Exec=\"/opt/100%%u/kimbet-hub\" %u\n")), qPrintable(percent));
        // The entry lives in the applications folder under the application-support path. install()
        // writes exactly what contents() returns for the same executable.
        QVERIFY(HubDesktopEntry::path().startsWith(platform::Paths::applicationSupport() + QStringLiteral("/applications/")));
        QVERIFY(HubDesktopEntry::install(QStringLiteral("/usr/bin/kimbet-hub")));
        QFile file(HubDesktopEntry::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), HubDesktopEntry::contents(QStringLiteral("/usr/bin/kimbet-hub")));
    }

    void linkServerHandOff()
    {
        // With nobody listening, the hand-off must give up within its 300 ms wait and report that.
        QCOMPARE(HubLinkServer::handOff(QUrl(QStringLiteral("kimbethub://signin")), 300),
                 HubLinkServer::HandOff::nobodyListens);
        HubLinkServer server;
        QVERIFY(server.listen());
        QSignalSpy received(&server, &HubLinkServer::linkReceived);
        // The custom-scheme argument is found among the other arguments and kept as typed,
        // capitals included. An https argument is not taken as a link.
        QCOMPARE(HubLinkServer::linkFromArguments({"kimbet-hub", "--no-intro", "KimbetHub://auth?code=1"}),
                 QUrl(QStringLiteral("KimbetHub://auth?code=1")));
        QVERIFY(HubLinkServer::linkFromArguments({"kimbet-hub", "https://x.test/"}).isEmpty());
        // handOff blocks on the answer, so the server side runs in a second
        // thread's stead: a process of our own.
        const QString program = qEnvironmentVariable("HUB_TEST_BUILD_DIR") + QStringLiteral("/kimbet-hub");
        if (!QFileInfo::exists(program))
            QSKIP("kimbet-hub is not built");
        QProcess second;
        // The second process is started with no link. It hands an empty link to this process's
        // server and exits with code 0, so exactly one linkReceived arrives, carrying an empty
        // URL.
        second.start(program, {});
        // waitUntil spins this process's event loop, which is where the server answers while the
        // second process waits on handOff.
        QVERIFY(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QVERIFY(received.first().first().toUrl().isEmpty()); // no link: just the window
    }

    // A running copy busy for a few seconds still gets a later launch's link,
    // and that launch ends: it neither takes the socket over nor runs as a
    // second copy.
    void busyCopyKeepsItsLinks()
    {
        HubLinkServer server;
        QVERIFY(server.listen());
        QSignalSpy received(&server, &HubLinkServer::linkReceived);
        const QString program = qEnvironmentVariable("HUB_TEST_BUILD_DIR") + QStringLiteral("/kimbet-hub");
        if (!QFileInfo::exists(program))
            QSKIP("kimbet-hub is not built");
        QProcess second;
        const auto stop = qScopeGuard([&second] {
            second.kill();
            second.waitForFinished(5000);
        });
        // The second process carries a link and must hand it to this process, which already
        // listens.
        second.start(program, {QStringLiteral("kimbethub://auth?code=busy")});
        QVERIFY(second.waitForStarted());
        // This copy's event loop is held well past a quick hand-off's wait.
        QThread::msleep(4000);
        QVERIFY(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(second.exitCode(), 0);
        // Exactly one link arrived, so the waiting process neither resent it nor gave up and ran
        // as a second copy.
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(QStringLiteral("kimbethub://auth?code=busy")));
        // The socket is still this copy's.
        QLocalSocket probe;
        probe.connectToServer(HubLinkServer::serverName());
        QVERIFY(probe.waitForConnected(2000));
        probe.write("kimbethub://auth?code=later\n");
        probe.flush();
        QVERIFY(waitUntil([&] { return received.count() == 2; }, 5000));
        QCOMPARE(received.last().first().toUrl(), QUrl(QStringLiteral("kimbethub://auth?code=later")));
    }

    // A launch while the first copy is still starting (it holds the copy
    // lock but does not listen yet) waits for it and hands over; it never
    // runs beside it.
    void launchWaitsForAStartingCopy()
    {
        const QString program = qEnvironmentVariable("HUB_TEST_BUILD_DIR") + QStringLiteral("/kimbet-hub");
        if (!QFileInfo::exists(program))
            QSKIP("kimbet-hub is not built");
        // claim() takes the copy lock without listening, which is the state of a copy that is
        // still starting.
        QVERIFY(HubLinkServer::claim());
        QProcess second;
        const auto stop = qScopeGuard([&second] {
            second.kill();
            second.waitForFinished(5000);
        });
        second.start(program, {QStringLiteral("kimbethub://auth?code=early")});
        QVERIFY(second.waitForStarted());
        // After a second and a half the new process must still be running: it waits for a listener
        // instead of exiting or running beside the copy holding the lock.
        QTest::qWait(1500);
        QCOMPARE(second.state(), QProcess::Running);
        HubLinkServer server;
        // The spy is attached before listen(), so a hand-off that arrives at once is still
        // counted.
        QSignalSpy received(&server, &HubLinkServer::linkReceived);
        QVERIFY(server.listen());
        QVERIFY(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(QStringLiteral("kimbethub://auth?code=early")));
    }

    // The link socket lives in the user's own runtime folder, not the
    // shared socket folder.
    void linkSocketIsInTheUsersRuntimeFolder()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The runtime folder is readable, writable and searchable by its owner only.
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner));
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The name is taken while XDG_RUNTIME_DIR points at the temporary folder.
        const QString name = HubLinkServer::serverName();
        {
            HubLinkServer server;
            QVERIFY(server.listen());
            // The socket exists as a file under that name while the server listens.
            QVERIFY(QFileInfo::exists(name));
        }
        // The previous value is put back, or the variable unset if it was empty, before the final
        // check reads the name.
        if (before.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", before);
        QVERIFY2(name.startsWith(runtime.path() + QLatin1Char('/')), qPrintable(name));
    }

    // Whoever listens on the link socket as another user is sent nothing:
    // the hand-off fails and this process keeps the link.
    void linkIsNeverHandedToAnotherUser()
    {
        // Listening as a different user needs root, so the test is skipped otherwise.
        if (!hubtest::ForeignListener::canRun())
            QSKIP("needs root to listen as another user");
        QString name = HubLinkServer::serverName();
        if (!QDir::isAbsolutePath(name))
            name = QDir::tempPath() + QLatin1Char('/') + name; // where a bare name listens
        hubtest::ForeignListener foreign(name);
        QVERIFY(foreign.waitListening());
        QCOMPARE(HubLinkServer::handOff(QUrl(QStringLiteral("kimbethub://auth?code=secret-code&state=s")), 1500),
                 HubLinkServer::HandOff::anotherUser);
        const QByteArray seen = foreign.received();
        // Whatever the foreign listener received must not contain the code from the link.
        QVERIFY2(!seen.contains("secret-code"), seen.constData());
        // The foreign listener's socket file is removed so it does not stay behind in the shared
        // folder.
        QFile::remove(name);
    }

    // Digits from any script are kept as ASCII digits: Arabic-Indic, full-width and Devanagari all
    // map to 0–9. Other characters are dropped, and superscripts and fractions count as other
    // characters. At most six digits are kept, so "Code: 12345678" gives 123456. Digits outside
    // the Basic Multilingual Plane, written as surrogate pairs, are read whole.
    void codeFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "123456" << "123456";
        QTest::newRow("letter between") << "12a34" << "1234";
        QTest::newRow("pasted with words") << "Code: 12345678" << "123456";
        QTest::newRow("space between halves") << "123 456" << "123456";
        QTest::newRow("arabic-indic") << QString::fromUtf8("١٢٣٤٥٦") << "123456";
        QTest::newRow("full width") << QString::fromUtf8("１２３４５６") << "123456";
        QTest::newRow("devanagari mixed") << QString::fromUtf8("१2३4") << "1234";
        QTest::newRow("superscript dropped") << QString::fromUtf8("12³456") << "12456";
        QTest::newRow("fraction dropped") << QString::fromUtf8("1½23") << "123";
        QTest::newRow("math digits outside the BMP") << QString::fromUtf8("𝟏𝟐𝟑") << "123";
        QTest::newRow("empty") << "" << "";
    }

    void codeFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(CodeVerificationForm::filterCode(typed), kept);
    }

    // Only https passes for remote hosts. Plain http passes only for loopback, by address or as
    // localhost. Other schemes, user info and text that is not an address are refused.
    void legalAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://www.kimbet.test/legal/terms" << true;
        QTest::newRow("http remote") << "http://www.kimbet.test/legal/terms" << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8765/legal/terms" << true;
        QTest::newRow("http localhost") << "http://localhost/legal" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "kimbethub://auth?code=1" << false;
        QTest::newRow("user info") << "https://user@www.kimbet.test/" << false;
        QTest::newRow("garbage") << "not an address" << false;
    }

    void legalAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, safe);
        QCOMPARE(isSafeLegalAddress(QUrl(address)), safe);
    }

    // The top bar and the SUPPORT page name one address: the configured one.
    void supportAddressIsConfigured()
    {
        // Without the variable, the top bar and the support facts agree. Setting
        // KIMBET_SUPPORT_EMAIL changes both, and unsetting it afterwards keeps later tests on the
        // default.
        QCOMPARE(HubChromeMetrics::contactAddress(), HubSystemFacts::supportEmail());
        qputenv("KIMBET_SUPPORT_EMAIL", "help@studio.test");
        QCOMPARE(HubChromeMetrics::contactAddress(), QStringLiteral("help@studio.test"));
        QCOMPARE(HubSystemFacts::supportEmail(), QStringLiteral("help@studio.test"));
        qunsetenv("KIMBET_SUPPORT_EMAIL");
    }

    // The top bar with a download running, from the window's minimum width
    // up: the count and the address stay clear of the section words, 36
    // points wherever the strip can still move left, never less than 8.
    void topBarRightGroup_data()
    {
        // Widths run from the minimum 820 up. 939 and 940 sit on either side of the point where
        // the address may show. Counts 1 and 12 cover one- and two-digit counts. The three
        // addresses are the default, a short one and a long one.
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("signedIn");
        for (const QByteArray &address : {QByteArray(), QByteArray("hi@k.test"), QByteArray("downloads-and-licences@kimbetdsp.com")})
            for (int width : {820, 939, 940, 980, 1200, 1600, 2400})
                for (int count : {1, 12})
                    QTest::addRow("%s %d, %d running", address.isEmpty() ? "default" : address.constData(), width, count)
                        << address << width << count << true;
        // Signed out: no strip, no count, the address from 940 points on.
        for (const QByteArray &address : {QByteArray(), QByteArray("downloads-and-licences@kimbetdsp.com")})
            for (int width : {820, 939, 940, 1000, 1600})
                QTest::addRow("signed out, %s %d", address.isEmpty() ? "default" : address.constData(), width)
                    << address << width << 1 << false;
    }

    void topBarRightGroup()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(bool, signedIn);
        if (!address.isEmpty())
            qputenv("KIMBET_SUPPORT_EMAIL", address);
        // Reduced motion makes the count appear without its animation, so its rectangle is final
        // at once.
        const hubtest::ReducedMotion motion(true); // the count shows at once
        // The guard unsets the address variable on every way out of the test, the early return for
        // signed-out rows included.
        const auto restore = qScopeGuard([] { qunsetenv("KIMBET_SUPPORT_EMAIL"); });
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubChromeBar bar(&vm, signedIn);
        bar.resize(width, HubChromeBar::height);
        // Showing the bar makes it lay out its words, which the geometry reads need.
        bar.show(); // lays the words out
        bar.setDownloadCount(count, Qt::white);
        // Signed out, the bar shows no count and no visible section words. The address appears
        // from 940 points on, with its right edge 24 points in from the bar's right edge.
        if (!signedIn) {
            QVERIFY(bar.downloadCountRect().isEmpty());
            QVERIFY(bar.words().isEmpty() || std::none_of(bar.words().begin(), bar.words().end(),
                                                          [](const QWidget *w) { return w->isVisible(); }));
            QCOMPARE(bar.showsContactAddress(), width >= 940);
            const QRectF addressRect = bar.contactAddressRect();
            QCOMPARE(addressRect.isEmpty(), width < 940);
            if (!addressRect.isEmpty())
                QCOMPARE(addressRect.right(), width - 24.0);
            return;
        }
        const QRectF countRect = bar.downloadCountRect();
        const QRectF addressRect = bar.contactAddressRect();
        QVERIFY(!countRect.isEmpty());
        // The count's right edge sits 24 points in from the right edge when no address shows, and
        // 36 points left of the address when one does.
        QCOMPARE(countRect.right(), addressRect.isEmpty() ? width - 24.0 : addressRect.left() - 36);
        // geometry().right() is the last pixel, so adding 1 gives the edge where the strip ends.
        // It must equal the strip's left edge plus its full extent.
        const double stripEnd = bar.words().constLast()->geometry().right() + 1;
        QCOMPARE(stripEnd, bar.navLeft() + HubChromeMetrics::stripExtent());
        // The strip never starts right of centre, nor left of 145.
        QVERIFY(bar.navLeft() <= std::round((width - 512) * 0.5));
        QVERIFY(bar.navLeft() >= 145);
        QVERIFY2(countRect.left() >= stripEnd + 8,
                 qPrintable(QStringLiteral("count from %1, strip to %2").arg(countRect.left()).arg(stripEnd)));
        // When the strip still sits right of its 145-point floor, the gap to the count is at least
        // 36. A two-digit count may take one digit's width out of that gap.
        if (bar.navLeft() > 145)
            QVERIFY(countRect.left() - stripEnd >= 36 - (count >= 10 ? HubChromeMetrics::barTextWidth(QStringLiteral("0")) : 0));
        // The address shows from 940 points, where it fits.
        const double addressWidth = HubChromeMetrics::barTextWidth(HubChromeMetrics::contactAddress().toUpper());
        // The widest right group is the text "1 DOWNLOADING", a 36-point gap and the upper-cased
        // address. It fits when the width, less the 24-point margin, that group, another 36-point
        // gap and the strip's extent, still leaves 145 points on the left.
        const double fullGroup = HubChromeMetrics::barTextWidth(QStringLiteral("1 DOWNLOADING")) + 36 + addressWidth;
        const bool fits = width - 24 - fullGroup - 36 - HubChromeMetrics::stripExtent() >= 145;
        QCOMPARE(bar.showsContactAddress(), width >= 940 && fits);
        QCOMPARE(addressRect.isEmpty(), !bar.showsContactAddress());
        // The short address fits at every width from 940 up, and the default one at 1600 and
        // wider.
        if (address == "hi@k.test")
            QCOMPARE(bar.showsContactAddress(), width >= 940);
        if (address.isEmpty() && width >= 1600)
            QVERIFY(bar.showsContactAddress());
    }

    // A picture of the bar with a download running at the gallery's widths.
    void topBarPictures()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        vm.setSelectedSection(HubViewModel::SidebarSection::settings);
        for (int width : {820, 980, 1600, 2400}) {
            HubChromeBar bar(&vm, true);
            bar.resize(width, HubChromeBar::height);
            bar.show();
            // Without reduced motion the count animates in, so each width waits 250 ms before the
            // grab.
            bar.setDownloadCount(2, QColor::fromRgb(139, 109, 255));
            QTest::qWait(250);
            const QString path = hubtest::artifactFolder(QStringLiteral("top-bar"))
                                 + QStringLiteral("/top-bar-downloading-%1.png").arg(width);
            QVERIFY(bar.grab().save(path));
        }
    }

    void consentLinksFallBackWhenUnsafe()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        EmailLoginForm form(&vm);
        // Before the legal versions load, the form links to the built-in terms address.
        QCOMPARE(form.termsLink(), KimbetConsent::termsURL());
        hubtest::await(vm.loadLegalVersions());
        // The dev backend's loopback addresses are taken.
        QCOMPARE(form.termsLink(), backend.url(QStringLiteral("/legal/terms")));
        QList<QUrl> opened;
        // The opener is swapped for one that records addresses. Activating the privacy link must
        // open exactly the backend's privacy address.
        EmailLoginForm::setLinkOpenerForTesting([&](const QUrl &url) { opened << url; });
        form.activateLink(QStringLiteral("privacy"));
        QCOMPARE(opened, QList<QUrl>{backend.url(QStringLiteral("/legal/privacy"))});
        // Set to a no-op afterwards, so the lambda holding a reference to the local list is never
        // called once the test returns.
        EmailLoginForm::setLinkOpenerForTesting([](const QUrl &) {});
    }

    void navigation()
    {
        // Each sidebar section belongs to one top-bar word. Raw values match only in capitals.
        QCOMPARE(hubnav::containing(Section::updates), HubNavSection::manage);
        QCOMPARE(hubnav::containing(Section::support), HubNavSection::system);
        QCOMPARE(hubnav::fromRawValue(QStringLiteral("STORE")), std::optional(HubNavSection::store));
        QCOMPARE(hubnav::fromRawValue(QStringLiteral("store")), std::nullopt);

        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubChromeBar bar(&vm, true);
        bar.resize(1600, 48);
        // At 1600 points the strip starts at (1600 − 512) / 2 = 544.
        QCOMPARE(bar.navLeft(), 544.0);
        vm.setSelectedSection(Section::updates);
        // Selecting the word that already holds the current section keeps the sub-section; it does
        // not jump to that word's first page.
        bar.select(HubNavSection::manage); // the current section keeps its sub-section
        QCOMPARE(vm.selectedSection(), Section::updates);
        // Clicking another word selects that word's first section and moves the active mark to it.
        QTest::mouseClick(bar.word(HubNavSection::system), Qt::LeftButton);
        QCOMPARE(vm.selectedSection(), Section::settings);
        QVERIFY(bar.word(HubNavSection::system)->isActive());
        QVERIFY(!bar.word(HubNavSection::manage)->isActive());
        QTest::mouseClick(bar.word(HubNavSection::library), Qt::LeftButton);
        QCOMPARE(vm.selectedSection(), Section::myProducts);

        // The strip never starts right of centre, nor left of 145 at the
        // window's minimum width.
        for (int w : {820, 939, 940, 980, 1200, 1600}) {
            // navLeft stays within the centre bound and the 145-point floor at every tested width,
            // 939 and 940 included.
            const double left = HubChromeMetrics::navLeft(w);
            QVERIFY(left <= std::round((w - 512) * 0.5));
            QVERIFY(left >= 145);
        }

        // The chips follow the selected section's group. The downloads section gives two chips,
        // the second one UPDATES, and clicking it selects the updates section.
        HubSectionChips chips(&vm);
        vm.setSelectedSection(Section::downloads);
        QCoreApplication::processEvents();
        QCOMPARE(chips.chips().size(), 2);
        QCOMPARE(chips.chips().at(1)->text(), QStringLiteral("UPDATES"));
        QTest::mouseClick(chips.chips().at(1), Qt::LeftButton);
        QCOMPARE(vm.selectedSection(), Section::updates);
    }

    void displayWordFitting()
    {
        const QString word = QStringLiteral("DOWNLOADS");
        // The face's own spacing: nothing taken away between the letters.
        QCOMPARE(HubDisplayWord::defaultTracking(110), 0.0);
        const double w = HubDisplayWord::naturalWidth(word, 110);
        QCOMPARE(HubDisplayWord::fittedSize(word, 110, 0), 110.0);
        QCOMPARE(HubDisplayWord::fittedSize(word, 110, w + 1), 110.0);
        QVERIFY(qAbs(HubDisplayWord::fittedSize(word, 110, w * 0.8) - 88.0) < 1e-6);
        QCOMPARE(HubDisplayWord::fittedSize(word, 110, w * 0.5), 72.0);
        QCOMPARE(HubDisplayWord::characterCount(QString::fromUtf8("E\u0301TE")), 3);

        HubDisplayWord one(QStringLiteral("A"), 110, true, Qt::white, false);
        // A single letter has no gaps between letters, so filling adds no tracking.
        one.resize(900, one.height());
        QCOMPARE(one.trackingNow(), 0.0);
        HubDisplayWord fits(word, 110, false, Qt::white, false);
        fits.resize(int(w) + 200, fits.height());
        // At size 110 an unshrunk word is drawn 19.5 points up, in a 96-point box.
        QCOMPARE(fits.verticalOffset(), -19.5);
        QCOMPARE(fits.boxHeight(), 96);
        // Filling widens the spacing only within 8 % of the size.
        HubDisplayWord filled(word, 110, true, Qt::white, false);
        const double n = HubDisplayWord::naturalWidth(word, 110);
        // DOWNLOADS has nine letters and eight gaps. A width of natural + 32 spreads 4 points per
        // gap, within 8 % of 110, which is 8.8. Natural + 160 would need 20 per gap, beyond that
        // bound, so the tracking falls back to 0.
        filled.resize(int(n + 8 * 4), filled.height());
        QVERIFY(qAbs(filled.trackingNow() - (filled.width() - n) / 8) < 1e-6);
        filled.resize(int(n + 8 * 20), filled.height());
        QCOMPARE(filled.trackingNow(), 0.0);
        // A shrunk word moves down so its capitals start where they would.
        HubDisplayWord shrunk(word, 110, false, Qt::white, false);
        shrunk.resize(int(w * 0.8), shrunk.height());
        // A shrunk word's offset moves by the difference between the cap insets at 110 and at the
        // fitted size, so its capitals start at the same height.
        QVERIFY(qAbs(shrunk.verticalOffset()
                     - (-19.5 + HubDisplayWord::capInset(110) - HubDisplayWord::capInset(shrunk.fittedSizeNow())))
                < 1e-6);

        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        vm.setSelectedSection(Section::settings);
        QWidget page;
        page.resize(820, 420);
        QPalette dark = page.palette();
        dark.setColor(QPalette::Window, KimbetTheme::bgBase());
        page.setPalette(dark);
        page.setAutoFillBackground(true);
        // The page is declared as the menu space that the header's menus use.
        HubMenuSpace::declare(&page);
        auto *column = new QVBoxLayout(&page);
        // 24-point side margins: the word's frame must start at x = 24.
        column->setContentsMargins(24, 0, 24, 0);
        HubPageHeader::Content head;
        head.section = QStringLiteral("SYSTEM");
        head.status = QStringLiteral("ONLINE");
        head.statusColor = KimbetTheme::statusOk();
        head.crumbs = QStringLiteral("PLUGINS / PACKS / CONTENT");
        head.word = QStringLiteral("SUBSCRIBER-ONLY CONTENT");
        head.wordFills = true;
        head.wordChevron = true;
        QList<QRectF> frames;
        // Every frame the display word reports is kept; the last one is checked after the page
        // shows.
        head.onWordFrame = [&](const QRectF &r) { frames << r; };
        head.facts = {{QStringLiteral("PLAN"), QStringLiteral("PRO")}, {QStringLiteral("PRODUCTS"), QStringLiteral("12")}};
        head.sectionChips = new HubSectionChips(&vm);
        bool refreshed = false;
        head.onRefresh = [&] { refreshed = true; };
        auto *header = new HubPageHeader(head, &page);
        column->addWidget(header);
        column->addStretch(1);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.last().left(), 24.0);
        QCOMPARE(header->displayWord()->fittedSizeNow(), 72.0); // too long even at 72: cut at the edge
        // The word's capitals keep 11 points under the strip line's words,
        // unshrunk (they start highest) and shrunk.
        HubPageHeader::Content shortHead;
        shortHead.section = QStringLiteral("SYSTEM");
        shortHead.status = QStringLiteral("SETTINGS");
        shortHead.word = QStringLiteral("SETTINGS");
        auto *settingsHeader = new HubPageHeader(shortHead, &page);
        // 772 is the 820-point page less its two 24-point margins. The short word fits, so it
        // keeps size 110.
        settingsHeader->setGeometry(24, 300, 772, settingsHeader->sizeHint().height());
        settingsHeader->show();
        QCoreApplication::processEvents();
        QCOMPARE(settingsHeader->displayWord()->fittedSizeNow(), 110.0);
        // For each header, the top of the capitals is found from the word's position, its top
        // bleed, the centring of ascent plus descent in the box, its vertical offset, and the
        // ascent less the cap height. The baseline is the strip line's top plus 13, less the room
        // it keeps below the baseline. A half-point tolerance allows for rounding.
        for (HubPageHeader *checked : {header, settingsHeader}) {
            auto *strip = checked->findChild<HubStripLine *>();
            QVERIFY(strip);
            HubDisplayWord *shown = checked->displayWord();
            const QFontMetricsF cap(HubDisplayWord::displayFont(shown->fittedSizeNow()));
            const double rowTop = shown->topBleed() + (shown->boxHeight() - (cap.ascent() + cap.descent())) / 2.0
                                  + shown->verticalOffset();
            const double capitals = shown->y() + rowTop + cap.ascent() - cap.capHeight();
            const double baseline = strip->y() + 13 - HubStripLine::roomBelowBaseline();
            QVERIFY2(capitals - baseline >= 11 - 0.5,
                     qPrintable(QStringLiteral("capitals %1 under the baseline").arg(capitals - baseline)));
        }
        QTest::mouseClick(header->refreshButton(), Qt::LeftButton);
        QVERIFY(refreshed);
        // While refreshing, the button reads REFRESHING... and is disabled.
        header->setRefreshing(true);
        QCOMPARE(header->refreshButton()->title(), QStringLiteral("REFRESHING..."));
        QVERIFY(!header->refreshButton()->isEnabled());
        QCoreApplication::processEvents();
        savePng(&page, QStringLiteral("page-header-long-word"));
    }

    void chipsAndDropdowns()
    {
        HubChip chip(QStringLiteral("KICKS"), false);
        // An inactive chip draws mid text and a soft frame; an active one draws both text and
        // frame in the high text colour.
        QCOMPARE(chip.textColor(), KimbetTheme::textMid());
        QCOMPARE(chip.frameColor(), KimbetTheme::strokeSoft());
        HubChip active(QStringLiteral("KICKS"), true);
        QCOMPARE(active.textColor(), KimbetTheme::textHi());
        QCOMPARE(active.frameColor(), KimbetTheme::textHi());
        QSignalSpy clicks(&chip, &QAbstractButton::clicked);
        // Disabled, a click emits nothing.
        chip.setEnabled(false); // no action
        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);

        // With a 60-point limit the long title is cut with an ellipsis, and the size hint stays
        // within the limit plus 24 points and one point of rounding.
        HubDropdown dropdown(QStringLiteral("ALL SOURCES AND VENDORS"), false, 60);
        QVERIFY(dropdown.shownTitle().endsWith(QChar(0x2026)));
        QVERIFY(dropdown.sizeHint().width() <= 60 + 24 + 1);
        dropdown.menu()->addAction(QStringLiteral("ONE"));
        QCOMPARE(dropdown.menu()->actions().size(), 1);
        // The menu is the kit's dark panel from its first frame.
        const QColor panel = KimbetTheme::bgPanel();
        // The panel colour is set both in the style sheet and in the palette, and the grabbed
        // menu's top rows already show it.
        QVERIFY(dropdown.menu()->styleSheet().contains(
            QStringLiteral("rgba(%1, %2, %3").arg(panel.red()).arg(panel.green()).arg(panel.blue())));
        QCOMPARE(dropdown.menu()->palette().color(QPalette::Window), panel);
        dropdown.menu()->popup(QPoint(0, 0));
        QVERIFY(dropdown.menu()->isVisible());
        const QImage shot = dropdown.menu()->grab().toImage();
        QCOMPARE(shot.pixelColor(shot.width() / 2, 2).rgb(), panel.rgb());
        dropdown.menu()->hide();
    }

    void menuPlacement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<bool>("alignsRight");
        QTest::addColumn<int>("extraRows");
        QTest::addColumn<QPointF>("origin");
        // Placement within a 1000×700 page. The anchor ends at y 220, so below it the menu starts
        // at 224, 4 points down. Aligned right, x would be 140 − 220 = −80, so it is held at 8.
        // Near the bottom it goes above: 600 − 4 − 103 = 493. At the right edge, x = 1000 − 8 −
        // 220 = 772. Too tall for either side, it is held 8 from the top.
        QTest::newRow("below") << QRectF(100, 200, 40, 20) << false << 0 << QPointF(100, 224);
        QTest::newRow("right aligned, held at 8") << QRectF(100, 200, 40, 20) << true << 0 << QPointF(8, 224);
        QTest::newRow("above near the bottom") << QRectF(100, 600, 40, 20) << false << 0 << QPointF(100, 493);
        QTest::newRow("near the right edge") << QRectF(950, 200, 40, 20) << false << 0 << QPointF(772, 224);
        // 103 + 577 = 680 points high: fits neither below nor above.
        QTest::newRow("too tall") << QRectF(100, 40, 40, 20) << false << 64 << QPointF(100, 8);
    }

    void menuPlacement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(bool, alignsRight);
        QFETCH(int, extraRows);
        QFETCH(QPointF, origin);
        HubMenuRequest request;
        request.anchor = anchor;
        request.width = 220;
        request.alignsRight = alignsRight;
        using R = HubMenuItem::Role;
        request.items = {menuItem("h", "SORT", R::heading), menuItem("a", "A", R::action),
                         menuItem("b", "B", R::action), menuItem("s", QString(), R::separator)};
        // A heading, two actions and a separator measure 103 points. Each added separator adds 9.
        QCOMPARE(request.height(), 103.0);
        for (int i = 0; i < extraRows; ++i)
            request.items.append(menuItem(QStringLiteral("x%1").arg(i), QString(), R::separator));
        QCOMPARE(request.height(), 103.0 + 9 * extraRows);
        QCOMPARE(request.origin(QSizeF(1000, 700)), origin);
    }

    void menuPanelDismissesBeforeTheAction()
    {
        QWidget page;
        page.resize(600, 400);
        HubMenuHost host(&page);
        QStringList order;
        HubMenuRequest request;
        request.anchor = QRectF(20, 20, 40, 20);
        // The first item is disabled. The second runs an action that records whether the host is
        // still open when it runs.
        request.items = {menuItem("off", "OFF", HubMenuItem::Role::action, false),
                         menuItem("go", "GO", HubMenuItem::Role::action, true, false, QStringLiteral("\u2713"),
                                  [&] { order << (host.isOpen() ? "open" : "closed"); })};
        host.open(request);
        QVERIFY(host.isOpen());
        // Choosing a disabled row neither closes the menu nor runs anything.
        host.panel()->choose(0); // disabled: nothing
        QVERIFY(host.isOpen());
        host.panel()->choose(1);
        // "closed" shows the menu shut before the chosen action ran.
        QCOMPARE(order, QStringList{QStringLiteral("closed")});
        QVERIFY(!host.isOpen());
        host.open(request);
        // Escape on the host closes the menu.
        QTest::keyClick(&host, Qt::Key_Escape);
        QVERIFY(!host.isOpen());
    }

    // Under the pointer: a press and a later release on a row choose it; a
    // press outside on a control that opens a menu closes this one and
    // reaches that control, whose click then completes; a press on anything
    // else only closes.
    void menuHostUnderThePointer()
    {
        QWidget page;
        page.resize(600, 400);
        QPushButton opener(QStringLiteral("OPENER"), &page);
        opener.setGeometry(400, 300, 120, 30);
        // Marks the button as a control that opens a menu, which changes what a press on it does
        // while another menu is open.
        HubMenuSpace::markOpener(&opener);
        QPushButton plain(QStringLiteral("PLAIN"), &page);
        plain.setGeometry(400, 340, 120, 30);
        HubMenuHost host(&page);
        int chosen = 0;
        int opened = 0;
        int plainClicks = 0;
        HubMenuRequest request;
        request.anchor = QRectF(20, 20, 40, 20);
        request.items = {menuItem("go", "GO", HubMenuItem::Role::action, true, false, std::nullopt, [&] { ++chosen; })};
        connect(&opener, &QPushButton::clicked, &host, [&] {
            ++opened;
            host.open(request);
        });
        connect(&plain, &QPushButton::clicked, &host, [&] { ++plainClicks; });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Through the window, as the window system delivers them: to whatever
        // lies under the point.
        QWindow *window = page.windowHandle();
        const auto at = [&](QWidget *w, const QPoint &p) { return w->mapTo(&page, p); };

        host.open(request);
        QPointer<HubMenuPanel> panel = host.panel();
        const QPoint row = panel->rowRect(0).center().toPoint();
        // Press and release arrive 30 ms apart as separate events, the way a real press and
        // release would.
        QTest::mousePress(window, Qt::LeftButton, {}, at(panel, row));
        QTest::qWait(30);
        QVERIFY2(host.isOpen() && panel, "the press on the row closed the menu");
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(panel, row));
        QCOMPARE(chosen, 1);
        QVERIFY(!host.isOpen());

        host.open(request);
        // While the menu is open, a click on the opener closes it and still reaches the opener,
        // whose click opens the menu again. The opener's click count is 1 and the menu is open.
        QTest::mouseClick(window, Qt::LeftButton, {}, at(&opener, opener.rect().center()));
        QCOMPARE(opened, 1);
        QVERIFY(host.isOpen());
        // A click on an ordinary control only closes the menu: the control counts no click, and
        // the opener is not triggered again.
        QTest::mouseClick(window, Qt::LeftButton, {}, at(&plain, plain.rect().center()));
        QVERIFY(!host.isOpen());
        QCOMPARE(plainClicks, 0);
        QCOMPARE(opened, 1);
    }

    // A menu opened on a control follows it when the window is resized and
    // the page lays itself out again, and closes when the control goes.
    void menuFollowsItsAnchorOnResize_data()
    {
        QTest::addColumn<bool>("alignsRight");
        QTest::addColumn<QSize>("to");
        QTest::newRow("right-aligned, wider") << true << QSize(1200, 700);
        QTest::newRow("right-aligned, narrower") << true << QSize(420, 320);
        QTest::newRow("left-aligned, lower") << false << QSize(600, 260);
    }

    void menuFollowsItsAnchorOnResize()
    {
        QFETCH(bool, alignsRight);
        QFETCH(QSize, to);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(24, 24, 24, 24);
        auto *row = new QHBoxLayout;
        // The stretch puts the SORT button at the top right, where a right-aligned menu lines up
        // with its right edge.
        row->addStretch(1);
        auto *sort = new QPushButton(QStringLiteral("SORT"), &page);
        sort->setFixedSize(90, 28);
        row->addWidget(sort);
        column->addLayout(row);
        column->addStretch(1);
        // A control at the bottom: its menu opens over it.
        auto *bottomRow = new QHBoxLayout;
        auto *more = new QPushButton(QStringLiteral("MORE"), &page);
        more->setFixedSize(60, 28);
        bottomRow->addStretch(1);
        bottomRow->addWidget(more);
        bottomRow->addStretch(1);
        column->addLayout(bottomRow);
        page.resize(800, 500);
        HubMenuHost host(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The panel widget sits 14 points left of and above the menu's origin, which the panel
        // frame later adds back. The expected origin is worked out from the anchor's current frame
        // in the page.
        const auto expected = [&](QWidget *anchor, const HubMenuRequest &request) {
            HubMenuRequest now = request;
            now.anchor = HubMenuSpace::frameInPage(anchor);
            const QPointF o = now.origin(QSizeF(page.size()));
            return QPoint(int(std::round(o.x())) - 14, int(std::round(o.y())) - 14);
        };
        for (QPushButton *control : {sort, more}) {
            HubMenuRequest request;
            request.anchor = HubMenuSpace::frameInPage(control);
            request.width = 180;
            request.alignsRight = alignsRight;
            request.items = {menuItem("a", "A", HubMenuItem::Role::action), menuItem("b", "B", HubMenuItem::Role::action)};
            // Passing the control ties the menu to it, so it follows the control's moves and
            // closes when the control goes.
            host.open(request, control);
            QCOMPARE(host.panel()->pos(), expected(control, request));
            const QRect before = host.panel()->geometry();

            page.resize(to);
            // QTRY because the new layout and the menu's move happen on later turns of the event
            // loop.
            QTRY_COMPARE(host.panel()->pos(), expected(control, request));
            QVERIFY(host.panel()->geometry() != before);
            // The host always covers the whole page, and the request's anchor is updated to the
            // control's new frame.
            QCOMPARE(host.geometry(), page.rect());
            QCOMPARE(host.panel()->request().anchor, HubMenuSpace::frameInPage(control));
            // Under (or over) the control, lined up with the edge it aligns to.
            const QRect panelFrame(host.panel()->pos() + QPoint(14, 14), QSize(180, int(request.height())));
            const QRect controlFrame(control->mapTo(&page, QPoint()), control->size());
            // Alignment is checked only when the panel was not pushed against the 8-point margins
            // at the page's sides.
            if (panelFrame.left() > 8 && panelFrame.right() < page.width() - 9) {
                if (alignsRight)
                    QCOMPARE(panelFrame.x() + 180, controlFrame.x() + controlFrame.width());
                else
                    QCOMPARE(panelFrame.x(), controlFrame.x());
            }
            // Vertically, the panel is either 4 points below or above the control, or held 8
            // points from the page's top or bottom.
            QVERIFY2(panelFrame.top() == controlFrame.bottom() + 1 + 4 || panelFrame.bottom() + 1 + 4 == controlFrame.top()
                         || panelFrame.top() == 8 || panelFrame.bottom() + 1 == page.height() - 8,
                     qPrintable(QStringLiteral("panel %1..%2, control %3..%4, page %5").arg(panelFrame.top()).arg(panelFrame.bottom())
                                    .arg(controlFrame.top()).arg(controlFrame.bottom()).arg(page.height())));
            // The original size is restored and the menu must return to its first place before the
            // next control is tried.
            page.resize(800, 500);
            QTRY_COMPARE(host.panel()->pos(), expected(control, request));
        }

        // The control it belongs to goes: the menu closes.
        more->hide();
        QTRY_VERIFY(!host.isOpen());
        HubMenuRequest request;
        request.anchor = HubMenuSpace::frameInPage(sort);
        host.open(request, sort);
        delete sort;
        QTRY_VERIFY(!host.isOpen());
    }

    // The chips' drop-down keeps its menu under the chip as the bar moves.
    void dropdownMenuFollowsItsChip()
    {
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        row->setContentsMargins(10, 10, 10, 10);
        row->addStretch(1);
        auto *chip = new HubDropdown(QStringLiteral("KEY"), false, 120, &page);
        chip->menu()->addAction(QStringLiteral("A MINOR"));
        row->addWidget(chip);
        page.setGeometry(0, 0, 500, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        chip->click();
        QTRY_VERIFY(chip->menu()->isVisible());
        // The menu's top-left stays at the chip's bottom-left corner in screen coordinates after
        // the resize. Hiding the chip hides the menu.
        const auto under = [&] { return chip->mapToGlobal(QPoint(0, chip->height())); };
        QCOMPARE(chip->menu()->pos(), under());
        page.resize(400, 200);
        QTRY_COMPARE(chip->menu()->pos(), under());
        chip->hide();
        QTRY_VERIFY(!chip->menu()->isVisible());
    }

    void trayMenu()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        int forward = 0;
        int quits = 0;
        int pending = 0;
        HubMenuBarMenu::Actions actions;
        // The actions count window raises and quits, and report a pending-update count that the
        // test changes.
        actions.bringWindowForward = [&] { ++forward; };
        actions.quit = [&] { ++quits; };
        actions.updatesAvailable = [&] { return pending; };
        HubMenuBarMenu menu(&vm, actions);
        QStringList titles;
        for (QAction *a : menu.menu()->actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(titles, (QStringList{"Open Kimbet Hub", "-", "Check for Updates", "Library", "Samples", "-",
                                      QString::fromUtf8("Settings…"), "About Kimbet Hub", "-", "Quit Kimbet Hub"}));
        pending = 3;
        // With pending updates the item's title shows the count; with none it reads as a plain
        // check.
        QCOMPARE(menu.updatesTitle(), QStringLiteral("Update Available (3)"));
        QCOMPARE(hubmenubar::updatesTitle(0), QStringLiteral("Check for Updates"));

        vm.setSelectedSection(Section::downloads);
        // Open keeps the selected section; library and about switch sections. Each run brings the
        // window forward, three in all.
        menu.run(HubMenuBarItem::open);
        QCOMPARE(vm.selectedSection(), Section::downloads);
        menu.run(HubMenuBarItem::library);
        QCOMPARE(vm.selectedSection(), Section::myProducts);
        menu.run(HubMenuBarItem::about);
        QCOMPARE(vm.selectedSection(), Section::settings);
        QCOMPARE(forward, 3);
        // Signed out, the updates item still asks for a visible refresh,
        // which the state object turns down without a session.
        menu.run(HubMenuBarItem::updates);
        QCOMPARE(vm.selectedSection(), Section::updates);
        // Quit calls the quit action and also raises the window, so forward reaches 4. The log
        // names each item with the section it led to.
        menu.run(HubMenuBarItem::quit);
        QCOMPARE(quits, 1);
        QCOMPARE(forward, 4);
        const QStringList lines = hubtest::logLines().filter(QStringLiteral("[MenuBar]"));
        QCOMPARE(lines, (QStringList{"[MenuBar] open -> page (unchanged)", "[MenuBar] library -> page My Products",
                                     "[MenuBar] about -> page Settings", "[MenuBar] updates -> page Updates",
                                     "[MenuBar] quit -> page (unchanged)"}));
        QVERIFY(!HubMenuBarIcon::image().isNull());
    }

    void trayUpdatesStartsVisibleRefresh()
    {
        hubtest::DevBackend backend;
        QVERIFY(backend.isRunning());
        hubtest::ViewModelRig rig(backend.baseUrl());
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubMenuBarMenu menu(&vm, {});
        // Signed in against the dev backend, the updates item must actually start a refresh, seen
        // by the in-flight signal.
        QSignalSpy inFlight(&vm, &HubViewModel::isRefreshInFlightChanged);
        menu.run(HubMenuBarItem::updates);
        QVERIFY(waitUntil([&] { return inFlight.count() >= 1; }));
        // The refresh's waits (the assistant's record, retries) sleep on the
        // rig's virtual clock: move it on while waiting.
        QVERIFY(waitUntil([&] {
            // Each pass moves the virtual clock 100 ms only while a sleep is pending, until the
            // refresh ends or 15 s pass.
            if (rig.clock.pendingSleeps() > 0)
                rig.clock.advance(std::chrono::milliseconds(100));
            return !vm.isRefreshInFlight();
        }, 15000));
    }

    // Motion, stepped by hand: the old screen fades out over the new one
    // after the shell has settled; under reduced motion it goes at once.
    void sectionChangeFades_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("settled");
        QTest::newRow("settled") << false << true;
        QTest::newRow("not settled yet") << false << false;
        QTest::newRow("reduced motion") << true << true;
    }

    void sectionChangeFades()
    {
        QFETCH(bool, reduced);
        QFETCH(bool, settled);
        // The reduced-motion setting is a scoped object, active only inside this test function.
        const hubtest::ReducedMotion motion(reduced);
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        vm.setSelectedSection(HubViewModel::SidebarSection::updates);
        // The animation clock moves animations only when the test steps it.
        hubtest::AnimationClock clock;
        HubScreenContainer container(&vm);
        // Whether the shell counts as settled; only a settled shell fades screens.
        KimbetMotion::setHubSettled(&container, settled);
        container.resize(980, 620);
        container.QWidget::show();
        QPointer<QWidget> first = container.screen();
        QVERIFY(first);
        vm.setSelectedSection(HubViewModel::SidebarSection::settings);
        QVERIFY(container.screen() != first);
        // With reduced motion, or before the shell settled, there is no leaving screen. The old
        // screen is deleted on a later turn, so QTRY waits for the pointer to clear.
        if (reduced || !settled) {
            QVERIFY(!container.leavingScreen());
            QTRY_VERIFY(!first);
            return;
        }
        QCOMPARE(container.leavingScreen(), first.data());
        QCOMPARE(container.leavingOpacity(), 1.0);
        // The leaving screen starts fully opaque and lets mouse events through to the new one
        // beneath.
        QVERIFY(first->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The animation timers start on a later turn of the event loop; then
        // the clock moves the fade alone.
        for (int i = 0; i < 50 && container.leavingOpacity() == 1.0; ++i) {
            QCoreApplication::processEvents();
            clock.step(5);
        }
        const double middle = container.leavingOpacity();
        QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(first->graphicsEffect());
        QVERIFY(effect);
        // The opacity the container reports is the one the screen's graphics effect draws.
        QCOMPARE(effect->opacity(), middle);
        // 20-ms steps, at most 20 of them. The fade must end within 500 ms of clock time, and the
        // old screen is deleted afterwards.
        for (int i = 0; i < 20 && container.leavingScreen(); ++i)
            clock.step(20);
        QVERIFY(clock.elapsed() <= 500);
        QVERIFY(!container.leavingScreen());
        QTRY_VERIFY(!first);
    }

    void dockStates()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubFixedDockSource source;
        // An empty source asks for no dock.
        QVERIFY(!HubDownloadDock::wantsDock(source));

        source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.424)};
        source.active[0].speedText = QStringLiteral("10.9 MB/s");
        source.active[0].remainingText = QStringLiteral("00:07 remaining");
        HubDownloadDock dock(&vm, &source);
        dock.resize(980, dock.sizeHint().height());
        QCOMPARE(dock.content(), HubDownloadDock::Content::single);
        auto line = dock.lines().first();
        QCOMPARE(line->content().subline, QStringLiteral("LINUX INSTALLER  \u00B7  DOWNLOADING"));
        QCOMPARE(line->content().reading, QStringLiteral("10.9 MB/S  \u00B7  00:07 REMAINING"));
        // The progress 0.424 shows as 42%. Speed and time left are upper-cased and joined by a
        // middle dot.
        QCOMPARE(line->content().percent, QStringLiteral("42%"));
        savePng(&dock, QStringLiteral("dock-single"));

        // Pause reaches the queue; the row comes back paused.
        auto *pause = line->actionContent()->findChildren<HubMutedWord *>().first();
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(source.calls, QStringList{QStringLiteral("pause:talvo")});
        QCoreApplication::processEvents();
        // The line is fetched again after the update, not reused.
        line = dock.lines().first();
        // A paused row shows no reading and a warning-coloured subline. Its first word now
        // resumes, with its tooltip.
        QCOMPARE(line->content().reading, QString());
        QCOMPARE(line->content().sublineColor, KimbetTheme::statusWarn());
        auto *resume = line->actionContent()->findChildren<HubMutedWord *>().first();
        QCOMPARE(resume->toolTip(), QStringLiteral("Resume: continues from where it stopped"));
        QTest::mouseClick(resume, Qt::LeftButton);
        QCOMPARE(source.calls.last(), QStringLiteral("resume:talvo"));

        // Several: the summary, open at once, queued waiting rows.
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.5),
                         task("brimet", "Brimet", DownloadTaskStatus::queued, std::nullopt, "sample pack"),
                         task("tulk", "Tulk", DownloadTaskStatus::queued, std::nullopt, "preset bank"),
                         task("pandu", "Pandu", DownloadTaskStatus::paused, 0.2)};
        // Only the first queued row is given a queue position, which the waiting line shows as #2.
        source.active[1].queuePosition = 2;
        source.publish();
        QCOMPARE(dock.content(), HubDownloadDock::Content::summary);
        QVERIFY(dock.isExpanded());
        const auto lines = dock.lines();
        // A summary line plus one line per transfer: 1 + 4 = 5. The summary's 35% agrees with the
        // mean of the only two known fractions, (0.5 + 0.2) / 2.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0]->content().title, QStringLiteral("4 DOWNLOADS"));
        // The counts add up to the title: the paused transfer is named too.
        QCOMPARE(lines[0]->content().subline, QStringLiteral("1 ACTIVE  \u00B7  1 PAUSED  \u00B7  2 QUEUED"));
        QCOMPARE(lines[0]->content().percent, QStringLiteral("35%"));
        QCOMPARE(lines[2]->content().reading, QStringLiteral("QUEUED  \u00B7  #2"));
        QCOMPARE(lines[2]->content().percent, QString());
        // A queued row shows no percentage, a dimmed bar, and a 46-point line.
        QVERIFY(lines[2]->content().barIsDim);
        QCOMPARE(lines[2]->height(), 46);
        dock.resize(980, dock.sizeHint().height());
        savePng(&dock, QStringLiteral("dock-summary"));
        dock.resize(1600, dock.sizeHint().height());
        savePng(&dock, QStringLiteral("dock-summary-1600"));
        dock.resize(980, dock.sizeHint().height());

        // CANCEL ALL: the waiting rows first, the running one last.
        source.calls.clear();
        // Cancel order: the two queued rows and the paused one as listed, then the running one
        // last. The fixed source drops each cancelled row, leaving it empty.
        dock.cancelAll();
        QCOMPARE(source.calls, (QStringList{"cancel:brimet", "cancel:tulk", "cancel:pandu", "cancel:talvo"}));
        QVERIFY(source.active.isEmpty());

        // Completion card, then the ready installer, then the device package.
        source.completed = task("talvo", "Talvo", DownloadTaskStatus::completed, 1.0);
        source.publish();
        QCOMPARE(dock.content(), HubDownloadDock::Content::completed);
        QCOMPARE(dock.lines().first()->content().subline, QStringLiteral("LINUX INSTALLER  \u00B7  DOWNLOAD COMPLETE"));
        savePng(&dock, QStringLiteral("dock-completed"));
        Product product;
        product.id = QStringLiteral("talvo");
        product.name = QStringLiteral("Talvo");
        source.ready = HubDockSource::ReadyInstaller{product, QUrl::fromLocalFile(QStringLiteral("/tmp/talvo.deb"))};
        source.publish();
        // With both a completion and a ready installer set, the completion is shown. Once the
        // completion is cleared, the ready installer shows at 100% and its primary button asks to
        // open the installer.
        QCOMPARE(dock.content(), HubDownloadDock::Content::completed); // the card wins
        source.completed.reset();
        source.publish();
        QCOMPARE(dock.content(), HubDownloadDock::Content::ready);
        QCOMPARE(dock.lines().first()->content().percent, QStringLiteral("100%"));
        QTest::mouseClick(dock.lines().first()->actionContent()->findChild<HubPrimaryButton *>(), Qt::LeftButton);
        QCOMPARE(source.calls.last(), QStringLiteral("open:talvo"));
        savePng(&dock, QStringLiteral("dock-ready"));
        // An engine job takes the dock even though the ready installer is still set. A fraction of
        // 0.675 shows as 68%.
        source.engine = {true, QStringLiteral("VERIFYING"), 0.675};
        source.publish();
        QCOMPARE(dock.content(), HubDownloadDock::Content::engine);
        QCOMPARE(dock.lines().first()->content().subline, QStringLiteral("MAX PACKAGE  \u00B7  VERIFYING"));
        QCOMPARE(dock.lines().first()->content().percent, QStringLiteral("68%"));
        savePng(&dock, QStringLiteral("dock-engine"));
        // A package the system's package service installs: the row reads as
        // the product's row does, the service's percentage when it has one.
        source.engine = {};
        source.package = HubDockSource::PackageInstall{product, 0.4};
        source.publish();
        QCOMPARE(dock.content(), HubDownloadDock::Content::package);
        QCOMPARE(dock.lines().first()->content().title, QStringLiteral("TALVO"));
        QCOMPARE(dock.lines().first()->content().subline, QStringLiteral("LINUX PACKAGE  \u00B7  INSTALLING 40%"));
        QCOMPARE(dock.lines().first()->content().percent, QStringLiteral("40%"));
        savePng(&dock, QStringLiteral("dock-package"));
        // Without a fraction the package row shows INSTALLING... and an ellipsis instead of a
        // percentage.
        source.package->fraction.reset();
        source.publish();
        QCOMPARE(dock.lines().first()->content().subline, QStringLiteral("LINUX PACKAGE  \u00B7  INSTALLING..."));
        QCOMPARE(dock.lines().first()->content().percent, QStringLiteral("..."));
    }

    void dockGridFitsTheWindow()
    {
        // The bar never gets narrower than 40 points, even for a 100-point window.
        QCOMPARE(HubDownloadDockGrid::barWidth(100), 40.0);
        const auto wide = HubDownloadDockGrid::columns(1600);
        QVERIFY(wide.showsHelp);
        QCOMPARE(wide.bar, HubDownloadDockGrid::barWidth(1600));
        QCOMPARE(wide.reading, HubDownloadDockGrid::readingColumn());
        // At the default and the minimum width the help cell gives way and
        // the line still ends inside the window.
        for (double w : {980.0, 820.0}) {
            const auto c = HubDownloadDockGrid::columns(w);
            QVERIFY(!c.showsHelp);
            // The line's width is the sum of its margins, gaps and columns. The check allows half
            // a point of rounding against the 24-point right margin.
            const double end = 24 + 2 + 12 + HubDownloadDockGrid::nameColumn() + 12 + c.bar + 40 + c.reading + 24 + 44
                               + 24 + c.actions;
            QVERIFY2(end <= w - 24 + 0.5, qPrintable(QString::number(end)));
            QVERIFY(c.bar >= 40);
        }
    }

    // The dock in the window from its narrowest to a wide one: every word,
    // button and bar of its lines lies whole inside the window, none over
    // another, and a text is cut only where its line has no room left: the
    // bar, which takes what the other columns leave, at its narrowest, and
    // the whole text not clear of its neighbours. A running reading that the
    // line has room for ("39 KB/S  ·  00:42 REMAINING" at 820 points, with the
    // percentage's column mostly empty) is drawn whole; the longest one
    // ("10.9 MB/S ...") has no such room at 820.
    void dockLinesLieInsideTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("remaining");
        // Every reading of a running transfer (its speed first) is drawn whole.
        QTest::addColumn<bool>("readingWhole");
        // Three window sizes. The long reading rows expect it whole only above 820 and only on
        // transfer lines; the short 39 KB/s reading must be whole everywhere.
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
            const bool wide = size.width() > 820;
            for (const char *shown : {"ready", "transfer", "completed", "two transfers"})
                QTest::addRow("%s %dx%d", shown, size.width(), size.height())
                    << size << QString::fromLatin1(shown) << QStringLiteral("10.9 MB/s")
                    << QStringLiteral("00:07 remaining")
                    << (wide && (qstrcmp(shown, "transfer") == 0 || qstrcmp(shown, "two transfers") == 0));
            for (const char *shown : {"transfer", "two transfers", "pack"})
                QTest::addRow("%s at 39 KB/s %dx%d", shown, size.width(), size.height())
                    << size << QString::fromLatin1(shown) << QStringLiteral("39 KB/s") << QStringLiteral("00:42 remaining")
                    << true;
        }
    }

    void dockLinesLieInsideTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, shown);
        QFETCH(QString, speed);
        QFETCH(QString, remaining);
        QFETCH(bool, readingWhole);
        // Reduced motion keeps the dock from animating its height, so the wait below ends on its
        // final height.
        const hubtest::ReducedMotion motion(true);
        hubtest::ViewModelRig rig;
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubShellView shell(&vm);
        shell.resize(size);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // Marks the library ready, which lifts the loading placeholder.
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QVERIFY(waitUntil([&] { return !shell.showsLoading(); }, 3000));

        HubFixedDockSource source;
        DownloadTaskState morvane = task("morvane", "Kimbet Morvane", DownloadTaskStatus::downloading, 0.42);
        morvane.speedText = speed;
        morvane.remainingText = remaining;
        if (shown == QLatin1String("ready")) {
            Product product;
            product.id = QStringLiteral("morvane");
            product.name = QStringLiteral("Kimbet Morvane");
            source.ready = HubDockSource::ReadyInstaller{product, QUrl::fromLocalFile(QStringLiteral("/tmp/morvane.deb"))};
        } else if (shown == QLatin1String("transfer")) {
            source.active = {morvane};
        } else if (shown == QLatin1String("completed")) {
            source.completed = task("morvane", "Kimbet Morvane", DownloadTaskStatus::completed, 1.0);
        } else if (shown == QLatin1String("pack")) {
            DownloadTaskState quon = task("quon", "Quon Turkish Vocals", DownloadTaskStatus::downloading, 0.42, "sample pack");
            quon.speedText = speed;
            quon.remainingText = remaining;
            source.active = {quon};
        } else {
            source.active = {morvane, task("quon", "Quon Turkish Vocals", DownloadTaskStatus::queued, std::nullopt, "sample pack")};
            source.active[1].queuePosition = 1;
            source.speed = morvane.speedText;
            source.remaining = morvane.remainingText;
        }
        shell.setDockSource(&source);
        HubDownloadDock *dock = shell.dock();
        QVERIFY(dock);
        // Waits until the dock has reached its content height, so the lines are laid out at their
        // final size.
        QVERIFY(waitUntil([&] { return dock->height() == dock->contentHeight() && dock->height() > 0; }, 3000));
        QCoreApplication::processEvents();
        // The file name is the data tag with spaces turned to dashes and slashes removed.
        savePng(&shell, QStringLiteral("dock-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u'/'));

        // Every drawn text, button and bar, in shell coordinates, with the index of its line.
        struct Item
        {
            QString what;
            QRectF rect;
            qsizetype line;
        };
        // A cut text, with the rectangle its full natural width would take, and its index in the
        // item list.
        struct Cut
        {
            QString what;
            QRectF whole; // where the whole text would stand
            qsizetype item;
        };
        QList<Item> items;
        QList<Cut> cuts;
        QStringList found;
        qsizetype runningReadings = 0;
        const QString speedWords = speed.toUpper();
        const QList<HubDockGridRow *> lines = dock->lines();
        QCOMPARE(lines.size(), shown == QLatin1String("two transfers") ? 3 : 1);
        for (qsizetype n = 0; n < lines.size(); ++n) {
            HubDockGridRow *line = lines[n];
            const QPointF at = line->mapTo(&shell, QPoint());
            // The bar takes the room the other columns leave; at its least
            // width (40 points) the line has none left.
            const auto *bar = line->findChild<HubProgressBar *>();
            // The line has room left unless it shows a bar already at its 40-point minimum.
            const bool roomLeft = !bar || !bar->isVisible() || bar->width() > 40;
            for (const HubDockGridRow::DrawnText &t : line->drawnTexts()) {
                if (t.text.isEmpty())
                    continue;
                const double natural = kimbetpaint::lineWidth(t.text, t.font);
                // A text counts as cut when its natural width exceeds its room by more than half a
                // point.
                const bool cut = natural > t.room.width() + 0.5;
                if (cut && roomLeft)
                    found << QStringLiteral("\"%1\" cut to %2 of its %3 points where the line has room")
                                 .arg(t.text)
                                 .arg(t.room.width())
                                 .arg(natural);
                // A reading of a running transfer starts with the upper-cased speed.
                if (t.text.startsWith(speedWords)) {
                    ++runningReadings;
                    if (cut && readingWhole)
                        found << QStringLiteral("the reading \"%1\" is cut to %2 of its %3 points")
                                     .arg(t.text)
                                     .arg(t.room.width())
                                     .arg(natural);
                }
                // The cut is recorded before its item is appended, so items.size() is that item's
                // index.
                if (cut)
                    cuts << Cut{t.text, QRectF(t.room.topLeft() + at, QSizeF(natural, t.room.height())), items.size()};
                // The item's rectangle is the text's room, clipped to its natural width when the
                // text is shorter.
                items << Item{t.text, QRectF(t.room.topLeft() + at, QSizeF(std::min(natural, t.room.width()), t.room.height())), n};
            }
            // Visible buttons and progress bars also count as items that take space.
            for (QWidget *w : line->findChildren<QWidget *>()) {
                if (!w->isVisible())
                    continue;
                if (auto *button = qobject_cast<QAbstractButton *>(w))
                    items << Item{button->text(), QRectF(w->mapTo(&shell, QPoint()), w->size()), n};
                else if (qobject_cast<HubProgressBar *>(w))
                    items << Item{QStringLiteral("the bar"), QRectF(w->mapTo(&shell, QPoint()), w->size()), n};
            }
        }
        if (readingWhole)
            QVERIFY2(runningReadings > 0, "no reading of a running transfer is drawn");
        const auto where = [](const QRectF &r) {
            return QStringLiteral("%1..%2 x %3..%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
        };
        // A cut text whose whole width would stand inside the window and
        // clear of its line's other words, buttons and bar by 12 points (the
        // line's narrowest gap, the name column's to the bar) was cut beside
        // empty room.
        for (const Cut &cut : std::as_const(cuts)) {
            // The full-width rectangle plus a 12-point gap on the right. It is blocked when it
            // leaves the window or meets another item on the same line.
            const QRectF wanted = cut.whole.adjusted(0, 0, 12, 0);
            bool blocked = !QRectF(shell.rect()).contains(cut.whole);
            for (qsizetype i = 0; i < items.size() && !blocked; ++i)
                blocked = i != cut.item && items[i].line == items[cut.item].line && items[i].rect.intersects(wanted);
            if (!blocked)
                found << QStringLiteral("\"%1\" is cut although its whole width at %2 stands clear")
                             .arg(cut.what, where(cut.whole));
        }
        for (const Item &item : std::as_const(items))
            if (!QRectF(shell.rect()).contains(item.rect))
                found << QStringLiteral("\"%1\" at %2 is not whole inside the %3x%4 window")
                             .arg(item.what, where(item.rect))
                             .arg(shell.width())
                             .arg(shell.height());
        // Any two items that share more than half a point in both directions count as overlapping.
        for (qsizetype i = 0; i < items.size(); ++i)
            for (qsizetype j = i + 1; j < items.size(); ++j)
                if (const QRectF both = items[i].rect & items[j].rect; both.width() > 0.5 && both.height() > 0.5)
                    found << QStringLiteral("\"%1\" and \"%2\" overlap at %3").arg(items[i].what, items[j].what, where(both));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The source was declared after the shell and goes first at the end of the test, so the
        // shell lets go of it here.
        shell.setDockSource(nullptr);
    }

    void dockHoldsARowThatFinishedTooSoon()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubFixedDockSource source;
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.5)};
        HubDownloadDock dock(&vm, &source);
        dock.resize(980, 84);
        // The running row moves straight to completed in one publish, just after the dock showed
        // it running.
        source.completed = source.active.first();
        source.active.clear();
        source.publish();
        // The dock holds the row as done at 100% and logs once how soon it finished, then shows
        // the completion card within two seconds.
        QCOMPARE(dock.content(), HubDownloadDock::Content::held);
        QCOMPARE(dock.lines().first()->content().reading, QStringLiteral("DONE"));
        QCOMPARE(dock.lines().first()->content().percent, QStringLiteral("100%"));
        savePng(&dock, QStringLiteral("dock-held"));
        QVERIFY(hubtest::logLines().filter(QStringLiteral("[Dock] finished after ")).size() == 1);
        QVERIFY(waitUntil([&] { return dock.content() == HubDownloadDock::Content::completed; }, 2000));
    }

    void shellBannersAndPlaceholders()
    {
        hubtest::ViewModelRig rig;
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QVERIFY(shell.showsLoading());
        // Signed in, the library is not ready yet, so the shell shows the loading placeholder for
        // the first section.
        QCOMPARE(shell.screenContainer()->screen()->objectName(), QStringLiteral("placeholder:myProducts"));

        // A section's own screen comes from the registry.
        HubScreenRegistry::setFactory(Section::allProducts, [](HubViewModel &, QWidget *parent) {
            auto *w = new QWidget(parent);
            w->setObjectName(QStringLiteral("store screen"));
            return w;
        });
        vm.setSelectedSection(Section::allProducts);
        QCOMPARE(shell.screenContainer()->screen()->objectName(), QStringLiteral("store screen"));
        // The factory is cleared so later tests get placeholders again. 932 is the 980-point
        // window less 48.
        HubScreenRegistry::clearFactory(Section::allProducts);
        QCOMPARE(HubPageWell::hubWellWidth(shell.screenContainer()->screen()), 932.0);

        // An error message raises a warning banner with a retry link.
        vm.setErrorMessage(QStringLiteral("The server did not answer."));
        QVERIFY(shell.banner());
        QCOMPARE(shell.banner()->tone(), HubGlobalBanner::Tone::warn);
        QVERIFY(shell.banner()->retryLink());

        // The dock comes and goes with the source.
        HubFixedDockSource source;
        shell.setDockSource(&source);
        // An empty source gives no dock. One queued transfer brings the dock and a count of 1.
        QVERIFY(!shell.dock());
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::queued, std::nullopt)};
        source.publish();
        QVERIFY(shell.dock());
        QCOMPARE(shell.chromeBar()->downloadCount(), 1);
        // The count holds every active transfer: queued and paused ones too.
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::paused, 0.4),
                         task("orsel", "Orsel", DownloadTaskStatus::queued, std::nullopt),
                         task("quon", "Quon", DownloadTaskStatus::queued, std::nullopt)};
        source.publish();
        QCOMPARE(shell.chromeBar()->downloadCount(), 3);
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::paused, 0.4)};
        source.publish();
        QVERIFY(shell.dock());
        QCOMPARE(shell.chromeBar()->downloadCount(), 1);
        source.active.clear();
        source.publish();
        // Once the source is empty the dock is removed.
        QVERIFY(!shell.dock());
        shell.setDockSource(nullptr);

        // The window width was logged once over all these changes.
        const QStringList widths = hubtest::logLines().filter(QStringLiteral("window width: "));
        QCOMPARE(widths.size(), 1);
    }

    void signInEndToEnd()
    {
        hubtest::DevBackend backend(noUpdateOffered());
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        HubSampleServices samples(&vm); // as the application makes them
        HubMainWindow window(&vm, rig.clock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *root = window.contentView();
        // The intro is off in tests, so the window opens straight on sign-in, filling the 980×680
        // window.
        QCOMPARE(root->introState(), ContentView::IntroState::done); // HUB_INTRO=off in tests
        LoginView *login = root->loginView();
        QVERIFY(login);
        QCOMPARE(login->size(), QSize(980, 680));
        QVERIFY(waitUntil([&] { return vm.legalVersions().has_value(); }));
        savePng(&window, QStringLiteral("signin-email-980x680"));

        // A bad address first.
        QLineEdit *email = login->emailForm()->emailField();
        QTest::keyClicks(email, QStringLiteral("not-an-address"));
        QTest::keyClick(email, Qt::Key_Return);
        // Return on an invalid address gives the validation message and sends nothing.
        QVERIFY(waitUntil([&] { return login->messageText() == QStringLiteral("Enter a valid email address."); }));
        savePng(&window, QStringLiteral("signin-email-error"));

        email->clear();
        // The field and the state's e-mail are both cleared, so the typed address is the only one.
        vm.setEmail(QString());
        QTest::keyClicks(email, QStringLiteral("dev@kimbet.test"));
        QCOMPARE(vm.email(), QStringLiteral("dev@kimbet.test"));
        QTest::mouseClick(login->emailForm()->sendButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return vm.isLoginCodeSent(); }));
        QVERIFY(login->codeForm()->isVisible());
        QVERIFY(login->codeForm()->showsSlotIndicator());
        QCOMPARE(login->messageText(), QStringLiteral("We sent a 6-digit login code to dev@kimbet.test."));
        savePng(&window, QStringLiteral("signin-code"));

        QLineEdit *code = login->codeForm()->codeField();
        // The letter is dropped, leaving five digits. Verify stays disabled and Return does
        // nothing.
        QTest::keyClicks(code, QStringLiteral("12a345"));
        QCOMPARE(vm.loginCode(), QStringLiteral("12345"));
        QVERIFY(!login->codeForm()->verifyButton()->isEnabled());
        QTest::keyClick(code, Qt::Key_Return); // five digits: nothing
        QVERIFY(!vm.isVerifyingLoginCode());
        // Only the first of the two new digits is kept, because the code stops at six digits:
        // 12345 + 6 = 123456.
        QTest::keyClicks(code, QStringLiteral("69"));
        QCOMPARE(vm.loginCode(), QStringLiteral("123456"));
        QVERIFY(login->codeForm()->verifyButton()->isEnabled());
        savePng(&window, QStringLiteral("signin-code-typed"));
        QTest::mouseClick(login->codeForm()->verifyButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return root->shellView() != nullptr; }));

        HubShellView *shell = root->shellView();
        // The signed-in window's preview player reads through the application's fetcher.
        QPointer<SamplePreviewPlayer> player = shell->previewPlayer();
        QVERIFY(player);
        QCOMPARE(HubSampleServices::of(&vm), &samples);
        // The shell's preview player works through the sample services made for this state object,
        // which use its API client.
        QCOMPARE(samples.fetcher()->client(), vm.apiClient());
        QStringList words;
        for (HubNavWord *w : shell->chromeBar()->words())
            words << w->text();
        QCOMPARE(words, (QStringList{"LIBRARY", "STORE", "SAMPLES", "ORSEL", "MANAGE", "SYSTEM"}));
        QVERIFY(shell->showsLoading());
        // The launch gate's safety lifts the placeholder when no account
        // answer readies the library first.
        rig.clock.advance(HubViewModel::launchSafetyLimit + std::chrono::seconds(1));
        QVERIFY(waitUntil([&] { return vm.launchLibraryReady(); }, 15000));
        QVERIFY(waitUntil([&] { return !shell->showsLoading(); }, 3000));
        savePng(&window, QStringLiteral("shell-980x680"));

        QTest::mouseClick(shell->chromeBar()->word(HubNavSection::manage), Qt::LeftButton);
        QCOMPARE(vm.selectedSection(), Section::downloads);
        QCOMPARE(shell->screenContainer()->screen()->objectName(), QStringLiteral("placeholder:downloads"));
        QVERIFY(shell->chromeBar()->word(HubNavSection::manage)->isActive());
        QTest::qWait(250); // the words' colour change
        savePng(&window, QStringLiteral("shell-manage"));

        window.resize(1600, 1000);
        QCoreApplication::processEvents();
        savePng(&window, QStringLiteral("shell-1600x1000"));
        window.resize(980, 680);

        // Signing out returns to sign-in and deletes the shell's preview player.
        vm.signOut();
        QVERIFY(waitUntil([&] { return root->loginView() != nullptr; }));
        QVERIFY(waitUntil([&] { return player.isNull(); }));
        QCOMPARE(login = root->loginView(), root->loginView());
        QVERIFY(login->emailForm()->isVisibleTo(login));
        // The address typed again replaces the one left in the field.
        email = login->emailForm()->emailField();
        // The e-mail field gets focus, and its old text is empty or fully selected, so typing
        // replaces it.
        QVERIFY(waitUntil([&] { return email->window()->focusWidget() == email; }));
        QVERIFY(email->text().isEmpty() || email->selectedText() == email->text());
        QTest::keyClicks(email, QStringLiteral("dev@kimbet.test"));
        QCOMPARE(vm.email(), QStringLiteral("dev@kimbet.test"));
    }

    // A signed-in launch with a slow keychain: the window shows the noted
    // account's cached library, ready, before the keychain answers; the
    // answer keeps that window (same account) or takes it to sign-in (none).
    void cachedLibraryBeforeTheKeychain_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("same account") << false;
        QTest::newRow("signed out") << true;
    }

    void cachedLibraryBeforeTheKeychain()
    {
        QFETCH(bool, signedOut);
        hubtest::DevBackend backend(noUpdateOffered());
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        QTemporaryDir notes;
        hubtest::ViewModelRig rig(backend.baseUrl());
        rig.accountNotePath = notes.filePath(QStringLiteral("Last Account"));
        {
            // A sign-in and one account answer leave the session, the note
            // and the answers on disk.
            HubViewModel &first = rig.make();
            hubtest::await(first.awaitStoredSession());
            // The response cache is cleared first, so the cached answers on disk come from this
            // sign-in's refresh.
            first.apiClient()->responseCache().clearAll();
            first.setEmail(QStringLiteral("dev@kimbet.test"));
            hubtest::await(first.sendLoginCode());
            first.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
            hubtest::await(first.verifyLoginCode());
            QVERIFY(first.session());
            hubtest::await(first.refresh(true));
            QVERIFY(first.launchLibraryReady());
        }
        rig.vm.reset();
        // The next state object's keychain read stays pending. In the signed-out row the stored
        // session is removed first.
        rig.keychain->holdReads = true;
        if (signedOut)
            rig.keychain->item.reset();
        HubViewModel &vm = rig.make();
        // The account note alone gives a launch account before any session is read.
        QVERIFY(vm.launchAccount());
        HubSampleServices samples(&vm);
        HubMainWindow window(&vm, rig.clock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *root = window.contentView();
        QPointer<HubShellView> shell = root->shellView();
        QVERIFY(shell);
        QVERIFY(!root->loginView());
        QVERIFY(waitUntil([&] { return vm.launchLibraryReady() && !shell->showsLoading(); }, 5000));
        QVERIFY(!vm.products().isEmpty());
        QVERIFY(!vm.session());
        // With the read still held, the window already shows the cached products, ready, with no
        // session.
        QCOMPARE(rig.keychain->heldReads(), 1);
        savePng(&window, QStringLiteral("launch-library-before-keychain"));

        rig.keychain->releaseReads();
        if (!signedOut) {
            QVERIFY(vm.session());
            QCoreApplication::processEvents();
            // The same window, not rebuilt, still ready.
            QCOMPARE(root->shellView(), shell.data());
            QVERIFY(vm.launchLibraryReady());
            QVERIFY(!shell->showsLoading());
            return;
        }
        // With no session, the window goes to sign-in, deletes the shell, empties the products and
        // drops the account note.
        QVERIFY(waitUntil([&] { return root->loginView() != nullptr; }, 5000));
        QVERIFY(waitUntil([&] { return shell.isNull(); }, 5000));
        QVERIFY(vm.products().isEmpty());
        QVERIFY(!vm.sessionStore()->notedAccount());
        LoginView *login = root->loginView();
        QVERIFY(login->emailForm()->isVisibleTo(login));
    }

    // The sign-in card: centred while that clears the top bar and the update
    // bar, else centred in the room between them, never under the top bar.
    void signInCardTop_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("updateBar");
        QTest::addColumn<int>("top");
        // View height, card height, update bar height, expected top. Centred: (680 − 545) / 2 =
        // 67.5, kept as 67; (1000 − 550) / 2 = 225.
        QTest::newRow("980x680, centred") << 680 << 545 << 0 << 67;
        QTest::newRow("820x620, below the top bar") << 620 << 550 << 0 << 59;
        QTest::newRow("tall window with the update bar, centred") << 1000 << 550 << 72 << 225;
        QTest::newRow("update bar: the room between the bars") << 680 << 550 << 72 << 53;
        QTest::newRow("too tall for the room: under the top bar") << 620 << 600 << 72 << 48;
    }

    void signInCardTop()
    {
        QFETCH(int, view);
        QFETCH(int, card);
        QFETCH(int, updateBar);
        QFETCH(int, top);
        QCOMPARE(LoginView::cardTop(view, card, HubChromeBar::height, updateBar), top);
    }

    void rateLimitedAccountShowsItsMessage()
    {
        hubtest::DevBackend backend;
        QVERIFY(backend.isRunning());
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        LoginView login(&vm, true, nullptr);
        login.resize(980, 680);
        login.show();
        QTest::keyClicks(login.emailForm()->emailField(), QStringLiteral("ratelimited@kimbet.test"));
        QTest::keyClick(login.emailForm()->emailField(), Qt::Key_Return);
        // The rate-limited address makes the state object set an error, which the login view shows
        // word for word. No code is sent.
        QVERIFY(waitUntil([&] { return vm.errorMessage().has_value(); }));
        QCOMPARE(login.messageText(), *vm.errorMessage());
        QVERIFY(login.messageText().contains(QStringLiteral("Too many attempts")));
        QVERIFY(!vm.isLoginCodeSent());
        savePng(&login, QStringLiteral("signin-ratelimited"));
    }

    // The terms change while the sign-in card is open: the consent account's
    // verification is refused, the card returns to the e-mail step with the
    // message, and the next try (with the new terms) signs in.
    void consentAccountIsSentBackForTheNewTerms()
    {
        QTemporaryDir oldTerms;
        const QString fixtures = QFINDTESTDATA("../../tools/dev-backend/fixtures");
        QVERIFY(!fixtures.isEmpty());
        for (const QString &name : QDir(fixtures).entryList(QDir::Files))
            QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + name, oldTerms.filePath(name)));
        QFile legal(oldTerms.filePath(QStringLiteral("legal.json")));
        QVERIFY(legal.open(QIODevice::ReadOnly));
        // The legal fixture's date is moved earlier, so this backend serves an older version of
        // the terms.
        QByteArray text = legal.readAll().replace("2026-03-01", "2025-01-01");
        legal.close();
        QVERIFY(legal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        legal.write(text);
        legal.close();

        auto before = std::make_unique<hubtest::DevBackend>(QStringList{QStringLiteral("--fixtures"), oldTerms.path()});
        QVERIFY2(before->isRunning(), qPrintable(before->errorString()));
        const QUrl base = before->baseUrl();
        hubtest::ViewModelRig rig(base);
        HubViewModel &vm = rig.make();
        LoginView login(&vm, true, nullptr);
        login.resize(980, 680);
        login.show();
        QVERIFY(waitUntil([&] { return vm.legalVersions().has_value(); }));
        // The old backend stops once the legal versions are loaded. A new one on the same port
        // serves the current terms, so the terms change while the card is open.
        before.reset();
        hubtest::DevBackend after({QStringLiteral("--port"), QString::number(base.port())});
        QVERIFY2(after.isRunning(), qPrintable(after.errorString()));

        QTest::keyClicks(login.emailForm()->emailField(), QStringLiteral("consent@kimbet.test"));
        QTest::keyClick(login.emailForm()->emailField(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return vm.isLoginCodeSent(); }));
        QTest::keyClicks(login.codeForm()->codeField(), QStringLiteral("123456"));
        QTest::keyClick(login.codeForm()->codeField(), Qt::Key_Return);
        // Verification is refused: the code step closes with an error, the e-mail step returns
        // with the message, the address is kept, and no session exists.
        QVERIFY(waitUntil([&] { return !vm.isLoginCodeSent() && vm.errorMessage().has_value(); }));
        QVERIFY(login.emailForm()->isVisible());
        QCOMPARE(login.messageText(), *vm.errorMessage());
        QCOMPARE(login.emailForm()->emailField()->text(), QStringLiteral("consent@kimbet.test"));
        savePng(&login, QStringLiteral("signin-consent"));
        QVERIFY(!vm.session());
    }

    // An update is offered: over the sign-in screen the overlay takes the
    // keyboard as well as the pointer (Return in the e-mail field sends no
    // code); once the user said later, the screen takes keys again. In the
    // shell the bar lies over the bottom-right corner of the screen area.
    void updateOverlayTakesTheKeyboardAndTheBarItsCorner()
    {
        hubtest::DevBackend backend;
        QVERIFY(backend.isRunning());
        QJsonObject info;
        // An old version makes the backend's version look newer, so an update is offered. Removing
        // the remind setting makes the overlay show at once.
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.0"));
        platform::InfoList::setOverride(info);
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        const auto restore = qScopeGuard([] { platform::InfoList::clearOverride(); });
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        {
            ContentView root(&vm, rig.clock);
            root.resize(980, 680);
            root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&root));
            QVERIFY(root.loginView());
            QLineEdit *field = root.loginView()->emailForm()->emailField();
            QVERIFY(field);
            // As typed before the answer of the launch's check came.
            vm.setEmail(QStringLiteral("dev@kimbet.test"));
            root.activateWindow();
            field->setFocus();
            QVERIFY(waitUntil([&] { return vm.updateChecker()->isOverlayVisible() && vm.updateChecker()->update(); }));
            QCoreApplication::processEvents();
            QWidget *focus = root.focusWidget();
            // Return is sent both to whatever has focus and to the e-mail field. After half a
            // second no code may be sending or sent, and no error may have appeared.
            QTest::keyClick(focus ? focus : static_cast<QWidget *>(&root), Qt::Key_Return);
            QTest::keyClick(field, Qt::Key_Return);
            QTest::qWait(500);
            QVERIFY2(!vm.isLoginCodeSent() && !vm.isSendingLoginCode(), "Return under the overlay sent a code");
            QVERIFY(!vm.errorMessage());
            root.grab().save(screensFolder() + QStringLiteral("/update-overlay-over-signin.png"));
            // REMIND ME LATER: the screen is the user's again.
            vm.updateChecker()->remindMeLater();
            QVERIFY(waitUntil([&] { return root.loginView()->isEnabled(); }, 3000));
            // Removed again, so the remind setting does not carry past this point.
            platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        }

        // The shell: the bar lies over the screen area's bottom-right
        // corner, above the dock; the screen keeps all the height down to
        // the dock (no band left empty under a page, left of the bar), and
        // the bar stays above a screen shown after it.
        HubFixedDockSource source;
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4)};
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
            HubShellView shell(&vm);
            shell.resize(size);
            shell.show();
            shell.setDockSource(&source);
            QVERIFY(vm.updateChecker()->isBarVisible());
            QWidget *slot = shell.updateBarSlot();
            auto *bar = slot->findChild<KimbetUpdateBar *>();
            QVERIFY(bar);
            // Waits for the dock and for the update bar to be visible in a slot with some height,
            // then 400 ms for its entrance.
            QVERIFY(waitUntil([&] { return shell.dock() && bar->isVisibleTo(slot) && slot->height() > 0; }, 3000));
            QTest::qWait(400); // the bar's entrance
            for (const auto section : {HubViewModel::SidebarSection::myProducts, HubViewModel::SidebarSection::samples,
                                       HubViewModel::SidebarSection::settings}) {
                vm.setSelectedSection(section);
                // 300 ms lets the previous screen's fade finish before the geometry is read.
                QTest::qWait(300); // the leaving screen's fade
                QCoreApplication::processEvents();
                const QString where = QStringLiteral("%1x%2 section %3")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(int(section));
                const QRect screen(shell.screenContainer()->mapTo(&shell, QPoint()), shell.screenContainer()->size());
                const QRect dockRect(shell.dockArea()->mapTo(&shell, QPoint()), shell.dockArea()->size());
                // The screen area ends exactly where the dock area begins, and the page fills the
                // screen area's height.
                QVERIFY2(screen.bottom() + 1 == dockRect.top(),
                         qPrintable(where + QStringLiteral(": the screen ends at %1, the dock begins at %2")
                                                .arg(screen.bottom() + 1)
                                                .arg(dockRect.top())));
                QWidget *page = shell.screenContainer()->screen();
                QVERIFY(page);
                QCOMPARE(page->height(), screen.height());
                const QRect barRect(bar->mapTo(&shell, QPoint()), bar->size());
                // The bar keeps its outer margin from the window's right edge and from the screen
                // area's bottom, and lies within the screen area.
                QCOMPARE(barRect.right() + 1, size.width() - KimbetUpdateBar::outerMargin);
                QVERIFY2(barRect.bottom() + 1 <= screen.bottom() + 1 - KimbetUpdateBar::outerMargin,
                         qPrintable(where));
                QVERIFY(screen.contains(barRect));
                // The widget at the bar's centre is the bar or one of its children, so the bar is
                // drawn above the screen.
                QWidget *hit = shell.childAt(barRect.center());
                QVERIFY2(hit && (hit == bar || bar->isAncestorOf(hit)), qPrintable(where + QStringLiteral(": the bar is under the screen")));
            }
            shell.grab().save(screensFolder() + QStringLiteral("/update-bar-%1x%2.png").arg(size.width()).arg(size.height()));
            shell.setDockSource(nullptr);
        }
    }

    void links()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        ContentView root(&vm, rig.clock);
        QSignalSpy forward(&root, &ContentView::bringForwardRequested);
        // An https link is not handled. The custom scheme matches in any case: the signin link
        // asks for sign-in focus once.
        QVERIFY(!root.handleIncomingURL(QUrl(QStringLiteral("https://kimbet.test/signin"))));
        QVERIFY(root.handleIncomingURL(QUrl(QStringLiteral("KIMBETHUB://SIGNIN"))));
        QCOMPARE(vm.signInFocusRequestID(), 1);
        QVERIFY(root.handleIncomingURL(QUrl(QStringLiteral("kimbethub://other"))));
        // Both handled links brought the window forward.
        QCOMPARE(forward.count(), 2);
        root.handleIncomingURL(QUrl(QStringLiteral("kimbethub://auth?code=abc&state=s")));
        // An auth link with no browser sign-in under way is dropped and logged.
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Google] deep link dropped: no flow in the air")));
    }

    void browserSignInThroughASecondProcess()
    {
        const QString program = qEnvironmentVariable("HUB_TEST_BUILD_DIR") + QStringLiteral("/kimbet-hub");
        if (!QFileInfo::exists(program))
            QSKIP("kimbet-hub is not built");
        hubtest::DevBackend backend;
        QVERIFY(backend.isRunning());
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        HubMainWindow window(&vm, rig.clock);
        HubLinkServer server;
        QVERIFY(server.listen());
        connect(&server, &HubLinkServer::linkReceived, window.contentView(), &ContentView::handleIncomingURL);
        window.show();

        // Starts the built program with the link as its only argument. True when it exits within
        // 15 s with code 0, this loop serving the hand-off meanwhile.
        auto handOver = [&](const QUrl &link) {
            QProcess second;
            second.start(program, {link.toString(QUrl::FullyEncoded)});
            // The second process hands the link over while this loop runs.
            return waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000) && second.exitCode() == 0;
        };

        vm.startGoogleSignIn();
        QVERIFY(vm.googleFlow());
        // The sign-in page the state object asked to open. playBrowser follows it for the given
        // account and returns the link the browser would open.
        const QUrl start = rig.workspace.opened.last();
        const QUrl link = hubtest::playBrowser(start, QStringLiteral("dev@kimbet.test"));
        QCOMPARE(link.scheme(), QStringLiteral("kimbethub"));

        // A wrong state and a missing code are dropped.
        QUrl wrong = link;
        // A wrong state and a link without a code are both dropped. The log line appears twice and
        // no session is made.
        wrong.setQuery(QStringLiteral("code=x&state=wrong"));
        QVERIFY(handOver(wrong));
        QVERIFY(waitUntil([&] {
            return hubtest::logLines().contains(QStringLiteral("[Google] deep link dropped: no code, or the state does not match"));
        }));
        QVERIFY(handOver(QUrl(QStringLiteral("kimbethub://auth?state=") + vm.googleFlow()->state)));
        QCOMPARE(hubtest::logLines().filter(QStringLiteral("no code, or the state does not match")).size(), 2);
        QVERIFY(!vm.session());

        // The real link signs in and the shell appears.
        QVERIFY(handOver(link));
        QVERIFY(waitUntil([&] { return window.contentView()->shellView() != nullptr; }, 15000));
        QCOMPARE(vm.session()->email, QStringLiteral("dev@kimbet.test"));
    }

    void renderScreens()
    {
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        for (QSize size : {QSize(820, 620), QSize(1600, 1000)}) {
            LoginView login(&vm, true, nullptr);
            login.resize(size);
            login.show();
            QCoreApplication::processEvents();
            // The backdrop is blurred on a worker; the picture shows it made.
            login.grab();
            QVERIFY(waitUntil([&] { return login.background()->backdropReady(); }));
            savePng(&login, QStringLiteral("signin-%1x%2").arg(size.width()).arg(size.height()));
        }
        vm.startGoogleSignIn();
        {
            LoginView login(&vm, true, nullptr);
            login.resize(980, 680);
            login.show();
            QCoreApplication::processEvents();
            savePng(&login, QStringLiteral("signin-waiting-for-browser"));
        }

        hubtest::ViewModelRig signedIn;
        signIn(signedIn);
        HubViewModel &svm = *signedIn.vm;
        HubShellView shell(&svm);
        shell.resize(980, 680);
        shell.show();
        svm.markLaunchLibraryReady(QStringLiteral("test"));
        QVERIFY(waitUntil([&] { return !shell.showsLoading(); }, 3000));
        HubFixedDockSource source;
        source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.6),
                         task("brimet", "Brimet Drums", DownloadTaskStatus::queued, std::nullopt, "sample pack")};
        source.speed = QStringLiteral("4.2 MB/s");
        source.remaining = QStringLiteral("01:12 remaining");
        shell.setDockSource(&source);
        svm.setErrorMessage(QStringLiteral("The server did not answer."));
        QCoreApplication::processEvents();
        savePng(&shell, QStringLiteral("shell-offline-banner-dock"));

        // An open menu near the bottom edge opens above its anchor.
        HubMenuHost host(shell.screenContainer());
        HubMenuRequest request;
        // An anchor 60 points above the screen area's bottom leaves no room below, so the panel
        // must open above it.
        request.anchor = QRectF(600, shell.screenContainer()->height() - 60, 120, 24);
        request.alignsRight = true;
        using R = HubMenuItem::Role;
        request.items = {menuItem("h", "SORT BY", R::heading),
                         menuItem("name", "NAME", R::action, true, false, QStringLiteral("\u2713")),
                         menuItem("bpm", "BPM", R::action), menuItem("s", QString(), R::separator),
                         menuItem("off", "KEY", R::action, false), menuItem("del", "REMOVE", R::action, true, true)};
        host.open(request);
        // The panel's drawn top, 14 points inside the widget, lies above the anchor's top.
        QVERIFY(host.panel()->y() + 14 < request.anchor.top());
        QCoreApplication::processEvents();
        savePng(&shell, QStringLiteral("shell-open-menu"));
        host.close();

        svm.setErrorMessage(std::nullopt);
        // The dock source is detached before the shell is resized for the plain picture.
        shell.setDockSource(nullptr);
        shell.resize(1600, 1000);
        QCoreApplication::processEvents();
        savePng(&shell, QStringLiteral("shell-1600x1000-plain"));
    }
};

HUB_TEST_WIDGETS_MAIN(TestHubShell)
#include "tst_hubshell.moc"
