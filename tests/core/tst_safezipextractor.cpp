// The package unpacker: zips made by `zip` and by a small writer of our own
// that sets any kind, mode, flag or CRC a hostile archive might carry.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../samples/data/ZipWriter.h"
#include "HubTestHome.h"
#include "core/SafeZipExtractor.h"

using Reason = SafeZipExtractor::Reason;
using Caps = SafeZipExtractor::Caps;

namespace {

// Zip host codes for the "made by" byte; only for the Unix one does makeZip put a mode in the high
// 16 bits of the external attributes.
constexpr quint8 unixSystem = 3;
constexpr quint8 dosSystem = 0;

// One archive member as makeZip writes it; the defaults describe a deflated regular file with mode
// 0644. crc and declaredSize let a row write values that disagree with the data.
struct Entry
{
    QByteArray name;
    QByteArray data;
    // 8 is DEFLATE and 0 is stored; other values test unsupported methods.
    quint16 method = 8;
    quint8 system = unixSystem;
    quint32 mode = 0100644;   // Unix mode (high 16 bits of the attributes)
    // Low 16 bits of the external attributes; for non-Unix entries they are the whole value.
    quint32 dosAttributes = 0;
    quint16 flags = 0;
    std::optional<quint32> crc;        // else the real one
    std::optional<qint64> declaredSize; // else the real one
};

// A deflated entry whose mode's type bits decide what the extractor sees; for example, 0120777 is
// a symbolic link and 020644 a character device.
Entry file(const QByteArray &name, const QByteArray &data, quint32 mode = 0100644)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.mode = mode;
    return e;
}

// Stored with no data and a directory mode. Any trailing slash comes from the caller, so
// "pkg/dosdir" is written without one.
Entry folder(const QByteArray &name, quint32 mode = 040755)
{
    Entry e;
    e.name = name;
    e.method = 0;
    e.mode = mode;
    return e;
}

// A plain zip (no zip64) with exactly the fields the entries ask for.
QByteArray makeZip(const QList<Entry> &entries)
{
    QList<ziptest::Item> items;
    for (const Entry &e : entries) {
        ziptest::Item item = ziptest::file(e.name, e.data, e.method);
        item.flags = e.flags;
        item.crc = e.crc;
        // The 32-bit zip size field takes only the low 32 bits of declaredSize.
        if (e.declaredSize)
            item.declaredSize = quint32(*e.declaredSize);
        item.madeBySystem = e.system;
        // For Unix entries the mode fills the high half above the DOS bits: 0100644 becomes
        // 0x81A40000.
        item.externalAttributes = e.system == unixSystem ? (e.mode << 16) | e.dosAttributes : e.dosAttributes;
        items.append(item);
    }
    return ziptest::build(items);
}

// Empty permissions leave the mode the file got on creation; otherwise the mode is set after
// closing.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return permissions == QFileDevice::Permissions() || f.setPermissions(permissions);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry under root, hidden ones included, as sorted relative paths, so two trees compare as
// plain lists.
QStringList listing(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// lstat does not follow links, so a link is judged by its own entry. A missing path gives 0, and
// the mask drops the type bits.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The program's exit code, or -1 when it has not finished within 30 seconds or did not exit
// normally.
int run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Deterministic bytes from a seed: one linear congruential step per byte, so equal seeds give
// identical files.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text-like runs, half noise: DEFLATE gets work of both kinds.
        bytes[i] = (i / 4096) % 2 ? char(x >> 24) : char('a' + (i % 23));
    }
    return bytes;
}

} // namespace

class TestSafeZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goodArchiveMatchesUnzip();
    void refusals_data();
    void refusals();
    void modesAreNormalised();
    void metadataFolderIsSkipped();
    void destinationMustBeAnEmptyFolder();
    void missingArchiveIsUnreadable();

private:
    // Writes makeZip's bytes into the test folder; an empty string means the write failed.
    QString zipPath(const QList<Entry> &entries, const QString &name = QStringLiteral("crafted.zip"));

    QTemporaryDir m_folder;
    // Default package caps, used wherever a test does not set its own limits.
    Caps m_caps = Caps::packageDefaults();
};

