#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

namespace platform {

// One sound file handed to the platform's media player. Positions are in
// milliseconds. The end of the sound and playback errors are signalled on
// the thread that owns the object.
class MediaPlayback : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The file being played (as given to the factory).
    virtual QString file() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Exact seek; clamped to the sound by the engine.
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;

signals:
    // The sound played to its end.
    void ended();
    // The engine cannot play the file; `description` is its own words.
    void failed(const QString &description);
};

// Makes the playback of one file. The caller owns the result.
using MediaPlaybackFactory = std::function<std::unique_ptr<MediaPlayback>(const QString &file)>;

// The Linux engine: QMediaPlayer with a QAudioOutput (GStreamer). The
// player, its output and every call that can wait on the sound server live
// on one engine thread: the object returned is a stand-in on the caller's
// thread (the main thread) whose calls only post work there, and whose
// position is the one the engine thread last read. A player that gets no
// answer from the engine within `systemPlaybackAnswerMs` reports a failure.
std::unique_ptr<MediaPlayback> makeSystemPlayback(const QString &file);

// Readies the engine off the main thread: GStreamer and its plugins, Qt's
// media layer with its list of sound devices, then the one output and one
// player every later sound reuses, so that a press on play only hands the
// engine a file. Once per process; returns at once. Main thread.
void prepareSystemPlayback();

inline constexpr int systemPlaybackAnswerMs = 20000;

// How long the engine may stay inside the load of one file (it normally
// returns within a second or two: the pipeline's waits are bounded) before
// it counts as stuck: the sound then moves to a fresh engine and the stuck
// one is left behind.
inline constexpr int systemPlaybackStuckMs = 5000;

// What the engine thread has made so far, for tests and benchmarks.
struct SystemPlaybackCounts
{
    int players = 0;
    int outputs = 0;
    // Media objects made on the main thread (none is).
    int madeOnMainThread = 0;
    // The output and a player are made and wait for a file.
    bool ready = false;
};
SystemPlaybackCounts systemPlaybackCounts();

// A stand-in engine for tests: nothing plays; the test moves the position,
// ends the sound or reports an error.
class ScriptedPlayback final : public MediaPlayback
{
    Q_OBJECT

public:
    explicit ScriptedPlayback(const QString &file, QObject *parent = nullptr);

    QString file() const override { return m_file; }
    void play() override;
    void pause() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override { return m_position; }

    bool isPlaying() const { return m_playing; }
    int playCalls() const { return m_playCalls; }
    // Every position asked for through setPosition, in order.
    const QList<qint64> &seeks() const { return m_seeks; }

    // Script: the sound is now at `ms` (as if it had played there).
    void advanceTo(qint64 ms) { m_position = ms; }
    void finish();
    void fail(const QString &description);

private:
    QString m_file;
    qint64 m_position = 0;
    bool m_playing = false;
    int m_playCalls = 0;
    QList<qint64> m_seeks;
};

} // namespace platform
