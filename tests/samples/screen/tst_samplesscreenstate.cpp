#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "../../state/ViewModelRig.h"
#include "../data/ZipWriter.h"
#include "../fetch/PreviewRig.h"
#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "core/APIClient.h"
#include "core/HubSampleNameFacts.h"
#include "platform/MediaPlayback.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubBrowseCounts.h"
#include "samples/lists/HubFilterPanelRequest.h"
#include "samples/lists/HubKeyName.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSamplesTab.h"
#include "samples/screen/HubHeaderCollapse.h"
#include "samples/screen/HubSampleText.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/screen/SamplesScreenState.h"

Q_DECLARE_METATYPE(HubClosedRange)

using hubtest::ViewModelRig;

namespace {

struct RowRecipe
{
    const char *id;
    const char *title;
    const char *category;
    QStringList tags;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    qint64 seconds;
    std::optional<QString> format;
    SampleForm form;
    std::optional<HubBrowseCategory> browse;
    bool preview;
    const char *path;
};

SampleRow makeRow(const QString &pack, const RowRecipe &recipe, qint64 index)
{
    SampleRow row;
    row.id = QString::fromUtf8(recipe.id);
    row.index = index;
    row.title = QString::fromUtf8(recipe.title);
    row.category = QString::fromUtf8(recipe.category);
    row.tags = recipe.tags;
    row.bpm = recipe.bpm;
    row.key = recipe.key;
    row.seconds = recipe.seconds;
    row.format = recipe.format;
    row.form = recipe.form;
    row.isLoop = recipe.form == SampleForm::unknown ? std::nullopt : std::optional<bool>(recipe.form == SampleForm::loop);
    row.browseCategory = recipe.browse;
    if (recipe.preview)
        row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/media/preview/") + row.id + QStringLiteral(".wav"));
    row.packID = pack;
    row.origin = SampleRow::Origin::packFile(QString::fromUtf8(recipe.path));
    return row;
}

SamplePackIndex makePack(const QString &id, const QString &name, const QList<SampleRow> &rows = {})
{
    SamplePackIndex pack;
    pack.id = id;
    pack.name = name;
    pack.rows = rows;
    return pack;
}

using O = std::optional<QString>;

// Two packs, six rows: a mix of tempos, keys, forms, formats and categories.
QList<SampleRow> alphaRows()
{
    const QList<RowRecipe> recipes{
        {"a1", "kick Deep", "Drums", {"kick", "one-shot"}, std::nullopt, std::nullopt, 1, O("wav"),
         SampleForm::oneShot, HubBrowseCategory::drums, true, "ALPHA/Drums/kick Deep.wav"},
        {"a2", "Bass Loop 120", "Bass", {"bass", "loop"}, 120, O("Am"), 4, O("WAV"), SampleForm::loop,
         HubBrowseCategory::bass, false, "ALPHA/Bass/Bass Loop 120.wav"},
        {"a3", "Pad Wide", "Pads", {"pad", " warm "}, 90, O("C"), 8, O("aif"), SampleForm::unknown,
         HubBrowseCategory::instruments, false, "ALPHA/Pads/Pad Wide.aif"},
        {"a4", "Lead.fxp", "Presets", {}, 140, O("F#min"), 0, O("fxp"), SampleForm::unknown,
         HubBrowseCategory::presets, false, "ALPHA/Presets/Lead.fxp"},
    };
    QList<SampleRow> rows;
    for (const RowRecipe &recipe : recipes)
        rows << makeRow("alpha", recipe, rows.size() + 1);
    return rows;
}

QList<SampleRow> betaRows()
{
    const QList<RowRecipe> recipes{
        {"b1", "Shaker Groove", "Perc", {"shaker", "loop"}, 120, O("Ebm"), 2, O("wav"), SampleForm::loop,
         HubBrowseCategory::drums, false, "BETA/Perc/Shaker Groove.wav"},
        {"b2", "Vocal Chop", "Vocal Chops", {"vocal"}, std::nullopt, O("G major"), 1, std::nullopt,
         SampleForm::oneShot, std::nullopt, false, "BETA/Vocal Chop.wav"},
    };
    QList<SampleRow> rows;
    for (const RowRecipe &recipe : recipes)
        rows << makeRow("beta", recipe, rows.size() + 1);
    return rows;
}

QStringList ids(const QList<SampleRow> &rows)
{
    QStringList out;
    for (const SampleRow &row : rows)
        out << row.id;
    return out;
}

// Puts packs and their row lists into the shared stores.
void stage(const QList<std::pair<SamplePackIndex, QList<SampleRow>>> &packs)
{
    QList<SamplePackIndex> directory;
    for (const auto &[pack, rows] : packs)
        directory << pack;
    HubPackDirectory::shared().apply(directory, QStringLiteral("live"));
    for (const auto &[pack, rows] : packs)
        HubPackSamples::shared().apply(rows, pack.id, QStringLiteral("live"));
}

void stageTwoPacks()
{
    stage({{makePack("alpha", "Alpha"), alphaRows()}, {makePack("beta", "Beta"), betaRows()}});
}

void clearFavourites()
{
    const QList<HubFavourite> entries = HubFavourites::shared().entries();
    for (const HubFavourite &favourite : entries)
        HubFavourites::shared().toggle(favourite.id, favourite.packID);
}

struct Scripted
{
    QPointer<platform::ScriptedPlayback> last;
    platform::MediaPlaybackFactory factory()
    {
        return [this](const QString &file) -> std::unique_ptr<platform::MediaPlayback> {
            auto playback = std::make_unique<platform::ScriptedPlayback>(file);
            last = playback.get();
            return playback;
        };
    }
};

} // namespace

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

    // --- vocabularies -------------------------------------------------------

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

    // --- fields and measurements --------------------------------------------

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

    // --- the query pipeline ---------------------------------------------------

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
                        QCOMPARE(ids(state.rows()), ids(state.sorted(subset)));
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

    // --- facets -----------------------------------------------------------------

    void shelfCategories()
    {
        QList<SampleRow> rows = alphaRows().mid(0, 3);
        rows[0].category = "Bass";
        rows[1].category = "bass";
        rows[2].category = "FX";
        QCOMPARE(HubPackShelfCategories::of(rows, {}), QStringList({"Bass", "FX"}));
        QCOMPARE(HubPackShelfCategories::of(rows, {"Drums", "Drums", "fx"}), QStringList({"Drums", "fx", "Bass"}));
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

    // --- keyboard -------------------------------------------------------------------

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

    // --- page words and the remembered sort ----------------------------------------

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

    // --- words ------------------------------------------------------------------------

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
        SamplesPackEntry entry{makePack("alpha", "Alpha", embedded), std::nullopt};
        if (hasItem) {
            ProductItem item;
            item.product.storeChips = chips;
            entry.item = item;
        }
        QTEST(SamplesScreenState::chipLine(entry), "expected");
        QCOMPARE(SamplesScreenState::chipLine({makePack("e", "E"), std::nullopt}), QString("0 PREVIEWS"));
    }

    // --- the fold ------------------------------------------------------------------------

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

    // --- against the dev backend -----------------------------------------------------------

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


HUB_TEST_MAIN(TestSamplesScreenState)
#include "tst_samplesscreenstate.moc"