void TestSafeZipExtractor::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The whole test case is skipped without the real tools, since goodArchiveMatchesUnzip and
    // metadataFolderIsSkipped depend on them.
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QSKIP("zip and unzip are needed (scripts/setup installs them)");
}

QString TestSafeZipExtractor::zipPath(const QList<Entry> &entries, const QString &name)
{
    const QString path = m_folder.filePath(name);
    if (!writeFile(path, makeZip(entries)))
        return {};
    return path;
}

void TestSafeZipExtractor::goodArchiveMatchesUnzip()
{
    const QString source = m_folder.filePath(QStringLiteral("good-source"));
    // The tree has five folders, one of them empty, an empty file, a dot file, two executables
    // with different group bits and a file of over three MiB.
    QVERIFY(QDir().mkpath(source + "/Kimbet QUARLO/externals/vexel/bin"));
    QVERIFY(QDir().mkpath(source + "/Kimbet QUARLO/empty folder"));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/package-info.json", R"({"name":"Kimbet QUARLO","version":"1.4.0"})"));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/externals/vexel/bin/vexel", pattern(3 * 1024 * 1024 + 11, 1),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/externals/vexel/run.sh", "#!/bin/sh\nexit 0\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/empty.txt", {}));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/.hidden", "dot file"));
    QVERIFY(writeFile(source + "/Kimbet QUARLO/stored.bin", pattern(600000, 2)));

    const QString zip = m_folder.filePath(QStringLiteral("good.zip"));
    // -X leaves out extra attribute fields, and -n .bin stores .bin files uncompressed, so the
    // archive holds both stored and deflated entries.
    QCOMPARE(run(QStringLiteral("zip"), {"-q", "-r", "-X", zip, "Kimbet QUARLO", "-n", ".bin"}, source), 0);

    const QString ours = m_folder.filePath(QStringLiteral("good-ours"));
    const QString theirs = m_folder.filePath(QStringLiteral("good-unzip"));
    const auto checked = SafeZipExtractor::check(zip, m_caps);
    QVERIFY2(checked.ok(), qPrintable(checked.detail));
    // check must not create the destination; only extract writes anything.
    QVERIFY(!QFileInfo::exists(ours));
    const auto result = SafeZipExtractor::extract(zip, ours, m_caps);
    QVERIFY2(result.ok(), qPrintable(result.detail));
    // unzip's output is the reference tree that the extractor's result is compared against, path
    // by path and byte by byte.
    QCOMPARE(run(QStringLiteral("unzip"), {"-q", zip, "-d", theirs}, m_folder.path()), 0);

    const QStringList paths = listing(theirs);
    QCOMPARE(listing(ours), paths);
    qint64 bytes = 0;
    qint64 files = 0;
    for (const QString &path : paths) {
        const QFileInfo info(ours + "/" + path);
        QVERIFY(!info.isSymLink());
        if (info.isDir()) {
            // Folders come out 0755 whatever mode they had in the archive.
            QCOMPARE(modeOf(info.filePath()), mode_t(0755));
            continue;
        }
        ++files;
        bytes += info.size();
        QCOMPARE(readFile(info.filePath()), readFile(theirs + "/" + path));
        // Any execute bit in unzip's copy means the extractor must write 0755; no execute bit
        // means 0644.
        const bool executable = modeOf(theirs + "/" + path) & 0111;
        QCOMPARE(modeOf(info.filePath()), executable ? mode_t(0755) : mode_t(0644));
    }
    QCOMPARE(modeOf(ours + "/Kimbet QUARLO/externals/vexel/bin/vexel"), mode_t(0755));
    QCOMPARE(modeOf(ours + "/Kimbet QUARLO/package-info.json"), mode_t(0644));
    QCOMPARE(result.files, files);
    QCOMPARE(result.bytes, bytes);
    // Five folders: the top folder, externals, vexel, bin and the empty folder.
    QCOMPARE(result.folders, 5);
    // Check mode saw the same archive.
    QCOMPARE(checked.files, result.files);
    QCOMPARE(checked.bytes, result.bytes);
    QCOMPARE(checked.folders, result.folders);
}

