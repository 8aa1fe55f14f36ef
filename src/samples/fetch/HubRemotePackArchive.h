#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/PackAddressIntent.h"
#include "core/HubPackArchive.h"
#include "samples/fetch/HubRangeReader.h"

class APIClient;
class Clock;
class HubNetwork;

// Single entries out of a pack's remote zip archive without downloading the
// archive: a signed address from the backend, then range reads of the tail,
// the zip64 record and the central directory (each only when the tail does
// not hold it already), and one read of an entry's local header together
// with its data. The directory gives the header's offset, the name's length
// and the compressed size, so that read spans the 30 fixed bytes, the name,
// a margin for the local extra field (the central one's length plus
// localExtraSlack) and the data; only a local extra field longer than the
// margin costs a second read for the rest. The data is inflated, counted
// and checked against its CRC-32 on a worker while it arrives, and written
// into a hidden temporary file (save) or memory (data), so transfer, decode
// and write overlap in bounded memory.
//
// Signed addresses are reused for 225 s (preview) or 2700 s (download),
// measured with the owner's Clock; each pack's directory is kept for the run.
// A directory read or an address request in flight is shared: later callers
// for the same pack (or pack and intent) wait for it instead of starting
// their own, so a burst of first plays reads the directory once.
//
// A stale cache cures itself once: when an entry read fails in a way a
// republished archive or an expired address gives (no local header
// signature, a CRC or length mismatch, a range past the archive, a non-206
// or short answer), the pack's directory and addresses are dropped and the
// read runs once more; a second failure is reported. Everything cached is dropped when the
// sign-in state version changes, and nothing obtained under an older version
// is kept.
//
// Main thread; waits are suspension points; decoding runs on a worker.
class HubRemotePackArchive final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRemotePackArchive)

