/*
 * Exercises HubPopularOrder and HubSamplesSortMemory. The order hashes a seed string built from
 * the packs' ids and release days with 64-bit FNV-1a. It sorts each pack's rows with loops first,
 * then by a per-row key derived from that seed, then deals the packs one row at a time. A
 * reference built from these rules is compared with order() and positions(). The sort memory keeps
 * one "sort|direction" text per listing in a map under one UserDefaults key. The tests check how
 * that text is read, how a damaged table is dropped, and how the sort words round-trip.
 */
#include <algorithm>

#include <QMap>
#include <QSet>
#include <QtTest>

#include "HubTestHome.h"
#include "platform/UserDefaults.h"
#include "samples/fetch/HubSamplesPopular.h"

namespace {

// A day is read as an ISO date at UTC midnight; without a day, releasedAt is left unset and the
// pack counts as undated.
SamplePackIndex pack(const QString &id, const QString &day = QString())
{
    SamplePackIndex p;
    p.id = id;
    if (!day.isEmpty())
        p.releasedAt = QDateTime(QDate::fromString(day, Qt::ISODate), QTime(0, 0), QTimeZone::utc());
    return p;
}

// Title equals id; the form is one-shot unless given.
SampleRow row(const QString &packID, const QString &id, SampleForm form = SampleForm::oneShot)
{
    SampleRow r;
    r.id = id;
    r.title = id;
    r.packID = packID;
    r.form = form;
    return r;
}

// Lower-cased so different letter cases of one pack compare equal.
QStringList packsOf(const QList<SampleRow> &rows)
{
    QStringList out;
    for (const SampleRow &r : rows)
        out << r.packID.toLower();
    return out;
}

// The filter is compared with the lower-cased pack id, so it must be passed in lower case.
QStringList idsOf(const QList<SampleRow> &rows, const QString &packID = QString())
{
    QStringList out;
    for (const SampleRow &r : rows)
        if (packID.isEmpty() || r.packID.toLower() == packID)
            out << r.id;
    return out;
}

// The order read straight from its rules: rows grouped by lower-cased pack
// id, each group loops first then by row key then by id (stable), the groups
// dealt one row each in the pack sequence, strays after in id order.
QStringList referenceOrder(const QList<SampleRow> &rows, const QList<SamplePackIndex> &packs)
{
    // The same seed order() must use, so the row keys match.
    const quint64 seed = HubPopularOrder::fnv1a(HubPopularOrder::seedSource(packs));
    // QMap keys keep groups in ascending id order, which places strays.
    QMap<QString, QList<SampleRow>> groups;
    for (const SampleRow &r : rows)
        groups[r.packID.toLower()] << r;
    for (QList<SampleRow> &group : groups)
        std::stable_sort(group.begin(), group.end(), [seed](const SampleRow &a, const SampleRow &b) {
            const bool aLoop = a.form == SampleForm::loop;
            const bool bLoop = b.form == SampleForm::loop;
            if (aLoop != bLoop)
                return aLoop;
            const quint64 ka = HubPopularOrder::rowKey(a.id, seed);
            const quint64 kb = HubPopularOrder::rowKey(b.id, seed);
            return ka != kb ? ka < kb : a.id < b.id;
        });
    // Packs with rows in sequence order, each once; then strays, meaning groups absent from the
    // pack list.
    QStringList turns;
    for (const QString &id : HubPopularOrder::packSequence(packs))
        if (groups.contains(id) && !turns.contains(id))
            turns << id;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) // QMap: id order
        if (!turns.contains(it.key()))
            turns << it.key();
    QStringList out;
    // Round r takes each group's r-th row, skipping exhausted groups, until every row is placed.
    for (qsizetype round = 0; out.size() < rows.size(); ++round)
        for (const QString &id : std::as_const(turns))
            if (round < groups[id].size())
                out << groups[id].at(round).id;
    return out;
}

} // namespace

