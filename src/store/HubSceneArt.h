#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

struct Product;
class HubNetwork;

// Rises by one after every scene picture the store writes; views that draw
// scenes redraw on its signal. Main thread only.
class HubSceneRevision final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSceneRevision)
    Q_PROPERTY(int value READ value NOTIFY valueChanged)

public:
    static HubSceneRevision &shared();

    int value() const { return m_value; }
    void increase();

signals:
    void valueChanged(int value);

private:
    HubSceneRevision() = default;
    int m_value = 0;
};

// The scene pictures of catalogue products: one wide picture per product,
// drawn under the library and store screens and in shelf tiles. The store
// registers the catalogue's scene addresses, fetches each with a conditional
// request, keeps one verified copy per product on disk beside a JSON record
// ("Kimbet Hub/Scenes" under the application support folder), and falls back
// to the pictures packaged with the application.
//
// Its state lives for the process behind one non-recursive lock; ids are
// compared lower-cased.
namespace HubSceneArt {

// The record written beside each picture.
struct Meta
{
    QString url;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    QString sha256; // 64 lower-case hex digits
    qint64 bytes = 0;

    QByteArray toJson() const;
    static std::optional<Meta> fromJson(const QByteArray &json);
    bool operator==(const Meta &) const = default;
};

// The products whose pictures the application package carries.
const QStringList &prefetchList();

// Records the products' scene addresses and starts one pass that refreshes
// them in order. Main thread. The future ends when that pass ended (an
// already finished future when nothing was listed).
QFuture<void> registerProducts(const QList<Product> &products);

// One conditional fetch of one product's scene (lower-cased id).
QCoro::Task<void> refreshIfNeeded(QString id, QUrl url);

// The bytes and record of a valid disk copy for exactly that address.
std::optional<std::pair<QByteArray, Meta>> validCachedData(const QString &id, const QUrl &url);

// The picture of a product: the downloaded copy of its registered address,
// else the packaged picture, else nothing. The caller holds the lock.
std::optional<QImage> loadImage(const QString &id);

// The picture of a product's scene (any case); safe on any thread.
std::optional<QImage> sceneImage(const QString &id);
// A registered address or a packaged picture exists.
bool hasScene(const QString &id);
// How dark the veil under a shelf tile's label must be on this scene: 0 to 0.9.
double labelVeilOpacity(const QString &id);
// Measures the veil on a picture (the tile is 530 x 176, the label box from
// x 17 to 74 and y 17 to 29).
double measureVeil(const QImage &picture);
// Decodes the known scenes off the main thread; returns at once.
QFuture<void> prefetchAll();
// Readies the picture readers on a worker (the list of image plugins and
// the JPEG one), so the first scene read does not; returns at once.
void readyReaders();

QString cacheDirectory();
// Where the packaged pictures are looked for ("scene_<id>.jpg").
QString packageFolder();
// A product id that can name a file (no "/" and no NUL).
bool isUsableID(const QString &id);
// One "[Scene] " line in the log.
void record(const QString &line);

// The network the refreshes use; the store makes its own when none was set.
void setNetwork(HubNetwork *network);
// Tests: forget all state of the run (as a new process would).
void resetForTesting();
void setPackageFolderForTesting(const QString &folder);
// Tests: whether a picture / veil is held in memory for the id.
bool hasCachedImageForTesting(const QString &id);
bool hasCachedVeilForTesting(const QString &id);

} // namespace HubSceneArt
