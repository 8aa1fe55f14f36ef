#include "store/HubSceneArt.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/Product.h"
#include "platform/Paths.h"
#include "platform/AtomicWrite.h"
#include "platform/LargeImage.h"

namespace HubSceneArt {
namespace {

struct State
{
    QMutex lock; // never taken twice by one thread
    QHash<QString, QImage> cache;
    QHash<QString, double> veilCache;
    QHash<QString, QUrl> remoteURLs;
    QSet<QUrl> revalidated;
    QSet<QString> downloading;
    QSet<QString> unusableLogged;
    HubNetwork *network = nullptr;
    QString packageFolder = QStringLiteral(":/scenes");
    // Count the times held pictures were dropped, all at once and one
    // product's: a picture decoded without the lock is kept only when its
    // product's was not dropped meanwhile.
    quint64 dropped = 0;
    QHash<QString, quint64> droppedOne;
};

State &state()
{
    static State *s = new State();
    return *s;
}

HubNetwork *network()
{
    State &s = state();
    if (!s.network)
        s.network = new HubNetwork(QUrl());
    return s.network;
}

QString digestHex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The most memory a scene's decoded pixels take: the image reader's own
// allocation limit (128 MB), some 33 million pixels of four bytes, a little
// more than an 8K screen holds. A scene is drawn scaled to the window; a
// picture larger than any screen shows nothing more, and its header alone
// must not decide how much memory it takes.
constexpr qint64 largestSceneBytes = qint64(128) << 20;

QByteArray formatOf(const QByteArray &bytes)
{
    // Named by its first bytes: a reader left to guess loads every image
    // plugin in turn (TIFF, WebP, MNG and their libraries) to ask each.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    return {};
}

// What a picture's header states before any pixel is read: its size and
// the format the reader decodes it into.
struct Stated
{
    QSize size; // invalid when the header states none
    QImage::Format format = QImage::Format_Invalid;
};

Stated statedBy(QImageReader &reader)
{
    const QSize size = reader.size();
    return {size, reader.imageFormat()};
}

Stated stated(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatOf(bytes));
    return statedBy(reader);
}

// The bytes the decoded picture takes: its pixels at the bytes a pixel of
// the reader's format, never fewer than four (what a scene is drawn from).
// A reader that does not say which format it decodes into (WebP's) makes
// its image itself, in that format, and refuses one over its own limit of
// the same 128 MB: four bytes a pixel bound it here.
qint64 decodedBytes(const Stated &picture)
{
    const int pixelBytes = picture.format == QImage::Format_Invalid
        ? 4
        : std::max(4, int(QImage::toPixelFormat(picture.format).bitsPerPixel() + 7) / 8);
    return qint64(picture.size.width()) * picture.size.height() * pixelBytes;
}

bool fitsAsScene(const Stated &picture)
{
    return picture.size.isValid() && !picture.size.isEmpty() && decodedBytes(picture) <= largestSceneBytes;
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatOf(bytes));
    reader.setAllocationLimit(int(largestSceneBytes >> 20));
    // Nothing is made before the size and format are known to be ones a
    // scene may have.
    const Stated picture = statedBy(reader);
    if (!fitsAsScene(picture))
        return std::nullopt;
    // A scene is some 6 MB of pixels: decoded into memory mapped in huge
    // pages, as the reader takes an image of the right size and format as it
    // is.
    QImage image;
    if (picture.format != QImage::Format_Invalid)
        image = platform::largeImage(picture.size, picture.format);
    if (!reader.read(&image) || image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return image;
}

QString pictureFile(const QString &id)
{
    return QDir(cacheDirectory()).filePath(QStringLiteral("scene_") + id + QStringLiteral(".jpg"));
}

QString recordFile(const QString &id)
{
    return QDir(cacheDirectory()).filePath(QStringLiteral("scene_") + id + QStringLiteral(".json"));
}

// Removes the copy on disk that `meta` describes, when its record still
// does: a copy written meanwhile stays.
void dropCopy(const QString &id, const Meta &meta, const QString &why)
{
    QFile recordIn(recordFile(id));
    if (!recordIn.open(QIODevice::ReadOnly))
        return;
    const auto current = Meta::fromJson(recordIn.readAll());
    recordIn.close();
    if (!current || current->sha256 != meta.sha256)
        return;
    QFile::remove(recordFile(id));
    QFile::remove(pictureFile(id));
    record(id + QLatin1Char(' ') + QUrl(meta.url).fileName() + QStringLiteral(" -- ") + why
           + QStringLiteral(", the copy on disk removed"));
}

std::optional<QImage> packagePicture(const QString &id, const QString &folder)
{
    if (!isUsableID(id))
        return std::nullopt;
    const QString path = QDir(folder).filePath(QStringLiteral("scene_") + id + QStringLiteral(".jpg"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

bool hasPackagePicture(const QString &id)
{
    return isUsableID(id)
           && QFile::exists(QDir(state().packageFolder).filePath(QStringLiteral("scene_") + id + QStringLiteral(".jpg")));
}

void increaseRevision()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        HubSceneRevision::shared().increase();
    else
        QMetaObject::invokeMethod(app, [] { HubSceneRevision::shared().increase(); }, Qt::QueuedConnection);
}

} // namespace

QByteArray Meta::toJson() const
{
    // Written by hand to keep the fields in their order.
    QByteArray json = "{\"url\":" + QJsonDocument(QJsonObject{{"u", url}}).toJson(QJsonDocument::Compact).mid(5);
    json.chop(1);
    auto text = [](const QString &value) {
        QByteArray quoted = QJsonDocument(QJsonObject{{"v", value}}).toJson(QJsonDocument::Compact).mid(5);
        quoted.chop(1);
        return quoted;
    };
    if (etag)
        json += ",\"etag\":" + text(*etag);
    if (lastModified)
        json += ",\"lastModified\":" + text(*lastModified);
    json += ",\"sha256\":" + text(sha256) + ",\"bytes\":" + QByteArray::number(bytes) + "}";
    return json;
}

std::optional<Meta> Meta::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue url = o.value(QStringLiteral("url"));
    const QJsonValue sha = o.value(QStringLiteral("sha256"));
    const QJsonValue bytes = o.value(QStringLiteral("bytes"));
    if (!url.isString() || !sha.isString() || !bytes.isDouble() || std::floor(bytes.toDouble()) != bytes.toDouble())
        return std::nullopt;
    Meta meta;
    meta.url = url.toString();
    meta.sha256 = sha.toString();
    meta.bytes = qint64(bytes.toDouble());
    for (auto [key, field] : {std::pair{QStringLiteral("etag"), &meta.etag},
                              std::pair{QStringLiteral("lastModified"), &meta.lastModified}}) {
        const QJsonValue value = o.value(key);
        if (value.isString())
            *field = value.toString();
        else if (!value.isUndefined() && !value.isNull())
            return std::nullopt;
    }
    return meta;
}

const QStringList &prefetchList()
{
    static const QStringList ids{QStringLiteral("pandu"), QStringLiteral("talvo"), QStringLiteral("jelko"),
                                 QStringLiteral("brimet"), QStringLiteral("tulk")};
    return ids;
}

QString cacheDirectory()
{
    QString base = platform::Paths::applicationSupport();
    if (base.isEmpty())
        base = platform::Paths::temporary();
    return QDir(base).filePath(QStringLiteral("Kimbet Hub/Scenes"));
}

QString packageFolder()
{
    QMutexLocker locker(&state().lock);
    return state().packageFolder;
}

bool isUsableID(const QString &id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QChar(u'\0'));
}

