#include "../query/QueryRig.h"

using namespace samplequerytest;

// The screen's binding: measured sizes, panels, keys, page words, the remembered sort and the head's fold.
class TestSamplesScreenState : public QObject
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

    void columns_data()
    {
        QTest::addColumn<bool>("allView");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("pack");
        QTest::addColumn<bool>("bpm");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("showsWave");
        QTest::addColumn<double>("wave");
        QTest::newRow("all 816") << true << 816.0 << true << true << true << true << 120.0;
        QTest::newRow("all 900") << true << 900.0 << true << true << true << true << 142.0;
        QTest::newRow("all 1000") << true << 1000.0 << true << true << true << true << 242.0;
        QTest::newRow("pack 816") << false << 816.0 << false << true << true << true << 196.0;
        QTest::newRow("pack 900") << false << 900.0 << false << true << true << true << 280.0;
        QTest::newRow("all 515") << true << 515.0 << false << false << false << false << 260.0;
        QTest::newRow("all 696") << true << 696.0 << true << true << true << false << 260.0;
        QTest::newRow("infinite") << true << qInf() << true << true << true << true << 260.0;
    }

    void columns()
    {
        QFETCH(bool, allView);
        QFETCH(double, width);
        const HubSampleColumns cols(allView, width);
        QTEST(cols.showsPackCol, "pack");
        QTEST(cols.showsBpm, "bpm");
        QTEST(cols.showsKey, "key");
        QTEST(cols.showsWave, "showsWave");
        QTEST(cols.wave, "wave");
    }

    void panelOrigin()
    {
        // Below the chip; above it near the bottom; 8 from the edges.
        HubFilterPanelRequest below{HubFilterPanelKind::bpm, QRectF(100, 40, 80, 30)};
        QCOMPARE(below.origin(QSizeF(1000, 800)), QPointF(100, 74));
        HubFilterPanelRequest above{HubFilterPanelKind::category, QRectF(900, 500, 80, 30)};
        QCOMPARE(above.origin(QSizeF(1000, 800)), QPointF(1000 - 288 - 8, 500 - 4 - 409));
        HubFilterPanelRequest cramped{HubFilterPanelKind::key, QRectF(-5, 10, 10, 10)};
        QCOMPARE(cramped.origin(QSizeF(100, 100)), QPointF(8, 8));
    }

    void browseCards()
    {
        QList<SampleRow> rows = alphaRows() + betaRows();
        const HubBrowseCounts counts(rows);
        QCOMPARE(counts.total, 6);
        QCOMPARE(counts.unassigned, 1);
        const QList<HubBrowseCounts::Card> cards = counts.cards();
        QCOMPARE(cards.size(), 4);
        QCOMPARE(cards.at(0), (HubBrowseCounts::Card{HubBrowseCategory::drums, 2}));
        // Ties by word: Bass & 808, Instruments, Presets.
        QCOMPARE(cards.at(1).category, HubBrowseCategory::bass);
        QCOMPARE(cards.at(2).category, HubBrowseCategory::instruments);
        QCOMPARE(cards.at(3).category, HubBrowseCategory::presets);
    }

    void newScreen()
    {
        SamplesScreenState state(m_vm, nullptr);
        QCOMPARE(state.tabState(), HubSamplesTab::browse);
        QCOMPARE(state.source(), SamplesSource::all);
        QCOMPARE(state.sort(), SamplesSort::popular);
        QVERIFY(state.sortAscending());
        QVERIFY(!state.hasFilter());
        QVERIFY(qIsInf(state.tableWidth()));
        QCOMPARE(state.contentWidth(), 0.0);
        QVERIFY(qIsInf(state.geometry().tableWidth));
        QSignalSpy query(&state, &SamplesScreenState::queryChanged);
        state.setQuery("x");
        state.setQuery("x");
        QCOMPARE(query.count(), 1);
    }

    void contentWidth_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("kept");
        QTest::newRow("1000 to 1100, both narrow") << 1000.0 << 1100.0 << 1000.0;
        QTest::newRow("1100 to 1112, turns wide") << 1100.0 << 1112.0 << 1112.0;
        QTest::newRow("1200 to 1300, both wide") << 1200.0 << 1300.0 << 1200.0;
        QTest::newRow("1112 to 1111, turns narrow") << 1112.0 << 1111.0 << 1111.0;
    }

    void contentWidth()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        SamplesScreenState state(m_vm, nullptr);
        state.noteContentWidth(first);
        QCOMPARE(state.contentWidth(), first);
        state.noteContentWidth(second);
        QTEST(state.contentWidth(), "kept");
        QCOMPARE(state.geometry().contentWidth, second);
    }

    void tableWidth()
    {
        SamplesScreenState state(m_vm, nullptr);
        state.noteTableWidth(1200);
        QCOMPARE(state.tableWidth(), 1200.0); // the first width is always taken
        state.noteTableWidth(1100);
        QCOMPARE(state.tableWidth(), 1200.0); // same column set
        state.noteTableWidth(850);
        QCOMPARE(state.tableWidth(), 850.0); // waveform narrower
        state.noteTableWidth(500);
        QCOMPARE(state.tableWidth(), 500.0); // columns drop
        QCOMPARE(state.geometry().tableWidth, 500.0);
        state.notePage(QSizeF(1600, 900), QPointF(10, 20));
        QCOMPARE(state.geometry().pageSize, QSizeF(1600, 900));
        QCOMPARE(state.geometry().pageOrigin, QPointF(10, 20));
    }

    void panels()
    {
        SamplesScreenState state(m_vm, nullptr);
        HubMenuRequest menu;
        menu.id = "sort";
        state.setMenu(menu);
        state.openFilterPanel(HubFilterPanelKind::bpm, QRectF(10, 10, 50, 20));
        QVERIFY(!state.menu());
        QCOMPARE(state.filterPanel()->kind, HubFilterPanelKind::bpm);
        state.openFilterPanel(HubFilterPanelKind::key, QRectF(70, 10, 50, 20));
        QCOMPARE(state.filterPanel()->kind, HubFilterPanelKind::key);
        state.openFilterPanel(HubFilterPanelKind::key, QRectF(70, 10, 50, 20));
        QVERIFY(!state.filterPanel());
        state.openFilterPanel(HubFilterPanelKind::type, QRectF());
        QCOMPARE(state.filterPanel()->anchor, QRectF(0, 40, 0, 0));

        state.toggleKeyRoot("C");
        state.toggleKeyRoot("G");
        state.toggleKeyRoot("C");
        QCOMPARE(state.keyRoots(), QSet<QString>({"G"}));
        state.toggleCategory("Bass");
        QCOMPARE(state.categoryMenuTitle({"Bass", 12}), QString("\u2713 BASS  \u00B7  12"));
        QCOMPARE(state.categoryMenuTitle({"Vocal Chops", 3}), QString("VOCAL CHOPS  \u00B7  3"));
        state.toggleCategory("Bass");
        QVERIFY(state.categorySelection().isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("space plays A") << "space";
        QTest::newRow("down plays A") << "down";
        QTest::newRow("up plays A") << "up";
        QTest::newRow("down past the end keeps B") << "end";
        QTest::newRow("up past the start keeps A") << "start";
        QTest::newRow("presets and MIDI skipped") << "skip";
        QTest::newRow("space pauses and resumes") << "toggle";
        QTest::newRow("filtered-out current row") << "filtered";
        QTest::newRow("search field focused") << "focused";
        QTest::newRow("empty list") << "empty";
    }

    void keys()
    {
        QFETCH(QString, scenario);
        const QList<RowRecipe> recipes{
            {"p", "Lead.fxp", "", {}, {}, {}, 0, O("fxp"), SampleForm::unknown, {}, false, "K/Lead.fxp"},
            {"A", "A", "", {"alpha"}, {}, {}, 1, O("wav"), SampleForm::unknown, {}, false, "K/A.wav"},
            {"m", "Line.mid", "", {}, {}, {}, 0, O("mid"), SampleForm::unknown, {}, false, "K/Line.mid"},
            {"B", "B", "", {}, {}, {}, 1, O("wav"), SampleForm::unknown, {}, false, "K/B.wav"},
        };
        QList<SampleRow> rows;
        for (const RowRecipe &recipe : recipes)
            rows << makeRow("keys", recipe, rows.size() + 1);
        for (const SampleRow &row : rows)
            if (row.kind() == SampleRow::Kind::audio)
                QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("keys", row.origin.path), 2.0));
        stage({{makePack("keys", "Keys"), scenario == "empty" ? QList<SampleRow>() : rows}});

        HubPackContents contents;
        Scripted engine;
        SamplePreviewPlayer player({nullptr, nullptr, &contents, nullptr});
        player.setPlaybackFactory(engine.factory());
        SamplesScreenState state(m_vm, &player);
        state.setSort(SamplesSort::index);
        using K = SamplesScreenState::KeyAnswer;
        const auto current = [&] { return player.current() ? player.current()->id : QString(); };
        const auto press = [&](int key) { QCOMPARE(state.handle(key), K::handled); };

        if (scenario == "space" || scenario == "down" || scenario == "up") {
            press(scenario == "space" ? Qt::Key_Space : scenario == "down" ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(current(), QString("A"));
        } else if (scenario == "end" || scenario == "skip") {
            press(Qt::Key_Down);
            QCOMPARE(current(), QString("A"));
            press(Qt::Key_Down); // over the MIDI file
            QCOMPARE(current(), QString("B"));
            press(Qt::Key_Down);
            QCOMPARE(current(), QString("B"));
            press(Qt::Key_Up);
            QCOMPARE(current(), QString("A"));
        } else if (scenario == "start") {
            press(Qt::Key_Space);
            press(Qt::Key_Up); // over the preset, past the start
            QCOMPARE(current(), QString("A"));
        } else if (scenario == "toggle") {
            press(Qt::Key_Space);
            QTRY_VERIFY(player.isPlaying());
            press(Qt::Key_Space);
            QVERIFY(!player.isPlaying());
            QCOMPARE(current(), QString("A"));
            press(Qt::Key_Space);
            QTRY_VERIFY(player.isPlaying());
        } else if (scenario == "filtered") {
            press(Qt::Key_Down);
            press(Qt::Key_Down);
            QCOMPARE(current(), QString("B"));
            state.setQuery("alpha"); // B drops out; A stays by its tag
            QCOMPARE(ids(state.rows()), QStringList({"A"}));
            press(Qt::Key_Space);
            QCOMPARE(current(), QString("A"));
        } else if (scenario == "focused") {
            state.setSearchFocused(true);
            QCOMPARE(state.handle(Qt::Key_Space), K::ignored);
            QCOMPARE(state.handle(Qt::Key_Down), K::ignored);
            QCOMPARE(state.handle(Qt::Key_Up), K::ignored);
            QVERIFY(!player.current());
            state.setQuery("x");
            QCOMPARE(state.handle(Qt::Key_Escape), K::handled); // escape does not look at the focus
            QCOMPARE(state.query(), QString());
        } else if (scenario == "empty") {
            press(Qt::Key_Space);
            press(Qt::Key_Down);
            press(Qt::Key_Up);
            QVERIFY(!player.current());
        }
        player.stop();
    }

    void escape()
    {
        SamplesScreenState state(m_vm, nullptr);
        using K = SamplesScreenState::KeyAnswer;
        HubMenuRequest menu;
        menu.id = "row";
        state.setMenu(menu);
        state.setFilterPanel(HubFilterPanelRequest{HubFilterPanelKind::bpm, QRectF(1, 2, 3, 4)});
        state.setQuery("kick");
        state.setTabState(HubSamplesTab::sounds);
        QCOMPARE(state.handle(Qt::Key_Escape), K::handled);
        QVERIFY(!state.filterPanel());
        QVERIFY(state.menu());
        QCOMPARE(state.handle(Qt::Key_Escape), K::handled);
        QVERIFY(!state.menu());
        QCOMPARE(state.query(), QString("kick"));
        QCOMPARE(state.handle(Qt::Key_Escape), K::handled);
        QCOMPARE(state.query(), QString());
        QCOMPARE(state.tabState(), HubSamplesTab::sounds);
        QCOMPARE(state.handle(Qt::Key_Escape), K::ignored);
        QCOMPARE(state.handle(Qt::Key_Return), K::ignored);
    }

    void pageWords_data()
    {
        QTest::addColumn<HubSamplesTab>("tab");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::addColumn<bool>("pack");
        QTest::addColumn<QString>("viewKey");
        QTest::addColumn<QString>("word");
        QTest::newRow("sounds, Bass & 808") << HubSamplesTab::sounds << int(HubBrowseCategory::bass) << false
                                            << "sounds:Bass & 808" << "BASS & 808";
        QTest::newRow("sounds, FX") << HubSamplesTab::sounds << int(HubBrowseCategory::fx) << false << "sounds:FX"
                                    << "FX";
        QTest::newRow("sounds") << HubSamplesTab::sounds << -1 << false << "sounds" << "SOUNDS";
        QTest::newRow("favorites") << HubSamplesTab::favorites << -1 << false << "favorites" << "FAVORITES";
        QTest::newRow("browse") << HubSamplesTab::browse << -1 << false << "" << "BROWSE";
        QTest::newRow("packs") << HubSamplesTab::packs << -1 << false << "" << "PACKS";
        QTest::newRow("pack selected") << HubSamplesTab::sounds << -1 << true << "" << "BETA";
    }

    void pageWords()
    {
        QFETCH(HubSamplesTab, tab);
        QFETCH(int, kind);
        QFETCH(bool, pack);
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(tab);
        if (kind >= 0)
            state.setBrowseKindState(HubBrowseCategory(kind));
        if (pack)
            m_vm->setSelectedSamplePackID(QString("beta"));
        QTEST(state.sortViewKey().value_or(QString()), "viewKey");
        QTEST(state.displayWord(), "word");
    }

    void shownText()
    {
        // 12 favourites, 3 of them on view and passing the query.
        QList<SampleRow> rows;
        for (int i = 0; i < 12; ++i) {
            SampleRow row = alphaRows().first();
            row.id = QString("f%1").arg(i);
            row.title = i < 3 ? QString("hit %1").arg(i) : QString("miss %1").arg(i);
            rows << row;
            HubFavourites::shared().toggle(row.id, "alpha");
        }
        HubFavourites::shared().toggle("elsewhere", "other");
        stage({{makePack("alpha", "Alpha"), rows}});
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(HubSamplesTab::favorites);
        state.setQuery("hit");
        QCOMPARE(state.shownText(), QString("3 OF 13"));
        state.setTabState(HubSamplesTab::sounds);
        QCOMPARE(state.shownText(), QString("3 OF 12"));
    }

    void rememberedSort()
    {
        stageTwoPacks();
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(HubSamplesTab::sounds);
        state.restoreSort();
        QCOMPARE(state.sort(), SamplesSort::popular);
        state.chooseSort(SamplesSort::bpm, false);
        QCOMPARE(HubSamplesSortMemory::stored("sounds"), std::make_pair(SamplesSort::bpm, false));
        state.setTabState(HubSamplesTab::favorites); // nothing remembered there
        QCOMPARE(state.sort(), SamplesSort::popular);
        QVERIFY(state.sortAscending());
        state.setTabState(HubSamplesTab::sounds);
        QCOMPARE(state.sort(), SamplesSort::bpm);
        QVERIFY(!state.sortAscending());
        state.setTabState(HubSamplesTab::browse); // no memory: the sort stays
        QCOMPARE(state.sort(), SamplesSort::bpm);
    }

    void fitted_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QString>("expected");
        const QString ten(10, 'a');
        const QString five(5, 'b');
        const QString thirty(30, 'c');
        QTest::newRow("both fit") << QStringList{ten, five} << 28 << ten + "  \u00B7  " + five;
        QTest::newRow("second overflows") << QStringList{"IN STORE", thirty} << 28 << "IN STORE";
        QTest::newRow("nothing fits") << QStringList{thirty, "x"} << 28 << thirty;
        QTest::newRow("empty first") << QStringList{"", "LOADING"} << 28 << "LOADING";
        QTest::newRow("two empty") << QStringList{"", ""} << 28 << "";
        QTest::newRow("no words") << QStringList{} << 28 << "";
        QTest::newRow("exact budget") << QStringList{ten, five} << 20 << ten + "  \u00B7  " + five;
        QTest::newRow("one short") << QStringList{ten, five} << 19 << ten;
        QTest::newRow("accents count once") << QStringList{"e\u0301e\u0301", "x"} << 8 << "e\u0301e\u0301  \u00B7  x";
    }

    void fitted()
    {
        QFETCH(QStringList, words);
        QFETCH(int, budget);
        QTEST(HubSampleText::fitted(words, budget), "expected");
    }

    void chipLine_data()
    {
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower-case chip") << QStringList{"new", "x"} << true << "NEW";
        QTest::newRow("no catalogue row") << QStringList{} << false << "12 PREVIEWS";
        QTest::newRow("empty first chip") << QStringList{"", "x"} << true << "12 PREVIEWS";
        QTest::newRow("no chips") << QStringList{} << true << "12 PREVIEWS";
    }

    void chipLine()
    {
        QFETCH(QStringList, chips);
        QFETCH(bool, hasItem);
        QList<SampleRow> embedded;
        for (int i = 0; i < 12; ++i)
            embedded << alphaRows().first();
        // A pack whose list is not in hand yet: the rows its directory entry
        // embeds.
        SamplesPackEntry entry{makePack("zeta", "Zeta", embedded), std::nullopt};
        if (hasItem) {
            ProductItem item;
            item.product.storeChips = chips;
            entry.item = item;
        }
        QTEST(SamplesScreenState::chipLine(entry), "expected");
        QCOMPARE(SamplesScreenState::chipLine({makePack("e", "E"), std::nullopt}), QString("0 PREVIEWS"));
        // With its list in hand, the previews of that list, as the SHOW rail
        // counts them (one row of three carries a preview), not the rows the
        // directory embeds.
        SamplesPackEntry held = entry;
        held.index.id = QStringLiteral("eta-") + QString::fromLatin1(QTest::currentDataTag());
        HubPackSamples::shared().apply({alphaRows().at(0), alphaRows().at(1)}, held.index.id, QStringLiteral("live"));
        if (!hasItem || chips.isEmpty() || chips.first().isEmpty())
            QCOMPARE(SamplesScreenState::chipLine(held), QString("1 PREVIEWS"));
    }

    void fold_data()
    {
        QTest::addColumn<double>("tall");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("room");
        QTest::addColumn<double>("fraction");
        QTest::newRow("94.5 of 189 folds halfway") << 235.0 << 0.0 << 94.5 << 400.0 << 0.5;
        QTest::newRow("room 378 never folds") << 235.0 << 0.0 << 94.5 << 378.0 << 0.0;
        QTest::newRow("room 378 snaps open") << 235.0 << 1.0 << 189.0 << 378.0 << 0.0;
        QTest::newRow("tall 47 never folds") << 47.0 << 0.0 << 10.0 << 4000.0 << 0.0;
        QTest::newRow("elastic offset") << 235.0 << 0.5 << -20.0 << 400.0 << 0.0;
        QTest::newRow("under half a point ignored") << 235.0 << 0.5 << 94.5 + 0.378 << 400.0 << 0.5;
        QTest::newRow("beyond travel lands on 1") << 235.0 << 0.999 << 500.0 << 1000.0 << 1.0;
        QTest::newRow("top lands on 0") << 235.0 << 0.001 << 0.0 << 1000.0 << 0.0;
    }

    void fold()
    {
        QFETCH(double, tall);
        QFETCH(double, start);
        QFETCH(double, offset);
        QFETCH(double, room);
        HubHeaderCollapse collapse;
        collapse.setTall(tall);
        collapse.setFraction(start);
        collapse.note(offset, room);
        QTEST(collapse.fraction(), "fraction");
    }

    void foldNumbers()
    {
        HubHeaderCollapse collapse;
        QCOMPARE(collapse.tall(), HubHeaderCollapse::lastTall());
        collapse.setTall(235);
        QSignalSpy changed(&collapse, &HubHeaderCollapse::fractionChanged);
        collapse.note(94.5, 400);
        QCOMPARE(collapse.fraction(), 0.5);
        QCOMPARE(changed.count(), 1);
        collapse.note(94.5, 400);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(collapse.slack(22, 12), 99.5);
        QCOMPARE(collapse.slackAtRestIfResting(22, 12), 0.0);
        collapse.note(0, 400);
        QCOMPARE(collapse.slackAtRestIfResting(22, 12), 199.0);
        // Measurements: more than half a point away, and positive.
        collapse.measured(235.4);
        QCOMPARE(collapse.tall(), 235.0);
        collapse.measured(0);
        QCOMPARE(collapse.tall(), 235.0);
        collapse.measured(240);
        QCOMPARE(collapse.tall(), 240.0);
        QCOMPARE(HubHeaderCollapse::lastTall(), 240.0);
        HubHeaderCollapse next;
        QCOMPARE(next.tall(), 240.0);
        HubHeaderCollapse::setLastTall(235);
    }
};

HUB_TEST_MAIN(TestSamplesScreenState)
#include "tst_samplesscreenstate.moc"
