#include "core/DownloadItem.h"

#include <QHash>

DownloadItem::State DownloadItem::State::downloading(const DownloadProgress &progress)
{
    State state(Case::downloading);
    state.m_progress = progress;
    return state;
}

DownloadItem::State DownloadItem::State::paused(const std::optional<DownloadProgress> &progress)
{
    State state(Case::paused);
    state.m_progress = progress;
    return state;
}

DownloadItem::State DownloadItem::State::completed(const QUrl &file)
{
    State state(Case::completed);
    state.m_fileURL = file;
    return state;
}

DownloadItem::State DownloadItem::State::failed(const QString &message)
{
    State state(Case::failed);
    state.m_message = message;
    return state;
}

size_t qHash(const DownloadItem::State &state, size_t seed) noexcept
{
    seed = qHashMulti(seed, int(state.kind()), state.fileURL(), state.message());
    return state.progress() ? qHashMulti(seed, true, *state.progress()) : qHash(false, seed);
}

size_t qHash(const DownloadItem &item, size_t seed) noexcept
{
    return qHashMulti(seed, item.id, item.productId, item.productName, item.artworkURL.value_or(QUrl()), item.state);
}

size_t qHash(const DownloadTaskState &row, size_t seed) noexcept
{
    return qHashMulti(seed, row.id, row.productId, row.productName, row.type, row.progress.value_or(-1.0),
                      int(row.status), row.speedText.value_or(QString()), row.remainingText.value_or(QString()),
                      row.sizeText.value_or(QString()), row.queuePosition.value_or(-1));
}

std::optional<double> meanProgress(const QList<DownloadTaskState> &rows)
{
    double sum = 0;
    int count = 0;
    for (const DownloadTaskState &row : rows) {
        if (row.progress) {
            sum += *row.progress;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}