public:
    class Failure : public std::exception
    {
    public:
        enum class Kind { noEndpoint, notInArchive };
        static Failure noEndpoint(const QString &pack) { return Failure(Kind::noEndpoint, pack); }
        static Failure notInArchive(const QString &path) { return Failure(Kind::notInArchive, path); }

        Kind kind() const { return m_kind; }
        const QString &value() const { return m_value; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Failure(Kind kind, const QString &value);
        Kind m_kind;
        QString m_value;
        QByteArray m_what;
    };

    // Timings of the last successful entry read, whole milliseconds.
    struct Legs
    {
        qint64 directoryMs = 0;
        qint64 signMs = 0;
        qint64 headerMs = 0;
        qint64 connectMs = 0;
        qint64 firstByteMs = 0;
        qint64 payloadMs = 0;
        qint64 decodeMs = 0;
        bool directoryWasCached = false;
        bool addressWasCached = false;
    };

    struct EntryData
    {
        HubPackEntry entry;
        QByteArray bytes;
    };

    struct SavedEntry
    {
        HubPackEntry entry;
        QString file; // the entry's file in the pack folder
    };

    // What went over the wire since the object was made (tests, benchmark).
    struct Counters
    {
        int signRequests = 0;
        int rangeReads = 0;
        qint64 bytesReceived = 0;
    };

    static constexpr qint64 tailLength = 65557; // 22-byte end record + longest comment
    static constexpr qint64 previewWindowSeconds = 225;
    static constexpr qint64 downloadWindowSeconds = 2700;
    // The most one central directory entry can take: its 46 fixed bytes and
    // a name, an extra field and a comment of up to 65,535 bytes each. A
    // directory larger than its entry count can fill, or than the ceiling,
    // is never read.
    static constexpr qint64 directoryEntryMaximumBytes = 46 + 3 * 65535;
    static constexpr qint64 maximumDirectoryBytes = 64LL * 1024 * 1024;
    // The largest sample read from an archive, compressed or not.
    static constexpr qint64 maximumSampleBytes = 256LL * 1024 * 1024;
    // Read beyond the central extra field's length for the local one, which
    // tools often write a little longer (extra timestamps, zip64 sizes).
    static constexpr qint64 localExtraSlack = 64;

    // Every read under way ends as cancelled (OperationCancelled or a
    // cancelled TransportError) once this object is gone; none touches it
    // afterwards. Range reads time out on `clock`.
    HubRemotePackArchive(HubNetwork *network, const Clock *clock, QObject *parent = nullptr);

    // The sign-in state version; caches are dropped when it changes. Without
    // a provider the version never changes.
    void setAuthStateVersionProvider(std::function<quint64()> provider);

    // The entry's decoded bytes. `onProgress` gets (data bytes received,
    // compressed size).
    QCoro::Task<EntryData> data(QString pack, QString path, QString endpoint, APIClient *client,
                                PackAddressIntent intent, HubRangeReader::Progress onProgress = {});
    // The entry written to its place below `packFolder` (through a hidden
    // temporary file renamed over the target once every check passed).
    QCoro::Task<SavedEntry> save(QString pack, QString path, QString endpoint, APIClient *client,
                                 PackAddressIntent intent, QString packFolder,
                                 HubRangeReader::Progress onProgress = {});
    QCoro::Task<QList<HubPackEntry>> entries(QString pack, QString endpoint, APIClient *client);

    Legs lastLegs() const { return m_lastLegs; }
    Counters counters() const { return m_counters; }

private:
    struct Address
    {
        QUrl url;
        QDateTime obtainedAt;
    };
    struct Directory
    {
        QList<HubPackEntry> entries;
        // Each path's first entry in `entries`, so a fetch finds its entry
        // without walking a directory of thousands.
        QHash<QString, qsizetype> byPath;
        qint64 totalLength = -1;
        quint64 directoryEnd = 0; // where the central directory ends
    };
    struct Decoded
    {
        HubPackEntry entry;
        QByteArray bytes;
        QString file;
    };
    using AddressKey = QPair<QString, PackAddressIntent>;

    QCoro::Task<Address> address(QString pack, QString endpoint, APIClient *client, PackAddressIntent intent);
    QCoro::Task<Address> requestAddress(QString pack, QString endpoint, APIClient *client, PackAddressIntent intent);
    QCoro::Task<Directory> directory(QString pack, QString endpoint, APIClient *client);
    QCoro::Task<Directory> readDirectory(QString pack, QString endpoint, APIClient *client);
    // One entry into a file below `packFolder`, or into memory without one;
    // a stale cache is dropped and the read made once more.
    QCoro::Task<Decoded> decoded(QString pack, QString path, QString endpoint, APIClient *client,
                                 PackAddressIntent intent, std::optional<QString> packFolder,
                                 HubRangeReader::Progress onProgress);
    QCoro::Task<Decoded> decodedOnce(QString pack, QString path, QString endpoint, APIClient *client,
                                     PackAddressIntent intent, std::optional<QString> packFolder,
                                     HubRangeReader::Progress onProgress);
    // `what` names the read in a damage report. With a sink the body goes to
    // it. Callers inside coroutines pass named objects only: GCC 12 may
    // destroy a temporary argument of a coroutine call made in a co_await
    // expression twice.
    QCoro::Task<HubRangeReader::Result> rangeRead(QUrl url, quint64 first, qint64 length, qint64 archiveLength,
                                                  const char *what, HubRangeReader::Progress onProgress,
                                                  HubRangeReader::Sink *sink);
    quint64 currentVersion();
    void dropPack(const QString &pack);

    QPointer<HubNetwork> m_network;
    const Clock *m_clock;
    std::function<quint64()> m_versionProvider;
    quint64 m_version = 0;

    QHash<AddressKey, Address> m_addresses;
    QHash<QString, Directory> m_directories;
    // Reads in flight, each with the serial number of its start, so a read
    // that ends after the pack was dropped never unregisters a newer one.
    template<typename T>
    struct InFlight
    {
        QFuture<T> future;
        quint64 serial = 0;
    };
    QHash<AddressKey, InFlight<Address>> m_addressRequests;
    QHash<QString, InFlight<Directory>> m_directoryReads;
    quint64 m_nextSerial = 0;
    Legs m_lastLegs;
    Counters m_counters;
};