void TestSafeZipExtractor::refusals_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<qint64>("maxEntries");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("mentions");

    // Defaults for rows that do not test a cap: 1000 entries and 1 GiB, far above what the other
    // rows need.
    const qint64 many = 1000;
    const qint64 big = qint64(1) << 30;
    const QByteArray text = "text of a plain file\n";
    const Entry good = file("pkg/good.txt", text.repeated(500));
    Entry link = file("pkg/link", "/etc/passwd", 0120777);
    Entry device = file("pkg/dev", {}, 020644);
    Entry block = file("pkg/disk", {}, 060644);
    Entry fifo = file("pkg/fifo", {}, 010644);
    Entry socket = file("pkg/socket", {}, 0140644);
    Entry unknownKind = file("pkg/odd", "x", 0170644);
    Entry badCrc = file("pkg/z-last.txt", text);
    // A CRC that cannot match the text. The entry comes last, so the earlier entries are read
    // before the mismatch shows.
    badCrc.crc = 0xDEADBEEF;
    Entry encrypted = file("pkg/secret.txt", text);
    // General-purpose bit 0 marks the entry as encrypted.
    encrypted.flags = 0x0001;
    Entry bzip = file("pkg/b.bz2", text);
    // A method number the extractor does not read; the detail must name it.
    bzip.method = 12;
    Entry storedLie = file("pkg/short.txt", text);
    storedLie.method = 0;
    // The stored entry claims five more bytes than it holds. The deflated one below has a stream
    // that ends five bytes short of its claim.
    storedLie.declaredSize = text.size() + 5;
    Entry deflateLie = file("pkg/long.txt", text);
    deflateLie.declaredSize = text.size() + 5;
    Entry deflateShort = file("pkg/shorter.txt", text.repeated(4));
    // Declares 10 bytes, but the stream inflates to 84 (four copies of the 21-byte text).
    deflateShort.declaredSize = 10;
    // A folder entry whose mode says symbolic link.
    Entry folderLink = folder("pkg/dir/", 0120755);
    // An entry with a directory mode that still carries data.
    Entry folderWithData = file("pkg/d", "data", 040755);

    // Zero means the default, so each row overrides only the cap it tests.
    const auto row = [&](const char *name, QList<Entry> entries, Reason reason, const char *mentions,
                         qint64 maxEntries = 0, qint64 maxBytes = 0) {
        QTest::newRow(name) << entries << (maxEntries ? maxEntries : many) << (maxBytes ? maxBytes : big)
                            << int(reason) << QString::fromLatin1(mentions);
    };
    row("link entry", {good, link}, Reason::specialEntry, "pkg/link");
    row("link as a folder", {good, folderLink}, Reason::specialEntry, "symbolic link");
    row("character device", {device, good}, Reason::specialEntry, "device");
    row("block device", {good, block}, Reason::specialEntry, "device");
    row("FIFO", {good, fifo}, Reason::specialEntry, "FIFO");
    row("socket", {good, socket}, Reason::specialEntry, "socket");
    row("unknown kind", {good, unknownKind}, Reason::specialEntry, "unknown kind");
    row("parent path", {good, file("../x", text)}, Reason::unsafePath, "../x");
    row("parent inside", {good, file("pkg/../../x", text)}, Reason::unsafePath, "pkg/../../x");
    row("absolute path", {good, file("/etc/x", text)}, Reason::unsafePath, "/etc/x");
    row("parent folder entry", {good, folder("../")}, Reason::unsafePath, "../");
    row("absolute folder entry", {good, folder("/tmp/x/")}, Reason::unsafePath, "/tmp/x/");
    // The backslash form is refused as unsafe too; the detail need only mention "evil".
    row("backslash parent", {good, file("..\\evil", text)}, Reason::unsafePath, "evil");
    // The reader reads "." components as unzip does, so this names pkg/good.txt again.
    row("dot component", {good, file("pkg/./good.txt", text)}, Reason::duplicatePath, "appears twice");
    row("duplicate name", {good, file("pkg/good.txt", "other")}, Reason::duplicatePath, "appears twice");
    row("duplicate once normalised", {good, file("pkg//good.txt", "other")}, Reason::duplicatePath,
        "appears twice");
    // Two explicit entries for one folder are refused even though they would create the same
    // thing.
    row("duplicate folder entry", {folder("pkg/"), good, folder("pkg/")}, Reason::duplicatePath, "appears twice");
    // An explicit folder entry, then a file of the same name; the next row makes the clash through
    // a path that implies a folder.
    row("file and folder entry", {folder("pkg/good.txt/"), good}, Reason::duplicatePath, "both a file and a folder");
    row("file and implied folder", {good, file("pkg/good.txt/inner", text)}, Reason::duplicatePath,
        "both a file and a folder");
    row("folder kind with data", {good, folderWithData}, Reason::unreadable, "folder with content");
    row("damaged CRC", {good, file("pkg/also.txt", text), badCrc}, Reason::crcMismatch, "z-last.txt");
    row("encrypted entry", {good, encrypted}, Reason::encrypted, "secret.txt");
    row("unsupported method", {good, bzip}, Reason::unsupportedMethod, "method 12");
    row("stored sizes differ", {good, storedLie}, Reason::unreadable, "short.txt");
    row("DEFLATE ends early", {good, deflateLie}, Reason::unreadable, "long.txt");
    row("DEFLATE gives more", {good, deflateShort}, Reason::unreadable, "more data than");
    // Four entries against a cap of three; the detail must state the count.
    row("over the entry cap", {good, file("pkg/a", "a"), file("pkg/b", "b"), folder("pkg/")}, Reason::tooManyEntries,
        "4 entries", 3);
    // The cap is one byte short of the total: 10500 plus 4000 makes 14500 bytes against a limit of
    // 14499.
    row("over the byte cap", {good, file("pkg/big", QByteArray(4000, 'x'))}, Reason::tooManyBytes, "pkg/big", 0,
        good.data.size() + 3999);
}

