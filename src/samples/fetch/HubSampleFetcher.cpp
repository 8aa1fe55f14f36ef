#include "samples/fetch/HubSampleFetcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/Cancellation.h"
#include "core/HubLog.h"
#include "core/NetworkWait.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubRangeReader.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "core/HubWorker.h"
#include "core/PathNames.h"
#include "core/FailureText.h"

namespace {

// "pack / file" as a log line carries it, control characters spelled out:
// both names come from the backend and the archive.
QString logName(const QString &pack, const QString &name)
{
    return HubPackArchive::printable(pack + QStringLiteral(" / ") + name);
}

QString ms(qint64 value)
{
    return QString::number(value);
}


// Copies a listened copy into the library through a hidden temporary file
// renamed into place, so a partial copy never stands there as the sample.
QString copyInto(const QString &source, const QString &target)
{
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        throw HubPackArchive::FileError(QStringLiteral("klasor olusturulamadi: ") + parent);
    const QString temporary = parent + QStringLiteral("/.")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(".part");
    QFile in(source);
    if (!in.copy(temporary))
        throw HubPackArchive::FileError(in.errorString());
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        QFile::remove(temporary);
        throw HubPackArchive::FileError(QString::fromLocal8Bit(std::strerror(error)));
    }
    return target;
}

} // namespace

QString HubSampleFetcher::describe(const std::exception_ptr &error)
{
    return failureUserText(error, QStringLiteral("?"));
}

HubSampleFetcher::HubSampleFetcher(HubRemotePackArchive *archive, QObject *parent)
    : QObject(parent)
    , m_archive(archive)
{
    m_time.start();
}

void HubSampleFetcher::setStores(HubPackContents *contents, HubPackDirectory *directory)
{
    m_contents = contents;
    m_directory = directory;
}

HubPackContents &HubSampleFetcher::contents() const
{
    return m_contents ? *m_contents : HubPackContents::shared();
}

HubPackDirectory &HubSampleFetcher::directory() const
{
    return m_directory ? *m_directory : HubPackDirectory::shared();
}

std::optional<HubSampleFetcher::Phase> HubSampleFetcher::phase(const QString &pack, const QString &file) const
{
    const auto found = m_phases.constFind(sampleKey(pack, file));
    if (found == m_phases.cend())
        return std::nullopt;
    return *found;
}

void HubSampleFetcher::setPhase(const QString &key, const std::optional<Phase> &phase)
{
    const auto found = m_phases.find(key);
    if (!phase) {
        if (found == m_phases.end())
            return;
        m_phases.erase(found);
    } else if (found != m_phases.end()) {
        if (*found == *phase)
            return;
        *found = *phase;
    } else {
        m_phases.insert(key, *phase);
    }
    emit phaseChanged(key);
    emit phasesChanged();
}

void HubSampleFetcher::clearFailure(const QString &pack, const QString &file)
{
    const QString key = sampleKey(pack, file);
    const auto found = m_phases.constFind(key);
    if (found != m_phases.cend() && found->kind == Phase::Kind::failed)
        setPhase(key, std::nullopt);
}

QString HubSampleFetcher::message(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.kind() == APIError::Kind::backendResponse && e.statusCode() == 403)
            return QStringLiteral("This pack is not on your account any more.");
        if (e.kind() == APIError::Kind::unauthorized)
            return QStringLiteral("Sign in again to download this sample.");
    } catch (const HubRangeReader::Failure &e) {
        return e.description();
    } catch (const HubPackArchive::Failure &e) {
        return e.description();
    } catch (const HubRemotePackArchive::Failure &e) {
        return e.description();
    } catch (...) {
    }
    return QStringLiteral("This sample could not be downloaded. Check your connection.");
}

QString HubSampleFetcher::endpointOf(const QString &pack) const
{
    if (!m_client || !m_archive)
        throw HubRemotePackArchive::Failure::noEndpoint(pack);
    const auto index = directory().pack(pack);
    if (!index || !index->downloadEndpoint || index->downloadEndpoint->isEmpty())
        throw HubRemotePackArchive::Failure::noEndpoint(pack);
    return *index->downloadEndpoint;
}