void record(const QString &line)
{
    HubFileLog::append(QStringLiteral("[Scene] ") + line);
}

void setNetwork(HubNetwork *net)
{
    state().network = net;
}

void resetForTesting()
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    s.cache.clear();
    s.veilCache.clear();
    ++s.dropped;
    s.remoteURLs.clear();
    s.revalidated.clear();
    s.downloading.clear();
    s.unusableLogged.clear();
}

void setPackageFolderForTesting(const QString &folder)
{
    QMutexLocker locker(&state().lock);
    state().packageFolder = folder;
    ++state().dropped;
}

bool hasCachedImageForTesting(const QString &id)
{
    QMutexLocker locker(&state().lock);
    return state().cache.contains(id.toLower());
}

bool hasCachedVeilForTesting(const QString &id)
{
    QMutexLocker locker(&state().lock);
    return state().veilCache.contains(id.toLower());
}

QFuture<void> registerProducts(const QList<Product> &products)
{
    State &s = state();
    QList<std::pair<QString, QUrl>> listed;
    {
        QMutexLocker locker(&s.lock);
        for (const Product &product : products) {
            if (!product.sceneURL)
                continue;
            const QString key = product.id.toLower();
            const QUrl &url = *product.sceneURL;
            const auto it = s.remoteURLs.constFind(key);
            if (it == s.remoteURLs.constEnd() || *it != url) {
                s.remoteURLs.insert(key, url);
                s.cache.remove(key);
                s.veilCache.remove(key);
                ++s.droppedOne[key];
            }
            listed.append({key, url});
        }
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (listed.isEmpty()) {
        promise->finish();
        return future;
    }
    // One pass, one product after another; it outlives the caller.
    [](QList<std::pair<QString, QUrl>> list, std::shared_ptr<QPromise<void>> p) -> QCoro::Task<void> {
        for (const auto &[id, url] : list)
            co_await refreshIfNeeded(id, url);
        p->finish();
    }(listed, promise);
    return future;
}

std::optional<std::pair<QByteArray, Meta>> validCachedData(const QString &id, const QUrl &url)
{
    if (!isUsableID(id))
        return std::nullopt;
    QFile recordIn(recordFile(id));
    if (!recordIn.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto meta = Meta::fromJson(recordIn.readAll());
    if (!meta || meta->url != url.toString(QUrl::FullyEncoded))
        return std::nullopt;
    QFile pictureIn(pictureFile(id));
    if (!pictureIn.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = pictureIn.readAll();
    if (bytes.size() != meta->bytes || digestHex(bytes) != meta->sha256)
        return std::nullopt;
    return std::pair{bytes, *meta};
}

QCoro::Task<void> refreshIfNeeded(QString id, QUrl url)
{
    State &s = state();
    const QString head = id + QLatin1Char(' ') + url.fileName();
    if (!isUsableID(id)) {
        QMutexLocker locker(&s.lock);
        if (!s.unusableLogged.contains(id)) {
            s.unusableLogged.insert(id);
            locker.unlock();
            record(id.toHtmlEscaped().replace(QChar(u'\0'), QStringLiteral("\\0")) + QLatin1Char(' ') + url.fileName()
                   + QStringLiteral(" -- the id cannot name a file, no copy on disk"));
        }
        co_return;
    }
    {
        QMutexLocker locker(&s.lock);
        if (s.downloading.contains(id))
            co_return;
        s.downloading.insert(id);
    }
    auto done = [&s, id] {
        QMutexLocker locker(&s.lock);
        s.downloading.remove(id);
    };

    auto copy = validCachedData(id, url);
    if (copy && !fitsAsScene(stated(copy->first))) {
        // Kept by an older version: asked for again as if none were here.
        dropCopy(id, copy->second, QStringLiteral("larger than a scene may be"));
        copy.reset();
    }
    if (copy) {
        QMutexLocker locker(&s.lock);
        if (s.revalidated.contains(url)) {
            s.downloading.remove(id);
            co_return;
        }
    }

    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(20000);
    request.ignoreCaches = true;
    if (copy) {
        if (copy->second.etag)
            request.headers.append(qMakePair(QByteArray("If-None-Match"), copy->second.etag->toUtf8()));
        if (copy->second.lastModified)
            request.headers.append(qMakePair(QByteArray("If-Modified-Since"), copy->second.lastModified->toUtf8()));
    }

    HttpAnswer answer;
    try {
        answer = co_await network()->send(request);
    } catch (const TransportError &e) {
        record(head + QStringLiteral(" failed: ") + HubLog::redact(e.description()));
        done();
        co_return;
    } catch (const std::exception &e) {
        record(head + QStringLiteral(" failed: ") + HubLog::redact(QString::fromUtf8(e.what())));
        done();
        co_return;
    }

    const int status = answer.statusCode;
    {
        QMutexLocker locker(&s.lock);
        s.revalidated.insert(url);
    }
    const qsizetype n = answer.body.size();
    if (status == 304) {
        record(head + QStringLiteral(" HTTP 304 not modified"));
    } else if (status >= 200 && status <= 299) {
        if (const Stated picture = stated(answer.body); picture.size.isValid() && !fitsAsScene(picture)) {
            record(head
                   + QStringLiteral(" HTTP %1 %2 bytes -- %3 x %4 pixels, larger than a scene may be, kept what was here")
                         .arg(status)
                         .arg(n)
                         .arg(picture.size.width())
                         .arg(picture.size.height()));
        } else if (!decode(answer.body)) {
            record(head + QStringLiteral(" HTTP %1 %2 bytes -- not a picture, kept what was here").arg(status).arg(n));
        } else {
            const QString digest = digestHex(answer.body);
            const QString shortDigest = digest.left(16);
            if (copy && copy->second.sha256 == digest) {
                record(head + QStringLiteral(" HTTP %1 %2 bytes, sha256 %3 -- unchanged").arg(status).arg(n).arg(shortDigest));
            } else {
                QDir().mkpath(cacheDirectory());
                QString error;
                if (!writeAtomically(pictureFile(id), answer.body, &error)) {
                    record(head + QStringLiteral(" failed: ") + error);
                } else {
                    Meta meta;
                    meta.url = url.toString(QUrl::FullyEncoded);
                    if (auto etag = answer.header("ETag"))
                        meta.etag = QString::fromUtf8(*etag);
                    if (auto modified = answer.header("Last-Modified"))
                        meta.lastModified = QString::fromUtf8(*modified);
                    meta.sha256 = digest;
                    meta.bytes = n;
                    writeAtomically(recordFile(id), meta.toJson());
                    {
                        QMutexLocker locker(&s.lock);
                        s.cache.remove(id);
                        s.veilCache.remove(id);
                        ++s.droppedOne[id];
                    }
                    record(head + QStringLiteral(" HTTP %1 %2 bytes, sha256 %3 -- written").arg(status).arg(n).arg(shortDigest));
                    increaseRevision();
                }
            }
        }
    } else {
        record(head + QStringLiteral(" HTTP %1 -- not fetched").arg(status));
    }
    done();
}

namespace {

// The downloaded copy of `remote` when it is valid, else the packaged
// picture. Touches no shared state: runs without the lock.
std::optional<QImage> readPicture(const QString &id, const std::optional<QUrl> &remote, const QString &folder)
{
    if (remote) {
        if (const auto copy = validCachedData(id, *remote)) {
            if (auto image = decode(copy->first))
                return image;
            // Not a picture a scene may be (one larger than a scene may be
            // was kept by an older version): read at no later start.
            dropCopy(id, copy->second, QStringLiteral("not a picture a scene may be"));
        }
    }
    return packagePicture(id, folder);
}

} // namespace

std::optional<QImage> loadImage(const QString &id)
{
    State &s = state();
    // The caller holds the lock.
    const auto it = s.remoteURLs.constFind(id);
    return readPicture(id, it != s.remoteURLs.constEnd() ? std::optional<QUrl>(*it) : std::nullopt, s.packageFolder);
}

std::optional<QImage> sceneImage(const QString &anyCase)
{
    const QString key = anyCase.toLower();
    State &s = state();
    // Read and decoded without the lock: pictures take a while to decode,
    // and the main thread takes the lock to register the catalogue's
    // addresses and to find pictures already held while workers decode. A
    // picture read while an address or a copy on disk changed is read again,
    // still without the lock, so nothing stale is held and no one waits on
    // another's decode.
    for (int attempt = 0;; ++attempt) {
        std::optional<QUrl> remote;
        QString folder;
        quint64 dropped = 0;
        {
            QMutexLocker locker(&s.lock);
            if (const auto it = s.cache.constFind(key); it != s.cache.constEnd())
                return *it;
            if (const auto it = s.remoteURLs.constFind(key); it != s.remoteURLs.constEnd())
                remote = *it;
            folder = s.packageFolder;
            dropped = s.dropped + s.droppedOne.value(key);
        }
        std::optional<QImage> image = readPicture(key, remote, folder);
        QMutexLocker locker(&s.lock);
        if (const auto it = s.cache.constFind(key); it != s.cache.constEnd())
            return *it; // another thread held it first
        if (s.dropped + s.droppedOne.value(key) != dropped) {
            if (attempt < 3)
                continue;
            // Changes keep coming: this last read is made under the lock,
            // so what is held matches the state it is held in.
            image = loadImage(key);
        }
        if (image)
            s.cache.insert(key, *image);
        return image;
    }
}

bool hasScene(const QString &anyCase)
{
    const QString key = anyCase.toLower();
    {
        QMutexLocker locker(&state().lock);
        if (state().remoteURLs.contains(key))
            return true;
    }
    return hasPackagePicture(key);
}

double measureVeil(const QImage &picture)
{
    const int W = picture.width();
    const int H = picture.height();
    if (picture.isNull() || W < 1 || H < 1)
        return 0.0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const double s = std::max(530.0 / W, 176.0 / H);
    const double ox = (s * W - 530.0) / 2.0;
    const double oy = (s * H - 176.0) / 2.0;
    double sum = 0.0;
    int count = 0;
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 57; ++c) {
            const double fx = (ox + 17 + c + 0.5) / s;
            const double fy = (oy + 17 + r + 0.5) / s;
            if (fx < 0 || fy < 0)
                continue;
            const int x = int(fx);
            const int y = int(fy);
            if (x >= W || y >= H)
                continue;
            const QRgb px = rgb.pixel(x, y);
            sum += 0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px);
            ++count;
        }
    }
    if (count == 0)
        return 0.0;
    const double mean = sum / count;
    if (mean <= 60.0)
        return 0.0;
    return std::min(0.9, 1.0 - 60.0 / mean);
}

