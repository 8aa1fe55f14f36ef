// The device package installer on real folders in the test's home: package
// verification, install and uninstall with signed zips made here, earlier
// installs, the User Library copy and the host test.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFutureWatcher>
#include <QProcess>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QtTest>

#include "BrellTestKit.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "core/FileDigest.h"
#include "core/Product.h"
#include "device/BrellFiles.h"
#include "device/BrellPackage.h"
#include "state/BrellPackageRemover.h"
#include "platform/Paths.h"
#include "platform/RunningApplications.h"
#include "platform/SystemError.h"

using namespace brelltest;
using Failure = BrellPackage::Failure;
using Case = BrellPackage::Failure::Case;

Q_DECLARE_METATYPE(Case)

namespace {

QString sharedRoot() { return platform::Paths::maxPackages(); }
QString userRoot() { return platform::Paths::maxUserPackages(); }
QString stagingFolder() { return QFileInfo(sharedRoot()).path() + QStringLiteral("/.kimbet-staging"); }
QString installed() { return sharedRoot() + QStringLiteral("/Kimbet QUARLO"); }
QString library() { return platform::Paths::music() + QStringLiteral("/Ableton/User Library"); }
QString effectFolder() { return library() + QStringLiteral("/Presets/Audio Effects/Max Audio Effect"); }
QString theCopy() { return effectFolder() + QStringLiteral("/QUARLO.amxd"); }

template<typename F>
std::optional<Failure> failureOf(F &&call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace

class TestBrellPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void versionPattern_data();
    void versionPattern();
    void digestRoutine();
    void hasInstallSource_data();
    void hasInstallSource();
    void source_data();
    void source();
    void installedVersion_data();
    void installedVersion();

    void verification_data();
    void verification();

    void installsSignedZip();
    void misplacedPackageFolder_data();
    void misplacedPackageFolder();
    void refusedArchives_data();
    void refusedArchives();
    void oldPackageIsBackWhenMovingInFails();
    void undescribedPackageIsReplaced();
    void staleStagingItemIsLeftAlone();
    void earlierInstalls();
    void uninstall();

    void userLibraryFromPreferences();
    void userLibraryCopyLifecycle();
    void userLibraryCopyRefusals();

    void hostRunningInMemory();
    void hostRunningForReal();
    void anotherUsersHostIsNotWaitedFor();
    void packageInfoThatIsAPipe();

private:
    // A signed zip of a package made from `files` (and its manifest).
    QString signedZip(const QString &name, const QString &version, const QByteArray &device = QByteArray());

    TestKey m_key;
    TestKey m_otherKey;
    QTemporaryDir m_work;
    platform::MemoryRunningApplications m_applications;
};

void TestBrellPackage::initTestCase()
{
    QVERIFY(m_key.isValid());
    QVERIFY(m_work.isValid());
    platform::RunningApplications::setShared(&m_applications);
}

void TestBrellPackage::cleanupTestCase() { platform::RunningApplications::setShared(nullptr); }

void TestBrellPackage::init()
{
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    qunsetenv(BrellPackage::sourceKey);
    for (const QString &folder : {QFileInfo(sharedRoot()).path(), QFileInfo(userRoot()).path(),
                                  platform::Paths::music(), platform::Paths::config() + QStringLiteral("/Ableton"),
                                  platform::Paths::applicationSupport() + QStringLiteral("/Kimbet")})
        QDir(folder).removeRecursively();
    for (const auto &application : m_applications.runningApplications())
        m_applications.terminate(application.pid);
    BrellFiles::setRenameForTesting({});
    hubtest::clearLog();
}

QString TestBrellPackage::signedZip(const QString &name, const QString &version, const QByteArray &device)
{
    const QString parent = m_work.filePath(name + QStringLiteral("-src"));
    QDir(parent).removeRecursively();
    if (!writePackage(parent + QStringLiteral("/Kimbet QUARLO"), version, device))
        return {};
    const QString zip = m_work.filePath(name + QStringLiteral(".zip"));
    if (!zipFolder(parent, QStringLiteral("Kimbet QUARLO"), zip) || !signFile(m_key, zip))
        return {};
    return zip;
}

// ---- small pieces ----

void TestBrellPackage::versionPattern_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one number") << "1" << true;
    QTest::newRow("three") << "1.2.3" << true;
    QTest::newRow("four") << "10.0.0.7" << true;
    QTest::newRow("six digits") << "123456.0" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("leading zero") << "01.2" << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("seven digits") << "1234567" << false;
    QTest::newRow("suffix") << "1.2-beta" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing line feed") << "1.2\n" << false;
    QTest::newRow("trailing blank") << "1.2 " << false;
}

void TestBrellPackage::versionPattern()
{
    QFETCH(QString, version);
    QFETCH(bool, valid);
    QCOMPARE(BrellPackage::isWellFormedVersion(version), valid);
}

