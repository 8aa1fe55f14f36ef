/*
 * Tests HubPackSamples, a store of sample rows per pack, keyed by lower-cased pack id, with a
 * state and a source label for each pack. Rows arrive three ways: seed shows rows embedded in the
 * directory, apply stores a given list, and ensureLoaded shows the source's cached rows at once.
 * ensureLoaded then awaits the source's live coroutine and signals loadFinished when it ends.
 * PageSource fakes that source with tables, a delay and an optional failure, while one test runs a
 * development backend through the real client. Other tests check how the store shares and compacts
 * row texts, which rows can be delivered, and the log lines.
 */
#include <chrono>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubTestHome.h"
#include "core/HubLog.h"
#include "samples/data/HubPackSamples.h"
#include "core/PackSamplesPage.h"

using namespace std::chrono_literals;

namespace {

// Sample rows from the JSON of one backend page, positions 1, 2, 3 ...
QList<SampleRow> rowsOf(const QString &pack, const QJsonArray &samples)
{
    // Wraps the array in a page object with the product, decodes it, and numbers the rows 1, 2, 3
    // through the pre-increment.
    const PackSamplesPage page = PackSamplesPage::fromJson(QJsonObject{{"product", pack}, {"samples", samples}});
    QList<SampleRow> rows;
    qint64 position = 0;
    for (const auto &wire : page.samples)
        rows << SampleRow(wire, pack, ++position);
    return rows;
}

QJsonObject fileSample(const QString &id)
{
    // Rows with a file entry count as archive files in the store's log and file count.
    return {{"id", id}, {"title", id}, {"file", "Pack/" + id + ".wav"}, {"bpm", 120}};
}

QJsonObject renderSample(const QString &id)
{
    // Rows with only a preview address count as store renders, which are not listed as
    // deliverable.
    return {{"id", id}, {"title", id}, {"previewURL", "https://cdn.example/render/" + id + ".mp3"}};
}

// Answers like the backend client would: the cached list from a table, the
// live list after a short wait, or a failure.
class PageSource final : public HubPackSamplesSource
{
public:
    // Cached rows per product, returned at once. A missing entry means no cache for that product.
    QHash<QString, QJsonArray> cached;
    QHash<QString, QJsonArray> live;
    QString failure; // when set, the live request fails with it
    // Counters let tests check that a forced reload skips the cache and that an in-flight load
    // starts no second request.
    int cacheReads = 0;
    int liveRequests = 0;
    // The wait keeps the live answer from arriving before a test has looked at the cached rows.
    std::chrono::milliseconds delay = 30ms;

    std::optional<QList<SampleRow>> getCachedPackSamples(const QString &product) override
    {
        // Every call is counted, including those for products with no cached entry.
        ++cacheReads;
        if (!cached.contains(product))
            return std::nullopt;
        return rowsOf(product, cached.value(product));
    }

    QCoro::Task<QList<SampleRow>> getPackSamples(const QString &product) override
    {
        ++liveRequests;
        // Copied before the await, so changes a test makes while the request waits do not alter a
        // request already started.
        const QString fail = failure;
        const QJsonArray samples = live.value(product);
        co_await QCoro::sleepFor(delay);
        if (!fail.isEmpty())
            throw Failure(fail);
        co_return rowsOf(product, samples);
    }
};

} // namespace

class TestHubPackSamples : public QObject
{
    Q_OBJECT

private:
    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static QStringList ids(const QList<SampleRow> &rows)
    {
        QStringList out;
        for (const auto &r : rows)
            out << r.id;
        return out;
    }

    // Waits up to five seconds for the next loadFinished. The spy is made before waiting, so a
    // signal emitted during the wait is caught.
    static void waitFor(HubPackSamples &store)
    {
        QSignalSpy finished(&store, &HubPackSamples::loadFinished);
        QVERIFY(finished.wait(5000));
    }

