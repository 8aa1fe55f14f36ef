#include "samples/fetch/HubRemotePackArchive.h"

#include <limits>

#include <QElapsedTimer>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include "core/APIClient.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubEntryDecoder.h"
#include "core/HubLog.h"
#include "core/HubWorker.h"
#include "samples/fetch/HubEntryStream.h"
#include "core/PathNames.h"
#include "core/FailureText.h"

namespace {

qint64 windowSeconds(PackAddressIntent intent)
{
    return intent == PackAddressIntent::preview ? HubRemotePackArchive::previewWindowSeconds
                                                : HubRemotePackArchive::downloadWindowSeconds;
}

// Failures a stale directory or address gives: the archive was republished,
// or its address stopped working before its window ended.
bool isStale(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HubRangeReader::Failure &failure) {
        return failure.kind() != HubRangeReader::Failure::Kind::badResponse;
    } catch (const HubPackArchive::Failure &failure) {
        return failure.kind() == HubPackArchive::Failure::Kind::unreadable;
    } catch (...) {
    }
    return false;
}

// Ends a coroutine whose archive went away while it waited.
void ensureAlive(const QPointer<HubRemotePackArchive> &self)
{
    if (!self)
        throw OperationCancelled();
}

// A range that wraps, ends past the archive or does not fit 64 bits.
HubPackArchive::Failure outsideArchive(const char *what, quint64 first, qint64 length, qint64 archiveLength)
{
    return HubPackArchive::Failure::unreadable(
        QStringLiteral("arsiv bozuk: ") + QString::fromLatin1(what) + QStringLiteral(" araligi (") + QString::number(first)
        + QStringLiteral(" + ") + QString::number(length) + QStringLiteral(") ") + QString::number(archiveLength)
        + QStringLiteral(" baytlik arsivin disinda"));
}

// Whether [first, first + length) lies in an archive of `archiveLength`
// bytes (any, when the length is not known) and fits 64 bits.
bool fits(quint64 first, qint64 length, qint64 archiveLength)
{
    if (length < 0 || first > std::numeric_limits<quint64>::max() - quint64(length)
        || first + quint64(length) > quint64(std::numeric_limits<qint64>::max()))
        return false;
    return archiveLength < 0 || first + quint64(length) <= quint64(archiveLength);
}

// Takes the body of the read that spans a local header, its name and extra
// field and the entry's data: the header is checked as soon as its 30 bytes
// are in, and only the data's bytes go on to the decoder. Positions count
// from the local header.
class EntrySink final : public HubRangeReader::Sink
{
public:
    EntrySink(const HubPackEntry &entry, std::shared_ptr<HubEntryStream> stream, qint64 archiveLength,
              HubRangeReader::Progress onProgress)
        : m_entry(entry)
        , m_stream(std::move(stream))
        , m_archiveLength(archiveLength)
        , m_onProgress(std::move(onProgress))
    {
        m_clock.start();
    }

    void setPosition(qint64 position) { m_position = position; }
    bool headerSeen() const { return m_dataStart >= 0; }
    // Where the data starts, from the local header (after headerSeen()).
    qint64 dataStart() const { return m_dataStart; }
    qint64 headerMs() const { return m_headerMs; }

