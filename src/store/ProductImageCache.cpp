#include "store/ProductImageCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>

#include <QCoro/QCoroFuture>

#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "platform/Paths.h"
#include "platform/AtomicWrite.h"

namespace {

// "retryAt" is stored as seconds since 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

double secondsSinceReference(const QDateTime &time)
{
    return double(referenceDate().msecsTo(time)) / 1000.0;
}

QDateTime fromSecondsSinceReference(double seconds)
{
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QString keyOf(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QImage> decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || !kimbetPixelAspect(image))
        return std::nullopt;
    return image;
}

qsizetype costOf(const QImage &image)
{
    return std::max<qsizetype>(1, image.sizeInBytes());
}

} // namespace

std::optional<double> kimbetPixelAspect(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return double(image.width()) / double(image.height());
}

QString ProductImageCache::failureText(Failure failure)
{
    switch (failure) {
    case Failure::notFound: return QStringLiteral("notFound");
    case Failure::server: return QStringLiteral("server");
    case Failure::network: return QStringLiteral("network");
    case Failure::notAnImage: return QStringLiteral("notAnImage");
    }
    return {};
}

std::optional<ProductImageCache::Failure> ProductImageCache::failureFromText(const QString &text)
{
    for (Failure f : {Failure::notFound, Failure::server, Failure::network, Failure::notAnImage})
        if (failureText(f) == text)
            return f;
    return std::nullopt;
}

QString ProductImageCache::defaultDirectory()
{
    QString base = platform::Paths::applicationSupport();
    if (base.isEmpty())
        base = platform::Paths::temporary();
    return QDir(base).filePath(QStringLiteral("Kimbet Hub/Image Cache"));
}

ProductImageCache &ProductImageCache::shared()
{
    // Made on first use and never released, like the network and clock it
    // uses (the application's lifetime).
    static HubNetwork *network = new HubNetwork(QUrl());
    static SystemClock *clock = new SystemClock();
    static ProductImageCache *cache = new ProductImageCache(defaultDirectory(), network, clock);
    return *cache;
}

ProductImageCache::ProductImageCache(const QString &directory, HubNetwork *network, const Clock *clock,
                                     QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_network(network)
    , m_clock(clock)
{
    m_memory.setMaxCost(memoryBudgetBytes);
    QDir().mkpath(m_directory);
    m_failures = readFailures(QDir(m_directory).filePath(QStringLiteral("failures.json")), m_clock->now());
}

ProductImageCache::~ProductImageCache() = default;

QHash<QString, ProductImageCache::FailureNote> ProductImageCache::readFailures(const QString &path,
                                                                               const QDateTime &now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return {};
    const QDateTime keepAfter = now.addSecs(-longRetrySeconds);
    QHash<QString, FailureNote> notes;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const auto failure = failureFromText(entry.value(QStringLiteral("failure")).toString());
        const QJsonValue retry = entry.value(QStringLiteral("retryAt"));
        // Like a strict decoder: one entry that is not a note spoils the map.
        if (!it.value().isObject() || !failure || !retry.isDouble())
            return {};
        const FailureNote note{*failure, fromSecondsSinceReference(retry.toDouble())};
        if (note.retryAt > keepAfter)
            notes.insert(it.key(), note);
    }
    return notes;
}

QString ProductImageCache::fileName(const QUrl &url)
{
    const QByteArray text = keyOf(url).toUtf8();
    QString name = QString::fromLatin1(text.toBase64());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('+'), QLatin1Char('-'));
    name.remove(QLatin1Char('='));
    name += QStringLiteral(".img");
    // File names stop at 255 bytes; a long address takes its digest instead.
    if (name.size() > 255)
        name = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex())
               + QStringLiteral(".img");
    return name;
}

QString ProductImageCache::fileURL(const QUrl &url) const
{
    return QDir(m_directory).filePath(fileName(url));
}

