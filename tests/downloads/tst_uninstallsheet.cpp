#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "../state/ViewModelRig.h"
#include "HubLoopGaps.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "HubTestPackages.h"
#include "ui/HubDockSource.h"
#include "app/HubShellView.h"
#include "downloads/views/UninstallConfirmSheet.h"
#include "library/LibraryScreen.h"
#include "library/LibraryViews.h"
#include "ui/HubRailRow.h"
#include "platform/PackageService.h"
#include "platform/Paths.h"
#include "ui/KimbetScreens.h"

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Product product(const QString &id, const QString &name)
{
    Product p;
    p.id = id;
    p.name = name;
    return p;
}

InstalledComponent component(InstalledComponentKind kind, InstallDomain domain, const QString &path)
{
    InstalledComponent c;
    c.kind = kind;
    c.domain = domain;
    c.path = path;
    return c;
}

// A dpkg-query of the test's own, first on PATH while this lives: `body`
// runs with COPY set to the copy's path, and each run is counted.
class StandInDpkgQuery
{
public:
    StandInDpkgQuery(const QString &copy, const QByteArray &body)
        : m_path(qgetenv("PATH"))
    {
        QFile query(m_folder.filePath(QStringLiteral("dpkg-query")));
        m_ready = query.open(QIODevice::WriteOnly)
            && query.write("#!/bin/sh\nCOPY='" + copy.toUtf8() + "'\necho run >> '" + QFile::encodeName(runsFile())
                           + "'\n" + body)
                > 0;
        query.close();
        m_ready = m_ready && query.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_path);
    }
    ~StandInDpkgQuery() { qputenv("PATH", m_path); }
    StandInDpkgQuery(const StandInDpkgQuery &) = delete;
    StandInDpkgQuery &operator=(const StandInDpkgQuery &) = delete;

    bool isReady() const { return m_ready; }
    // How many times it was started.
    int runs() const
    {
        QFile file(runsFile());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

private:
    QString runsFile() const { return m_folder.filePath(QStringLiteral("runs")); }

    QTemporaryDir m_folder;
    QByteArray m_path;
    bool m_ready = false;
};

class DeviceStandIn final : public DevicePackageRemover
{
public:
    bool uninstall(const QString &packagesFolder) override
    {
        if (duringCall)
            duringCall();
        QDir(packagesFolder + QStringLiteral("/Kimbet QUARLO")).removeRecursively();
        return true;
    }
    std::function<void()> duringCall;
};

} // namespace

