#include "core/SafeZipExtractor.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStringList>

#include "core/HubPackArchive.h"
#include "platform/SystemError.h"

namespace {

using Reason = SafeZipExtractor::Reason;
// Pieces in which entries are read and decoded.
constexpr qint64 pieceBytes = 256 * 1024;

constexpr quint8 systemUnix = 3;
constexpr quint8 systemOSX = 19;
constexpr quint32 dosDirectory = 0x10;

// Thrown inside this file only; every public call turns it into a Result.
struct Refusal
{
    Reason reason;
    QString detail;
};

[[noreturn]] void refuse(Reason reason, const QString &what)
{
    throw Refusal{reason, SafeZipExtractor::reasonText(reason) + QStringLiteral(": ") + what};
}

// An archive's own name for a log line: control characters spelled out.
QString shown(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// One entry that will be written.
struct Item
{
    HubPackEntry entry;
    QStringList parts; // the path's components
    bool folder = false;
    mode_t mode = 0644;
};

struct Plan
{
    QList<Item> folders;
    QList<Item> files;
    qint64 folderCount = 0; // explicit and implied folders
    qint64 bytes = 0;
};

// The Unix mode the entry carries, when its maker stored one.
std::optional<quint32> unixMode(const HubPackEntry &entry)
{
    if (entry.madeBySystem != systemUnix && entry.madeBySystem != systemOSX)
        return std::nullopt;
    return entry.externalAttributes >> 16;
}

// Sorts an entry into folder or file; refuses every other kind.
bool isFolderEntry(const HubPackEntry &entry, bool namedAsFolder)
{
    if (const auto mode = unixMode(entry)) {
        switch (*mode & S_IFMT) {
        case 0:
        case S_IFREG:
            return namedAsFolder;
        case S_IFDIR:
            return true;
        case S_IFLNK:
            refuse(Reason::specialEntry, shown(entry.path) + QStringLiteral(" is a symbolic link"));
        case S_IFCHR:
        case S_IFBLK:
            refuse(Reason::specialEntry, shown(entry.path) + QStringLiteral(" is a device"));
        case S_IFIFO:
            refuse(Reason::specialEntry, shown(entry.path) + QStringLiteral(" is a FIFO"));
        case S_IFSOCK:
            refuse(Reason::specialEntry, shown(entry.path) + QStringLiteral(" is a socket"));
        default:
            refuse(Reason::specialEntry, shown(entry.path) + QStringLiteral(" has an unknown kind (mode 0")
                                             + QString::number(*mode, 8) + QStringLiteral(")"));
        }
    }
    return namedAsFolder || (entry.externalAttributes & dosDirectory);
}

// Judges the whole archive from its central directory.
Plan plan(const QString &zipPath, const SafeZipExtractor::Caps &caps)
{
    if (!QFileInfo(zipPath).isFile())
        refuse(Reason::unreadable, QFileInfo(zipPath).fileName() + QStringLiteral(" is not a file"));

    HubPackArchive::DirectoryReport report;
    QList<HubPackEntry> entries;
    try {
        entries = HubPackArchive::all(zipPath, &report);
    } catch (const HubPackArchive::Failure &failure) {
        refuse(Reason::unreadable, failure.description());
    } catch (const HubPackArchive::FileError &error) {
        refuse(Reason::unreadable, error.description());
    }

    if (report.headers > caps.maxEntries || report.declaredEntries > caps.maxEntries)
        refuse(Reason::tooManyEntries, QString::number(qMax(report.headers, report.declaredEntries))
                                           + QStringLiteral(" entries, at most ")
                                           + QString::number(caps.maxEntries) + QStringLiteral(" allowed"));
    if (report.headers != report.declaredEntries)
        refuse(Reason::unreadable, QStringLiteral("the directory lists ") + QString::number(report.declaredEntries)
                                       + QStringLiteral(" entries but holds ") + QString::number(report.headers));
    if (!report.encrypted.isEmpty())
        refuse(Reason::encrypted, shown(report.encrypted.first()));
    if (!report.unsafe.isEmpty())
        refuse(Reason::unsafePath, shown(report.unsafe.first()));
    if (!report.oversized.isEmpty())
        refuse(Reason::unreadable, shown(report.oversized.first()) + QStringLiteral(" has no readable size"));

    Plan result;
    QSet<QString> files;
    QSet<QString> folders;        // folder entries
    QSet<QString> impliedFolders; // parents of every entry

    const auto consider = [&](const HubPackEntry &entry, bool namedAsFolder) {
        if (!HubPackArchive::isSafeEntryPath(entry.path))
            refuse(Reason::unsafePath, shown(entry.path));
        Item item;
        item.entry = entry;
        item.parts = entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (item.parts.isEmpty())
            refuse(Reason::unsafePath, shown(entry.path));
        if (item.parts.first() == QLatin1String("__MACOSX"))
            return;
        item.folder = isFolderEntry(entry, namedAsFolder);
        const QString path = item.parts.join(QLatin1Char('/'));
        for (qsizetype i = 1; i < item.parts.size(); ++i)
            impliedFolders.insert(item.parts.mid(0, i).join(QLatin1Char('/')));

        if (item.folder) {
            if (entry.bytes != 0)
                refuse(Reason::unreadable, shown(entry.path) + QStringLiteral(" is a folder with content"));
            if (folders.contains(path))
                refuse(Reason::duplicatePath, shown(entry.path) + QStringLiteral(" appears twice"));
            folders.insert(path);
            item.mode = 0755;
            result.folders.append(item);
            return;
        }
        if (files.contains(path))
            refuse(Reason::duplicatePath, shown(entry.path) + QStringLiteral(" appears twice"));
        files.insert(path);
        if (entry.method != 0 && entry.method != 8)
            refuse(Reason::unsupportedMethod, shown(entry.path) + QStringLiteral(" uses method ")
                                                  + QString::number(entry.method));
        if (entry.method == 0 && entry.compressedBytes != entry.bytes)
            refuse(Reason::unreadable, shown(entry.path) + QStringLiteral(" is stored with two different sizes"));
        if (entry.bytes > caps.maxBytes - result.bytes)
            refuse(Reason::tooManyBytes, QStringLiteral("more than ") + QString::number(caps.maxBytes)
                                             + QStringLiteral(" bytes once unpacked (at ") + shown(entry.path)
                                             + QStringLiteral(")"));
        result.bytes += entry.bytes;
        // Only the execute bits count: setuid, setgid and sticky never survive.
        const auto mode = unixMode(entry);
        item.mode = mode && (*mode & 0111) ? 0755 : 0644;
        result.files.append(item);
    };
    for (const HubPackEntry &folder : report.folders)
        consider(folder, true);
    for (const HubPackEntry &entry : entries)
        consider(entry, entry.path.endsWith(QLatin1Char('/')));

    for (const Item &item : std::as_const(result.files)) {
        const QString path = item.parts.join(QLatin1Char('/'));
        if (folders.contains(path) || impliedFolders.contains(path))
            refuse(Reason::duplicatePath, shown(item.entry.path) + QStringLiteral(" is both a file and a folder"));
    }
    result.folderCount = (folders | impliedFolders).size();
    return result;
}

void writeAll(int fd, const char *data, qint64 length, const HubPackEntry &entry)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            refuse(Reason::writeFailed, shown(entry.path) + QStringLiteral(" (") + systemText(errno)
                                            + QStringLiteral(")"));
        data += written;
        length -= written;
    }
}

