/*
 * Helpers that write test audio and raw files, creating missing parent folders first. WAV files go
 * through libsndfile as 16-bit PCM, filled frame by frame from a callback, and a tone helper
 * builds on that.
 */
#pragma once

#include <cmath>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sndfile.h>

namespace hubtest {

// Writes a 16-bit WAV whose samples `value(frame, channel)` gives (-1..1).
inline bool writeWav(const QString &path, int channels, qint64 frames, int rate,
                     const std::function<float(qint64, int)> &value)
{
    // A missing parent folder would make `sf_open` fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // Only a failed open gives false; the writes below are not checked.
    if (!file)
        return false;
    // Holds up to 4096 interleaved frames, so memory stays fixed whatever `frames` is.
    std::vector<float> frame(size_t(channels) * 4096);
    qint64 at = 0;
    while (at < frames) {
        // The last pass takes what is left. For 10000 frames the passes are 4096, 4096 and 1808.
        const qint64 n = std::min<qint64>(4096, frames - at);
        for (qint64 f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                frame[size_t(f * channels + c)] = value(at + f, c);
        sf_writef_float(file, frame.data(), n);
        at += n;
    }
    sf_close(file);
    return true;
}

// A quiet tone of `seconds` at `rate`, mono.
inline bool writeTone(const QString &path, double seconds, int rate = 1000)
{
    // The frame count is rounded, so 2.5 s at 1000 Hz gives 2500 frames. Amplitude 0.3 keeps the
    // samples well inside -1..1.
    return writeWav(path, 1, qint64(std::llround(seconds * rate)), rate,
                    [](qint64 f, int) { return float(0.3 * std::sin(double(f) * 0.3)); });
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only if the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace hubtest