void TestBrellPackage::digestRoutine()
{
    const QString empty = m_work.filePath(QStringLiteral("empty"));
    QVERIFY(writeFile(empty, QByteArray()));
    QCOMPARE(BrellV1::sha256Hex(empty),
             std::optional<QString>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(BrellV1::sha256Hex(m_work.path()), std::nullopt);
    QCOMPARE(BrellV1::sha256Hex(m_work.filePath(QStringLiteral("missing"))), std::nullopt);

    // Pieces smaller than the file, of a size that does not divide it, and
    // larger than it all give the one digest.
    QByteArray bytes;
    for (int i = 0; i < 100003; ++i)
        bytes.append(char(i * 7 + 3));
    const QString file = m_work.filePath(QStringLiteral("bytes"));
    QVERIFY(writeFile(file, bytes));
    for (const qint64 chunk : {qint64(7), qint64(4096), qint64(1) << 20})
        QCOMPARE(FileDigest::sha256Hex(file, chunk, FileDigest::ReadFailure::noDigest), sha256(bytes));
    // A piece size below one byte reads byte by byte rather than failing.
    QCOMPARE(FileDigest::sha256Hex(file, 0, FileDigest::ReadFailure::noDigest), sha256(bytes));
}

void TestBrellPackage::hasInstallSource_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("installer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("device") << "brell" << false << true;
    QTest::newRow("device, any case") << "BrElL" << false << true;
    QTest::newRow("plug-in with installer") << "morvane" << true << true;
    QTest::newRow("nothing to install from") << "quon" << false << false;
    QTest::newRow("near name") << "brell2" << false << false;
}

void TestBrellPackage::hasInstallSource()
{
    QFETCH(QString, id);
    QFETCH(bool, installer);
    QFETCH(bool, expected);
    Product product;
    product.id = id;
    if (installer)
        product.linuxInstallerURL = QUrl(QStringLiteral("https://example.com/x.pkg"));
    QCOMPARE(product.hasInstallSource(), expected);
}

void TestBrellPackage::source_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("localPath"); // empty: the service
    QTest::addColumn<bool>("logged");
    QTest::newRow("unset") << QByteArray() << QString() << false;
    QTest::newRow("blanks only") << QByteArray(" \t ") << QString() << false;
    QTest::newRow("path with blanks around") << QByteArray("  /tmp/q.zip\t") << "/tmp/q.zip" << false;
    QTest::newRow("file URL") << QByteArray("file:///tmp/a%20b.zip") << "/tmp/a b.zip" << false;
    QTest::newRow("web URL") << QByteArray("https://example.com/q.zip") << QString() << true;
    QTest::newRow("relative path") << QByteArray("downloads/q.zip") << QString() << true;
}

void TestBrellPackage::source()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, localPath);
    QFETCH(bool, logged);
    if (!value.isNull())
        qputenv(BrellPackage::sourceKey, value);
    const BrellPackage::Source source = BrellPackage::source();
    QCOMPARE(source, localPath.isEmpty() ? BrellPackage::Source::worker() : BrellPackage::Source::localZip(localPath));
    const bool wroteLine = hubtest::logLines().contains(
        "[BrellPkg] BRELL_PACKAGE_SOURCE is neither a path nor a file URL; installing from the Kimbet service");
    QCOMPARE(wroteLine, logged);
}

void TestBrellPackage::installedVersion_data()
{
    QTest::addColumn<QByteArray>("info"); // empty: no package folder
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QByteArray() << QString();
    QTest::newRow("ours") << infoJson("Kimbet QUARLO", "1.4.0") << "1.4.0";
    QTest::newRow("another package") << infoJson("Kimbet BRELL", "1.4.0") << QString();
    QTest::newRow("leading zero") << infoJson("Kimbet QUARLO", "1.02") << QString();
    QTest::newRow("not JSON") << QByteArray("{") << QString();
    QTest::newRow("version not text") << QByteArray(R"({"name":"Kimbet QUARLO","version":1})") << QString();
}

void TestBrellPackage::installedVersion()
{
    QFETCH(QByteArray, info);
    QFETCH(QString, expected);
    if (!info.isEmpty())
        QVERIFY(writeFile(installed() + QStringLiteral("/package-info.json"), info));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()),
             expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
}

// ---- verification ----

void TestBrellPackage::verification_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("kind"); // -1: passes
    QTest::addColumn<QString>("text");
    const int notThePackage = int(Case::notThePackage);
    const int integrity = int(Case::integrity);
    QTest::newRow("good") << "good" << -1 << "";
    QTest::newRow("upper-case digests") << "upperDigests" << -1 << "";
    QTest::newRow("unlisted link to a listed file") << "linkInside" << -1 << "";
    QTest::newRow("no description") << "noInfo" << notThePackage << "no readable package-info.json";
    QTest::newRow("misnamed") << "misnamed" << notThePackage << "name Kimbet Quarlo";
    QTest::newRow("bad version") << "badVersion" << notThePackage << "version 1.02";
    QTest::newRow("no manifest") << "noManifest" << integrity << "no readable BRELL.manifest.json";
    QTest::newRow("manifest version with a blank")
        << "manifestVersionBlank" << integrity << "manifest names Kimbet QUARLO 1.4.0 ";
    QTest::newRow("manifest package case") << "manifestCase" << integrity << "manifest names kimbet quarlo 1.4.0";
    QTest::newRow("empty files") << "emptyFiles" << integrity << "manifest lists no engine";
    QTest::newRow("description unlisted") << "infoUnlisted" << integrity << "unlisted package-info.json";
    QTest::newRow("manifest lists itself") << "listsManifest" << integrity << "size BRELL.manifest.json";
    QTest::newRow("hidden file") << "hiddenFile" << integrity << "unlisted .DS_Store";
    QTest::newRow("unlisted file in the engine bundle")
        << "bundleExtra" << integrity << "unlisted externals/vexel.mxo/Contents/Resources/extra";
    QTest::newRow("two points in a name") << "dotsInName" << integrity << "path patchers/QUARLO..amxd";
    QTest::newRow("absolute key") << "absoluteKey" << integrity << "path /etc/hostname";
    QTest::newRow("listed folder") << "listedFolder" << integrity << "missing patchers";
    QTest::newRow("listed link") << "listedLink" << integrity << "missing patchers/link.amxd";
    QTest::newRow("listed but absent") << "absent" << integrity << "missing patchers/gone.amxd";
    QTest::newRow("size") << "size" << integrity << "size patchers/QUARLO.amxd";
    QTest::newRow("digest") << "digest" << integrity << "sha256 patchers/QUARLO.amxd";
    QTest::newRow("unlisted link leading out") << "linkOutside" << integrity << "unlisted outside.amxd";
}

