#include "platform/MediaPlayback.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

std::atomic<int> playersMade{0};
std::atomic<int> outputsMade{0};
std::atomic<int> madeOnMain{0};
std::atomic<bool> engineReady{false};

void countMade(std::atomic<int> &made)
{
    made.fetch_add(1);
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        madeOnMain.fetch_add(1);
}

// GStreamer and the plugins a player of one audio file loads: its bins,
// type finding, the WAV and AIFF parsers, conversion, volume and the sinks.
// A plugin that is not installed is skipped.
void loadGStreamerPlugins()
{
    // The library the media backend links; where it is missing the backend
    // cannot play either, and there is nothing to prepare.
    void *gst = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gst)
        return;
    using InitCheck = int (*)(int *, char ***, void **);
    using LoadByName = void *(*)(const char *);
    using Unref = void (*)(void *);
    const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(gst, "gst_init_check"));
    const auto loadByName = reinterpret_cast<LoadByName>(::dlsym(gst, "gst_plugin_load_by_name"));
    const auto unref = reinterpret_cast<Unref>(::dlsym(gst, "gst_object_unref"));
    // Initialising twice is harmless: the backend's own call returns at
    // once, or waits for this one under GStreamer's lock.
    if (!initCheck || !initCheck(nullptr, nullptr, nullptr) || !loadByName || !unref)
        return;
    for (const char *name : {"coreelements", "playback", "typefindfunctions", "wavparse", "audioparsers", "aiff",
                             "audioconvert", "audioresample", "volume", "autodetect", "pulseaudio",
                             "videoconvertscale"}) {
        if (void *plugin = loadByName(name))
            unref(plugin);
    }
    // The library stays loaded: the backend links it.
}

// GStreamer, then Qt's media layer (its plugin and the list of sound
// devices, which asks the sound server). On a plain thread of its own: the
// device list's watch then lands on the process's default GLib context,
// which the main thread runs, as when the main thread makes it; a thread
// Qt starts would keep it on that thread's own context.
std::shared_future<void> readyFramework()
{
    static const std::shared_future<void> done = [] {
        auto promise = std::make_shared<std::promise<void>>();
        std::shared_future<void> future = promise->get_future().share();
        std::thread([promise] {
            loadGStreamerPlugins();
            (void)QMediaDevices::defaultAudioOutput();
            promise->set_value();
        }).detach();
        return future;
    }();
    return done;
}

} // namespace

// What a stand-in and the engine thread share: the position the engine
// read last and how many of the stand-in's seeks it has applied.
struct SystemPlaybackStatus
{
    std::atomic<qint64> positionMs{0};
    std::atomic<quint64> seeksApplied{0};
};

// The engine thread's side: one output for the process and one player,
// reused by each sound in turn. Every method but instance() and post()
// runs on the engine thread; sounds are told apart by the id of their
// stand-in, and calls from a stand-in whose sound was replaced do nothing.
class SystemPlaybackEngine final : public QObject
{
    Q_OBJECT

public:
    // The engine sounds go to: made on first use, replaced when stuck.
    static SystemPlaybackEngine *instance()
    {
        std::lock_guard lock(enginesLock());
        SystemPlaybackEngine *&engine = current();
        if (!engine) {
            engine = make();
            qAddPostRoutine(&SystemPlaybackEngine::shutDown);
        }
        return engine;
    }

    // Leaves `stuck` behind for good and returns the engine that replaces
    // it (the one already made when another sound found it stuck first).
    static SystemPlaybackEngine *replaceStuck(SystemPlaybackEngine *stuck)
    {
        std::lock_guard lock(enginesLock());
        SystemPlaybackEngine *&engine = current();
        if (engine == stuck) {
            stuck->m_retired.store(true);
            engine = make();
        }
        return engine;
    }

    // How long the engine has been inside the load of a file (0: it is not).
    qint64 loadingForMs() const
    {
        const qint64 since = m_loadSince.load();
        return since ? QDateTime::currentMSecsSinceEpoch() - since : 0;
    }

