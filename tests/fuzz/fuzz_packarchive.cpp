// libFuzzer target: arbitrary bytes through the pack zip reader, both its
// buffer operations (as the remote reader feeds them) and its file
// operations on the same bytes written to a file, and the package unpacker's
// check mode on that file.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "core/SafeZipExtractor.h"
#include "core/HubPackArchive.h"

namespace {

QString g_home;
QString g_zipPath;
// Entries decoded per input: enough to reach every branch, few enough to
// keep the run fast.
constexpr int maxEntries = 8;

QByteArray slice(const QByteArray &bytes, quint64 offset, qint64 count)
{
    if (count <= 0 || offset >= quint64(bytes.size()))
        return {};
    return bytes.mid(qsizetype(offset), qsizetype(qMin<qint64>(count, bytes.size())));
}

void throughBuffers(const QByteArray &bytes)
{
    HubPackArchive::DirectoryPlace place;
    try {
        place = HubPackArchive::locateDirectory(bytes.right(HubPackArchive::maxTailLength), 0);
        if (place.zip64RecordOffset)
            place = HubPackArchive::readZip64(slice(bytes, *place.zip64RecordOffset, 56));
    } catch (const HubPackArchive::Failure &) {
        // Still parse the whole input as a directory below.
    }
    QList<HubPackEntry> entries = HubPackArchive::parseDirectory(
        slice(bytes, place.directoryOffset, place.directorySize), place.entryCount, QStringLiteral("fuzz"));
    entries += HubPackArchive::parseDirectory(bytes, 0xFFFF, QStringLiteral("fuzz"));
    // The compact listing gives back the same entries, whole or one by one,
    // and its audio filter keeps what audioOnly() keeps.
    const HubPackListing listing = HubPackArchive::parseListing(bytes, 0xFFFF, QStringLiteral("fuzz"));
    const QList<HubPackEntry> whole = HubPackArchive::parseDirectory(bytes, 0xFFFF, QStringLiteral("fuzz"));
    if (listing.toList() != whole)
        abort();
    for (qsizetype i = listing.size() - 1; i >= 0 && i >= listing.size() - maxEntries; --i) {
        if (listing.at(i) != whole[i])
            abort();
    }
    // Indexed as read: with the count the directory holds (the table filled
    // while read) and with a smaller one (the table dropped and made again),
    // each path is found where a walk of the names finds it.
    for (const qint64 declared : {qint64(whole.size()), qint64(2)}) {
        const HubPackListing indexed =
            HubPackArchive::parseListing(bytes, declared, QStringLiteral("fuzz"), nullptr, false, true);
        if (!indexed.samePaths(listing))
            abort();
        for (qsizetype i = listing.size() - 1; i >= 0 && i >= listing.size() - maxEntries; --i) {
            const QByteArray path = listing.utf8Path(i);
            if (indexed.indexOf(QByteArrayView(path)) != listing.indexOf(QByteArrayView(path)))
                abort();
        }
    }
    if (HubPackArchive::parseListing(bytes, 0xFFFF, QStringLiteral("fuzz"), nullptr, true).toList()
        != HubPackArchive::audioOnly(whole))
        abort();
    (void)HubPackArchive::audioOnly(entries);
    (void)HubPackArchive::commonRoot(entries);

    int decoded = 0;
    for (const HubPackEntry &entry : entries) {
        if (++decoded > maxEntries)
            break;
        (void)entry.topFolder(QStringLiteral("Pack"));
        (void)HubPackArchive::localURL(entry, QStringLiteral("/library/pack"));
        try {
            const quint64 start = HubPackArchive::dataStart(slice(bytes, entry.headerOffset, 30), entry);
            // The remote reader asks for compressedBytes; a range past the end comes back short.
            const QByteArray data = slice(bytes, start, entry.compressedBytes);
            if (data.size() == entry.compressedBytes)
                (void)HubPackArchive::decode(data, entry);
        } catch (const HubPackArchive::Failure &) {
        }
    }
}

void throughFile(const QByteArray &bytes)
{
    {
        QFile file(g_zipPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            abort();
    }
    // Small caps keep a decompression bomb from slowing the run; the verdict
    // is a value, never an exception.
    const SafeZipExtractor::Result verdict = SafeZipExtractor::check(g_zipPath, {64, 4 << 20});
    if (!verdict.ok() && verdict.detail.isEmpty())
        abort();

    QList<HubPackEntry> entries;
    try {
        entries = HubPackArchive::all(g_zipPath);
    } catch (const HubPackArchive::Failure &) {
        return;
    } catch (const HubPackArchive::FileError &) {
        return;
    }
    int decoded = 0;
    for (const HubPackEntry &entry : entries) {
        if (++decoded > maxEntries)
            break;
        try {
            (void)HubPackArchive::entryData(entry, g_zipPath);
        } catch (const HubPackArchive::Failure &) {
        } catch (const HubPackArchive::FileError &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Log lines of the reader land in a home of the fuzzer's own.
    char home[] = "/tmp/hub-fuzz-XXXXXX";
    if (!mkdtemp(home))
        abort();
    setenv("HOME", home, 1);
    unsetenv("XDG_STATE_HOME");
    g_home = QString::fromLocal8Bit(home);
    g_zipPath = g_home + QStringLiteral("/input.zip");
    atexit([] { QDir(g_home).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    throughBuffers(bytes);
    throughFile(bytes);
    return 0;
}
