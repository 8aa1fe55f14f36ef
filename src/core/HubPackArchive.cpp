#include "core/HubPackArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/HubEntryDecoder.h"
#include "core/HubLog.h"
#include "core/Utf8Decode.h"
#include "core/PathNames.h"
#include "platform/SystemError.h"

namespace {

constexpr quint32 endRecordSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64RecordSignature = 0x06064b50;
constexpr quint32 directoryHeaderSignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr qint64 endRecordLength = 22;
constexpr qint64 zip64LocatorLength = 20;
constexpr qint64 directoryHeaderLength = 46;
constexpr quint32 saturated32 = 0xFFFFFFFFu;
constexpr quint16 saturated16 = 0xFFFFu;
constexpr quint64 topBit64 = quint64(1) << 63;
// Paths listed by name in the log line of refused entries.
constexpr int refusedNamesLogged = 5;

quint16 read16(const QByteArray &bytes, qint64 position)
{
    if (position < 0 || position > bytes.size() - 2)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + position;
    return quint16(p[0] | (p[1] << 8));
}

QString number(qint64 value) { return QString::number(value); }

QString extensionOf(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

QStringList components(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Opens, reads at offsets and always closes the archive file.
class ArchiveFile
{
public:
    explicit ArchiveFile(const QString &path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw HubPackArchive::Failure::unreadable(QStringLiteral("arsiv acilamadi: ")
                                                      + m_file.errorString());
    }

    // Reads up to `count` bytes at `offset`; the caller judges a short read.
    QByteArray readAt(quint64 offset, qint64 count)
    {
        // Nothing lies at or past the end: a short read for the caller to
        // judge, not a seek error (offsets come from the archive itself).
        if (offset >= quint64(qMax<qint64>(0, m_file.size())))
            return {};
        if (!m_file.seek(qint64(offset)))
            throw HubPackArchive::FileError(m_file.errorString());
        QByteArray bytes;
        if (count <= 0)
            return bytes;
        bytes = m_file.read(count);
        if (bytes.isNull() && m_file.error() != QFileDevice::NoError)
            throw HubPackArchive::FileError(m_file.errorString());
        return bytes;
    }

    // Reads up to `count` bytes at `offset` into `into` and returns how many.
    qint64 readInto(quint64 offset, char *into, qint64 count)
    {
        if (count <= 0 || offset >= quint64(qMax<qint64>(0, m_file.size())))
            return 0;
        if (!m_file.seek(qint64(offset)))
            throw HubPackArchive::FileError(m_file.errorString());
        const qint64 read = m_file.read(into, count);
        if (read < 0)
            throw HubPackArchive::FileError(m_file.errorString());
        return read;
    }

private:
    QFile m_file;
};

// A stored name read as unzip reads it: a backslash separates folders like
// "/" (older Windows tools write them so) and a "." component names nothing.
// A name that ends in "." names its folder. What remains meets the same
// safety checks as any other name.
QString unzipPath(const QString &stored)
{
    QString name = stored;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString dot(QLatin1Char('.'));
    if (name != dot && !name.startsWith(QLatin1String("./")) && !name.contains(QLatin1String("/./"))
        && !name.endsWith(QLatin1String("/.")))
        return name;
    QStringList parts = name.split(QLatin1Char('/'));
    const bool folder = parts.last() == dot;
    parts.removeAll(dot);
    if (folder && !parts.isEmpty())
        parts.append(QString());
    return parts.join(QLatin1Char('/'));
}

void logRefused(const QString &what, int count, const QStringList &names, const QString &archiveName)
{
    if (count <= 0)
        return;
    HubFileLog::append(QStringLiteral("[PackArchive] ") + number(count) + what + HubPackArchive::printable(archiveName)
                       + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                       + (count > names.size() ? QStringLiteral(", ...") : QString())
                       + QStringLiteral(")"));
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<QString> HubPackEntry::topFolder(const std::optional<QString> &root) const
{
    QStringList parts = components(path);
    if (root && !parts.isEmpty() && parts.first() == *root)
        parts.removeFirst();
    if (parts.size() < 2)
        return std::nullopt;
    return parts.first();
}

size_t qHash(const HubPackEntry &entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.path, entry.bytes, entry.headerOffset, entry.compressedBytes,
                      entry.method, entry.crc32);
}

HubPackArchive::Failure::Failure(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
{
    m_what = description().toUtf8();
}

QString HubPackArchive::Failure::description() const
{
    if (m_kind == Kind::notAZip)
        return QStringLiteral("arsivin sonu bulunamadi: ") + m_detail;
    return m_detail;
}

HubPackArchive::FileError::FileError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

const QSet<QString> &HubPackArchive::audioExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("wav"),  QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("mp3"),
        QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("m4a"),
    };
    return extensions;
}

quint32 HubPackArchive::read32(const QByteArray &bytes, qint64 position)
{
    if (position < 0 || position > bytes.size() - 4)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + position;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint64 HubPackArchive::read64(const QByteArray &bytes, qint64 position)
{
    if (position < 0 || position > bytes.size() - 8)
        return 0;
    return quint64(read32(bytes, position)) | (quint64(read32(bytes, position + 4)) << 32);
}

// ---------------------------------------------------------------------------
// Buffer operations

HubPackArchive::DirectoryPlace HubPackArchive::locateDirectory(const QByteArray &tail, qint64 tailStart)
{
    Q_UNUSED(tailStart)
    const qint64 length = tail.size();
    const auto missing = [length] {
        return Failure::notAZip(QStringLiteral("EOCD imzasi son ") + number(length)
                                + QStringLiteral(" baytta yok"));
    };
    if (length < endRecordLength)
        throw missing();

    qint64 end = -1;
    for (qint64 pos = length - endRecordLength; pos >= 0; --pos) {
        if (read32(tail, pos) == endRecordSignature) {
            end = pos;
            break;
        }
    }
    if (end < 0)
        throw missing();

    const quint16 count = read16(tail, end + 10);
    const quint32 size = read32(tail, end + 12);
    const quint32 offset = read32(tail, end + 16);

    DirectoryPlace place;
    place.entryCount = count;
    place.directorySize = size;
    place.directoryOffset = offset;
    if (count == saturated16 || size == saturated32 || offset == saturated32) {
        const qint64 locator = end - zip64LocatorLength;
        if (locator < 0 || read32(tail, locator) != zip64LocatorSignature)
            throw Failure::unsupported(QStringLiteral("zip64 gerekiyor ama yer belirleyici yok"));
        place.zip64RecordOffset = read64(tail, locator + 8);
    }
    return place;
}

HubPackArchive::DirectoryPlace HubPackArchive::readZip64(const QByteArray &record)
{
    if (read32(record, 0) != zip64RecordSignature)
        throw Failure::unsupported(QStringLiteral("zip64 EOCD imzasi yok"));
    const quint64 count = record.size() >= 40 ? read64(record, 32) : 0;
    const quint64 size = record.size() >= 48 ? read64(record, 40) : 0;
    const quint64 offset = record.size() >= 56 ? read64(record, 48) : 0;
    if ((count & topBit64) || (size & topBit64))
        throw Failure::unsupported(QStringLiteral("zip64 degeri 64 bitlik isaretli alana sigmiyor"));
    DirectoryPlace place;
    place.entryCount = qint64(count);
    place.directorySize = qint64(size);
    place.directoryOffset = offset;
    return place;
}

namespace {

// A name that needs none of unzip's rewriting and passes every check as it
// stands: ASCII without NUL or backslash, not absolute, not a folder, no "."
// or ".." component. Most names of a pack are such; the rest take the full way.
bool plainName(QByteArrayView name)
{
    const qsizetype length = name.size();
    if (length == 0 || name.front() == '/' || name.back() == '/')
        return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= length; ++i) {
        const char c = i < length ? name[i] : '/';
        if (c == '/') {
            const qsizetype part = i - start;
            if ((part == 1 && name[start] == '.') || (part == 2 && name[start] == '.' && name[start + 1] == '.'))
                return false;
            start = i + 1;
        } else if (c == '\\' || c == 0 || (uchar(c) & 0x80)) {
            return false;
        }
    }
    return true;
}

// Reads central directory headers from a window of the directory that may
// end before the directory does: a header that runs past the window's end is
// left for the next window unless the window holds the rest of the directory.
class DirectoryParser
{
public:
    DirectoryParser(qint64 entryCount, qint64 directoryBytes, QString archiveName,
                    HubPackArchive::DirectoryReport *report, bool audioOnly, bool indexed)
        : m_archiveName(std::move(archiveName))
        , m_report(report)
        , m_audioOnly(audioOnly)
        , m_indexed(indexed)
    {
        // The count comes from the archive: never reserve more headers than
        // the directory's bytes can hold. The paths take less room coded
        // than the directory does.
        const qint64 fits = directoryBytes / directoryHeaderLength;
        const qsizetype entries = qsizetype(qBound<qint64>(0, entryCount, fits));
        m_listing.reserve(entries, qsizetype(qMin<qint64>(directoryBytes, std::numeric_limits<qsizetype>::max())));
        if (indexed)
            m_listing.indexAsAppended(entries);
    }

    bool done() const { return m_done; }

    // Parses the headers of `window` from `pos` on and returns where it stopped.
    qint64 feed(const QByteArray &window, qint64 pos, bool last);
    HubPackListing finish();

private:
    void keep(QByteArrayView utf8Path, const HubPackEntry &numbers)
    {
        if (!m_audioOnly || HubPackArchive::isAudioPath(utf8Path))
            m_listing.append(utf8Path, numbers);
    }

    HubPackListing m_listing;
    QString m_archiveName;
    HubPackArchive::DirectoryReport *m_report;
    bool m_audioOnly;
    bool m_indexed;
    bool m_done = false;
    int m_encrypted = 0;
    int m_unsafe = 0;
    QStringList m_unsafeNames;
    int m_oversized = 0;
    QStringList m_oversizedNames;
};

qint64 DirectoryParser::feed(const QByteArray &directory, qint64 pos, bool last)
{
    const auto read32 = &HubPackArchive::read32;
    const auto read64 = &HubPackArchive::read64;
    HubPackArchive::DirectoryReport *report = m_report;
    const qint64 length = directory.size();

    while (!m_done) {
        if (pos > length - directoryHeaderLength) {
            m_done = last;
            break;
        }
        if (read32(directory, pos) != directoryHeaderSignature) {
            m_done = true;
            break;
        }
        const quint16 madeBy = read16(directory, pos + 4);
        const quint16 flags = read16(directory, pos + 8);
        const quint16 method = read16(directory, pos + 10);
        const quint32 crc = read32(directory, pos + 16);
        const quint32 compressed32 = read32(directory, pos + 20);
        const quint32 uncompressed32 = read32(directory, pos + 24);
        const qint64 nameLength = read16(directory, pos + 28);
        const qint64 extraLength = read16(directory, pos + 30);
        const qint64 commentLength = read16(directory, pos + 32);
        const quint32 external = read32(directory, pos + 38);
        const quint32 offset32 = read32(directory, pos + 42);
        const qint64 next = pos + directoryHeaderLength + nameLength + extraLength + commentLength;
        if (next > length) {
            m_done = last;
            break;
        }

        quint64 uncompressed = uncompressed32;
        quint64 compressed = compressed32;
        quint64 headerOffset = offset32;
        bool missingZip64 = false;
        if (uncompressed32 == saturated32 || compressed32 == saturated32 || offset32 == saturated32) {
            const qint64 extraStart = pos + directoryHeaderLength + nameLength;
            const qint64 extraEnd = extraStart + extraLength;
            qint64 block = extraStart;
            qint64 zip64Data = -1;
            while (block + 4 <= extraEnd) {
                const quint16 id = read16(directory, block);
                const qint64 dataSize = read16(directory, block + 2);
                if (id == 0x0001) {
                    zip64Data = block + 4;
                    break;
                }
                block += 4 + dataSize;
            }
            const auto take = [&](quint64 &field) {
                if (zip64Data >= 0 && zip64Data + 8 <= extraEnd) {
                    field = read64(directory, zip64Data);
                    zip64Data += 8;
                } else {
                    missingZip64 = true;
                }
            };
            if (uncompressed32 == saturated32)
                take(uncompressed);
            if (compressed32 == saturated32)
                take(compressed);
            if (offset32 == saturated32)
                take(headerOffset);
        }
        const bool sized = !missingZip64 && !(uncompressed & topBit64) && !(compressed & topBit64);

        HubPackEntry numbers;
        numbers.bytes = qint64(uncompressed & ~topBit64);
        numbers.headerOffset = headerOffset;
        numbers.compressedBytes = qint64(compressed);
        numbers.nameBytes = quint16(nameLength);
        numbers.centralExtraBytes = quint16(extraLength);
        numbers.method = method;
        numbers.crc32 = crc;
        numbers.madeBySystem = quint8(madeBy >> 8);
        numbers.externalAttributes = external;

        if (report)
            ++report->headers;
        const QByteArrayView rawName(directory.constData() + pos + directoryHeaderLength, nameLength);
        if (!(flags & 0x0001) && sized && plainName(rawName)) {
            keep(rawName, numbers);
            pos = next;
            continue;
        }

        const QByteArray rawCopy = rawName.toByteArray();
        // A leading byte-order mark is part of the stored name: keep it, or
        // two entries could share one path and the name would not be the archive's.
        const std::optional<QString> utf8 = decodeStrictUtf8(rawCopy, InitialByteOrderMark::keep);
        if (!utf8 && (flags & 0x0800))
            HubFileLog::append(QStringLiteral("[PackArchive] UTF-8 bayrakli ad UTF-8 degil, latin1'e dusuldu"));
        const QString stored = utf8 ? *utf8 : QString::fromLatin1(rawCopy);
        const QString name = unzipPath(stored);

        if (flags & 0x0001) {
            ++m_encrypted;
            if (report)
                report->encrypted << name;
        } else if (name.isEmpty() || name.endsWith(QLatin1Char('/'))) {
            // a folder entry
            if (report) {
                HubPackEntry folder;
                folder.path = name;
                folder.bytes = qint64(uncompressed & ~topBit64);
                folder.headerOffset = headerOffset;
                folder.method = method;
                folder.crc32 = crc;
                folder.madeBySystem = quint8(madeBy >> 8);
                folder.externalAttributes = external;
                report->folders.append(folder);
            }
        } else if (!HubPackArchive::isSafeEntryPath(name)) {
            if (report)
                report->unsafe << name;
            if (m_unsafeNames.size() < refusedNamesLogged)
                m_unsafeNames << HubPackArchive::printable(stored);
            ++m_unsafe;
        } else if (!sized) {
            // A saturated size without its zip64 value, or one that does not
            // fit a signed 64-bit count, would size a read or an allocation
            // from a number the archive never meant.
            if (report)
                report->oversized << name;
            if (m_oversizedNames.size() < refusedNamesLogged)
                m_oversizedNames << HubPackArchive::printable(stored);
            ++m_oversized;
        } else {
            keep(name.toUtf8(), numbers);
        }
        pos = next;
    }
    return pos;
}

HubPackListing DirectoryParser::finish()
{
    if (m_encrypted > 0)
        HubFileLog::append(QStringLiteral("[PackArchive] ") + number(m_encrypted)
                           + QStringLiteral(" sifreli girdi atlandi: ") + HubPackArchive::printable(m_archiveName));
    logRefused(QStringLiteral(" guvensiz yollu girdi atlandi: "), m_unsafe, m_unsafeNames, m_archiveName);
    logRefused(QStringLiteral(" boyutu okunamayan girdi atlandi: "), m_oversized, m_oversizedNames, m_archiveName);
    m_listing.squeeze();
    if (m_indexed)
        m_listing.indexPaths();
    return std::move(m_listing);
}

} // namespace

HubPackListing HubPackArchive::parseListing(const QByteArray &directory, qint64 entryCount,
                                            const QString &archiveName, DirectoryReport *report, bool audioOnly,
                                            bool indexed)
{
    DirectoryParser parser(entryCount, directory.size(), archiveName, report, audioOnly, indexed);
    parser.feed(directory, 0, true);
    return parser.finish();
}

QList<HubPackEntry> HubPackArchive::parseDirectory(const QByteArray &directory, qint64 entryCount,
                                                   const QString &archiveName, DirectoryReport *report)
{
    return parseListing(directory, entryCount, archiveName, report).toList();
}

quint64 HubPackArchive::dataStart(const QByteArray &localHeader, const HubPackEntry &entry)
{
    if (read32(localHeader, 0) != localHeaderSignature)
        throw Failure::unreadable(QStringLiteral("yerel baslik imzasi yok: ") + entry.path);
    const quint64 nameLength = localHeader.size() >= 28 ? read16(localHeader, 26) : 0;
    const quint64 extraLength = localHeader.size() >= 30 ? read16(localHeader, 28) : 0;
    const quint64 skip = quint64(localHeaderLength) + nameLength + extraLength;
    if (entry.headerOffset > std::numeric_limits<quint64>::max() - skip)
        throw Failure::unsupported(QStringLiteral("verinin baslangici 64 bite sigmiyor: ") + entry.path);
    return entry.headerOffset + skip;
}

namespace {

// Raw DEFLATE (no zlib header or trailer) into a buffer of exactly
// `expected` bytes. Returns the number of bytes produced.
qint64 inflateRaw(const QByteArray &input, char *output, qint64 expected)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return 0;
    constexpr qint64 chunk = qint64(1) << 30; // z_stream counts in 32-bit units
    qint64 consumed = 0;
    qint64 produced = 0;
    int status = Z_OK;
    while (produced < expected) {
        const qint64 inChunk = qMin(chunk, input.size() - consumed);
        const qint64 outChunk = qMin(chunk, expected - produced);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + consumed));
        stream.avail_in = uInt(inChunk);
        stream.next_out = reinterpret_cast<Bytef *>(output + produced);
        stream.avail_out = uInt(outChunk);
        status = inflate(&stream, Z_NO_FLUSH);
        const qint64 used = inChunk - stream.avail_in;
        const qint64 made = outChunk - stream.avail_out;
        consumed += used;
        produced += made;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        if (used == 0 && made == 0)
            break; // input exhausted before the declared size
    }
    inflateEnd(&stream);
    return produced;
}

} // namespace

