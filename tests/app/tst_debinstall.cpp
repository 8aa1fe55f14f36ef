// Installing on Linux end to end: the dev backend's real Debian packages are
// downloaded, checked against their published digest and handed to the
// desktop's opener; a stand-in opener installs them with dpkg-deb into a
// temporary root that the installation scan reads as the system's folders.
// Also: the message when no application opens a package, installs noticed on
// window activation and on a change of section, the assistant's application
// folder and the tray's update count.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

#include "../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubOtherUser.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "HubWrittenBytes.h"
#include "ui/HubDockSource.h"
#include "app/HubMenuBarExtra.h"
#include "app/HubDownloadDock.h"
#include "app/HubShellView.h"
#include "app/HubStartup.h"
#include "downloads/views/UninstallConfirmSheet.h"
#include "state/HubDownloadDockSource.h"
#include "ui/KimbetMotion.h"
#include "state/HubProductStatus.h"
#include "platform/InstallerLauncher.h"
#include "platform/PackageService.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

using namespace hubtest;
using Section = HubViewModel::SidebarSection;

namespace {

bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(20000))
        return {};
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

// Installs a package the way the desktop's package installer would, under `root`.
bool extract(const QString &package, const QString &root)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package, root});
    return dpkg.waitForFinished(20000) && dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0;
}

// The package service in memory, for outcomes the real one cannot be made
// to give here (a refused authorization, a failure): each install answers
// with the next scripted outcome and, when that is a success, installs the
// package under `root` the way the service would.
class ScriptedPackageService final : public platform::PackageService
{
public:
    class Job final : public platform::PackageJob
    {
    public:
        using PackageJob::PackageJob;
        void cancel() override { end({platform::PackageOutcome::Kind::cancelled, QStringLiteral("Cancelled."), 17, {}}); }
        void end(const platform::PackageOutcome &outcome) { finish(outcome); }
    };

    bool available = true;
    QString root;
    QList<platform::PackageOutcome> outcomes;
    QStringList installed;
    // Called with each file the service is given, before anything else.
    std::function<void(const QString &)> onInstall;

    bool isAvailable() const override { return available; }
    platform::PackageJob *installFile(const QString &path) override
    {
        if (onInstall)
            onInstall(path);
        installed.append(path);
        auto *job = new Job(this);
        const platform::PackageOutcome outcome =
            outcomes.isEmpty() ? platform::PackageOutcome{platform::PackageOutcome::Kind::succeeded, {}, 0, {}}
                               : outcomes.takeFirst();
        QTimer::singleShot(10, job, [this, job, path, outcome] {
            emit job->progressChanged(40);
            QTimer::singleShot(10, job, [this, job, path, outcome] {
                if (outcome.succeeded())
                    extract(path, root);
                job->end(outcome);
            });
        });
        return job;
    }
    platform::PackageJob *searchOwner(const QString &) override { return nullptr; }
    platform::PackageJob *removePackage(const QString &) override { return nullptr; }
};

QString hostPackageState(const QString &package)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package});
    if (!query.waitForFinished(20000) || query.exitCode() != 0)
        return {};
    return QString::fromUtf8(query.readAllStandardOutput());
}

void purgeHostPackage(const QString &package)
{
    if (hostPackageState(package).isEmpty())
        return;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--purge"), package});
    dpkg.waitForFinished(60000);
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? sha256(file.readAll()) : QByteArray();
}