// ---------------------------------------------------------------------------
// Library fetches

namespace {

// The detached halves of file() and audioForListening(): they run to their
// end whoever still waits, and settle the shared promise.
QCoro::Task<void> runFetch(QPointer<HubSampleFetcher> self, QString lp, QString path, QString key, qint64 pressed,
                           std::shared_ptr<QPromise<QString>> promise);
QCoro::Task<void> runListen(QPointer<HubSampleFetcher> self, QString lp, QString path, QString key,
                            std::shared_ptr<QPromise<QByteArray>> promise);

} // namespace

// Plain functions, not coroutines: the detached coroutine is started from
// here so that no temporary argument of it lives in a coroutine body.
void HubSampleFetcher::startFetch(const QString &lp, const QString &path, const QString &key, qint64 pressed,
                                  const std::shared_ptr<QPromise<QString>> &promise)
{
    runFetch(QPointer<HubSampleFetcher>(this), lp, path, key, pressed, promise);
}

void HubSampleFetcher::startListen(const QString &lp, const QString &path, const QString &key,
                                   const std::shared_ptr<QPromise<QByteArray>> &promise)
{
    runListen(QPointer<HubSampleFetcher>(this), lp, path, key, promise);
}

void HubSampleFetcher::finishFetch(const QString &lp, const QString &path, const QString &key, qint64 pressed,
                                   const QString &url, const std::exception_ptr &error,
                                   const std::shared_ptr<QPromise<QString>> &promise)
{
    m_tasks.remove(key);
    if (!error) {
        setPhase(key, std::nullopt);
        contents().noteOnDisk(lp, path);
        HubFileLog::append(QStringLiteral("[Get] ") + HubPackArchive::printable(key)
                           + QStringLiteral(": satir IN LIBRARY (DRAG), tikdan sonra ")
                           + ms(m_time.elapsed() - pressed) + QStringLiteral(" ms"));
        promise->addResult(url);
    } else {
        setPhase(key, Phase::failed(message(error)));
        HubFileLog::append(QStringLiteral("[SampleFetch] ") + logName(lp, lastComponent(path))
                           + QStringLiteral(": alinamadi: ") + HubLog::redact(describe(error)));
        promise->setException(error);
    }
    emit tasksChanged();
    promise->finish();
}

void HubSampleFetcher::finishListen(const QString &key)
{
    m_listens.remove(key);
    emit listensChanged();
}

