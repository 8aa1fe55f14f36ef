#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/BankManifestResponse.h"

class APIClient;
class CancellationToken;
class Clock;
class HubNetwork;

// Where a product's content files live: Application Support, "Kimbet", one
// folder per lower-cased product id. A listed file lies directly in it. While
// it transfers it lies in the product's staging folder (Application Support,
// "Kimbet Partial", the same lower-cased id), named after the digest of its
// listed name, so no listed name can meet a partial file or its validator.
class ProductContentLocation final
{
public:
    ProductContentLocation() = delete;

    // The folder; empty when the lower-cased id cannot be one folder name.
    static QString directory(const QString &productId);
    // The folder, created with its missing parents. Throws ContentError
    // (downloadFailed) for an id that cannot be a folder name, and
    // DownloadFileError when the folder cannot be made.
    static QString ensureDirectory(const QString &productId);
    // A name usable as one path component: not empty, ".", "..", and without
    // "/", "\" or NUL.
    static bool isSafeComponent(const QString &name);
    // The staging folder of partial files; empty as directory() is.
    static QString stagingDirectory(const QString &productId);
    // The partial file of listed `file` in `stagingFolder`: the SHA-256 of the
    // name in hexadecimal, plus ".part".
    static QString partialPath(const QString &stagingFolder, const QString &file);
};

// The progress of one product's content download.
struct ContentDownloadProgress
{
    QString product;
    QString bankId;
    int fileIndex = 0;
    int fileCount = 0;
    qint64 received = 0;
    qint64 total = 0;
    double bytesPerSecond = 0;
    std::optional<int> etaSeconds;
    bool isVerifying = false;
    bool operator==(const ContentDownloadProgress &) const = default;
};

// One file transfer into a partial file, resumed from its size with "Range"
// guarded by "If-Range" (the queue's transfer). Reports at most every 0.2 s;
// a file may take at most a day on the clock, and no more bytes than its
// expected size when that is known (beyond it the transfer is cut off, the
// partial file removed). Main thread only.
class ResumableDownload final
{
public:
    using ProgressFn = std::function<void(qint64 received, double bytesPerSecond, std::optional<int> etaSeconds)>;

    ResumableDownload(HubNetwork *network, Clock *clock, QString partPath, qint64 expectedSize, ProgressFn onProgress);
    // Throws ContentError (downloadFailed) or OperationCancelled.
    QCoro::Task<void> start(QUrl url, std::shared_ptr<CancellationToken> token);

    // The size of a file; 0 when it is missing or cannot be read.
    static qint64 fileSize(const QString &path);

    static constexpr std::chrono::milliseconds reportInterval{200};
    static constexpr std::chrono::milliseconds fileTimeLimit{86400LL * 1000};

private:
    HubNetwork *m_network;
    Clock *m_clock;
    QString m_partPath;
    qint64 m_expectedSize;
    ProgressFn m_onProgress;
};

// One content download over a product's bank list: every listed file not yet
// complete in the product's folder, smallest first, each checked against its
// listed size and digest before it takes its name. Main thread only.
class ContentDownloadService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentDownloadService)

public:
    using ProgressFn = std::function<void(const ContentDownloadProgress &)>;

    ContentDownloadService(APIClient *api, HubNetwork *network, Clock *clock, QObject *parent = nullptr);
    // Cancels the active run: its waits end with a cancellation, and its
    // coroutine, which may resume after this object has gone, finds it gone
    // and touches nothing of it.
    ~ContentDownloadService() override;

    // Runs the download; returns when every listed file is complete, or
    // throws the first failure. A call while a run is active returns at once.
    QCoro::Task<void> download(QString product, ProgressFn onProgress);
    // Stops the active run; it ends with a cancellation (or the bank-list
    // request's failure while that is outstanding).
    void cancel();
    bool isRunning() const { return m_activeTask != nullptr; }
    const ContentDownloadProgress &progress() const { return m_progress; }

    // Whether a listed file is complete in `folder` (size only). A file name
    // that is not one safe path component never is.
    static bool isComplete(const BankManifestEntry &entry, const QString &folder);

private:
    QCoro::Task<void> run(std::shared_ptr<CancellationToken> token);
    void report();
    static void assertIntegrity(const QString &partPath, const BankManifestEntry &entry);

    APIClient *m_api;
    HubNetwork *m_network;
    Clock *m_clock;
    std::shared_ptr<CancellationToken> m_activeTask;
    ContentDownloadProgress m_progress;
    ProgressFn m_onProgress;
};
