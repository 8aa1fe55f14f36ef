#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "HubTestHome.h"
#include "core/SampleRow.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubDragTypes.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSampleRowParts.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetTheme.h"

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

class TestSampleListParts : public QObject
{
    Q_OBJECT

private slots:
    // A dragged file offers its address and, where its extension names a
    // type, its bytes under that type.
    void fileDragOffersItsType()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("Warm Keys.wav"));
        QFile out(wav);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("RIFF0000WAVE");
        out.close();
        HubSampleFileData data(wav);
        QVERIFY(data.declaredType().startsWith(QStringLiteral("audio/")));
        QVERIFY(data.formats().contains(QStringLiteral("text/uri-list")));
        QVERIFY(data.formats().contains(data.declaredType()));
        QVERIFY(data.hasFormat(data.declaredType()));
        QCOMPARE(data.urls(), QList<QUrl>{QUrl::fromLocalFile(wav)});
        QCOMPARE(data.data(data.declaredType()), QByteArray("RIFF0000WAVE"));

        const QString odd = dir.filePath(QStringLiteral("take.zzqq"));
        QFile other(odd);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        HubSampleFileData plain(odd);
        QVERIFY(plain.declaredType().isEmpty());
        QCOMPARE(plain.formats(), QStringList{QStringLiteral("text/uri-list")});
    }

    // A store preview reaches the receiver under its own name, not the
    // cache's hash; two addresses ending alike keep apart.
    void previewDragsUnderItsName()
    {
        const QUrl first(QStringLiteral("https://cdn.example/a/Warm%20Keys.wav"));
        const QUrl second(QStringLiteral("https://cdn.example/b/Warm%20Keys.wav"));
        auto cache = [](const QUrl &url, const QByteArray &bytes) {
            QDir().mkpath(HubPreviewCache::directory());
            const QString file = QDir(HubPreviewCache::directory()).filePath(SamplePreviewPlayer::previewName(url));
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            return file;
        };
        const QString cachedFirst = cache(first, "first");
        const QString cachedSecond = cache(second, "second!");
        const QString named = SamplePreviewPlayer::namedForDrag(first, cachedFirst);
        QCOMPARE(QFileInfo(named).fileName(), QStringLiteral("Warm Keys.wav"));
        QVERIFY(named != cachedFirst);
        const QString again = SamplePreviewPlayer::namedForDrag(first, cachedFirst);
        QCOMPARE(again, named);
        const QString namedSecond = SamplePreviewPlayer::namedForDrag(second, cachedSecond);
        QCOMPARE(QFileInfo(namedSecond).fileName(), QStringLiteral("Warm Keys.wav"));
        QVERIFY(namedSecond != named);
        QFile a(named), b(namedSecond);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("first"));
        QCOMPARE(b.readAll(), QByteArray("second!"));
        // The named copies do not count towards the cache's size.
        for (const auto &held : HubPreviewCache::files())
            QVERIFY(!held.url.contains(QStringLiteral("Warm Keys")));
        // A name that cannot stand alone falls back to the cached file.
        const QUrl hidden(QStringLiteral("https://cdn.example/.profile"));
        QCOMPARE(SamplePreviewPlayer::namedForDrag(hidden, cachedFirst), cachedFirst);
    }

    // --- column set -----------------------------------------------------------

    void columns_data()
    {
        QTest::addColumn<bool>("allView");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("bpm");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("pack");
        QTest::addColumn<bool>("showsWave");
        QTest::addColumn<double>("wave");
        QTest::addColumn<double>("nameWidth");

        QTest::newRow("all 515.9") << true << 515.9 << false << false << false << false << 260.0 << 515.9 - 254;
        QTest::newRow("all 516") << true << 516.0 << true << false << false << false << 260.0 << 516.0 - 318;
        QTest::newRow("all 595.9") << true << 595.9 << true << false << false << false << 260.0 << 595.9 - 318;
        QTest::newRow("all 596") << true << 596.0 << true << true << false << false << 260.0 << 596.0 - 388;
        QTest::newRow("all 695.9") << true << 695.9 << true << true << false << false << 260.0 << 695.9 - 388;
        QTest::newRow("all 696") << true << 696.0 << true << true << true << false << 260.0 << 696.0 - 558;
        QTest::newRow("all 815.9") << true << 815.9 << true << true << true << false << 260.0 << 815.9 - 558;
        QTest::newRow("all 816") << true << 816.0 << true << true << true << true << 120.0 << 138.0;
        QTest::newRow("all 900") << true << 900.0 << true << true << true << true << 142.0 << 200.0;
        QTest::newRow("all 1000") << true << 1000.0 << true << true << true << true << 242.0 << 200.0;
        QTest::newRow("all 1400") << true << 1400.0 << true << true << true << true << 260.0 << 582.0;
        QTest::newRow("all infinite") << true << inf << true << true << true << true << 260.0 << -1.0;
        QTest::newRow("all nan") << true << notANumber << false << false << false << false << 260.0 << -1.0;
        QTest::newRow("pack 515.9") << false << 515.9 << false << false << false << false << 340.0 << 515.9 - 270;
        QTest::newRow("pack 696") << false << 696.0 << true << true << false << false << 340.0 << 696.0 - 420;
        QTest::newRow("pack 816") << false << 816.0 << true << true << false << true << 196.0 << 200.0;
        QTest::newRow("pack 900") << false << 900.0 << true << true << false << true << 280.0 << 200.0;
        QTest::newRow("pack 960") << false << 960.0 << true << true << false << true << 340.0 << 200.0;
        QTest::newRow("pack 1600") << false << 1600.0 << true << true << false << true << 340.0 << 840.0;
        QTest::newRow("pack infinite") << false << inf << true << true << false << true << 340.0 << -1.0;
    }

    void columns()
    {
        QFETCH(bool, allView);
        QFETCH(double, width);
        QFETCH(bool, bpm);
        QFETCH(bool, key);
        QFETCH(bool, pack);
        QFETCH(bool, showsWave);
        QFETCH(double, wave);
        QFETCH(double, nameWidth);
        const HubSampleColumns cols(allView, width);
        QCOMPARE(cols.isAllView, allView);
        QCOMPARE(cols.showsBpm, bpm);
        QCOMPARE(cols.showsKey, key);
        QCOMPARE(cols.showsPackCol, pack);
        QCOMPARE(cols.showsWave, showsWave);
        QCOMPARE(cols.wave, wave);
        if (nameWidth >= 0) {
            const HubSampleColumns::Layout l = cols.layout(width);
            QVERIFY2(std::abs(l.name.width - nameWidth) < 1e-9, qPrintable(QString::number(l.name.width)));
            // Every shown column sits right after the one before, the get
            // column ending at the right edge.
            QVERIFY(std::abs(l.get.right() - width) < 1e-9);
        }
        if (!allView) {
            QCOMPARE(cols.bpmWidth(), 80.0);
            QCOMPARE(cols.lengthWidth(), 80.0);
        }
        QCOMPARE(cols.keyWidth(), 70.0);
        QCOMPARE(HubSampleColumns(allView, width), cols);
    }

    void columnsEqualOnAllSixFields()
    {
        HubSampleColumns a(true, 900);
        HubSampleColumns b = a;
        QCOMPARE(a, b);
        b.wave = 161;
        QVERIFY(a != b);
        b = a;
        b.isAllView = false;
        QVERIFY(a != b);
    }

    // --- waveform -------------------------------------------------------------

    void waveformCases()
    {
        // One bin: one bar at 0, 0.6 of the width wide.
        auto one = HubRowWaveform::shape(QList<float>{0.5f}, 0, false, 100, 22);
        QCOMPARE(one.bars.size(), 1);
        QCOMPARE(one.bars[0].x(), 0.0);
        QCOMPARE(one.bars[0].width(), 60.0);
        QCOMPARE(one.bars[0].height(), 22.0); // 0.5 scaled by 1/0.5

        // All zero: no scaling, every bar 2 points high, centred.
        auto zero = HubRowWaveform::shape(QList<float>(10, 0.0f), 0, false, 100, 22);
        for (const QRectF &bar : zero.bars) {
            QCOMPARE(bar.height(), 2.0);
            QCOMPARE(bar.y(), 10.0);
        }

        // Peak exactly 1: used as they are.
        auto unit = HubRowWaveform::shape(QList<float>{1.0f, 0.5f}, 0, false, 100, 20);
        QCOMPARE(unit.bars[1].height(), 10.0);
        // Peak below 1: scaled up to it.
        auto scaled = HubRowWaveform::shape(QList<float>{0.25f, 0.125f}, 0, false, 100, 20);
        QCOMPARE(scaled.bars[0].height(), 20.0);
        QCOMPARE(scaled.bars[1].height(), 10.0);
        // Bar positions: spread so the last one ends at the right edge.
        QCOMPARE(scaled.bars[1].x(), 100 - scaled.bars[1].width());

        // Width 0: nothing, even with bins.
        QVERIFY(HubRowWaveform::shape(QList<float>{0.5f}, 0.5, true, 0, 22).empty);
        QVERIFY(HubRowWaveform::shape(QList<float>{0.5f}, 0.5, true, notANumber, 22).empty);

        // Not current: no progress, no playhead.
        auto other = HubRowWaveform::shape(QList<float>(10, 0.5f), 0.5, false, 100, 22);
        QCOMPARE(other.playedBars, 0);
        QVERIFY(!other.playhead);
        QCOMPARE(other.baseColor.alphaF(), 0.4f);
        // Current at half: half the bars played, the playhead at the middle.
        auto current = HubRowWaveform::shape(QList<float>(10, 0.5f), 0.5, true, 100, 22);
        QCOMPARE(current.playedBars, 5);
        QVERIFY(current.playhead);
        QCOMPARE(current.playhead->x(), 50.0);
        QCOMPARE(current.playedColor, KimbetTheme::brand());

        // No bins: the thin line, with its played part when current.
        auto line = HubRowWaveform::shape(std::nullopt, 0.25, true, 200, 22);
        QVERIFY(line.line);
        QCOMPARE(line.baseLine, QRectF(0, 10.5, 200, 1));
        QCOMPARE(line.playedLine, QRectF(0, 10.5, 50, 1));
        QVERIFY(HubRowWaveform::shape(QList<float>{}, 0.25, false, 200, 22).playedLine.isEmpty());
    }

    void waveformNotFinite()
    {
        // A bin that is not a number draws as the lowest bar and is left out of the peak.
        const QList<float> bins{std::numeric_limits<float>::quiet_NaN(), 0.5f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        auto shape = HubRowWaveform::shape(bins, 0, false, 100, 20);
        QCOMPARE(shape.bars.size(), 4);
        QCOMPARE(shape.bars[0].height(), 2.0);
        QCOMPARE(shape.bars[1].height(), 20.0);
        QCOMPARE(shape.bars[2].height(), 2.0);
        QCOMPARE(shape.bars[3].height(), 2.0);
        // A position that is not a number counts as 0: nothing played, no playhead.
        auto lost = HubRowWaveform::shape(QList<float>(8, 0.5f), notANumber, true, 100, 20);
        QCOMPARE(lost.playedBars, 0);
        QVERIFY(!lost.playhead);
        auto huge = HubRowWaveform::shape(QList<float>(8, 0.5f), inf, true, 100, 20);
        QCOMPARE(huge.playedBars, 0);
        // Past the end counts as the end.
        QCOMPARE(HubRowWaveform::shape(QList<float>(8, 0.5f), 7.0, true, 100, 20).playedBars, 8);
        // Painting them draws without trouble.
        QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        HubRowWaveform::paint(p, QPointF(0, 0), shape);
    }

    // --- glyph, ground, revealed ----------------------------------------------

    void glyphLooks_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("loop"); // -1 absent
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("size");
        QTest::addColumn<QColor>("color");
        QTest::newRow("rest, no reading") << false << false << false << -1 << "play.fill" << 21.0 << KimbetTheme::textLow();
        QTest::newRow("rest, loop") << false << false << false << 1 << "repeat" << 12.0 << KimbetTheme::textLow();
        QTest::newRow("rest, one shot") << false << false << false << 0 << "waveform.path" << 12.0 << KimbetTheme::textLow();
        QTest::newRow("hovered") << true << false << false << 1 << "play.fill" << 21.0 << KimbetTheme::textHi();
        QTest::newRow("current paused") << false << true << false << 0 << "play.fill" << 21.0 << KimbetTheme::brand();
        QTest::newRow("current playing") << false << true << true << 1 << "pause.fill" << 21.0 << KimbetTheme::brand();
        QTest::newRow("hovered current") << true << true << true << -1 << "pause.fill" << 21.0 << KimbetTheme::brand();
    }

    void glyphLooks()
    {
        QFETCH(bool, hovered);
        QFETCH(bool, current);
        QFETCH(bool, playing);
        QFETCH(int, loop);
        QFETCH(QString, symbol);
        QFETCH(double, size);
        QFETCH(QColor, color);
        const auto look = HubRowGlyph::look(hovered, current, playing, loop < 0 ? std::nullopt : std::optional<bool>(loop == 1));
        QCOMPARE(HubSymbols::name(look.symbol), symbol);
        QCOMPARE(look.size, size);
        QCOMPARE(look.color, color);
    }

    void groundAndRevealed()
    {
        QCOMPARE(HubRowGround::color(false, false).alpha(), 0);
        QCOMPARE(HubRowGround::color(true, true), KimbetTheme::sidebarActive());
        QCOMPARE(HubRowGround::color(false, true), KimbetTheme::sidebarActive());
        QCOMPARE(HubRowGround::color(true, false).alphaF(), KimbetTheme::sidebarActive().alphaF() * 0.6f);
        QCOMPARE(HubRowGround::color(notANumber, notANumber).alpha(), 0);
        QCOMPARE(HubRowRevealed::opacity(false, false), 0.0);
        QCOMPARE(HubRowRevealed::opacity(true, false), 1.0);
        QCOMPARE(HubRowRevealed::opacity(false, true), 1.0);
        QVERIFY(!HubRowRevealed::takesClicks(false, false));
        QVERIFY(HubRowRevealed::takesClicks(false, true));
    }

    void pointerBoxAndSource()
    {
        HubRowPointerBox box;
        QSignalSpy changed(&box, &HubRowPointerBox::isHereChanged);
        box.setIsHere(false);
        QCOMPARE(changed.count(), 0);
        box.setIsHere(true);
        box.setIsHere(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(HubRowPointerSource::of(&box).isHovered());
        QVERIFY(HubRowPointerSource::always(true).isHovered());
        QVERIFY(!HubRowPointerSource::always(false).isHovered());
        HubMenuAnchorBox anchor;
        QCOMPARE(anchor.rect, QRectF());
    }

    // --- words and bands ------------------------------------------------------

    void wordsKeepTheFirstAnswer()
    {
        HubPackDirectory::shared().apply({}, QStringLiteral("live"));
        SampleRow row;
        row.id = QStringLiteral("late-1");
        row.packID = QStringLiteral("Late");
        QCOMPARE(HubSampleRowWords::words(row).pack, QString());
        SamplePackIndex pack;
        pack.id = QStringLiteral("late");
        pack.name = QStringLiteral("Late Pack");
        HubPackDirectory::shared().apply({pack}, QStringLiteral("live"));
        // Asked before the directory knew the pack: empty for the whole run.
        QCOMPARE(HubSampleRowWords::words(row).pack, QString());
        row.id = QStringLiteral("late-2");
        QCOMPARE(HubSampleRowWords::words(row).pack, QString("LATE PACK"));
        QVERIFY(HubSampleRowWords::cache().contains("late-1"));
    }

    void bpmBandEqualityAndHash()
    {
        const HubBpmBand a{QStringLiteral("90-119"), {90, 119}};
        const HubBpmBand b{QStringLiteral("90-119"), {90, 119}};
        const HubBpmBand otherUpper{QStringLiteral("90-119"), {90, 120}};
        const HubBpmBand otherLower{QStringLiteral("90-119"), {91, 119}};
        const HubBpmBand otherLabel{QStringLiteral("90+"), {90, 119}};
        QCOMPARE(a, b);
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        QVERIFY(!(a == otherUpper) && !(a == otherLower) && !(a == otherLabel));
        QSet<HubBpmBand> set{a, b, otherUpper, otherLower, otherLabel};
        QCOMPARE(set.size(), 4);
        QSet<HubBpmBand> all(HubBpmBand::all().cbegin(), HubBpmBand::all().cend());
        QCOMPARE(all.size(), HubBpmBand::all().size());
    }
};

HUB_TEST_WIDGETS_MAIN(TestSampleListParts)
#include "tst_samplelistparts.moc"
