// Extraction of one entry from a zip on disk straight into the pack folder,
// in chunks: a large sample never sits in memory whole, compressed or not.
#include "core/HubPackArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

constexpr qint64 chunkBytes = 256 * 1024;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString hex8(quint32 value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0'));
}

struct Inflater
{
    z_stream stream{};
    bool open = false;
    ~Inflater()
    {
        if (open)
            inflateEnd(&stream);
    }
};

// The temporary file is removed unless it was moved into place.
struct TemporaryFile
{
    QString path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (!kept)
            QFile::remove(path);
    }
};

} // namespace

QString HubPackArchive::extract(const HubPackEntry &entry, const QString &zipPath, const QString &packFolder)
{
    const QStringList parts = entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto outside = [&entry] {
        return Failure::unsupported(QStringLiteral("girdi yolu paket klasorunun disina cikiyor: ") + entry.path);
    };
    if (!isSafeEntryPath(entry.path) || parts.isEmpty())
        throw outside();
    if (entry.method != 0 && entry.method != 8)
        throw Failure::unsupported(QStringLiteral("bu girdi ") + QString::number(entry.method)
                                   + QStringLiteral(" numarali yontemle sikistirilmis: ") + entry.path);

    // The source first: nothing is created for an archive that cannot be read.
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly))
        throw Failure::unreadable(QStringLiteral("arsiv acilamadi: ") + zip.errorString());
    const quint64 size = quint64(qMax<qint64>(0, zip.size()));
    QByteArray header;
    if (entry.headerOffset < size && zip.seek(qint64(entry.headerOffset)))
        header = zip.read(localHeaderLength);
    if (header.size() < localHeaderLength)
        throw Failure::unreadable(QStringLiteral("yerel baslik okunamadi: ") + entry.path);
    const quint64 start = dataStart(header, entry);
    if (entry.compressedBytes < 0 || entry.bytes < 0 || start > size
        || quint64(entry.compressedBytes) > size - start || !zip.seek(qint64(start)))
        throw Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + entry.path);

    // The target folder, resolved through links, must stay inside the pack folder.
    const QString target = preparedTarget(entry, packFolder);
    const QString parent = QFileInfo(target).absolutePath();

    TemporaryFile temporary;
    temporary.path = parent + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                     + QStringLiteral(".part");
    QFile out(temporary.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(out.errorString());

    Inflater inflater;
    if (entry.method == 8) {
        if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK)
            throw Failure::unreadable(entry.path + QStringLiteral(": acilamadi"));
        inflater.open = true;
    }
    std::unique_ptr<char[]> input(new char[chunkBytes]);
    std::unique_ptr<char[]> output(new char[chunkBytes]);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    qint64 produced = 0;
    qint64 remaining = entry.compressedBytes;
    bool ended = entry.method == 0;
    const auto put = [&](const char *bytes, qint64 count) {
        produced += count;
        if (produced > entry.bytes)
            throw Failure::unreadable(entry.path + QStringLiteral(": ") + QString::number(entry.bytes)
                                      + QStringLiteral(" bayt bekleniyordu, daha fazlasi cikti"));
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(bytes), uInt(count));
        if (out.write(bytes, count) != count)
            throw FileError(out.errorString());
    };
    while (remaining > 0 && !(entry.method == 8 && ended)) {
        const qint64 want = qMin(remaining, chunkBytes);
        const qint64 got = zip.read(input.get(), want);
        if (got != want)
            throw Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + entry.path);
        remaining -= got;
        if (entry.method == 0) {
            put(input.get(), got);
            continue;
        }
        inflater.stream.next_in = reinterpret_cast<Bytef *>(input.get());
        inflater.stream.avail_in = uInt(got);
        do {
            inflater.stream.next_out = reinterpret_cast<Bytef *>(output.get());
            inflater.stream.avail_out = uInt(chunkBytes);
            const int status = ::inflate(&inflater.stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                throw Failure::unreadable(entry.path + QStringLiteral(": acilamadi (") + QString::number(produced)
                                          + QStringLiteral("/") + QString::number(entry.bytes)
                                          + QStringLiteral(" bayt)"));
            put(output.get(), chunkBytes - qint64(inflater.stream.avail_out));
            if (status == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (status == Z_BUF_ERROR && inflater.stream.avail_in == 0)
                break;
        } while (inflater.stream.avail_out == 0 || inflater.stream.avail_in > 0);
    }
    if (produced != entry.bytes || (entry.method == 8 && entry.bytes > 0 && !ended))
        throw Failure::unreadable(entry.path + QStringLiteral(": ") + QString::number(entry.bytes)
                                  + QStringLiteral(" bayt bekleniyordu, ") + QString::number(produced)
                                  + QStringLiteral(" cikti"));
    if (quint32(crc) != entry.crc32)
        throw Failure::unreadable(entry.path + QStringLiteral(": CRC-32 tutmuyor (beklenen ") + hex8(entry.crc32)
                                  + QStringLiteral(", bulunan ") + hex8(quint32(crc)) + QStringLiteral(")"));

    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw FileError(out.errorString());
    out.close();
    if (std::rename(QFile::encodeName(temporary.path).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileError(systemText(errno));
    temporary.kept = true;
    return target;
}