class TestUninstallSheet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<hubtest::ViewModelRig> m_rig;
    DeviceStandIn m_device;
    InstallationInventory::Roots m_roots;
    QString m_folder;

    HubViewModel &makeViewModel(platform::PackageService *packages = nullptr, bool realSystemVst3 = false,
                                int dpkgQueryLimitMs = 30000)
    {
        m_rig = std::make_unique<hubtest::ViewModelRig>();
        m_roots = InstallationInventory::Roots::under(m_rig->root.path());
        if (realSystemVst3)
            m_roots.systemVst3 = {QStringLiteral("/usr/lib/vst3")};
        HubViewModel::Environment environment;
        environment.clock = &m_rig->clock;
        environment.keychain = m_rig->keychain;
        environment.inventoryRoots = m_roots;
        environment.workspace = &m_rig->workspace;
        environment.packDownloadLedger = &m_rig->ledger;
        environment.devicePackageRemover = &m_device;
        environment.packageService = packages;
        environment.dpkgQueryLimitMs = dpkgQueryLimitMs;
        m_rig->vm = std::make_unique<HubViewModel>(m_rig->configuration, environment);
        return *m_rig->vm;
    }

    void savePng(QWidget *widget, const QString &name)
    {
        QVERIFY(widget->grab().save(m_folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    static UninstallConfirmSheet *shownSheet(HubShellView &shell)
    {
        auto *presenter = shell.findChild<UninstallSheetPresenter *>();
        return presenter && presenter->isVisible() ? presenter->sheet() : nullptr;
    }

private slots:
    void initTestCase() { m_folder = hubtest::artifactFolder(QStringLiteral("uninstall-sheet")); }

    void init()
    {
        m_device = {};
        hubtest::clearLog();
    }

    void cleanup() { m_rig.reset(); }

    void texts()
    {
        QCOMPARE(UninstallConfirmSheet::displayPath(QStringLiteral("/home/ada/.vst3/A.vst3"), QStringLiteral("/home/ada")),
                 QStringLiteral("~/.vst3/A.vst3"));
        QCOMPARE(UninstallConfirmSheet::displayPath(QStringLiteral("/home/ada2/.vst3/A.vst3"), QStringLiteral("/home/ada")),
                 QStringLiteral("/home/ada2/.vst3/A.vst3"));
        QCOMPARE(UninstallConfirmSheet::displayPath(QStringLiteral("/usr/lib/vst3/A.vst3"), QStringLiteral("/home/ada/")),
                 QStringLiteral("/usr/lib/vst3/A.vst3"));
        QCOMPARE(UninstallConfirmSheet::displayPath(QStringLiteral("/x/A.vst3"), QStringLiteral("/")),
                 QStringLiteral("/x/A.vst3"));
        QCOMPARE(UninstallConfirmSheet::kindTag(InstalledComponentKind::maxPackage), QStringLiteral("MAX PACKAGE"));
    }

    // AU stored first: the rows follow the stored order, the caption the fixed
    // kind order; a system copy brings the warning; "~" for the home folder.
    void rowsCaptionAndWarning()
    {
        HubViewModel &vm = makeViewModel();
        const QString home = InstallationInventory::userHomeDirectory();
        Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        morvane.accentHex = QStringLiteral("#FF6A3D");
        InstallationState state;
        state.productId = morvane.id;
        state.components = {
            component(InstalledComponentKind::audioUnit, InstallDomain::user,
                      home + QStringLiteral("/Library/Audio/Plug-Ins/Components/Kimbet MORVANE.component")),
            component(InstalledComponentKind::vst3, InstallDomain::user, home + QStringLiteral("/.vst3/Kimbet MORVANE.vst3")),
            component(InstalledComponentKind::vst3, InstallDomain::system, QStringLiteral("/usr/lib/vst3/Kimbet MORVANE (unpackaged).vst3")),
        };
        vm.setInstallation(morvane.id, state);

        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QVERIFY(!shownSheet(shell));
        vm.requestUninstall(morvane);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTRY_VERIFY(vm.packageOwners(morvane.id).value_or(HubViewModel::PackageOwners{}).complete);
        QCOMPARE(sheet->width(), 560);
        QCOMPARE(sheet->captionText(), QStringLiteral("THE FOLLOWING WILL BE REMOVED: VST3 · AU"));
        QCOMPARE(sheet->rowTags(), QStringList({QStringLiteral("AU"), QStringLiteral("VST3"), QStringLiteral("VST3")}));
        QCOMPARE(sheet->rowPaths(),
                 QStringList({QStringLiteral("~/Library/Audio/Plug-Ins/Components/Kimbet MORVANE.component"),
                              QStringLiteral("~/.vst3/Kimbet MORVANE.vst3"),
                              QStringLiteral("/usr/lib/vst3/Kimbet MORVANE (unpackaged).vst3")}));
        QVERIFY(sheet->showsWarning());
        QVERIFY(sheet->warningText().startsWith(QLatin1String("A COPY ALSO EXISTS IN A SYSTEM FOLDER.")));
        // No package service here: the command that removes it by hand (a
        // path no package owns, though the package tests install MORVANE's).
        QCOMPARE(sheet->rowNotes(),
                 QStringList{QStringLiteral("Remove it with: sudo rm -r '/usr/lib/vst3/Kimbet MORVANE (unpackaged).vst3'")});
        QVERIFY(sheet->geometry().bottom() < shell.height());
        savePng(&shell, QStringLiteral("au-first-system-warning"));

        // The system folder's copy is the only one: never "a copy also exists".
        vm.setInstallation(morvane.id, InstallationState{morvane.id, QStringLiteral("Kimbet MORVANE"), {state.components.last()}, 6});
        QVERIFY(sheet->showsWarning());
        QVERIFY2(!sheet->warningText().contains(QLatin1String("ALSO")), qPrintable(sheet->warningText()));
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("system-only"));

        // A rescan while open redraws the sheet; without components the
        // caption loses its colon and the warning goes.
        vm.setInstallation(morvane.id, InstallationState{morvane.id, QStringLiteral("Kimbet MORVANE"), {}, 6});
        QCOMPARE(shownSheet(shell), sheet);
        QCOMPARE(sheet->captionText(), QStringLiteral("THE FOLLOWING WILL BE REMOVED"));
        QVERIFY(sheet->rowTags().isEmpty());
        QVERIFY(!sheet->showsWarning());
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("no-components"));
    }

    // A long path wraps to two lines and is never cut to one.
    void longPathTakesTwoLines()
    {
        HubViewModel &vm = makeViewModel();
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"));
        InstallationState state;
        state.productId = pandu.id;
        state.components = {component(
            InstalledComponentKind::vst3, InstallDomain::system,
            QStringLiteral("/usr/local/lib/vst3/studio-shared/plug-ins-of-the-whole-house/Kimbet PANDU Instrument Edition.vst3"))};
        vm.setInstallation(pandu.id, state);
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.requestUninstall(pandu);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTRY_VERIFY(vm.packageOwners(pandu.id).value_or(HubViewModel::PackageOwners{}).complete);
        QTest::qWait(20);
        auto *path = sheet->findChild<UninstallPathText *>();
        QVERIFY(path);
        QCOMPARE(path->lineCount(path->width()), 2);
        QVERIFY(path->height() >= int(2 * QFontMetricsF(path->font()).height()));
        QCOMPARE(sheet->rowTags(), QStringList{QStringLiteral("VST3")});
        savePng(&shell, QStringLiteral("two-line-path"));
    }

    // With the package service: a system copy no package owns is not
    // "authorized" away; this user can delete it, so nothing is said of it.
    // One in a folder that cannot be written gets the command and the word
    // that an administrator is needed.
    void systemCopyNoPackageOwns()
    {
        platform::PackageKitService packages;
        if (!packages.isAvailable())
            QSKIP("no PackageKit on the system bus (scripts/test starts one)");
        HubViewModel &vm = makeViewModel(&packages);
        const Product tessel = product(QStringLiteral("tessel"), QStringLiteral("TESSEL"));
        const QString copy = m_roots.systemVst3.first() + QStringLiteral("/Kimbet TESSEL.vst3");
        QVERIFY(writeFile(copy + QStringLiteral("/Contents/binary"), "x"));
        vm.refreshInstallationStates(QList<Product>{tessel}, QStringLiteral("test"));
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.requestUninstall(tessel);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(vm.packageOwners(tessel.id).value_or(HubViewModel::PackageOwners{}).complete, 60000);
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("service-unowned-copy"));
        QVERIFY2(!sheet->showsWarning(), qPrintable(sheet->warningText()));
        QVERIFY(sheet->rowNotes().isEmpty());

        // The same copy where it cannot be deleted (its folder is not
        // there for this test: nothing can be removed from it).
        InstallationState locked;
        locked.productId = tessel.id;
        locked.components = {component(InstalledComponentKind::vst3, InstallDomain::system,
                                       m_rig->root.path() + QStringLiteral("/absent/Kimbet TESSEL.vst3"))};
        vm.cancelUninstallRequest();
        vm.setInstallation(tessel.id, locked);
        vm.requestUninstall(tessel);
        sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(vm.packageOwners(tessel.id).value_or(HubViewModel::PackageOwners{}).complete, 60000);
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("service-locked-copy"));
        QCOMPARE(sheet->rowNotes(), QStringList{QStringLiteral("Remove it with: sudo rm -r '") + locked.components.first().path
                                                + QLatin1Char('\'')});
        QCOMPARE(sheet->warningText(), QStringLiteral("IT IS IN A SYSTEM FOLDER. THE HUB CANNOT DELETE IT WITHOUT AN "
                                                      "ADMINISTRATOR. REMOVE IT WITH THE COMMAND ABOVE."));
    }

    // Without the package service, dpkg is asked who installed a system copy
    // beside the event loop: the window keeps turning while a slow
    // dpkg-query answers (here a stand-in first on PATH that takes 2.5 s,
    // several times the longest standstill allowed, which is itself several
    // times what a loaded machine shows), and until it has, the sheet says
    // only that it is looking, nothing of what the uninstall will do with
    // the copy. UNINSTALL asks again, also beside the event loop, and the
    // product reads as being removed meanwhile.
    void dpkgIsAskedOffTheMainThread_data()
    {
        QTest::addColumn<QByteArray>("answer"); // the stand-in's, after its pause
        QTest::addColumn<QString>("note");      // under the copy once answered
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("removed");      // by UNINSTALL
        QTest::newRow("no package owns it") << QByteArray("exit 1\n") << QString() << QString() << true;
        QTest::newRow("a package owns it")
            << QByteArray("echo \"kimbet-hub-test-standin: $COPY\"\n")
            << QStringLiteral("Remove it with: sudo apt remove 'kimbet-hub-test-standin'")
            << QStringLiteral("IT IS IN A SYSTEM FOLDER. A PACKAGE INSTALLED IT; THE HUB LEAVES IT TO THE PACKAGE "
                              "MANAGER. REMOVE IT WITH THE COMMAND ABOVE.")
            << false;
        QTest::newRow("dpkg cannot tell")
            << QByteArray("exit 2\n")
            << QStringLiteral("Could not tell whether a package installed it. Ask the package manager: dpkg -S '%1'")
            << QStringLiteral("IT IS IN A SYSTEM FOLDER. THE HUB COULD NOT TELL WHETHER A PACKAGE INSTALLED IT AND "
                              "LEAVES IT IN PLACE. ASK THE PACKAGE MANAGER WITH THE COMMAND ABOVE.")
            << false;
    }

    void dpkgIsAskedOffTheMainThread()
    {
        // A third of the stand-in's pause: dpkg asked on the main thread
        // stands it still for the whole pause.
        constexpr qint64 standstillMs = 800;
        QFETCH(QByteArray, answer);
        QFETCH(QString, note);
        QFETCH(QString, warning);
        QFETCH(bool, removed);
        HubViewModel &vm = makeViewModel();
        const Product tessel = product(QStringLiteral("tessel"), QStringLiteral("TESSEL"));
        const QString copy = m_roots.systemVst3.first() + QStringLiteral("/Kimbet TESSEL.vst3");
        QVERIFY(writeFile(copy + QStringLiteral("/Contents/binary"), "x"));
        vm.refreshInstallationStates(QList<Product>{tessel}, QStringLiteral("test"));
        QCOMPARE(vm.installationState(tessel).systemComponents().size(), 1);

        const StandInDpkgQuery query(copy, "/bin/sleep 2.5\n" + answer);
        QVERIFY(query.isReady());

        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The main thread's turns, timed while dpkg is asked.
        QElapsedTimer clock;
        clock.start();
        hubtest::LoopGaps gaps(10);
        gaps.start();
        QTest::qWait(50);
        const qint64 asked = clock.elapsed();
        vm.requestUninstall(tessel);
        QVERIFY2(clock.elapsed() - asked < standstillMs,
                 qPrintable(QStringLiteral("the request took %1 ms").arg(clock.elapsed() - asked)));
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QVERIFY(!vm.packageOwners(tessel.id).value_or(HubViewModel::PackageOwners{}).complete);
        QCOMPARE(sheet->rowNotes(), QStringList{QStringLiteral("Looking up the package that installed it\u2026")});
        QVERIFY2(!sheet->showsWarning(), qPrintable(sheet->warningText()));
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("dpkg-looking-up"));

        QTRY_VERIFY_WITH_TIMEOUT(vm.packageOwners(tessel.id).value_or(HubViewModel::PackageOwners{}).complete, 20000);
        const qint64 answered = clock.elapsed() - asked;
        gaps.stop();
        QVERIFY2(answered >= 2500, qPrintable(QStringLiteral("answered after %1 ms: not the stand-in").arg(answered)));
        QVERIFY2(gaps.longest() < standstillMs,
                 qPrintable(QStringLiteral("the main thread stood still for %1 ms").arg(gaps.longest())));
        QCOMPARE(sheet->rowNotes(), note.isEmpty() ? QStringList() : QStringList{QString(note).replace(QStringLiteral("%1"), copy)});
        QCOMPARE(sheet->showsWarning() ? sheet->warningText() : QString(), warning);

        // UNINSTALL: dpkg is asked again, away from the main thread.
        gaps.start();
        const qint64 pressed = clock.elapsed();
        QCoro::Task<bool> removal = vm.uninstall(tessel, false);
        QVERIFY2(clock.elapsed() - pressed < standstillMs,
                 qPrintable(QStringLiteral("the press took %1 ms").arg(clock.elapsed() - pressed)));
        QVERIFY(vm.uninstallingProductIds().contains(tessel.id));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.uninstallingProductIds().contains(tessel.id), 20000);
        gaps.stop();
        QVERIFY2(clock.elapsed() - pressed >= 2500, "the removal did not ask the stand-in");
        QVERIFY2(gaps.longest() < standstillMs,
                 qPrintable(QStringLiteral("the main thread stood still for %1 ms").arg(gaps.longest())));
        QCOMPARE(!QFileInfo::exists(copy), removed);
        QCOMPARE(vm.installationState(tessel).systemComponents().isEmpty(), removed);
        QCOMPARE(vm.errorMessage().has_value(), !removed);
    }

    // A copy of which dpkg could not tell who installed it is never offered
    // for deletion: a package may own it, and its files deleted by hand
    // leave dpkg listing a package that is not there (a plain install of
    // the same version then does nothing). The sheet, its warning and the
    // error line after UNINSTALL ask the package manager instead, the
    // message line's COPY gives that question whole, and the copy stays. A
    // dpkg slowed by a cold disk is waited for, and UNINSTALL pressed while
    // the sheet still looks waits for that same answer: dpkg is not asked
    // twice.
    void anOwnerNobodyCouldTellIsNeverDeleted_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("package"); // the owner heard; empty: could not tell
        const QString standIn = QStringLiteral("kimbet-hub-test-standin");
        QTest::newRow("answers after 4 s") << QByteArray("/bin/sleep 4\necho \"kimbet-hub-test-standin: $COPY\"\n")
                                           << 30000 << standIn;
        // The limit: many times a loaded run's dpkg, a fifth of the pause.
        QTest::newRow("no answer within the limit")
            << QByteArray("exec /bin/sleep 20\n") << 4000 << QString();
        QTest::newRow("exits with an error")
            << QByteArray("echo 'dpkg-query: error: could not open the database' >&2\nexit 2\n") << 30000 << QString();
        QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$\n") << 30000 << QString();
    }

    void anOwnerNobodyCouldTellIsNeverDeleted()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, limitMs);
        QFETCH(QString, package);
        HubViewModel &vm = makeViewModel(nullptr, false, limitMs);
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"));
        // In a folder this user may delete from: only dpkg's word keeps it.
        const QString copy = m_roots.systemVst3.first() + QStringLiteral("/Kimbet PANDU.vst3");
        QVERIFY(writeFile(copy + QStringLiteral("/Contents/binary"), "x"));
        vm.refreshInstallationStates(QList<Product>{pandu}, QStringLiteral("test"));
        QCOMPARE(vm.installationState(pandu).systemComponents().size(), 1);
        const StandInDpkgQuery query(copy, body);
        QVERIFY(query.isReady());
        const QString quoted = QLatin1Char('\'') + copy + QLatin1Char('\'');
        const QString question = QStringLiteral("dpkg -S ") + quoted;
        static const QRegularExpression deletion(QStringLiteral("\\brm\\b"), QRegularExpression::CaseInsensitiveOption);

        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.requestUninstall(pandu);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QCOMPARE(sheet->rowNotes(), QStringList{QStringLiteral("Looking up the package that installed it\u2026")});
        QTRY_VERIFY_WITH_TIMEOUT(vm.packageOwners(pandu.id).value_or(HubViewModel::PackageOwners{}).complete, 60000);
        QCOMPARE(query.runs(), 1);
        QTest::qWait(20);
        savePng(&shell, QStringLiteral("owner-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        const QString note = sheet->rowNotes().value(0);
        const QString warning = sheet->warningText();
        QVERIFY2(!note.contains(deletion), qPrintable(note));
        QVERIFY2(!warning.contains(deletion), qPrintable(warning));
        if (package.isEmpty()) {
            QCOMPARE(note, QStringLiteral("Could not tell whether a package installed it. Ask the package manager: ")
                               + question);
            QCOMPARE(warning, QStringLiteral("IT IS IN A SYSTEM FOLDER. THE HUB COULD NOT TELL WHETHER A PACKAGE "
                                             "INSTALLED IT AND LEAVES IT IN PLACE. ASK THE PACKAGE MANAGER WITH THE "
                                             "COMMAND ABOVE."));
        } else {
            QCOMPARE(note, QStringLiteral("Remove it with: sudo apt remove '") + package + QLatin1Char('\''));
        }

        // Asked again, and UNINSTALL pressed while the sheet still looks:
        // one more question to dpkg, whose answer both take.
        vm.cancelUninstallRequest();
        vm.requestUninstall(pandu);
        sheet = shownSheet(shell);
        QVERIFY(sheet);
        QVERIFY(!vm.packageOwners(pandu.id).value_or(HubViewModel::PackageOwners{}).complete);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(vm.uninstallingProductIds().contains(pandu.id));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.uninstallingProductIds().contains(pandu.id), 60000);
        QCOMPARE(query.runs(), 2);
        QVERIFY(QFileInfo::exists(copy + QStringLiteral("/Contents/binary")));
        const QString line = vm.errorMessage().value_or(QString());
        QVERIFY2(!line.contains(deletion), qPrintable(line));
        QVERIFY2(line.endsWith(package.isEmpty() ? QStringLiteral("Ask the package manager:\n") + question
                                                 : QStringLiteral("Remove it with:\nsudo apt remove '") + package
                                                       + QLatin1Char('\'')),
                 qPrintable(line));
        // The message line's COPY puts the command on the clipboard whole.
        HubGlobalBanner *banner = shell.banner();
        QVERIFY(banner);
        QTRY_VERIFY(banner->copyLink() && banner->copyLink()->isVisible());
        QApplication::clipboard()->clear();
        QTest::mouseClick(banner->copyLink(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 package.isEmpty() ? question : QStringLiteral("sudo apt remove '") + package + QLatin1Char('\''));
        QCOMPARE(banner->copyLink()->text(), QStringLiteral("COPIED"));
    }

    // Without the package service, a system copy a package installed is
    // left to the package manager, also for root; the sheet says so and
    // gives the command.
    void systemCopyOfAPackage()
    {
        QString why;
        if (!hubtest::canInstallTestPackages(&why))
            QSKIP(qPrintable(why));
        const QString name = QStringLiteral("kimbet-hub-test-sheet-zepra");
        const QString bundle = QStringLiteral("/usr/lib/vst3/Kimbet Hub Test SHEET ZEPRA.vst3");
        if (QFileInfo::exists(bundle))
            QSKIP("a bundle of the test's name is on this machine already; it is left alone");
        hubtest::purgeTestPackage(name);
        const auto restore = qScopeGuard([&name] { hubtest::purgeTestPackage(name); });
        QTemporaryDir folder;
        const QString file = hubtest::buildTestPackage(folder.path(), name, QStringLiteral("1.0.0"), {bundle});
        QVERIFY(!file.isEmpty());
        QVERIFY(hubtest::runDpkg({QStringLiteral("-i"), file}));

        HubViewModel &vm = makeViewModel(nullptr, true);
        Product zepra = product(QStringLiteral("zepra"), QStringLiteral("ZEPRA"));
        zepra.pluginBundleName = QStringLiteral("Kimbet Hub Test SHEET ZEPRA");
        vm.refreshInstallationStates(QList<Product>{zepra}, QStringLiteral("test"));
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.requestUninstall(zepra);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTRY_VERIFY(vm.packageOwners(zepra.id).value_or(HubViewModel::PackageOwners{}).complete);
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
            shell.resize(size);
            QTest::qWait(20);
            QVERIFY(sheet->geometry().bottom() < shell.height());
            savePng(&shell, QStringLiteral("packaged-copy-%1").arg(size.width()));
        }
        QCOMPARE(sheet->rowNotes(), QStringList{QStringLiteral("Remove it with: sudo apt remove '") + name + QLatin1Char('\'')});
        QCOMPARE(sheet->warningText(), QStringLiteral("IT IS IN A SYSTEM FOLDER. A PACKAGE INSTALLED IT; THE HUB LEAVES IT "
                                                      "TO THE PACKAGE MANAGER. REMOVE IT WITH THE COMMAND ABOVE."));
    }

    // An uninstall that leaves files: the banner gives their paths in their
    // own case, at most two lines, the second ending with an ellipsis when
    // the rest does not fit (at 1600 it all fits); the whole text is then
    // the banner's tooltip.
    void bannerListsWhatWasLeft()
    {
        HubViewModel &vm = makeViewModel();
        UninstallOutcome outcome;
        for (const char *path : {"/usr/lib/vst3/Kimbet Morvane Stereo.vst3", "/usr/local/lib/vst3/Kimbet Morvane Stereo.vst3",
                                 "/usr/lib/vst3/Kimbet Morvane Surround Edition.vst3",
                                 "/usr/local/lib/vst3/Kimbet Morvane Surround Edition.vst3", "/opt/Kimbet Morvane"}) {
            InstalledComponent c;
            c.domain = InstallDomain::system;
            c.path = QString::fromLatin1(path);
            outcome.systemBlocked.append(c);
        }
        const QString sentence = HubViewModel::uninstallSentence(QStringLiteral("Morvane"), outcome).value_or(QString());
        HubShellView shell(&vm);
        for (const auto &[size, cut] : {std::pair{QSize(820, 620), true}, {QSize(980, 680), true}, {QSize(1600, 1000), false}}) {
            shell.resize(size);
            shell.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shell));
            vm.setErrorMessage(sentence);
            HubGlobalBanner *banner = shell.banner();
            QVERIFY(banner);
            QTRY_VERIFY(banner->isVisible() && banner->height() > 0);
            QTest::qWait(400); // the banner's entrance
            savePng(&shell, QStringLiteral("banner-left-files-%1").arg(size.width()));
            QVERIFY2(banner->shownText().contains(QLatin1String("\n/usr/lib/vst3/Kimbet Morvane Stereo.vst3\n")),
                     qPrintable(banner->shownText()));
            QVERIFY(banner->shownText().startsWith(QLatin1String("// MORVANE: REMOVED 0 ITEMS")));
            const QStringList lines = banner->shownLines();
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines.last().endsWith(QChar(0x2026)) == cut, qPrintable(lines.last()));
            QVERIFY(lines.last().startsWith(QLatin1String("/usr/lib/vst3/Kimbet Morvane Stereo.vst3")));
            QCOMPARE(banner->toolTip(), cut ? banner->shownText() : QString());
            QVERIFY(banner->height() >= banner->heightForWidth(banner->width()));
        }
        // A short one is whole: no ellipsis, no tooltip.
        vm.setErrorMessage(QStringLiteral("Morvane could not be fully removed. Please remove the files manually."));
        QCOMPARE(shell.banner()->shownLines().size(), 1);
        QVERIFY(shell.banner()->toolTip().isEmpty());
    }

    // While the product is being removed, its rail row and its plate say
    // REMOVING..., not INSTALLING....
    void libraryReadsARemovalAsARemoval()
    {
        HubViewModel &vm = makeViewModel();
        Product brell = product(QStringLiteral("brell"), QStringLiteral("QUARLO"));
        brell.category = ProductCategory::plugin;
        brell.isBackendOwned = true;
        OwnedProduct owned;
        owned.productId = brell.id;
        owned.status = QStringLiteral("active");
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        hubtest::await(vm.load({brell}, {owned}, noRelease, false, {}));
        QVERIFY(writeFile(m_roots.maxPackages + QStringLiteral("/Kimbet QUARLO/package-info.json"),
                          R"({"name":"Kimbet QUARLO","version":"1.2"})"));
        vm.refreshInstallationStates(QList<Product>{brell}, QStringLiteral("test"));
        vm.setSelectedLibraryProductID(brell.id);
        LibraryScreen screen(vm, false);
        QStringList sublines;
        QStringList plates;
        m_device.duringCall = [&] {
            for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
                screen.resize(size);
                screen.show();
                screen.rebuildNow();
                for (HubRailRow *row : screen.railRows())
                    sublines.append(row->fields().subline);
                plates.append(screen.plate() ? screen.plate()->buttonTitles().join(u' ') : QString());
                savePng(&screen, QStringLiteral("library-removing-%1").arg(size.width()));
            }
        };
        QVERIFY(hubtest::await(vm.uninstall(brell, false)));
        QCOMPARE(sublines, QStringList(3, QStringLiteral("REMOVING...")));
        QCOMPARE(plates, QStringList(3, QStringLiteral("REMOVING...")));
    }

    void keepItCancels()
    {
        HubViewModel &vm = makeViewModel();
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"));
        QVERIFY(writeFile(m_roots.userVst3.first() + QStringLiteral("/Kimbet PANDU.vst3/Contents/binary"), "x"));
        vm.refreshInstallationStates(QList<Product>{pandu}, QStringLiteral("test"));
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        vm.requestUninstall(pandu);
        UninstallConfirmSheet *sheet = shownSheet(shell);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->keepButton(), Qt::LeftButton);
        QVERIFY(!vm.pendingUninstall());
        QVERIFY(!shownSheet(shell));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Uninstall] pandu: onay iptal edildi")));
        QVERIFY(QFileInfo::exists(m_roots.userVst3.first() + QStringLiteral("/Kimbet PANDU.vst3")));

        // Tab stays inside the sheet; Escape dismisses it.
        vm.requestUninstall(pandu);
        sheet = shownSheet(shell);
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        sheet->keepButton()->setFocus();
        QSet<QWidget *> visited;
        for (int i = 0; i < 8; ++i) {
            QWidget *focused = shell.focusWidget();
            QVERIFY(focused && sheet->isAncestorOf(focused));
            visited.insert(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QVERIFY(visited.contains(sheet->confirmButton()));
        QTest::keyClick(shell.findChild<UninstallSheetPresenter *>(), Qt::Key_Escape);
        QVERIFY(!vm.pendingUninstall());
    }

    // UNINSTALL reads the box at the press, shows "REMOVING..." with both
    // buttons disabled while the removal runs, and the sheet closes.
    void uninstallRemovesAndShowsRemoving()
    {
        HubViewModel &vm = makeViewModel();
        const Product brell = product(QStringLiteral("brell"), QStringLiteral("QUARLO"));
        const QString package = m_roots.maxPackages + QStringLiteral("/Kimbet QUARLO");
        QVERIFY(writeFile(package + QStringLiteral("/package-info.json"), R"({"name":"Kimbet QUARLO","version":"1.2"})"));
        vm.refreshInstallationStates(QList<Product>{brell}, QStringLiteral("test"));
        HubShellView shell(&vm);
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.requestUninstall(brell);
        QPointer<UninstallConfirmSheet> sheet = shownSheet(shell);
        QVERIFY(sheet);
        QCOMPARE(sheet->captionText(), QStringLiteral("THE FOLLOWING WILL BE REMOVED: MAX PACKAGE"));
        QTest::mouseClick(sheet->userDataBox(), Qt::LeftButton);
        QVERIFY(sheet->removeUserData());

        QString titleDuring;
        bool keepEnabled = true;
        bool confirmEnabled = true;
        QPointer<UninstallConfirmSheet> second;
        bool secondStayedIdle = false;
        bool ran = false;
        m_device.duringCall = [&] {
            if (std::exchange(ran, true))
                return;
            titleDuring = sheet->confirmButton()->title();
            keepEnabled = sheet->keepButton()->isEnabled();
            confirmEnabled = sheet->confirmButton()->isEnabled();
            savePng(sheet, QStringLiteral("removing"));
            // A second request for the product while it is being removed:
            // its UNINSTALL is turned away at once and the sheet stays open.
            vm.requestUninstall(brell);
            second = shownSheet(shell);
            if (!second)
                return;
            QTest::mouseClick(second->confirmButton(), Qt::LeftButton);
            secondStayedIdle = shownSheet(shell) == second.data() && !second->isWorking()
                && second->confirmButton()->title() == QLatin1String("UNINSTALL")
                && second->confirmButton()->isEnabled() && second->keepButton()->isEnabled();
        };
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);

        QCOMPARE(titleDuring, QStringLiteral("REMOVING..."));
        QVERIFY(!keepEnabled);
        QVERIFY(!confirmEnabled);
        QVERIFY(!QFileInfo::exists(package));
        QVERIFY(hubtest::logLines().contains(
            QStringLiteral("[Uninstall] brell: başlıyor — bulunan parça=1 removeUserData=true")));
        QVERIFY(!vm.errorMessage());
        QTRY_VERIFY(!sheet); // the first sheet is gone

        // The second sheet stays until KEEP IT.
        QVERIFY(second);
        QVERIFY(secondStayedIdle);
        QCOMPARE(shownSheet(shell), second.data());
        QTest::mouseClick(second->keepButton(), Qt::LeftButton);
        QVERIFY(!shownSheet(shell));
    }
};

HUB_TEST_WIDGETS_MAIN(TestUninstallSheet)
#include "tst_uninstallsheet.moc"
