// The system media engine: readied ahead, the first sound makes nothing on
// the press; readied in the background while the first player is made, the
// two set the framework up at the same moment and the sound still plays to
// its end.

#include <QtTest>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "PreviewRig.h"
#include "platform/MediaPlayback.h"

// How long a test waits on the engine: the player's own bound on an answer
// and a margin. On a loaded two-processor machine GStreamer has taken over
// fifteen seconds to preroll a sound.
constexpr int engineWaitMs = platform::systemPlaybackAnswerMs + 5000;

namespace {

// Recreates on purpose what a busy machine does now and then: the file's
// sound reaches the output while the player still loads the file. GStreamer's
// own log is the hook. The thread loading the file waits, right after the
// pipeline began to load it, until a streaming thread links the sound to
// the output; that one then waits in turn, before the link is complete,
// while the loading thread goes on to the seek that ends the load.
class LoadHold
{
public:
    LoadHold()
    {
        void *gst = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!gst)
            return;
        m_add = reinterpret_cast<AddLog>(::dlsym(gst, "gst_debug_add_log_function"));
        m_remove = reinterpret_cast<RemoveLog>(::dlsym(gst, "gst_debug_remove_log_function"));
        m_text = reinterpret_cast<MessageText>(::dlsym(gst, "gst_debug_message_get"));
        m_objectName = reinterpret_cast<ObjectName>(::dlsym(gst, "gst_object_get_name"));
        m_threshold = reinterpret_cast<Threshold>(::dlsym(gst, "gst_debug_set_threshold_for_name"));
        m_free = reinterpret_cast<Free>(::dlsym(RTLD_DEFAULT, "g_free"));
        m_printer = reinterpret_cast<LogFunction>(::dlsym(gst, "gst_debug_log_default"));
        if (!m_add || !m_remove || !m_text || !m_objectName || !m_threshold || !m_free || !m_printer)
            return;
        s_hold = this;
        // GStreamer's own printer leaves the test's output while it holds.
        m_printerRemoved = m_remove(m_printer) > 0;
        m_add(&LoadHold::log, nullptr, nullptr);
        // Debug level (5) for state changes only: the one line looked for.
        m_threshold("GST_STATES", 5);
        m_ready = true;
    }
    ~LoadHold()
    {
        if (!m_ready)
            return;
        m_threshold("GST_STATES", 1);
        m_remove(&LoadHold::log);
        if (m_printerRemoved)
            m_add(m_printer, nullptr, nullptr);
        s_hold = nullptr;
    }
    bool ready() const { return m_ready; }
    // The next load.
    void arm() { m_armed.store(true); }
    // The next load stays in the loading thread this long, as when it waits
    // for good on a streaming thread.
    void armStall(int ms) { m_stallMs.store(ms); }
    bool held() const { return m_held.load(); }

private:
    using LogFunction = void (*)(void *, int, const char *, const char *, int, void *, void *, void *);
    using AddLog = void (*)(LogFunction, void *, void *);
    using RemoveLog = unsigned (*)(LogFunction);
    using MessageText = const char *(*)(void *);
    using ObjectName = char *(*)(void *);
    using Threshold = void (*)(const char *, int);
    using Free = void (*)(void *);

    static void log(void *, int, const char *, const char *, int, void *object, void *message, void *)
    {
        LoadHold *hold = s_hold;
        if (!hold || !object || (!hold->m_armed.load() && hold->m_stallMs.load() == 0))
            return;
        const char *text = hold->m_text(message);
        if (!text || std::strcmp(text, "returned ASYNC") != 0)
            return;
        char *name = hold->m_objectName(object);
        const QByteArray element(name ? name : "");
        hold->m_free(name);
        using namespace std::chrono_literals;
        if (element == "playerPipeline" && hold->m_stallMs.load() > 0) {
            // The loading thread, stuck for a while.
            std::this_thread::sleep_for(std::chrono::milliseconds(hold->m_stallMs.exchange(0)));
            hold->m_held.store(true);
        } else if (element == "playerPipeline") {
            // The loading thread: until the sound reached the output.
            for (int i = 0; i < 200 && !hold->m_linking.load(); ++i)
                std::this_thread::sleep_for(10ms);
        } else if (element == "audioOutput" && !hold->m_linking.exchange(true)) {
            // The streaming thread, linking the output: the loading thread
            // seeks meanwhile.
            std::this_thread::sleep_for(400ms);
            hold->m_armed.store(false);
            hold->m_held.store(true);
        }
    }

    static inline LoadHold *s_hold = nullptr;
    AddLog m_add = nullptr;
    RemoveLog m_remove = nullptr;
    MessageText m_text = nullptr;
    ObjectName m_objectName = nullptr;
    Threshold m_threshold = nullptr;
    Free m_free = nullptr;
    LogFunction m_printer = nullptr;
    bool m_printerRemoved = false;
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_stallMs{0};
    std::atomic<bool> m_linking{false};
    std::atomic<bool> m_held{false};
    bool m_ready = false;
};

} // namespace