void TestBrellPackage::verification()
{
    QFETCH(QString, fault);
    QFETCH(int, kind);
    QFETCH(QString, text);

    const QString folder = m_work.filePath(QStringLiteral("verify/") + fault + QStringLiteral("/Kimbet QUARLO"));
    QDir(QFileInfo(folder).path()).removeRecursively();
    const QString version = QStringLiteral("1.4.0");
    Files files = packageFiles(version);
    QJsonObject manifest = manifestFor(files, version);
    QJsonObject entries = manifest.value("files").toObject();
    const auto setEntries = [&] { manifest.insert("files", entries); };
    const auto entryFor = [](const QByteArray &bytes) {
        return QJsonObject{{"bytes", qint64(bytes.size())}, {"sha256", sha256(bytes)}};
    };

    if (fault == "upperDigests") {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            QJsonObject entry = it.value().toObject();
            entry.insert("sha256", entry.value("sha256").toString().toUpper());
            it.value() = entry;
        }
        setEntries();
    } else if (fault == "misnamed") {
        files.insert("package-info.json", infoJson("Kimbet Quarlo", version));
        manifest = manifestFor(files, version);
    } else if (fault == "badVersion") {
        files.insert("package-info.json", infoJson("Kimbet QUARLO", "1.02"));
        manifest = manifestFor(files, "1.02");
    } else if (fault == "manifestVersionBlank") {
        manifest.insert("version", "1.4.0 ");
    } else if (fault == "manifestCase") {
        manifest.insert("package", "kimbet quarlo");
    } else if (fault == "emptyFiles") {
        entries = {};
        setEntries();
    } else if (fault == "infoUnlisted") {
        entries.remove("package-info.json");
        setEntries();
    } else if (fault == "listsManifest") {
        entries.insert("BRELL.manifest.json", QJsonObject{{"bytes", 1}, {"sha256", sha256("x")}});
        setEntries();
    } else if (fault == "hiddenFile") {
        files.insert(".DS_Store", "finder");
    } else if (fault == "bundleExtra") {
        files.insert("externals/vexel.mxo/Contents/Resources/extra", "more");
    } else if (fault == "dotsInName") {
        files.insert("patchers/QUARLO..amxd", "x");
        entries.insert("patchers/QUARLO..amxd", entryFor("x"));
        setEntries();
    } else if (fault == "absoluteKey") {
        entries.insert("/etc/hostname", entryFor("x"));
        setEntries();
    } else if (fault == "listedFolder") {
        entries.insert("patchers", entryFor(""));
        setEntries();
    } else if (fault == "absent") {
        entries.insert("patchers/gone.amxd", entryFor("x"));
        setEntries();
    } else if (fault == "listedLink") {
        entries.insert("patchers/link.amxd", entryFor(files.value("patchers/QUARLO.amxd")));
        setEntries();
    } else if (fault == "size") {
        files.insert("patchers/QUARLO.amxd", files.value("patchers/QUARLO.amxd") + "!");
    } else if (fault == "digest") {
        QByteArray device = files.value("patchers/QUARLO.amxd");
        device[0] = char(device.at(0) ^ 1);
        files.insert("patchers/QUARLO.amxd", device);
    }

    QVERIFY(writePackage(folder, files, manifest));
    if (fault == "noInfo")
        QVERIFY(QFile::remove(folder + "/package-info.json"));
    if (fault == "noManifest")
        QVERIFY(QFile::remove(folder + "/BRELL.manifest.json"));
    if (fault == "linkInside" || fault == "listedLink")
        QVERIFY(QFile::link("QUARLO.amxd", folder + "/patchers/link.amxd"));
    if (fault == "linkOutside") {
        QVERIFY(writeFile(m_work.filePath("outside-target.amxd"), "elsewhere"));
        QVERIFY(QFile::link(m_work.filePath("outside-target.amxd"), folder + "/outside.amxd"));
    }

    const auto failure = failureOf([&] {
        const BrellPackage::Verified verified = BrellPackage::verify(folder);
        QCOMPARE(verified.version, version);
        QCOMPARE(verified.engineSha256, sha256(files.value(BrellPackage::enginePath)));
        QCOMPARE(verified.fileCount, qint64(entries.size()));
    });
    if (kind < 0) {
        QVERIFY2(!failure, failure ? qPrintable(failure->logText()) : "");
        return;
    }
    QVERIFY2(failure, "verification passed");
    QCOMPARE(failure->logText(), Failure(Case(kind), text).logText());
}