struct InflateEnd
{
    z_stream *stream;
    ~InflateEnd() { inflateEnd(stream); }
};

// Decodes one entry in pieces, checks its size and CRC-32, and hands the
// bytes to `fd` (none: check only).
void decodeEntry(QFile &archive, const HubPackEntry &entry, int fd)
{
    const auto damaged = [&entry](const QString &why) {
        refuse(Reason::unreadable, shown(entry.path) + QStringLiteral(": ") + why);
    };
    const quint64 size = quint64(archive.size());
    if (entry.headerOffset >= size || !archive.seek(qint64(entry.headerOffset)))
        damaged(QStringLiteral("its header lies past the end"));
    const QByteArray header = archive.read(HubPackArchive::localHeaderLength);
    if (header.size() != HubPackArchive::localHeaderLength)
        damaged(QStringLiteral("its header is cut short"));
    quint64 start = 0;
    try {
        start = HubPackArchive::dataStart(header, entry);
    } catch (const HubPackArchive::Failure &failure) {
        damaged(failure.description());
    }
    if (entry.compressedBytes < 0 || start > size || quint64(entry.compressedBytes) > size - start
        || !archive.seek(qint64(start)))
        damaged(QStringLiteral("its data lies past the end"));

    uLong crc = ::crc32(0L, Z_NULL, 0);
    qint64 produced = 0;
    QByteArray input(qsizetype(pieceBytes), Qt::Uninitialized);
    const auto take = [&](const char *data, qint64 length) {
        if (length > entry.bytes - produced)
            damaged(QStringLiteral("more data than the declared ") + QString::number(entry.bytes)
                    + QStringLiteral(" bytes"));
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(length));
        produced += length;
        if (fd >= 0)
            writeAll(fd, data, length, entry);
    };
    qint64 remaining = entry.compressedBytes;
    const auto readPiece = [&]() -> qint64 {
        const qint64 got = archive.read(input.data(), qMin(pieceBytes, remaining));
        if (got <= 0)
            damaged(QStringLiteral("its data cannot be read"));
        remaining -= got;
        return got;
    };

    if (entry.method == 0) {
        while (remaining > 0) {
            const qint64 got = readPiece();
            take(input.constData(), got);
        }
    } else {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            damaged(QStringLiteral("the decoder cannot start"));
        const InflateEnd end{&stream};
        QByteArray output(qsizetype(pieceBytes), Qt::Uninitialized);
        for (;;) {
            if (stream.avail_in == 0 && remaining > 0) {
                const qint64 got = readPiece();
                stream.next_in = reinterpret_cast<Bytef *>(input.data());
                stream.avail_in = uInt(got);
            }
            const uInt offered = stream.avail_in;
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = uInt(pieceBytes);
            const int status = inflate(&stream, Z_NO_FLUSH);
            const qint64 made = pieceBytes - stream.avail_out;
            if (made > 0)
                take(output.constData(), made);
            if (status == Z_STREAM_END)
                break;
            if (status != Z_OK && status != Z_BUF_ERROR)
                damaged(QStringLiteral("its DEFLATE data is damaged"));
            if (made == 0 && stream.avail_in == offered && remaining == 0)
                damaged(QStringLiteral("its DEFLATE data ends early"));
        }
    }
    if (produced != entry.bytes)
        damaged(QString::number(entry.bytes) + QStringLiteral(" bytes declared, ") + QString::number(produced)
                + QStringLiteral(" decoded"));
    if (quint32(crc) != entry.crc32)
        refuse(Reason::crcMismatch, shown(entry.path));
}

