#include "samples/data/HubPackContents.h"

#include <sndfile.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent>

#include "core/HubLog.h"
#include "samples/data/HubPackLibrary.h"

// ---------------------------------------------------------------------------

HubSampleBinsBox::HubSampleBinsBox(QObject *parent)
    : QObject(parent)
{
}

void HubSampleBinsBox::setBins(const std::optional<QList<float>> &bins)
{
    if (m_bins == bins)
        return;
    m_bins = bins;
    emit binsChanged();
}

void HubSampleBinsBox::setSeconds(const std::optional<double> &seconds)
{
    if (m_seconds == seconds)
        return;
    m_seconds = seconds;
    emit secondsChanged();
}

namespace {

// A continuation runs at once in the caller's thread when the worker already
// finished; results are always applied from the event loop instead, so a
// request never completes inside the call that started it.
// Hands a worker's result to `apply` on the owner's thread, from the event
// loop, never inside the call that started the work. The watcher is the
// owner's child: once the owner is gone the result is simply dropped.
// (QFuture::then with a context object asserts, and misbehaves in release,
// when that context dies before the work ends.)
template<typename T, typename F>
void deliverTo(QObject *owner, QFuture<T> future, F &&apply)
{
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, apply = std::forward<F>(apply)]() mutable {
                         watcher->deleteLater();
                         apply(watcher->result());
                     });
    watcher->setFuture(std::move(future));
}

} // namespace

// ---------------------------------------------------------------------------

struct HubPackContents::Listing
{
    quint64 begun = 0; // disk clock tick when the listing began
    std::shared_ptr<const HubPackListing> entries; // none when the listing failed
    std::optional<QString> root;
    Listings known; // what entry() looks paths up in from now on
    QString failure;
    // Entry paths whose extracted file exists, with the durations the worker
    // could read for those whose sample key had none yet.
    QList<QString> onDisk;
    QHash<QString, double> durations;
};

struct HubPackContents::Scan
{
    QString key;
    quint64 generation = 0; // disk clock tick when the scan began
    QSet<QString> found;    // sample keys
};

HubPackContents::HubPackContents(QObject *parent)
    : QObject(parent)
{
}

HubPackContents::~HubPackContents() = default;

HubPackContents &HubPackContents::shared()
{
    static HubPackContents *instance = new HubPackContents;
    return *instance;
}

HubPackContents::State HubPackContents::state(const QString &packID) const
{
    return m_statesByPack.value(packKey(packID), State::absent());
}

std::shared_ptr<const HubPackListing> HubPackContents::listing(const QString &packID) const
{
    return m_listings.value(packKey(packID));
}

QList<HubPackEntry> HubPackContents::entries(const QString &packID) const
{
    const std::shared_ptr<const HubPackListing> held = listing(packID);
    return held ? held->toList() : QList<HubPackEntry>();
}

