#include "core/DownloadProgress.h"

#include <algorithm>
#include <cmath>

#include <QHash>

#include "core/NumberText.h"

namespace {

constexpr double bytesPerMB = 1'048'576.0;
constexpr double bytesPerKB = 1'024.0;
constexpr double megabyteSpeedThreshold = 921'600.0; // 900 KB/s

QString megabytes(qint64 bytes)
{
    return fixedDecimalText(double(bytes) / bytesPerMB, 1);
}

template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace

QString DownloadProgress::sizeText() const
{
    if (!totalBytes || *totalBytes < 1)
        return megabytes(downloadedBytes) + QStringLiteral(" MB downloaded");
    return megabytes(downloadedBytes) + QStringLiteral(" MB / ") + megabytes(*totalBytes) + QStringLiteral(" MB");
}

QString DownloadProgress::speedText() const
{
    // Written as "not at least 1" so that NaN also gives no text.
    if (!(speedBytesPerSecond >= 1))
        return QString();
    if (speedBytesPerSecond < megabyteSpeedThreshold)
        return QString::number(qint64(std::round(speedBytesPerSecond / bytesPerKB))) + QStringLiteral(" KB/s");
    return fixedDecimalText(speedBytesPerSecond / bytesPerMB, 1) + QStringLiteral(" MB/s");
}

QString DownloadProgress::remainingText() const
{
    // A value that is not a finite number is as good as no estimate; the
    // producer never sends one, but a wild double must not reach the cast.
    if (!estimatedSecondsRemaining || !std::isfinite(*estimatedSecondsRemaining))
        return QStringLiteral("Estimating...");
    constexpr double largest = 9.0e15; // whole seconds stay exact in a double
    const double rounded = std::round(std::clamp(*estimatedSecondsRemaining, 0.0, largest));
    const qint64 seconds = qint64(rounded);
    return QString::asprintf("%02lld:%02lld remaining", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60));
}

size_t qHash(const DownloadProgress &progress, size_t seed) noexcept
{
    seed = qHashMulti(seed, progress.downloadedBytes, progress.speedBytesPerSecond);
    seed = hashOptional(progress.totalBytes, seed);
    return hashOptional(progress.estimatedSecondsRemaining, seed);
}

std::optional<double> DownloadProgress::fraction() const
{
    if (!totalBytes || *totalBytes < 1)
        return std::nullopt;
    return std::clamp(double(downloadedBytes) / double(*totalBytes), 0.0, 1.0);
}
