/*
 * Runs one HTTP transfer into a partial file on disk, resuming from the file's size with Range and
 * If-Range when a plain partial file and its validator are both present. download() builds a
 * runner and calls start(), which opens a stream. For each reply, onMetaData() reads the status
 * and headers once: it follows redirects, checks 206 ranges, restarts after a 416, enforces size
 * limits, opens the file and writes the validator. onReadyRead() appends chunks and reports
 * progress, and onReplyFinished() chooses between failure, a request for the rest, and success.
 * Every ending goes through deliver(), which records the outcome once and emits finished on a
 * queued call; the coroutine then rethrows that outcome or answers m_downloadedBytes.
 */
#include "downloads/ResumableDownloadTaskRunner.h"

#include <algorithm>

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
#include "platform/PrivateFiles.h"

// m_utf8 is built from description(), which reads m_statusCode, so this works only because
// m_statusCode is declared before m_utf8; what() points into m_utf8 and stays valid as long as the
// error object lives.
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

// The parsed form of a Content-Range header; start and end are byte offsets in the whole file.
struct ContentRange
{
    qint64 start = 0;
    qint64 end = 0;                // the last byte, inclusive
    std::optional<qint64> total;   // absent for "*"
};

// "bytes 100-199/200" → 100, 199, 200; absent when the header does not parse
// or does not describe a range of a file (end before start, past the total).
std::optional<ContentRange> contentRange(const QByteArray &header)
{
    // Compiled once, because it is static. "bytes" matches in any case, and the total may be a
    // number or "*".
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    bool okStart = false;
    bool okEnd = false;
    ContentRange range;
    range.start = match.captured(1).toLongLong(&okStart);
    range.end = match.captured(2).toLongLong(&okEnd);
    // toLongLong fails on digits that overflow qint64, so an oversized offset rejects the header
    // instead of wrapping.
    if (!okStart || !okEnd || range.end < range.start)
        return std::nullopt;
    if (match.captured(3) != QLatin1String("*")) {
        bool okTotal = false;
        range.total = match.captured(3).toLongLong(&okTotal);
        // The total must lie past the last byte: "bytes 0-199/200" is kept (199 < 200), while
        // "bytes 0-200/200" is rejected.
        if (!okTotal || *range.total <= range.end)
            return std::nullopt;
    }
    return range;
}

// The validator kept beside a partial file; empty when there is none (or
// something other than a plain file stands there).
QByteArray readValidator(const QString &path)
{
    // A link or folder at the validator's place reads as no validator, and download() then starts
    // the transfer over instead of resuming.
    if (!platform::PrivateFiles::isPlainFile(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 4096 bytes are read; trimming keeps a trailing newline or space out of the If-Range
    // value sent later.
    return file.read(4096).trimmed();
}

// True when a regular file or a link may be removed at `path` (or nothing
// stands there); a folder is never removed by the downloader.
bool removableFile(const QFileInfo &info)
{
    // A dangling link does not exist() but is still a link, so it counts as removable.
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
    // The file is only named here; it is opened later by openFile() once the first usable answer
    // arrives.
    m_file.setFileName(m_partialPath);
}

QString ResumableDownloadTaskRunner::validatorPath(const QString &partialPath)
{
    const QFileInfo info(partialPath);
    // For example "/d/x.part" gives "/d/.x.part.validator", a hidden file in the same folder.
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".validator"));
}

