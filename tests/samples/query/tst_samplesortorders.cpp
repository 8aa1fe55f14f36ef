#include "QueryRig.h"

#include <QPromise>

#include "samples/query/HubSortOrders.h"

using namespace samplequerytest;

namespace {

// Rows whose titles, tempos, keys and lengths repeat (titles in two letter
// cases too), some of each missing: every tie the orders break.
QList<SampleRow> tiedRows(const QString &pack, int count)
{
    const char *keys[] = {"A minor", "C", "a minor", "", "G# major", "Ebm"};
    const char *titles[] = {"Kick", "kick", "Snare 2", "Snare 10", "Älg", "hat", "Kick", "zap", "Zap"};
    QList<SampleRow> rows;
    for (int i = 0; i < count; ++i) {
        SampleRow row = alphaRows().at(i % 4);
        row.packID = pack;
        row.id = QString("%1-%2").arg(pack).arg(i);
        row.index = i + 1;
        row.title = QString::fromUtf8(titles[(i * 7) % 9]);
        row.bpm = i % 5 == 0 ? std::nullopt : std::optional<qint64>(80 + (i * 3) % 50);
        row.key = i % 6 == 5 ? std::nullopt : std::optional<QString>(QString::fromUtf8(keys[i % 6]));
        row.seconds = i % 7 == 0 ? 0 : (i * 5) % 11;
        row.tags = {i % 3 ? "kept" : "left"};
        rows << row;
    }
    return rows;
}

QStringList idsAt(const HubPickedRows &all, const QList<int> &positions)
{
    QStringList out;
    for (int i : positions)
        out << all.at(i).id;
    return out;
}

} // namespace

// The sorts: the orders made once per row list, popular turns and subsets of both.
class TestSampleSortOrders : public QObject
{
    Q_OBJECT

    ViewModelRig m_rig;
    HubViewModel *m_vm = nullptr;

private slots:
    void initTestCase() { m_vm = &m_rig.make(); }

    void init()
    {
        m_vm->setSelectedSamplePackID(std::nullopt);
        stage({});
        clearFavourites();
    }

    void sorts_data()
    {
        QTest::addColumn<SamplesSort>("sort");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("index") << SamplesSort::index << true << QStringList{"a1", "a2", "a3", "a4", "b1", "b2"};
        QTest::newRow("index descending") << SamplesSort::index << false
                                          << QStringList{"b2", "b1", "a4", "a3", "a2", "a1"};
        QTest::newRow("name, any case") << SamplesSort::name << true << QStringList{"a2", "a1", "a4", "a3", "b1", "b2"};
        QTest::newRow("bpm") << SamplesSort::bpm << true << QStringList{"a3", "a2", "b1", "a4", "b2", "a1"};
        QTest::newRow("bpm descending, no tempo first")
            << SamplesSort::bpm << false << QStringList{"a1", "b2", "a4", "b1", "a2", "a3"};
        QTest::newRow("key as text") << SamplesSort::key << true << QStringList{"a2", "a3", "b1", "a4", "b2", "a1"};
        QTest::newRow("length") << SamplesSort::length << true << QStringList{"b2", "a1", "b1", "a2", "a3", "a4"};
    }

    void sorts()
    {
        QFETCH(SamplesSort, sort);
        QFETCH(bool, ascending);
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(sort);
        state.setSortAscending(ascending);
        QTEST(ids(state.rows()), "expected");
        QTEST(ids(state.sorted(alphaRows() + betaRows())), "expected");
    }