class TestHubSamplesPopular : public QObject
{
    Q_OBJECT

private slots:
    void hashAndSeed()
    {
        // An empty string hashes to the FNV-1a offset basis.
        QCOMPARE(HubPopularOrder::fnv1a(QString()), 0xcbf29ce484222325ULL);
        QCOMPARE(HubPopularOrder::fnv1a(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL);
        QCOMPARE(HubPopularOrder::fnv1a(QStringLiteral("foobar")), 0x85944171f73967e8ULL);
        // Ids are lower-cased and sorted, undated ones show "-", and entries are joined by "|".
        QCOMPARE(HubPopularOrder::seedSource({pack("B", "2024-03-05"), pack("a")}), QStringLiteral("a:-|b:2024-03-05"));
        // Newest first, undated last, then dealt from both ends.
        QCOMPARE(HubPopularOrder::packSequence({pack("p3", "2024-03-01"), pack("p1", "2024-05-01"), pack("p5"),
                                                pack("p2", "2024-04-01"), pack("p4", "2024-02-01")}),
                 QStringList({"p1", "p5", "p2", "p4", "p3"}));
        // Same day: lower-cased id ascending; several undated: the greatest id last.
        QCOMPARE(HubPopularOrder::packSequence({pack("B", "2024-01-01"), pack("a", "2024-01-01"), pack("z"), pack("y")}),
                 QStringList({"a", "z", "b", "y"}));
    }

    // The sequence is P1, P2, P3, P4 by day, dealt P1 P4 P2 P3. After 10 full rounds (40 rows),
    // only P2's two extra rows remain.
    void turns()
    {
        QList<SamplePackIndex> packs{pack("P3", "2024-02-01"), pack("P1", "2024-04-01"), pack("P4", "2024-01-01"),
                                     pack("P2", "2024-03-01")};
        QList<SampleRow> rows;
        for (int i = 0; i < 10; ++i)
            for (const char *p : {"P1", "P2", "P3", "P4"})
                rows << row(p, QStringLiteral("%1-%2").arg(p).arg(i));
        rows << row("P2", "P2-extra-1") << row("P2", "P2-extra-2");
        const QList<SampleRow> ordered = HubPopularOrder::order(rows, packs);
        QCOMPARE(ordered.size(), rows.size());
        const QStringList ids = idsOf(ordered);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), rows.size());
        QCOMPARE(packsOf(ordered).mid(0, 8), QStringList({"p1", "p4", "p2", "p3", "p1", "p4", "p2", "p3"}));
        // The pack with more rows goes on alone once the others ran out.
        QCOMPARE(packsOf(ordered).mid(40), QStringList({"p2", "p2"}));
        // Deterministic, and independent of the input order.
        QCOMPARE(HubPopularOrder::order(rows, packs), ordered);
        QList<SampleRow> reversed(rows.rbegin(), rows.rend());
        QCOMPARE(HubPopularOrder::order(reversed, packs), ordered);
    }

    // "a" and "A" form one group whose loops a2 and a4 come first. Unknown form sorts with the
    // one-shots. Strays yak and zeta follow in id order, giving a yak zeta, a zeta, a, a.
    void loopsFirstAndStrays()
    {
        QList<SampleRow> rows{row("a", "a1"), row("a", "a2", SampleForm::loop), row("A", "a3", SampleForm::unknown),
                              row("a", "a4", SampleForm::loop), row("zeta", "z1"), row("zeta", "z2"), row("yak", "y1")};
        const QList<SampleRow> ordered = HubPopularOrder::order(rows, {pack("a", "2024-01-01")});
        QCOMPARE(packsOf(ordered), QStringList({"a", "yak", "zeta", "a", "zeta", "a", "a"}));
        const QStringList inA = idsOf(ordered, "a");
        QCOMPARE(QSet<QString>({inA[0], inA[1]}), QSet<QString>({"a2", "a4"}));
        // Fewer than two rows: unchanged.
        QCOMPARE(HubPopularOrder::order({row("x", "1")}, {}), QList<SampleRow>({row("x", "1")}));
        QVERIFY(HubPopularOrder::order({}, {pack("a")}).isEmpty());
    }

    void matchesItsRulesAndPositions()
    {
        // Mixed letter case of one pack, strays, loops and one-shots, an id
        // met twice and ids beyond ASCII.
        QList<SampleRow> rows;
        // Ids repeat every 46 rows (r0 at i=0 and i=46), so ties on key fall to id and then
        // stability.
        for (int i = 0; i < 60; ++i) {
            const char *packs[] = {"Alpha", "alpha", "beta", "stray-z", "stray-b", "gamma"};
            rows << row(packs[i % 6], QStringLiteral("r%1-%2").arg(i % 23).arg(i % 2 ? QStringLiteral("é") : QString()),
                        i % 4 == 0 ? SampleForm::loop : SampleForm::oneShot);
        }
        // Ids in mixed case and an undated pack test the lower-casing and the undated seed part.
        const QList<SamplePackIndex> packs{pack("alpha", "2024-01-01"), pack("BETA", "2023-05-01"), pack("gamma")};
        const QList<SampleRow> ordered = HubPopularOrder::order(rows, packs);
        QCOMPARE(idsOf(ordered), referenceOrder(rows, packs));
        // Positions name the same rows in the same order, none copied.
        const QList<int> at = HubPopularOrder::positions(
            rows.size(), [&rows](qsizetype i) -> const SampleRow & { return rows.at(i); }, packs);
        QCOMPARE(at.size(), rows.size());
        QList<SampleRow> picked;
        for (int i : at)
            picked << rows.at(i);
        QCOMPARE(picked, ordered);
        // The UTF-8 hash of text beyond ASCII.
        quint64 hash = 0xcbf29ce484222325ULL;
        for (const char byte : QStringLiteral("r1-é").toUtf8()) {
            hash ^= quint64(quint8(byte));
            hash *= 0x100000001b3ULL;
        }
        QCOMPARE(HubPopularOrder::fnv1a(QStringLiteral("r1-é")), hash);
    }

    // The seed covers every listed pack, so adding c, which has no rows, still changes the order
    // within a and b.
    void addedPackReshuffles()
    {
        QList<SampleRow> rows;
        for (int i = 0; i < 30; ++i)
            rows << row("a", QStringLiteral("a%1").arg(i)) << row("b", QStringLiteral("b%1").arg(i));
        const QList<SamplePackIndex> two{pack("a", "2024-01-01"), pack("b", "2023-01-01")};
        QList<SamplePackIndex> three = two;
        three << pack("c", "2022-01-01");
        const QList<SampleRow> before = HubPopularOrder::order(rows, two);
        const QList<SampleRow> after = HubPopularOrder::order(rows, three);
        QVERIFY(idsOf(before, "a") != idsOf(after, "a"));
        QVERIFY(idsOf(before, "b") != idsOf(after, "b"));
        // A release day change reseeds as well.
        QVERIFY(idsOf(HubPopularOrder::order(rows, {pack("a", "2024-01-02"), pack("b", "2023-01-01")}), "a")
                != idsOf(before, "a"));
    }

    // Each sort word round-trips, and matching is exact: other case, empty or padded text gives
    // nothing.
    void sortWords()
    {
        for (SamplesSort sort : allSamplesSorts())
            QCOMPARE(samplesSortFromRawValue(rawValue(sort)), sort);
        QCOMPARE(allSamplesSorts().size(), 6);
        QVERIFY(!samplesSortFromRawValue("BPM"));
        QVERIFY(!samplesSortFromRawValue(""));
        QVERIFY(!samplesSortFromRawValue(" name"));
    }

    // Only a direction of exactly "desc" means descending. "key|desc|x" splits once, giving the
    // direction "desc|x", so it is ascending. An unknown or differently cased sort word means
    // nothing is stored.
    void storedSort_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("bpm|desc") << "bpm|desc" << true << "bpm" << false;
        QTest::newRow("name alone") << "name" << true << "name" << true;
        QTest::newRow("length|asc") << "length|asc" << true << "length" << true;
        QTest::newRow("empty direction") << "bpm|" << true << "bpm" << true;
        QTest::newRow("one split only") << "key|desc|x" << true << "key" << true;
        QTest::newRow("weight|desc") << "weight|desc" << false << "" << false;
        QTest::newRow("BPM|desc") << "BPM|desc" << false << "" << false;
        QTest::newRow("empty") << "" << false << "" << false;
    }

    void storedSort()
    {
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(QString, sort);
        QFETCH(bool, ascending);
        // A second entry shows that entries are read separately.
        platform::UserDefaults::setValue(HubSamplesSortMemory::defaultsKey,
                                         QVariantMap{{"sounds", value}, {"favorites", "name|desc"}});
        const auto stored = HubSamplesSortMemory::stored("sounds");
        QCOMPARE(stored.has_value(), found);
        if (found) {
            QCOMPARE(rawValue(stored->first), sort);
            QCOMPARE(stored->second, ascending);
        }
        // A listing without its own entry gets nothing, not the "sounds" entry.
        QVERIFY(!HubSamplesSortMemory::stored("sounds:DRUMS"));
    }

    void rememberKeepsOthersAndMendsTable()
    {
        platform::UserDefaults::remove(HubSamplesSortMemory::defaultsKey);
        QVERIFY(!HubSamplesSortMemory::stored("sounds"));
        // Descending is written as "bpm|desc", and each write keeps the other listings.
        HubSamplesSortMemory::remember(SamplesSort::bpm, false, "sounds");
        HubSamplesSortMemory::remember(SamplesSort::name, true, "favorites");
        QCOMPARE(HubSamplesSortMemory::stored("sounds"), std::make_optional(std::make_pair(SamplesSort::bpm, false)));
        QCOMPARE(HubSamplesSortMemory::stored("favorites"), std::make_optional(std::make_pair(SamplesSort::name, true)));
        QCOMPARE(platform::UserDefaults::value(HubSamplesSortMemory::defaultsKey).toMap().value("sounds").toString(),
                 QStringLiteral("bpm|desc"));

        // A value that is not text empties the whole table; the next write
        // replaces it with the new entry alone.
        platform::UserDefaults::setValue(HubSamplesSortMemory::defaultsKey,
                                         QVariantMap{{"sounds", "bpm|desc"}, {"favorites", 7}});
        // Any non-text entry makes the whole table unreadable.
        QVERIFY(!HubSamplesSortMemory::stored("sounds"));
        HubSamplesSortMemory::remember(SamplesSort::key, true, "sounds:BASS");
        QCOMPARE(platform::UserDefaults::value(HubSamplesSortMemory::defaultsKey).toMap(),
                 QVariantMap({{"sounds:BASS", "key|asc"}}));
        // Not a map at all: no memory.
        platform::UserDefaults::setValue(HubSamplesSortMemory::defaultsKey, QStringLiteral("bpm|desc"));
        // A plain string under the key is not a table, so nothing is read.
        QVERIFY(!HubSamplesSortMemory::stored("sounds"));
    }
};

HUB_TEST_MAIN(TestHubSamplesPopular)
#include "tst_hubsamplespopular.moc"