bool ResumableDownloadTaskRunner::removePartial(const QString &partialPath, QString *error)
{
    bool ok = true;
    // Both paths are tried even when the first fails; `error` then holds the text of the last
    // failure.
    for (const QString &path : {partialPath, validatorPath(partialPath)}) {
        const QFileInfo info(path);
        // Nothing there, not even a dangling link, so it counts as already removed.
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

QCoro::Task<qint64> ResumableDownloadTaskRunner::download(HubNetwork *network, Clock *clock, QUrl url,
                                                        QString partialPath, ProgressFn onProgress,
                                                        std::shared_ptr<CancellationToken> token,
                                                        qint64 maximumBytes)
{
    const QFileInfo info(partialPath);
    // Checked before anything else, so a folder at the partial path ends the call without any
    // request being made.
    if (!removableFile(info))
        throw DownloadFileError(QStringLiteral("A folder stands where the partial file belongs: ") + partialPath);
    // Only a plain file is resumed (a link there is replaced, never
    // followed), and only with the validator that guards its bytes.
    qint64 held = 0;
    // `held` receives the size of a plain file; a link or any other kind of entry resumes nothing,
    // so the transfer starts from zero.
    qint64 initial = platform::PrivateFiles::isPlainFile(partialPath, &held) ? qMax<qint64>(0, held) : 0;
    if (initial > 0 && readValidator(validatorPath(partialPath)).isEmpty()) {
        HubFileLog::append(QStringLiteral("[Download] partial file without validator: starting over"));
        initial = 0;
    }
    // A partial file larger than the cap cannot be part of an allowed file, so it is not resumed:
    // 5 MB held with a 4 MB maximum starts at zero.
    if (initial > 0 && maximumBytes > 0 && initial > maximumBytes)
        initial = 0;
    if (initial > 0)
        HubFileLog::append(QStringLiteral("[Download] resume from bytes: ") + QString::number(initial));
    if (token && token->isCancelled())
        throw OperationCancelled();

    // The deleter uses deleteLater because the coroutine resumes from within the runner's own
    // queued finished emission, where deleting it at once would destroy an object still running a
    // call. The unique_ptr also frees the runner when a later line throws.
    std::unique_ptr<ResumableDownloadTaskRunner, void (*)(ResumableDownloadTaskRunner *)> runner(
        new ResumableDownloadTaskRunner(network, clock, partialPath, std::move(onProgress)),
        [](ResumableDownloadTaskRunner *r) { r->deleteLater(); });
    // m_initialBytes stays fixed for the speed figure, m_resumeFrom moves with each continuation,
    // and m_downloadedBytes counts the file's whole size.
    runner->m_initialBytes = initial;
    runner->m_resumeFrom = initial;
    runner->m_downloadedBytes = initial;
    runner->m_maximumBytes = maximumBytes;
    runner->m_start = clock->elapsed();
    runner->m_originalUrl = url;
    // The runner is the context object, so this connection ends when the runner is destroyed.
    if (token)
        connect(token.get(), &CancellationToken::cancelled, runner.get(), &ResumableDownloadTaskRunner::cancel);
    runner->start(url, initial > 0);
    // When start() has already delivered (openStream threw), there is nothing to wait for and the
    // outcome is read at once.
    if (!runner->m_delivered) {
        ResumableDownloadTaskRunner *raw = runner.get();
        co_await qCoro(raw, &ResumableDownloadTaskRunner::finished);
    }
    if (runner->m_outcome)
        std::rethrow_exception(runner->m_outcome);
    // The count includes resumed bytes, so it is the size of the complete file.
    co_return runner->m_downloadedBytes;
}

void ResumableDownloadTaskRunner::start(const QUrl &url, bool ranged)
{
    // Each new request (a redirect, a restart or a continuation) resets this, so onMetaData()
    // handles the new reply's status once.
    m_headHandled = false;
    m_ranged = ranged;
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(transferTimeoutMs);
    request.ignoreCaches = true;
    // Redirects are followed by onMetaData() instead, so the scheme rules, the hop limit and the
    // Range header all apply to every hop.
    request.followRedirects = false;
    request.ephemeral = true;
    if (ranged) {
        // An open-ended range from the next missing byte, for example "bytes=1048576-".
        request.headers.append({"Range", "bytes=" + QByteArray::number(m_resumeFrom) + "-"});
        const QByteArray value = readValidator(validatorPath(m_partialPath));
        // If the file behind the URL has changed, If-Range makes the server answer 200 with the
        // whole file; onMetaData() then treats the answer as not resumed and rewrites the file
        // from zero.
        if (!value.isEmpty())
            request.headers.append({"If-Range", value});
    }
    try {
        m_reply = m_network->openStream(request);
    } catch (...) {
        deliver(std::current_exception());
        return;
    }
    // Caps what the reply buffers to one chunk, so the body is never held in memory as a whole.
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ResumableDownloadTaskRunner::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &ResumableDownloadTaskRunner::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ResumableDownloadTaskRunner::onReplyFinished);
}

void ResumableDownloadTaskRunner::closeReply()
{
    if (!m_reply)
        return;
    // m_reply is cleared and the signals are cut before the abort, so the abort's own finished
    // signal cannot reach onReplyFinished() or reopen this path.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        NetworkWait::abort(reply, TransportError::Kind::cancelled);
    // Deleted later because this may run inside one of the reply's own signals.
    reply->deleteLater();
}

void ResumableDownloadTaskRunner::onMetaData()
{
    if (m_headHandled || m_delivered || !m_reply)
        return;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // metaDataChanged can fire before a status is known; the head is handled on a later call, or
    // by onReadyRead() or onReplyFinished().
    if (!statusValue.isValid())
        return;
    const int status = statusValue.toInt();
    // Set before any branch, so further metadata or readyRead calls for this reply never rerun the
    // checks below.
    m_headHandled = true;
    const QUrl here = m_reply->url();

    if (isRedirection(status)) {
        const QByteArray location = m_reply->rawHeader("Location");
        // A relative Location is resolved against the address of this hop.
        const QUrl next = here.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme().toLower();
        closeReply();
        // Refused: an empty or invalid target, any scheme other than http or https, and any move
        // from https down to http.
        if (location.isEmpty() || !next.isValid()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || (here.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))) {
            deliver(std::make_exception_ptr(DownloadResponseError(QStringLiteral("The redirection cannot be followed."))));
            return;
        }
        // The count covers the whole chain of redirects; only continueAfterShortRange() resets it.
        if (++m_hops > maximumRedirections) {
            deliver(std::make_exception_ptr(DownloadResponseError(QStringLiteral("Too many redirections."))));
            return;
        }
        // The range, if any, is kept on the new hop.
        start(next, m_ranged);
        return;
    }

    HubFileLog::append(QStringLiteral("[Download] http status: ") + QString::number(status));

    std::optional<ContentRange> range;
    if (status == 206) {
        range = contentRange(m_reply->rawHeader("Content-Range"));
        // A request without a range must get a part that starts at byte 0.
        const qint64 wanted = m_ranged ? m_resumeFrom : 0;
        // A part whose file size the server does not name ("bytes N-M/*")
        // cannot tell where the file ends: its end is not the file's, and
        // taking it for that would keep a cut file. The whole file is asked
        // for instead.
        if (!range || range->start != wanted || !range->total) {
            closeReply();
            // If the part names no size and no range was asked for, the transfer fails. If a range
            // was asked for, a wrong start or a missing size both lead to one restart from zero.
            // Otherwise the part starts at the wrong place and the transfer fails.
            if (range && !range->total && !m_ranged) {
                deliver(std::make_exception_ptr(DownloadResponseError(
                    QStringLiteral("The server answered with a part of the file without the file's size."))));
            } else if (m_ranged) {
                // A range that does not continue the partial file, or that
                // names no file size: start over.
                restartFromZero(here, false);
            } else {
                deliver(std::make_exception_ptr(DownloadResponseError(
                    QStringLiteral("The server answered with a part of the file that does not start it."))));
            }
            return;
        }
    }
    // A 200 to a ranged request (the validator no longer matched, or the server ignored Range) is
    // not a resume, and the file is rewritten from byte 0.
    const bool resumed = m_ranged && status == 206;
    HubFileLog::append(QStringLiteral("[Download] range supported: ")
                       + (resumed ? QStringLiteral("true") : QStringLiteral("false")));

    // 416 means the server will not serve from m_resumeFrom; one restart without a range is tried.
    if (m_ranged && status == 416) {
        closeReply();
        restartFromZero(here, true);
        return;
    }
    if (status < 200 || status > 299) {
        closeReply();
        deliver(std::make_exception_ptr(DownloadHTTPError(status)));
        return;
    }

    const qint64 base = resumed ? m_resumeFrom : 0;
    m_downloadedBytes = base;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_totalBytes.reset();
    m_expectedEnd.reset();
    // Resuming at 100 with "bytes 100-199/300" gives an expected end of 200 and a total of 300,
    // and onReplyFinished() then asks for the rest. A 200 with Content-Length 500 gives 500 for
    // both.
    if (range) {
        // A part of the file: this body ends after the range's last byte,
        // the file at the total the range names.
        m_expectedEnd = range->end + 1;
        m_totalBytes = range->total;
    } else if (length.isValid() && length.toLongLong() >= 0) {
        m_expectedEnd = base + length.toLongLong();
        m_totalBytes = m_expectedEnd;
    }
    const qint64 announced = std::max(m_totalBytes.value_or(0), m_expectedEnd.value_or(0));
    // The cap is checked against the larger announced figure before the file is opened, so nothing
    // is written for an answer that is too large.
    if (m_maximumBytes > 0 && announced > m_maximumBytes) {
        failTooLarge(m_maximumBytes);
        return;
    }

    // A fresh start creates the file anew, replacing any earlier bytes; a resume appends after the
    // bytes already held.
    if (!openFile(!resumed)) {
        closeReply();
        deliver(std::make_exception_ptr(DownloadFileError(m_fileError)));
        return;
    }
    // The validator is written only on a fresh start, so a resumed file keeps the validator that
    // guarded its earlier bytes.
    if (!resumed)
        writeValidator(m_reply);
    if (resumed)
        HubFileLog::append(QStringLiteral("[Download] resumed"));
}