    void sortsOfManyRowsWithTies()
    {
        // Titles, tempos, keys and lengths that repeat, some missing: the
        // orders made on the worker agree with sorting the rows themselves,
        // under every sort and direction, with and without a filter, and
        // when a sort is chosen before the worker is done.
        QList<std::pair<SamplePackIndex, QList<SampleRow>>> packs;
        const char *keys[] = {"A minor", "C", "a minor", "", "G# major"};
        const char *titles[] = {"Kick", "kick", "Snare", "Älg", "hat", "Kick"};
        for (int p = 0; p < 3; ++p) {
            QList<SampleRow> rows;
            const QString id = QString("Pack-%1").arg(p);
            for (int i = 0; i < 150; ++i) {
                SampleRow row = alphaRows().at(i % 4);
                row.packID = id;
                row.id = QString("%1-%2").arg(id).arg(i);
                row.title = QString::fromUtf8(titles[(i * 7 + p) % 6]);
                row.bpm = i % 5 == 0 ? std::nullopt : std::optional<qint64>(90 + (i % 4) * 10);
                row.key = i % 6 == 5 ? std::nullopt : std::optional<QString>(QString::fromUtf8(keys[i % 5]));
                row.seconds = i % 7 == 0 ? 0 : (i % 3) + 1;
                row.tags = {i % 2 ? "odd" : "even"};
                rows << row;
            }
            packs.append({makePack(id, id), rows});
        }
        stage(packs);
        for (bool waiting : {true, false}) {
            SamplesScreenState state(m_vm, nullptr);
            state.setSort(SamplesSort::popular);
            state.rows();
            if (waiting)
                state.waitForSortOrders();
            const QList<SampleRow> all = state.allRows();
            for (SamplesSort sort : {SamplesSort::name, SamplesSort::bpm, SamplesSort::key, SamplesSort::length})
                for (bool ascending : {true, false})
                    for (bool filtered : {false, true}) {
                        state.setTagFilter(filtered ? std::optional<QString>("odd") : std::nullopt);
                        state.setSort(sort);
                        state.setSortAscending(ascending);
                        QList<SampleRow> subset;
                        for (const SampleRow &row : all)
                            if (!filtered || row.tags.contains("odd"))
                                subset << row;
                        // Before the worker is done, the first page is sorted at
                        // once; the whole list once the order is there.
                        const QStringList expected = ids(state.sorted(subset));
                        const qsizetype page = HubSortOrders::firstPageRows;
                        QCOMPARE(ids(state.rows()).mid(0, page), expected.mid(0, page));
                        state.waitForSortOrders();
                        QCOMPARE(ids(state.rows()), expected);
                    }
        }
    }