    template<typename Work>
    void post(Work &&work)
    {
        QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::QueuedConnection);
    }

    void ensurePlayer()
    {
        if (m_player)
            return;
        readyFramework().wait();
        if (!m_output) {
            m_output = new QAudioOutput(this);
            countMade(outputsMade);
        }
        m_player = new QMediaPlayer(this);
        countMade(playersMade);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // Loading stops the sound before: its "loaded" while it stops
            // says nothing of the new file.
            if (!m_owner || m_opening)
                return;
            switch (status) {
            case QMediaPlayer::LoadedMedia:
                answer();
                // The player says whether the file can seek right after
                // this; one that cannot starts where it is.
                if (m_loading) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, id = m_owner] {
                            if (id == m_owner && m_loading)
                                settleLoad();
                        },
                        Qt::QueuedConnection);
                }
                break;
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                answer();
                break;
            case QMediaPlayer::EndOfMedia:
                answer();
                m_poll->stop();
                publishEnd();
                emit ended(m_owner);
                break;
            case QMediaPlayer::InvalidMedia:
                fail(m_player->errorString().isEmpty() ? QStringLiteral("invalid media") : m_player->errorString());
                break;
            default:
                break;
            }
        });
        connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
            if (seekable && m_loading)
                settleLoad();
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
            if (error != QMediaPlayer::NoError)
                fail(text.isEmpty() ? QStringLiteral("playback error %1").arg(int(error)) : text);
        });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this] { publish(); });
        engineReady.store(true);
    }

    void open(quint64 id, const std::shared_ptr<SystemPlaybackStatus> &status, const QString &file)
    {
        if (m_retired.load())
            return;
        ensurePlayer();
        m_poll->stop();
        m_owner = id;
        m_status = status;
        m_pending = -1;
        m_answered = false;
        m_failed = false;
        m_loading = true;
        m_playWhenLoaded = false;
        // Loading stops the previous sound first: the state change that
        // waits on the pipeline (and the sound server) happens here. The
        // same file again (a sound played once more) is loaded afresh: the
        // player ignores a source it already has and would stay at its end.
        const QUrl source = QUrl::fromLocalFile(file);
        //
        // Qt's player seeks the new file while GStreamer's threads may link
        // its sound to the output; rarely, on a busy machine, the two wait on
        // each other for good (see settleLoad()). Nothing here can undo that:
        // the time spent inside is published, and a sound whose engine stays
        // inside too long moves to a fresh engine.
        m_loadSince.store(QDateTime::currentMSecsSinceEpoch());
        m_opening = true;
        if (m_player->source() == source)
            m_player->setSource(QUrl());
        m_player->setSource(source);
        m_opening = false;
        m_loadSince.store(0);
        if (m_retired.load()) {
            // Left behind while it was stuck: it lets go and stays silent.
            m_owner = 0;
            m_status.reset();
            m_player->setSource(QUrl());
        }
    }

    // Until the file is loaded a press on play is kept: see settleLoad().
    void play(quint64 id)
    {
        if (m_retired.load())
            return;
        if (id != m_owner || !m_player)
            return;
        if (m_loading) {
            m_playWhenLoaded = true;
            return;
        }
        m_player->play();
        m_poll->start();
    }

    void pause(quint64 id)
    {
        if (m_retired.load())
            return;
        if (id != m_owner || !m_player)
            return;
        if (m_loading) {
            // Pausing a file still loading would seek it too early as well.
            m_playWhenLoaded = false;
            return;
        }
        m_player->pause();
        m_poll->stop();
        publish();
    }

    // Until the file is loaded the position is kept and applied then (the
    // engine drops seeks before it is seekable).
    void seek(quint64 id, const std::shared_ptr<SystemPlaybackStatus> &status, qint64 ms)
    {
        if (id == m_owner && m_player && !m_retired.load()) {
            if (m_loading || !m_player->isSeekable()) {
                m_pending = ms;
            } else {
                m_pending = -1;
                m_player->setPosition(ms);
            }
            status->positionMs.store(ms);
        }
        status->seeksApplied.fetch_add(1, std::memory_order_release);
    }

    void close(quint64 id)
    {
        if (m_retired.load())
            return;
        if (id != m_owner || !m_player)
            return;
        m_poll->stop();
        m_owner = 0;
        m_status.reset();
        m_loading = false;
        m_playWhenLoaded = false;
        // Lets go of the file and the sound server until the next sound.
        m_player->setSource(QUrl());
    }

signals:
    void ended(quint64 id);
    void failed(quint64 id, const QString &description);
    // The engine loaded the sound (or ended it): it is not stuck.
    void answered(quint64 id);