QByteArray HubPackArchive::decode(const QByteArray &data, const HubPackEntry &entry)
{
    QByteArray result;
    if (entry.method == 8) {
        if (entry.bytes >= 1) {
            if (entry.bytes / maxDeflateRatio > data.size())
                throw Failure::unreadable(entry.path + QStringLiteral(": ") + number(entry.bytes)
                                          + QStringLiteral(" bayt, ") + number(data.size())
                                          + QStringLiteral(" sikistirilmis bayttan cikamaz"));
            if (entry.bytes > std::numeric_limits<qsizetype>::max() / 2)
                throw Failure::unsupported(QStringLiteral("girdi bellege sigmiyor: ") + entry.path);
            result.resize(qsizetype(entry.bytes));
            const qint64 produced = inflateRaw(data, result.data(), entry.bytes);
            if (produced != entry.bytes)
                throw Failure::unreadable(entry.path + QStringLiteral(": acilamadi (") + number(produced)
                                          + QStringLiteral("/") + number(entry.bytes)
                                          + QStringLiteral(" bayt)"));
        }
    } else if (entry.method == 0) {
        result = data;
    } else {
        throw Failure::unsupported(QStringLiteral("bu girdi ") + number(entry.method)
                                   + QStringLiteral(" numarali yontemle sikistirilmis: ") + entry.path);
    }
    if (result.size() != entry.bytes)
        throw Failure::unreadable(entry.path + QStringLiteral(": ") + number(entry.bytes)
                                  + QStringLiteral(" bayt bekleniyordu, ") + number(result.size())
                                  + QStringLiteral(" cikti"));

    // zlib's crc32 counts in 32-bit lengths.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (qint64 done = 0; done < result.size();) {
        const qint64 part = qMin<qint64>(result.size() - done, qint64(1) << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(result.constData() + done), uInt(part));
        done += part;
    }
    if (quint32(crc) != entry.crc32)
        throw Failure::unreadable(entry.path + QStringLiteral(": CRC-32 tutmuyor (beklenen ")
                                  + QString::number(entry.crc32, 16).rightJustified(8, QLatin1Char('0'))
                                  + QStringLiteral(", bulunan ")
                                  + QString::number(quint32(crc), 16).rightJustified(8, QLatin1Char('0'))
                                  + QStringLiteral(")"));
    return result;
}