// A Debian package of the test's own, built with dpkg-deb: another user's
// package that puts one file under /usr/share/<name>.
QByteArray foreignPackage(const QString &folder, const QString &name)
{
    const QString tree = folder + QStringLiteral("/tree");
    QDir().mkpath(tree + QStringLiteral("/DEBIAN"));
    QDir().mkpath(tree + QStringLiteral("/usr/share/") + name);
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return {};
    control.write("Package: " + name.toUtf8()
                  + "\nVersion: 1.0\nArchitecture: all\nMaintainer: Nobody <nobody@kimbet.test>\n"
                    "Description: not the package that was checked\n");
    control.close();
    QFile owned(tree + QStringLiteral("/usr/share/") + name + QStringLiteral("/swapped"));
    if (!owned.open(QIODevice::WriteOnly))
        return {};
    owned.write("installed as root from another user's bytes\n");
    owned.close();
    const QString deb = folder + QStringLiteral("/foreign.deb");
    QProcess build;
    build.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree, deb});
    if (!build.waitForFinished(30000) || build.exitCode() != 0)
        return {};
    QFile file(deb);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDebInstall : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevBackend> m_backend;

    Product plugin(const QString &id, const QString &name, const QString &version, const QString &file) const
    {
        Product p;
        p.id = id;
        p.name = name;
        p.latestVersion = version;
        p.linuxInstallerURL = m_backend->url(QStringLiteral("/files/installers/") + file);
        return p;
    }

    std::unique_ptr<HubViewModel> make(ViewModelRig &rig, platform::InstallerLauncher *launcher,
                                       platform::PackageService *packages = nullptr, bool realSystemFolders = false,
                                       const QString &installerDirectory = {})
    {
        HubViewModel::Environment environment;
        environment.installerDirectory = installerDirectory;
        environment.packageService = packages;
        environment.clock = &rig.clock;
        environment.keychain = rig.keychain;
        environment.inventoryRoots = InstallationInventory::Roots::under(rig.root.path());
        environment.workspace = &rig.workspace;
        environment.packDownloadLedger = &rig.ledger;
        environment.installerLauncher = launcher;
        if (realSystemFolders)
            environment.inventoryRoots.systemVst3 = {QStringLiteral("/usr/lib/vst3")};
        return std::make_unique<HubViewModel>(rig.configuration, environment);
    }

    static void showRows(HubViewModel &vm, const QList<Product> &products)
    {
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        await(vm.load(products, {}, noRelease, false, {}));
    }

    // The transfer folders in the user's cache folder.
    static QStringList transferFolders()
    {
        return QDir(platform::Paths::caches())
            .entryList({QStringLiteral("kimbet-transfer-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static ProductItem row(const HubViewModel &vm, const QString &id)
    {
        for (const ProductItem &item : vm.products())
            if (item.product.id == id)
                return item;
        return {};
    }

    // A package of the dev backend saved under the temporary home.
    QString package(const QString &file)
    {
        const QString path = temporaryHome() + QStringLiteral("/") + file;
        const QByteArray bytes = fetch(m_backend->url(QStringLiteral("/files/installers/") + file));
        QFile out(path);
        if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        QDir(platform::Paths::downloads()).removeRecursively();
        clearLog();
    }

    // A launcher that goes while its opener still runs (the window closed
    // with the desktop's installer open) leaves the opener running and says
    // nothing more: the settle timer must not fire on the launcher that went.
    void launcherGoneBeforeTheOpenerSettles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto launcher = std::make_unique<platform::DesktopInstallerLauncher>();
        launcher->opener = dir.filePath(QStringLiteral("opener"));
        launcher->settleDelayMs = 150;
        const QString release = dir.filePath(QStringLiteral("release"));
        // It also ends once the test's folder is gone, so it never outlives the test.
        QVERIFY(writeScript(launcher->opener, "while [ ! -e '" + release.toLocal8Bit() + "' ] && [ -d '"
                                                  + dir.path().toLocal8Bit() + "' ]; do sleep 0.05; done\n"));
        int settled = 0;
        connect(launcher.get(), &platform::InstallerLauncher::openSettled, this, [&] { ++settled; });
        const auto opened = launcher->open(dir.filePath(QStringLiteral("Pandu-1.0.4.deb")));
        QVERIFY(opened.accepted);
        launcher.reset();
        QTest::qWait(400);
        QCOMPARE(settled, 0);
        QVERIFY(opened.application && !opened.application->isTerminated());
        QFile done(release);
        QVERIFY(done.open(QIODevice::WriteOnly));
    }

    // DOWNLOAD → the .deb arrives and passes its digest → the opener gets it
    // and installs it → INSTALLING, then INSTALLED with the package's
    // version; a newer catalogue version then offers UPDATE.
    void downloadedPackageInstallsAndIsFound()
    {
        ViewModelRig rig(m_backend->baseUrl());
        const QString opener = rig.root.filePath(QStringLiteral("opener"));
        QVERIFY(writeScript(opener, "dpkg-deb -x \"$1\" \"" + rig.root.path().toLocal8Bit() + "\" || exit 4\n"));
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = opener;
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        auto vm = make(rig, &launcher);
        const Product morvane =
            plugin(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"), QStringLiteral("Morvane-2.1.0.deb"));
        showRows(*vm, {morvane});
        QCOMPARE(HubProductStatus::resolve(row(*vm, QStringLiteral("morvane")), *vm).install.kind,
                 HubProductStatus::Case::ready);

        vm->startInstallerDownload(morvane);
        QVERIFY(waitUntil([&] { return settled.count() == 1; }));
        QCOMPARE(settled.first().at(1).toBool(), true);
        const QString file = settled.first().at(0).toString();
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("MORVANE-2.1.0.deb"));
        const QStringList lines = logLines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[PluginDigest] product=morvane gate=digest PASS sha256="));
        }));
        QVERIFY(lines.contains(QStringLiteral("Installer opened")));
        QVERIFY(QFileInfo(rig.root.filePath(QStringLiteral("usr/lib/vst3/Kimbet MORVANE.vst3/Contents/Resources/moduleinfo.json")))
                    .isFile());
        // The opener is followed as the installer: its exit settles the watch.
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("morvane")); }));
        QVERIFY(!logLines().filter(QRegularExpression(QStringLiteral(
                                       "^\\[State\\] install izlemesi kapandı \\(installer(Exit|ExitPoll|AlreadyGone)\\): morvane kurulu=evet")))
                     .isEmpty());
        const ProductItem installed = row(*vm, QStringLiteral("morvane"));
        QVERIFY(installed.isInstalled);
        QCOMPARE(installed.installedVersion, std::optional(QStringLiteral("2.1.0")));
        const HubProductStatus status = HubProductStatus::resolve(installed, *vm);
        QCOMPARE(status.install.kind, HubProductStatus::Case::installed);
        QVERIFY(!status.install.update);
        QCOMPARE(vm->installationState(morvane).systemComponents().size(), 1);

        // The catalogue moves on: UPDATE.
        Product newer = morvane;
        newer.latestVersion = QStringLiteral("2.2.0");
        showRows(*vm, {newer});
        QCOMPARE(row(*vm, QStringLiteral("morvane")).updateStatus(), UpdateStatus::updateAvailable);
        QVERIFY(HubProductStatus::resolve(row(*vm, QStringLiteral("morvane")), *vm).install.update);
        QCOMPARE(vm->updatesAvailableCount(), 1);
        QVERIFY(!vm->errorMessage());
    }

    // A transfer that ends as soon as it began, watched by the application's
    // own dock source under a settled shell: the one dock that came in stays
    // (it never leaves to come in again), holds the finished line with DONE
    // and 100% and says so in the log, then shows the completion line.
    void fastTransferIsHeldInTheDockThatShowedIt()
    {
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        QVERIFY(writeScript(launcher.opener, "exit 0\n"));
        auto vm = make(rig, &launcher);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        HubShellView shell(vm.get());
        HubDownloadDockSource source(vm.get());
        shell.resize(980, 680);
        shell.show();
        shell.setDockSource(&source);
        QVERIFY(waitUntil([&] { return KimbetMotion::hubSettled(&shell); }));

        QList<HubDownloadDock *> docks;
        QList<HubDownloadDock::Content> contents;
        bool left = false;
        auto look = [&] {
            HubDownloadDock *dock = shell.dock();
            if (!dock) {
                left = left || !docks.isEmpty();
                return;
            }
            if (docks.isEmpty() || docks.last() != dock)
                docks << dock;
            if (contents.isEmpty() || contents.last() != dock->content())
                contents << dock->content();
        };
        // Queued after the shell's own handler: reads what the window shows.
        connect(&source, &HubDockSource::changed, &shell, look, Qt::QueuedConnection);
        connect(&source, &HubDockSource::changed, &shell, look);
        QElapsedTimer transfer;
        transfer.start();
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return vm->runningDownloadCount() == 0 && vm->lastCompletedDownload(); }));
        const qint64 took = transfer.elapsed();
        QVERIFY(waitUntil([&] { look(); return !contents.isEmpty() && contents.last() == HubDownloadDock::Content::completed; }, 3000));
        QVERIFY2(!left, "the dock left the window at the transfer's end");
        QCOMPARE(docks.size(), 1);
        // A row is held only when its transfer ends within 0.4 s of showing:
        // on a loaded machine under the sanitizers this small one can take
        // longer, and then nothing is held, rightly.
        if (took > 350 && !contents.contains(HubDownloadDock::Content::held))
            QSKIP(qPrintable(QStringLiteral("the transfer took %1 ms on this machine: not a fast one").arg(took)));
        QVERIFY2(contents.contains(HubDownloadDock::Content::held), qPrintable(QString::number(contents.size())));
        QCOMPARE(logLines().filter(QStringLiteral("[Dock] finished after ")).size(), 1);
        shell.setDockSource(nullptr);
    }

    // No application takes the package: the user is told how to install it,
    // the row offers the package again and nothing claims it was opened.
    void failedOpenTellsHowToInstall_data()
    {
        QTest::addColumn<QString>("opener"); // script body; empty: a program that does not exist
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("name");
        const QString pandu = QStringLiteral("PANDU");
        QTest::newRow("no handler (exit 3)") << QStringLiteral("exit 3") << QStringLiteral("exited with status 3") << pandu;
        QTest::newRow("handler failed (exit 4)") << QStringLiteral("exit 4") << QStringLiteral("exited with status 4") << pandu;
        QTest::newRow("no opener at all") << QString() << QStringLiteral("could not be started") << pandu;
        // A name with spaces, quotes and a command substitution: the pasted
        // line must name the one file and run nothing.
        QTest::newRow("name with shell syntax") << QStringLiteral("exit 3") << QStringLiteral("exited with status 3")
                                                << QStringLiteral("Kimbet $(touch pwned) 'PANDU' `id`");
    }

    void failedOpenTellsHowToInstall()
    {
        QFETCH(QString, opener);
        QFETCH(QString, detail);
        QFETCH(QString, name);
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        if (!opener.isEmpty())
            QVERIFY(writeScript(launcher.opener, opener.toUtf8() + "\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        auto vm = make(rig, &launcher);
        const Product pandu =
            plugin(QStringLiteral("pandu"), name, QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        vm->startInstallerDownload(pandu);

        QVERIFY(waitUntil([&] { return settled.count() == 1; }));
        // The opener was given a private copy; the words name it, never the
        // package kept in Downloads.
        const QString file = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        QCOMPARE(QFileInfo(file).fileName(), name + QStringLiteral("-1.0.4.deb"));
        const QString copy = settled.first().at(0).toString();
        QCOMPARE(QFileInfo(copy).fileName(), QFileInfo(file).fileName());
        QVERIFY(copy != file);
        const QString command = QStringLiteral("sudo apt install ");
        // Single quotes around the path; a quote inside it closes, is escaped
        // and reopens.
        const auto expectedFor = [&](const QString &path) {
            return QStringLiteral("No application could open ") + name
                + QStringLiteral("-1.0.4.deb. Install it with your package manager, e.g. ") + command + QLatin1Char('\'')
                + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
        };
        const QString expected = expectedFor(copy);
        QVERIFY2(waitUntil([&] { return vm->errorMessage() == std::optional(expected); }),
                 qPrintable(vm->errorMessage().value_or(QStringLiteral("(none)")) + QStringLiteral(" != ") + expected));
        {
            // The pasted words, run by a real shell with the command swapped
            // for one that prints its arguments: exactly the one path, a
            // file holding the downloaded bytes.
            QProcess shell;
            shell.setWorkingDirectory(rig.root.path());
            shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ")
                                                   + expected.mid(expected.indexOf(command) + command.size())});
            QVERIFY(shell.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), copy + QLatin1Char('\n'));
            QVERIFY(!QFileInfo::exists(rig.root.filePath(QStringLiteral("pwned"))));
            QCOMPARE(fileSha256(copy), fileSha256(file));
        }
        QVERIFY(!vm->isInstallWatchOpen(QStringLiteral("pandu")));
        const QStringList lines = logLines();
        QVERIFY(!lines.contains(QStringLiteral("Installer opened")));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.startsWith(QStringLiteral("[Install] pandu: installer not opened (")) && l.contains(detail)
                && l.endsWith(expected);
        }));
        // READY TO INSTALL with OPEN INSTALLER and SHOW IN FOLDER.
        const HubProductStatus status = HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm);
        QCOMPARE(status.install.kind, HubProductStatus::Case::ready);
        QVERIFY(status.hasReadyInstaller);
        vm->revealReadyInstaller(pandu);
        QCOMPARE(rig.workspace.revealed.size(), 1);
        QCOMPARE(rig.workspace.revealed.first(), file);
        // The copy the line names stays while the user may still run the
        // command, also once the line shows something else.
        QVERIFY(QFileInfo(copy).isFile());
        vm->setErrorMessage(std::nullopt);
        QVERIFY(QFileInfo(copy).isFile());
        // A later try from the row fails the same way, with a copy of its
        // own that takes the earlier one's place, again without a watch
        // left open.
        clearLog();
        vm->openReadyInstaller(pandu);
        QVERIFY(waitUntil([&] { return settled.count() == 2; }));
        const QString again = settled.last().at(0).toString();
        QVERIFY(again != copy && again != file);
        QVERIFY(waitUntil([&] { return vm->errorMessage() == std::optional(expectedFor(again)); }));
        QVERIFY(QFileInfo(again).isFile());
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!vm->isInstallWatchOpen(QStringLiteral("pandu")));
        QVERIFY(!logLines().contains(QStringLiteral("Installer opened")));
    }

    // Another user puts a sparse file naming 256 MB (holding a few bytes)
    // under the kept package's name in a Downloads folder everyone may
    // write. OPEN INSTALLER refuses it before writing any of it: the copy
    // takes only a file of the size the download was accepted with.
    void sparseFileUnderTheNameIsNeverCopied()
    {
        if (!canBeAnotherUser())
            QSKIP("another user's file needs a second uid, which only a test run as root can take");
        SharedFolder shared;
        QVERIFY(!shared.path.isEmpty());
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        // No application takes it: the package stays ready to open again.
        QVERIFY(writeScript(launcher.opener, "exit 3\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        auto vm = make(rig, &launcher, nullptr, false, shared.path);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return settled.count() == 1 && !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        const QString kept = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        QCOMPARE(QFileInfo(kept).path(), shared.path);
        QCOMPARE(swapAsOtherUser(kept, "!<arch>\n", qint64(256) << 20), 0);
        vm->setErrorMessage(std::nullopt);
        const qint64 writtenBefore = bytesWrittenByThisProcess();
        vm->openReadyInstaller(pandu);
        QVERIFY(waitUntil([&] { return vm->packageNotice(QStringLiteral("pandu")).has_value(); }));
        const qint64 written = bytesWrittenByThisProcess() - writtenBefore;
        QVERIFY2(written < (qint64(1) << 20), qPrintable(QStringLiteral("%1 bytes written").arg(written)));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(vm->packageNotice(QStringLiteral("pandu"))->text, HubViewModel::handOverChangedText());
        QVERIFY(!vm->readyInstallerURLByProductId().contains(QStringLiteral("pandu")));
    }

    // Downloads is a folder every user may write. Once the package was
    // checked, another user renames a package of their own over its name.
    // The by-hand command the message line then offers (no application
    // opened the package, or it was not found after the hand-off) names
    // only the checked copy: a file holding the downloaded bytes that the
    // other user cannot replace, kept while the line shows it.
    void byHandCommandNamesOnlyTheCheckedCopy_data()
    {
        QTest::addColumn<bool>("openerFails");
        QTest::newRow("no application opens it") << true;
        QTest::newRow("not found after the hand-off") << false;
    }

    void byHandCommandNamesOnlyTheCheckedCopy()
    {
        QFETCH(bool, openerFails);
        if (!canBeAnotherUser())
            QSKIP("another user's swap needs a second uid, which only a test run as root can take");
        SharedFolder shared;
        QVERIFY(!shared.path.isEmpty());
        QTemporaryDir work;
        const QByteArray foreign = foreignPackage(work.path(), QStringLiteral("kimbet-command-swap-probe"));
        QVERIFY(!foreign.isEmpty());
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        QVERIFY(writeScript(launcher.opener, openerFails ? "exit 3\n" : "exit 0\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        auto vm = make(rig, &launcher, nullptr, false, shared.path);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        const QByteArray published = sha256(fetch(*pandu.linuxInstallerURL));
        QVERIFY(!published.isEmpty());
        showRows(*vm, {pandu});
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return settled.count() == 1; }));
        const QString kept = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        QCOMPARE(QFileInfo(kept).path(), shared.path);
        QCOMPARE(swapAsOtherUser(kept, foreign), 0);
        if (!openerFails) {
            // The opener handed the package on; the watch's ladder ends at
            // 30 s without the bundle.
            for (int second = 1; second <= 30; ++second) {
                rig.clock.advance(std::chrono::seconds(1));
                QTest::qWait(5);
            }
        }
        const QString command = QStringLiteral("sudo apt install ");
        QVERIFY(waitUntil([&] { return vm->errorMessage() && vm->errorMessage()->contains(command); }));
        const QString line = *vm->errorMessage();
        QString named;
        {
            QProcess shell;
            shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ")
                                                   + line.mid(line.indexOf(command) + command.size())});
            QVERIFY(shell.waitForFinished(10000));
            named = QString::fromUtf8(shell.readAllStandardOutput()).chopped(1);
        }
        QVERIFY2(named != kept, qPrintable(line));
        QVERIFY(QFileInfo(named).isAbsolute());
        QCOMPARE(fileSha256(named), published);
        QVERIFY2(swapAsOtherUser(named, foreign) != 0, "another user could replace the file the command names");
        QVERIFY(asOtherUser([&] { return ::access(QFile::encodeName(named).constData(), R_OK) == 0 ? 0 : 1; }) != 0);
        QCOMPARE(fileSha256(named), published);
        // Kept whatever the row and the line do meanwhile.
        vm->rescanInstallations(QStringLiteral("appActivated"));
        vm->setErrorMessage(std::nullopt);
        QVERIFY(QFileInfo(named).isFile());
    }

    // The by-hand install line and the copy its command names last while
    // the user may still run the command, whatever the message line shows
    // meanwhile (another download failing, say): until the product reads
    // installed (the line then goes too, if it still shows), the cache is
    // cleared, or, past a quit, the next start.
    void byHandLineLastsUntilItsProductIsInstalled_data()
    {
        QTest::addColumn<QString>("before"); // the version at home before; empty: none
        QTest::addColumn<QString>("ending"); // installed, cleared or quit
        QTest::addColumn<bool>("otherLine"); // another line shows meanwhile
        QTest::newRow("installed") << QString() << QStringLiteral("installed") << false;
        QTest::newRow("installed while another line shows") << QString() << QStringLiteral("installed") << true;
        QTest::newRow("updated from 1.0.0") << QStringLiteral("1.0.0") << QStringLiteral("installed") << false;
        QTest::newRow("cache cleared") << QString() << QStringLiteral("cleared") << true;
        QTest::newRow("quit, then the next start") << QString() << QStringLiteral("quit") << true;
    }

    void byHandLineLastsUntilItsProductIsInstalled()
    {
        QFETCH(QString, before);
        QFETCH(QString, ending);
        QFETCH(bool, otherLine);
        ViewModelRig rig(m_backend->baseUrl());
        const QString info = rig.root.filePath(QStringLiteral("home/.vst3/Kimbet PANDU.vst3/Contents/Resources/moduleinfo.json"));
        const auto installAtHome = [&info](const QString &version) {
            QFile file(info);
            return QDir().mkpath(QFileInfo(info).absolutePath()) && file.open(QIODevice::WriteOnly)
                && file.write("{\n  \"Name\": \"Kimbet PANDU\",\n  \"Version\": \"" + version.toUtf8() + "\",\n}\n") > 0;
        };
        if (!before.isEmpty())
            QVERIFY(installAtHome(before));
        // What the earlier tests' lines left, as a start would.
        platform::PrivateFiles::removeLeftTransferFolders();
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        QVERIFY(writeScript(launcher.opener, "exit 3\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        auto vm = make(rig, &launcher);
        const Product pandu = plugin(QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU"), QStringLiteral("1.0.4"),
                                     QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        vm->startInstallerDownload(pandu);
        const QString command = QStringLiteral("sudo apt install ");
        QVERIFY(waitUntil([&] { return vm->errorMessage() && vm->errorMessage()->contains(command); }));
        const QString line = *vm->errorMessage();
        const QString copy = settled.first().at(0).toString();
        QVERIFY2(line.endsWith(QLatin1Char('\'') + copy + QLatin1Char('\'')), qPrintable(line));
        QVERIFY(QFileInfo(copy).isFile());

        // What does not end it: another line, rescans, the older version.
        const QString other = QStringLiteral("Kimbet TESSEL: the download failed. Check your connection and try again.");
        if (otherLine)
            vm->setErrorMessage(other);
        vm->rescanInstallations(QStringLiteral("appActivated"));
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(vm->errorMessage(), std::optional(otherLine ? other : line));
        QCOMPARE(transferFolders().size(), 1);

        if (ending == QLatin1String("installed")) {
            // The user ran the command: the bundle is there at 1.0.4.
            QVERIFY(installAtHome(QStringLiteral("1.0.4")));
            vm->rescanInstallations(QStringLiteral("appActivated"));
            QCOMPARE(HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm).install.kind,
                     HubProductStatus::Case::installed);
            QVERIFY(!QFileInfo::exists(copy));
            QCOMPARE(vm->errorMessage(), otherLine ? std::optional(other) : std::nullopt);
        } else if (ending == QLatin1String("cleared")) {
            vm->clearDownloadCache();
            QVERIFY(!QFileInfo::exists(copy));
            QCOMPARE(vm->errorMessage(), std::nullopt);
        } else {
            vm.reset();
            QVERIFY2(QFileInfo(copy).isFile(), "the copy went with the quit");
            const HubStartup::Started started = HubStartup::run();
            QVERIFY(!QFileInfo::exists(copy));
            QCOMPARE(transferFolders(), QStringList());
            QVERIFY(logLines().contains(QStringLiteral("[Boot] removed 1 transfer folder(s) left by an earlier run")));
        }
    }

    // A package installed while no watch is open shows on the next window
    // activation, and one removed shows on the next change of section.
    void installsNoticedOnActivationAndSectionChange()
    {
        ViewModelRig rig(m_backend->baseUrl());
        auto vm = make(rig, nullptr);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        const Product tessel =
            plugin(QStringLiteral("tessel"), QStringLiteral("TESSEL"), QStringLiteral("1.2.0"), QStringLiteral("Tessel-1.2.0.deb"));
        showRows(*vm, {pandu, tessel});
        HubShellView shell(vm.get());
        shell.resize(980, 680);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QVERIFY(!row(*vm, QStringLiteral("pandu")).isInstalled);

        const QString panduPackage = package(QStringLiteral("Pandu-1.0.4.deb"));
        QVERIFY(!panduPackage.isEmpty());
        QVERIFY(extract(panduPackage, rig.root.path()));
        QTest::qWait(50);
        QVERIFY(!row(*vm, QStringLiteral("pandu")).isInstalled); // nothing looks by itself
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(row(*vm, QStringLiteral("pandu")).isInstalled);
        QCOMPARE(row(*vm, QStringLiteral("pandu")).installedVersion, std::optional(QStringLiteral("1.0.4")));
        QVERIFY(!logLines().filter(QStringLiteral("[State] rescan(appActivated): ")).isEmpty());

        const QString tesselPackage = package(QStringLiteral("Tessel-1.2.0.deb"));
        QVERIFY(extract(tesselPackage, rig.root.path()));
        QVERIFY(QDir(rig.root.filePath(QStringLiteral("usr/lib/vst3/Kimbet PANDU.vst3"))).removeRecursively());
        vm->setSelectedSection(Section::downloads);
        QVERIFY(waitUntil([&] { return row(*vm, QStringLiteral("tessel")).isInstalled; }, 5000));
        QVERIFY(!row(*vm, QStringLiteral("pandu")).isInstalled);
        QCOMPARE(row(*vm, QStringLiteral("tessel")).installedVersion, std::optional(QStringLiteral("1.2.0")));
        QVERIFY(!logLines().filter(QStringLiteral("[State] rescan(section:downloads): ")).isEmpty());
    }

    // The assistant's package puts an application folder in /opt: it is found
    // with its version and opened by running its program.
    void assistantFoundInOptAndRun()
    {
        ViewModelRig rig(m_backend->baseUrl());
        auto vm = make(rig, nullptr);
        const QString orselPackage = package(QStringLiteral("Orsel-1.3.0.deb"));
        QVERIFY(extract(orselPackage, rig.root.path()));
        Product orsel;
        orsel.id = QStringLiteral("orsel");
        orsel.name = QStringLiteral("Kimbet ORSEL");
        vm->refreshInstallationStates(QList<Product>{orsel}, QStringLiteral("test"));
        const InstallationState state = vm->installationState(orsel);
        QCOMPARE(state.components.size(), 1);
        QCOMPARE(state.components.first().kind, InstalledComponentKind::app);
        QCOMPARE(state.components.first().domain, InstallDomain::system);
        QCOMPARE(state.version(), std::optional(QStringLiteral("1.3.0")));
        vm->openPluginFolder(orsel);
        QCOMPARE(rig.workspace.ran, QStringList{rig.root.filePath(QStringLiteral("opt/Kimbet ORSEL/bin/orsel"))});
        QVERIFY(rig.workspace.opened.isEmpty());

        // The user's own folder counts too.
        QTemporaryDir other;
        auto roots = InstallationInventory::Roots::under(other.path());
        QVERIFY(QDir().mkpath(other.path() + QStringLiteral("/home/.local")));
        QVERIFY(extract(orselPackage, other.path() + QStringLiteral("/home/.local")));
        const InstallationState user = InstallationInventory(roots).scan(QStringLiteral("orsel"), orsel.name, std::nullopt);
        QCOMPARE(user.components.size(), 1);
        QCOMPARE(user.components.first().domain, InstallDomain::user);
        QCOMPARE(InstallationInventory::applicationExecutable(user.components.first().path),
                 std::optional(other.path() + QStringLiteral("/home/.local/opt/Kimbet ORSEL/bin/orsel")));
    }

    // Without the package service the hand-off is honest: the watch stays
    // open while the opener runs, and when it ends without the bundle found
    // the row says the package may not have been installed and how to
    // install it by hand, the path shell-quoted.
    void handOffWithoutServiceIsHonest()
    {
        ViewModelRig rig(m_backend->baseUrl());
        const QString release = rig.root.filePath(QStringLiteral("release"));
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        launcher.settleDelayMs = 100;
        // An installer that stays open until the test lets it go, installing nothing.
        QVERIFY(writeScript(launcher.opener, "while [ ! -e '" + release.toLocal8Bit() + "' ]; do sleep 0.05; done\n"));
        ScriptedPackageService absent;
        absent.available = false;
        auto vm = make(rig, &launcher, &absent);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        const auto status = [&] { return HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm); };
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        QVERIFY(absent.installed.isEmpty());
        // Past the ladder's 30 s the watch stays open while the installer runs.
        for (int i = 0; i < 40; ++i) {
            rig.clock.advance(std::chrono::seconds(1));
            QTest::qWait(5);
        }
        QVERIFY(vm->isInstallWatchOpen(QStringLiteral("pandu")));
        QCOMPARE(status().install.kind, HubProductStatus::Case::installing);
        QVERIFY(!logLines().filter(QStringLiteral("[State] merdiven bitti ama yükleyici açık: pandu")).isEmpty());

        QFile(release).open(QIODevice::WriteOnly);
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        const HubProductStatus after = status();
        QCOMPARE(after.install.kind, HubProductStatus::Case::ready);
        QVERIFY(after.hasReadyInstaller);
        const QString file = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        // The row says so; the message line gives the command for the checked
        // copy the desktop was given, its letters kept (the row shows its
        // line in capitals).
        QCOMPARE(after.failureLine, std::optional(QStringLiteral("The package may not have been installed.")));
        const QString prefix = QStringLiteral("The package may not have been installed. To install it by hand: "
                                              "sudo apt install '");
        QVERIFY(vm->errorMessage() && vm->errorMessage()->startsWith(prefix));
        const QString named = vm->errorMessage()->mid(prefix.size()).chopped(1);
        QVERIFY(named != file);
        QCOMPARE(QFileInfo(named).fileName(), QFileInfo(file).fileName());
        QCOMPARE(fileSha256(named), fileSha256(file));
    }

    // Most desktops' openers (gio open, kde-open, xdg-open) pass the package
    // to a running program and return 0 at once; that program installs it
    // later. The watch goes on on its ladder: INSTALLED when the bundle comes
    // five seconds on, and "may not have been installed" only once the
    // ladder has ended without it.
    void openerThatReturnsAtOnce_data()
    {
        QTest::addColumn<int>("installsAfter"); // seconds on the watch's clock; -1: never
        QTest::newRow("installs five seconds later") << 5;
        QTest::newRow("installs nothing") << -1;
    }

    void openerThatReturnsAtOnce()
    {
        QFETCH(int, installsAfter);
        ViewModelRig rig(m_backend->baseUrl());
        const QString release = rig.root.filePath(QStringLiteral("release"));
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        // The desktop's installer goes on by itself and installs when the
        // test lets it; it also ends once the test's folder is gone.
        const QByteArray root = rig.root.path().toLocal8Bit();
        QVERIFY(writeScript(launcher.opener, "( while [ ! -e '" + release.toLocal8Bit() + "' ] && [ -d '" + root
                                                 + "' ]; do sleep 0.05; done; [ -e '" + release.toLocal8Bit()
                                                 + "' ] && dpkg-deb -x \"$1\" '" + root + "' ) &\nexit 0\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        ScriptedPackageService absent;
        absent.available = false;
        auto vm = make(rig, &launcher, &absent);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        const auto status = [&] { return HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm); };
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return settled.count() == 1; }));
        QCOMPARE(settled.first().at(1).toBool(), true);
        // The opener has returned: no installer of its own to follow.
        QVERIFY(waitUntil([&] { return !vm->installerAppsByProductId().contains(QStringLiteral("pandu")); }));
        QVERIFY(vm->isInstallWatchOpen(QStringLiteral("pandu")));
        QCOMPARE(status().install.kind, HubProductStatus::Case::installing);
        QVERIFY(!vm->packageNotice(QStringLiteral("pandu")));
        QVERIFY(!vm->errorMessage());
        // The window activated meanwhile says nothing either.
        vm->rescanInstallations(QStringLiteral("appActivated"));
        QVERIFY(vm->isInstallWatchOpen(QStringLiteral("pandu")));

        const QString bundle = rig.root.filePath(QStringLiteral("usr/lib/vst3/Kimbet PANDU.vst3/Contents/Resources/moduleinfo.json"));
        for (int second = 1; second <= 30; ++second) {
            rig.clock.advance(std::chrono::seconds(1));
            QTest::qWait(5);
            if (second == installsAfter) {
                QFile(release).open(QIODevice::WriteOnly);
                QVERIFY(waitUntil([&] { return QFileInfo(bundle).isFile(); }));
            }
            if (installsAfter < 0 && second < 30) {
                QVERIFY2(vm->isInstallWatchOpen(QStringLiteral("pandu")), qPrintable(QString::number(second)));
                QVERIFY(!vm->packageNotice(QStringLiteral("pandu")));
            }
        }
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        const HubProductStatus after = status();
        if (installsAfter >= 0) {
            // Found by the ladder's check at 8 s.
            QCOMPARE(after.install.kind, HubProductStatus::Case::installed);
            QCOMPARE(row(*vm, QStringLiteral("pandu")).installedVersion, std::optional(QStringLiteral("1.0.4")));
            QVERIFY(!vm->packageNotice(QStringLiteral("pandu")));
            QVERIFY(!vm->errorMessage());
            QVERIFY(logLines().filter(QStringLiteral("may not have been installed")).isEmpty());
            return;
        }
        QCOMPARE(after.install.kind, HubProductStatus::Case::ready);
        QCOMPARE(after.failureLine, std::optional(QStringLiteral("The package may not have been installed.")));
        QVERIFY(vm->errorMessage() && vm->errorMessage()->startsWith(QStringLiteral("The package may not have been installed.")));
        QVERIFY(!logLines().filter(QStringLiteral("[State] install izlemesi kapandı (ladderEnd): pandu kurulu=hayır")).isEmpty());
    }

    // The window activated again while the package service installs (the
    // authorization dialog closed): the look at the folders finds nothing
    // yet, and the install goes on to the service's own answer.
    void activationDuringServiceInstallKeepsIt()
    {
        ViewModelRig rig(m_backend->baseUrl());
        ScriptedPackageService packages;
        packages.root = rig.root.path();
        auto vm = make(rig, nullptr, &packages);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        connect(vm.get(), &HubViewModel::installWatchesChanged, this, [&] {
            if (vm->packageInstallPercent(QStringLiteral("pandu")) == 40)
                vm->rescanInstallations(QStringLiteral("appActivated"));
        });
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return !packages.installed.isEmpty(); }));
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        QVERIFY(logLines().contains(QStringLiteral("[Install] pandu: package service succeeded")));
        QCOMPARE(HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm).install.kind,
                 HubProductStatus::Case::installed);
        QVERIFY(!vm->packageNotice(QStringLiteral("pandu")));
        QVERIFY(!vm->errorMessage());
    }

    // With the package service: the checked package goes to it (never to the
    // desktop's opener), the row shows INSTALLING with the service's
    // percentage, and each way the service can end shows on the row.
    void packageServiceOutcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using K = platform::PackageOutcome::Kind;
        QTest::newRow("installed") << int(K::succeeded) << QString();
        QTest::newRow("authorization refused") << int(K::refused) << QStringLiteral("Failed to obtain authentication.");
        QTest::newRow("cancelled") << int(K::cancelled) << QStringLiteral("Cancelled.");
        QTest::newRow("failed with the service's words")
            << int(K::failed) << QStringLiteral("Error: Breaks existing package 'kimbet-tessel'");
        QTest::newRow("timed out") << int(K::timedOut) << QStringLiteral("The package service did not answer for 300 s.");
    }

    void packageServiceOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        using K = platform::PackageOutcome::Kind;
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener-must-not-run"));
        QSignalSpy opened(&launcher, &platform::InstallerLauncher::openSettled);
        ScriptedPackageService packages;
        packages.root = rig.root.path();
        packages.outcomes = {platform::PackageOutcome{K(kind), message, 0, {}}};
        auto vm = make(rig, &launcher, &packages);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        const auto status = [&] { return HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm); };

        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return !packages.installed.isEmpty(); }));
        // The service was given a private copy of the package kept in Downloads.
        const QString file = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("Kimbet PANDU-1.0.4.deb"));
        QCOMPARE(QFileInfo(packages.installed.first()).fileName(), QFileInfo(file).fileName());
        QVERIFY(packages.installed.first() != file);
        QCOMPARE(status().install.kind, HubProductStatus::Case::installing);
        QVERIFY(waitUntil([&] { return vm->packageInstallPercent(QStringLiteral("pandu")) == 40; }));
        QCOMPARE(status().word(false), QStringLiteral("INSTALLING 40%"));
        // The dock shows the same install as the row.
        HubDownloadDockSource dock(vm.get());
        const auto inDock = dock.packageInstall();
        QVERIFY(inDock);
        QCOMPARE(inDock->product.id, QStringLiteral("pandu"));
        QCOMPARE(inDock->fraction, std::optional(0.4));
        QVERIFY(HubDownloadDock::wantsDock(dock));
        QVERIFY2(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }),
                 qPrintable(logLines().join(u'\n')));
        QVERIFY(!dock.packageInstall());
        QVERIFY(opened.isEmpty());
        QVERIFY(!vm->packageInstallPercent(QStringLiteral("pandu")));
        QVERIFY(!logLines().contains(QStringLiteral("Installer opened")));
        QVERIFY(logLines().contains(QStringLiteral("[Install] pandu: package service ")
                                    + platform::packageOutcomeKindString(K(kind))
                                    + (message.isEmpty() ? QString() : QStringLiteral(": ") + message)));

        const HubProductStatus after = status();
        switch (K(kind)) {
        case K::succeeded:
            // Rescanned at once: INSTALLED with the package's version.
            QCOMPARE(after.install.kind, HubProductStatus::Case::installed);
            QCOMPARE(row(*vm, QStringLiteral("pandu")).installedVersion, std::optional(QStringLiteral("1.0.4")));
            QVERIFY(!vm->readyInstallerURLByProductId().contains(QStringLiteral("pandu")));
            QVERIFY(!vm->errorMessage());
            return;
        case K::refused:
        case K::cancelled:
            // Back to READY TO INSTALL, with the package kept.
            QCOMPARE(after.install.kind, HubProductStatus::Case::ready);
            QVERIFY(after.hasReadyInstaller);
            QCOMPARE(after.word(false), QStringLiteral("READY TO INSTALL"));
            QCOMPARE(after.failureLine, std::optional(QStringLiteral("Installation was cancelled")));
            QVERIFY(!vm->errorMessage());
            QVERIFY(QFileInfo(file).isFile());
            // OPEN INSTALLER goes to the service again.
            vm->openReadyInstaller(pandu);
            QVERIFY(waitUntil([&] { return packages.installed.size() == 2; }));
            QVERIFY(waitUntil([&] { return status().install.kind == HubProductStatus::Case::installed; }));
            return;
        case K::failed:
        case K::timedOut:
            break;
        }
        // The service's words with RETRY, the package kept.
        QCOMPARE(after.install.kind, HubProductStatus::Case::failed);
        QCOMPARE(after.word(false), QStringLiteral("INSTALL FAILED"));
        QCOMPARE(after.failureLine, std::optional(message));
        QCOMPARE(vm->errorMessage(), std::optional(QStringLiteral("Kimbet PANDU could not be installed: ") + message));
        QVERIFY(QFileInfo(file).isFile());
        // RETRY installs the kept package without fetching it again.
        clearLog();
        await(vm->installOrUpdate(row(*vm, QStringLiteral("pandu"))));
        QVERIFY(waitUntil([&] { return packages.installed.size() == 2; }));
        QCOMPARE(QFileInfo(packages.installed.last()).fileName(), QFileInfo(file).fileName());
        QVERIFY(!packages.installed.contains(file));
        QVERIFY(waitUntil([&] { return status().install.kind == HubProductStatus::Case::installed; }));
        QVERIFY(logLines().filter(QStringLiteral("Installer URL: ")).isEmpty());
        QVERIFY(!vm->packageNotice(QStringLiteral("pandu")));
    }

    // An older copy left in ~/.vst3 does not hide the version the service
    // installed: after UPDATE the row is INSTALLED with the new version and
    // offers no update again.
    void updateBesideAnOlderCopyAtHome()
    {
        ViewModelRig rig(m_backend->baseUrl());
        const QString info = rig.root.filePath(QStringLiteral("home/.vst3/Kimbet PANDU.vst3/Contents/Resources/moduleinfo.json"));
        QVERIFY(QDir().mkpath(QFileInfo(info).absolutePath()));
        {
            QFile file(info);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\n  \"Name\": \"Kimbet PANDU\",\n  \"Version\": \"1.0.0\",\n}\n");
        }
        ScriptedPackageService packages;
        packages.root = rig.root.path();
        auto vm = make(rig, nullptr, &packages);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        QCOMPARE(row(*vm, QStringLiteral("pandu")).updateStatus(), UpdateStatus::updateAvailable);

        await(vm->installOrUpdate(row(*vm, QStringLiteral("pandu"))));
        QVERIFY(waitUntil([&] { return !packages.installed.isEmpty(); }));
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        QVERIFY(QFileInfo(rig.root.filePath(QStringLiteral("usr/lib/vst3/Kimbet PANDU.vst3"))).isDir());
        QVERIFY(QFileInfo(info).isFile());
        const ProductItem after = row(*vm, QStringLiteral("pandu"));
        QCOMPARE(after.installedVersion, std::optional(QStringLiteral("1.0.4")));
        QCOMPARE(after.updateStatus(), UpdateStatus::upToDate);
        const HubProductStatus status = HubProductStatus::resolve(after, *vm);
        QCOMPARE(status.install.kind, HubProductStatus::Case::installed);
        QVERIFY(!status.install.update);
        QCOMPARE(vm->updatesAvailableCount(), 0);
    }

    // The kept package changed after its check: OPEN INSTALLER and RETRY
    // refuse with a clear word and hand nothing over; the next press
    // downloads it again.
    void changedPackageIsNeverHandedOver_data()
    {
        QTest::addColumn<bool>("viaService");
        QTest::addColumn<int>("firstOutcome");
        QTest::addColumn<bool>("retry"); // RETRY, else OPEN INSTALLER
        using K = platform::PackageOutcome::Kind;
        QTest::newRow("OPEN INSTALLER after a cancelled authorization") << true << int(K::cancelled) << false;
        QTest::newRow("RETRY after the service failed") << true << int(K::failed) << true;
        QTest::newRow("OPEN INSTALLER to the desktop") << false << int(K::succeeded) << false;
    }

    void changedPackageIsNeverHandedOver()
    {
        QFETCH(bool, viaService);
        QFETCH(int, firstOutcome);
        QFETCH(bool, retry);
        ViewModelRig rig(m_backend->baseUrl());
        platform::DesktopInstallerLauncher launcher;
        launcher.opener = rig.root.filePath(QStringLiteral("opener"));
        // No application takes it: the package stays ready to open again.
        QVERIFY(writeScript(launcher.opener, "exit 3\n"));
        QSignalSpy settled(&launcher, &platform::InstallerLauncher::openSettled);
        ScriptedPackageService packages;
        packages.root = rig.root.path();
        packages.available = viaService;
        packages.outcomes = {platform::PackageOutcome{platform::PackageOutcome::Kind(firstOutcome),
                                                      QStringLiteral("Error: not now"), 0, {}}};
        auto vm = make(rig, &launcher, &packages);
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        showRows(*vm, {pandu});
        const auto handed = [&] { return viaService ? int(packages.installed.size()) : int(settled.count()); };
        vm->startInstallerDownload(pandu);
        QVERIFY(waitUntil([&] { return handed() == 1 && !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        const QString kept = vm->readyInstallerURLByProductId().value(QStringLiteral("pandu"));
        QVERIFY(QFileInfo(kept).isFile());
        {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::Append));
            file.write("changed");
        }
        vm->setErrorMessage(std::nullopt);
        clearLog();
        if (retry)
            await(vm->installOrUpdate(row(*vm, QStringLiteral("pandu"))));
        else
            vm->openReadyInstaller(pandu);
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("pandu")); }));
        QCOMPARE(handed(), 1);
        const HubProductStatus status = HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm);
        QCOMPARE(status.install.kind, HubProductStatus::Case::failed);
        QCOMPARE(status.failureLine, std::optional(HubViewModel::handOverChangedText()));
        QCOMPARE(vm->errorMessage(), std::optional(QStringLiteral("PANDU was not installed. ") + HubViewModel::handOverChangedText()));
        QVERIFY(!vm->readyInstallerURLByProductId().contains(QStringLiteral("pandu")));
        QVERIFY(!QFileInfo::exists(kept));
        QVERIFY(!logLines().filter(QStringLiteral("[Install] pandu: not handed over, the package changed after its check")).isEmpty());
        QVERIFY(logLines().filter(QStringLiteral("Installer URL: ")).isEmpty());
        if (!viaService)
            return;
        // RETRY fetches it again and the service gets it.
        await(vm->installOrUpdate(row(*vm, QStringLiteral("pandu"))));
        QVERIFY(waitUntil([&] { return HubProductStatus::resolve(row(*vm, QStringLiteral("pandu")), *vm).install.kind
                                       == HubProductStatus::Case::installed; }));
        QCOMPARE(packages.installed.size(), 2);
        QVERIFY(!logLines().filter(QStringLiteral("Installer URL: ")).isEmpty());
    }

    // Another user swaps the package in a Downloads folder everyone may
    // write, between its check and the hand-over, and again before RETRY:
    // the service is never given those bytes (with the real PackageKit,
    // that user's package is never installed), and the copy the service is
    // given stands where that user cannot reach it.
    void otherUsersSwapNeverReachesTheService_data()
    {
        QTest::addColumn<bool>("realService");
        QTest::newRow("package service in memory") << false;
        QTest::newRow("real PackageKit") << true;
    }

    void otherUsersSwapNeverReachesTheService()
    {
        QFETCH(bool, realService);
        if (!canBeAnotherUser())
            QSKIP("another user's swap needs a second uid, which only a test run as root can take");
        const QString probe = QStringLiteral("kimbet-handover-swap-probe");
        std::unique_ptr<platform::PackageKitService> packageKit;
        if (realService) {
            packageKit = std::make_unique<platform::PackageKitService>();
            if (!packageKit->isAvailable())
                QSKIP("no PackageKit on the system bus (scripts/test starts one)");
            if (!hostPackageState(probe).isEmpty() || !hostPackageState(QStringLiteral("kimbet-morvane")).isEmpty())
                QSKIP("a package this test installs is on this machine already; it is left alone");
        }
        struct Purge
        {
            QStringList packages;
            ~Purge()
            {
                for (const QString &package : std::as_const(packages))
                    purgeHostPackage(package);
            }
        } purge{realService ? QStringList{probe, QStringLiteral("kimbet-morvane")} : QStringList{}};
        SharedFolder shared;
        QVERIFY(!shared.path.isEmpty());
        QTemporaryDir work;
        const QByteArray foreign = foreignPackage(work.path(), probe);
        QVERIFY(!foreign.isEmpty());

        ViewModelRig rig(m_backend->baseUrl());
        ScriptedPackageService scripted;
        scripted.root = rig.root.path();
        scripted.outcomes = {platform::PackageOutcome{platform::PackageOutcome::Kind::failed, QStringLiteral("Error: not now"), 0, {}}};
        QList<QByteArray> handedDigests;
        QList<int> handedCopySwaps;
        scripted.onInstall = [&](const QString &path) {
            handedDigests << fileSha256(path);
            // While the authorization dialog stands open, the other user
            // tries the same on the file the service was given.
            handedCopySwaps << swapAsOtherUser(path, foreign);
            handedDigests << fileSha256(path);
        };
        auto vm = make(rig, nullptr, realService ? static_cast<platform::PackageService *>(packageKit.get()) : &scripted,
                       realService, shared.path);
        const Product product = realService
            ? plugin(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"), QStringLiteral("Morvane-2.1.0.deb"))
            : plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        const QString id = product.id;
        const QByteArray published =
            sha256(fetch(*product.linuxInstallerURL));
        QVERIFY(!published.isEmpty());
        showRows(*vm, {product});

        // The first word that the checked package is kept falls between its
        // check and the hand-over.
        int swapsOfKept = 0;
        int swapped = -1;
        connect(vm.get(), &HubViewModel::readyInstallersChanged, this, [&] {
            const QString kept = vm->readyInstallerURLByProductId().value(id);
            if (swapsOfKept == 0 && !kept.isEmpty()) {
                ++swapsOfKept;
                swapped = swapAsOtherUser(kept, foreign);
            }
        });
        const auto notice = [&] { return vm->packageNotice(id).value_or(HubViewModel::PackageNotice{}); };
        vm->startInstallerDownload(product);
        QVERIFY(waitUntil([&] { return notice().failed; }, 60000));
        QCOMPARE(swapped, 0); // the other user could write there
        QVERIFY2(!handedDigests.contains(sha256(foreign)), "another user's bytes were handed to the service");
        QVERIFY2(hostPackageState(probe).isEmpty(), "another user's package was installed");
        QCOMPARE(notice().text, HubViewModel::handOverChangedText());
        QVERIFY(handedDigests.isEmpty());
        QVERIFY(!vm->readyInstallerURLByProductId().contains(id));
        if (realService) {
            QVERIFY(hostPackageState(QStringLiteral("kimbet-morvane")).isEmpty());
            return;
        }

        // Downloaded again; the service fails it, and the other user could
        // not touch the copy it was given.
        await(vm->installOrUpdate(row(*vm, id)));
        QVERIFY(waitUntil([&] { return scripted.installed.size() == 1 && !vm->isInstallWatchOpen(id); }));
        QCOMPARE(handedDigests, (QList<QByteArray>{published, published}));
        QVERIFY(handedCopySwaps.first() != 0);
        QVERIFY(notice().failed);
        QCOMPARE(notice().text, QStringLiteral("Error: not now"));
        // Swapped again before RETRY: refused, nothing more handed over.
        const QString kept = vm->readyInstallerURLByProductId().value(id);
        QCOMPARE(swapAsOtherUser(kept, foreign), 0);
        await(vm->installOrUpdate(row(*vm, id)));
        QVERIFY(waitUntil([&] { return notice().text == HubViewModel::handOverChangedText(); }));
        QCOMPARE(scripted.installed.size(), 1);
        QVERIFY(!handedDigests.contains(sha256(foreign)));
    }

    // The real PackageKit on the system bus installs the dev backend's
    // package: INSTALLED with its version from the bundle's SDK-style
    // moduleinfo.json. The package is removed again, also on failure.
    void realPackageServiceInstalls()
    {
        if (::geteuid() != 0)
            QSKIP("installing through the real package service needs root (polkit lets root through without a prompt)");
        platform::PackageKitService packages;
        if (!packages.isAvailable())
            QSKIP("no PackageKit on the system bus (scripts/test starts one)");
        const QString package = QStringLiteral("kimbet-morvane");
        if (!hostPackageState(package).isEmpty())
            QSKIP("kimbet-morvane is installed on this machine already; it is left alone");
        struct Purge
        {
            QString package;
            ~Purge() { purgeHostPackage(package); }
        } purge{package};

        ViewModelRig rig(m_backend->baseUrl());
        auto vm = make(rig, nullptr, &packages, true);
        const Product morvane =
            plugin(QStringLiteral("morvane"), QStringLiteral("MORVANE"), QStringLiteral("2.1.0"), QStringLiteral("Morvane-2.1.0.deb"));
        showRows(*vm, {morvane});
        QVERIFY(!row(*vm, QStringLiteral("morvane")).isInstalled);
        vm->startInstallerDownload(morvane);
        QVERIFY(waitUntil([&] { return vm->isInstallWatchOpen(QStringLiteral("morvane")); }));
        QCOMPARE(HubProductStatus::resolve(row(*vm, QStringLiteral("morvane")), *vm).install.kind,
                 HubProductStatus::Case::installing);
        QVERIFY(waitUntil([&] { return !vm->isInstallWatchOpen(QStringLiteral("morvane")); }, 180000));
        QVERIFY2(!vm->errorMessage(), qPrintable(vm->errorMessage().value_or(QString())));
        QCOMPARE(hostPackageState(package), QStringLiteral("install ok installed"));
        const ProductItem installed = row(*vm, QStringLiteral("morvane"));
        QVERIFY(installed.isInstalled);
        QCOMPARE(installed.installedVersion, std::optional(QStringLiteral("2.1.0")));
        QCOMPARE(HubProductStatus::resolve(installed, *vm).install.kind, HubProductStatus::Case::installed);

        // Without the service, the sheet gives the command that removes the
        // package (dpkg names its owner), quoted.
        {
            ScriptedPackageService absent;
            absent.available = false;
            auto plain = make(rig, nullptr, &absent, true);
            showRows(*plain, {morvane});
            plain->requestUninstall(morvane);
            UninstallConfirmSheet sheet(morvane, plain.get());
            QVERIFY(waitUntil([&] { return plain->packageOwners(QStringLiteral("morvane")).value_or(HubViewModel::PackageOwners{}).complete; }));
            QCOMPARE(sheet.rowNotes(), QStringList{QStringLiteral("Remove it with: sudo apt remove 'kimbet-morvane'")});
            QVERIFY(!sheet.warningText().contains(QLatin1String("ALSO")));
            plain->cancelUninstallRequest();
        }

        // UNINSTALL: the sheet names the package, the service removes it.
        vm->requestUninstall(morvane);
        UninstallConfirmSheet sheet(morvane, vm.get());
        QVERIFY(waitUntil([&] { return vm->packageOwners(QStringLiteral("morvane")).value_or(HubViewModel::PackageOwners{}).complete; }, 60000));
        QCOMPARE(sheet.rowNotes(), QStringList{QStringLiteral("Removes the package kimbet-morvane")});
        const bool leftNothing = await(vm->uninstall(morvane, false), 180000);
        QVERIFY2(leftNothing, qPrintable(vm->errorMessage().value_or(QString())));
        QVERIFY(hostPackageState(package).isEmpty() || !hostPackageState(package).contains(QLatin1String("installed")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/lib/vst3/Kimbet MORVANE.vst3")));
        QVERIFY(!row(*vm, QStringLiteral("morvane")).isInstalled);
        QVERIFY(logLines().contains(QStringLiteral("[Uninstall] morvane: package service removes kimbet-morvane")));
    }

    // The tray's updates item follows the state object's count.
    void trayReadsTheUpdateCount()
    {
        ViewModelRig rig(m_backend->baseUrl());
        auto vm = make(rig, nullptr);
        for (const QString &name : {QStringLiteral("Kimbet PANDU"), QStringLiteral("Kimbet TESSEL")}) {
            const QString info = rig.root.filePath(QStringLiteral("home/.vst3/") + name
                                                   + QStringLiteral(".vst3/Contents/Resources/moduleinfo.json"));
            QVERIFY(QDir().mkpath(QFileInfo(info).absolutePath()));
            QFile file(info);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"Name": "x", "Version": "1.0.0"})");
        }
        HubMenuBarMenu menu(vm.get(), {});
        const auto itemText = [&menu] {
            for (QAction *action : menu.menu()->actions())
                if (action->data().toInt() == int(HubMenuBarItem::updates))
                    return action->text();
            return QString();
        };
        QCOMPARE(itemText(), QStringLiteral("Check for Updates"));
        const Product pandu =
            plugin(QStringLiteral("pandu"), QStringLiteral("PANDU"), QStringLiteral("1.0.4"), QStringLiteral("Pandu-1.0.4.deb"));
        const Product tessel =
            plugin(QStringLiteral("tessel"), QStringLiteral("TESSEL"), QStringLiteral("1.2.0"), QStringLiteral("Tessel-1.2.0.deb"));
        showRows(*vm, {pandu, tessel});
        QCOMPARE(vm->updatesAvailableCount(), 2);
        QCOMPARE(itemText(), QStringLiteral("Update Available (2)"));
        QCOMPARE(menu.updatesTitle(), QStringLiteral("Update Available (2)"));

        // Both removed outside the app: the next rescan clears the count.
        QVERIFY(QDir(rig.root.filePath(QStringLiteral("home/.vst3"))).removeRecursively());
        vm->rescanInstallations(QStringLiteral("appActivated"));
        QCOMPARE(vm->updatesAvailableCount(), 0);
        QCOMPARE(itemText(), QStringLiteral("Check for Updates"));
    }
};

HUB_TEST_WIDGETS_MAIN(TestDebInstall)
#include "tst_debinstall.moc"
