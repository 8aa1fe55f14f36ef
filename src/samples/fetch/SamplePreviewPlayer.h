#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/SampleRow.h"
#include "platform/MediaPlayback.h"

class CancellationToken;
class HubNetwork;
class HubPackContents;
class HubSampleFetcher;
class HubSamplePeaks;

// Plays one sample at a time for auditioning: finds a file for the row
// (library, listened copy, store preview, or a listening read out of the
// pack archive), shows its bars, and plays it with a position views follow
// every 0.05 s. One instance per signed-in window. Main thread.
class SamplePreviewPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SamplePreviewPlayer)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool loops READ loops WRITE setLoops NOTIFY loopsChanged)

public:
    // The dynamic property under which a window publishes its one player.
    static constexpr const char *windowPropertyName = "hubPreviewPlayer";
    // Where the lookups reach the network and the stores.
    struct Services
    {
        HubSampleFetcher *fetcher = nullptr;
        HubNetwork *network = nullptr;
        HubPackContents *contents = nullptr; // the shared store when none
        HubSamplePeaks *peaks = nullptr;     // the shared loader when none
    };

    explicit SamplePreviewPlayer(const Services &services, QObject *parent = nullptr);
    ~SamplePreviewPlayer() override;

    // The media engine (the system one unless set).
    void setPlaybackFactory(platform::MediaPlaybackFactory factory)
    {
        m_factory = std::move(factory);
        m_systemEngine = false;
    }
    // Readies the system engine in the background, so that the first
    // preview does not hold the main thread while it sets itself up. The
    // lists ask when a person reaches for a sound (the pointer over a row,
    // the keyboard in a list): the engine holds some 11 MB, which a visit
    // that plays nothing never needs.
    void prepareEngine();
    bool engineAsked() const { return m_engineAsked; }

    const std::optional<SampleRow> &current() const { return m_current; }
    bool isPlaying() const { return m_isPlaying; }
    // Whether the position is being read (only while a sound plays).
    bool isTicking() const { return m_timer.isActive(); }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const QList<float> &waveform() const { return m_waveform; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &failure() const { return m_failure; }
    bool loops() const { return m_loops; }
    void setLoops(bool loops);
    // Called with the row when a sound ends without looping.
    std::function<void(const SampleRow &)> didFinish;
    // The engine of the current file (tests script the stand-in through it).
    platform::MediaPlayback *playback() const { return m_player.get(); }

    void play(const SampleRow &row, double startAt = 0);
    void toggle(const SampleRow &row);
    void pause();
    void resume();
    void seek(double fraction, const SampleRow &row);
    void stop();

    // --- file lookup ---------------------------------------------------------

    // The file the media player holds, from the start of playback until the
    // player is dropped; the preview cache never trims it.
    static std::optional<QString> soundingFile;

    static std::optional<QString> libraryFile(const SampleRow &row);
    static QStringList localCandidates(const SampleRow &row);
    static std::optional<QString> localFile(const SampleRow &row);
    // The listened copy's name of a store preview address: the cache's hash of
    // scheme, host and path in 16 hex digits, plus the lower-case extension
    // when it is 1 to 8 letters or digits.
    static QString previewName(const QUrl &address);
    // The cached preview under the name a drag shows (the address's last
    // path component): a hard link, else a copy, in a folder of its own
    // named by the cache's hash, so two addresses that end alike never meet.
    // The cached file itself when no such name can be made.
    static QString namedForDrag(const QUrl &address, const QString &cached);
    // The file to play, fetched or downloaded when needed. Throws the
    // fetcher's errors, HubPackArchive::FileError, TransportError, HubURLError.
    static QCoro::Task<QString> playbackFile(SampleRow row, Services services);
    static bool isWholeOriginal(const QString &file, const SampleRow &row);
    static QString message(const SampleRow &row, const std::exception_ptr &error);
    // What the row shows when the engine could not start the sound (no
    // audio output could be opened).
    static QString noOutputText();
    // The error's own words, as the log shows them.
    static QString describe(const std::exception_ptr &error);

    // Bars of a sound file, off the main thread; empty on any failure.
    static QCoro::Task<QList<float>> waveform(QString file, int bins);

signals:
    void currentChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void waveformChanged();
    void isLoadingChanged();
    void failureChanged();
    void loopsChanged();

public:
    // Internal: the load task (SamplePreviewPlayer.cpp).
    static QCoro::Task<void> load(QPointer<SamplePreviewPlayer> self, SampleRow row, double fraction,
                                  std::shared_ptr<CancellationToken> token);

private:
    void startLoad(const SampleRow &row, double fraction);
    bool stillFor(const SampleRow &row, const CancellationToken &token) const;
    void start(const QString &file, const SampleRow &row, double fraction);
    void stopObserving();
    void didReachEnd();
    void didFail(const QString &description, const std::optional<QString> &shown = std::nullopt);
    void tick();
    HubPackContents &contents() const;

    void setCurrent(const std::optional<SampleRow> &row);
    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setWaveform(const QList<float> &value);
    void setIsLoading(bool value);
    void setFailure(const std::optional<QString> &value);

    Services m_services;
    platform::MediaPlaybackFactory m_factory;
    bool m_systemEngine = true;
    bool m_engineAsked = false;
    std::optional<SampleRow> m_current;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    QList<float> m_waveform;
    bool m_isLoading = false;
    std::optional<QString> m_failure;
    bool m_loops = false;
    std::unique_ptr<platform::MediaPlayback> m_player;
    QTimer m_timer;
    std::shared_ptr<CancellationToken> m_loadToken;
    // The furthest position the engine reported since it started (ms).
    qint64 m_furthestMs = 0;
};