    void popular()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        const QList<SampleRow> all = alphaRows() + betaRows();
        const QStringList expected = ids(HubPopularOrder::order(all, state.shownPacks()));
        QCOMPARE(ids(state.rows()), expected);
        state.setSortAscending(false);
        QCOMPARE(ids(state.rows()), expected); // never reversed
        // Seeded from the packs on view: alone, beta's rows may come differently.
        m_vm->setSelectedSamplePackID(QString("beta"));
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(betaRows(), state.shownPacks())));
    }

    void popularOfSubsets()
    {
        // Three packs of mixed loops and one-shots; every subset the filters
        // leave comes in the order the popular order gives that subset.
        QList<std::pair<SamplePackIndex, QList<SampleRow>>> packs;
        for (int p = 0; p < 3; ++p) {
            QList<SampleRow> rows;
            const QString id = QString("Pack-%1").arg(p);
            for (int i = 0; i < 40 + p * 7; ++i) {
                SampleRow row = alphaRows().at(i % 4);
                row.packID = id;
                row.id = QString("%1-%2").arg(id).arg(i);
                row.title = QString("row %1").arg(i);
                row.form = i % 3 == 0 ? SampleForm::loop : SampleForm::oneShot;
                row.bpm = 80 + i;
                row.tags = {i % 2 ? "odd" : "even"};
                rows << row;
            }
            SamplePackIndex pack = makePack(id, id);
            pack.releasedAt = QDateTime(QDate(2026, 1 + p, 3), QTime(0, 0), QTimeZone::utc());
            packs.append({pack, rows});
        }
        stage(packs);
        SamplesScreenState state(m_vm, nullptr);
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        state.setTagFilter(QString("odd"));
        QList<SampleRow> odd;
        for (const SampleRow &row : state.filteredBeforeTag())
            if (row.tags.contains("odd"))
                odd << row;
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(odd, state.shownPacks())));
        state.setTagFilter(std::nullopt);
        state.setBpmFilter(HubClosedRange{100, 110});
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.filteredBeforeTag(), state.shownPacks())));
        m_vm->setSelectedSamplePackID(QString("Pack-1"));
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.filteredBeforeTag(), state.shownPacks())));

        // One pack's rows written again: its turn follows the new rows while
        // the other packs keep theirs; the pack set unchanged, same seed.
        m_vm->setSelectedSamplePackID(std::nullopt);
        state.setBpmFilter(std::nullopt);
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        QList<SampleRow> again = packs.at(2).second;
        for (SampleRow &row : again) {
            row.id += "-again";
            row.form = row.form == SampleForm::loop ? SampleForm::oneShot : SampleForm::loop;
        }
        HubPackSamples::shared().apply(again, "Pack-2", "live");
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        // A row filed under another pack's id (in other letters) deals in
        // that pack's turn.
        QList<SampleRow> stray = packs.at(0).second;
        stray[5].packID = "PACK-1";
        HubPackSamples::shared().apply(stray, "Pack-0", "live");
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        HubPackSamples::shared().apply(packs.at(0).second, "Pack-0", "live");
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        // The shuffles begin as soon as the packs are known: the packs
        // change again before they are read, and a state goes while they run.
        HubPackSamples::shared().apply(again, "Pack-2", "live");
        state.allRows();
        HubPackSamples::shared().apply(packs.at(2).second, "Pack-2", "live");
        state.allRows();
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
        {
            SamplesScreenState brief(m_vm, nullptr);
            QCOMPARE(brief.allRows().size(), state.allRows().size());
        }
        // Another pack set reseeds every shuffle, kept ones too.
        QList<SamplePackIndex> fewer;
        for (int p = 0; p < 2; ++p)
            fewer << packs.at(p).first;
        HubPackDirectory::shared().apply(fewer, "live");
        QCOMPARE(state.allRows().size(), packs.at(0).second.size() + packs.at(1).second.size());
        QCOMPARE(ids(state.rows()), ids(HubPopularOrder::order(state.allRows(), state.shownPacks())));
    }

    void ordersOfSubsets_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("none") << "none";
        QTest::newRow("search") << "search";
        QTest::newRow("search, tempo, key and category") << "combined";
        QTest::newRow("tag") << "tag";
        QTest::newRow("one pack") << "pack";
    }

    // The sorted list keeps, of each sort's order of every row, the rows the
    // filters leave: it must equal sorting those rows afresh, ties included.
    void ordersOfSubsets()
    {
        QFETCH(QString, filter);
        const QStringList titles{"Hit", "hit", "Zap", "\u00C4rger Hit", "Bass o", "zap"};
        const QStringList keys{"", "Am", "C", "Am", "F#min"};
        QList<std::pair<SamplePackIndex, QList<SampleRow>>> packs;
        for (int p = 0; p < 3; ++p) {
            const QString id = QString("tie-%1").arg(p);
            QList<SampleRow> rows;
            for (int i = 0; i < 30; ++i) {
                SampleRow row = alphaRows().at(i % 4);
                row.packID = id;
                row.id = QString("%1-%2").arg(id).arg(i);
                row.index = i + 1;
                row.title = titles.at((i * 7 + p) % titles.size());
                row.bpm = i % 4 == 0 ? std::nullopt : std::optional<qint64>(90 + 30 * (i % 3));
                row.key = i % 5 == 4 ? std::nullopt : std::optional<QString>(keys.at(i % keys.size()));
                row.seconds = (i + p) % 3;
                row.category = i % 3 ? "Bass" : "Drums";
                row.tags = {i % 2 ? "Loop" : "hit", " warm "};
                row.form = i % 3 == 0 ? SampleForm::loop : SampleForm::oneShot;
                rows << row;
            }
            SamplePackIndex pack = makePack(id, id);
            pack.releasedAt = QDateTime(QDate(2026, 2 + p, 1), QTime(0, 0), QTimeZone::utc());
            packs.append({pack, rows});
        }
        stage(packs);
        SamplesScreenState state(m_vm, nullptr);
        if (filter == "search") {
            state.setQuery("HIT");
        } else if (filter == "combined") {
            state.setQuery("a");
            state.setBpmFilter(HubClosedRange{90, 120});
            state.setKeyRoots({"A", "C"});
            state.setCategorySelection({"bass"});
        } else if (filter == "tag") {
            state.setTagFilter(QString("loop"));
        } else if (filter == "pack") {
            m_vm->setSelectedSamplePackID(QString("tie-1"));
        }
        QList<SampleRow> unsorted;
        for (const SampleRow &row : state.filteredBeforeTag())
            if (!state.tagFilter() || row.tags.contains(*state.tagFilter(), Qt::CaseInsensitive))
                unsorted << row;
        QVERIFY(unsorted.size() > 5);
        if (filter != "none" && filter != "pack")
            QVERIFY(unsorted.size() < state.allRows().size());
        // Twice round every sort: the second time reads the orders kept.
        for (int round = 0; round < 2; ++round)
            for (SamplesSort sort : allSamplesSorts())
                for (bool ascending : {true, false}) {
                    state.setSort(sort);
                    state.setSortAscending(ascending);
                    QCOMPARE(ids(state.rows()), ids(state.sorted(unsorted)));
                }
        m_vm->setSelectedSamplePackID(std::nullopt);
    }

    void sortChosenRightAfterAChange_data()
    {
        QTest::addColumn<SamplesSort>("sort");
        QTest::addColumn<bool>("ascending");
        for (SamplesSort sort : {SamplesSort::name, SamplesSort::bpm, SamplesSort::key, SamplesSort::length})
            for (bool ascending : {true, false})
                QTest::addRow("%s %s", qPrintable(rawValue(sort)), ascending ? "ascending" : "descending")
                    << sort << ascending;
    }

    void firstPageBeforeTheOrders_data() { sortChosenRightAfterAChange_data(); }

    // The worker held back: the first page is found without its orders and
    // reads as a full sort of the rows (of all of them and of a subset);
    // the full orders, once made, agree.
    void firstPageBeforeTheOrders()
    {
        QFETCH(SamplesSort, sort);
        QFETCH(bool, ascending);
        // A short list and one of many rows.
        for (int count : {900, 20000}) {
            firstPageOf(tiedRows("tied", count), sort, ascending);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void firstPageOf(const QList<SampleRow> &rows, SamplesSort sort, bool ascending)
    {
        const HubPickedRows all(rows);
        QList<int> every, subset;
        QList<SampleRow> subsetRows;
        for (int i = 0; i < rows.size(); ++i) {
            every << i;
            if (rows.at(i).tags.contains("kept")) {
                subset << i;
                subsetRows << rows.at(i);
            }
        }
        QPromise<void> holdBack;
        holdBack.start();
        HubSortOrders orders;
        orders.start(all, holdBack.future());
        QVERIFY(!orders.isReady(sort));
        const qsizetype page = HubSortOrders::firstPageRows;
        for (const auto &[positions, list] : {std::pair{every, rows}, std::pair{subset, subsetRows}}) {
            const QStringList expected = ids(HubSortOrders::sorted(list, sort, ascending));
            const QList<int> first = HubSortOrders::firstPage(all, positions, sort, ascending);
            QCOMPARE(first.size(), positions.size());
            QCOMPARE(idsAt(all, first).mid(0, page), expected.mid(0, page));
            // The rest follow in row order, each row once.
            QList<int> rest = first.mid(page);
            QVERIFY(std::is_sorted(rest.cbegin(), rest.cend()));
            QList<int> whole = first;
            std::sort(whole.begin(), whole.end());
            QCOMPARE(whole, positions);
        }
        holdBack.finish();
        orders.wait();
        QVERIFY(orders.isReady(sort));
        QList<int> full;
        orders.full(sort).forEach([&full](int i) { full << i; });
        if (!ascending)
            std::reverse(full.begin(), full.end());
        QCOMPARE(idsAt(all, full), ids(HubSortOrders::sorted(rows, sort, ascending)));
    }

    // The packs change and a sort is chosen at once: the first page is the
    // full sort's, the whole list follows once the orders are there.
    void sortChosenRightAfterAChange()
    {
        QFETCH(SamplesSort, sort);
        QFETCH(bool, ascending);
        stage({{makePack("one", "One"), tiedRows("one", 700)}, {makePack("two", "Two"), tiedRows("two", 500)}});
        SamplesScreenState state(m_vm, nullptr);
        state.rows(); // the popular page, which sets the worker going
        const QList<SampleRow> all = state.allRows();
        QCOMPARE(all.size(), 1200);
        const QStringList expected = ids(HubSortOrders::sorted(all, sort, ascending));
        state.setSort(sort);
        state.setSortAscending(ascending);
        const qsizetype page = HubSortOrders::firstPageRows;
        QCOMPARE(ids(state.rows()).mid(0, page), expected.mid(0, page));
        state.setTagFilter(QString("kept"));
        QList<SampleRow> kept;
        for (const SampleRow &row : all)
            if (row.tags.contains("kept"))
                kept << row;
        const QStringList keptExpected = ids(HubSortOrders::sorted(kept, sort, ascending));
        QCOMPARE(ids(state.rows()).mid(0, page), keptExpected.mid(0, page));
        state.waitForSortOrders();
        QCOMPARE(ids(state.rows()), keptExpected);
        state.setTagFilter(std::nullopt);
        QCOMPARE(ids(state.rows()), expected);
    }
};

HUB_TEST_MAIN(TestSampleSortOrders)
#include "tst_samplesortorders.moc"