void TestSafeZipExtractor::refusals()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(qint64, maxEntries);
    QFETCH(qint64, maxBytes);
    QFETCH(int, reason);
    QFETCH(QString, mentions);
    // Caps is aggregate-initialised with the entry limit first and the byte limit second.
    const Caps caps{maxEntries, maxBytes};
    const QString zip = zipPath(entries);
    QVERIFY(!zip.isEmpty());

    // check is run first, and extract must then give the same reason and identical detail text.
    const auto checked = SafeZipExtractor::check(zip, caps);
    QCOMPARE(int(checked.reason), reason);
    QVERIFY2(checked.detail.startsWith(SafeZipExtractor::reasonText(checked.reason)), qPrintable(checked.detail));
    QVERIFY2(checked.detail.contains(mentions), qPrintable(checked.detail));

    // Into an empty folder that exists: it stays, empty.
    const QString existing = m_folder.filePath(QStringLiteral("refused-existing"));
    QVERIFY(QDir().mkpath(existing));
    const auto extracted = SafeZipExtractor::extract(zip, existing, caps);
    QCOMPARE(int(extracted.reason), reason);
    QCOMPARE(extracted.detail, checked.detail);
    // Nothing may be written into the existing destination before the refusal.
    QCOMPARE(listing(existing), QStringList());
    QVERIFY(QDir().rmdir(existing));

    // Into a folder made for it: it is taken away again.
    const QString fresh = m_folder.filePath(QStringLiteral("refused-fresh"));
    // This destination does not exist beforehand, so extract creates it.
    QCOMPARE(int(SafeZipExtractor::extract(zip, fresh, caps).reason), reason);
    QVERIFY(!QFileInfo::exists(fresh));
}