    void take(QByteArray bytes) override
    {
        qint64 at = m_position;
        m_position += bytes.size();
        const char *p = bytes.constData();
        qint64 n = bytes.size();
        if (m_dataStart < 0) {
            const qint64 want = HubPackArchive::localHeaderLength - m_header.size();
            if (at != m_header.size())
                throw HubPackArchive::Failure::unreadable(QStringLiteral("yerel baslik okunamadi: ") + m_entry.path);
            const qint64 part = qMin(want, n);
            m_header.append(p, qsizetype(part));
            p += part;
            n -= part;
            at += part;
            if (m_header.size() < HubPackArchive::localHeaderLength)
                return;
            const quint64 start = HubPackArchive::dataStart(m_header, m_entry);
            // Checked before a byte of data is taken: a start past the archive
            // or data running past its end is damage.
            if (!fits(start, m_entry.compressedBytes, m_archiveLength))
                throw outsideArchive("girdi verisi", start, m_entry.compressedBytes, m_archiveLength);
            m_dataStart = qint64(start - m_entry.headerOffset);
            m_headerMs = m_clock.elapsed();
        }
        const qint64 from = qMax(at, m_dataStart);
        const qint64 to = qMin(at + n, m_dataStart + m_entry.compressedBytes);
        if (to <= from)
            return;
        if (from == at && to == at + n && p == bytes.constData())
            m_stream->push(std::move(bytes));
        else
            m_stream->push(QByteArray(p + (from - at), qsizetype(to - from)));
        m_fed += to - from;
        if (m_onProgress)
            m_onProgress(m_fed, m_entry.compressedBytes);
    }

    bool isFull() const override { return m_stream->isFull(); }

private:
    HubPackEntry m_entry;
    std::shared_ptr<HubEntryStream> m_stream;
    qint64 m_archiveLength;
    HubRangeReader::Progress m_onProgress;
    QElapsedTimer m_clock;
    QByteArray m_header;
    qint64 m_position = 0;
    qint64 m_dataStart = -1;
    qint64 m_fed = 0;
    qint64 m_headerMs = 0;
};

// Gives a stream up on every way out of the coroutine that owns it, so no
// temporary file outlives a failed or cancelled read.
struct StreamGuard
{
    std::shared_ptr<HubEntryStream> stream;
    ~StreamGuard() { stream->abandon(); }
};

// Starts a shared wait: the promise's future is handed to later callers.
template<typename T>
QFuture<T> started(QPromise<T> &promise)
{
    promise.start();
    return promise.future();
}

} // namespace

HubRemotePackArchive::Failure::Failure(Kind kind, const QString &value)
    : m_kind(kind)
    , m_value(value)
{
    m_what = description().toUtf8();
}

QString HubRemotePackArchive::Failure::description() const
{
    if (m_kind == Kind::noEndpoint)
        return m_value + QStringLiteral(" icin yetkili indirme adresi yayinlanmamis");
    return m_value + QStringLiteral(" pack arsivinde yok");
}

HubRemotePackArchive::HubRemotePackArchive(HubNetwork *network, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock)
{
}

void HubRemotePackArchive::setAuthStateVersionProvider(std::function<quint64()> provider)
{
    m_versionProvider = std::move(provider);
    m_version = m_versionProvider ? m_versionProvider() : 0;
}

quint64 HubRemotePackArchive::currentVersion()
{
    const quint64 version = m_versionProvider ? m_versionProvider() : 0;
    if (version != m_version) {
        // Another account: nothing the previous one obtained may be used.
        m_version = version;
        m_addresses.clear();
        m_directories.clear();
        m_addressRequests.clear();
        m_directoryReads.clear();
    }
    return version;
}

void HubRemotePackArchive::dropPack(const QString &pack)
{
    m_directories.remove(pack);
    m_directoryReads.remove(pack);
    for (const PackAddressIntent intent : {PackAddressIntent::download, PackAddressIntent::preview}) {
        m_addresses.remove({pack, intent});
        m_addressRequests.remove({pack, intent});
    }
}

