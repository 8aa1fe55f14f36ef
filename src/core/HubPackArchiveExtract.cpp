// Extraction of one entry from a zip on disk straight into the pack folder,
// in chunks: a large sample never sits in memory whole, compressed or not.
// The decoding, the checks and the move into place are the entry decoder's,
// the same a fetch over the network streams through.
#include "core/HubPackArchive.h"

#include <memory>

#include <QFile>

#include "core/HubEntryDecoder.h"

namespace {

constexpr qint64 chunkBytes = 256 * 1024;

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

    const std::unique_ptr<HubEntryDecoder> decoder = HubEntryDecoder::intoFile(entry, packFolder);
    std::unique_ptr<char[]> input(new char[chunkBytes]);
    qint64 remaining = entry.compressedBytes;
    while (remaining > 0) {
        const qint64 want = qMin(remaining, chunkBytes);
        const qint64 got = zip.read(input.get(), want);
        if (got != want)
            throw Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + entry.path);
        remaining -= got;
        decoder->feed(input.get(), got);
    }
    decoder->finish();
    return decoder->filePath();
}
