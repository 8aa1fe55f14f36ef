#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/DownloadProgress.h"
#include "downloads/ResumableDownloadTaskRunner.h"

class CancellationToken;
class Clock;
class HubNetwork;

namespace platform {
class Workspace;
}

// The downloader of installers and single files. Every transfer goes through
// a partial file (the target's name plus ".part") and resumes from it.
// Main thread only.
class DownloadService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadService)

public:
    using ProgressFn = ResumableDownloadTaskRunner::ProgressFn;
    // Checks a finished file of `size` bytes, the bytes the transfer wrote
    // to it; throws to refuse it.
    using VerifyFn = std::function<void(const QString &path, qint64 size)>;

    struct Folders
    {
        // Where installers go; never the cache folder or inside it (such a
        // folder, or none, is replaced by fallbackInstallerDirectory()).
        QString installerDirectory;
        QString cacheDirectory;
        // The user's Downloads folder and the per-user cache "Kimbet".
        static Folders standard();
    };
    // "Downloads" in the home folder.
    static QString fallbackInstallerDirectory();

    DownloadService(HubNetwork *network, Clock *clock, platform::Workspace *workspace, Folders folders,
                    QObject *parent = nullptr);

    const QString &installerDirectory() const { return m_folders.installerDirectory; }
    const QString &cacheDirectory() const { return m_folders.cacheDirectory; }

    // Downloads an installer into the installer folder and answers its path.
    // The finished partial file is checked by `verify` before it takes the
    // installer's name, so an older installer of that name stays until a
    // passing file replaces it; a refused partial file is deleted. The file
    // is never handed to anything from here: the installer folder may be
    // one others can write, so whoever installs it hands over a private
    // copy checked again (PluginInstallerDigest::checkedCopy).
    QCoro::Task<QString> downloadInstaller(QUrl from, QString productName, QString version, VerifyFn verify,
                                           ProgressFn onProgress, std::shared_ptr<CancellationToken> token);
    // Downloads one file to `destination` and answers it. A file already at
    // `destination` is replaced only once the new one is complete, and only
    // when `verify` (if given) passes it; a failed or refused download leaves
    // it as it was.
    QCoro::Task<QString> downloadFile(QUrl from, QString destination, ProgressFn onProgress,
                                      std::shared_ptr<CancellationToken> token, VerifyFn verify = {});

    static QString installerFileName(const QString &productName, const QString &version, const QUrl &sourceURL);
    static QString safeFileComponent(const QString &text);
    static QString partialPath(const QString &target) { return target + QStringLiteral(".part"); }

    // Deletes the target's partial file (and its validator); never throws.
    void deletePartialDownload(const QString &target);
    // Empties the cache folder; throws DownloadFileError.
    void clearCache();
    void openDownloadsFolder();

private:
    HubNetwork *m_network;
    Clock *m_clock;
    platform::Workspace *m_workspace;
    Folders m_folders;
};