// ---- install ----

void TestBrellPackage::installsSignedZip()
{
    QVERIFY(QDir().mkpath(library()));
    const QString zip = signedZip(QStringLiteral("q140"), QStringLiteral("1.4.0"));
    QVERIFY(!zip.isEmpty());

    const BrellPackage::InstallResult first = BrellPackage::install(zip, sharedRoot());
    QCOMPARE(first.version, QStringLiteral("1.4.0"));
    QCOMPARE(first.replaced, std::nullopt);
    QCOMPARE(first.binarySha256, sha256(packageFiles("1.4.0").value(BrellPackage::enginePath)));
    QCOMPARE(first.userLibraryCopy, QStringLiteral("written"));
    QVERIFY(first.legacy.empty());
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
    QCOMPARE(readFile(theCopy()), packageFiles("1.4.0").value("patchers/QUARLO.amxd"));
    QVERIFY(!QFileInfo::exists(stagingFolder()));
    QVERIFY(QFileInfo::exists(zip)); // the caller's archive stays
    QCOMPARE(hubtest::logLines(),
             QStringList({"[BrellPkg] User Library copy: written",
                          "[BrellPkg] installed 1.4.0 (was none), 4 files, engine sha " + first.binarySha256.left(12)
                              + " at " + installed()}));

    // The same version again replaces the package; the copy is unchanged.
    const BrellPackage::InstallResult again = BrellPackage::install(zip, sharedRoot());
    QCOMPARE(again.replaced, std::optional<QString>(again.version));
    QCOMPARE(again.userLibraryCopy, QStringLiteral("unchanged"));
    // A lower version replaces it too: there is no version comparison.
    const BrellPackage::InstallResult lower =
        BrellPackage::install(signedZip(QStringLiteral("q130"), QStringLiteral("1.3.0")), sharedRoot());
    QCOMPARE(lower.replaced, std::optional<QString>("1.4.0"));
    QCOMPARE(lower.userLibraryCopy, QStringLiteral("replaced"));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.3.0"));
    QCOMPARE(entriesOf(sharedRoot()), QStringList{"Kimbet QUARLO"});
    QVERIFY(!QFileInfo::exists(stagingFolder()));

    const auto missing = failureOf([&] { BrellPackage::install(m_work.filePath("nope.zip"), sharedRoot()); });
    QVERIFY(missing);
    QCOMPARE(*missing, Failure(Case::sourceMissing, "nope.zip"));
}

void TestBrellPackage::misplacedPackageFolder_data()
{
    QTest::addColumn<QString>("inner"); // where the package folder sits inside the zip
    QTest::addColumn<QString>("top");   // what the zip is made of
    QTest::newRow("another name") << "Kimbet QUARLO 2" << "Kimbet QUARLO 2";
    QTest::newRow("one level deeper") << "outer/Kimbet QUARLO" << "outer";
}

void TestBrellPackage::misplacedPackageFolder()
{
    QFETCH(QString, inner);
    QFETCH(QString, top);
    const QString parent = m_work.filePath("misplaced");
    QDir(parent).removeRecursively();
    QVERIFY(writePackage(parent + "/" + inner, "1.4.0"));
    const QString zip = m_work.filePath("misplaced.zip");
    QVERIFY(zipFolder(parent, top, zip));
    QVERIFY(signFile(m_key, zip));

    const auto failure = failureOf([&] { BrellPackage::install(zip, sharedRoot()); });
    QVERIFY(failure);
    QCOMPARE(*failure, Failure(Case::notThePackage, "no Kimbet QUARLO folder in the zip"));
    QVERIFY(entriesOf(sharedRoot()).isEmpty());
    QVERIFY(!QFileInfo::exists(stagingFolder()));
}

void TestBrellPackage::refusedArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<Case>("kind");
    QTest::addColumn<QString>("text"); // for unpacking: the reason the text begins with
    QTest::newRow("link") << "link" << Case::unpackFailed << "not a plain file or folder";
    QTest::newRow("parent step") << "parent" << Case::unpackFailed << "unsafe path";
    QTest::newRow("absolute") << "absolute" << Case::unpackFailed << "unsafe path";
    QTest::newRow("not a zip") << "garbage" << Case::unpackFailed << "archive unreadable";
    QTest::newRow("no signature") << "unsigned" << Case::signature << "unreadable";
    QTest::newRow("signature not base64") << "malformed" << Case::signature << "unreadable";
    QTest::newRow("another key") << "otherKey" << Case::signature << "invalid";
    QTest::newRow("changed after signing") << "tampered" << Case::signature << "invalid";
    QTest::newRow("no usable key") << "noKey" << Case::signature << "requirement";
}