private:
    static std::mutex &enginesLock()
    {
        static std::mutex lock;
        return lock;
    }

    static SystemPlaybackEngine *&current()
    {
        static SystemPlaybackEngine *engine = nullptr;
        return engine;
    }

    static SystemPlaybackEngine *make()
    {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("hub-playback"));
        auto *made = new SystemPlaybackEngine;
        made->moveToThread(thread);
        thread->start();
        return made;
    }

    SystemPlaybackEngine()
        : m_poll(new QTimer(this))
    {
        // Views read the position every 0.05 s; the engine's own notices
        // come every 0.1 s.
        m_poll->setInterval(20);
        m_poll->setTimerType(Qt::PreciseTimer);
        connect(m_poll, &QTimer::timeout, this, [this] { publish(); });
    }

    void publish()
    {
        if (m_status && m_player)
            m_status->positionMs.store(m_pending >= 0 ? m_pending : m_player->position());
    }

    // Just after the end the engine may read its position as 0 while the
    // pipeline settles: the sound got at least as far as last read.
    void publishEnd()
    {
        if (!m_status || !m_player)
            return;
        const qint64 at = m_player->position();
        if (at > m_status->positionMs.load())
            m_status->positionMs.store(at);
    }

    // The file is loaded: it is put where its sound starts, then played if
    // play was pressed meanwhile.
    //
    // Loading, the player also seeks to the file's start, up to its end as
    // known at that moment. The end is not known yet while the file loads,
    // and that seek reaches the file only when its sound was already linked
    // to the output, which the loading races with (a busy machine wins it
    // now and then): the sound then ended at its start, and its position
    // stood at 0 while it "played". So the engine seeks once more, now that
    // the end is known, before anything plays. The player skips a seek to
    // where it already is, so the start is 1 ms in: nobody hears that.
    void settleLoad()
    {
        m_loading = false;
        if (m_player->isSeekable()) {
            const qint64 ms = std::max<qint64>(m_pending, 1);
            m_pending = -1;
            m_player->setPosition(ms);
        }
        if (m_playWhenLoaded) {
            m_playWhenLoaded = false;
            m_player->play();
            m_poll->start();
        }
        publish();
    }

    void answer()
    {
        if (m_answered)
            return;
        m_answered = true;
        emit answered(m_owner);
    }

    void fail(const QString &description)
    {
        if (!m_owner || m_failed)
            return;
        m_failed = true;
        m_poll->stop();
        emit failed(m_owner, description);
    }

    // From QCoreApplication's destructor: the player and output go on
    // their own thread, which then ends. Bounded: an engine stuck on a
    // sound server is left behind rather than holding the exit.
    static void shutDown()
    {
        // Only the engine in use: one left behind stuck is left to the end.
        SystemPlaybackEngine *engine = instance();
        QThread *thread = engine->thread();
        engine->post([engine] {
            engine->m_poll->stop();
            engine->m_owner = 0;
            engine->m_status.reset();
            delete engine->m_player;
            engine->m_player = nullptr;
            delete engine->m_output;
            engine->m_output = nullptr;
            engineReady.store(false);
            QThread::currentThread()->quit();
        });
        if (thread->wait(QDeadlineTimer(3000)))
            delete thread;
    }

    QTimer *m_poll;
    std::atomic<qint64> m_loadSince{0};
    std::atomic<bool> m_retired{false};
    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
    quint64 m_owner = 0;
    std::shared_ptr<SystemPlaybackStatus> m_status;
    qint64 m_pending = -1;
    // While open() replaces the player's file.
    bool m_opening = false;
    // From open() until the file is loaded (settleLoad()).
    bool m_loading = false;
    bool m_playWhenLoaded = false;
    bool m_answered = false;
    bool m_failed = false;
};

namespace {

quint64 nextPlaybackId()
{
    static quint64 last = 0;
    return ++last;
}

// The main thread's stand-in for one sound on the engine thread.
class SystemPlayback final : public MediaPlayback
{
public:
    explicit SystemPlayback(const QString &file)
        : m_file(file)
        , m_id(nextPlaybackId())
        , m_status(std::make_shared<SystemPlaybackStatus>())
        , m_engine(SystemPlaybackEngine::instance())
    {
        // A sound server that never answers holds the engine thread, never
        // this one; the row still learns of it.
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(systemPlaybackAnswerMs);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            report(QStringLiteral("the sound output did not answer within %1 s").arg(systemPlaybackAnswerMs / 1000));
        });
        // An engine stuck inside a load: the sound moves to a fresh one.
        m_stuckCheck.setInterval(500);
        connect(&m_stuckCheck, &QTimer::timeout, this, [this] {
            if (m_engine->loadingForMs() > systemPlaybackStuckMs)
                moveToFreshEngine();
        });
        attach();
    }

    ~SystemPlayback() override
    {
        SystemPlaybackEngine *engine = m_engine;
        const quint64 id = m_id;
        engine->post([engine, id] { engine->close(id); });
    }

    QString file() const override { return m_file; }

    void play() override
    {
        m_playRequested = true;
        SystemPlaybackEngine *engine = m_engine;
        const quint64 id = m_id;
        engine->post([engine, id] { engine->play(id); });
    }

    void pause() override
    {
        m_playRequested = false;
        SystemPlaybackEngine *engine = m_engine;
        const quint64 id = m_id;
        engine->post([engine, id] { engine->pause(id); });
    }

    void setPosition(qint64 ms) override
    {
        m_requested = ms;
        ++m_seeksIssued;
        SystemPlaybackEngine *engine = m_engine;
        const quint64 id = m_id;
        std::shared_ptr<SystemPlaybackStatus> status = m_status;
        engine->post([engine, id, status, ms] { engine->seek(id, status, ms); });
    }

    // The position asked for until the engine has it, then the engine's.
    qint64 position() const override
    {
        if (m_status->seeksApplied.load(std::memory_order_acquire) < m_seeksIssued)
            return m_requested;
        return m_status->positionMs.load();
    }

