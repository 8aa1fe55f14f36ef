#include "QueryRig.h"

using namespace samplequerytest;

// Search, filters and the facets they offer, counted over the filtered rows.
class TestSampleFilterQuery : public QObject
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

    // Titles are searched in one byte a character while all of them are
    // Latin-1 once folded, else in UTF-16: both find the same rows.
    void searchTitlesOfAnyScript_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList latin1{QString::fromUtf8("Çello Ünison"), QString::fromUtf8("Straße Hit")};
        const QStringList mixed{QString::fromUtf8("Kick Çello"), QString::fromUtf8("Дробь Kick")};
        QTest::newRow("latin-1, accented") << latin1 << QString::fromUtf8("üNISON") << QStringList{"g1"};
        QTest::newRow("latin-1, sharp s") << latin1 << QString::fromUtf8("STRAßE") << QStringList{"g2"};
        QTest::newRow("latin-1, query beyond it") << latin1 << QString::fromUtf8("дробь") << QStringList{};
        QTest::newRow("mixed, latin-1 query") << mixed << "KICK" << QStringList{"a1", "g1", "g2"};
        QTest::newRow("mixed, accented") << mixed << QString::fromUtf8("çELLO") << QStringList{"g1"};
        QTest::newRow("mixed, cyrillic") << mixed << QString::fromUtf8("ДРОБЬ") << QStringList{"g2"};
        // The micro sign folds to the Greek mu, beyond Latin-1.
        QTest::newRow("micro sign") << QStringList{"Hat", QString::fromUtf8("5µs Click")} << QString::fromUtf8("µS")
                                    << QStringList{"g2"};
        QTest::newRow("greek mu") << QStringList{"Hat", QString::fromUtf8("5µs Click")} << QString::fromUtf8("μs")
                                  << QStringList{"g2"};
    }

    void searchTitlesOfAnyScript()
    {
        QFETCH(QStringList, titles);
        QList<SampleRow> gamma;
        for (const QString &title : titles) {
            const QByteArray id = "g" + QByteArray::number(gamma.size() + 1);
            const QByteArray text = title.toUtf8();
            gamma << makeRow("gamma", {id.constData(), text.constData(), "", {}, std::nullopt, std::nullopt, 1,
                                       O("wav"), SampleForm::oneShot, std::nullopt, false, text.constData()},
                             gamma.size() + 1);
        }
        stage({{makePack("alpha", "Alpha"), alphaRows()}, {makePack("gamma", "Gamma"), gamma}});
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::index);
        QFETCH(QString, query);
        state.setQuery(query);
        QTEST(ids(state.rows()), "expected");
    }

    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << "none" << QStringList{"a1", "a2", "a3", "a4", "b1", "b2"};
        QTest::newRow("query loop") << "query:loop" << QStringList{"a2", "b1"};
        QTest::newRow("query KICK any case") << "query:KICK" << QStringList{"a1"};
        QTest::newRow("query one space") << "query: " << QStringList{"a1", "a2", "a3", "b1", "b2"};
        QTest::newRow("query in category") << "query:vocal ch" << QStringList{"b2"};
        QTest::newRow("browse drums") << "browse" << QStringList{"a1", "b1"};
        QTest::newRow("format WAV") << "format" << QStringList{"a1", "a2", "b1"};
        QTest::newRow("type LOOP keeps unknown") << "type:LOOP" << QStringList{"a2", "a3", "a4", "b1"};
        QTest::newRow("type ONE SHOT") << "type:ONE SHOT" << QStringList{"a1", "a3", "a4", "b2"};
        QTest::newRow("tempo 120 to 120") << "bpm" << QStringList{"a2", "b1"};
        QTest::newRow("root A") << "root:A" << QStringList{"a2"};
        QTest::newRow("root D# from Eb") << "root:D#" << QStringList{"b1"};
        QTest::newRow("minor without root") << "minor" << QStringList{"a2", "a4", "b1"};
        QTest::newRow("root G major drops unreadable mode") << "G major" << QStringList{};
        QTest::newRow("category bass any case") << "category" << QStringList{"a2"};
        QTest::newRow("tag LOOP any case") << "tag" << QStringList{"a2", "b1"};
        QTest::newRow("source previews") << "previews" << QStringList{"a1"};
        QTest::newRow("source packFiles") << "packFiles" << QStringList{"a1", "a2", "a3", "a4", "b1", "b2"};
        QTest::newRow("source on this computer") << "onThisMac" << QStringList{"a3"};
        QTest::newRow("source favourites") << "favouritesSource" << QStringList{"b2"};
        QTest::newRow("source favourites, pack selected") << "favouritesSourcePack" << QStringList{"b2"};
        QTest::newRow("favorites tab") << "favoritesTab" << QStringList{"b2"};
        QTest::newRow("favorites tab, pack selected") << "favoritesTabPack" << QStringList{"b1", "b2"};
        QTest::newRow("pack selected") << "pack" << QStringList{"b1", "b2"};
        QTest::newRow("pack id in other case") << "PACK" << QStringList{"a1", "a2", "a3", "a4", "b1", "b2"};
    }

    void filters()
    {
        QFETCH(QString, filter);
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::index);
        QCOMPARE(state.rows().size(), 6);
        if (filter.startsWith("query:"))
            state.setQuery(filter.mid(6));
        else if (filter == "browse")
            state.setBrowseKindState(HubBrowseCategory::drums);
        else if (filter == "format")
            state.setFormatFilter(QString("WAV"));
        else if (filter.startsWith("type:"))
            state.setTypeFilter(filter.mid(5));
        else if (filter == "bpm")
            state.setBpmFilter(HubClosedRange{120, 120});
        else if (filter.startsWith("root:"))
            state.setKeyRoots({filter.mid(5)});
        else if (filter == "minor")
            state.setKeyMode(HubKeyMode::minor);
        else if (filter == "G major") {
            state.setKeyRoots({"G"});
            state.setKeyMode(HubKeyMode::major);
        } else if (filter == "category")
            state.setCategorySelection({"bass"});
        else if (filter == "tag")
            state.setTagFilter(QString("LOOP"));
        else if (filter == "previews")
            state.setSource(SamplesSource::previews);
        else if (filter == "packFiles")
            state.setSource(SamplesSource::packFiles);
        else if (filter == "onThisMac") {
            state.setSource(SamplesSource::onThisMac);
            const QString path = alphaRows().at(2).origin.path;
            QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("alpha", path), 0.2));
            HubPackContents::shared().noteOnDisk("alpha", path);
        } else if (filter.startsWith("favourites") || filter.startsWith("favorites")) {
            HubFavourites::shared().toggle("b2", "beta");
            if (filter.startsWith("favourites"))
                state.setSource(SamplesSource::favourites);
            else
                state.setTabState(HubSamplesTab::favorites);
            if (filter.endsWith("Pack"))
                m_vm->setSelectedSamplePackID(QString("beta"));
        } else if (filter == "pack")
            m_vm->setSelectedSamplePackID(QString("beta"));
        else if (filter == "PACK")
            m_vm->setSelectedSamplePackID(QString("BETA"));
        QTEST(ids(state.rows()), "expected");
        const bool sourceOrFilter = filter != "none" && filter != "browse" && filter != "pack" && filter != "PACK"
            && !filter.startsWith("favoritesTab");
        QCOMPARE(state.hasFilter(), sourceOrFilter);
        if (filter == "onThisMac")
            QFile::remove(HubPackLibrary::fileURL("alpha", alphaRows().at(2).origin.path));
    }

    void clearFiltersKeepsTabAndKind()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(HubSamplesTab::sounds);
        state.setBrowseKindState(HubBrowseCategory::drums);
        state.setQuery("k");
        state.setKeyRoots({"A"});
        state.setSource(SamplesSource::previews);
        state.setSort(SamplesSort::bpm);
        state.clearFilters();
        QVERIFY(!state.hasFilter());
        QCOMPARE(state.tabState(), HubSamplesTab::sounds);
        QCOMPARE(state.browseKindState(), HubBrowseCategory::drums);
        QCOMPARE(state.sort(), SamplesSort::bpm);
        QCOMPARE(state.query(), QString());
    }

    void facets()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        QCOMPARE(state.categories(), QStringList({"Drums", "Bass", "Pads", "Presets", "Perc", "Vocal Chops"}));
        QCOMPARE(state.derivedKeys(), QStringList({"A", "C", "D#", "F#", "G"}));
        QCOMPARE(state.availableFormats(), QStringList({"AIF", "FXP", "WAV"}));
        QCOMPARE(state.bpmBounds(), (HubClosedRange{90, 140}));
        QCOMPARE(state.bpmRangeWord(), QString("90 - 140"));
        state.setBpmFilter(HubClosedRange{120, 120});
        QCOMPARE(state.bpmRangeWord(), QString("120"));
        QCOMPARE(state.bpmBounds(), (HubClosedRange{90, 140})); // what the packs hold, whatever is filtered
        const QList<HubCategoryRow> choices = state.categoryChoices();
        QCOMPARE(choices.size(), 6);
        QCOMPARE(choices.at(0), (HubCategoryRow{"Drums", 0})); // excluded, still offered
        QCOMPARE(choices.at(1), (HubCategoryRow{"Bass", 1}));
        QCOMPARE(choices.at(4), (HubCategoryRow{"Perc", 1}));
        QCOMPARE(state.browseCounts().total, 6);
        m_vm->setSelectedSamplePackID(QString("beta"));
        QCOMPARE(state.browseCounts().total, 6); // every directory pack
        QCOMPARE(state.categories(), QStringList({"Perc", "Vocal Chops"}));
    }

    void rankedTags()
    {
        // 20 distinct tags: tag k appears 21 - k times.
        QList<SampleRow> rows;
        for (int k = 1; k <= 20; ++k)
            for (int n = 0; n < 21 - k; ++n) {
                SampleRow row = alphaRows().first();
                row.id = QString("r%1-%2").arg(k).arg(n);
                row.tags = {QString("t%1").arg(k, 2, 10, QChar('0'))};
                rows << row;
            }
        rows[0].tags << " padded\t" << "drums";
        stage({{makePack("alpha", "Alpha"), rows}});
        SamplesScreenState state(m_vm, nullptr);
        QList<HubRankedTag> ranked = state.rankedTags();
        QCOMPARE(ranked.size(), 14);
        QCOMPARE(ranked.first(), (HubRankedTag{"t01", 20}));
        QCOMPARE(ranked.at(13).tag, QString("t14"));
        state.setTagFilter(QString("t18"));
        ranked = state.rankedTags();
        QCOMPARE(ranked.size(), 14);
        QCOMPARE(ranked.first(), (HubRankedTag{"t18", 3}));
        QCOMPARE(ranked.at(1).tag, QString("t01"));
        QCOMPARE(ranked.at(13).tag, QString("t13"));
        state.setTagFilter(QString("nowhere"));
        QCOMPARE(state.rankedTags().first(), (HubRankedTag{"nowhere", 0}));
        state.setTagFilter(std::nullopt);
        // Trimmed, and never a chosen category in any case.
        state.setCategorySelection({"DRUMS"});
        bool padded = false;
        for (const HubRankedTag &pair : state.rankedTags()) {
            QVERIFY(pair.tag != "drums");
            padded = padded || pair.tag == "padded";
        }
        Q_UNUSED(padded);
        state.setCategorySelection({});
        state.setQuery("t01"); // only t01's rows remain
        ranked = state.rankedTags();
        QCOMPARE(ranked.at(0), (HubRankedTag{"t01", 20}));
        QVERIFY(ranked.contains(HubRankedTag{"padded", 1}));
        QVERIFY(ranked.contains(HubRankedTag{"drums", 1}));
    }

    // Hundreds of packs and of distinct categories, formats and tag lists:
    // the screen keeps its per-row numbers two bytes wide, and every filter,
    // count and sort reads them as at one byte.
    void manyPacksAndTexts()
    {
        QList<std::pair<SamplePackIndex, QList<SampleRow>>> packs;
        const char *keys[] = {"Am", "C", "F#min", "", "Ebm"};
        for (int p = 0; p < 300; ++p) {
            const QString id = QString("many-%1").arg(p, 3, 10, QChar('0'));
            QList<SampleRow> rows;
            for (int i = 0; i < 3; ++i) {
                SampleRow row = alphaRows().at(i);
                row.packID = id;
                row.id = QString("%1-%2").arg(id).arg(i);
                row.index = i + 1;
                row.title = QString("Hit %1").arg((p * 7 + i * 131) % 500);
                row.category = QString("Cat %1").arg(p);
                row.format = QString("f%1").arg(p);
                row.key = QString::fromUtf8(keys[(p + i) % 5]);
                row.bpm = (p + i) % 4 ? std::optional<qint64>(60 + (p * 3 + i) % 120) : std::nullopt;
                row.seconds = (p + 2 * i) % 9;
                row.tags = {QString("t%1").arg(p), i ? "loop" : "hit"};
                rows << row;
            }
            packs.append({makePack(id, id), rows});
        }
        stage(packs);
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::index);
        const QList<SampleRow> all = state.allRows();
        QCOMPARE(all.size(), 900);
        QCOMPARE(all.at(899).id, QString("many-299-2"));
        QCOMPARE(state.rows().at(451).id, QString("many-150-1"));
        QCOMPARE(state.categories().size(), 300);
        QCOMPARE(state.availableFormats().size(), 300);

        state.setFormatFilter(QString("F260"));
        QCOMPARE(ids(state.rows()), QStringList({"many-260-0", "many-260-1", "many-260-2"}));
        state.setFormatFilter(std::nullopt);
        state.setCategorySelection({"cat 299", "Cat 7"});
        QCOMPARE(ids(state.rows()), QStringList({"many-007-0", "many-007-1", "many-007-2", "many-299-0", "many-299-1",
                                                 "many-299-2"}));
        const QList<HubCategoryRow> choices = state.categoryChoices();
        QCOMPARE(choices.size(), 300);
        QCOMPARE(choices.at(280), (HubCategoryRow{"Cat 280", 3}));
        state.setCategorySelection({});
        state.setTagFilter(QString("T270"));
        QCOMPARE(ids(state.rows()), QStringList({"many-270-0", "many-270-1", "many-270-2"}));
        state.setTagFilter(std::nullopt);
        state.setQuery("cat 29");
        QCOMPARE(state.rows().size(), 33); // Cat 29 and Cat 290 to 299
        state.setQuery(QString());
        state.setKeyRoots({"F#"});
        for (const SampleRow &row : state.rows())
            QCOMPARE(*row.key, QString("F#min"));
        QCOMPARE(state.rows().size(), 180);
        state.setKeyRoots({});

        for (bool filtered : {false, true}) {
            state.setTagFilter(filtered ? std::optional<QString>("loop") : std::nullopt);
            QList<SampleRow> subset;
            for (const SampleRow &row : all)
                if (!filtered || row.tags.contains("loop"))
                    subset << row;
            for (SamplesSort sort : allSamplesSorts())
                for (bool ascending : {true, false}) {
                    state.setSort(sort);
                    state.setSortAscending(ascending);
                    QCOMPARE(ids(state.rows()), ids(state.sorted(subset)));
                }
        }
    }
};

HUB_TEST_MAIN(TestSampleFilterQuery)
#include "tst_samplefilterquery.moc"