void TestBrellPackage::refusedArchives()
{
    QFETCH(QString, archive);
    QFETCH(Case, kind);
    QFETCH(QString, text);

    QString zip = m_work.filePath(archive + ".zip");
    if (archive == "link") {
        const QString parent = m_work.filePath("linked");
        QDir(parent).removeRecursively();
        QVERIFY(writePackage(parent + "/Kimbet QUARLO", "1.4.0"));
        QVERIFY(QFile::link("/etc", parent + "/Kimbet QUARLO/patchers/etc"));
        QVERIFY(zipFolder(parent, "Kimbet QUARLO", zip, true));
    } else if (archive == "parent") {
        QVERIFY(writeFile(zip, rawZip({{"Kimbet QUARLO/package-info.json", "{}"}, {"Kimbet QUARLO/../../evil", "x"}})));
    } else if (archive == "absolute") {
        QVERIFY(writeFile(zip, rawZip({{"/tmp/kimbet-evil", "x"}})));
    } else if (archive == "garbage") {
        QVERIFY(writeFile(zip, QByteArray("this is no zip at all").repeated(10)));
    } else {
        zip = signedZip(archive, "1.4.0");
        QVERIFY(!zip.isEmpty());
    }
    if (kind == Case::unpackFailed)
        QVERIFY(signFile(m_key, zip));
    if (archive == "unsigned")
        QVERIFY(QFile::remove(zip + ".sig"));
    if (archive == "malformed")
        QVERIFY(writeFile(zip + ".sig", "abc"));
    if (archive == "otherKey")
        QVERIFY(signFile(m_otherKey, zip));
    if (archive == "tampered") {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::Append));
        file.write("!");
    }
    if (archive == "noKey")
        qputenv(PackageSignature::configurationKey, "%%%");

    const auto failure = failureOf([&] { BrellPackage::install(zip, sharedRoot()); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), kind);
    if (kind == Case::unpackFailed)
        QVERIFY2(failure->text().startsWith(text), qPrintable(failure->text()));
    else
        QCOMPARE(failure->text(), text);
    QVERIFY(!QFileInfo::exists(installed()));
    QVERIFY(!QFileInfo::exists(stagingFolder()));
    QVERIFY(!QFileInfo::exists("/tmp/kimbet-evil"));
    QVERIFY(!QFileInfo::exists(QFileInfo(sharedRoot()).path() + "/evil"));
}

void TestBrellPackage::oldPackageIsBackWhenMovingInFails()
{
    BrellPackage::install(signedZip("old", "1.3.0"), sharedRoot());
    const QString zip = signedZip("new", "1.4.0");
    const QString target = installed();
    BrellFiles::setRenameForTesting([target](const QString &from, const QString &to) {
        if (to == target && QFileInfo(QFileInfo(from).path()).fileName().startsWith("new-")) {
            errno = EXDEV;
            return -1;
        }
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    });
    const auto failure = failureOf([&] { BrellPackage::install(zip, sharedRoot()); });
    BrellFiles::setRenameForTesting({});
    QVERIFY(failure);
    QCOMPARE(*failure, Failure(Case::writeFailed, systemText(EXDEV)));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.3.0"));
    QVERIFY(!QFileInfo::exists(stagingFolder()));
}

void TestBrellPackage::undescribedPackageIsReplaced()
{
    QVERIFY(writeFile(installed() + "/leftover.txt", "user's"));
    const BrellPackage::InstallResult result = BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QCOMPARE(result.replaced, std::nullopt);
    QVERIFY(!QFileInfo::exists(installed() + "/leftover.txt"));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
}

void TestBrellPackage::staleStagingItemIsLeftAlone()
{
    QVERIFY(writeFile(stagingFolder() + "/new-1-ABCDEF12/stale", "from a crash"));
    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QCOMPARE(entriesOf(stagingFolder()), QStringList{"new-1-ABCDEF12"});
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
}

void TestBrellPackage::earlierInstalls()
{
    // Shared root: a foreign folder of that name; per-user root: ours.
    const QString foreign = sharedRoot() + "/Kimbet BRELL";
    const QString earlier = userRoot() + "/Kimbet BRELL";
    QVERIFY(writeFile(foreign + "/package-info.json", infoJson("Someone Else", "2.0")));
    QVERIFY(writeFile(earlier + "/package-info.json", infoJson("Kimbet BRELL", "0.9.0")));
    const QString engine = BrellPackage::legacyEngineFolder();
    QVERIFY(writeFile(engine + "/vexel.mxo/Contents/MacOS/vexel", "old engine"));
    QVERIFY(writeFile(engine + "/kimbet-engine.json", R"({"product":"brell"})"));
    QVERIFY(writeFile(engine + "/notes.txt", "the user's"));

    const BrellPackage::InstallResult result = BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    const std::map<QString, QString> expected{{earlier, "removed"},
                                              {engine + "/vexel.mxo", "removed"},
                                              {engine + "/kimbet-engine.json", "removed"}};
    QCOMPARE(result.legacy, expected);
    QVERIFY(QFileInfo::exists(foreign + "/package-info.json"));
    QVERIFY(!QFileInfo::exists(earlier));
    QCOMPARE(entriesOf(engine), QStringList{"notes.txt"});
    QVERIFY(!QFileInfo::exists(QFileInfo(userRoot()).path() + "/.kimbet-staging"));

    QStringList legacyLines;
    for (const QString &line : hubtest::logLines()) {
        if (line.startsWith("[BrellPkg] earlier install "))
            legacyLines.append(line);
    }
    QStringList sorted = legacyLines;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(legacyLines.size(), 3);
    QCOMPARE(legacyLines, sorted);
    QVERIFY(hubtest::logLines().contains("[BrellPkg] " + foreign
                                         + " is not a Kimbet package (no matching package-info.json); left alone"));

    // A marker of another product keeps the old folder whole; the earlier
    // install in the shared root is removed like the per-user one.
    QVERIFY(writeFile(engine + "/vexel.mxo/x", "other"));
    QVERIFY(writeFile(engine + "/kimbet-engine.json", R"({"product":"other"})"));
    QVERIFY(QDir(foreign).removeRecursively());
    QVERIFY(writeFile(foreign + "/package-info.json", infoJson("Kimbet BRELL", "0.9.0")));
    const BrellPackage::InstallResult second = BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QCOMPARE(second.legacy, (std::map<QString, QString>{{foreign, "removed"}}));
    QVERIFY(QFileInfo::exists(engine + "/vexel.mxo/x"));
}

