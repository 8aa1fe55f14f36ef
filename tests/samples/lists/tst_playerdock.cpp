#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

#include "../../state/ViewModelRig.h"
#include "../fetch/FetchRig.h"
#include "../fetch/PreviewRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "RowRig.h"
#include "app/HubChrome.h"
#include "ui/HubDock.h"
#include "app/HubShellView.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubPlayerDock.h"
#include "samples/lists/HubWaveform.h"
#include "store/views/CachedRemoteImage.h"

using hubtest::FetchRig;
using hubtest::packRow;
using hubtest::storeRow;

namespace {

const QString bass = QStringLiteral("QUON/Bass/Bass_Round_C_94bpm.wav");
const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");

// The dock framed as the shell frames it.
QImage framed(HubPlayerDock *dock, int width)
{
    HubDockChassis chassis(dock);
    chassis.resize(width, 84);
    chassis.show();
    QCoreApplication::processEvents();
    const QImage shot = chassis.grab().toImage();
    dock->setParent(nullptr);
    return shot;
}

} // namespace

class TestPlayerDock : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

    std::unique_ptr<FetchRig> rig()
    {
        auto made = std::make_unique<FetchRig>(m_backend->baseUrl());
        made->signIn(QStringLiteral("dev@kimbet.test"));
        made->loadDirectory();
        // The dock reads pack names and covers from the shared directory.
        HubPackDirectory::shared().apply(hubtest::await(made->client.client->getPackDirectory()),
                                         QStringLiteral("live"));
        return made;
    }

    static SamplePreviewPlayer::Services services(FetchRig &r)
    {
        return {&r.fetcher, &r.client.network, &r.contents, nullptr};
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    void time_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("75.9") << 75.9 << "1:15";
        QTest::newRow("600") << 600.0 << "10:00";
        QTest::newRow("0") << 0.0 << "0:00";
        QTest::newRow("59.99") << 59.99 << "0:59";
        QTest::newRow("3600") << 3600.0 << "60:00";
        QTest::newRow("negative") << -4.0 << "0:00";
        QTest::newRow("not a number") << std::nan("") << "0:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    }

    void time()
    {
        QFETCH(double, seconds);
        QTEST(HubPlayerDock::time(seconds), "text");
    }

    void totalTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("a one-second sound a little short") << 0.98 << "0:01";
        QTest::newRow("a blip") << 0.05 << "0:01";
        QTest::newRow("1.49") << 1.49 << "0:01";
        QTest::newRow("1.5") << 1.5 << "0:02";
        QTest::newRow("75.9") << 75.9 << "1:16";
        QTest::newRow("none") << 0.0 << "0:00";
        QTest::newRow("not a number") << std::nan("") << "0:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    }

    void totalTime()
    {
        QFETCH(double, seconds);
        QTEST(HubPlayerDock::totalTime(seconds), "text");
    }

    void waveBars()
    {
        const QSizeF size(100, 32);
        // All zero: every bar 2 high, no scaling.
        for (const auto &bar : HubWaveform::bars({0, 0, 0}, 0, size))
            QCOMPARE(bar.rect.height(), 2.0);
        // A peak of 0.5 is scaled to the full height; 0.25 to half.
        auto scaled = HubWaveform::bars({0.25f, 0.5f}, 0, size);
        QCOMPARE(scaled[1].rect.height(), 32.0);
        QCOMPARE(scaled[0].rect.height(), 16.0);
        QCOMPARE(scaled[0].rect.top(), 8.0);
        // A peak at or below 0.004 leaves the bins as they are.
        QCOMPARE(HubWaveform::bars({0.004f}, 0, size)[0].rect.height(), 2.0);
        // A single bin: one bar at x = 0, 0.6 of the width.
        const auto single = HubWaveform::bars({1.0f}, 0, size);
        QCOMPARE(single.size(), 1);
        QCOMPARE(single[0].rect, QRectF(0, 0, 60, 32));
        // Bins that are not finite are the lowest bar and set no peak.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const auto odd = HubWaveform::bars({nan, 0.5f, inf, -inf}, 0.5, size);
        QCOMPARE(odd[0].rect.height(), 2.0);
        QCOMPARE(odd[1].rect.height(), 32.0);
        QCOMPARE(odd[2].rect.height(), 2.0);
        QCOMPARE(odd[3].rect.height(), 2.0);
        QVERIFY(odd[0].played && odd[1].played && !odd[2].played);
        // Bars spread from edge to edge.
        QCOMPARE(odd[3].rect.right(), 100.0);
        // Progress that is not finite plays nothing.
        QCOMPARE(HubWaveform::clampedProgress(std::nan("")), 0.0);
        QCOMPARE(HubWaveform::clampedProgress(1.7), 1.0);
        for (const auto &bar : HubWaveform::bars({0.3f, 0.6f}, std::nan(""), size))
            QVERIFY(!bar.played);
        // Zero width: nothing.
        QVERIFY(HubWaveform::bars({0.3f}, 0.5, QSizeF(0, 32)).isEmpty());
        QCOMPARE(HubWaveform::fractionAt(-3, 330), 0.0);
        QCOMPARE(HubWaveform::fractionAt(400, 330), 1.0);
        QCOMPARE(HubWaveform::fractionAt(82.5, 330), 0.25);
    }

    void layoutAtWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("wave");
        QTest::newRow("700") << 700 << 60;
        QTest::newRow("1000") << 1000 << 330;
        QTest::newRow("1600") << 1600 << 930;
    }

    // With a real player: the parts at their places, and pictures of the dock
    // without bins (loading), with bins (playing) and with a failure.
    void layoutAtWidths()
    {
        QFETCH(int, width);
        QFETCH(int, wave);
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        HubPlayerDock dock(&player, nullptr);
        dock.resize(width, 84);
        dock.show();
        // Nothing while the player has no sample.
        QVERIFY(!dock.waveform()->isVisible());
        QVERIFY(dock.titleText().isEmpty());

        SampleRow row = packRow("quon", bass, 200000);
        row.title = QStringLiteral("Bass Round C 94");
        row.bpm = 94;
        row.key = QStringLiteral("C");
        player.play(row);
        QVERIFY(player.waveform().isEmpty());
        QCOMPARE(dock.waveform()->geometry(), QRect(400, 26, wave, 32));
        QCOMPARE(dock.cover()->parentWidget()->geometry(), QRect(24, 26, 32, 32));
        QCOMPARE(dock.loopChip()->pos(), QPoint(width - 90, 30));
        QCOMPARE(dock.backButton()->pos(), QPoint(300, 34));
        QCOMPARE(dock.playButton()->pos().x(), 300 + 14 + 20);
        QCOMPARE(dock.stopButton()->pos().x(), 300 + 14 + 20 + 20 + 20);
        hubtest::savePng(framed(&dock, width), QStringLiteral("dock-%1-nobins").arg(width));

        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, 20000);
        player.pause();
        QCOMPARE(dock.waveform()->bins(), player.waveform());
        QVERIFY(dock.waveform()->progress() > 0);
        hubtest::savePng(framed(&dock, width), QStringLiteral("dock-%1-bins").arg(width));

        // A failure replaces the fact line; the rest stays.
        SampleRow gone = storeRow("gone", m_backend->url("/media/preview/quon/gone.wav"));
        gone.title = QStringLiteral("Render Gone");
        player.play(gone);
        QTRY_VERIFY_WITH_TIMEOUT(player.failure().has_value(), 10000);
        QCOMPARE(dock.factText(), player.failure()->toUpper());
        QVERIFY(dock.waveform()->isVisibleTo(&dock));
        hubtest::savePng(framed(&dock, width), QStringLiteral("dock-%1-failure").arg(width));
    }

    // The strip's 1-point top line lies in front of its content, as the
    // download dock draws its own.
    void chassisTopLine()
    {
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, Qt::red);
        content->setPalette(palette);
        HubDockChassis chassis(content);
        chassis.resize(980, 84);
        chassis.show();
        QCoreApplication::processEvents();
        const QImage shot = chassis.grab().toImage();
        for (int x : {0, 490, 979}) {
            QCOMPARE(QColor(shot.pixel(x, 0)), QColor(0x26, 0x28, 0x2E));
            QCOMPARE(QColor(shot.pixel(x, 1)), QColor(Qt::red));
        }
    }

    void factLine()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        HubPlayerDock dock(&player, nullptr);
        SampleRow row = packRow("quon", kick, 52964);
        row.bpm = 120;
        row.key = QStringLiteral("Am");
        // Not here yet: PREVIEW, then as many words as fit in 30 characters.
        QCOMPARE(dock.dockSubline(row), QString::fromUtf8("PREVIEW  \u00B7  120 BPM  \u00B7  Am"));
        hubtest::await(r->fetcher.file("quon", kick));
        // In the library: the key would make 31 characters, so it and every
        // later word stay out.
        const QString full = dock.dockSubline(row);
        QCOMPARE(full, QString::fromUtf8("FULL QUALITY  \u00B7  120 BPM"));
        QCOMPARE(full.size(), 24);
        // A listened copy of the pack file counts as full quality too.
        SampleRow listened = packRow("quon", bass);
        QVERIFY(dock.dockSubline(listened).startsWith(QStringLiteral("PREVIEW")));
        const QString copy = QDir(HubPreviewCache::directory()).filePath(HubPreviewCache::entryName("quon", bass));
        QVERIFY(hubtest::writeBytes(copy, "RIFF"));
        QCOMPARE(dock.dockSubline(listened), QString::fromUtf8("FULL QUALITY  \u00B7  QUON"));
        // A store render with neither BPM nor key.
        QCOMPARE(dock.dockSubline(storeRow("s", std::nullopt)), QStringLiteral("PREVIEW"));
    }

    // The transport, the waveform and LOOP drive the real player.
    void transport()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        HubPlayerDock dock(&player, nullptr);
        dock.resize(1000, 84);
        dock.show();
        SampleRow row = packRow("quon", bass, 200000);
        row.title = QStringLiteral("Bass Round C 94");
        player.play(row);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QCOMPARE(dock.titleText(), row.title);
        QCOMPARE(dock.playButton()->symbol(), HubSymbol::pauseFill);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, 20000);
        // The total reads as the sound's length does in its row: whole
        // seconds rounded half up.
        QVERIFY2(dock.timeText().endsWith(QStringLiteral("  /  ") + HubPlayerDock::totalTime(player.duration())),
                 qPrintable(dock.timeText() + QStringLiteral(" for ") + QString::number(player.duration())));

        // Back starts the row again from the beginning.
        QTest::mouseClick(dock.backButton(), Qt::LeftButton);
        QVERIFY(player.currentTime() < 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);

        // Play / pause.
        QTest::mouseClick(dock.playButton(), Qt::LeftButton);
        QVERIFY(!player.isPlaying());
        QCOMPARE(dock.playButton()->symbol(), HubSymbol::playFill);
        QTest::mouseClick(dock.playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);

        // Clicks at the waveform's edges: to 0 and to the end.
        QSignalSpy seeks(dock.waveform(), &HubWaveform::seekRequested);
        player.setLoops(true); // the end of the sound does not clear the row
        QTest::mouseClick(dock.waveform(), Qt::LeftButton, {}, QPoint(dock.waveform()->width(), 16));
        QTest::mouseClick(dock.waveform(), Qt::LeftButton, {}, QPoint(0, 16));
        QCOMPARE(seeks.size(), 2);
        QCOMPARE(seeks[0].first().toDouble(), 1.0);
        QCOMPARE(seeks[1].first().toDouble(), 0.0);
        QVERIFY(player.currentTime() < 0.2);
        QVERIFY(player.current());

        // LOOP flips the player's looping.
        const bool before = player.loops();
        QTest::mouseClick(dock.loopChip(), Qt::LeftButton);
        QCOMPARE(player.loops(), !before);
        QCOMPARE(dock.loopChip()->isActive(), !before);
        QTest::mouseClick(dock.loopChip(), Qt::LeftButton);
        QCOMPARE(player.loops(), before);

        // Stop clears the dock.
        QTest::mouseClick(dock.stopButton(), Qt::LeftButton);
        QVERIFY(!player.current());
        QVERIFY(dock.titleText().isEmpty());
        QVERIFY(!dock.waveform()->isVisibleTo(&dock));
    }

    // A sound shorter than a second, played to its end: the bar is full and
    // the time reads the whole length, as the total does.
    void endReadsTheTotal()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        player.setLoops(false);
        HubPlayerDock dock(&player, nullptr);
        dock.resize(1000, 84);
        dock.show();
        SampleRow row = packRow("quon", kick, 52964);
        player.play(row);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 20000);
        QVERIFY2(player.duration() > 0 && player.duration() < 1, qPrintable(QString::number(player.duration())));
        QVERIFY(player.current());
        QCOMPARE(dock.progress(), 1.0);
        for (const int width : {820, 980, 1600})
            hubtest::savePng(framed(&dock, width), QStringLiteral("dock-ended-%1").arg(width));
        QCOMPARE(dock.timeText(), QStringLiteral("0:01  /  0:01"));
    }

    // Without a length the time reads 0:00 and the waveform shows no playhead.
    void zeroDuration()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        HubPlayerDock dock(&player, nullptr);
        dock.resize(1000, 84);
        player.play(storeRow("gone", m_backend->url("/media/preview/quon/gone.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(player.failure().has_value(), 10000);
        QCOMPARE(player.duration(), 0.0);
        QCOMPARE(dock.progress(), 0.0);
        QCOMPARE(dock.timeText(), QStringLiteral("0:00  /  0:00"));
        dock.waveform()->setBins({0.2f, 0.8f, 0.5f});
        const QImage shot = dock.waveform()->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                QVERIFY(shot.pixelColor(x, y) != QColor(Qt::white));
    }

    // The shell's dock area carries the player on the samples page while a
    // sample is current; the downloads dock otherwise.
    void shellCarriesThePlayer()
    {
        hubtest::ViewModelRig vmRig;
        vmRig.storeSession(hubtest::ViewModelRig::session());
        HubViewModel &vm = vmRig.make();
        hubtest::await(vm.awaitStoredSession());
        HubShellView shell(&vm);
        shell.resize(1000, 680);
        shell.show();
        QVERIFY(!shell.dockCarriesPlayer());
        const QString file = HubPackLibrary::fileURL("quon", bass);
        QVERIFY(hubtest::writeTone(file, 1.0));
        const SampleRow row = packRow("quon", bass);
        shell.previewPlayer()->play(row);
        QVERIFY(!shell.dockCarriesPlayer()); // not the samples page
        QVERIFY(!shell.playerDock());
        vm.setSelectedSection(HubViewModel::SidebarSection::samples);
        QVERIFY(shell.dockCarriesPlayer());
        QVERIFY(shell.isDockVisible());
        QVERIFY(shell.playerDock());
        QVERIFY(shell.playerDock()->findChild<HubPlayerDock *>());
        QCOMPARE(shell.playerDock()->height(), 84);
        shell.previewPlayer()->stop();
        QVERIFY(!shell.dockCarriesPlayer());
        QVERIFY(!shell.playerDock());
    }
};

HUB_TEST_WIDGETS_MAIN(TestPlayerDock)
#include "tst_playerdock.moc"