QCoro::Task<HubRemotePackArchive::Address> HubRemotePackArchive::address(QString pack, QString endpoint,
                                                                         APIClient *client, PackAddressIntent intent)
{
    currentVersion();
    const AddressKey key{pack, intent};
    if (const auto held = m_addresses.constFind(key); held != m_addresses.cend()) {
        if (held->obtainedAt.msecsTo(m_clock->now()) < windowSeconds(intent) * 1000)
            co_return *held;
    }
    if (const auto running = m_addressRequests.constFind(key); running != m_addressRequests.cend()) {
        QFuture<Address> shared = running->future;
        co_return co_await shared;
    }
    QPointer<HubRemotePackArchive> self(this);
    QPromise<Address> promise;
    QFuture<Address> future = started(promise);
    const quint64 serial = ++m_nextSerial;
    m_addressRequests.insert(key, {future, serial});
    try {
        promise.addResult(co_await requestAddress(pack, endpoint, client, intent));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    ensureAlive(self);
    if (const auto running = m_addressRequests.constFind(key);
        running != m_addressRequests.cend() && running->serial == serial)
        m_addressRequests.remove(key);
    co_return co_await future;
}

QCoro::Task<HubRemotePackArchive::Address> HubRemotePackArchive::requestAddress(QString pack, QString endpoint,
                                                                                APIClient *client,
                                                                                PackAddressIntent intent)
{
    QPointer<HubRemotePackArchive> self(this);
    const quint64 version = currentVersion();
    // Without a backend client no address can be signed.
    if (!client)
        throw Failure::noEndpoint(pack);
    ++m_counters.signRequests;
    const QUrl url = co_await client->resolvePackDownloadURL(endpoint, intent);
    ensureAlive(self);
    Address address{url, m_clock->now()};
    // An address signed for the previous account is used once, never kept.
    if (currentVersion() == version)
        m_addresses.insert({pack, intent}, address);
    co_return address;
}

QCoro::Task<QList<HubPackEntry>> HubRemotePackArchive::entries(QString pack, QString endpoint, APIClient *client)
{
    co_return (co_await directory(pack, endpoint, client)).entries;
}

QCoro::Task<HubRemotePackArchive::Directory> HubRemotePackArchive::directory(QString pack, QString endpoint,
                                                                             APIClient *client)
{
    currentVersion();
    if (const auto held = m_directories.constFind(pack); held != m_directories.cend())
        co_return *held;
    if (const auto running = m_directoryReads.constFind(pack); running != m_directoryReads.cend()) {
        QFuture<Directory> shared = running->future;
        co_return co_await shared;
    }
    QPointer<HubRemotePackArchive> self(this);
    QPromise<Directory> promise;
    QFuture<Directory> future = started(promise);
    const quint64 serial = ++m_nextSerial;
    m_directoryReads.insert(pack, {future, serial});
    try {
        promise.addResult(co_await readDirectory(pack, endpoint, client));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    ensureAlive(self);
    if (const auto running = m_directoryReads.constFind(pack);
        running != m_directoryReads.cend() && running->serial == serial)
        m_directoryReads.remove(pack);
    co_return co_await future;
}

QCoro::Task<HubRangeReader::Result> HubRemotePackArchive::rangeRead(QUrl url, quint64 first, qint64 length,
                                                                    qint64 archiveLength, const char *what,
                                                                    HubRangeReader::Progress onProgress,
                                                                    HubRangeReader::Sink *sink)
{
    // Offsets and sizes come from the archive: a range that wraps, ends past
    // the archive or does not fit 64 bits is damage, and is never requested.
    if (length < 1 || !fits(first, length, archiveLength))
        throw outsideArchive(what, first, length, archiveLength);
    const quint64 last = first + quint64(length) - 1;
    QPointer<HubRemotePackArchive> self(this);
    HubNetwork *network = m_network;
    if (!network)
        throw OperationCancelled();
    ++m_counters.rangeReads;
    const QByteArray range = "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last);
    const std::optional<qint64> expected = length;
    const CancellationToken *noToken = nullptr;
    const std::optional<qint64> noLimit;
    HubRangeReader::Result result =
        co_await HubRangeReader::read(network, url, range, expected, onProgress, noToken, noLimit, m_clock, sink);
    ensureAlive(self);
    m_counters.bytesReceived += result.received;
    co_return result;
}

QCoro::Task<HubRemotePackArchive::Directory> HubRemotePackArchive::readDirectory(QString pack, QString endpoint,
                                                                                 APIClient *client)
{
    QPointer<HubRemotePackArchive> self(this);
    const quint64 version = currentVersion();
    const Address preview = co_await address(pack, endpoint, client, PackAddressIntent::preview);
    ensureAlive(self);

    const HubRangeReader::Progress noProgress;
    QElapsedTimer timer;
    timer.start();
    HubNetwork *network = m_network;
    if (!network)
        throw OperationCancelled();
    ++m_counters.rangeReads;
    const CancellationToken *noToken = nullptr;
    const HubRangeReader::Result tail =
        co_await HubRangeReader::readTail(network, preview.url, tailLength, noToken, m_clock);
    ensureAlive(self);
    m_counters.bytesReceived += tail.body.size();
    const qint64 total = tail.totalLength;
    const qint64 tailStart = total >= 0 ? total - tail.body.size() : -1;

    // What the tail already holds is taken from it: a small archive's
    // directory (and zip64 record) costs no read of its own.
    const auto inTail = [&tail, tailStart](quint64 offset, qint64 length) -> std::optional<QByteArray> {
        if (tailStart < 0 || offset < quint64(tailStart) || length < 0
            || offset - quint64(tailStart) > quint64(tail.body.size())
            || quint64(length) > quint64(tail.body.size()) - (offset - quint64(tailStart)))
            return std::nullopt;
        return tail.body.mid(qsizetype(offset - quint64(tailStart)), qsizetype(length));
    };
    HubRangeReader::Sink *noSink = nullptr;
    HubPackArchive::DirectoryPlace place = HubPackArchive::locateDirectory(tail.body, tailStart);
    if (place.zip64RecordOffset) {
        const quint64 recordOffset = *place.zip64RecordOffset;
        const qint64 recordLength = HubPackArchive::zip64RecordLength;
        if (const auto held = inTail(recordOffset, recordLength)) {
            place = HubPackArchive::readZip64(*held);
        } else {
            const HubRangeReader::Result record = co_await rangeRead(preview.url, recordOffset, recordLength, total,
                                                                     "zip64 kaydi", noProgress, noSink);
            place = HubPackArchive::readZip64(record.body);
            ensureAlive(self);
        }
    }
    if (place.directorySize == 0)
        throw HubPackArchive::Failure::notAZip(QStringLiteral("merkezi dizin bos"));
    // The end record's sizes are the archive's word: a directory larger than
    // its entries can fill is never read, nor is any buffer sized from it.
    if (place.entryCount < 1 || place.directorySize > maximumDirectoryBytes
        || place.directorySize > place.entryCount * directoryEntryMaximumBytes)
        throw HubPackArchive::Failure::unsupported(QStringLiteral("arsiv bozuk: merkezi dizin ") + QString::number(place.directorySize)
                                               + QStringLiteral(" bayt, ") + QString::number(place.entryCount)
                                               + QStringLiteral(" girdiye gore fazla buyuk"));
    HubRangeReader::Result bytes;
    if (const auto held = inTail(place.directoryOffset, place.directorySize)) {
        bytes.body = *held;
    } else {
        bytes = co_await rangeRead(preview.url, place.directoryOffset, place.directorySize, total, "merkezi dizin",
                                   noProgress, noSink);
        ensureAlive(self);
    }
    const QString archiveName = lastComponent(preview.url.path());
    const qint64 count = place.entryCount;
    Directory read;
    // Closures are named, never temporaries of a co_await expression: GCC 12
    // destroys such temporaries twice.
    auto parse = [body = bytes.body, count, archiveName] {
        Directory parsed;
        parsed.entries = HubPackArchive::parseDirectory(body, count, archiveName);
        parsed.byPath.reserve(parsed.entries.size());
        // Backwards, so a path that repeats names its first entry.
        for (qsizetype i = parsed.entries.size() - 1; i >= 0; --i)
            parsed.byPath.insert(parsed.entries.at(i).path, i);
        return parsed;
    };
    auto parsing = HubWorker::run(std::move(parse));
    read = co_await std::move(parsing);
    ensureAlive(self);
    read.totalLength = total;
    read.directoryEnd = fits(place.directoryOffset, place.directorySize, -1)
                            ? place.directoryOffset + quint64(place.directorySize)
                            : quint64(std::numeric_limits<qint64>::max());

    if (currentVersion() == version)
        m_directories.insert(pack, read);
    HubFileLog::append(QStringLiteral("[RemoteArchive] ") + pack + QStringLiteral(": ") + QString::number(total)
                       + QStringLiteral(" baytlik arsivin dizini ") + QString::number(timer.elapsed())
                       + QStringLiteral(" ms'de okundu, ") + QString::number(read.entries.size())
                       + QStringLiteral(" girdi"));
    co_return read;
}

QCoro::Task<HubRemotePackArchive::EntryData> HubRemotePackArchive::data(QString pack, QString path, QString endpoint,
                                                                        APIClient *client, PackAddressIntent intent,
                                                                        HubRangeReader::Progress onProgress)
{
    const std::optional<QString> inMemory;
    Decoded read = co_await decoded(pack, path, endpoint, client, intent, inMemory, onProgress);
    co_return EntryData{read.entry, std::move(read.bytes)};
}

QCoro::Task<HubRemotePackArchive::SavedEntry> HubRemotePackArchive::save(QString pack, QString path,
                                                                         QString endpoint, APIClient *client,
                                                                         PackAddressIntent intent, QString packFolder,
                                                                         HubRangeReader::Progress onProgress)
{
    const std::optional<QString> folder = packFolder;
    Decoded read = co_await decoded(pack, path, endpoint, client, intent, folder, onProgress);
    co_return SavedEntry{read.entry, read.file};
}

QCoro::Task<HubRemotePackArchive::Decoded> HubRemotePackArchive::decoded(QString pack, QString path,
                                                                         QString endpoint, APIClient *client,
                                                                         PackAddressIntent intent,
                                                                         std::optional<QString> packFolder,
                                                                         HubRangeReader::Progress onProgress)
{
    QPointer<HubRemotePackArchive> self(this);
    std::exception_ptr first;
    try {
        co_return co_await decodedOnce(pack, path, endpoint, client, intent, packFolder, onProgress);
    } catch (...) {
        first = std::current_exception();
    }
    if (!self || !isStale(first))
        std::rethrow_exception(first);
    HubFileLog::append(QStringLiteral("[RemoteArchive] ") + pack + QStringLiteral(": dizin ve adresler birakildi, ")
                       + QStringLiteral("bir kez daha deneniyor: ") + HubLog::redact(failureText(first, {})));
    dropPack(pack);
    co_return co_await decodedOnce(pack, path, endpoint, client, intent, packFolder, onProgress);
}

QCoro::Task<HubRemotePackArchive::Decoded> HubRemotePackArchive::decodedOnce(QString pack, QString path,
                                                                             QString endpoint, APIClient *client,
                                                                             PackAddressIntent intent,
                                                                             std::optional<QString> packFolder,
                                                                             HubRangeReader::Progress onProgress)
{
    QPointer<HubRemotePackArchive> self(this);
    currentVersion();
    Legs legs;
    legs.directoryWasCached = m_directories.contains(pack);
    legs.addressWasCached = m_addresses.contains({pack, intent});

    QElapsedTimer timer;
    timer.start();
    const Directory held = co_await directory(pack, endpoint, client);
    ensureAlive(self);
    legs.directoryMs = timer.elapsed();

    const auto found = held.byPath.constFind(path);
    if (found == held.byPath.cend())
        throw Failure::notInArchive(path);
    const HubPackEntry entry = held.entries.at(*found);
    if (entry.compressedBytes > maximumSampleBytes || entry.bytes > maximumSampleBytes)
        throw HubPackArchive::Failure::unsupported(QStringLiteral("arsiv bozuk: ") + entry.path + QStringLiteral(": ")
                                                   + QString::number(qMax(entry.compressedBytes, entry.bytes))
                                                   + QStringLiteral(" bayt, bir ornek icin fazla buyuk"));
    // The end of what may be read: the archive's, or the directory's when
    // the archive's length is not known (the entries lie before it).
    const qint64 end = held.totalLength >= 0 ? held.totalLength : qint64(held.directoryEnd);
    // The data follows at least the 30 fixed bytes: a size that cannot fit
    // after them is damage, and no read is made for it.
    const quint64 earliestData = entry.headerOffset + quint64(HubPackArchive::localHeaderLength);
    if (entry.compressedBytes > 0 && (earliestData < entry.headerOffset || !fits(earliestData, entry.compressedBytes, end)))
        throw outsideArchive("girdi verisi", earliestData, entry.compressedBytes, end);
    // Made before any read: an entry the decoder refuses costs no transfer.
    auto decoder = packFolder ? HubEntryDecoder::intoFile(entry, *packFolder) : HubEntryDecoder::intoMemory(entry);

    timer.restart();
    const Address signedAddress = co_await address(pack, endpoint, client, intent);
    ensureAlive(self);
    legs.signMs = timer.elapsed();

    // One read from the local header through the data's end, with room for
    // a local extra field up to the central one's length plus the slack.
    const qint64 nameBytes = entry.nameBytes > 0 ? entry.nameBytes : entry.path.toUtf8().size();
    qint64 span = HubPackArchive::localHeaderLength + nameBytes + entry.centralExtraBytes + localExtraSlack
                  + entry.compressedBytes;
    if (end >= 0 && entry.headerOffset < quint64(end))
        span = qMin<qint64>(span, qint64(quint64(end) - entry.headerOffset));
    span = qMax<qint64>(span, HubPackArchive::localHeaderLength); // shorter is damage, found by the read's check

    const auto stream = std::make_shared<HubEntryStream>(std::move(decoder));
    const StreamGuard guard{stream};
    EntrySink sink(entry, stream, end, onProgress);
    const HubRangeReader::Progress noProgress;
    timer.restart();
    const quint64 headerOffset = entry.headerOffset;
    (void)co_await rangeRead(signedAddress.url, headerOffset, span, end, "yerel baslik ve girdi verisi", noProgress,
                             &sink);
    ensureAlive(self);
    legs.headerMs = sink.headerMs();
    const qint64 dataEnd = sink.dataStart() + entry.compressedBytes;
    if (dataEnd > span) {
        // The local extra field is longer than the margin: the rest of the data.
        const qint64 from = qMax(span, sink.dataStart());
        sink.setPosition(from);
        const quint64 restOffset = entry.headerOffset + quint64(from);
        const qint64 restLength = dataEnd - from;
        (void)co_await rangeRead(signedAddress.url, restOffset, restLength, end, "girdi verisi", noProgress, &sink);
        ensureAlive(self);
    }
    const HubRangeReader::Timing timing = HubRangeReader::lastTiming();
    legs.connectMs = timing.connectMs;
    legs.firstByteMs = timing.firstByteMs;
    legs.payloadMs = timing.totalMs;
    if (entry.compressedBytes == 0 && onProgress)
        onProgress(0, 0); // an empty entry: no data to read

    timer.restart();
    QFuture<int> finishing = stream->finish();
    (void)co_await finishing;
    ensureAlive(self);
    legs.decodeMs = timer.elapsed();
    Decoded result;
    result.entry = entry;
    if (packFolder)
        result.file = stream->decoder().filePath();
    else
        result.bytes = stream->decoder().takeBytes();
    m_lastLegs = legs;
    co_return result;
}
