// The preview player's file lookup: library file, listened copy, store
// preview, or a listening read out of the pack archive.
#include <cmath>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubRangeReader.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "core/SampleRow.h"

namespace {

QString standard(const QString &file)
{
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

const QString previewText = QStringLiteral("This preview could not be reached. Check your connection.");

} // namespace

std::optional<QString> SamplePreviewPlayer::libraryFile(const SampleRow &row)
{
    if (!isPackFile(row))
        return std::nullopt;
    const QString file = HubPackLibrary::fileURL(row.packID, row.origin.path);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return file;
}

QStringList SamplePreviewPlayer::localCandidates(const SampleRow &row)
{
    if (!isPackFile(row))
        return {};
    return {HubPackLibrary::fileURL(row.packID, row.origin.path),
            QDir(HubPreviewCache::directory()).filePath(HubPreviewCache::entryName(row.packID, row.origin.path))};
}

std::optional<QString> SamplePreviewPlayer::localFile(const SampleRow &row)
{
    if (isPackFile(row)) {
        if (auto file = libraryFile(row))
            return file;
        if (auto copy = HubPreviewCache::existing(HubPreviewCache::entryName(row.packID, row.origin.path)))
            return copy;
    }
    if (row.previewURL)
        if (auto copy = HubPreviewCache::existing(previewName(*row.previewURL)))
            return copy;
    return std::nullopt;
}

QString SamplePreviewPlayer::previewName(const QUrl &address)
{
    const QString path = address.path(QUrl::FullyEncoded);
    const QString whole = address.scheme().toLower() + QStringLiteral("://") + address.host().toLower() + path;
    QString name = QStringLiteral("%1").arg(HubPreviewCache::stableHash(whole), 16, 16, QLatin1Char('0'));
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
        const QString extension = last.mid(dot + 1).toLower();
        if (plain.match(extension).hasMatch())
            name += QLatin1Char('.') + extension;
    }
    return name;
}

QString SamplePreviewPlayer::namedForDrag(const QUrl &address, const QString &cached)
{
    QString name = address.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.size() > 200)
        return cached;
    const QString hash = previewName(address).section(QLatin1Char('.'), 0, 0);
    // Hidden, so the cache's trim never counts it.
    const QString folder = QDir(HubPreviewCache::directory()).filePath(QStringLiteral(".named/") + hash);
    if (!QDir().mkpath(folder))
        return cached;
    const QString target = QDir(folder).filePath(name);
    const QFileInfo there(target);
    const QFileInfo source(cached);
    if (there.exists() && !there.isSymLink() && there.isFile() && there.size() == source.size())
        return target;
    // Whatever lies there is replaced, never written through.
    QFile::remove(target);
    if (::link(QFile::encodeName(cached).constData(), QFile::encodeName(target).constData()) == 0)
        return target;
    if (QFile::copy(cached, target))
        return target;
    return cached;
}

QCoro::Task<QString> SamplePreviewPlayer::playbackFile(SampleRow row, Services services)
{
    if (auto file = libraryFile(row))
        co_return *file;
    const QString entryName = isPackFile(row) ? HubPreviewCache::entryName(row.packID, row.origin.path) : QString();
    if (isPackFile(row))
        if (auto copy = HubPreviewCache::existing(entryName))
            co_return *copy;

    if (!row.previewURL) {
        if (!isPackFile(row) || !services.fetcher)
            throw HubURLError(HubURLError::Kind::badURL);
        QPointer<HubSampleFetcher> fetcher(services.fetcher);
        const QString pack = row.packID;
        const QString path = row.origin.path;
        QCoro::Task<QByteArray> reading = fetcher->audioForListening(pack, path);
        const QByteArray data = co_await std::move(reading);
        co_return HubPreviewCache::store(data, entryName, soundingFile);
    }

    const QString name = previewName(*row.previewURL);
    if (auto copy = HubPreviewCache::existing(name))
        co_return *copy;
    QPointer<HubNetwork> network(services.network);
    if (!network)
        throw HubURLError(HubURLError::Kind::badURL);
    HttpRequest request;
    request.url = *row.previewURL;
    request.ignoreCaches = false;
    const HttpAnswer answer = co_await network->send(request);
    if (answer.statusCode < 200 || answer.statusCode > 299)
        throw HubURLError(HubURLError::Kind::badServerResponse);

    // Into a hidden temporary file of the cache folder (the trim never
    // counts hidden files), then moved in under its name.
    const QString folder = HubPreviewCache::directory();
    if (!QDir().mkpath(folder))
        throw HubPackArchive::FileError(QStringLiteral("klasor olusturulamadi: ") + folder);
    const QString temporary = QDir(folder).filePath(QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                    + QStringLiteral(".part"));
    {
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly) || out.write(answer.body) != answer.body.size() || !out.flush()) {
            out.close();
            QFile::remove(temporary);
            throw HubPackArchive::FileError(QStringLiteral("yazilamadi: ") + temporary);
        }
    }
    try {
        co_return HubPreviewCache::adopt(temporary, name, soundingFile);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

bool SamplePreviewPlayer::isWholeOriginal(const QString &file, const SampleRow &row)
{
    const QString wanted = standard(file);
    if (auto library = libraryFile(row); library && standard(*library) == wanted)
        return true;
    if (isPackFile(row))
        if (auto copy = HubPreviewCache::existing(HubPreviewCache::entryName(row.packID, row.origin.path));
            copy && standard(*copy) == wanted)
            return true;
    if (!row.durationMs || *row.durationMs < 1)
        return false;
    const std::optional<double> measured = HubPackContents::duration(file);
    if (!measured)
        return false;
    const double expected = double(*row.durationMs) / 1000.0;
    return std::fabs(*measured - expected) <= std::max(expected * 0.02, 0.25);
}

QString SamplePreviewPlayer::message(const SampleRow &row, const std::exception_ptr &)
{
    if (!isPackFile(row))
        return previewText;
    if (!localFile(row) && row.hasPreview())
        return previewText;
    if (!HubPackLibrary::downloadedArchive(row.packID))
        return QStringLiteral("This sound could not be reached. Check your connection.");
    return QStringLiteral("This file could not be taken out of the pack archive.");
}

QString SamplePreviewPlayer::describe(const std::exception_ptr &error)
{
    return HubSampleFetcher::describe(error);
}