void ResumableDownloadTaskRunner::restartFromZero(const QUrl &url, bool refused)
{
    // Only one restart is allowed per download; a second one ends with the error that matches its
    // cause.
    if (m_retriedFromZero) {
        if (refused)
            deliver(std::make_exception_ptr(DownloadHTTPError(416)));
        else
            deliver(std::make_exception_ptr(DownloadResponseError(
                QStringLiteral("The server's parts of the file do not continue each other."))));
        return;
    }
    m_retriedFromZero = true;
    QString error;
    // The partial file and its validator are removed first, so the unranged request can create the
    // file exclusively.
    if (!removePartial(m_partialPath, &error)) {
        deliver(std::make_exception_ptr(DownloadFileError(error)));
        return;
    }
    m_downloadedBytes = 0;
    m_resumeFrom = 0;
    start(url, false);
}

void ResumableDownloadTaskRunner::failTooLarge(qint64 limit)
{
    closeReply();
    if (m_file.isOpen())
        m_file.close();
    // The removal's result is ignored; the too-large error is the outcome delivered either way.
    removePartial(m_partialPath);
    HubFileLog::append(QStringLiteral("[Download] cut off: larger than ") + QString::number(limit)
                       + QStringLiteral(" bytes"));
    deliver(std::make_exception_ptr(TransportError(
        TransportError::Kind::tooLarge, QNetworkReply::UnknownContentError,
        QStringLiteral("The file grew past its expected size of %1 bytes; the transfer was stopped.").arg(limit))));
}