// ---------------------------------------------------------------------------
// File operations

QList<HubPackEntry> HubPackArchive::all(const QString &zipPath, DirectoryReport *report)
{
    return listing(zipPath, report).toList();
}

HubPackListing HubPackArchive::listing(const QString &zipPath, DirectoryReport *report, bool audioOnly, bool indexed)
{
    ArchiveFile file(zipPath);
    const QFileInfo info(zipPath);
    const qint64 size = info.exists() ? info.size() : 0;
    if (size < endRecordLength + 1)
        throw Failure::notAZip(QStringLiteral("dosya ") + number(size) + QStringLiteral(" bayt"));

    const auto readExactly = [&file](quint64 offset, qint64 count) {
        QByteArray bytes = file.readAt(offset, count);
        if (bytes.size() != count)
            throw Failure::unreadable(QStringLiteral("arsivden ") + number(count)
                                      + QStringLiteral(" bayt okunamadi"));
        return bytes;
    };

    const qint64 tailLength = qMin(size, maxTailLength);
    const qint64 tailStart = size - tailLength;
    DirectoryPlace place = locateDirectory(readExactly(quint64(tailStart), tailLength), tailStart);
    if (place.zip64RecordOffset)
        place = readZip64(readExactly(*place.zip64RecordOffset, zip64RecordLength));

    if (place.directorySize < 1 || place.directoryOffset >= quint64(size))
        throw Failure::notAZip(QStringLiteral("merkezi dizin bos"));
    // The directory must lie inside the file; its declared size then never
    // asks for more memory than the archive holds.
    if (quint64(place.directorySize) > quint64(size) - place.directoryOffset)
        throw Failure::notAZip(QStringLiteral("merkezi dizin arsivin disina tasiyor"));
    if (report)
        report->declaredEntries = place.entryCount;

    // The directory is read a piece at a time, never whole: a piece is larger
    // than the longest header (46 bytes and three 16-bit lengths), so every
    // header lies whole in the unread rest of one window and the next piece.
    constexpr qint64 piece = qint64(1) << 18;
    static_assert(piece > directoryHeaderLength + 3 * 65535);
    DirectoryParser parser(place.entryCount, place.directorySize, info.fileName(), report, audioOnly, indexed);
    QByteArray window;
    qint64 pos = 0;
    qint64 done = 0;
    while (!parser.done()) {
        const qint64 count = qMin(piece, place.directorySize - done);
        if (count > 0) {
            // Read straight behind the unread rest: no piece is copied twice.
            window.remove(0, qsizetype(pos));
            const qsizetype kept = window.size();
            window.resize(kept + qsizetype(count));
            if (file.readInto(place.directoryOffset + quint64(done), window.data() + kept, count) != count)
                throw Failure::unreadable(QStringLiteral("arsivden ") + number(count)
                                          + QStringLiteral(" bayt okunamadi"));
            pos = 0;
            done += count;
        }
        const bool last = done == place.directorySize;
        pos = parser.feed(window, pos, last);
        if (last)
            break;
    }
    return parser.finish();
}

