#include "downloads/ResumableDownloadTaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>

#include <QCoro/QCoroSignal>

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"

DownloadHTTPError::DownloadHTTPError(int statusCode)
    : m_statusCode(statusCode)
    , m_utf8(description().toUtf8())
{
}

DownloadFileError::DownloadFileError(const QString &description)
    : m_description(description)
    , m_utf8(description.toUtf8())
{
}

DownloadResponseError::DownloadResponseError(const QString &description)
    : m_description(description)
    , m_utf8(description.toUtf8())
{
}

namespace {

// "bytes 100-199/200" → 100; absent when the header does not parse.
std::optional<qint64> contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

bool isRedirection(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// True when a regular file or a link may be removed at `path` (or nothing
// stands there); a folder is never removed by the downloader.
bool removableFile(const QFileInfo &info)
{
    return info.isSymLink() || !info.exists() || info.isFile();
}

} // namespace

ResumableDownloadTaskRunner::ResumableDownloadTaskRunner(HubNetwork *network, Clock *clock, QString partialPath,
                                                         ProgressFn onProgress)
    : m_network(network)
    , m_clock(clock)
    , m_partialPath(std::move(partialPath))
    , m_onProgress(std::move(onProgress))
{
    m_file.setFileName(m_partialPath);
}

QString ResumableDownloadTaskRunner::validatorPath(const QString &partialPath)
{
    const QFileInfo info(partialPath);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".validator"));
}

bool ResumableDownloadTaskRunner::removePartial(const QString &partialPath, QString *error)
{
    bool ok = true;
    for (const QString &path : {partialPath, validatorPath(partialPath)}) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!removableFile(info)) {
            ok = false;
            if (error)
                *error = QStringLiteral("A folder stands at %1").arg(path);
            continue;
        }
        QFile file(path);
        if (!file.remove()) {
            ok = false;
            if (error)
                *error = file.errorString();
        }
    }
    return ok;
}

QCoro::Task<void> ResumableDownloadTaskRunner::download(HubNetwork *network, Clock *clock, QUrl url,
                                                        QString partialPath, ProgressFn onProgress,
                                                        std::shared_ptr<CancellationToken> token)
{
    const QFileInfo info(partialPath);
    if (!removableFile(info))
        throw DownloadFileError(QStringLiteral("A folder stands where the partial file belongs: ") + partialPath);
    const qint64 initial = info.isFile() ? qMax<qint64>(0, info.size()) : 0;
    if (initial > 0)
        HubFileLog::append(QStringLiteral("[Download] resume from bytes: ") + QString::number(initial));
    if (token && token->isCancelled())
        throw OperationCancelled();

    std::unique_ptr<ResumableDownloadTaskRunner, void (*)(ResumableDownloadTaskRunner *)> runner(
        new ResumableDownloadTaskRunner(network, clock, partialPath, std::move(onProgress)),
        [](ResumableDownloadTaskRunner *r) { r->deleteLater(); });
    runner->m_initialBytes = initial;
    runner->m_downloadedBytes = initial;
    runner->m_start = clock->elapsed();
    runner->m_originalUrl = url;
    if (token)
        connect(token.get(), &CancellationToken::cancelled, runner.get(), &ResumableDownloadTaskRunner::cancel);
    runner->start(url, initial > 0);
    if (!runner->m_delivered) {
        ResumableDownloadTaskRunner *raw = runner.get();
        co_await qCoro(raw, &ResumableDownloadTaskRunner::finished);
    }
    if (runner->m_outcome)
        std::rethrow_exception(runner->m_outcome);
}

void ResumableDownloadTaskRunner::start(const QUrl &url, bool ranged)
{
    m_headHandled = false;
    m_ranged = ranged;
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(transferTimeoutMs);
    request.ignoreCaches = true;
    request.followRedirects = false;
    request.ephemeral = true;
    if (ranged) {
        request.headers.append({"Range", "bytes=" + QByteArray::number(m_initialBytes) + "-"});
        QFile validator(validatorPath(m_partialPath));
        if (validator.open(QIODevice::ReadOnly)) {
            const QByteArray value = validator.readAll().trimmed();
            if (!value.isEmpty())
                request.headers.append({"If-Range", value});
        }
    }
    try {
        m_reply = m_network->openStream(request);
    } catch (...) {
        deliver(std::current_exception());
        return;
    }
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ResumableDownloadTaskRunner::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &ResumableDownloadTaskRunner::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ResumableDownloadTaskRunner::onReplyFinished);
}

void ResumableDownloadTaskRunner::closeReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        NetworkWait::abort(reply, TransportError::Kind::cancelled);
    reply->deleteLater();
}