void ResumableDownloadTaskRunner::continueAfterShortRange()
{
    const qint64 total = m_totalBytes.value_or(0);
    const QString part = QStringLiteral("%1 of %2 bytes").arg(m_downloadedBytes).arg(total);
    // Without a validator, the next range could not be guarded by If-Range against a changed file.
    if (readValidator(validatorPath(m_partialPath)).isEmpty()) {
        deliver(std::make_exception_ptr(DownloadResponseError(
            QStringLiteral("The server sent only part of the file (") + part
            + QStringLiteral(") and nothing to resume it safely by."))));
        return;
    }
    // At most maximumContinuations requests for the rest are made; the next one fails.
    if (++m_continuations > maximumContinuations) {
        deliver(std::make_exception_ptr(
            DownloadResponseError(QStringLiteral("The server kept sending only part of the file (") + part
                                  + QStringLiteral(")."))));
        return;
    }
    // Closed here and reopened for appending by openFile(false) when the next 206 head arrives.
    if (m_file.isOpen())
        m_file.close();
    HubFileLog::append(QStringLiteral("[Download] range ended early (") + part + QStringLiteral("): asking for the rest"));
    // The next request starts just after the last byte written and goes to the original address,
    // with a fresh redirect allowance.
    m_resumeFrom = m_downloadedBytes;
    m_hops = 0;
    start(m_originalUrl, true);
}

bool ResumableDownloadTaskRunner::openFile(bool reset)
{
    if (m_file.isOpen())
        m_file.close();
    m_fileError.clear();
    // A new file is created exclusively (a link at the name is removed, never
    // followed); an existing one is reopened only as a plain file.
    const bool ok = reset ? platform::PrivateFiles::createNew(m_file, m_partialPath, &m_fileError)
                          : platform::PrivateFiles::openForAppend(m_file, m_partialPath, &m_fileError);
    return ok;
}