QFile &openArchive(QFile &archive)
{
    if (!archive.open(QIODevice::ReadOnly))
        refuse(Reason::unreadable, QFileInfo(archive.fileName()).fileName() + QStringLiteral(" (")
                                       + archive.errorString() + QStringLiteral(")"));
    return archive;
}

// Writes below one folder descriptor and remembers what it made, so a
// refusal can take everything back.
class Writer
{
public:
    explicit Writer(int root)
        : m_root(root)
    {
    }

    // Opens (creating when needed) the folder of `parts`, relative to the root.
    int folder(const QStringList &parts, const HubPackEntry &entry)
    {
        int current = ::dup(m_root);
        QString relative;
        for (const QString &part : parts) {
            const QByteArray name = QFile::encodeName(part);
            relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + part;
            const bool made = ::mkdirat(current, name.constData(), 0755) == 0;
            if (!made && errno != EEXIST)
                fail(current, entry);
            if (made)
                m_made.append({relative, true});
            const int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                fail(current, entry);
            ::close(current);
            current = next;
            if (made && ::fchmod(current, 0755) != 0)
                fail(current, entry);
        }
        return current;
    }

    void file(const Item &item, QFile &archive)
    {
        const int parent = folder(item.parts.mid(0, item.parts.size() - 1), item.entry);
        const QByteArray name = QFile::encodeName(item.parts.last());
        const int fd = ::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            fail(parent, item.entry);
        ::close(parent);
        m_made.append({item.parts.join(QLatin1Char('/')), false});
        try {
            decodeEntry(archive, item.entry, fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::fchmod(fd, item.mode) != 0)
            fail(fd, item.entry);
        if (::close(fd) != 0)
            refuse(Reason::writeFailed, shown(item.entry.path) + QStringLiteral(" (") + systemText(errno)
                                            + QStringLiteral(")"));
    }

    // Removes everything made, deepest first.
    void undo()
    {
        for (qsizetype i = m_made.size() - 1; i >= 0; --i)
            ::unlinkat(m_root, QFile::encodeName(m_made[i].first).constData(), m_made[i].second ? AT_REMOVEDIR : 0);
        m_made.clear();
    }

private:
    [[noreturn]] void fail(int descriptor, const HubPackEntry &entry)
    {
        const int error = errno;
        ::close(descriptor);
        refuse(Reason::writeFailed, shown(entry.path) + QStringLiteral(" (") + systemText(error)
                                        + QStringLiteral(")"));
    }

    int m_root;
    QList<std::pair<QString, bool>> m_made; // relative path, is a folder
};

SafeZipExtractor::Result done(const Plan &plan)
{
    SafeZipExtractor::Result result;
    result.files = plan.files.size();
    result.folders = plan.folderCount;
    result.bytes = plan.bytes;
    return result;
}

} // namespace

