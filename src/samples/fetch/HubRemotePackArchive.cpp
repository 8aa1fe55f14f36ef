#include "samples/fetch/HubRemotePackArchive.h"

#include <limits>

#include <QElapsedTimer>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include "core/APIClient.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/HubWorker.h"

namespace {

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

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

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HubRangeReader::Failure &failure) {
        return failure.description();
    } catch (const HubPackArchive::Failure &failure) {
        return failure.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// Ends a coroutine whose archive went away while it waited.
void ensureAlive(const QPointer<HubRemotePackArchive> &self)
{
    if (!self)
        throw OperationCancelled();
}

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
                                                                    HubRangeReader::Progress onProgress)
{
    // Offsets and sizes come from the archive: a range that wraps, ends past
    // the archive or does not fit 64 bits is damage, and is never requested.
    const auto damaged = [&] {
        return HubPackArchive::Failure::unreadable(
            QStringLiteral("arsiv bozuk: ") + QString::fromLatin1(what) + QStringLiteral(" araligi (") + QString::number(first)
            + QStringLiteral(" + ") + QString::number(length) + QStringLiteral(") ")
            + QString::number(archiveLength) + QStringLiteral(" baytlik arsivin disinda"));
    };
    if (length < 1 || first > std::numeric_limits<quint64>::max() - quint64(length)
        || first + quint64(length) - 1 > quint64(std::numeric_limits<qint64>::max()))
        throw damaged();
    if (archiveLength >= 0 && first + quint64(length) > quint64(archiveLength))
        throw damaged();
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
        co_await HubRangeReader::read(network, url, range, expected, onProgress, noToken, noLimit, m_clock);
    ensureAlive(self);
    m_counters.bytesReceived += result.body.size();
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

    HubPackArchive::DirectoryPlace place = HubPackArchive::locateDirectory(tail.body, tailStart);
    if (place.zip64RecordOffset) {
        const quint64 recordOffset = *place.zip64RecordOffset;
        const qint64 recordLength = HubPackArchive::zip64RecordLength;
        const HubRangeReader::Result record =
            co_await rangeRead(preview.url, recordOffset, recordLength, total, "zip64 kaydi", noProgress);
        place = HubPackArchive::readZip64(record.body);
        ensureAlive(self);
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
    const HubRangeReader::Result bytes = co_await rangeRead(preview.url, place.directoryOffset, place.directorySize,
                                                            total, "merkezi dizin", noProgress);
    ensureAlive(self);
    const QString archiveName = lastComponent(preview.url.path());
    const qint64 count = place.entryCount;
    Directory read;
    // Closures are named, never temporaries of a co_await expression: GCC 12
    // destroys such temporaries twice.
    auto parse = [body = bytes.body, count, archiveName] {
        return HubPackArchive::parseDirectory(body, count, archiveName);
    };
    auto parsing = HubWorker::run(std::move(parse));
    read.entries = co_await std::move(parsing);
    ensureAlive(self);
    read.totalLength = total;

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
    QPointer<HubRemotePackArchive> self(this);
    std::exception_ptr first;
    try {
        co_return co_await dataOnce(pack, path, endpoint, client, intent, onProgress);
    } catch (...) {
        first = std::current_exception();
    }
    if (!self || !isStale(first))
        std::rethrow_exception(first);
    HubFileLog::append(QStringLiteral("[RemoteArchive] ") + pack + QStringLiteral(": dizin ve adresler birakildi, ")
                       + QStringLiteral("bir kez daha deneniyor: ") + HubLog::redact(describe(first)));
    dropPack(pack);
    co_return co_await dataOnce(pack, path, endpoint, client, intent, onProgress);
}

QCoro::Task<HubRemotePackArchive::EntryData> HubRemotePackArchive::dataOnce(QString pack, QString path,
                                                                            QString endpoint, APIClient *client,
                                                                            PackAddressIntent intent,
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

    const HubPackEntry *found = nullptr;
    for (const HubPackEntry &candidate : held.entries) {
        if (candidate.path == path) {
            found = &candidate;
            break;
        }
    }
    if (!found)
        throw Failure::notInArchive(path);
    const HubPackEntry entry = *found;
    if (entry.compressedBytes > maximumSampleBytes || entry.bytes > maximumSampleBytes)
        throw HubPackArchive::Failure::unsupported(QStringLiteral("arsiv bozuk: ") + entry.path + QStringLiteral(": ")
                                                   + QString::number(qMax(entry.compressedBytes, entry.bytes))
                                                   + QStringLiteral(" bayt, bir ornek icin fazla buyuk"));

    timer.restart();
    const Address signedAddress = co_await address(pack, endpoint, client, intent);
    ensureAlive(self);
    legs.signMs = timer.elapsed();

    timer.restart();
    const HubRangeReader::Progress noProgress;
    const qint64 headerLength = HubPackArchive::localHeaderLength;
    const HubRangeReader::Result header = co_await rangeRead(signedAddress.url, entry.headerOffset, headerLength,
                                                             held.totalLength, "yerel baslik", noProgress);
    ensureAlive(self);
    legs.headerMs = timer.elapsed();
    const quint64 start = HubPackArchive::dataStart(header.body, entry);

    QByteArray compressed;
    if (entry.compressedBytes > 0) {
        if (start < entry.headerOffset)
            throw HubPackArchive::Failure::unreadable(QStringLiteral("arsiv bozuk: veri baslangici tasiyor: ")
                                                      + entry.path);
        const HubRangeReader::Result payload = co_await rangeRead(signedAddress.url, start, entry.compressedBytes,
                                                                  held.totalLength, "girdi verisi", onProgress);
        ensureAlive(self);
        const HubRangeReader::Timing timing = HubRangeReader::lastTiming();
        legs.connectMs = timing.connectMs;
        legs.firstByteMs = timing.firstByteMs;
        legs.payloadMs = timing.totalMs;
        compressed = payload.body;
    } else if (onProgress) {
        onProgress(0, 0); // an empty entry: nothing to read
    }

    timer.restart();
    EntryData result;
    result.entry = entry;
    auto decode = [compressed = std::move(compressed), entry] { return HubPackArchive::decode(compressed, entry); };
    auto decoding = HubWorker::run(std::move(decode));
    result.bytes = co_await std::move(decoding);
    ensureAlive(self);
    legs.decodeMs = timer.elapsed();
    m_lastLegs = legs;
    co_return result;
}