void ResumableDownloadTaskRunner::writeValidator(const QNetworkReply *reply)
{
    // A strong ETag is preferred; a weak one ("W/") falls back to Last-Modified.
    QByteArray validator = reply->rawHeader("ETag").trimmed();
    if (validator.startsWith("W/") || validator.isEmpty())
        validator = reply->rawHeader("Last-Modified").trimmed();
    const QString path = validatorPath(m_partialPath);
    // No validator: an old validator file is removed so it cannot guard the new bytes on a later
    // resume.
    if (validator.isEmpty()) {
        if (removableFile(QFileInfo(path)))
            QFile::remove(path);
        return;
    }
    QFile file(path);
    // Written only when the file could be created exclusively.
    if (platform::PrivateFiles::createNew(file, path))
        file.write(validator);
}

void ResumableDownloadTaskRunner::onReadyRead()
{
    // readyRead can arrive before the head was handled; handling it here settles the status before
    // any byte is written.
    if (!m_headHandled)
        onMetaData();
    // Bytes are dropped after delivery, after a redirect or restart closed this reply, or while no
    // file is open.
    if (m_delivered || !m_reply || !m_headHandled || !m_file.isOpen())
        return;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferBytes);
        if (chunk.isEmpty())
            break;
        // Both limits are checked before writing. With an expected end of 200, 150 bytes held and
        // a 60-byte chunk, `after` is 210 > 200, so the transfer is cut off and the partial file
        // removed.
        const qint64 after = m_downloadedBytes + chunk.size();
        if (m_maximumBytes > 0 && after > m_maximumBytes) {
            failTooLarge(m_maximumBytes);
            return;
        }
        if (m_expectedEnd && after > *m_expectedEnd) {
            failTooLarge(*m_expectedEnd);
            return;
        }
        if (m_file.write(chunk) != chunk.size()) {
            const QString error = m_file.errorString();
            closeReply();
            deliver(std::make_exception_ptr(DownloadFileError(error)));
            return;
        }
        m_downloadedBytes += chunk.size();
        // Elapsed time is floored at 0.1 s so the speed never divides by near zero. Speed counts
        // only this run's bytes, not resumed ones.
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
    // Kept to tell whether onMetaData() below replaced or closed this reply.
    QNetworkReply *reply = m_reply;
    if (!m_headHandled)
        onMetaData();
    if (m_delivered || m_reply != reply)
        return; // answered, or a redirection or restart took over
    // Drains any body bytes still buffered before the ending is judged.
    onReadyRead();
    if (m_delivered)
        return;
    // The head was never handled, so no status ever arrived; the reply's transport error becomes
    // the outcome.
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
    // Fewer bytes than announced: 150 of an expected 200 ends as a failed transfer, and the
    // partial file is kept.
    if (m_expectedEnd && m_downloadedBytes < *m_expectedEnd) {
        // Fewer bytes than the answer announced: the connection failed.
        deliver(std::make_exception_ptr(TransportError(
            TransportError::Kind::failed, QNetworkReply::RemoteHostClosedError,
            QStringLiteral("The transfer ended before the whole file arrived (%1 of %2 bytes).")
                .arg(m_downloadedBytes)
                .arg(*m_expectedEnd))));
        return;
    }
    // Flushed before a continuation or success, so the bytes on disk match m_downloadedBytes
    // before the file is reopened or handed on.
    if (!m_file.flush()) {
        deliver(std::make_exception_ptr(DownloadFileError(m_file.errorString())));
        return;
    }
    // For example, a fully received "bytes 0-99/300" leaves 100 < 300, so the rest is asked for.
    if (m_totalBytes && m_downloadedBytes < *m_totalBytes) {
        // A whole range, but the file goes on: ask for the rest.
        continueAfterShortRange();
        return;
    }
    // A null outcome means success.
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
    // Only the first outcome counts; later calls, such as a cancel after an error, are ignored.
    m_delivered = true;
    m_outcome = std::move(error);
    closeReply();
    if (m_file.isOpen())
        m_file.close();
    // Queued so finished fires after the current handler returns, including when deliver() runs
    // inside start() before download() waits.
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}