void TestBrellPackage::uninstall()
{
    QVERIFY(QDir().mkpath(library()));
    QCOMPARE(BrellPackage::uninstall(sharedRoot()), false);

    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QVERIFY(QFileInfo::exists(theCopy()));
    QCOMPARE(BrellPackage::uninstall(sharedRoot()), true);
    QVERIFY(!QFileInfo::exists(installed()));
    QVERIFY(!QFileInfo::exists(theCopy()));
    QVERIFY(!QFileInfo::exists(stagingFolder()));
    QVERIFY(hubtest::logLines().contains("[BrellPkg] uninstalled " + installed()));

    // No package, but a copy that is still as written: true once it is removed.
    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QVERIFY(BrellFiles::removeTree(installed(), nullptr));
    QCOMPARE(BrellPackage::uninstall(sharedRoot()), true);
    QCOMPARE(BrellPackage::uninstall(sharedRoot()), false);

    // Through the uninstaller's interface: the same removal.
    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    BrellPackageRemover remover;
    QCOMPARE(remover.uninstall(sharedRoot()), true);
    QVERIFY(!QFileInfo::exists(installed()));
    QCOMPARE(remover.uninstall(sharedRoot()), false);
}

// ---- the User Library copy ----

void TestBrellPackage::userLibraryFromPreferences()
{
    const QString prefs = BrellPackage::livePreferencesFolder();
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::nullopt);
    QCOMPARE(BrellPackage::userLibraryRoot(), library());

    const QString named = m_work.filePath("Tom & Jerry/Live Library");
    QVERIFY(QDir().mkpath(named));
    const auto cfg = [](const QString &path, const QString &name) {
        return QByteArray("<Ableton><UserLibrary><Path Value=\"x\"/>\n<ProjectPath Value=\"") + path.toUtf8()
            + "\" />\n<ProjectName Value=\"" + name.toUtf8() + "\" /></UserLibrary></Ableton>";
    };
    const QString escaped = QString(m_work.filePath("Tom &amp; Jerry"));
    const QString older = prefs + "/Live 11.3.4/Library.cfg";
    const QString newer = prefs + "/Live 12.1/Library.cfg";
    QVERIFY(writeFile(older, cfg(escaped, "Live Library")));
    QVERIFY(writeFile(newer, "<Ableton>no tags here</Ableton>"));
    const auto setTime = [](const QString &path, qint64 secondsAgo) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite)
            && file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    };
    QVERIFY(setTime(older, 100));
    QVERIFY(setTime(newer, 10));
    // The newest file wins even without the tags: then the fallback is used.
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::nullopt);
    QCOMPARE(BrellPackage::userLibraryRoot(), library());

    QVERIFY(setTime(older, 5));
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::optional<QString>(named));
    QCOMPARE(BrellPackage::userLibraryRoot(), named);

    QVERIFY(writeFile(older, cfg(escaped, "Live/Library")));
    QVERIFY(setTime(older, 5));
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::nullopt);
    QVERIFY(writeFile(older, cfg(m_work.filePath("nowhere"), "Library")));
    QVERIFY(setTime(older, 5));
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::nullopt);
    QVERIFY(writeFile(older, cfg("relative/path", "Library")));
    QVERIFY(setTime(older, 5));
    QCOMPARE(BrellPackage::userLibraryFromLivePreferences(prefs), std::nullopt);
}