void ResumableDownloadTaskRunner::onMetaData()
{
    if (m_headHandled || m_delivered || !m_reply)
        return;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;
    const int status = statusValue.toInt();
    m_headHandled = true;
    const QUrl here = m_reply->url();

    if (isRedirection(status)) {
        const QByteArray location = m_reply->rawHeader("Location");
        const QUrl next = here.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme().toLower();
        closeReply();
        if (location.isEmpty() || !next.isValid()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || (here.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))) {
            deliver(std::make_exception_ptr(DownloadResponseError(QStringLiteral("The redirection cannot be followed."))));
            return;
        }
        if (++m_hops > maximumRedirections) {
            deliver(std::make_exception_ptr(DownloadResponseError(QStringLiteral("Too many redirections."))));
            return;
        }
        start(next, m_ranged);
        return;
    }

    HubFileLog::append(QStringLiteral("[Download] http status: ") + QString::number(status));

    if (m_ranged && status == 206) {
        const auto start = contentRangeStart(m_reply->rawHeader("Content-Range"));
        if (!start || *start != m_initialBytes) {
            // A range that does not continue the partial file: start over.
            closeReply();
            restartFromZero(here);
            return;
        }
    }
    const bool resumed = m_ranged && status == 206;
    HubFileLog::append(QStringLiteral("[Download] range supported: ")
                       + (resumed ? QStringLiteral("true") : QStringLiteral("false")));

    if (m_ranged && status == 416) {
        closeReply();
        restartFromZero(here);
        return;
    }
    if (status < 200 || status > 299) {
        closeReply();
        deliver(std::make_exception_ptr(DownloadHTTPError(status)));
        return;
    }

    const qint64 base = resumed ? m_initialBytes : 0;
    m_downloadedBytes = base;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > 0)
        m_totalBytes = base + length.toLongLong();
    else
        m_totalBytes.reset();

    if (!openFile(!resumed)) {
        closeReply();
        deliver(std::make_exception_ptr(DownloadFileError(m_file.errorString())));
        return;
    }
    if (!resumed)
        writeValidator(m_reply);
    if (resumed)
        HubFileLog::append(QStringLiteral("[Download] resumed"));
}

void ResumableDownloadTaskRunner::restartFromZero(const QUrl &url)
{
    if (m_retriedFromZero) {
        deliver(std::make_exception_ptr(DownloadHTTPError(416)));
        return;
    }
    m_retriedFromZero = true;
    QString error;
    if (!removePartial(m_partialPath, &error)) {
        deliver(std::make_exception_ptr(DownloadFileError(error)));
        return;
    }
    m_downloadedBytes = 0;
    start(url, false);
}

bool ResumableDownloadTaskRunner::openFile(bool reset)
{
    if (m_file.isOpen())
        m_file.close();
    const QIODevice::OpenMode mode = reset ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                           : (QIODevice::WriteOnly | QIODevice::Append);
    return m_file.open(mode);
}

void ResumableDownloadTaskRunner::writeValidator(const QNetworkReply *reply)
{
    QByteArray validator = reply->rawHeader("ETag").trimmed();
    if (validator.startsWith("W/") || validator.isEmpty())
        validator = reply->rawHeader("Last-Modified").trimmed();
    const QString path = validatorPath(m_partialPath);
    if (validator.isEmpty()) {
        if (removableFile(QFileInfo(path)))
            QFile::remove(path);
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(validator);
}

void ResumableDownloadTaskRunner::onReadyRead()
{
    if (!m_headHandled)
        onMetaData();
    if (m_delivered || !m_reply || !m_headHandled || !m_file.isOpen())
        return;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferBytes);
        if (chunk.isEmpty())
            break;
        if (m_file.write(chunk) != chunk.size()) {
            const QString error = m_file.errorString();
            closeReply();
            deliver(std::make_exception_ptr(DownloadFileError(error)));
            return;
        }
        m_downloadedBytes += chunk.size();
        const double elapsed = qMax(0.1, double((m_clock->elapsed() - m_start).count()) / 1000.0);
        const double speed = double(qMax<qint64>(0, m_downloadedBytes - m_initialBytes)) / elapsed;
        std::optional<double> remaining;
        if (m_totalBytes && speed > 0)
            remaining = qMax(0.0, double(*m_totalBytes - m_downloadedBytes) / speed);
        if (m_onProgress)
            m_onProgress(DownloadProgress{m_downloadedBytes, m_totalBytes, speed, remaining});
    }
}

void ResumableDownloadTaskRunner::onReplyFinished()
{
    if (m_delivered || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    if (!m_headHandled)
        onMetaData();
    if (m_delivered || m_reply != reply)
        return; // answered, or a redirection or restart took over
    onReadyRead();
    if (m_delivered)
        return;
    if (!m_headHandled) {
        const TransportError error = TransportError::fromReply(reply);
        closeReply();
        if (error.kind() == TransportError::Kind::cancelled)
            deliver(std::make_exception_ptr(OperationCancelled()));
        else
            deliver(std::make_exception_ptr(error));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const TransportError error = TransportError::fromReply(reply);
        closeReply();
        if (error.kind() == TransportError::Kind::cancelled)
            deliver(std::make_exception_ptr(OperationCancelled()));
        else
            deliver(std::make_exception_ptr(error));
        return;
    }
    closeReply();
    if (m_totalBytes && m_downloadedBytes < *m_totalBytes) {
        deliver(std::make_exception_ptr(
            DownloadResponseError(QStringLiteral("The transfer ended before the whole file arrived."))));
        return;
    }
    if (!m_file.flush()) {
        deliver(std::make_exception_ptr(DownloadFileError(m_file.errorString())));
        return;
    }
    deliver(nullptr);
}

void ResumableDownloadTaskRunner::cancel()
{
    closeReply();
    deliver(std::make_exception_ptr(OperationCancelled()));
}

void ResumableDownloadTaskRunner::deliver(std::exception_ptr error)
{
    if (m_delivered)
        return;
    m_delivered = true;
    m_outcome = std::move(error);
    closeReply();
    if (m_file.isOpen())
        m_file.close();
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}
