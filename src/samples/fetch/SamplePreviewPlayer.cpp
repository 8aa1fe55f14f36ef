#include "samples/fetch/SamplePreviewPlayer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Cancellation.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "core/HubWorker.h"

namespace {

constexpr int tickMilliseconds = 50;
constexpr int barCount = 200;

bool sameRow(const std::optional<SampleRow> &current, const SampleRow &row)
{
    return current && current->id == row.id;
}

} // namespace

std::optional<QString> SamplePreviewPlayer::soundingFile;

SamplePreviewPlayer::SamplePreviewPlayer(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_factory(&platform::makeSystemPlayback)
{
    m_timer.setInterval(tickMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SamplePreviewPlayer::tick);
}

SamplePreviewPlayer::~SamplePreviewPlayer()
{
    if (m_loadToken)
        m_loadToken->cancel();
    stopObserving();
}

void SamplePreviewPlayer::prepareEngine()
{
    m_engineAsked = true;
    if (m_systemEngine)
        platform::prepareSystemPlayback();
}

HubPackContents &SamplePreviewPlayer::contents() const
{
    return m_services.contents ? *m_services.contents : HubPackContents::shared();
}

// --- observable state ---------------------------------------------------------

void SamplePreviewPlayer::setCurrent(const std::optional<SampleRow> &row)
{
    if (m_current == row)
        return;
    m_current = row;
    emit currentChanged();
}

void SamplePreviewPlayer::setIsPlaying(bool value)
{
    // The position is read only while it moves: a paused or ended sound
    // wakes nobody.
    if (value && m_player)
        m_timer.start();
    else if (!value)
        m_timer.stop();
    if (m_isPlaying == value)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
}

void SamplePreviewPlayer::setCurrentTime(double value)
{
    if (m_currentTime == value)
        return;
    m_currentTime = value;
    emit currentTimeChanged();
}

void SamplePreviewPlayer::setDuration(double value)
{
    if (m_duration == value)
        return;
    m_duration = value;
    emit durationChanged();
}

void SamplePreviewPlayer::setWaveform(const QList<float> &value)
{
    if (m_waveform == value)
        return;
    m_waveform = value;
    emit waveformChanged();
}

void SamplePreviewPlayer::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void SamplePreviewPlayer::setFailure(const std::optional<QString> &value)
{
    if (m_failure == value)
        return;
    m_failure = value;
    emit failureChanged();
}

void SamplePreviewPlayer::setLoops(bool loops)
{
    if (m_loops == loops)
        return;
    m_loops = loops;
    emit loopsChanged();
}

// --- operations ---------------------------------------------------------------

void SamplePreviewPlayer::play(const SampleRow &row, double startAt)
{
    if (m_loadToken)
        m_loadToken->cancel();
    m_loadToken.reset();
    stopObserving();
    setCurrent(row);
    setCurrentTime(0);
    setDuration(row.durationMs && *row.durationMs >= 1 ? double(*row.durationMs) / 1000.0 : double(row.seconds));
    setWaveform(contents().bins(row.packID, HubSamplePeaks::entryOf(row)).value_or(QList<float>()));
    setIsLoading(true);
    setIsPlaying(false);
    setFailure(std::nullopt);
    startLoad(row, startAt);
}

void SamplePreviewPlayer::startLoad(const SampleRow &row, double fraction)
{
    auto token = std::make_shared<CancellationToken>();
    m_loadToken = token;
    QPointer<SamplePreviewPlayer> self(this);
    SampleRow held = row;
    load(self, held, fraction, token);
}

bool SamplePreviewPlayer::stillFor(const SampleRow &row, const CancellationToken &token) const
{
    return !token.isCancelled() && sameRow(m_current, row);
}

QCoro::Task<void> SamplePreviewPlayer::load(QPointer<SamplePreviewPlayer> self, SampleRow row, double fraction,
                                            std::shared_ptr<CancellationToken> token)
{
    if (!self)
        co_return;
    const QString entry = HubSamplePeaks::entryOf(row);

    if (self->m_waveform.isEmpty() && row.peaksURL) {
        HubSamplePeaks &peaks = self->m_services.peaks ? *self->m_services.peaks : HubSamplePeaks::shared();
        QCoro::Task<void> asking = peaks.ensureLoaded(row);
        co_await std::move(asking);
        if (!self || !self->stillFor(row, *token))
            co_return;
        self->setWaveform(self->contents().bins(row.packID, entry).value_or(QList<float>()));
    }

    QString file;
    std::exception_ptr failure;
    try {
        const Services services = self->m_services;
        QCoro::Task<QString> finding = playbackFile(row, services);
        file = co_await std::move(finding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        HubFileLog::append(QStringLiteral("[Samples] ses acilamadi ")
                           + HubPackArchive::printable(HubSamplePeaks::nameOf(row))
                           + QStringLiteral(": ") + HubLog::redact(describe(failure)));
        if (self && self->stillFor(row, *token)) {
            self->setIsLoading(false);
            self->setFailure(message(row, failure));
        }
        co_return;
    }
    if (!self || !self->stillFor(row, *token))
        co_return;

    if (self->m_waveform.isEmpty() && isWholeOriginal(file, row)) {
        QCoro::Task<QList<float>> drawing = waveform(file, barCount);
        const QList<float> bars = co_await std::move(drawing);
        if (!self || !self->stillFor(row, *token))
            co_return;
        self->setWaveform(bars);
        self->contents().rememberBins(bars, row.packID, entry);
    }
    self->start(file, row, fraction);
}

void SamplePreviewPlayer::start(const QString &file, const SampleRow &row, double fraction)
{
    m_player = m_factory(file);
    platform::MediaPlayback *engine = m_player.get();
    // Queued: the engine may be dropped in answer, which must not happen
    // inside its own signal.
    connect(engine, &platform::MediaPlayback::ended, this, [this, engine] {
        if (m_player.get() == engine)
            didReachEnd();
    }, Qt::QueuedConnection);
    connect(engine, &platform::MediaPlayback::failed, this, [this, engine](const QString &description) {
        if (m_player.get() == engine)
            didFail(description);
    }, Qt::QueuedConnection);
    soundingFile = file;
    m_furthestMs = 0;
    setIsLoading(false);

    const std::optional<double> measured = HubPackContents::duration(file);
    if (measured && *measured > 0 && isWholeOriginal(file, row)) {
        setDuration(*measured);
        contents().rememberSeconds(*measured, row.packID, HubSamplePeaks::entryOf(row));
    }
    m_timer.start();
    if (fraction > 0 && m_duration > 0) {
        const double t = fraction * m_duration;
        engine->setPosition(qRound64(t * 1000.0));
        setCurrentTime(t);
    }
    engine->play();
    setIsPlaying(true);
}

void SamplePreviewPlayer::stopObserving()
{
    m_timer.stop();
    if (!m_player)
        return;
    if (soundingFile == m_player->file())
        soundingFile.reset();
    m_player->disconnect(this);
    m_player->pause();
    m_player.release()->deleteLater();
}

void SamplePreviewPlayer::tick()
{
    if (m_player && m_isPlaying) {
        const qint64 at = m_player->position();
        m_furthestMs = std::max(m_furthestMs, at);
        setCurrentTime(double(at) / 1000.0);
    }
}

QString SamplePreviewPlayer::noOutputText()
{
    return QStringLiteral("No sound output could be opened. Check the computer's sound settings.");
}

void SamplePreviewPlayer::didReachEnd()
{
    if (!m_player)
        return;
    // An engine that cannot open an output ends at once without moving:
    // that is a failure, not a sound played to its end.
    m_furthestMs = std::max(m_furthestMs, m_player->position());
    if (m_furthestMs <= 0 && m_duration >= 0.5) {
        didFail(QStringLiteral("the engine ended without playing (no audio output could be opened)"), noOutputText());
        return;
    }
    if (m_loops) {
        m_player->setPosition(0);
        m_player->play();
        return;
    }
    setIsPlaying(false);
    setCurrentTime(m_duration);
    if (m_current && didFinish)
        didFinish(*m_current);
}

void SamplePreviewPlayer::didFail(const QString &description, const std::optional<QString> &shown)
{
    if (!m_player || !m_current)
        return;
    const SampleRow row = *m_current;
    const QString file = m_player->file();
    stopObserving();
    HubFileLog::append(QStringLiteral("[Samples] ses acilamadi ")
                       + HubPackArchive::printable(HubSamplePeaks::nameOf(row)) + QStringLiteral(": ")
                       + HubLog::redact(description));
    // A listened copy that cannot be played is dropped so the next play
    // fetches it afresh; a library file is the user's and stays.
    // Without an output the file is not at fault and stays.
    const QString cacheFolder = QDir::cleanPath(HubPreviewCache::directory());
    if (!shown && QDir::cleanPath(QFileInfo(file).absolutePath()) == cacheFolder)
        QFile::remove(file);
    setIsPlaying(false);
    setIsLoading(false);
    setFailure(shown ? *shown : message(row, std::make_exception_ptr(std::runtime_error(description.toStdString()))));
}

void SamplePreviewPlayer::toggle(const SampleRow &row)
{
    if (!sameRow(m_current, row)) {
        play(row, 0);
        return;
    }
    if (!m_player) {
        play(row, 0);
        return;
    }
    if (m_isPlaying)
        pause();
    else
        resume();
}

void SamplePreviewPlayer::pause()
{
    if (m_player)
        m_player->pause();
    setIsPlaying(false);
}

void SamplePreviewPlayer::resume()
{
    if (!m_player) {
        if (m_current) {
            const SampleRow row = *m_current;
            play(row, 0);
        }
        return;
    }
    if (m_currentTime >= m_duration - 0.05)
        m_player->setPosition(0);
    m_player->play();
    setIsPlaying(true);
}

void SamplePreviewPlayer::seek(double fraction, const SampleRow &row)
{
    const double clamped = std::isnan(fraction) || fraction <= 0 ? 0.0 : std::min(fraction, 1.0);
    if (!sameRow(m_current, row) || !m_player || m_duration <= 0) {
        play(row, clamped);
        return;
    }
    const double t = clamped * m_duration;
    m_player->setPosition(qRound64(t * 1000.0));
    setCurrentTime(t);
    if (!m_isPlaying) {
        m_player->play();
        setIsPlaying(true);
    }
}

void SamplePreviewPlayer::stop()
{
    if (m_loadToken)
        m_loadToken->cancel();
    m_loadToken.reset();
    stopObserving();
    setCurrent(std::nullopt);
    setIsPlaying(false);
    setIsLoading(false);
    setCurrentTime(0);
    setWaveform({});
    setFailure(std::nullopt);
}

QCoro::Task<QList<float>> SamplePreviewPlayer::waveform(QString file, int bins)
{
    auto work = [file, bins] { return hubWaveformBars(file, bins); };
    QCoro::Task<QList<float>> drawing = HubWorker::run(std::move(work));
    QList<float> bars = co_await std::move(drawing);
    co_return bars;
}