QByteArray HubPackArchive::entryData(const HubPackEntry &entry, const QString &zipPath)
{
    ArchiveFile file(zipPath);
    const QFileInfo info(zipPath);
    const quint64 size = info.exists() ? quint64(info.size()) : 0;

    const QByteArray header = file.readAt(entry.headerOffset, localHeaderLength);
    if (header.size() < localHeaderLength)
        throw Failure::unreadable(QStringLiteral("yerel baslik okunamadi: ") + entry.path);
    const quint64 start = dataStart(header, entry);

    // Never allocate more than the file can still deliver from `start`.
    const auto shortData = [&entry] {
        return Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + entry.path);
    };
    if (entry.compressedBytes < 0 || start > size || quint64(entry.compressedBytes) > size - start)
        throw shortData();
    const QByteArray data = file.readAt(start, entry.compressedBytes);
    if (data.size() != entry.compressedBytes)
        throw shortData();
    return decode(data, entry);
}

QString HubPackArchive::preparedTarget(const HubPackEntry &entry, const QString &packFolder)
{
    const auto outside = [&entry] {
        return Failure::unsupported(QStringLiteral("girdi yolu paket klasorunun disina cikiyor: ") + entry.path);
    };
    if (!isSafeEntryPath(entry.path) || components(entry.path).isEmpty())
        throw outside();

    const QString target = localURL(entry, packFolder);
    const QString parent = QFileInfo(target).absolutePath();

    // Resolve links before and after creating the folders: the file must land
    // inside the pack folder even when a folder on the way is a link.
    if (!QDir().mkpath(packFolder))
        throw FileError(QStringLiteral("klasor olusturulamadi: ") + packFolder);
    const QString root = QFileInfo(packFolder).canonicalFilePath();
    const auto inside = [&root](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return !canonical.isEmpty() && (canonical == root || canonical.startsWith(root + QLatin1Char('/')));
    };
    QString existing = parent;
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    if (root.isEmpty() || !inside(existing))
        throw outside();
    if (!QDir().mkpath(parent))
        throw FileError(QStringLiteral("klasor olusturulamadi: ") + parent);
    if (!inside(parent))
        throw outside();

    const QFileInfo targetInfo(target);
    if (targetInfo.isDir() && !targetInfo.isSymLink())
        throw FileError(QStringLiteral("hedefte bir klasor var: ") + target);
    return target;
}