class TestMediaPlayback : public QObject
{
    Q_OBJECT

private slots:
    // After the warm-up the output and a player wait on the engine thread:
    // a press on play makes neither (a new player or output per sound cost
    // the main thread 35-45 ms, more on a loaded machine), and nothing of
    // the media layer is ever made on the main thread. Two sounds in a row
    // share the one output and player.
    void firstPlayAfterWarmUpMakesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("short.wav"));
        QVERIFY(hubtest::writeTone(file, 0.3, 8000));
        platform::prepareSystemPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(platform::systemPlaybackCounts().ready, engineWaitMs);
        const platform::SystemPlaybackCounts before = platform::systemPlaybackCounts();
        QCOMPARE(before.outputs, 1);
        QCOMPARE(before.players, 1);
        for (int sound = 0; sound < 2; ++sound) {
            QElapsedTimer pressed;
            pressed.start();
            std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
            player->play();
            const qint64 pressMs = pressed.elapsed();
            // Posting to the engine thread; generous for a loaded, checked build.
            QVERIFY2(pressMs < 50, qPrintable(QString::number(pressMs)));
            QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
            QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
            QVERIFY(player->position() > 0);
        }
        const platform::SystemPlaybackCounts after = platform::systemPlaybackCounts();
        QCOMPARE(after.outputs, 1);
        QCOMPARE(after.players, 1);
        QCOMPARE(after.madeOnMainThread, 0);
    }

    // A seek asked for before the engine has loaded the file reads back at
    // once and is where the sound plays from; a stand-in whose sound was
    // replaced no longer steers the engine.
    void seeksAndReplacedSounds()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(hubtest::writeTone(file, 2.0, 8000));
        std::unique_ptr<platform::MediaPlayback> first = platform::makeSystemPlayback(file);
        first->setPosition(1200);
        QCOMPARE(first->position(), qint64(1200));
        first->play();
        QTRY_VERIFY_WITH_TIMEOUT(first->position() > 1250, engineWaitMs);
        // The next sound takes the engine; the old stand-in's calls are void.
        std::unique_ptr<platform::MediaPlayback> second = platform::makeSystemPlayback(file);
        QSignalSpy secondEnded(second.get(), &platform::MediaPlayback::ended);
        QSignalSpy firstEnded(first.get(), &platform::MediaPlayback::ended);
        second->play();
        first->pause();
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(second->position() > 300, engineWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!secondEnded.isEmpty(), engineWaitMs);
        QVERIFY(firstEnded.isEmpty());
        QVERIFY(second->position() > 1500);
    }

    // The player seeks to the start of a file it has just begun to load,
    // with the file's end still unknown. When the file's sound reached the
    // output before that seek (a busy machine), the sound was cut to
    // nothing: its position stood still. Held here on purpose, it still
    // plays to its end: from the start, from the middle, and in place of a
    // sound still playing (whose stop says "loaded" while the new file is
    // not).
    void playsWhenTheSoundLinksBeforeTheLoadSeek_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("from the start") << qint64(0) << false;
        QTest::newRow("from the middle") << qint64(1000) << false;
        QTest::newRow("in place of a sound playing") << qint64(0) << true;
    }

    void playsWhenTheSoundLinksBeforeTheLoadSeek()
    {
        QFETCH(qint64, from);
        QFETCH(bool, replacing);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(hubtest::writeTone(file, 2.0, 8000));
        platform::prepareSystemPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(platform::systemPlaybackCounts().ready, engineWaitMs);
        std::unique_ptr<platform::MediaPlayback> before;
        if (replacing) {
            before = platform::makeSystemPlayback(file);
            before->play();
            QTRY_VERIFY_WITH_TIMEOUT(before->position() > 200, engineWaitMs);
        }
        LoadHold hold;
        if (!hold.ready())
            QSKIP("GStreamer's log cannot be reached");
        hold.arm();
        std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
        QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
        QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
        if (from > 0)
            player->setPosition(from);
        player->play();
        before.reset();
        QTRY_VERIFY_WITH_TIMEOUT(hold.held(), engineWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > from + 300 || !ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
        QVERIFY2(player->position() > from + 300, qPrintable(QString::number(player->position())));
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), engineWaitMs);
        QVERIFY(player->position() > 1500);
    }

    // The same race can also leave Qt's player and GStreamer waiting on each
    // other inside the load for good, which nothing can undo: a sound whose
    // engine stays inside its load moves to a fresh engine and plays there
    // from where it was asked to, once, to its end; the engine left behind
    // stays silent when it comes out.
    void movesOffAStuckEngine()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(hubtest::writeTone(file, 2.0, 8000));
        platform::prepareSystemPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(platform::systemPlaybackCounts().ready, engineWaitMs);
        const int playersBefore = platform::systemPlaybackCounts().players;
        LoadHold hold;
        if (!hold.ready())
            QSKIP("GStreamer's log cannot be reached");
        hold.armStall(platform::systemPlaybackStuckMs + 3000);
        std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
        QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
        QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
        player->setPosition(800);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
        QVERIFY(player->position() > 1500);
        QCOMPARE(platform::systemPlaybackCounts().players, playersBefore + 1);
        // The stuck engine comes out, lets go of the file and plays nothing.
        QTRY_VERIFY_WITH_TIMEOUT(hold.held(), engineWaitMs);
        QTest::qWait(1500);
        QCOMPARE(ended.size(), 1);
        // The next sound goes to the fresh engine at once.
        std::unique_ptr<platform::MediaPlayback> next = platform::makeSystemPlayback(file);
        QSignalSpy nextEnded(next.get(), &platform::MediaPlayback::ended);
        next->setPosition(1500);
        next->play();
        QTRY_VERIFY_WITH_TIMEOUT(!nextEnded.isEmpty(), engineWaitMs);
        QCOMPARE(platform::systemPlaybackCounts().players, playersBefore + 1);
    }

    void playsWhileTheEngineIsReadied()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(hubtest::writeTone(file, 0.3, 8000));
        // First round: the player is made while the readying runs; second:
        // the readying is asked for again once done, which changes nothing.
        for (int round = 0; round < 2; ++round) {
            platform::prepareSystemPlayback();
            std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
            QCOMPARE(player->file(), file);
            QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
            QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
            player->play();
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
            QCOMPARE(ended.size(), 1);
            QVERIFY(player->position() > 0);
        }
    }
};

QTEST_MAIN(TestMediaPlayback)
#include "tst_mediaplayback.moc"