private:
    // Listens to the engine and hands it the file.
    void attach()
    {
        SystemPlaybackEngine *engine = m_engine;
        m_connections = {
            connect(engine, &SystemPlaybackEngine::ended, this,
                    [this](quint64 id) {
                        if (id != m_id)
                            return;
                        settled();
                        emit ended();
                    }),
            connect(engine, &SystemPlaybackEngine::failed, this,
                    [this](quint64 id, const QString &description) {
                        if (id == m_id)
                            report(description);
                    }),
            connect(engine, &SystemPlaybackEngine::answered, this,
                    [this](quint64 id) {
                        if (id == m_id)
                            settled();
                    }),
        };
        m_watchdog.start();
        m_stuckCheck.start();
        const quint64 id = m_id;
        std::shared_ptr<SystemPlaybackStatus> status = m_status;
        const QString file = m_file;
        engine->post([engine, id, status, file] { engine->open(id, status, file); });
    }

    // The engine has not come out of this sound's load: the sound starts
    // over on a fresh engine, where it was asked to be and playing if it
    // was asked to play.
    void moveToFreshEngine()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            disconnect(connection);
        m_engine = SystemPlaybackEngine::replaceStuck(m_engine);
        // A status of its own: whatever the stuck engine still writes goes
        // to the old one.
        m_status = std::make_shared<SystemPlaybackStatus>();
        const bool sought = m_seeksIssued > 0;
        m_seeksIssued = 0;
        attach();
        if (sought)
            setPosition(m_requested);
        if (m_playRequested)
            play();
    }

    void settled()
    {
        m_watchdog.stop();
        m_stuckCheck.stop();
    }

    void report(const QString &description)
    {
        if (m_failed)
            return;
        m_failed = true;
        settled();
        emit failed(description);
    }

    QString m_file;
    quint64 m_id;
    std::shared_ptr<SystemPlaybackStatus> m_status;
    SystemPlaybackEngine *m_engine;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_watchdog;
    QTimer m_stuckCheck;
    bool m_playRequested = false;
    quint64 m_seeksIssued = 0;
    qint64 m_requested = 0;
    bool m_failed = false;
};

} // namespace

void prepareSystemPlayback()
{
    static std::once_flag once;
    std::call_once(once, [] {
        readyFramework();
        SystemPlaybackEngine *engine = SystemPlaybackEngine::instance();
        engine->post([engine] { engine->ensurePlayer(); });
    });
}

std::unique_ptr<MediaPlayback> makeSystemPlayback(const QString &file)
{
    return std::make_unique<SystemPlayback>(file);
}

SystemPlaybackCounts systemPlaybackCounts()
{
    SystemPlaybackCounts counts;
    counts.players = playersMade.load();
    counts.outputs = outputsMade.load();
    counts.madeOnMainThread = madeOnMain.load();
    counts.ready = engineReady.load();
    return counts;
}

ScriptedPlayback::ScriptedPlayback(const QString &file, QObject *parent)
    : MediaPlayback(parent)
    , m_file(file)
{
}

void ScriptedPlayback::play()
{
    m_playing = true;
    ++m_playCalls;
}

void ScriptedPlayback::pause()
{
    m_playing = false;
}

void ScriptedPlayback::setPosition(qint64 ms)
{
    m_seeks << ms;
    m_position = ms;
}

void ScriptedPlayback::finish()
{
    m_playing = false;
    emit ended();
}

void ScriptedPlayback::fail(const QString &description)
{
    m_playing = false;
    emit failed(description);
}

} // namespace platform

#include "MediaPlayback.moc"