QString HubPackArchive::write(const QByteArray &data, const HubPackEntry &entry, const QString &packFolder)
{
    const QString target = preparedTarget(entry, packFolder);
    const QString parent = QFileInfo(target).absolutePath();

    const QString temporary = parent + QStringLiteral("/.")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(file.errorString());
    const bool written = file.write(data) == data.size() && file.flush() && ::fsync(file.handle()) == 0;
    const QString writeError = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(temporary);
        throw FileError(writeError);
    }
    // rename(2) replaces an existing file in one step and refuses to replace
    // a folder, so nothing at the target is ever removed first.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        QFile::remove(temporary);
        throw FileError(systemText(error));
    }
    return target;
}

// ---------------------------------------------------------------------------
// List and path operations

bool HubPackArchive::isAudioPath(QByteArrayView path)
{
    if (path.startsWith("__MACOSX/"))
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView name = slash < 0 ? path : path.sliced(slash + 1);
    if (name.startsWith("._"))
        return false;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return false;
    const QByteArrayView extension = name.sliced(dot + 1);
    for (const char c : extension) {
        if (uchar(c) & 0x80) // lower-cased as text, as audioOnly() does
            return audioExtensions().contains(QString::fromUtf8(extension).toLower());
    }
    static const QList<QByteArray> extensions = [] {
        QList<QByteArray> list;
        for (const QString &known : audioExtensions())
            list << known.toLatin1();
        return list;
    }();
    for (const QByteArray &known : extensions) {
        if (known.size() == extension.size() && qstrnicmp(known.constData(), extension.data(), known.size()) == 0)
            return true;
    }
    return false;
}