void TestBrellPackage::userLibraryCopyLifecycle()
{
    const QString package = m_work.filePath("lib-pkg/Kimbet QUARLO");
    QDir(QFileInfo(package).path()).removeRecursively();
    QVERIFY(writePackage(package, "1.4.0", "device one"));

    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), "left: no User Library at " + library());
    QVERIFY(QDir().mkpath(library()));

    // First write: three folders made and recorded outermost first.
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    const QStringList made{library() + "/Presets", library() + "/Presets/Audio Effects", effectFolder()};
    auto record = BrellPackage::readCopyRecord();
    QVERIFY(record);
    QCOMPARE(*record, (BrellPackage::CopyRecord{theCopy(), sha256("device one"), made}));
    QCOMPARE(readFile(theCopy()), QByteArray("device one"));
    QCOMPARE(entriesOf(effectFolder()), QStringList{"QUARLO.amxd"});

    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("unchanged"));

    QVERIFY(writePackage(package, "1.4.0", "device two"));
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("replaced"));
    QCOMPARE(BrellPackage::readCopyRecord()->sha256, sha256("device two"));
    QCOMPARE(BrellPackage::readCopyRecord()->createdFolders, made);
    QCOMPARE(readFile(theCopy()), QByteArray("device two"));

    // The user deletes the copy: written again, the folder list kept.
    QVERIFY(QFile::remove(theCopy()));
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    QCOMPARE(BrellPackage::readCopyRecord()->createdFolders, made);

    // Removal takes the copy and the folders made for it, innermost first.
    QCOMPARE(BrellPackage::removeUserLibraryCopy(), QStringLiteral("removed"));
    QVERIFY(!QFileInfo::exists(library() + "/Presets"));
    QVERIFY(QFileInfo::exists(library()));
    QVERIFY(!BrellPackage::readCopyRecord());
    QVERIFY(!QFileInfo::exists(BrellPackage::copyRecordPath()));
    QVERIFY(hubtest::logLines().contains("[BrellPkg] User Library copy " + theCopy() + ": removed"));

    hubtest::clearLog();
    QCOMPARE(BrellPackage::removeUserLibraryCopy(), QStringLiteral("none"));
    QVERIFY(hubtest::logLines().isEmpty());

    // Gone already: the record and the empty folders still go.
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    QVERIFY(QFile::remove(theCopy()));
    QCOMPARE(BrellPackage::removeUserLibraryCopy(), QStringLiteral("already gone"));
    QVERIFY(!QFileInfo::exists(library() + "/Presets"));

    // Folders that existed before are not recorded and stay.
    QVERIFY(QDir().mkpath(effectFolder()));
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    QCOMPARE(BrellPackage::readCopyRecord()->createdFolders, QStringList());
    QCOMPARE(BrellPackage::removeUserLibraryCopy(), QStringLiteral("removed"));
    QVERIFY(QFileInfo::exists(effectFolder()));
}

void TestBrellPackage::userLibraryCopyRefusals()
{
    const QString package = m_work.filePath("lib-pkg2/Kimbet QUARLO");
    QDir(QFileInfo(package).path()).removeRecursively();
    QVERIFY(writePackage(package, "1.4.0", "device one"));
    QVERIFY(QDir().mkpath(library()));

    // A file the user put there is never overwritten.
    QVERIFY(writeFile(theCopy(), "the user's own"));
    const QString notOurs = "left: " + theCopy() + " is not the copy Kimbet Hub wrote";
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), notOurs);
    QCOMPARE(readFile(theCopy()), QByteArray("the user's own"));
    QVERIFY(QFile::remove(theCopy()));

    // The user edits our copy: install leaves it, uninstall leaves it but
    // forgets the record, so later installs leave it too.
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    QVERIFY(writeFile(theCopy(), "edited by the user"));
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), notOurs);
    QCOMPARE(BrellPackage::removeUserLibraryCopy(), "left: " + theCopy() + " changed since Kimbet Hub wrote it");
    QCOMPARE(readFile(theCopy()), QByteArray("edited by the user"));
    QVERIFY(!BrellPackage::readCopyRecord());
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), notOurs);

    // A record for another path counts as none.
    QVERIFY(QFile::remove(theCopy()));
    BrellPackage::writeCopyRecord(BrellPackage::CopyRecord{"/elsewhere/QUARLO.amxd", sha256("x"), {"/elsewhere"}});
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package), QStringLiteral("written"));
    QCOMPARE(BrellPackage::readCopyRecord()->createdFolders, QStringList());

    // No device file in the package.
    QVERIFY(QFile::remove(package + "/patchers/QUARLO.amxd"));
    QCOMPARE(BrellPackage::writeUserLibraryCopy(package),
             QStringLiteral("left: no patchers/QUARLO.amxd in the package"));

    // A folder in the way of the effect folder.
    QVERIFY(writePackage(package, "1.4.0", "device one"));
    QVERIFY(BrellFiles::removeTree(library() + "/Presets", nullptr));
    BrellPackage::writeCopyRecord(std::nullopt);
    QVERIFY(writeFile(library() + "/Presets/Audio Effects", "a file, not a folder"));
    const QString result = BrellPackage::writeUserLibraryCopy(package);
    QVERIFY2(result.startsWith("left: folder " + effectFolder() + ": "), qPrintable(result));
}

// ---- hosts ----

void TestBrellPackage::hostRunningInMemory()
{
    BrellPackage::install(signedZip("q", "1.3.0"), sharedRoot());
    m_applications.launch("Notes", "org.example.notes");
    m_applications.launch("Ableton Live 12 Suite", "com.ableton.live.12");
    const auto whileLive = failureOf([&] { BrellPackage::install(signedZip("q2", "1.4.0"), sharedRoot()); });
    QVERIFY(whileLive);
    QCOMPARE(*whileLive, Failure(Case::hostRunning, "Ableton Live 12 Suite"));
    const auto uninstalling = failureOf([&] { BrellPackage::uninstall(sharedRoot()); });
    QVERIFY(uninstalling);
    QCOMPARE(*uninstalling, Failure(Case::hostRunning, "Ableton Live 12 Suite"));

    // The uninstaller's way in: the host named in its own failure, nothing touched.
    BrellPackageRemover remover;
    QString host;
    try {
        remover.uninstall(sharedRoot());
    } catch (const DevicePackageHostRunning &running) {
        host = running.host();
    }
    QCOMPARE(host, QStringLiteral("Ableton Live 12 Suite"));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.3.0"));
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.3.0"));
    QVERIFY(!QFileInfo::exists(stagingFolder()));

    // Names and identifiers as the table gives them.
    QCOMPARE(platform::RunningApplications::fromProcessName(7, "Max.exe").bundleIdentifier,
             std::optional<QString>("com.cycling74.Max"));
    QCOMPARE(platform::RunningApplications::fromProcessName(7, "Max.exe").localizedName, QStringLiteral("Max"));
    QCOMPARE(platform::RunningApplications::fromProcessName(7, "Ableton Live 11 Lite.exe").localizedName,
             QStringLiteral("Ableton Live 11 Lite"));
    QVERIFY(!platform::RunningApplications::fromProcessName(7, "MaxMSP").bundleIdentifier);
    QVERIFY(!platform::RunningApplications::fromProcessName(7, "ableton live").bundleIdentifier);
    platform::RunningApplication nameless;
    nameless.bundleIdentifier = QStringLiteral("com.cycling74.Max8");
    QVERIFY(BrellPackage::isHostRunning(nameless));
    QVERIFY(!BrellPackage::isHostRunning(platform::RunningApplication{}));
}