    static SamplePackIndex packWithRows(const QString &id, const QJsonArray &samples)
    {
        SamplePackIndex pack;
        pack.id = id;
        pack.name = id;
        // Rows are decoded under the lower-cased id, the same key the store uses.
        pack.rows = rowsOf(id.toLower(), samples);
        return pack;
    }

private slots:
    // A pack the store has never seen reads as loading, with no rows and no files.
    void unknownPackReadsAsLoadingAndEmpty()
    {
        HubPackSamples store;
        QCOMPARE(store.state("never"), HubPackSamples::State::loading());
        QVERIFY(store.rows("never").isEmpty());
        QCOMPARE(store.packFileCount("never"), 0);
    }

    void repeatedTextsAreStoredOnce()
    {
        // Rows decoded one by one carry their own copy of every text; the
        // store keeps one copy of each repeated text across rows and packs,
        // and the rows still read as they were given.
        const auto sample = [](const QString &id, const QString &key) {
            return QJsonObject{{"id", id},           {"title", id},         {"file", "Pack/" + id + ".wav"},
                               {"key", key},         {"category", "Drums"}, {"format", "WAV"},
                               {"tags", QJsonArray{"kick", "loop"}}};
        };
        const QList<SampleRow> a = rowsOf("pack-a", {sample("a1", "A minor"), sample("a2", "A minor"), sample("a3", "C")});
        const QList<SampleRow> b = rowsOf("pack-b", {sample("b1", "A minor")});
        // Rows decoded separately share nothing, so any sharing found below is the store's doing.
        QVERIFY(!a.at(0).category.isSharedWith(a.at(1).category));
        HubPackSamples store;
        store.apply(a, "pack-a", "live");
        store.apply(b, "pack-b", "live");
        QCOMPARE(store.rows("pack-a"), a);
        QCOMPARE(store.rows("pack-b"), b);
        const SampleRow first = store.rows("pack-a").at(0);
        for (const SampleRow &row : store.rows("pack-a") + store.rows("pack-b")) {
            // Category, format and tags are equal in every row of both packs, and each ends up
            // held once.
            QVERIFY(row.category.isSharedWith(first.category));
            QVERIFY(row.format->isSharedWith(*first.format));
            QVERIFY(row.tags.isSharedWith(first.tags));
        }
        QVERIFY(store.rows("pack-b").at(0).key->isSharedWith(*first.key));
        // Key "C" differs from "A minor", so it keeps its own text.
        QVERIFY(!store.rows("pack-a").at(2).key->isSharedWith(*first.key));
        // Rows whose texts are shared already are stored as given, not copied.
        const QList<SampleRow> again = store.rows("pack-a");
        store.apply(again, "pack-a", "live");
        // The list itself is kept as given, not rebuilt.
        QVERIFY(store.rows("pack-a").isSharedWith(again));
    }

    void rowTextsAreKeptAtTheirLength()
    {
        // Texts made by formatting or joining may carry spare room; the store
        // keeps each row's own texts at their length, and absent and empty
        // optional texts stay apart through the sharing.
        const auto roomy = [](const QString &text) {
            QString out;
            out.reserve(text.size() + 40);
            out.append(text);
            return out;
        };
        QList<SampleRow> rows = rowsOf("pack-r", {QJsonObject{{"id", "r1"}, {"title", "Kick"}, {"file", "R/Kick.wav"},
                                                              {"key", ""}, {"format", "WAV"}},
                                                  QJsonObject{{"id", "r2"}, {"title", "Snare"}, {"file", "R/Snare.wav"}}});
        for (SampleRow &row : rows) {
            row.id = roomy(row.id);
            row.title = roomy(row.title);
            row.origin.path = roomy(row.origin.path);
        }
        // Confirms the setup really left spare room, so the checks below prove the store trimmed
        // it.
        QVERIFY(rows.at(0).title.capacity() > rows.at(0).title.size());
        HubPackSamples store;
        store.apply(rows, "pack-r", "live");
        const QList<SampleRow> kept = store.rows("pack-r");
        QCOMPARE(kept, rows);
        for (const SampleRow &row : kept) {
            QCOMPARE(row.id.capacity(), row.id.size());
            QCOMPARE(row.title.capacity(), row.title.size());
            QCOMPARE(row.origin.path.capacity(), row.origin.path.size());
        }
        // The empty key of r1 stays present and empty, while r2's missing key and format stay
        // absent.
        QVERIFY(kept.at(0).key.has_value());
        QCOMPARE(*kept.at(0).key, QString());
        QVERIFY(!kept.at(1).key.has_value());
        QVERIFY(!kept.at(1).format.has_value());
        QVERIFY(kept.at(0) != kept.at(1));
    }