QList<HubPackEntry> HubPackArchive::audioOnly(const QList<HubPackEntry> &entries)
{
    QList<HubPackEntry> audio;
    for (const HubPackEntry &entry : entries) {
        if (!audioExtensions().contains(extensionOf(entry.path)))
            continue;
        if (entry.path.startsWith(QLatin1String("__MACOSX/")))
            continue;
        if (lastComponent(entry.path).startsWith(QLatin1String("._")))
            continue;
        audio.append(entry);
    }
    return audio;
}

std::optional<QString> HubPackArchive::commonRoot(const QList<HubPackEntry> &entries)
{
    if (entries.isEmpty())
        return std::nullopt;
    std::optional<QString> root;
    for (const HubPackEntry &entry : entries) {
        const QStringList parts = components(entry.path);
        if (parts.size() < 2)
            return std::nullopt;
        if (!root)
            root = parts.first();
        else if (*root != parts.first())
            return std::nullopt;
    }
    return root;
}

QString HubPackArchive::localURL(const HubPackEntry &entry, const QString &packFolder)
{
    QString result = packFolder;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    for (const QString &part : components(entry.path))
        result += QLatin1Char('/') + part;
    return result;
}

bool HubPackArchive::isSafeEntryPath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QString HubPackArchive::printable(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
