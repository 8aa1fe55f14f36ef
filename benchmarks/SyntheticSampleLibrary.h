// What the sample benchmarks share: a throwaway home so a run never reads or
// writes the user's library, the synthetic packs they measure, the median
// timing and the peak memory. Header only; each benchmark is one file.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <functional>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"

namespace bench {

// Points HOME and the XDG folders into `home`; call before the application
// object exists so its paths are made from these.
inline void useThrowawayHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Median milliseconds of `measured` over `repeats` runs, with `prepare` run
// untimed before each.
inline double timeIt(int repeats, const std::function<void()> &prepare, const std::function<void()> &measured)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        measured();
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    return median(ms);
}

// A line of /proc/self/status in kilobytes ("VmRSS", "RssAnon"), read after
// handing freed heap pages back, so that lists already let go of do not count.
inline long statusKilobytes(const char *field)
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &l : status.readAll().split('\n'))
        if (l.startsWith(prefix))
            return l.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return 0;
}

// Resident memory: the program's own data and every page of code, fonts
// and read-only tables it has touched so far.
inline long residentKilobytes()
{
    return statusKilobytes("VmRSS");
}

// The anonymous part of resident memory: the heap, large blocks, thread
// stacks and image buffers, without the pages of code and read-only data
// mapped from files (those are shared, paged in once on first use, and do
// not grow with the rows).
inline long anonymousKilobytes()
{
    return statusKilobytes("RssAnon");
}

// Bytes the heap hands out at this moment (malloc's own count): what the
// program's objects hold, without mapped files, stacks or pages the heap
// keeps but does not use.
inline long heapKilobytes()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

inline long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

enum class SyntheticRows {
    // Titles with tempo and key, tags, formats, previews and browse kinds:
    // what the query pipeline and the table read.
    full,
    // Tempo, key, category and form only, with short titles: enough for the
    // tempo filter alone.
    tempoOnly,
};

// `packCount` packs of `rowsPerPack` rows; row n (counted across packs) is
// the same for the same counts, so figures compare between runs and
// benchmarks.
// `firstPack` numbers the first pack made, so a library can be made one
// pack at a time.
inline QList<SamplePackIndex> makeSyntheticLibrary(int packCount, int rowsPerPack,
                                                   QHash<QString, QList<SampleRow>> &rowsByPack,
                                                   SyntheticRows detail = SyntheticRows::full, int firstPack = 0)
{
    static const char *const categories[] = {"Drums", "Bass", "Synth", "Vocals", "FX", "Pads", "Keys", "Perc"};
    static const char *const words[] = {"Kick", "Snare", "Hat", "Sub", "Lead", "Chop", "Riser", "Pad", "Stab", "Shaker"};
    static const char *const keys[] = {"Am", "C", "F#min", "Ebm", "G", "Bb", "Dmaj", "E"};
    static const char *const formats[] = {"wav", "WAV", "aif", "flac"};
    const HubBrowseCategory browse[] = {HubBrowseCategory::drums, HubBrowseCategory::bass,
                                        HubBrowseCategory::instruments, HubBrowseCategory::vocals,
                                        HubBrowseCategory::fx};
    QList<SamplePackIndex> packs;
    for (int p = firstPack; p < firstPack + packCount; ++p) {
        SamplePackIndex pack;
        pack.id = QStringLiteral("pack-%1").arg(p, 2, 10, QLatin1Char('0'));
        pack.name = QStringLiteral("PACK %1").arg(p);
        QList<SampleRow> rows;
        rows.reserve(rowsPerPack);
        for (int i = 0; i < rowsPerPack; ++i) {
            const int n = p * rowsPerPack + i;
            SampleRow row;
            const qint64 bpm = 70 + (n * 7) % 110;
            const QString key = QString::fromLatin1(keys[n % 8]);
            const QString category = QString::fromLatin1(categories[(n / 3) % 8]);
            row.id = pack.id + QStringLiteral("-%1").arg(i);
            row.index = i + 1;
            if (n % 5 != 0)
                row.bpm = bpm;
            if (n % 6 != 0)
                row.key = key;
            row.category = category;
            row.form = n % 2 ? SampleForm::loop : SampleForm::oneShot;
            row.packID = pack.id;
            if (detail == SyntheticRows::tempoOnly) {
                row.title = QStringLiteral("Sound %1").arg(n);
                row.format = QStringLiteral("wav");
                row.origin = SampleRow::Origin::packFile(pack.name + QLatin1Char('/') + row.title
                                                         + QStringLiteral(".wav"));
                rows << row;
                continue;
            }
            row.title = QStringLiteral("%1 %2 %3 BPM %4 %5")
                            .arg(QString::fromLatin1(words[n % 10]), category)
                            .arg(bpm)
                            .arg(key)
                            .arg(i, 4, 10, QLatin1Char('0'));
            row.seconds = (n * 13) % 30;
            row.tags = {category.toLower(), QString::fromLatin1(words[(n / 7) % 10]).toLower(),
                        n % 2 ? QStringLiteral("loop") : QStringLiteral("one-shot"),
                        QStringLiteral("tag%1").arg(n % 40)};
            row.format = QString::fromLatin1(formats[n % 4]);
            if (n % 3 == 0)
                row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/p/") + row.id);
            row.origin = SampleRow::Origin::packFile(pack.name + QLatin1Char('/') + category + QLatin1Char('/')
                                                     + row.title + QStringLiteral(".wav"));
            row.isLoop = n % 2 == 1;
            if (n % 4 != 0)
                row.browseCategory = browse[n % 5];
            rows << row;
        }
        rowsByPack.insert(pack.id, rows);
        packs << pack;
    }
    return packs;
}

// Hands the packs and their rows to the stores the samples screen reads.
inline void stageSyntheticLibrary(const QList<SamplePackIndex> &packs,
                                  const QHash<QString, QList<SampleRow>> &rowsByPack)
{
    HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
    for (const SamplePackIndex &pack : packs)
        HubPackSamples::shared().apply(rowsByPack.value(pack.id), pack.id, QStringLiteral("bench"));
}

} // namespace bench
