#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "samples/data/HubLoadState.h"
#include "core/HubPackArchive.h"

// The waveform bins and duration of one sample, observed by that sample's
// row alone so a new waveform redraws one row.
class HubSampleBinsBox final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleBinsBox)

public:
    explicit HubSampleBinsBox(QObject *parent = nullptr);

    const std::optional<QList<float>> &bins() const { return m_bins; }
    const std::optional<double> &seconds() const { return m_seconds; }
    void setBins(const std::optional<QList<float>> &bins);
    void setSeconds(const std::optional<double> &seconds);

signals:
    void binsChanged();
    void secondsChanged();

private:
    std::optional<QList<float>> m_bins;
    std::optional<double> m_seconds;
};

// What lies in the sample packs on this machine: the audio entries of each
// downloaded pack zip, the samples already extracted into the pack folder,
// and per-sample durations and waveform bins. Lives on the main thread; zip
// listings and folder scans run on worker threads and are applied here.
//
// Records are keyed by the lower-cased pack id ("pack key"); samples by the
// pack key, "/" and the entry path with its case kept ("sample key").
class HubPackContents final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackContents)

public:
    // Per pack: absent (no downloaded zip; also a pack without a record),
    // loading, loaded or unavailable.
    using State = HubLoadState;

    explicit HubPackContents(QObject *parent = nullptr);
    ~HubPackContents() override;

    static HubPackContents &shared();

    static QString packKey(const QString &packID) { return packID.toLower(); }
    static QString sampleKey(const QString &packID, const QString &entry)
    {
        return packKey(packID) + QLatin1Char('/') + entry;
    }

    // The observed maps and sets.
    const QHash<QString, State> &statesByPack() const { return m_statesByPack; }
    const QHash<QString, QString> &rootByPack() const { return m_rootByPack; }
    const QSet<QString> &materialised() const { return m_materialised; }
    const QHash<QString, double> &secondsByKey() const { return m_secondsByKey; }
    const QHash<QString, QList<float>> &binsByKey() const { return m_binsByKey; }

    State state(const QString &packID) const;
    // The audio entries of the pack's zip as last listed, held as the reader
    // lists them: read them by index or look one up by path. None while the
    // pack has no zip (and before its first listing).
    std::shared_ptr<const HubPackListing> listing(const QString &packID) const;
    // The same entries each made whole, a copy of every path: for a few
    // entries, read listing() instead.
    QList<HubPackEntry> entries(const QString &packID) const;
    std::optional<QString> root(const QString &packID) const;
    // The entry of this path in the pack's newest listing that names it: an
    // entry once listed stays known, also after its zip went away.
    std::optional<HubPackEntry> entry(const QString &packID, const QString &path) const;
    std::optional<double> seconds(const QString &packID, const QString &entry) const;
    std::optional<QList<float>> bins(const QString &packID, const QString &entry) const;
    HubSampleBinsBox *binsBox(const QString &packID, const QString &entry);
    int materialisedCount(const QString &packID) const;

    // Lists the pack's downloaded zip (on a worker thread).
    void ensureLoaded(const QString &packID, bool force = false);
    // Rebuilds the pack's part of materialised() from its folder (on a worker thread).
    void scanDisk(const QString &packID, bool force = false);
    // A forced scan of every pack scanned so far.
    void rescanDisk(const QString &reason);
    // Records one file the sample fetcher found in or wrote to the pack folder.
    void noteOnDisk(const QString &packID, const QString &path);
    void rememberBins(const QList<float> &bins, const QString &packID, const QString &entry);
    void rememberSeconds(double seconds, const QString &packID, const QString &entry);

    // An audio file's length in seconds; none when it cannot be opened or
    // its sample rate is not positive.
    static std::optional<double> duration(const QString &filePath);

signals:
    void statesByPackChanged();
    void entriesByPackChanged();
    void entryByPathChanged();
    void rootByPackChanged();
    void materialisedChanged();
    void secondsByKeyChanged();
    void binsByKeyChanged();
    // A listing's result was applied (also when it failed).
    void listingFinished(const QString &packKey);
    // A folder scan's result was applied.
    void diskScanFinished(const QString &packKey);

private:
    struct Listing;
    struct Scan;
    // Listings of a pack, newest first: the current one and each earlier one
    // that names a path the newer ones do not.
    using Listings = QList<std::shared_ptr<const HubPackListing>>;

    void setState(const QString &key, const State &state);
    void applyListing(const QString &key, const Listing &listing);
    void applyScan(const Scan &scan);
    void applyRescan(const QString &reason, const QList<Scan> &scans);
    void noteDuration(const QString &sampleKey, const std::optional<double> &seconds);
    void noteSeen(const QString &sampleKey, quint64 when);
    bool knownSince(const QString &packKey, const QString &sampleKey, quint64 when) const;
    void finishDiskWork();
    static Scan scanFolder(const QString &key, quint64 generation);
    static void findExtracted(const QString &folder, const QSet<QString> &known, Listing &listing);
    static Listings keptListings(const Listings &earlier, const std::shared_ptr<const HubPackListing> &newest);

    QHash<QString, State> m_statesByPack;
    QHash<QString, std::shared_ptr<const HubPackListing>> m_listings;
    QHash<QString, Listings> m_known;
    QHash<QString, QString> m_rootByPack;
    QSet<QString> m_materialised;
    QHash<QString, double> m_secondsByKey;
    QHash<QString, QList<float>> m_binsByKey;
    QSet<QString> m_loading;
    QSet<QString> m_scannedDisk;
    QHash<QString, QPointer<HubSampleBinsBox>> m_boxes;
    QHash<QString, QList<float>> m_binsMirror;
    QHash<QString, double> m_secondsMirror;
    // Newest scan per pack: an older scan finishing late must not undo it.
    QHash<QString, quint64> m_scanGeneration;
    // The disk is looked at on worker threads while the main thread goes on
    // noting files. Each look (a scan, a listing, a note) takes the next tick
    // of this clock when it begins; a result applied later never overrides
    // what a younger look already told about a sample. Kept only while work
    // is under way: any look begun later is younger than all of it.
    quint64 m_diskClock = 0;
    int m_diskWork = 0;
    QHash<QString, quint64> m_seenAt;       // sample key -> tick of the newest look applied
    QHash<QString, quint64> m_packScannedAt; // pack key -> tick of the newest scan applied
};