double labelVeilOpacity(const QString &anyCase)
{
    const QString key = anyCase.toLower();
    State &s = state();
    {
        QMutexLocker locker(&s.lock);
        if (const auto it = s.veilCache.constFind(key); it != s.veilCache.constEnd())
            return *it;
    }
    const auto picture = sceneImage(key);
    const double veil = picture ? measureVeil(*picture) : 0.0;
    QMutexLocker locker(&s.lock);
    s.veilCache.insert(key, veil);
    return veil;
}

void readyReaders()
{
    (void)QtConcurrent::run([] {
        (void)QImageReader::supportedImageFormats();
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        (void)QImageReader(&empty, "jpeg").canRead();
    });
}

QFuture<void> prefetchAll()
{
    return QtConcurrent::run([] {
        QSet<QString> ids(prefetchList().begin(), prefetchList().end());
        {
            QMutexLocker locker(&state().lock);
            for (auto it = state().remoteURLs.constBegin(); it != state().remoteURLs.constEnd(); ++it)
                ids.insert(it.key());
        }
        for (const QString &id : ids)
            sceneImage(id);
    });
}

} // namespace HubSceneArt

HubSceneRevision &HubSceneRevision::shared()
{
    static HubSceneRevision *revision = new HubSceneRevision();
    return *revision;
}

void HubSceneRevision::increase()
{
    ++m_value;
    emit valueChanged(m_value);
}
