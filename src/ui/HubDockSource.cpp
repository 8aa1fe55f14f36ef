/*
 * Counts the active rows by status and averages their progress, each reading calling
 * activeDownloads() afresh. The fixed source records each operation in calls and applies pause,
 * resume and cancel to its own rows before emitting changed().
 */
#include "ui/HubDockSource.h"

int HubDockSource::runningDownloadTransfers() const
{
    int n = 0;
    for (const DownloadTaskState &row : activeDownloads())
        n += row.status == DownloadTaskStatus::downloading ? 1 : 0;
    return n;
}

int HubDockSource::queuedDownloadTransfers() const
{
    int n = 0;
    for (const DownloadTaskState &row : activeDownloads())
        n += row.status == DownloadTaskStatus::queued ? 1 : 0;
    return n;
}

int HubDockSource::pausedDownloadTransfers() const
{
    int n = 0;
    for (const DownloadTaskState &row : activeDownloads())
        n += row.status == DownloadTaskStatus::paused ? 1 : 0;
    return n;
}

QString HubDockSource::countsText(int running, int paused, int queued)
{
    const QString dot = QStringLiteral("  \u00b7  ");
    // The active count always shows, even at zero; paused and queued appear only when positive.
    // For example, (2, 0, 3) gives "2 ACTIVE  ·  3 QUEUED".
    QString text = QString::number(running) + QStringLiteral(" ACTIVE");
    if (paused > 0)
        text += dot + QString::number(paused) + QStringLiteral(" PAUSED");
    if (queued > 0)
        text += dot + QString::number(queued) + QStringLiteral(" QUEUED");
    return text;
}

std::optional<double> HubDockSource::overallDownloadProgress() const
{
    return meanProgress(activeDownloads());
}

void HubFixedDockSource::pauseDownload(const QString &productId)
{
    calls.append(QStringLiteral("pause:") + productId);
    for (DownloadTaskState &row : active)
        if (row.productId == productId)
            row.status = DownloadTaskStatus::paused;
    emit changed();
}

void HubFixedDockSource::resumeDownload(const QString &productId)
{
    calls.append(QStringLiteral("resume:") + productId);
    for (DownloadTaskState &row : active)
        if (row.productId == productId)
            row.status = DownloadTaskStatus::queued;
    emit changed();
}

void HubFixedDockSource::cancelDownload(const QString &productId)
{
    calls.append(QStringLiteral("cancel:") + productId);
    // Every row with that id is removed.
    active.removeIf([&](const DownloadTaskState &row) { return row.productId == productId; });
    emit changed();
}

void HubFixedDockSource::openReadyInstaller(const Product &product)
{
    // Recorded only: no row changes and no changed() signal.
    calls.append(QStringLiteral("open:") + product.id);
}

void HubFixedDockSource::revealReadyInstaller(const Product &product)
{
    calls.append(QStringLiteral("reveal:") + product.id);
}