std::optional<QString> HubPackContents::root(const QString &packID) const
{
    const auto it = m_rootByPack.constFind(packKey(packID));
    if (it == m_rootByPack.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<HubPackEntry> HubPackContents::entry(const QString &packID, const QString &path) const
{
    const auto it = m_known.constFind(packKey(packID));
    if (it == m_known.constEnd())
        return std::nullopt;
    for (const std::shared_ptr<const HubPackListing> &listed : *it) {
        const qsizetype index = listed->indexOf(path);
        if (index >= 0)
            return listed->at(index);
    }
    return std::nullopt;
}

std::optional<double> HubPackContents::seconds(const QString &packID, const QString &entry) const
{
    const auto it = m_secondsByKey.constFind(sampleKey(packID, entry));
    if (it == m_secondsByKey.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QList<float>> HubPackContents::bins(const QString &packID, const QString &entry) const
{
    const auto it = m_binsByKey.constFind(sampleKey(packID, entry));
    if (it == m_binsByKey.constEnd())
        return std::nullopt;
    return *it;
}

HubSampleBinsBox *HubPackContents::binsBox(const QString &packID, const QString &entry)
{
    const QString key = sampleKey(packID, entry);
    if (HubSampleBinsBox *box = m_boxes.value(key))
        return box;
    auto *box = new HubSampleBinsBox(this);
    const auto bins = m_binsMirror.constFind(key);
    if (bins != m_binsMirror.constEnd())
        box->setBins(*bins);
    const auto seconds = m_secondsMirror.constFind(key);
    if (seconds != m_secondsMirror.constEnd())
        box->setSeconds(*seconds);
    m_boxes.insert(key, box);
    return box;
}

int HubPackContents::materialisedCount(const QString &packID) const
{
    const QString prefix = packKey(packID) + QLatin1Char('/');
    int count = 0;
    for (const QString &key : m_materialised) {
        if (key.startsWith(prefix))
            ++count;
    }
    return count;
}

void HubPackContents::setState(const QString &key, const State &state)
{
    const auto it = m_statesByPack.constFind(key);
    if (it != m_statesByPack.constEnd() && *it == state)
        return;
    m_statesByPack.insert(key, state);
    emit statesByPackChanged();
}

// ---------------------------------------------------------------------------
// Listing

void HubPackContents::ensureLoaded(const QString &packID, bool force)
{
    const QString key = packKey(packID);
    if (m_loading.contains(key))
        return;
    if (!force && state(key) == State::loaded())
        return;

    const std::optional<QString> zip = HubPackLibrary::downloadedArchive(key);
    if (!zip) {
        const auto it = m_statesByPack.constFind(key);
        if (it != m_statesByPack.constEnd() && *it == State::absent())
            return;
        setState(key, State::absent());
        if (m_listings.remove(key))
            emit entriesByPackChanged();
        return;
    }

    m_loading.insert(key);
    setState(key, State::loading());

    // Keys that already have a duration need no second read of their file.
    QSet<QString> known;
    const QString prefix = key + QLatin1Char('/');
    for (auto it = m_secondsByKey.constBegin(); it != m_secondsByKey.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            known.insert(it.key().mid(prefix.size()));
    }
    const QString folder = HubPackLibrary::packFolder(key);
    const QString path = *zip;
    const Listings earlier = m_known.value(key);
    const quint64 begun = ++m_diskClock;
    ++m_diskWork;

    deliverTo(this, QtConcurrent::run([path, folder, known, begun, earlier]() {
        Listing listing;
        listing.begun = begun;
        try {
            // Held as the reader lists it, with its path index.
            listing.entries = std::make_shared<HubPackListing>(HubPackArchive::listing(path, nullptr, true, true));
        } catch (const HubPackArchive::Failure &failure) {
            listing.failure = failure.description();
            return listing;
        } catch (const HubPackArchive::FileError &error) {
            listing.failure = error.description();
            return listing;
        } catch (const std::exception &error) {
            listing.failure = QString::fromUtf8(error.what());
            return listing;
        }
        listing.root = HubPackArchive::listingRoot(*listing.entries);
        listing.known = keptListings(earlier, listing.entries);
        findExtracted(folder, known, listing);
        return listing;
    }), [this, key](const Listing &listing) {
        applyListing(key, listing);
        finishDiskWork();
    });
}

void HubPackContents::applyListing(const QString &key, const Listing &listing)
{
    if (!listing.entries) {
        setState(key, State::unavailable(listing.failure));
        HubFileLog::append(QStringLiteral("[PackContents] ") + key + QStringLiteral(": arsiv okunamadi: ")
                           + listing.failure);
        m_loading.remove(key);
        emit listingFinished(key);
        return;
    }

    m_listings.insert(key, listing.entries);
    emit entriesByPackChanged();
    m_known.insert(key, listing.known);
    emit entryByPathChanged();
    if (const std::optional<QString> &root = listing.root) {
        if (m_rootByPack.value(key) != *root || !m_rootByPack.contains(key)) {
            m_rootByPack.insert(key, *root);
            emit rootByPackChanged();
        }
    } else if (m_rootByPack.remove(key)) {
        emit rootByPackChanged();
    }
    setState(key, State::loaded());

    // What the worker found extracted in the pack folder, unless a look at
    // the disk begun after the listing (a scan, a note) has told otherwise.
    bool grew = false;
    for (const QString &path : listing.onDisk) {
        const QString sample = sampleKey(key, path);
        if (knownSince(key, sample, listing.begun))
            continue;
        noteSeen(sample, listing.begun);
        if (!m_materialised.contains(sample)) {
            m_materialised.insert(sample);
            grew = true;
        }
        if (!m_secondsByKey.contains(sample))
            noteDuration(sample, listing.durations.contains(path) ? std::optional(listing.durations.value(path))
                                                                 : std::nullopt);
    }
    if (grew)
        emit materialisedChanged();

    HubFileLog::append(QStringLiteral("[PackContents] ") + key + QStringLiteral(": arsivde ")
                       + QString::number(listing.entries->size()) + QStringLiteral(" ses dosyasi, ")
                       + QString::number(materialisedCount(key)) + QStringLiteral(" tanesi diskte"));
    m_loading.remove(key);
    emit listingFinished(key);
}

// The earlier listings a lookup still needs after `newest`: those naming a
// path that `newest` does not (an entry once listed stays known).
HubPackContents::Listings HubPackContents::keptListings(const Listings &earlier,
                                                        const std::shared_ptr<const HubPackListing> &newest)
{
    Listings kept{newest};
    for (const std::shared_ptr<const HubPackListing> &listed : earlier) {
        if (listed->samePaths(*newest))
            continue;
        bool covered = true;
        listed->forEachPath([&](qsizetype, QByteArrayView name) {
            if (covered && newest->indexOf(name) < 0)
                covered = false;
        });
        if (!covered)
            kept.append(listed);
    }
    return kept;
}

// Which listed entries are extracted in the pack folder, with durations for
// those that have none yet. One walk of the folder rather than a look at
// every entry's file: a freshly downloaded pack of a million entries has next
// to nothing extracted. Below a folder the walk does not enter (a link to a
// folder, a folder it may not read) each entry's file is looked at itself.
void HubPackContents::findExtracted(const QString &folder, const QSet<QString> &known, Listing &listing)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString prefix = base + QLatin1Char('/');
    QSet<QByteArray> files;
    QList<QByteArray> unwalked; // each ends in "/" (or names the whole folder)
    const QFileInfo top(base);
    if (top.isDir() && !(top.isReadable() && top.isExecutable()))
        unwalked.append(QByteArray());
    QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString path = info.filePath();
        if (!path.startsWith(prefix))
            continue;
        const QByteArray inside = QStringView(path).mid(prefix.size()).toUtf8();
        if (info.isDir()) {
            if (info.isSymLink() || !info.isReadable() || !info.isExecutable())
                unwalked.append(inside + '/');
        } else if (info.isFile()) {
            files.insert(inside);
        }
    }
    if (files.isEmpty() && unwalked.isEmpty())
        return;

    const HubPackListing &entries = *listing.entries;
    QByteArray collapsed;
    entries.forEachPath([&](qsizetype index, QByteArrayView name) {
        // An entry's file lies at its path without empty components.
        QByteArrayView place = name;
        if (name.contains("//")) {
            collapsed.clear();
            for (qsizetype i = 0; i < name.size(); ++i) {
                if (name[i] != '/' || (!collapsed.isEmpty() && !collapsed.endsWith('/')))
                    collapsed.append(name[i]);
            }
            place = collapsed;
        }
        bool found = files.contains(QByteArray::fromRawData(place.data(), place.size()));
        if (!found) {
            for (const QByteArray &hidden : std::as_const(unwalked)) {
                if (place.startsWith(hidden)) {
                    found = QFileInfo(prefix + QString::fromUtf8(place)).isFile();
                    break;
                }
            }
        }
        if (!found)
            return;
        const QString path = entries.path(index);
        listing.onDisk << path;
        if (known.contains(path) || listing.durations.contains(path))
            return;
        if (const auto seconds = duration(prefix + QString::fromUtf8(place)))
            listing.durations.insert(path, *seconds);
    });
}

// Whether a look at the disk begun after `when` has already been applied to
// the sample: then it knows better than a look begun at `when`.
bool HubPackContents::knownSince(const QString &packKey, const QString &sampleKey, quint64 when) const
{
    return m_seenAt.value(sampleKey) > when || m_packScannedAt.value(packKey) > when;
}

void HubPackContents::noteSeen(const QString &sampleKey, quint64 when)
{
    auto it = m_seenAt.find(sampleKey);
    if (it == m_seenAt.end())
        m_seenAt.insert(sampleKey, when);
    else
        *it = qMax(*it, when);
}

void HubPackContents::finishDiskWork()
{
    if (--m_diskWork > 0)
        return;
    m_diskWork = 0;
    m_seenAt.clear();
    m_packScannedAt.clear();
}

void HubPackContents::noteDuration(const QString &sampleKey, const std::optional<double> &seconds)
{
    if (!seconds || !(*seconds > 0))
        return;
    m_secondsByKey.insert(sampleKey, *seconds);
    emit secondsByKeyChanged();
}

// ---------------------------------------------------------------------------
// Disk

HubPackContents::Scan HubPackContents::scanFolder(const QString &key, quint64 generation)
{
    Scan scan;
    scan.key = key;
    scan.generation = generation;
    const QString folder = QDir(HubPackLibrary::packFolder(key)).absolutePath();
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    // Without QDir::Hidden the iterator neither returns hidden files nor
    // descends into hidden folders; links to folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile())
            continue;
        if (!HubPackArchive::audioExtensions().contains(info.suffix().toLower()))
            continue;
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (!path.startsWith(prefix))
            continue;
        scan.found.insert(key + QLatin1Char('/') + path.mid(prefix.size()));
    }
    return scan;
}

void HubPackContents::scanDisk(const QString &packID, bool force)
{
    const QString key = packKey(packID);
    if (!force && m_scannedDisk.contains(key))
        return;
    m_scannedDisk.insert(key);
    const quint64 generation = ++m_diskClock;
    m_scanGeneration.insert(key, generation);
    ++m_diskWork;
    deliverTo(this, QtConcurrent::run([key, generation] { return scanFolder(key, generation); }),
              [this](const Scan &scan) {
                  applyScan(scan);
                  finishDiskWork();
                  emit diskScanFinished(scan.key);
              });
}

void HubPackContents::applyScan(const Scan &scan)
{
    if (m_scanGeneration.value(scan.key) != scan.generation)
        return;
    // The scan stands for the whole pack folder as it was when the scan
    // began; a sample noted since (a file just written by the fetcher, say)
    // keeps what that younger look said.
    const QString prefix = scan.key + QLatin1Char('/');
    QSet<QString> updated;
    for (const QString &key : std::as_const(m_materialised)) {
        if (!key.startsWith(prefix) || m_seenAt.value(key) > scan.generation)
            updated.insert(key);
    }
    for (const QString &key : scan.found) {
        if (m_seenAt.value(key) > scan.generation)
            continue;
        updated.insert(key);
    }
    // What it says of every sample of the pack, listed or not.
    m_packScannedAt.insert(scan.key, qMax(m_packScannedAt.value(scan.key), scan.generation));
    if (updated != m_materialised) {
        m_materialised = updated;
        emit materialisedChanged();
    }
    if (!scan.found.isEmpty())
        HubFileLog::append(QStringLiteral("[PackContents] ") + scan.key + QStringLiteral(": klasorde ")
                           + QString::number(scan.found.size()) + QStringLiteral(" ses dosyasi var"));
}

void HubPackContents::rescanDisk(const QString &reason)
{
    if (m_scannedDisk.isEmpty())
        return;
    QList<QPair<QString, quint64>> jobs;
    for (const QString &key : std::as_const(m_scannedDisk)) {
        const quint64 generation = ++m_diskClock;
        m_scanGeneration.insert(key, generation);
        jobs.append({key, generation});
    }
    ++m_diskWork;
    deliverTo(this, QtConcurrent::run([jobs] {
        QList<Scan> scans;
        for (const auto &[key, generation] : jobs)
            scans.append(scanFolder(key, generation));
        return scans;
    }), [this, reason](const QList<Scan> &scans) {
        applyRescan(reason, scans);
        finishDiskWork();
    });
}

void HubPackContents::applyRescan(const QString &reason, const QList<Scan> &scans)
{
    const qsizetype before = m_materialised.size();
    for (const Scan &scan : scans)
        applyScan(scan);
    const qsizetype after = m_materialised.size();
    if (before != after)
        HubFileLog::append(QStringLiteral("[PackContents] yeniden tarama (") + reason + QStringLiteral("): ")
                           + QString::number(before) + QStringLiteral(" -> ") + QString::number(after)
                           + QStringLiteral(" ses dosyasi"));
    for (const Scan &scan : scans)
        emit diskScanFinished(scan.key);
}

void HubPackContents::noteOnDisk(const QString &packID, const QString &path)
{
    const QString file = HubPackLibrary::fileURL(packID, path);
    if (!QFileInfo(file).isFile())
        return;
    const QString key = sampleKey(packID, path);
    // A scan or listing under way began before this file was seen: what it
    // found must not undo this note.
    if (m_diskWork > 0)
        noteSeen(key, ++m_diskClock);
    if (!m_materialised.contains(key)) {
        m_materialised.insert(key);
        emit materialisedChanged();
    }
    if (!m_secondsByKey.contains(key))
        noteDuration(key, duration(file));
}

void HubPackContents::rememberBins(const QList<float> &bins, const QString &packID, const QString &entry)
{
    const QString key = sampleKey(packID, entry);
    m_binsByKey.insert(key, bins);
    m_binsMirror.insert(key, bins);
    emit binsByKeyChanged();
    if (HubSampleBinsBox *box = m_boxes.value(key))
        box->setBins(bins);
}

void HubPackContents::rememberSeconds(double seconds, const QString &packID, const QString &entry)
{
    if (!(seconds > 0))
        return;
    const QString key = sampleKey(packID, entry);
    m_secondsByKey.insert(key, seconds);
    m_secondsMirror.insert(key, seconds);
    emit secondsByKeyChanged();
    if (HubSampleBinsBox *box = m_boxes.value(key))
        box->setSeconds(seconds);
}

std::optional<double> HubPackContents::duration(const QString &filePath)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(filePath).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    if (info.samplerate <= 0)
        return std::nullopt;
    return double(info.frames) / double(info.samplerate);
}