void TestSafeZipExtractor::modesAreNormalised()
{
    Entry dosFile = file("pkg/dos.exe", "MZ");
    dosFile.system = dosSystem;
    // DOS attribute 0x20 is the archive bit and 0x10 the directory bit; neither carries a Unix
    // mode.
    dosFile.dosAttributes = 0x20;
    Entry dosFolder = folder("pkg/dosdir");
    dosFolder.system = dosSystem;
    dosFolder.dosAttributes = 0x10;
    Entry bareMode = file("pkg/bare", "no kind bits", 0755); // mode without a type: a plain file
    const QString zip = zipPath({
        file("pkg/setuid", "a", 0104755),
        file("pkg/setgid", "b", 0102711),
        file("pkg/private", "c", 0100600),
        file("pkg/world", "d", 0100666),
        file("pkg/sticky", "e", 0101644),
        folder("pkg/secret/", 040700),
        folder("pkg/sticky-dir/", 041777),
        dosFile,
        dosFolder,
        bareMode,
    });
    const QString out = m_folder.filePath(QStringLiteral("modes"));
    const auto result = SafeZipExtractor::extract(zip, out, m_caps);
    QVERIFY2(result.ok(), qPrintable(result.detail));
    // setuid, setgid and sticky bits are dropped. Any execute bit gives 0755, otherwise 0644, and
    // folders get 0755 even from 0700.
    QCOMPARE(modeOf(out + "/pkg/setuid"), mode_t(0755));
    QCOMPARE(modeOf(out + "/pkg/setgid"), mode_t(0755));
    QCOMPARE(modeOf(out + "/pkg/private"), mode_t(0644));
    QCOMPARE(modeOf(out + "/pkg/world"), mode_t(0644));
    QCOMPARE(modeOf(out + "/pkg/sticky"), mode_t(0644));
    QCOMPARE(modeOf(out + "/pkg/secret"), mode_t(0755));
    QCOMPARE(modeOf(out + "/pkg/sticky-dir"), mode_t(0755));
    QCOMPARE(modeOf(out + "/pkg/dos.exe"), mode_t(0644));
    QVERIFY(QFileInfo(out + "/pkg/dosdir").isDir());
    // A mode with no type bits is read as a regular file, and its execute bits still give 0755.
    QCOMPARE(modeOf(out + "/pkg/bare"), mode_t(0755));
    // The destination folder that extract created gets 0755 as well.
    QCOMPARE(modeOf(out), mode_t(0755));
    QCOMPARE(readFile(out + "/pkg/setuid"), QByteArray("a"));
}

void TestSafeZipExtractor::metadataFolderIsSkipped()
{
    // `zip --symlinks` stores a real link; inside "__MACOSX/" nothing is looked at or written.
    const QString source = m_folder.filePath(QStringLiteral("mac-source"));
    QVERIFY(QDir().mkpath(source + "/__MACOSX/pkg"));
    QVERIFY(QDir().mkpath(source + "/pkg"));
    QVERIFY(writeFile(source + "/pkg/device.amxd", "device"));
    QVERIFY(writeFile(source + "/__MACOSX/pkg/._device.amxd", "resource fork"));
    // With --symlinks, zip stores the link itself rather than the file it points to.
    QVERIFY(QFile::link(QStringLiteral("device.amxd"), source + "/__MACOSX/pkg/alias"));
    const QString zip = m_folder.filePath(QStringLiteral("mac.zip"));
    QCOMPARE(run(QStringLiteral("zip"), {"-q", "-r", "--symlinks", zip, "pkg", "__MACOSX"}, source), 0);

    const QString out = m_folder.filePath(QStringLiteral("mac-out"));
    const auto result = SafeZipExtractor::extract(zip, out, m_caps);
    QVERIFY2(result.ok(), qPrintable(result.detail));
    // Nothing under the metadata folder reaches disk or the file count; only pkg and its one file
    // remain.
    QCOMPARE(listing(out), QStringList({"pkg", "pkg/device.amxd"}));
    QCOMPARE(result.files, 1);

    // The same link outside that folder refuses the archive.
    QVERIFY(QFile::link(QStringLiteral("device.amxd"), source + "/pkg/alias"));
    const QString linked = m_folder.filePath(QStringLiteral("linked.zip"));
    QCOMPARE(run(QStringLiteral("zip"), {"-q", "-r", "--symlinks", linked, "pkg"}, source), 0);
    const auto refused = SafeZipExtractor::check(linked, m_caps);
    QCOMPARE(refused.reason, Reason::specialEntry);
    QVERIFY2(refused.detail.contains(QLatin1String("\"pkg/alias\" is a symbolic link")), qPrintable(refused.detail));
    const QString linkedOut = m_folder.filePath(QStringLiteral("linked-out"));
    QCOMPARE(SafeZipExtractor::extract(linked, linkedOut, m_caps).reason, Reason::specialEntry);
    // The refused extract leaves no destination folder behind.
    QVERIFY(!QFileInfo::exists(linkedOut));
}