SafeZipExtractor::Result SafeZipExtractor::check(const QString &zipPath, const Caps &caps)
{
    try {
        const Plan planned = plan(zipPath, caps);
        QFile archive(zipPath);
        openArchive(archive);
        for (const Item &item : planned.files)
            decodeEntry(archive, item.entry, -1);
        return done(planned);
    } catch (const Refusal &refusal) {
        return {refusal.reason, refusal.detail, 0, 0, 0};
    }
}

SafeZipExtractor::Result SafeZipExtractor::extract(const QString &zipPath, const QString &destination,
                                                   const Caps &caps)
{
    Plan planned;
    QFile archive(zipPath);
    try {
        planned = plan(zipPath, caps);
        openArchive(archive);
    } catch (const Refusal &refusal) {
        return {refusal.reason, refusal.detail, 0, 0, 0};
    }

    // The destination: an empty real folder, or one made here.
    const QByteArray target = QFile::encodeName(destination);
    bool madeDestination = false;
    if (::mkdir(target.constData(), 0755) == 0) {
        madeDestination = true;
    } else if (errno != EEXIST) {
        return {Reason::destinationUnusable,
                reasonText(Reason::destinationUnusable) + QStringLiteral(": ") + destination + QStringLiteral(" (")
                    + systemText(errno) + QStringLiteral(")"),
                0, 0, 0};
    }
    const int root = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool empty = root >= 0
        && QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    if (!empty) {
        const int error = root >= 0 ? 0 : errno;
        if (root >= 0)
            ::close(root);
        if (madeDestination)
            ::rmdir(target.constData());
        return {Reason::destinationUnusable,
                reasonText(Reason::destinationUnusable) + QStringLiteral(": ") + destination + QStringLiteral(" (")
                    + (error ? systemText(error) : QStringLiteral("not empty")) + QStringLiteral(")"),
                0, 0, 0};
    }
    if (madeDestination)
        ::fchmod(root, 0755);

    Writer writer(root);
    try {
        for (const Item &item : std::as_const(planned.folders))
            ::close(writer.folder(item.parts, item.entry));
        for (const Item &item : std::as_const(planned.files))
            writer.file(item, archive);
    } catch (const Refusal &refusal) {
        writer.undo();
        ::close(root);
        if (madeDestination)
            ::rmdir(target.constData());
        return {refusal.reason, refusal.detail, 0, 0, 0};
    }
    ::close(root);
    return done(planned);
}

QString SafeZipExtractor::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::none:
        return QStringLiteral("unpacked");
    case Reason::unreadable:
        return QStringLiteral("archive unreadable");
    case Reason::unsafePath:
        return QStringLiteral("unsafe path");
    case Reason::specialEntry:
        return QStringLiteral("not a plain file or folder");
    case Reason::duplicatePath:
        return QStringLiteral("duplicate path");
    case Reason::encrypted:
        return QStringLiteral("encrypted entry");
    case Reason::unsupportedMethod:
        return QStringLiteral("unsupported method");
    case Reason::crcMismatch:
        return QStringLiteral("CRC-32 mismatch");
    case Reason::tooManyEntries:
        return QStringLiteral("too many entries");
    case Reason::tooManyBytes:
        return QStringLiteral("too large");
    case Reason::destinationUnusable:
        return QStringLiteral("destination unusable");
    case Reason::writeFailed:
        return QStringLiteral("write failed");
    }
    return QStringLiteral("refused");
}