void TestBrellPackage::hostRunningForReal()
{
    // The /proc reader sees a process whose argv[0] is Live's name.
    platform::RunningApplications::setShared(nullptr);
    const auto restore = qScopeGuard([this] { platform::RunningApplications::setShared(&m_applications); });
    QProcess live;
    live.start("bash", {"-c", "exec -a 'Ableton Live 12 Suite' sleep 60"});
    QVERIFY(live.waitForStarted());
    const qint64 pid = live.processId();
    QTRY_VERIFY_WITH_TIMEOUT(platform::ProcRunningApplications::readProcess(pid)
                                 && platform::ProcRunningApplications::readProcess(pid)->localizedName
                                     == "Ableton Live 12 Suite",
                             5000);
    QCOMPARE(platform::ProcRunningApplications::readProcess(pid)->bundleIdentifier,
             std::optional<QString>("com.ableton.live"));

    const QString zip = signedZip("q", "1.4.0");
    const auto failure = failureOf([&] { BrellPackage::install(zip, sharedRoot()); });
    QVERIFY(failure);
    QCOMPARE(*failure, Failure(Case::hostRunning, "Ableton Live 12 Suite"));
    QVERIFY(!QFileInfo::exists(installed()));

    // While observed, its end is reported within the poll.
    auto &applications = platform::RunningApplications::shared();
    QSignalSpy ended(&applications, &platform::RunningApplications::applicationTerminated);
    applications.beginObserving();
    live.kill();
    live.waitForFinished();
    bool seen = false;
    for (int i = 0; i < 40 && !seen; ++i) {
        QTest::qWait(100);
        for (const auto &arguments : ended)
            seen = seen || arguments.at(0).value<platform::RunningApplication>().pid == pid;
    }
    applications.endObserving();
    QVERIFY(seen);
}

// Another user's Max never reads this user's packages folder: it neither
// holds the install nor is listed.
void TestBrellPackage::anotherUsersHostIsNotWaitedFor()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a process as another user");
    platform::RunningApplications::setShared(nullptr);
    const auto restore = qScopeGuard([this] { platform::RunningApplications::setShared(&m_applications); });
    QProcess foreign;
    foreign.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    foreign.start("bash", {"-c", "exec -a Max sleep 60"});
    QVERIFY(foreign.waitForStarted());
    const auto stop = qScopeGuard([&foreign] {
        foreign.kill();
        foreign.waitForFinished();
    });
    const qint64 pid = foreign.processId();
    // Wait until the process runs as "Max" (after its exec), as seen from /proc.
    const auto runsAsMax = [pid] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("Max");
    };
    QTRY_VERIFY_WITH_TIMEOUT(runsAsMax(), 5000);
    QVERIFY(!platform::ProcRunningApplications::readProcess(pid));
    const auto listed = platform::RunningApplications::shared().runningApplications();
    QVERIFY(std::none_of(listed.begin(), listed.end(), [pid](const auto &a) { return a.pid == pid; }));

    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
}

// A named pipe where the description belongs is not a description, and
// reading it never waits for a writer.
void TestBrellPackage::packageInfoThatIsAPipe()
{
    QVERIFY(QDir().mkpath(installed()));
    const QString info = installed() + QStringLiteral("/package-info.json");
    QCOMPARE(::mkfifo(QFile::encodeName(info).constData(), 0644), 0);
    QFuture<std::optional<QString>> reading =
        QtConcurrent::run([] { return BrellPackage::installedVersion(sharedRoot()); });
    QFutureWatcher<std::optional<QString>> watcher;
    watcher.setFuture(reading);
    const bool ended = QTest::qWaitFor([&] { return reading.isFinished(); }, 3000);
    if (!ended) {
        // Let the blocked open go, so the test ends either way.
        const int writer = ::open(QFile::encodeName(info).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        reading.waitForFinished();
    }
    QVERIFY2(ended, "reading a pipe at package-info.json blocked");
    QCOMPARE(reading.result(), std::optional<QString>());
    BrellPackage::install(signedZip("q", "1.4.0"), sharedRoot());
    QCOMPARE(BrellPackage::installedVersion(sharedRoot()), std::optional<QString>("1.4.0"));
}

HUB_TEST_MAIN(TestBrellPackage)
#include "tst_brellpackage.moc"