void TestSafeZipExtractor::destinationMustBeAnEmptyFolder()
{
    const QString zip = zipPath({file("pkg/a.txt", "a")}, QStringLiteral("small.zip"));

    const QString occupied = m_folder.filePath(QStringLiteral("occupied"));
    QVERIFY(QDir().mkpath(occupied));
    QVERIFY(writeFile(occupied + "/.keep", "mine"));
    // A hidden file is enough to make the folder count as not empty, and that file is left
    // untouched.
    auto result = SafeZipExtractor::extract(zip, occupied, m_caps);
    QCOMPARE(result.reason, Reason::destinationUnusable);
    QVERIFY(result.detail.contains(QLatin1String("not empty")));
    QCOMPARE(listing(occupied), QStringList({".keep"}));

    const QString target = m_folder.filePath(QStringLiteral("link-target"));
    QVERIFY(QDir().mkpath(target));
    const QString link = m_folder.filePath(QStringLiteral("link-to-folder"));
    QVERIFY(QFile::link(target, link));
    // A link to an empty folder is refused, and nothing is written through it.
    QCOMPARE(SafeZipExtractor::extract(zip, link, m_caps).reason, Reason::destinationUnusable);
    QCOMPARE(listing(target), QStringList());

    const QString aFile = m_folder.filePath(QStringLiteral("a-file"));
    QVERIFY(writeFile(aFile, "x"));
    // A file in the way and a destination whose parent is missing are both refused as unusable.
    QCOMPARE(SafeZipExtractor::extract(zip, aFile, m_caps).reason, Reason::destinationUnusable);
    QCOMPARE(SafeZipExtractor::extract(zip, m_folder.filePath(QStringLiteral("no/such/parent")), m_caps).reason,
             Reason::destinationUnusable);

    const QString empty = m_folder.filePath(QStringLiteral("empty-destination"));
    QVERIFY(QDir().mkpath(empty));
    // An existing empty folder is accepted and receives the archive's tree.
    result = SafeZipExtractor::extract(zip, empty, m_caps);
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QCOMPARE(readFile(empty + "/pkg/a.txt"), QByteArray("a"));
}

void TestSafeZipExtractor::missingArchiveIsUnreadable()
{
    const QString garbage = m_folder.filePath(QStringLiteral("garbage.zip"));
    QVERIFY(writeFile(garbage, QByteArray(4000, 'g')));
    // A missing file and 4000 bytes of filler that is not a zip both count as unreadable.
    QCOMPARE(SafeZipExtractor::check(m_folder.filePath(QStringLiteral("missing.zip")), m_caps).reason,
             Reason::unreadable);
    QCOMPARE(SafeZipExtractor::check(garbage, m_caps).reason, Reason::unreadable);
    const QString out = m_folder.filePath(QStringLiteral("garbage-out"));
    // extract fails the same way and does not leave its fresh destination behind.
    QCOMPARE(SafeZipExtractor::extract(garbage, out, m_caps).reason, Reason::unreadable);
    QVERIFY(!QFileInfo::exists(out));
}

HUB_TEST_MAIN(TestSafeZipExtractor)
#include "tst_safezipextractor.moc"