namespace {

QCoro::Task<void> runFetch(QPointer<HubSampleFetcher> self, QString lp, QString path, QString key, qint64 pressed,
                           std::shared_ptr<QPromise<QString>> promise)
{
    QString url;
    std::exception_ptr error;
    try {
        auto fetching = self->fetch(lp, path, key, pressed);
        url = co_await std::move(fetching);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        promise->setException(std::make_exception_ptr(OperationCancelled()));
        promise->finish();
        co_return;
    }
    self->finishFetch(lp, path, key, pressed, url, error, promise);
}

QCoro::Task<void> runListen(QPointer<HubSampleFetcher> self, QString lp, QString path, QString key,
                            std::shared_ptr<QPromise<QByteArray>> promise)
{
    QByteArray bytes;
    std::exception_ptr error;
    try {
        auto reading = self->readForListening(lp, path);
        bytes = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        self->finishListen(key);
    else if (!error)
        error = std::make_exception_ptr(OperationCancelled());
    if (error)
        promise->setException(error);
    else
        promise->addResult(bytes);
    promise->finish();
}

} // namespace

QCoro::Task<QString> HubSampleFetcher::file(QString pack, QString path)
{
    const QString lp = pack.toLower();
    const QString key = sampleKey(pack, path);

    // Door 1: the library file itself. No phase, no log.
    if (HubPackArchive::isSafeEntryPath(path)) {
        const QString target = HubPackLibrary::fileURL(lp, path);
        if (QFileInfo(target).isFile()) {
            contents().noteOnDisk(lp, path);
            co_return target;
        }
    }

    if (const auto running = m_tasks.constFind(key); running != m_tasks.cend()) {
        QFuture<QString> shared = *running;
        co_return co_await shared;
    }

    const qint64 pressed = m_time.elapsed();
    setPhase(key, Phase::fetching(0, 0));
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    m_tasks.insert(key, future);
    emit tasksChanged();
    // The fetch runs on its own: a caller that stops waiting leaves it running.
    startFetch(lp, path, key, pressed, promise);

    co_return co_await future;
}

QCoro::Task<QString> HubSampleFetcher::fetch(QString pack, QString path, QString key, qint64 pressed)
{
    if (!HubPackArchive::isSafeEntryPath(path) || path.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
        throw HubPackArchive::Failure::unsupported(QStringLiteral("girdi yolu paket klasorunun disina cikiyor: ")
                                                   + path);
    const QString packFolder = HubPackLibrary::packFolder(pack);
    const QString name = lastComponent(path);
    const qint64 t0 = m_time.elapsed();
    QPointer<HubSampleFetcher> self(this);

    // Door 2: a listened copy.
    if (const auto cached = HubPreviewCache::existing(HubPreviewCache::entryName(pack, path))) {
        const QString target = HubPackLibrary::fileURL(pack, path);
        try {
            // Closures are named, never temporaries of a co_await expression:
            // GCC 12 destroys such temporaries twice.
            auto copy = [source = *cached, target] { return copyInto(source, target); };
            auto copying = HubWorker::run(std::move(copy));
            const QString copied = co_await std::move(copying);
            HubFileLog::append(QStringLiteral("[SampleFetch] ") + logName(pack, name)
                               + QStringLiteral(": dinlenen kopyadan alindi, tel yok"));
            co_return copied;
        } catch (...) {
            HubFileLog::append(QStringLiteral("[SampleFetch] dinlenen kopya kullanilamadi: ")
                               + describe(std::current_exception()));
        }
        if (!self)
            throw OperationCancelled();
    }

    // Door 3: the pack's downloaded zip, once it is listed.
    if (const auto zip = HubPackLibrary::downloadedArchive(pack)) {
        contents().ensureLoaded(pack, false);
        if (const auto entry = contents().entry(pack, path)) {
            auto extract = [entry = *entry, zip = *zip, packFolder] {
                const QString target = HubPackArchive::localURL(entry, packFolder);
                if (QFileInfo(target).isFile())
                    return target;
                return HubPackArchive::extract(entry, zip, packFolder);
            };
            auto extracting = HubWorker::run(std::move(extract));
            const QString url = co_await std::move(extracting);
            if (!self)
                throw OperationCancelled();
            HubFileLog::append(QStringLiteral("[SampleFetch] ") + logName(pack, name)
                               + QStringLiteral(": arsivden ") + ms(m_time.elapsed() - t0)
                               + QStringLiteral(" ms'de cikti"));
            co_return url;
        }
    }

    // Door 4: the remote archive.
    const QString endpoint = endpointOf(pack);
    HubRangeReader::Progress progress = [self, key](qint64 received, qint64 expected) {
        if (self && self->m_tasks.contains(key))
            self->setPhase(key, Phase::fetching(received, expected));
    };
    const PackAddressIntent intent = PackAddressIntent::download;
    APIClient *client = m_client;
    if (!m_archive)
        throw OperationCancelled();
    // Inflated, checked and written while it arrives (the archive's worker).
    auto reading = m_archive->save(pack, path, endpoint, client, intent, packFolder, progress);
    const HubRemotePackArchive::SavedEntry data = co_await std::move(reading);
    if (!self || !m_archive)
        throw OperationCancelled();
    const HubRemotePackArchive::Legs legs = m_archive->lastLegs();
    const QString url = data.file;
    // Writing overlaps the transfer: what is left after it is in the decode leg.
    const qint64 writeMs = 0;
    ++m_fetchedOverWire;
    emit fetchedOverWireChanged();

    const qint64 now = m_time.elapsed();
    const QString size = QString::number(data.entry.bytes);
    HubFileLog::append(QStringLiteral("[SampleFetch] ") + logName(pack, name) + QStringLiteral(": ")
                       + size + QStringLiteral(" bayt telden ") + ms(now - t0) + QStringLiteral(" ms'de indi"));
    const auto source = [](bool cached) {
        return cached ? QStringLiteral(" (onbellek)") : QStringLiteral(" (telden)");
    };
    HubFileLog::append(QStringLiteral("[Get] ") + logName(pack, name)
                       + QStringLiteral(": door=archive-wire, tikdan sonra ") + ms(now - pressed) + QStringLiteral(" ms")
                       + QStringLiteral(" | kuyruk ") + ms(t0 - pressed)
                       + QStringLiteral(" | dizin ") + ms(legs.directoryMs) + source(legs.directoryWasCached)
                       + QStringLiteral(" | imza ") + ms(legs.signMs) + source(legs.addressWasCached)
                       + QStringLiteral(" | baslik ") + ms(legs.headerMs)
                       + QStringLiteral(" | el sikisma ") + ms(legs.connectMs)
                       + QStringLiteral(" | ilk bayt ") + ms(legs.firstByteMs)
                       + QStringLiteral(" | son bayt ") + ms(legs.payloadMs)
                       + QStringLiteral(" | acma ") + ms(legs.decodeMs)
                       + QStringLiteral(" | yazma ") + ms(writeMs)
                       + QStringLiteral(", ") + size + QStringLiteral(" bayt"));
    co_return url;
}

// ---------------------------------------------------------------------------
// Listening reads

QCoro::Task<QByteArray> HubSampleFetcher::audioForListening(QString pack, QString path)
{
    const QString lp = pack.toLower();
    const QString key = sampleKey(pack, path);
    if (const auto running = m_listens.constFind(key); running != m_listens.cend()) {
        QFuture<QByteArray> shared = *running;
        co_return co_await shared;
    }
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    m_listens.insert(key, future);
    emit listensChanged();
    startListen(lp, path, key, promise);
    co_return co_await future;
}

QCoro::Task<QByteArray> HubSampleFetcher::readForListening(QString pack, QString path)
{
    const qint64 t0 = m_time.elapsed();
    const QString name = lastComponent(path);
    QPointer<HubSampleFetcher> self(this);

    if (HubPackArchive::isSafeEntryPath(path)) {
        const QString target = HubPackLibrary::fileURL(pack, path);
        if (QFileInfo(target).isFile()) {
            auto load = [target] {
                QFile file(target);
                if (!file.open(QIODevice::ReadOnly))
                    throw HubPackArchive::FileError(file.errorString());
                return file.readAll();
            };
            auto loading = HubWorker::run(std::move(load));
            co_return co_await std::move(loading);
        }
    }

    if (const auto zip = HubPackLibrary::downloadedArchive(pack)) {
        contents().ensureLoaded(pack, false);
        if (const auto entry = contents().entry(pack, path)) {
            auto read = [entry = *entry, zip = *zip] { return HubPackArchive::entryData(entry, zip); };
            auto reading = HubWorker::run(std::move(read));
            const QByteArray bytes = co_await std::move(reading);
            if (!self)
                throw OperationCancelled();
            HubFileLog::append(QStringLiteral("[Listen] ") + logName(pack, name)
                               + QStringLiteral(": arsivden ") + ms(m_time.elapsed() - t0)
                               + QStringLiteral(" ms'de okundu (kutuphaneye yazilmadi)"));
            co_return bytes;
        }
    }

    const QString endpoint = endpointOf(pack);
    const HubRangeReader::Progress none;
    const PackAddressIntent intent = PackAddressIntent::preview;
    APIClient *client = m_client;
    if (!m_archive)
        throw OperationCancelled();
    auto reading = m_archive->data(pack, path, endpoint, client, intent, none);
    const HubRemotePackArchive::EntryData data = co_await std::move(reading);
    if (!self)
        throw OperationCancelled();
    ++m_streamedForListening;
    emit streamedForListeningChanged();
    HubFileLog::append(QStringLiteral("[Listen] ") + logName(pack, name) + QStringLiteral(": ")
                       + QString::number(data.entry.bytes) + QStringLiteral(" bayt telden ")
                       + ms(m_time.elapsed() - t0)
                       + QStringLiteral(" ms'de dinlemek icin okundu (kutuphaneye yazilmadi)"));
    co_return data.bytes;
}
