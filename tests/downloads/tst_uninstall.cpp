/*
 * Exercises the hub view model's uninstall flow against folders under a test rig. Each test builds
 * a new view model through makeViewModel, which wires in the rig's roots, clock, keychain,
 * workspace and ledger plus a recording DeviceStandIn. The test then plants bundles, application
 * folders and user data, and checks what the uninstall deletes, what it leaves, the error sentence
 * it sets and the "[Uninstall] " log lines. The sentences test calls uninstallSentence directly
 * with hand-built outcomes to pin the wording for each mix of removed, failed, system-blocked and
 * package-owned components. Two tests install a dpkg test package that owns a bundle in
 * /usr/lib/vst3 and skip when that cannot be done. init resets the device recorder, the user data
 * folder and the log before each test, and cleanup drops the rig.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "../state/ViewModelRig.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "HubTestPackages.h"
#include "downloads/UninstallService.h"
#include "platform/PackageService.h"
#include "platform/Paths.h"

namespace {

// Creates any missing parent folders first, so callers can name deep paths such as
// .../Contents/binary directly. Returns true only when the file opened and every byte was written,
// which lets the QVERIFY callers stop at setup.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A bundle folder with one file inside.
void makeBundle(const QString &path)
{
    // A bundle here is a folder holding Contents/binary. Tests later check that file to tell a
    // bundle left whole from one that was deleted.
    QVERIFY(writeFile(path + QStringLiteral("/Contents/binary"), "plug-in"));
}

// An application folder as its package installs it: the information file
// that makes the scan count it, and its program.
void makeApplication(const QString &path)
{
    // The executable named in Info.json matches the bin/morvane file written next, so the folder
    // carries both the information file and the program it names.
    QVERIFY(writeFile(path + QStringLiteral("/Info.json"), R"({"CFBundleExecutable":"morvane"})"));
    QVERIFY(writeFile(path + QStringLiteral("/bin/morvane"), "#!/bin/sh\n"));
}

// Sets only id and name. The tests below expect the id in log lines ("[Uninstall] brell:") and the
// name in user-facing sentences ("uninstall QUARLO").
Product product(const QString &id, const QString &name)
{
    Product p;
    p.id = id;
    p.name = name;
    return p;
}

// Defaults to the user domain. sentences_data passes InstallDomain::system for copies under /usr
// that an outcome reports as needing an administrator.
InstalledComponent component(const QString &path, InstallDomain domain = InstallDomain::user)
{
    InstalledComponent c;
    c.domain = domain;
    c.path = path;
    return c;
}

// Keeps only lines starting with the "[Uninstall] " prefix, so tests can compare exact sequences.
// init clears the log, so each test sees only its own lines.
QStringList uninstallLines()
{
    QStringList lines = hubtest::logLines();
    lines.removeIf([](const QString &line) { return !line.startsWith(QLatin1String("[Uninstall] ")); });
    return lines;
}

// The device installer as the uninstall sees it: records its calls and
// answers as told.
class DeviceStandIn final : public DevicePackageRemover
{
public:
    // Chooses how the next uninstall call ends. removes deletes the package folder and returns
    // true. hostRunning and fails throw before anything is deleted, as the deviceProduct rows
    // expect.
    enum class Answer { removes, hostRunning, fails };

    // Records the folder before anything else, then runs duringCall. A throwing answer therefore
    // still leaves a record, and the nested uninstall in deviceProduct runs while the outer one is
    // in progress.
    bool uninstall(const QString &packagesFolder) override
    {
        folders.append(packagesFolder);
        if (duringCall)
            duringCall();
        switch (answer) {
        case Answer::hostRunning:
            // The host name carried by this exception reappears twice in the expected sentence of
            // the "host running" row.
            throw DevicePackageHostRunning(QStringLiteral("Ableton Live 12 Suite"));
        case Answer::fails:
            throw std::runtime_error("The staging folder could not be made.");
        case Answer::removes:
            break;
        }
        // Deletes only the one package folder deviceProduct plants, relative to the folder it was
        // handed. The folder vanishing therefore also shows that the view model passed the
        // maxPackages root.
        QDir(packagesFolder + QStringLiteral("/Kimbet QUARLO")).removeRecursively();
        return true;
    }

    // Put back to these defaults by init, which assigns an empty object before every test.
    Answer answer = Answer::removes;
    QStringList folders;
    // Optional hook that runs inside uninstall. It stays empty unless a test sets it, and it is
    // checked before the call.
    std::function<void()> duringCall;
};

} // namespace

// Registers UninstallOutcome with the meta-type system so sentences_data can put whole outcomes in
// a data column and QFETCH can copy them back.
Q_DECLARE_METATYPE(UninstallOutcome)

class TestUninstall : public QObject
{
    Q_OBJECT

private:
    // Owns the view model and the fixtures whose addresses its environment holds. It is replaced
    // on each makeViewModel call and reset in cleanup.
    std::unique_ptr<hubtest::ViewModelRig> m_rig;
    // Held by the test object, and the environment receives only its address. Because cleanup
    // drops the rig first, the view model never outlives it.
    DeviceStandIn m_device;
    // Roots of the current view model's scan. Tests read them to know where to plant bundles and
    // application folders.
    InstallationInventory::Roots m_roots;

    // With `packages`, the real system VST3 folder stands for the system's.
    HubViewModel &makeViewModel(platform::PackageService *packages = nullptr, bool realSystemVst3 = false)
    {
        // Assigning a new rig destroys any earlier one together with its view model.
        m_rig = std::make_unique<hubtest::ViewModelRig>();
        // Every root, user and system alike, lies under the rig's folder, so by default nothing
        // reaches real system folders.
        m_roots = InstallationInventory::Roots::under(m_rig->root.path());
        if (realSystemVst3)
            m_roots.systemVst3 = {QStringLiteral("/usr/lib/vst3")};
        HubViewModel::Environment environment;
        environment.clock = &m_rig->clock;
        environment.keychain = m_rig->keychain;
        environment.inventoryRoots = m_roots;
        environment.workspace = &m_rig->workspace;
        environment.packDownloadLedger = &m_rig->ledger;
        // Every view model gets the device recorder. packageService stays null unless a test
        // passes one, as handCopiedBundleLeavesThePackageAlone does.
        environment.devicePackageRemover = &m_device;
        environment.packageService = packages;
        m_rig->vm = std::make_unique<HubViewModel>(m_rig->configuration, environment);
        return *m_rig->vm;
    }

    // ZEPRA's case: a package of the test's own owns a bundle in the real
    // system VST3 folder, "… 1-5.vst3".
    static const QString &zepraPackage()
    {
        // A fixed package name lets purgeTestPackage clear leftovers of an interrupted earlier run
        // before installing again.
        static const QString name = QStringLiteral("kimbet-hub-test-uninstall-zepra");
        return name;
    }
    static QString zepraBundle(const QString &version)
    {
        // The version text is appended verbatim. "1-5" names the bundle the package installs and
        // "1.5" the hand copy, and the two names differ only in that one character.
        return QStringLiteral("/usr/lib/vst3/Kimbet Hub Test UNZEPRA ") + version + QStringLiteral(".vst3");
    }
    static bool installZepra(QString *why)
    {
        // Each failure path fills why and returns false. Both callers turn that into a QSKIP
        // carrying the reason.
        if (!hubtest::canInstallTestPackages(why))
            return false;
        // Refuses when either name already exists, because removeZepra later deletes the "1.5"
        // folder unconditionally and purges the package; the test must not adopt a bundle it did
        // not create.
        if (QFileInfo::exists(zepraBundle(QStringLiteral("1.5"))) || QFileInfo::exists(zepraBundle(QStringLiteral("1-5")))) {
            *why = QStringLiteral("a bundle of the test's name is on this machine already; it is left alone");
            return false;
        }
        hubtest::purgeTestPackage(zepraPackage());
        // The temporary folder only has to outlive building and installing the package file, so it
        // may go when this function returns.
        QTemporaryDir folder;
        const QString file =
            hubtest::buildTestPackage(folder.path(), zepraPackage(), QStringLiteral("1.5.0"), {zepraBundle(QStringLiteral("1-5"))});
        if (file.isEmpty() || !hubtest::runDpkg({QStringLiteral("-i"), file})) {
            *why = QStringLiteral("the test package could not be built or installed");
            return false;
        }
        return true;
    }
    static void removeZepra()
    {
        // Deletes the hand copy, then purges the package so dpkg takes away the "1-5" bundle it
        // owns. The scope guards run this however a test ends.
        QDir(zepraBundle(QStringLiteral("1.5"))).removeRecursively();
        hubtest::purgeTestPackage(zepraPackage());
    }
    static Product zepra(const QString &version)
    {
        Product p = product(QStringLiteral("zepra"), QStringLiteral("ZEPRA"));
        // The bundle name carries the version. zepra("1.5") points the scan at the hand copy, and
        // zepra("1-5") at the packaged bundle.
        p.pluginBundleName = QStringLiteral("Kimbet Hub Test UNZEPRA ") + version;
        return p;
    }

    // Asked of UninstallService each time, so the tests, init and the uninstall all agree on the
    // user data folder.
    QString userData() const { return UninstallService::userDataFolder(); }

private slots:
    void init()
    {
        // Reset by assignment rather than rebuilt, since a view model's environment holds this
        // object's address.
        m_device = {};
        // Removes data planted by an earlier test, so it cannot satisfy or disturb the existence
        // checks of the next one.
        QDir(userData()).removeRecursively();
        hubtest::clearLog();
    }

    void cleanup() { m_rig.reset(); }

    void requestAndCancelOnlyWithComponents()
    {
        HubViewModel &vm = makeViewModel();
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        QSignalSpy pending(&vm, &HubViewModel::pendingUninstallChanged);

        // No refresh has run, so the product has no known components and the request is ignored:
        // no signal, nothing pending, no log line.
        vm.requestUninstall(morvane); // nothing installed
        vm.cancelUninstallRequest();  // nothing pending
        QVERIFY(!vm.pendingUninstall());
        QCOMPARE(pending.count(), 0);
        QVERIFY(uninstallLines().isEmpty());

        makeApplication(m_roots.userApplications.first() + QStringLiteral("/Kimbet MORVANE"));
        makeBundle(m_roots.userVst3.first() + QStringLiteral("/Kimbet MORVANE.vst3"));
        // The refresh makes the two planted components known; the requests below depend on that
        // state.
        vm.refreshInstallationStates(QList<Product>{morvane}, QStringLiteral("test"));
        vm.requestUninstall(morvane);
        // The repeated request still writes its log line, as the expected list with "asked" twice
        // shows, but emits no second change signal.
        vm.requestUninstall(morvane); // the same product again notifies nobody
        QCOMPARE(vm.pendingUninstall(), std::optional<Product>(morvane));
        QCOMPARE(pending.count(), 1);
        vm.cancelUninstallRequest();
        QVERIFY(!vm.pendingUninstall());
        // The line names the two kinds of component the refresh found.
        const QString asked = QStringLiteral("[Uninstall] morvane: onay istendi — VST3 · APP");
        QCOMPARE(uninstallLines(), QStringList({asked, asked, QStringLiteral("[Uninstall] morvane: onay iptal edildi")}));

        // Sign-out drops a confirmation still waiting.
        vm.requestUninstall(morvane);
        // Sign-out must clear a confirmation still waiting. The signal count is not checked past
        // this point.
        vm.signOut();
        QVERIFY(!vm.pendingUninstall());
    }

    void everythingRemovedWithUserData()
    {
        HubViewModel &vm = makeViewModel();
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        const QString vst3 = m_roots.userVst3.first() + QStringLiteral("/Kimbet MORVANE.vst3");
        const QString app = m_roots.userApplications.first() + QStringLiteral("/Kimbet MORVANE");
        makeBundle(vst3);
        makeApplication(app);
        QVERIFY(writeFile(userData() + QStringLiteral("/MorVane/banks/one.bank"), "bank"));
        QVERIFY(writeFile(userData() + QStringLiteral("/morvane-old/keep.txt"), "old"));
        QVERIFY(writeFile(userData() + QStringLiteral("/pandu/keep.txt"), "other"));
        vm.refreshInstallationStates(QList<Product>{morvane}, QStringLiteral("test"));
        vm.requestUninstall(morvane);
        // An error set before the run must be cleared by a fully successful uninstall.
        vm.setErrorMessage(QStringLiteral("an older line"));
        QSignalSpy running(&vm, &HubViewModel::uninstallingProductIdsChanged);

        // await waits for the returned operation and yields its boolean; true means everything was
        // removed.
        QVERIFY(hubtest::await(vm.uninstall(morvane, true)));

        QVERIFY(!vm.errorMessage());
        QVERIFY(!vm.pendingUninstall());
        QVERIFY(vm.uninstallingProductIds().isEmpty());
        // One emission when the id is added at the start, one when it is removed at the end.
        QCOMPARE(running.count(), 2); // in, then out again
        QVERIFY(!QFileInfo::exists(vst3));
        QVERIFY(!QFileInfo::exists(app));
        // The data folder is matched without regard to case: "MorVane" goes for id "morvane".
        // "morvane-old" and another product's "pandu" survive, so only the whole name matches.
        QVERIFY(!QFileInfo::exists(userData() + QStringLiteral("/MorVane")));
        QVERIFY(QFileInfo::exists(userData() + QStringLiteral("/morvane-old/keep.txt")));
        QVERIFY(QFileInfo::exists(userData() + QStringLiteral("/pandu/keep.txt")));
        QVERIFY(vm.installationState(morvane).components.isEmpty());

        const QStringList lines = uninstallLines();
        // The start line counts the two components found and echoes the flag. The final line must
        // report none left after the rescan.
        QVERIFY2(lines.contains(QStringLiteral("[Uninstall] morvane: başlıyor — bulunan parça=2 removeUserData=true")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("[Uninstall] morvane: silindi (user) → ") + vst3));
        QVERIFY(lines.contains(QStringLiteral("[Uninstall] morvane: silindi (user) → ") + app));
        QVERIFY(lines.contains(QStringLiteral("[Uninstall] morvane: kullanıcı verisi silindi → ") + userData()
                               + QStringLiteral("/MorVane")));
        QCOMPARE(lines.last(), QStringLiteral("[Uninstall] morvane: bitti — kalan parça=0 tamKaldırıldı=true"));
    }

    void withoutUserDataTheDataStays()
    {
        HubViewModel &vm = makeViewModel();
        const Product pandu = product(QStringLiteral("pandu"), QStringLiteral("PANDU"));
        // No refresh here: the uninstall finds the bundle itself, and the true result below means
        // it went.
        makeBundle(m_roots.userVst3.first() + QStringLiteral("/Kimbet PANDU.vst3"));
        QVERIFY(writeFile(userData() + QStringLiteral("/pandu/settings.json"), "{}"));
        // With the flag false the settings folder survives, even though the call succeeds.
        QVERIFY(hubtest::await(vm.uninstall(pandu, false)));
        QVERIFY(QFileInfo::exists(userData() + QStringLiteral("/pandu/settings.json")));
    }

    // A bundle that is a link to a folder elsewhere: the link goes, the
    // folder it points to stays whole. The same holds for user data.
    void linksAreUnlinkedNotFollowed()
    {
        HubViewModel &vm = makeViewModel();
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        // The target lies outside every scanned root, so only the link inside the user VST3 folder
        // can be found.
        const QString target = m_rig->root.path() + QStringLiteral("/elsewhere/Kimbet Morvane.vst3");
        makeBundle(target);
        QVERIFY(QDir().mkpath(m_roots.userVst3.first()));
        const QString link = m_roots.userVst3.first() + QStringLiteral("/Kimbet MORVANE.vst3");
        // Named like a bundle so the scan counts the link itself as the component.
        QVERIFY(QFile::link(target, link));
        const QString dataTarget = m_rig->root.path() + QStringLiteral("/shared-banks");
        QVERIFY(writeFile(dataTarget + QStringLiteral("/one.bank"), "bank"));
        QVERIFY(QDir().mkpath(userData()));
        // The data link's name is upper case, yet matches the product id as in
        // everythingRemovedWithUserData. The uninstall must drop the link and keep the banks it
        // points to.
        QVERIFY(QFile::link(dataTarget, userData() + QStringLiteral("/MORVANE")));

        vm.refreshInstallationStates(QList<Product>{morvane}, QStringLiteral("test"));
        // Exactly one component, the linked bundle, since no application folder was planted.
        QCOMPARE(vm.installationState(morvane).components.size(), 1);
        QVERIFY(hubtest::await(vm.uninstall(morvane, true)));
        // isSymLink is checked apart from exists because exists follows the link: a dangling link
        // reports not existing while still present.
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link));
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/Contents/binary")));
        QVERIFY(!QFileInfo(userData() + QStringLiteral("/MORVANE")).isSymLink());
        QVERIFY(QFileInfo::exists(dataTarget + QStringLiteral("/one.bank")));
    }

    // An install name that leads out of the scan's folders finds a bundle the
    // uninstall must not touch.
    void componentsOutsideTheFoldersStay_data()
    {
        // Each row gives a bundle name containing a slash and the folder, relative to user VST3,
        // that such a name would reach.
        QTest::addColumn<QString>("installName");
        QTest::addColumn<QString>("bundle"); // relative to the user VST3 folder
        QTest::newRow("subfolder") << QStringLiteral("nested/Kimbet Morvane") << QStringLiteral("nested/Kimbet Morvane.vst3");
        // The ".." row places the bundle beside the user VST3 folder rather than inside it.
        QTest::newRow("parent") << QStringLiteral("../Kimbet Morvane") << QStringLiteral("../Kimbet Morvane.vst3");
    }

    void componentsOutsideTheFoldersStay()
    {
        QFETCH(QString, installName);
        QFETCH(QString, bundle);
        HubViewModel &vm = makeViewModel();
        Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        morvane.pluginBundleName = installName;
        // For the parent row the path is "<userVst3>/../Kimbet Morvane.vst3", a real folder next
        // to the scanned one.
        const QString path = m_roots.userVst3.first() + QLatin1Char('/') + bundle;
        // Creating the scanned folder first lets the ".." in the parent row's path resolve.
        QVERIFY(QDir().mkpath(m_roots.userVst3.first()));
        makeBundle(path);

        // A name that is not one plain folder name is never looked for: the
        // bundle outside is neither found, nor named, nor touched.
        QVERIFY(vm.installationState(morvane).components.isEmpty());
        // The result is not checked: only that the file survives and that no message names its
        // path.
        hubtest::await(vm.uninstall(morvane, false));
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/Contents/binary")));
        // value_or covers the case where no message was set, which passes.
        QVERIFY(!vm.errorMessage().value_or(QString()).contains(path));
    }

    void deviceProduct_data()
    {
        // The answer travels as an int and is cast back to DeviceStandIn::Answer in deviceProduct.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("removed") << int(DeviceStandIn::Answer::removes) << true << QString()
                                 << QStringLiteral("[Uninstall] brell: QUARLO done, left=0 fully_removed=true");
        // A running host keeps the package, and the sentence names the host twice, both times
        // taken from the exception.
        QTest::newRow("host running")
            << int(DeviceStandIn::Answer::hostRunning) << false
            << QStringLiteral("Close Ableton Live 12 Suite to uninstall QUARLO. Max keeps the package in use while "
                              "Ableton Live 12 Suite is open.")
            << QStringLiteral("[Uninstall] brell: QUARLO done, left=1 fully_removed=false");
        // A plain failure gives the manual-removal sentence. deviceProduct fills %1 with the
        // package folder through arg.
        QTest::newRow("fails") << int(DeviceStandIn::Answer::fails) << false
                               << QStringLiteral("QUARLO could not be fully removed. Please delete manually:\n%1")
                               << QStringLiteral("[Uninstall] brell: QUARLO done, left=1 fully_removed=false");
    }

    void deviceProduct()
    {
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(QString, sentence);
        QFETCH(QString, lastLine);
        HubViewModel &vm = makeViewModel();
        const Product brell = product(QStringLiteral("brell"), QStringLiteral("QUARLO"));
        const QString package = m_roots.maxPackages + QStringLiteral("/Kimbet QUARLO");
        // The folder's name matches the one DeviceStandIn deletes on the removes answer.
        QVERIFY(writeFile(package + QStringLiteral("/package-info.json"), R"({"name":"Kimbet QUARLO","version":"1.2"})"));
        // Data the true flag might reach. For device products it must survive either way.
        QVERIFY(writeFile(userData() + QStringLiteral("/brell/keep.txt"), "settings"));
        m_device.answer = DeviceStandIn::Answer(answer);
        // A second uninstall of the same product while this one runs is turned away.
        std::optional<bool> nested;
        // Runs inside the remover call while the outer uninstall still marks brell as running, so
        // this second request must be turned away.
        m_device.duringCall = [&vm, &brell, &nested] { nested = hubtest::await(vm.uninstall(brell, false)); };

        QCOMPARE(hubtest::await(vm.uninstall(brell, true)), result);
        // Exactly one remover call, with the maxPackages root rather than the package folder. The
        // nested attempt therefore never reached the remover.
        QCOMPARE(m_device.folders, QStringList{m_roots.maxPackages});
        // The nested call did finish, with false, rather than leaving the optional unset.
        QCOMPARE(nested, std::optional<bool>(false));
        // For the "removed" row the sentence is empty and arg leaves it empty, matching no message
        // at all.
        QCOMPARE(vm.errorMessage().value_or(QString()), sentence.arg(package));
        // The package folder survives exactly when the call failed.
        QCOMPARE(QFileInfo::exists(package), !result);
        QVERIFY(QFileInfo::exists(userData() + QStringLiteral("/brell/keep.txt"))); // the flag changes nothing here
        // The last line reports one item left after a failure and none after success.
        QCOMPARE(uninstallLines().last(), lastLine);
        QVERIFY(vm.uninstallingProductIds().isEmpty());
    }

    void sentences_data()
    {
        QTest::addColumn<UninstallOutcome>("outcome");
        QTest::addColumn<QString>("sentence"); // empty: none
        // These components never exist on disk: uninstallSentence reads only the paths, domains
        // and counts in the outcome.
        const InstalledComponent a = component(QStringLiteral("/home/u/.vst3/Kimbet Morvane.vst3"));
        const InstalledComponent b = component(QStringLiteral("/home/u/.local/opt/Kimbet Morvane"));
        const InstalledComponent sys = component(QStringLiteral("/usr/lib/vst3/Kimbet Morvane.vst3"), InstallDomain::system);
        InstallationState empty;
        InstallationState leftover;
        leftover.components = {a};
        const QString systemTail =
            QStringLiteral(", but a copy in a system folder needs an administrator to delete:\n/usr/lib/vst3/Kimbet Morvane.vst3");

        UninstallOutcome clean;
        clean.removed = {a, b};
        clean.stateAfter = empty;
        // Everything removed and an empty rescan: no sentence at all.
        QTest::newRow("all removed") << clean << QString();

        UninstallOutcome system0;
        system0.systemBlocked = {sys};
        system0.stateAfter = leftover;
        // The count comes from removed. 0, 1 and 2 give "0 items", "1 item" and "2 items", so only
        // one takes the singular.
        QTest::newRow("system, 0 removed") << system0 << QStringLiteral("Morvane: removed 0 items") + systemTail;
        UninstallOutcome system1 = system0;
        system1.removed = {a};
        QTest::newRow("system, 1 removed") << system1 << QStringLiteral("Morvane: removed 1 item") + systemTail;
        UninstallOutcome system2 = system0;
        system2.removed = {a, b};
        QTest::newRow("system, 2 removed") << system2 << QStringLiteral("Morvane: removed 2 items") + systemTail;
        UninstallOutcome systemAndFailed = system1;
        systemAndFailed.failed = {{b.path, QStringLiteral("Permission denied")}};
        // A blocked system copy outranks user failures: the sentence is the system one, and b's
        // failure goes unmentioned.
        QTest::newRow("system before failures") << systemAndFailed << QStringLiteral("Morvane: removed 1 item") + systemTail;

        // What a package installed: the command that removes the package.
        UninstallOutcome packaged = system1;
        // systemPackages maps a blocked path to its package. Then the advice becomes an apt remove
        // of that package instead of naming the path.
        packaged.systemPackages.insert(sys.path, QStringLiteral("kimbet-morvane"));
        QTest::newRow("system copy of a package")
            << packaged
            << QStringLiteral("Morvane: removed 1 item, but a copy in a system folder was installed by a package. Remove "
                              "it with:\nsudo apt remove 'kimbet-morvane'");
        UninstallOutcome mixed = packaged;
        const InstalledComponent local =
            component(QStringLiteral("/usr/local/lib/vst3/Kimbet Morvane.vst3"), InstallDomain::system);
        // A second blocked copy with no package makes the wording plural and lists the apt
        // command, then an rm -r for the other path, each on its own line.
        mixed.systemBlocked.append(local);
        QTest::newRow("system copies, one of a package")
            << mixed
            << QStringLiteral("Morvane: removed 1 item, but copies in system folders need an administrator. Remove them "
                              "with:\nsudo apt remove 'kimbet-morvane'\nsudo rm -r '/usr/local/lib/vst3/Kimbet Morvane.vst3'");
        // Who installed a copy could not be told: the question to dpkg, never
        // a command that deletes it.
        UninstallOutcome untold = system1;
        // An unknown owner turns the advice into a dpkg -S query for the path, never a command
        // that deletes it.
        untold.systemOwnerUnknown = {sys.path};
        QTest::newRow("system copy nobody could tell of")
            << untold
            << QStringLiteral("Morvane: removed 1 item, but could not tell whether a package installed a copy in a "
                              "system folder; it was left in place. Ask the package manager:\ndpkg -S '")
                + sys.path + QLatin1Char('\'');
        UninstallOutcome untoldTwo = untold;
        untoldTwo.systemBlocked.append(local);
        // Two unknown owners give the plural wording and one dpkg -S line per path, in the order
        // the paths were added.
        untoldTwo.systemOwnerUnknown.append(local.path);
        QTest::newRow("two copies nobody could tell of")
            << untoldTwo
            << QStringLiteral("Morvane: removed 1 item, but could not tell whether a package installed copies in system "
                              "folders; they were left in place. Ask the package manager:\ndpkg -S '")
                + sys.path + QStringLiteral("'\ndpkg -S '/usr/local/lib/vst3/Kimbet Morvane.vst3'");
        UninstallOutcome untoldBesidePackaged = mixed;
        // One copy has a package and the other's owner is unknown. The package command comes
        // first, then a second sentence asks dpkg about the other copy.
        untoldBesidePackaged.systemOwnerUnknown = {local.path};
        QTest::newRow("a copy of a package, another nobody could tell of")
            << untoldBesidePackaged
            << QStringLiteral("Morvane: removed 1 item, but a copy in a system folder was installed by a package. Remove "
                              "it with:\nsudo apt remove 'kimbet-morvane'\nCould not tell whether a package installed "
                              "the other copy; it was left in place. Ask the package manager:\ndpkg -S "
                              "'/usr/local/lib/vst3/Kimbet Morvane.vst3'");

        UninstallOutcome failed;
        failed.failed = {{a.path, QStringLiteral("Permission denied")}, {b.path, QStringLiteral("Busy")}};
        failed.stateAfter = leftover;
        // Failures alone list every failed path on its own line, in the order given.
        QTest::newRow("two user failures")
            << failed
            << QStringLiteral("Morvane could not be fully removed. Please delete manually:\n") + a.path
                + QLatin1Char('\n') + b.path;

        UninstallOutcome host = failed;
        // A host block wins over the failures it was built from, and no paths are listed.
        host.blockedByHost = QStringLiteral("Max");
        QTest::newRow("host first")
            << host << QStringLiteral("Close Max to uninstall Morvane. Max keeps the package in use while Max is open.");

        UninstallOutcome cameBack = clean;
        // Nothing failed, yet the rescan still finds a component, so a generic sentence without
        // paths is used.
        cameBack.stateAfter = leftover;
        QTest::newRow("left after the rescan")
            << cameBack << QStringLiteral("Morvane could not be fully removed. Please remove the files manually.");
        UninstallOutcome noRescan = clean;
        // A missing rescan counts like a leftover and gives the same sentence.
        noRescan.stateAfter.reset();
        QTest::newRow("no rescan")
            << noRescan << QStringLiteral("Morvane could not be fully removed. Please remove the files manually.");

        UninstallOutcome userDataOnly = clean;
        userDataOnly.removedUserDataPaths = {QStringLiteral("/home/u/.local/share/Kimbet/morvane")};
        // Removed user data paths add nothing to the sentence.
        QTest::newRow("user data never mentioned") << userDataOnly << QString();
    }

    void sentences()
    {
        QFETCH(UninstallOutcome, outcome);
        QFETCH(QString, sentence);
        // Static, taking the display name apart from the outcome, so no view model is needed.
        const auto chosen = HubViewModel::uninstallSentence(QStringLiteral("Morvane"), outcome);
        QCOMPARE(chosen.value_or(QString()), sentence);
        // Checked separately because value_or alone would not tell an empty sentence that is
        // present from none.
        QCOMPARE(chosen.has_value(), !sentence.isEmpty());
    }

    // A bundle copied into the system folder by hand, whose name differs
    // from a package's bundle only by a letter the service's search reads as
    // a wildcard: UNINSTALL names no package and removes none; the copy, which
    // no package owns, goes like any other.
    void handCopiedBundleLeavesThePackageAlone()
    {
        QString why;
        platform::PackageKitService packages;
        // Skips when PackageKit is absent from the system bus, since owners must come through the
        // service in this test.
        if (!packages.isAvailable())
            QSKIP("no PackageKit on the system bus (scripts/test starts one)");
        if (!installZepra(&why))
            QSKIP(qPrintable(why));
        // The guard removes the hand copy and purges the package however the test ends.
        const auto restore = qScopeGuard(&removeZepra);
        const QString copy = zepraBundle(QStringLiteral("1.5"));
        makeBundle(copy);

        HubViewModel &vm = makeViewModel(&packages, true);
        const Product product = zepra(QStringLiteral("1.5"));
        vm.refreshInstallationStates(QList<Product>{product}, QStringLiteral("test"));
        // Only the hand copy "1.5" matches this product's bundle name, so the scan sees a single
        // system component.
        QCOMPARE(vm.installationState(product).systemComponents().size(), 1);
        vm.requestUninstall(product);
        // Owners are looked up after the request and arrive asynchronously. The wait allows up to
        // a minute for the service.
        QTRY_VERIFY_WITH_TIMEOUT(vm.packageOwners(product.id).value_or(HubViewModel::PackageOwners{}).complete, 60000);
        const HubViewModel::PackageOwners owners = *vm.packageOwners(product.id);
        QVERIFY(owners.viaService);
        QCOMPARE(owners.owners.size(), 1);
        // The one owner entry carries no name and no package id: the service reports no package
        // for the hand copy.
        QVERIFY2(owners.owners.first().name.isEmpty(), qPrintable(owners.owners.first().name));
        QVERIFY(owners.owners.first().packageId.isEmpty());

        // A long timeout covers the service's work. On failure the error message is printed.
        QVERIFY2(hubtest::await(vm.uninstall(product, false), 180000), qPrintable(vm.errorMessage().value_or(QString())));
        // The package and its "1-5" bundle must survive, and no log line may say the service
        // removes a package.
        QVERIFY(hubtest::testPackageInstalled(zepraPackage()));
        QVERIFY(QFileInfo::exists(zepraBundle(QStringLiteral("1-5")) + QStringLiteral("/Contents/Resources/moduleinfo.json")));
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(uninstallLines().filter(QStringLiteral("package service removes")).isEmpty());
    }

    // Without the package service, and as root (who may delete anything):
    // a bundle a package owns is never deleted behind dpkg's back. It stays,
    // and the line gives the command that removes the package.
    void packagedBundleIsLeftToThePackageManager()
    {
        QString why;
        if (!installZepra(&why))
            QSKIP(qPrintable(why));
        const auto restore = qScopeGuard(&removeZepra);
        // No package service here: owners are found without it, as viaService being false confirms
        // below.
        HubViewModel &vm = makeViewModel(nullptr, true);
        const Product product = zepra(QStringLiteral("1-5"));
        const QString user = m_roots.userVst3.first() + QStringLiteral("/Kimbet Hub Test UNZEPRA 1-5.vst3");
        makeBundle(user);
        vm.refreshInstallationStates(QList<Product>{product}, QStringLiteral("test"));
        // Two components: the planted user copy and the packaged bundle in the real system folder.
        QCOMPARE(vm.installationState(product).components.size(), 2);
        vm.requestUninstall(product);
        QTRY_VERIFY(vm.packageOwners(product.id).value_or(HubViewModel::PackageOwners{}).complete);
        const HubViewModel::PackageOwners owners = *vm.packageOwners(product.id);
        QVERIFY(!owners.viaService);
        QCOMPARE(owners.owners.size(), 1);
        QCOMPARE(owners.owners.first().name, zepraPackage());
        // The packaged bundle is marked not deletable, so even a root run leaves it.
        QVERIFY(!owners.owners.first().deletable);

        // Returns false because the system copy stays, while the user copy is still removed.
        QVERIFY(!hubtest::await(vm.uninstall(product, false)));
        QVERIFY(!QFileInfo::exists(user));
        QVERIFY(QFileInfo::exists(zepraBundle(QStringLiteral("1-5")) + QStringLiteral("/Contents/Resources/moduleinfo.json")));
        QVERIFY(hubtest::testPackageInstalled(zepraPackage()));
        QCOMPARE(vm.errorMessage().value_or(QString()),
                 QStringLiteral("ZEPRA: removed 1 item, but a copy in a system folder was installed by a package. Remove "
                                "it with:\nsudo apt remove '")
                     + zepraPackage() + QLatin1Char('\''));
        // The log names the package as the reason the system bundle was left.
        QVERIFY(uninstallLines().contains(QStringLiteral("[Uninstall] zepra: SİLİNEMEDİ (system) → ")
                                          + zepraBundle(QStringLiteral("1-5")) + QStringLiteral(" — Installed by the package ")
                                          + zepraPackage() + QStringLiteral("; left to the package manager.")));
    }

    // A real refusal: the system copy lies in a folder this user cannot
    // write. The user copy goes, the system copy stays whole.
    void refusedSystemCopy()
    {
        // An effective uid of zero is root, for whom the permission change below would refuse
        // nothing.
        if (::geteuid() == 0)
            QSKIP("Running as root: every folder is writable, so no removal can be refused.");
        HubViewModel &vm = makeViewModel();
        const Product morvane = product(QStringLiteral("morvane"), QStringLiteral("Morvane"));
        const QString user = m_roots.userVst3.first() + QStringLiteral("/Kimbet MORVANE.vst3");
        const QString systemFolder = m_roots.systemVst3.first();
        const QString system = systemFolder + QStringLiteral("/Kimbet MORVANE.vst3");
        makeBundle(user);
        makeBundle(system);
        // Write permission is taken from the folder, not the bundle, because deleting an entry
        // needs write access to the folder holding it.
        QFile::setPermissions(systemFolder, QFile::ReadOwner | QFile::ExeOwner);
        // Restores write permission on every exit so the rig can delete the folder afterwards.
        const auto restore = qScopeGuard([&systemFolder] {
            QFile::setPermissions(systemFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });

        // No refresh: the uninstall scans for itself and finds both copies.
        QVERIFY(!hubtest::await(vm.uninstall(morvane, false)));
        QVERIFY(!QFileInfo::exists(user));
        QVERIFY(QFileInfo::exists(system + QStringLiteral("/Contents/binary")));
        QCOMPARE(vm.errorMessage(),
                 std::optional<QString>(QStringLiteral("Morvane: removed 1 item, but a copy in a system folder needs an "
                                                       "administrator to delete:\n")
                                        + system));
        QVERIFY(uninstallLines().contains(QStringLiteral("[Uninstall] morvane: SİLİNEMEDİ (system) → ") + system
                                          + QStringLiteral(" — Permission denied")));
        // After the rescan only the system copy remains.
        QCOMPARE(vm.installationState(morvane).components.size(), 1);
    }
};

HUB_TEST_MAIN(TestUninstall)
#include "tst_uninstall.moc"
