#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/DownloadProgress.h"

class CancellationToken;
class Clock;
class HubNetwork;
class QNetworkReply;

// The error of an answer whose status lies outside 200 to 299.
class DownloadHTTPError final : public std::exception
{
public:
    explicit DownloadHTTPError(int statusCode);
    int statusCode() const { return m_statusCode; }
    // "HTTP " and the code.
    QString description() const { return QStringLiteral("HTTP ") + QString::number(m_statusCode); }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    int m_statusCode;
    QByteArray m_utf8;
};

// A file-system failure of a transfer (the partial file cannot be opened,
// written or reset, or a folder stands where a file is expected).
class DownloadFileError final : public std::exception
{
public:
    explicit DownloadFileError(const QString &description);
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// An answer that cannot be used: a redirection without a usable address, too
// many redirections, or a body shorter than its announced length.
class DownloadResponseError final : public std::exception
{
public:
    explicit DownloadResponseError(const QString &description);
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// One resumable transfer into a partial file. Resumes from the partial file's
// size with "Range", guarded by "If-Range" with the validator the first
// answer gave (its strong ETag, else its Last-Modified), which is kept in a
// hidden file beside the partial file; a partial file without a validator is
// never resumed (it may belong to another version of the file) but started
// over. Bytes go to the file as they arrive; the answer is never held in
// memory. The partial file is created exclusively and reopened only when it
// is a plain file: a link at its name is removed, never followed.
//
// The transfer is complete only when the file reaches the whole size the
// answer named: a 206 must run on to the total its "Content-Range" gives (a
// range that ends before it is followed by a request for the rest), and a
// body shorter than announced fails as a TransportError. A body that passes
// the announced size or `maximumBytes` is cut off: the transfer fails as
// TransportError::Kind::tooLarge and the partial file is removed. Main
// thread only.
class ResumableDownloadTaskRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResumableDownloadTaskRunner)

public:
    using ProgressFn = std::function<void(const DownloadProgress &)>;

    // Runs one transfer from `url` into `partialPath`, of at most
    // `maximumBytes` when positive. Throws DownloadHTTPError,
    // DownloadFileError, DownloadResponseError, TransportError,
    // UnsupportedAddress, or OperationCancelled when `token` was cancelled
    // (the partial file keeps what was written and is closed before cancel()
    // returns). Answers the size of the complete file: the bytes the transfer
    // wrote to it, resumed ones included.
    static QCoro::Task<qint64> download(HubNetwork *network, Clock *clock, QUrl url, QString partialPath,
                                      ProgressFn onProgress, std::shared_ptr<CancellationToken> token,
                                      qint64 maximumBytes = -1);

    // The hidden file beside a partial file that keeps its validator.
    static QString validatorPath(const QString &partialPath);
    // Deletes a partial file and its validator; false (and an error text)
    // when something stood in the way.
    static bool removePartial(const QString &partialPath, QString *error = nullptr);

    // Stops the transfer at once; the wait ends with OperationCancelled.
    void cancel();

    // Bytes read per chunk from the socket.
    static constexpr qint64 readBufferBytes = 1024 * 1024;
    static constexpr int transferTimeoutMs = 60000;
    static constexpr int maximumRedirections = 10;
    // Requests for the rest after ranges that ended before the whole file.
    static constexpr int maximumContinuations = 8;

signals:
    void finished();

private:
    ResumableDownloadTaskRunner(HubNetwork *network, Clock *clock, QString partialPath, ProgressFn onProgress);
    void start(const QUrl &url, bool ranged);
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void closeReply();
    void deliver(std::exception_ptr error);
    bool openFile(bool reset);
    void writeValidator(const QNetworkReply *reply);
    // Starts over without a range: after a 416 (`refused`) or a range that
    // does not continue the partial file; a second time fails.
    void restartFromZero(const QUrl &url, bool refused);
    // Ends the transfer as too large and removes the partial file.
    void failTooLarge(qint64 limit);
    // Asks for the bytes after the partial file once a range ended early.
    void continueAfterShortRange();

    HubNetwork *m_network;
    Clock *m_clock;
    QString m_partialPath;
    ProgressFn m_onProgress;

    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QUrl m_originalUrl;
    int m_hops = 0;
    bool m_headHandled = false;
    bool m_ranged = false;
    bool m_retriedFromZero = false;
    qint64 m_initialBytes = 0;
    qint64 m_resumeFrom = 0; // where the current ranged request starts
    qint64 m_downloadedBytes = 0;
    qint64 m_maximumBytes = -1;
    int m_continuations = 0;
    QString m_fileError;
    std::optional<qint64> m_totalBytes;   // the whole file, when named
    std::optional<qint64> m_expectedEnd;  // where the current answer's body ends
    std::chrono::milliseconds m_start{0};

    bool m_delivered = false;
    std::exception_ptr m_outcome;
};
