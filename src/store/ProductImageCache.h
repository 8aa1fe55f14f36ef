#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCache>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class Clock;
class HubNetwork;

// Width over height of a picture in pixels; nothing for a picture without a
// usable size.
std::optional<double> kimbetPixelAspect(const QImage &image);

// Product pictures (cards, stage art, shelf tiles, covers, film posters) in
// three levels: decoded in memory, the downloaded bytes on disk, the network.
// Failed addresses are noted with a time before which they are not asked for
// again, kept across runs in "failures.json". Every caller of one address
// joins one download.
//
// Lives on the main thread; only the network wait leaves it.
class ProductImageCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductImageCache)

public:
    enum class Failure { notFound, server, network, notAnImage };
    static QString failureText(Failure failure);
    static std::optional<Failure> failureFromText(const QString &text);

    struct FailureNote
    {
        Failure failure = Failure::network;
        QDateTime retryAt;
        bool operator==(const FailureNote &) const = default;
    };

    // One download's result: the picture, or the failure.
    struct Outcome
    {
        std::optional<QImage> image;
        Failure failure = Failure::network;
    };

    // Decoded pictures are held up to this many bytes; the least recently
    // used go first when a new one would pass it.
    static constexpr qsizetype memoryBudgetBytes = 192LL * 1024 * 1024;
    static constexpr qint64 shortRetrySeconds = 300;
    static constexpr qint64 longRetrySeconds = 43200;

    // The cache of the application: "Kimbet Hub/Image Cache" under the
    // application support folder, its own network access, real time.
    static ProductImageCache &shared();
    static QString defaultDirectory();

    // A cache over `directory`, fetching through `network` (the token never
    // goes along: the cache asks with no session) and reading time from `clock`.
    ProductImageCache(const QString &directory, HubNetwork *network, const Clock *clock,
                      QObject *parent = nullptr);
    ~ProductImageCache() override;

    QString directory() const { return m_directory; }
    const Clock *clock() const { return m_clock; }

    // The memory copy, else the disk copy (then kept in memory). Never asks the
    // network, never reads the failure notes. A disk copy that no longer
    // decodes is deleted.
    std::optional<QImage> cachedImage(const QUrl &url);
    // The memory copy alone.
    std::optional<QImage> memoryImage(const QUrl &url) const;

    // Empties memory and notes and deletes everything in the folder (the
    // folder stays). Running downloads are left alone.
    void clear();
    // Bytes of all regular files under the folder.
    qint64 diskUsage() const;

    // The disk copy's location: the address in URL-safe Base64 without
    // padding + ".img"; an address whose name would pass 255 bytes takes its
    // SHA-256 in hex instead, so long addresses are cached too.
    QString fileURL(const QUrl &url) const;
    static QString fileName(const QUrl &url);

    // The note of an address, read under the lock.
    std::optional<FailureNote> failureNote(const QUrl &url) const;
    // True while the address's note holds a retry time still ahead.
    bool isWaiting(const QUrl &url) const;
    QHash<QString, FailureNote> failures() const;

    // The download of an address: the running one, or a new one. Every
    // caller awaits the same future.
    QFuture<Outcome> join(const QUrl &url);
    // Called by each waiter once its wait ended; the first removes the entry.
    void leave(const QUrl &url);
    int inFlightCount() const;

    static QHash<QString, FailureNote> readFailures(const QString &file, const QDateTime &now);

private:
    QCoro::Task<Outcome> download(QUrl url);
    void recordFailure(Failure failure, const QUrl &url);
    void clearFailure(const QUrl &url);
    void writeFailures(const QHash<QString, FailureNote> &copy) const;
    void remember(const QUrl &url, const QImage &image) const;

    QString m_directory;
    HubNetwork *m_network;
    const Clock *m_clock;
    mutable QMutex m_memoryLock;
    mutable QCache<QString, QImage> m_memory;
    mutable QMutex m_lock; // guards m_failures and m_inFlight
    QHash<QString, FailureNote> m_failures;
    QHash<QString, QFuture<Outcome>> m_inFlight;
};

// Chooses among a product's picture candidates (best first): shows the best
// one already cached at once, then fetches the better-ranked ones in order and
// upgrades the picture when one arrives.
namespace ArtworkResolver {

struct Hit
{
    QImage image;
    QUrl url;
};

struct Phase
{
    bool shown = false; // false: failed
    QUrl url;           // the address shown last
    bool operator==(const Phase &) const = default;
    static Phase shownAt(const QUrl &url) { return {true, url}; }
    static Phase failed() { return {false, {}}; }
};

using Show = std::function<void(const QImage &image, const QUrl &url)>;

// The first address in memory. No disk, no network, no notes.
std::optional<Hit> memoryOnly(const QList<QUrl> &urls, ProductImageCache &cache = ProductImageCache::shared());
// The first address not waiting for its retry time whose picture is cached
// (memory or disk). No network.
std::optional<Hit> immediate(const QList<QUrl> &urls, ProductImageCache &cache = ProductImageCache::shared());
// Shows what is cached, then fetches the better candidates; `cancelled`
// (when given) is asked before each candidate, so a view that went away or
// changed its list stops the loop.
QCoro::Task<Phase> resolve(QList<QUrl> urls, Show show, std::function<bool()> cancelled = {},
                           ProductImageCache *cache = nullptr);

} // namespace ArtworkResolver
