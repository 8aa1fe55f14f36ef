#include "platform/MediaPlayback.h"

#include <dlfcn.h>

#include <mutex>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QThreadPool>
#include <QUrl>

namespace platform {

namespace {

class SystemPlayback final : public MediaPlayback
{
public:
    explicit SystemPlayback(const QString &file)
        : m_file(file)
        , m_output(new QAudioOutput(this))
        , m_player(new QMediaPlayer(this))
    {
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                emit ended();
            else if (status == QMediaPlayer::InvalidMedia && !m_failed) {
                m_failed = true;
                emit failed(m_player->errorString().isEmpty() ? QStringLiteral("invalid media") : m_player->errorString());
            }
        });
        connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
            if (seekable && m_pending >= 0) {
                // A seek asked for while the file was still loading.
                const qint64 ms = m_pending;
                m_pending = -1;
                m_player->setPosition(ms);
            }
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
            if (error == QMediaPlayer::NoError || m_failed)
                return;
            m_failed = true;
            emit failed(text.isEmpty() ? QStringLiteral("playback error %1").arg(int(error)) : text);
        });
        m_player->setSource(QUrl::fromLocalFile(file));
    }

    ~SystemPlayback() override
    {
        m_player->disconnect(this);
        m_player->stop();
    }

    QString file() const override { return m_file; }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    // Until the file is loaded and seekable the engine drops seeks: keep
    // the position and apply it then.
    void setPosition(qint64 ms) override
    {
        if (!m_player->isSeekable()) {
            m_pending = ms;
            return;
        }
        m_pending = -1;
        m_player->setPosition(ms);
    }
    qint64 position() const override { return m_pending >= 0 ? m_pending : m_player->position(); }

private:
    QString m_file;
    QAudioOutput *m_output;
    QMediaPlayer *m_player;
    bool m_failed = false;
    qint64 m_pending = -1;
};

} // namespace

void prepareSystemPlayback()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] {
            // The library the media backend links; where it is missing the
            // backend cannot play either, and there is nothing to prepare.
            void *gst = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!gst)
                return;
            using InitCheck = int (*)(int *, char ***, void **);
            using LoadByName = void *(*)(const char *);
            using Unref = void (*)(void *);
            const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(gst, "gst_init_check"));
            const auto loadByName = reinterpret_cast<LoadByName>(::dlsym(gst, "gst_plugin_load_by_name"));
            const auto unref = reinterpret_cast<Unref>(::dlsym(gst, "gst_object_unref"));
            // Initialising twice is harmless: the backend's own call returns
            // at once, or waits for this one under GStreamer's lock.
            if (!initCheck || !initCheck(nullptr, nullptr, nullptr) || !loadByName || !unref)
                return;
            // The plugins a player of one audio file loads: its bins, type
            // finding, the WAV and AIFF parsers, conversion, volume and the
            // sinks. A plugin that is not installed is skipped.
            for (const char *name : {"coreelements", "playback", "typefindfunctions", "wavparse", "audioparsers",
                                     "aiff", "audioconvert", "audioresample", "volume", "autodetect", "pulseaudio",
                                     "videoconvertscale"}) {
                if (void *plugin = loadByName(name))
                    unref(plugin);
            }
            // The library stays loaded: the backend links it.
        });
    });
}

std::unique_ptr<MediaPlayback> makeSystemPlayback(const QString &file)
{
    return std::make_unique<SystemPlayback>(file);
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
