#include "QueryRig.h"

using namespace samplequerytest;

// Picked rows, the packs on view and their rows by source, following the stores.
class TestSamplePickedRows : public QObject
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

    void pickedRows()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::index);
        state.setSortAscending(false);
        const HubPickedRows picked = state.rows();
        QCOMPARE(picked.size(), 6);
        QCOMPARE(picked.first().id, QString("b2"));
        QCOMPARE(picked.at(2).id, QString("a4"));
        QCOMPARE(picked.last().id, QString("a1"));
        QCOMPARE(picked.value(6).id, QString());
        QStringList walked;
        for (const SampleRow &row : picked)
            walked << row.id;
        QCOMPARE(walked, QStringList({"b2", "b1", "a4", "a3", "a2", "a1"}));
        QCOMPARE(std::distance(picked.begin(), picked.end()), 6);
        QCOMPARE(ids(picked), walked); // as a list of its own
        QVERIFY(&picked.toList() == &picked.toList()); // made once per pick
        QVERIFY(picked == picked.toList());
        QVERIFY(picked == state.rows());
        const QList<SampleRow> &held = state.filteredBeforeTag(); // the reference keeps the list
        // A pick outlives the state moving on, and the stores changing.
        state.setQuery("loop");
        QCOMPARE(ids(state.rows()), QStringList({"b1", "a2"}));
        QVERIFY(!(picked == state.rows()));
        stage({});
        QVERIFY(state.rows().isEmpty());
        QCOMPARE(picked.size(), 6);
        QCOMPARE(picked.at(1).title, QString("Shaker Groove"));
        QCOMPARE(ids(held), QStringList({"a1", "a2", "a3", "a4", "b1", "b2"}));
        QVERIFY(HubPickedRows().isEmpty());
        QCOMPARE(HubPickedRows(betaRows()).at(1).id, QString("b2"));
        // Several lists read as one, and picks of picks.
        const HubPickedRows joined(std::vector<QList<SampleRow>>{alphaRows(), {}, betaRows()});
        QCOMPARE(joined.size(), 6);
        QCOMPARE(joined.at(4).id, QString("b1"));
        QCOMPARE(ids(joined), QStringList({"a1", "a2", "a3", "a4", "b1", "b2"}));
        const HubPickedRows some(joined, {5, 0, 4});
        QCOMPARE(ids(some), QStringList({"b2", "a1", "b1"}));
        QCOMPARE(ids(HubPickedRows(some, {2, 0})), QStringList({"b1", "b2"}));
    }

    void tableModelReadsThePickInPlace()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::name);
        HubSampleTableModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(state.rows());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 6);
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(&model.rowAt(i), &state.rows().at(i)); // the stored row itself
        QCOMPARE(model.data(model.index(0), HubSampleTableModel::IdRole).toString(), state.rows().first().id);
        model.setRows(state.rows()); // the same pick: nothing to do
        QCOMPARE(resets.count(), 1);
        state.setQuery("loop");
        model.setRows(state.rows());
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.rowCount(), 2);
        model.setRows({});
        QCOMPARE(model.rowCount(), 0);
    }

    void cachesFollowStores_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a pack's rows") << "rows";
        QTest::newRow("a pack added") << "added";
        QTest::newRow("a pack removed") << "removed";
        QTest::newRow("a pack selected") << "selected";
        QTest::newRow("a favourite") << "favourite";
    }

    // Every list the page reads, kept since the last change, against a new
    // state that keeps nothing yet.
    void cachesFollowStores()
    {
        QFETCH(QString, change);
        stageTwoPacks();
        HubFavourites::shared().toggle("b1", "beta");
        const auto settle = [&](SamplesScreenState &state) {
            state.setQuery("o");
            if (change == "favourite")
                state.setSource(SamplesSource::favourites);
        };
        const auto readings = [](SamplesScreenState &state) {
            QStringList out;
            for (SamplesSort sort : {SamplesSort::popular, SamplesSort::name, SamplesSort::bpm}) {
                state.setSort(sort);
                out << ids(state.rows()).join(',');
            }
            for (const HubCategoryRow &row : state.categoryChoices())
                out << row.name + ':' + QString::number(row.count);
            for (const HubRankedTag &tag : state.rankedTags())
                out << tag.tag + ':' + QString::number(tag.count);
            out << state.derivedKeys().join(',') << state.availableFormats().join(',') << state.bpmRangeWord()
                << QString::number(state.browseCounts().total) << state.shownText();
            return out;
        };
        SamplesScreenState state(m_vm, nullptr);
        settle(state);
        const QStringList before = readings(state);

        QList<SampleRow> more = betaRows();
        SampleRow extra = alphaRows().at(1);
        extra.id = "b3";
        extra.packID = "beta";
        extra.title = "Oboe Loop";
        extra.category = "Winds";
        extra.key = "Bbm";
        extra.bpm = 174;
        extra.format = "FLAC";
        extra.tags = {"oboe", "loop"};
        more << extra;
        if (change == "rows") {
            HubPackSamples::shared().apply(more, "beta", "live");
        } else if (change == "added") {
            extra.packID = "gamma";
            stage({{makePack("alpha", "Alpha"), alphaRows()},
                   {makePack("beta", "Beta"), betaRows()},
                   {makePack("gamma", "Gamma"), {extra}}});
        } else if (change == "removed") {
            HubPackDirectory::shared().apply({makePack("beta", "Beta")}, "live");
        } else if (change == "selected") {
            m_vm->setSelectedSamplePackID(QString("alpha"));
        } else if (change == "favourite") {
            HubFavourites::shared().toggle("a2", "alpha");
        }
        const QStringList after = readings(state);
        QVERIFY(after != before);
        SamplesScreenState fresh(m_vm, nullptr);
        settle(fresh);
        QCOMPARE(after, readings(fresh));
        m_vm->setSelectedSamplePackID(std::nullopt);
    }

    void packsAndProducts()
    {
        stage({});
        SamplesScreenState state(m_vm, nullptr);
        QVERIFY(state.indexedPacks().isEmpty());
        QVERIFY(state.rows().isEmpty());
        state.setQuery("x");
        QVERIFY(state.hasFilter());
        stageTwoPacks();
        QCOMPARE(state.indexedPacks().size(), 2);
        QVERIFY(!state.indexedPacks().at(0).item); // no catalogue row for these packs
        QVERIFY(!state.selectedPack());
        QCOMPARE(state.shownPacks().size(), 2);
        m_vm->setSelectedSamplePackID(QString("alpha"));
        QCOMPARE(state.selectedPack()->id(), QString("alpha"));
        QCOMPARE(state.shownPacks().size(), 1);
        QCOMPARE(state.displayWord(), QString("ALPHA"));
    }

    void archiveRows_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("listed archive") << "archive";
        QTest::newRow("no archive") << "none";
        QTest::newRow("known pack-file rows") << "known";
    }

    void archiveRows()
    {
        QFETCH(QString, scenario);
        const QString entry = "Kit/Perc/Shaker 120 BPM.wav";
        const QString zip = HubPackLibrary::destination("kit", QUrl("https://cdn.example/kit.zip"));
        QDir().mkpath(QFileInfo(zip).absolutePath());
        QFile::remove(zip);
        if (scenario == "archive") {
            QFile f(zip);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ziptest::build({ziptest::file(entry.toUtf8(), QByteArray(64, 'x'))}));
        }
        QList<SampleRow> known;
        if (scenario == "known")
            known = betaRows();
        stage({{makePack("kit", "Kit"), known}});
        HubPackSamples::shared().markUnavailable("kit", "gone");
        SamplesScreenState state(m_vm, nullptr);
        QSignalSpy finished(&HubPackContents::shared(), &HubPackContents::listingFinished);
        HubPackContents::shared().ensureLoaded("kit", true);
        if (scenario == "archive")
            QVERIFY(finished.wait(10000));
        const QList<SampleRow> rows = state.rows();
        if (scenario == "none") {
            QVERIFY(rows.isEmpty());
            return;
        }
        if (scenario == "known") {
            QCOMPARE(ids(state.allRows()), ids(betaRows()));
            return;
        }
        QCOMPARE(rows.size(), 1);
        const SampleRow &row = rows.first();
        const HubSampleNameFacts facts = HubSampleNameFacts::read("Shaker 120 BPM.wav");
        QCOMPARE(row.id, QString("kit::") + entry);
        QCOMPARE(row.index, 1);
        QCOMPARE(row.title, QString("Shaker 120 BPM.wav"));
        QCOMPARE(row.category, QString("Perc"));
        QCOMPARE(row.tags, QStringList({"Kit", "Perc"}));
        QCOMPARE(row.format, QString("WAV"));
        QCOMPARE(row.bpm, facts.bpm);
        QCOMPARE(row.bpm, 120);
        QCOMPARE(row.key, facts.key);
        QCOMPARE(row.isLoop, facts.isLoop);
        QCOMPARE(row.origin, SampleRow::Origin::packFile(entry));
        QCOMPARE(row.packID, QString("kit"));
        QCOMPARE(row.bytes, 64);
        QVERIFY(!row.previewURL);
        QVERIFY(!row.browseCategory);
        // The list loads: the archive's rows give way to it.
        HubPackSamples::shared().apply(alphaRows(), "kit", "live");
        QCOMPARE(state.rows().size(), 4);
    }

    void devBackendStores()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ClientRig client(backend.baseUrl());
        HubPackDirectory::shared().apply(hubtest::await(client.client->getPackDirectory()), "live");
        QCOMPARE(HubPackDirectory::shared().packs().size(), 5);
        for (const SamplePackIndex &pack : HubPackDirectory::shared().packs()) {
            QSignalSpy done(&HubPackSamples::shared(), &HubPackSamples::loadFinished);
            HubPackSamples::shared().ensureLoaded(pack.id, *client.client, true);
            QVERIFY(done.wait(20000));
        }
        SamplesScreenState state(m_vm, nullptr);
        QStringList packIDs;
        for (const SamplesPackEntry &entry : state.indexedPacks())
            packIDs << entry.id();
        QCOMPARE(packIDs, QStringList({"quon", "dust-tape", "low-orbit", "prism-serum", "long-tail"}));
        QCOMPARE(state.shownPacks().size(), 5);
        // quon 9 rows (its duplicate and untitled rows dropped), dust-tape 6,
        // low-orbit 4; long-tail's 40 store renders are not listed.
        QCOMPARE(HubPackSamples::shared().rows("long-tail").size(), 40);
        const int rowsOnView = 9 + 6 + 4;
        QCOMPARE(state.rows().size(), rowsOnView);
        QCOMPARE(state.shownText(), QString("%1 OF %1").arg(rowsOnView));
        state.setSource(SamplesSource::packFiles);
        QCOMPARE(state.rows().size(), rowsOnView);
        state.setSource(SamplesSource::previews);
        int withPreview = 0;
        for (const SampleRow &row : state.packRowsForFacets())
            withPreview += row.previewURL ? 1 : 0;
        QCOMPARE(state.rows().size(), withPreview);
        state.setSource(SamplesSource::onThisMac);
        QCOMPARE(state.rows().size(), 0);
        state.setSource(SamplesSource::favourites);
        QCOMPARE(state.rows().size(), 0);
        HubFavourites::shared().toggle("quon-kick-01", "quon");
        QCOMPARE(ids(state.rows()), QStringList({"quon-kick-01"}));
        state.setSource(SamplesSource::all);
        state.setTabState(HubSamplesTab::favorites);
        QCOMPARE(ids(state.rows()), QStringList({"quon-kick-01"}));
        QCOMPARE(state.shownText(), QString("1 OF 1"));
        state.setTabState(HubSamplesTab::sounds);
        m_vm->setSelectedSamplePackID(QString("quon"));
        QCOMPARE(state.rows().size(), 9);
        QCOMPARE(state.categories(), QStringList({"Drums", "Bass", "Loops"}));
        m_vm->setSelectedSamplePackID(std::nullopt);
    }
};

HUB_TEST_MAIN(TestSamplePickedRows)
#include "tst_samplepickedrows.moc"