void ProductImageCache::remember(const QUrl &url, const QImage &image) const
{
    QMutexLocker locker(&m_memoryLock);
    m_memory.insert(keyOf(url), new QImage(image), costOf(image));
}

std::optional<QImage> ProductImageCache::memoryImage(const QUrl &url) const
{
    QMutexLocker locker(&m_memoryLock);
    if (const QImage *image = m_memory.object(keyOf(url)))
        return *image;
    return std::nullopt;
}

std::optional<QImage> ProductImageCache::cachedImage(const QUrl &url)
{
    if (auto image = memoryImage(url))
        return image;
    const QString path = fileURL(url);
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    if (auto image = decodePicture(bytes)) {
        remember(url, *image);
        return image;
    }
    QFile::remove(path);
    return std::nullopt;
}

void ProductImageCache::clear()
{
    {
        QMutexLocker locker(&m_memoryLock);
        m_memory.clear();
    }
    {
        QMutexLocker locker(&m_lock);
        m_failures.clear();
    }
    QDir dir(m_directory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    HubFileLog::append(QStringLiteral("[ImageCache] cleared from SETTINGS"));
}

qint64 ProductImageCache::diskUsage() const
{
    qint64 total = 0;
    QDirIterator it(m_directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += std::max<qint64>(0, info.size());
    }
    return total;
}

std::optional<ProductImageCache::FailureNote> ProductImageCache::failureNote(const QUrl &url) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_failures.constFind(keyOf(url));
    if (it == m_failures.constEnd())
        return std::nullopt;
    return *it;
}

bool ProductImageCache::isWaiting(const QUrl &url) const
{
    const QDateTime now = m_clock->now();
    const auto note = failureNote(url);
    return note && note->retryAt > now;
}

QHash<QString, ProductImageCache::FailureNote> ProductImageCache::failures() const
{
    QMutexLocker locker(&m_lock);
    return m_failures;
}

void ProductImageCache::writeFailures(const QHash<QString, FailureNote> &copy) const
{
    QJsonObject root;
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        QJsonObject entry;
        entry.insert(QStringLiteral("failure"), failureText(it->failure));
        entry.insert(QStringLiteral("retryAt"), secondsSinceReference(it->retryAt));
        root.insert(it.key(), entry);
    }
    QDir().mkpath(m_directory);
    writeAtomically(QDir(m_directory).filePath(QStringLiteral("failures.json")),
                    QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void ProductImageCache::recordFailure(Failure failure, const QUrl &url)
{
    const bool soon = failure == Failure::server || failure == Failure::network;
    QHash<QString, FailureNote> copy;
    {
        QMutexLocker locker(&m_lock);
        m_failures.insert(keyOf(url),
                          FailureNote{failure, m_clock->now().addSecs(soon ? shortRetrySeconds : longRetrySeconds)});
        copy = m_failures;
    }
    writeFailures(copy);
}

void ProductImageCache::clearFailure(const QUrl &url)
{
    QHash<QString, FailureNote> copy;
    {
        QMutexLocker locker(&m_lock);
        if (m_failures.remove(keyOf(url)) == 0)
            return;
        copy = m_failures;
    }
    writeFailures(copy);
}

QCoro::Task<ProductImageCache::Outcome> ProductImageCache::download(QUrl url)
{
    QPointer<ProductImageCache> self(this);
    HttpRequest request;
    request.url = url;
    request.ignoreCaches = false;
    std::optional<Failure> failure;
    std::optional<QImage> image;
    QByteArray body;
    try {
        const HttpAnswer answer = co_await m_network->send(request);
        if (!self)
            co_return Outcome{};
        if (answer.statusCode < 200 || answer.statusCode > 299) {
            HubFileLog::append(QStringLiteral("[Cache] image http %1 %2").arg(answer.statusCode).arg(url.fileName()));
            failure = answer.statusCode > 499 ? Failure::server : Failure::notFound;
        } else {
            body = answer.body;
            image = decodePicture(body);
            if (!image)
                failure = Failure::notAnImage;
        }
    } catch (const TransportError &e) {
        HubFileLog::append(QStringLiteral("[Cache] image download failed: ") + HubLog::redact(e.description()));
        failure = Failure::network;
    } catch (const std::exception &e) {
        HubFileLog::append(QStringLiteral("[Cache] image download failed: ") + HubLog::redact(QString::fromUtf8(e.what())));
        failure = Failure::network;
    }
    if (!self)
        co_return Outcome{};
    if (failure) {
        HubFileLog::append(QStringLiteral("[Cache] artwork candidate failed (%1) %2")
                               .arg(failureText(*failure), url.fileName()));
        recordFailure(*failure, url);
        co_return Outcome{std::nullopt, *failure};
    }
    QDir().mkpath(m_directory);
    writeAtomically(fileURL(url), body);
    remember(url, *image);
    clearFailure(url);
    co_return Outcome{image, Failure::network};
}

QFuture<ProductImageCache::Outcome> ProductImageCache::join(const QUrl &url)
{
    QMutexLocker locker(&m_lock);
    const QString key = keyOf(url);
    if (const auto it = m_inFlight.constFind(key); it != m_inFlight.constEnd())
        return *it;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    m_inFlight.insert(key, future);
    locker.unlock();
    promise->start();
    // Not tied to any view: it runs to its end and its outcome lands in the
    // caches and the notes even when every asker has gone.
    [](QPointer<ProductImageCache> self, QUrl address, std::shared_ptr<QPromise<Outcome>> p) -> QCoro::Task<void> {
        Outcome outcome;
        if (self)
            outcome = co_await self->download(address);
        p->addResult(outcome);
        p->finish();
    }(QPointer<ProductImageCache>(this), url, promise);
    return future;
}

void ProductImageCache::leave(const QUrl &url)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_inFlight.find(keyOf(url));
    if (it != m_inFlight.end() && it->isFinished())
        m_inFlight.erase(it);
}

