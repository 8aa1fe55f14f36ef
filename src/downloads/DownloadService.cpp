#include "downloads/DownloadService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Cancellation.h"
#include "core/HubLog.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "core/FailureText.h"

namespace {

// Removes a regular file or link at `path`; a folder there is an error.
void removeFileAt(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() && !info.isSymLink())
        throw DownloadFileError(QStringLiteral("A folder stands at ") + path);
    QFile file(path);
    if (!file.remove())
        throw DownloadFileError(file.errorString());
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw DownloadFileError(QStringLiteral("The folder could not be created: ") + path);
}

void moveIntoPlace(const QString &from, const QString &to)
{
    removeFileAt(to);
    if (!QFile::rename(from, to))
        throw DownloadFileError(QStringLiteral("The finished file could not be moved to ") + to);
}

// True when `path` is `folder` or lies inside it (by their clean absolute
// paths, links resolved where they exist).
bool isWithin(const QString &path, const QString &folder)
{
    const auto resolved = [](const QString &p) {
        const QString canonical = QFileInfo(p).canonicalFilePath();
        return QDir::cleanPath(canonical.isEmpty() ? QFileInfo(p).absoluteFilePath() : canonical);
    };
    const QString a = resolved(path);
    const QString b = resolved(folder);
    return a == b || a.startsWith(b + QLatin1Char('/'));
}

} // namespace

DownloadService::Folders DownloadService::Folders::standard()
{
    return Folders{platform::Paths::downloads(), QDir(platform::Paths::caches()).filePath(QStringLiteral("Kimbet"))};
}

QString DownloadService::fallbackInstallerDirectory()
{
    return QDir(platform::Paths::home()).filePath(QStringLiteral("Downloads"));
}

DownloadService::DownloadService(HubNetwork *network, Clock *clock, platform::Workspace *workspace, Folders folders,
                                 QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock)
    , m_workspace(workspace)
    , m_folders(std::move(folders))
{
    // Installers never live where CLEAR CACHE empties: without a Downloads
    // folder of its own (or with one inside the cache) they go to ~/Downloads,
    // made when the first one arrives.
    if (m_folders.installerDirectory.isEmpty()
        || (!m_folders.cacheDirectory.isEmpty() && isWithin(m_folders.installerDirectory, m_folders.cacheDirectory)))
        m_folders.installerDirectory = fallbackInstallerDirectory();
}

QString DownloadService::safeFileComponent(const QString &text)
{
    QString out = text;
    for (const QChar c : {u'/', u'\\', u'?', u'%', u'*', u'|', u'"', u'<', u'>', u':'})
        out.replace(c, u'-');
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Kimbet") : out;
}

QString DownloadService::installerFileName(const QString &productName, const QString &version, const QUrl &sourceURL)
{
    const QString extension = QFileInfo(sourceURL.path()).suffix().trimmed();
    // A name that is all dots (".deb") has no suffix of its own; without one
    // the file is taken for this platform's installer package.
    const QString ext = extension.isEmpty() ? QStringLiteral("deb") : extension.toLower();
    return safeFileComponent(productName) + QStringLiteral("-") + safeFileComponent(version) + QStringLiteral(".")
        + ext;
}

QCoro::Task<QString> DownloadService::downloadInstaller(QUrl from, QString productName, QString version,
                                                        VerifyFn verify, ProgressFn onProgress,
                                                        std::shared_ptr<CancellationToken> token)
{
    HubFileLog::append(QStringLiteral("Installer URL: ") + HubLog::redact(from.toString()));
    makeFolder(m_folders.installerDirectory);
    const QString target = QDir(m_folders.installerDirectory).filePath(installerFileName(productName, version, from));
    const QString partial = partialPath(target);
    HubFileLog::append(QStringLiteral("Installer destination path: ") + target);
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
        throw DownloadFileError(QStringLiteral("A folder stands at ") + target);

    std::exception_ptr failure;
    try {
        HubNetwork *network = m_network;
        Clock *clock = m_clock;
        const qint64 size = co_await ResumableDownloadTaskRunner::download(network, clock, from, partial, onProgress, token);
        if (token && token->isCancelled())
            throw OperationCancelled();
        if (verify) {
            try {
                verify(partial, size);
            } catch (...) {
                ResumableDownloadTaskRunner::removePartial(partial);
                HubFileLog::append(QStringLiteral("Installer refused by its check, file deleted: ")
                                   + QFileInfo(target).fileName());
                throw;
            }
        }
        moveIntoPlace(partial, target);
        ResumableDownloadTaskRunner::removePartial(partial);
        HubFileLog::append(QStringLiteral("Downloaded file exists: ")
                           + (QFileInfo::exists(target) ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isOperationCancelled(failure))
            HubFileLog::append(QStringLiteral("Installer download error: ") + failureText(failure, QStringLiteral("unknown error")));
        std::rethrow_exception(failure);
    }
    co_return target;
}

QCoro::Task<QString> DownloadService::downloadFile(QUrl from, QString destination, ProgressFn onProgress,
                                                   std::shared_ptr<CancellationToken> token, VerifyFn verify)
{
    HubFileLog::append(QStringLiteral("Download file URL: ") + HubLog::redact(from.toString()));
    HubFileLog::append(QStringLiteral("User destination path: ") + destination);
    makeFolder(QFileInfo(destination).absolutePath());
    const QString partial = partialPath(destination);
    // The file already there (an earlier download) stays until the new one
    // is complete and takes its place.
    if (QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink())
        throw DownloadFileError(QStringLiteral("A folder stands at ") + destination);
    std::exception_ptr failure;
    try {
        HubNetwork *network = m_network;
        Clock *clock = m_clock;
        const qint64 size = co_await ResumableDownloadTaskRunner::download(network, clock, from, partial, onProgress, token);
        if (token && token->isCancelled())
            throw OperationCancelled();
        if (verify) {
            try {
                verify(partial, size);
            } catch (...) {
                ResumableDownloadTaskRunner::removePartial(partial);
                throw;
            }
        }
        moveIntoPlace(partial, destination);
        ResumableDownloadTaskRunner::removePartial(partial);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isOperationCancelled(failure)) {
            HubFileLog::append(QStringLiteral("[Download] failed error: ") + failureText(failure, QStringLiteral("unknown error")));
            HubFileLog::append(QStringLiteral("[Download] url: ") + HubLog::redact(from.toString()));
            HubFileLog::append(QStringLiteral("[Download] destination: ") + destination);
        }
        std::rethrow_exception(failure);
    }
    co_return destination;
}

void DownloadService::deletePartialDownload(const QString &target)
{
    QString error;
    if (!ResumableDownloadTaskRunner::removePartial(partialPath(target), &error))
        HubFileLog::append(QStringLiteral("[Download] partial delete failed: ") + error);
}

void DownloadService::clearCache()
{
    const QFileInfo info(m_folders.cacheDirectory);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir(m_folders.cacheDirectory).removeRecursively())
                throw DownloadFileError(QStringLiteral("The cache folder could not be removed."));
        } else {
            removeFileAt(m_folders.cacheDirectory);
        }
    }
    makeFolder(m_folders.cacheDirectory);
}

void DownloadService::openDownloadsFolder()
{
    if (!QDir().mkpath(m_folders.installerDirectory)) {
        HubFileLog::append(QStringLiteral("Open downloads folder failed: the folder could not be created"));
        return;
    }
    m_workspace->openPath(m_folders.installerDirectory);
}