    void storedRowsHoldNoStorageOfTheListGiven()
    {
        // A decoded list is let go of once stored: the store keeps its own
        // copy of each row's texts and addresses, at their length, so none
        // of the given list's storage stays held among what it lets go.
        const QList<SampleRow> given = rowsOf(
            "pack-c", {QJsonObject{{"id", "c1"}, {"title", "Kick"}, {"file", "C/Kick.wav"},
                                   {"previewURL", "http://127.0.0.1:9/p/c1.wav"}, {"peaksURL", "http://127.0.0.1:9/k/c1"}},
                       QJsonObject{{"id", "c2"}, {"title", "Snare"}, {"previewURL", "http://127.0.0.1:9/p/c2.wav"}}});
        HubPackSamples store;
        store.apply(given, "pack-c", "live");
        const QList<SampleRow> kept = store.rows("pack-c");
        QCOMPARE(kept, given);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const SampleRow &row = kept.at(i);
            const SampleRow &was = given.at(i);
            QVERIFY(!row.id.isSharedWith(was.id));
            QVERIFY(!row.title.isSharedWith(was.title));
            QVERIFY(row.origin.path.isEmpty() || !row.origin.path.isSharedWith(was.origin.path));
            // Both optional address fields are checked alike, and an absent one must stay absent.
            for (const auto &[address, before] : {std::pair{&row.previewURL, &was.previewURL},
                                                  std::pair{&row.peaksURL, &was.peaksURL}}) {
                QCOMPARE(address->has_value(), before->has_value());
                if (!address->has_value())
                    continue;
                QVERIFY(!address->encoded().isSharedWith(before->encoded()));
                QCOMPARE(address->encoded().capacity(), address->encoded().size());
            }
        }
        QCOMPARE(*kept.at(0).previewURL, QUrl("http://127.0.0.1:9/p/c1.wav"));
        QVERIFY(!kept.at(1).peaksURL.has_value());
    }

    void seedShowsEmbeddedRowsOnce()
    {
        HubPackSamples store;
        store.seed(packWithRows("Empty", {}));
        // A pack seeded with no rows gets no state entry at all.
        QVERIFY(!store.statesByPack().contains("empty"));

        store.seed(packWithRows("Pack-A", {fileSample("a1"), fileSample("a2")}));
        QCOMPARE(ids(store.rows("pack-a")), (QStringList{"a1", "a2"}));
        // Seeded rows carry the "directory" label but leave the state loading, since no list has
        // been read.
        QCOMPARE(store.sourceByPack().value("pack-a"), QStringLiteral("directory"));
        QCOMPARE(store.state("PACK-A"), HubPackSamples::State::loading());

        store.seed(packWithRows("pack-a", {fileSample("other")}));
        // A second seed for the same pack, in any spelling, is ignored once rows are shown.
        QCOMPARE(ids(store.rows("pack-a")), (QStringList{"a1", "a2"}));
    }

    void cachedRowsThenLiveRows()
    {
        auto source = std::make_shared<PageSource>();
        source->cached.insert("pack-a", QJsonArray{fileSample("c1"), fileSample("c2")});
        source->live.insert("pack-a", QJsonArray{fileSample("l1"), fileSample("l2"), fileSample("l3")});
        HubPackSamples store;
        store.seed(packWithRows("Pack-A", {fileSample("d1")}));

        const qsizetype before = logText().size();
        // The cached c1 and c2 replace the seeded d1 before the call returns, while the live
        // request waits on its delay.
        store.ensureLoaded("Pack-A", source);
        // The cached list shows before the live one arrives.
        QCOMPARE(ids(store.rows("pack-a")), (QStringList{"c1", "c2"}));
        QCOMPARE(store.sourceByPack().value("pack-a"), QStringLiteral("cache"));
        QCOMPARE(store.state("pack-a"), HubPackSamples::State::loading());
        // Under way: any spelling, any force, does nothing.
        store.ensureLoaded("pack-a", source, true);
        // A load already in flight is left alone, even when forced and spelled differently, so
        // only one live request exists.
        QCOMPARE(source->liveRequests, 1);

        waitFor(store);
        QCOMPARE(ids(store.rows("pack-a")), (QStringList{"l1", "l2", "l3"}));
        QCOMPARE(store.sourceByPack().value("pack-a"), QStringLiteral("packSamples"));
        QCOMPARE(store.state("pack-a"), HubPackSamples::State::loaded());
        const QString log = logText().mid(before);
        QVERIFY2(log.contains("[PackSamples] pack-a: 2 satir onbellekten, canli liste bekleniyor"), qPrintable(log));
        // The log counts 3 rows, 3 of them archive files and no store renders.
        QVERIFY(log.contains("[PackSamples] pack-a: 3 satir (packSamples), 3 tanesi arsiv dosyasi, 0 magaza render'i listelenmiyor"));

        // Loaded: unforced does nothing; forced reloads without the cache
        // and keeps loaded and its rows meanwhile.
        store.ensureLoaded("pack-a", source);
        QCOMPARE(source->liveRequests, 1);
        const int cacheReads = source->cacheReads;
        source->live.insert("pack-a", QJsonArray{fileSample("n1")});
        // A forced reload keeps the loaded state and the three old rows until the new answer
        // replaces them, and it does not read the cache.
        store.ensureLoaded("pack-a", source, true);
        QCOMPARE(store.state("pack-a"), HubPackSamples::State::loaded());
        QCOMPARE(store.rows("pack-a").size(), 3);
        waitFor(store);
        QCOMPARE(source->cacheReads, cacheReads);
        QCOMPARE(ids(store.rows("pack-a")), QStringList{"n1"});
    }

    void failureKeepsRowsAndIsRetried()
    {
        auto source = std::make_shared<PageSource>();
        source->cached.insert("p", QJsonArray{fileSample("c1")});
        source->failure = QStringLiteral("The Internet connection appears to be offline.");
        HubPackSamples store;
        QSignalSpy states(&store, &HubPackSamples::statesByPackChanged);
        const qsizetype before = logText().size();
        // The pack is asked for as "P" and stored under "p".
        store.ensureLoaded("P", source);
        waitFor(store);
        // The failure text becomes the reason, and the cached row stays shown.
        QCOMPARE(store.state("p"), HubPackSamples::State::unavailable("The Internet connection appears to be offline."));
        QCOMPARE(ids(store.rows("p")), QStringList{"c1"});
        QVERIFY(logText().mid(before).contains(
            "[PackSamples] p: liste okunamadi (1 satir elde): The Internet connection appears to be offline."));

        // Unavailable is not loaded: an unforced request tries again, and
        // the pack keeps its state while it shows rows.
        source->failure.clear();
        source->live.insert("p", QJsonArray{});
        const int changes = states.count();
        // An unavailable pack is retried without forcing. The state stays unavailable, with no
        // signal, until the answer comes.
        store.ensureLoaded("p", source);
        QCOMPARE(store.state("p").kind, HubPackSamples::State::Kind::unavailable);
        QCOMPARE(states.count(), changes);
        waitFor(store);
        // An empty live list replaces the rows and ends loaded.
        QCOMPARE(store.state("p"), HubPackSamples::State::loaded());
        QVERIFY(store.rows("p").isEmpty());
        QCOMPARE(store.sourceByPack().value("p"), QStringLiteral("packSamples"));
    }

    void storeRendersAreNotDeliverable()
    {
        QJsonArray live;
        // Indices 1, 4 and 7 satisfy i % 3 == 1, giving 3 renders and 7 files.
        for (int i = 0; i < 10; ++i)
            live << (i % 3 == 1 ? renderSample(QStringLiteral("r%1").arg(i)) : fileSample(QStringLiteral("f%1").arg(i)));
        HubPackSamples store;
        const qsizetype before = logText().size();
        // The pack is given as "MIX" and stored and logged under "mix".
        store.apply(rowsOf("mix", live), "MIX", "packSamples");
        QVERIFY(logText().mid(before).contains(
            "[PackSamples] mix: 10 satir (packSamples), 7 tanesi arsiv dosyasi, 3 magaza render'i listelenmiyor"));
        QCOMPARE(store.packFileCount("Mix"), 7);
        // Deliverable rows keep their order and leave out r1, r4 and r7.
        QCOMPARE(ids(store.deliverableRows("mix")), (QStringList{"f0", "f2", "f3", "f5", "f6", "f8", "f9"}));
    }

    void listsOfTheDevBackendThroughTheClient()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ClientRig rig(backend.baseUrl());

        HubPackSamples first;
        first.ensureLoaded("QUON", *rig.client);
        QCOMPARE(first.state("quon"), HubPackSamples::State::loading());
        waitFor(first);
        QCOMPARE(first.state("quon"), HubPackSamples::State::loaded());
        // The development backend serves 9 rows for this pack.
        QCOMPARE(first.rows("quon").size(), 9);
        QCOMPARE(first.rows("quon").first().id, QStringLiteral("quon-kick-01"));
        QCOMPARE(first.sourceByPack().value("quon"), QStringLiteral("packSamples"));
        QVERIFY(first.packFileCount("quon") > 0);

        // A later run shows the cached pages at once, then the live list.
        HubPackSamples second;
        // The second store shows the pages cached by the first run at once, under the "cache"
        // label.
        second.ensureLoaded("quon", *rig.client);
        QCOMPARE(second.sourceByPack().value("quon"), QStringLiteral("cache"));
        QCOMPARE(ids(second.rows("quon")), ids(first.rows("quon")));
        waitFor(second);
        QCOMPARE(second.sourceByPack().value("quon"), QStringLiteral("packSamples"));

        // A backend that cannot be reached: the cached rows stay beside the
        // client's sentence for the failure.
        hubtest::ClientRig offline(QUrl("http://127.0.0.1:1"));
        HubPackSamples third;
        third.ensureLoaded("quon", *offline.client);
        waitFor(third);
        QCOMPARE(third.state("quon").kind, HubPackSamples::State::Kind::unavailable);
        QVERIFY(!third.state("quon").reason.isEmpty());
        // The offline rig still reads the pages cached by the earlier loads, so all 9 rows stay
        // beside the failure.
        QCOMPARE(third.rows("quon").size(), 9);
        QCOMPARE(third.sourceByPack().value("quon"), QStringLiteral("cache"));
    }

    void storeGoneDropsTheResult()
    {
        auto source = std::make_shared<PageSource>();
        source->live.insert("p", QJsonArray{fileSample("l1")});
        auto *store = new HubPackSamples;
        store->ensureLoaded("p", source);
        // The store is deleted while its live request is still waiting on the delay.
        delete store;
        // The load task ends without touching the store.
        QTest::qWait(100);
        QCOMPARE(source->liveRequests, 1);
    }
};

HUB_TEST_MAIN(TestHubPackSamples)
#include "tst_hubpacksamples.moc"
