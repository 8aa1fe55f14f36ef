#include "QueryRig.h"

using namespace samplequerytest;

// The query's vocabularies: sources, sorts, tabs, key names, filter words, tempo bands and shelf categories.
class TestSampleQueryWords : public QObject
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

    void words_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("parses");
        QTest::newRow("sort popular") << "sort" << "popular" << true;
        QTest::newRow("sort length") << "sort" << "length" << true;
        QTest::newRow("sort Popular") << "sort" << "Popular" << false;
        QTest::newRow("sort empty") << "sort" << "" << false;
        QTest::newRow("source packFiles") << "source" << "packFiles" << true;
        QTest::newRow("source onThisMac") << "source" << "onThisMac" << true;
        QTest::newRow("source packfiles") << "source" << "packfiles" << false;
        QTest::newRow("source empty") << "source" << "" << false;
        QTest::newRow("tab favorites") << "tab" << "favorites" << true;
        QTest::newRow("tab FAVORITES") << "tab" << "FAVORITES" << false;
        QTest::newRow("mode minor") << "mode" << "minor" << true;
        QTest::newRow("mode Minor") << "mode" << "Minor" << false;
        QTest::newRow("panel category") << "panel" << "category" << true;
        QTest::newRow("panel Key") << "panel" << "Key" << false;
    }

    void words()
    {
        QFETCH(QString, kind);
        QFETCH(QString, word);
        QFETCH(bool, parses);
        if (kind == "sort") {
            const auto parsed = samplesSortFromRawValue(word);
            QCOMPARE(parsed.has_value(), parses);
            if (parsed)
                QCOMPARE(rawValue(*parsed), word);
        } else if (kind == "source") {
            const auto parsed = samplesSourceFromRawValue(word);
            QCOMPARE(parsed.has_value(), parses);
            if (parsed)
                QCOMPARE(rawValue(*parsed), word);
        } else if (kind == "tab") {
            QCOMPARE(hubSamplesTabFromRawValue(word).has_value(), parses);
        } else if (kind == "mode") {
            QCOMPARE(hubKeyModeFromRawValue(word).has_value(), parses);
        } else {
            QCOMPARE(hubFilterPanelKindFromRawValue(word).has_value(), parses);
        }
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("mode");
        QTest::newRow("db with spaces") << " db " << "C#" << "major";
        QTest::newRow("Gbm") << "Gbm" << "F#" << "minor";
        QTest::newRow("Cb") << "Cb" << "Cb" << "major";
        QTest::newRow("H") << "H" << "" << "";
        QTest::newRow("1A") << "1A" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("Am") << "Am" << "A" << "minor";
        QTest::newRow("Amaj") << "Amaj" << "A" << "major";
        QTest::newRow("Bb") << "Bb" << "A#" << "major";
        QTest::newRow("F#min") << "F#min" << "F#" << "minor";
        QTest::newRow("A major with a space") << "A major" << "A" << "";
        QTest::newRow("Dbm7") << "Dbm7" << "C#" << "";
        QTest::newRow("AM reads as minor") << "AM" << "A" << "minor";
        QTest::newRow("AB") << "AB" << "A" << "";
    }

    void keyNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, root);
        QFETCH(QString, mode);
        QCOMPARE(HubKeyName::root(key).value_or(QString()), root);
        const auto parsed = HubKeyName::mode(key);
        QCOMPARE(parsed ? rawValue(*parsed) : QString(), mode);
    }

    void filterWords_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key C G") << HubFilterWords::key({"G", "C"}, std::nullopt) << "KEY C \u00B7 G";
        QTest::newRow("key minor pair") << HubFilterWords::key({"G", "C"}, HubKeyMode::minor) << "KEY Cm \u00B7 Gm";
        QTest::newRow("key three") << HubFilterWords::key({"C", "D", "E"}, HubKeyMode::minor) << "KEY 3 KEYS";
        QTest::newRow("key none minor") << HubFilterWords::key({}, HubKeyMode::minor) << "KEY MINOR";
        QTest::newRow("key any") << HubFilterWords::key({}, std::nullopt) << "KEY ANY";
        QTest::newRow("key stray root") << HubFilterWords::key({"Db"}, std::nullopt) << "KEY ";
        QTest::newRow("bpm 120") << HubFilterWords::bpm(HubClosedRange{120, 120}) << "BPM 120";
        QTest::newRow("bpm span") << HubFilterWords::bpm(HubClosedRange{90, 120}) << "BPM 90-120";
        QTest::newRow("bpm any") << HubFilterWords::bpm(std::nullopt) << "BPM ANY";
        QTest::newRow("type Loop") << HubFilterWords::type(QString("Loop")) << "TYPE ANY";
        QTest::newRow("type LOOP") << HubFilterWords::type(QString("LOOP")) << "TYPE LOOPS";
        QTest::newRow("type ONE SHOT") << HubFilterWords::type(QString("ONE SHOT")) << "TYPE ONE-SHOTS";
        QTest::newRow("category Kick") << HubFilterWords::category({"Kick"}) << "CATEGORY KICK";
        QTest::newRow("category long") << HubFilterWords::category({"Percussions"}) << "CATEGORY 1";
        QTest::newRow("category two") << HubFilterWords::category({"A", "B"}) << "CATEGORY 2";
        QTest::newRow("category any") << HubFilterWords::category({}) << "CATEGORY ANY";
    }

    void filterWords()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void shelfCategories()
    {
        QList<SampleRow> rows = alphaRows().mid(0, 3);
        rows[0].category = "Bass";
        rows[1].category = "bass";
        rows[2].category = "FX";
        QCOMPARE(HubPackShelfCategories::of(rows, {}), QStringList({"Bass", "FX"}));
        QCOMPARE(HubPackShelfCategories::of(rows, {"Drums", "Drums", "fx"}), QStringList({"Drums", "fx", "Bass"}));
    }

    void tempoWords_data()
    {
        QTest::addColumn<QList<qint64>>("tempos");
        QTest::addColumn<HubClosedRange>("bounds");
        QTest::addColumn<QString>("word");
        QTest::newRow("single 120") << QList<qint64>{120, 120} << HubClosedRange{60, 200} << "120";
        QTest::newRow("none") << QList<qint64>{} << HubClosedRange{60, 200} << "ANY";
        QTest::newRow("span") << QList<qint64>{140, 90} << HubClosedRange{90, 140} << "90 - 140";
    }

    void tempoWords()
    {
        QFETCH(QList<qint64>, tempos);
        QList<SampleRow> rows = alphaRows().mid(0, 2);
        for (int i = 0; i < rows.size(); ++i)
            rows[i].bpm = i < tempos.size() ? std::optional<qint64>(tempos.at(i)) : std::nullopt;
        stage({{makePack("alpha", "Alpha"), rows}});
        SamplesScreenState state(m_vm, nullptr);
        QTEST(state.bpmBounds(), "bounds");
        QTEST(state.bpmRangeWord(), "word");
    }

    void bands_data()
    {
        QTest::addColumn<HubClosedRange>("range");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("60-200") << HubClosedRange{60, 200}
                                << QStringList{"< 90", "90-119", "120-139", "140-159", "160 +"};
        QTest::newRow("120-130") << HubClosedRange{120, 130} << QStringList{"120-139"};
        QTest::newRow("89-90") << HubClosedRange{89, 90} << QStringList{"< 90", "90-119"};
        QTest::newRow("401-500") << HubClosedRange{401, 500} << QStringList{};
    }

    void bands()
    {
        QFETCH(HubClosedRange, range);
        QStringList labels;
        for (const HubBpmBand &band : HubBpmBand::bands(range))
            labels << band.label;
        QTEST(labels, "labels");
    }
};

HUB_TEST_MAIN(TestSampleQueryWords)
#include "tst_samplequerywords.moc"