int ProductImageCache::inFlightCount() const
{
    QMutexLocker locker(&m_lock);
    return int(m_inFlight.size());
}

namespace ArtworkResolver {

std::optional<Hit> memoryOnly(const QList<QUrl> &urls, ProductImageCache &cache)
{
    for (const QUrl &url : urls)
        if (auto image = cache.memoryImage(url))
            return Hit{*image, url};
    return std::nullopt;
}

std::optional<Hit> immediate(const QList<QUrl> &urls, ProductImageCache &cache)
{
    for (const QUrl &url : urls) {
        if (cache.isWaiting(url))
            continue;
        if (auto image = cache.cachedImage(url))
            return Hit{*image, url};
    }
    return std::nullopt;
}

QCoro::Task<Phase> resolve(QList<QUrl> urls, Show show, std::function<bool()> cancelled, ProductImageCache *cachePtr)
{
    QPointer<ProductImageCache> cache(cachePtr ? cachePtr : &ProductImageCache::shared());
    qsizetype limit = urls.size();
    std::optional<QUrl> shownFirst;
    if (auto hit = immediate(urls, *cache)) {
        limit = urls.indexOf(hit->url);
        shownFirst = hit->url;
        show(hit->image, hit->url);
    }
    for (qsizetype i = 0; i < limit; ++i) {
        if (!cache || (cancelled && cancelled()))
            break;
        const QUrl &url = urls.at(i);
        if (cache->isWaiting(url))
            continue;
        if (auto image = cache->cachedImage(url)) {
            show(*image, url);
            co_return Phase::shownAt(url);
        }
        QFuture<ProductImageCache::Outcome> future = cache->join(url);
        const ProductImageCache::Outcome outcome = co_await future;
        if (!cache)
            break;
        cache->leave(url);
        if (cancelled && cancelled())
            break;
        if (outcome.image) {
            show(*outcome.image, url);
            co_return Phase::shownAt(url);
        }
    }
    if (shownFirst)
        co_return Phase::shownAt(*shownFirst);
    co_return Phase::failed();
}

} // namespace ArtworkResolver
