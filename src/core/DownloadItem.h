#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

#include "core/DownloadProgress.h"

// One entry of the download list. Only its state changes.
struct DownloadItem
{
    // Where the entry stands; two states are equal when they are the same
    // case with equal payloads. Build them with the named constructors.
    class State
    {
    public:
        enum class Case {
            queued,
            downloading,
            paused,
            completed,
            cancelled,
            failed,
        };

        static State queued() { return State(Case::queued); }
        static State downloading(const DownloadProgress &progress);
        // The partial file is kept; the last progress when one was known.
        static State paused(const std::optional<DownloadProgress> &progress = std::nullopt);
        // The location of the downloaded file.
        static State completed(const QUrl &file);
        static State cancelled() { return State(Case::cancelled); }
        // The message to show.
        static State failed(const QString &message);

        Case kind() const { return m_case; }
        // downloading: always present; paused: when known; otherwise absent.
        const std::optional<DownloadProgress> &progress() const { return m_progress; }
        const QUrl &fileURL() const { return m_fileURL; }
        const QString &message() const { return m_message; }

        bool operator==(const State &) const = default;

    private:
        explicit State(Case kind)
            : m_case(kind)
        {
        }

        Case m_case;
        std::optional<DownloadProgress> m_progress;
        QUrl m_fileURL;
        QString m_message;
    };

    QUuid id;
    QString productId;
    QString productName;
    std::optional<QUrl> artworkURL;
    State state = State::queued();

    bool operator==(const DownloadItem &) const = default;
};

size_t qHash(const DownloadItem::State &state, size_t seed = 0) noexcept;
size_t qHash(const DownloadItem &item, size_t seed = 0) noexcept;

// The status word of a download row.
enum class DownloadTaskStatus {
    queued,
    downloading,
    paused,
    completed,
    failed,
    cancelled,
};

// One row of the download dock and the downloads page, ready to draw.
struct DownloadTaskState
{
    QUuid id; // the DownloadItem the row shows
    QString productId;
    QString productName;
    QString type;
    std::optional<double> progress; // 0...1
    DownloadTaskStatus status = DownloadTaskStatus::queued;
    std::optional<QString> speedText;
    std::optional<QString> remainingText;
    std::optional<QString> sizeText;
    std::optional<qint64> queuePosition;

    bool operator==(const DownloadTaskState &) const = default;
};

size_t qHash(const DownloadTaskState &row, size_t seed = 0) noexcept;

// The mean progress of the rows that report one, or none when none does:
// what the dock's overall bar shows.
std::optional<double> meanProgress(const QList<DownloadTaskState> &rows);
