#include "samples/fetch/HubRangeReader.h"

#include <limits>
#include <memory>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"

namespace {

HubRangeReader::Timing g_lastTiming;

constexpr qint64 readBufferBytes = 1 << 20;
// The most handed to a sink at once, so it can pace the transfer finely.
constexpr qint64 sinkChunkBytes = 256 * 1024;
// How soon a read held back by a full sink looks again.
constexpr int sinkPollMs = 2;

// A claimed or requested byte range: first and last byte (inclusive); `last`
// is -1 for an open end ("bytes=F-"), `first` is -1 for a suffix
// ("bytes=-N", with N in `suffix`).
struct ByteRange
{
    qint64 first = -1;
    qint64 last = -1;
    qint64 suffix = -1;
    qint64 total = -1; // after the "/" of a Content-Range; -1 for "*" or none
};

std::optional<qint64> decimal(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "bytes=F-L", "bytes=F-" or "bytes=-N"; nothing for any other form.
std::optional<ByteRange> requestedRange(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes="))
        return std::nullopt;
    const QByteArray ranges = text.mid(6).trimmed();
    const qsizetype dash = ranges.indexOf('-');
    if (dash < 0 || ranges.contains(','))
        return std::nullopt;
    ByteRange range;
    if (dash == 0) {
        const auto n = decimal(ranges.mid(1));
        if (!n)
            return std::nullopt;
        range.suffix = *n;
        return range;
    }
    const auto first = decimal(ranges.left(dash));
    if (!first)
        return std::nullopt;
    range.first = *first;
    if (dash + 1 < ranges.size()) {
        const auto last = decimal(ranges.mid(dash + 1));
        if (!last || *last < *first)
            return std::nullopt;
        range.last = *last;
    }
    return range;
}

// "bytes F-L/T" or "bytes F-L/*" (a missing "/T" is tolerated); nothing for
// any other form, a range that runs backwards or ends past its total. A
// total of 0 reads as no bytes at all.
std::optional<ByteRange> claimedRange(const QByteArray &value)
{
    QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    text = text.mid(6).trimmed();
    ByteRange range;
    const qsizetype slash = text.indexOf('/');
    if (slash >= 0) {
        const QByteArray total = text.mid(slash + 1).trimmed();
        if (total != "*") {
            const auto t = decimal(total);
            if (!t)
                return std::nullopt;
            range.total = *t;
        }
        text = text.left(slash).trimmed();
    }
    const qsizetype dash = text.indexOf('-');
    if (dash <= 0)
        return std::nullopt;
    const auto first = decimal(text.left(dash));
    const auto last = decimal(text.mid(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    if (range.total == 0) {
        // An empty file: no bytes, whatever the positions say.
        range.first = 0;
        range.last = -1;
        return range;
    }
    if (range.total >= 0 && *last >= range.total)
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

// Whether the range the server says it sent is the one that was asked for.
bool answersRequest(const ByteRange &asked, const ByteRange &claimed)
{
    if (asked.suffix >= 0) {
        // The last N bytes: up to N of them, ending at the end of the file.
        if (claimed.last - claimed.first + 1 > asked.suffix)
            return false;
        return claimed.total < 0 || claimed.last == claimed.total - 1;
    }
    // Where the range starts, and that it ends within the range asked for; a
    // shorter answer is judged by the length checks.
    return claimed.first == asked.first && (asked.last < 0 || claimed.last <= asked.last);
}

// How often a read under way compares its clock with its deadline.
constexpr int deadlineCheckMs = 250;

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// What the reply's handlers collect while the caller waits.
struct Collector
{
    QElapsedTimer started;
    QByteArray data;
    qint64 received = 0; // body bytes taken, collected or handed to the sink
    std::exception_ptr sinkError;
    qint64 announced = 0;
    int status = 0;
    bool responded = false;
    qint64 respondedMs = 0;
    qint64 firstByteMs = 0;
    bool sawBytes = false;
    std::optional<HubRangeReader::Failure> failure;
    QByteArray location; // of a redirection answer
    std::optional<ByteRange> claimed;
};

} // namespace

HubRangeReader::Failure::Failure(Kind kind, int status, qint64 want, qint64 got)
    : m_kind(kind)
    , m_status(status)
    , m_want(want)
    , m_got(got)
{
    m_what = description().toUtf8();
}

QString HubRangeReader::Failure::description() const
{
    switch (m_kind) {
    case Kind::notPartial:
        return QStringLiteral("sunucu menzil istegini karsilamadi (%1)").arg(m_status);
    case Kind::shortRead:
        return QStringLiteral("%1 bayt istendi, %2 bayt geldi").arg(m_want).arg(m_got);
    case Kind::badResponse:
        break;
    }
    return QStringLiteral("menzil istegine gecerli bir cevap gelmedi");
}

HubRangeReader::Timing HubRangeReader::lastTiming()
{
    return g_lastTiming;
}

void HubRangeReader::resetForTesting()
{
    g_lastTiming = {};
}

std::optional<qint64> HubRangeReader::totalLength(const std::optional<QByteArray> &contentRange)
{
    if (!contentRange)
        return std::nullopt;
    const qsizetype slash = contentRange->lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArray text = contentRange->mid(slash + 1);
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    quint64 value = 0;
    const quint64 bound = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (bound - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? qint64(0 - value) : qint64(value);
}

QCoro::Task<HubRangeReader::Result> HubRangeReader::readTail(HubNetwork *network, QUrl url, qint64 count,
                                                             const CancellationToken *token, const Clock *clock)
{
    // Named arguments only: GCC 12 may destroy a temporary argument of a
    // coroutine call made in a co_await expression twice.
    const QByteArray range = "bytes=-" + QByteArray::number(count);
    const std::optional<qint64> any;
    const std::optional<qint64> limit = count;
    const Progress none;
    co_return co_await read(network, url, range, any, none, token, limit, clock);
}

std::chrono::milliseconds HubRangeReader::deadlineFor(qint64 bytes)
{
    const qint64 extra = qMax<qint64>(0, bytes) * 1000 / deadlineBytesPerSecond;
    return std::chrono::seconds(timeoutSeconds) + std::chrono::milliseconds(extra);
}

QCoro::Task<HubRangeReader::Result> HubRangeReader::read(HubNetwork *network, QUrl url, QByteArray headerValue,
                                                         std::optional<qint64> expected, Progress onProgress,
                                                         const CancellationToken *token, std::optional<qint64> limit,
                                                         const Clock *clock, Sink *sink)
{
    HttpRequest request;
    request.url = url;
    request.headers.append({"Range", headerValue});
    request.timeout = std::chrono::seconds(timeoutSeconds);
    request.ephemeral = true;
    request.ignoreCaches = true;
    // Redirections are followed here, hop by hop, so that each answer is
    // judged as it arrives and only the last one counts.
    request.followRedirects = false;
    const std::optional<ByteRange> asked = requestedRange(headerValue);

    // The most the body may hold: the exact length when one is required.
    const qint64 cap = expected ? *expected : limit.value_or(-1);

    // The whole read, redirections included, ends by a deadline that grows
    // with its length, so a server dripping bytes cannot hold it for ever.
    // The clock is only read (a check every quarter second), never slept
    // on, so a test's virtual time moves only when the test moves it.
    static SystemClock realTime;
    const Clock *deadlineClock = clock ? clock : &realTime;
    const std::chrono::milliseconds deadlineAt = deadlineClock->elapsed() + deadlineFor(cap >= 0 ? cap : 0);
    const auto deadlinePassed = std::make_shared<bool>(false);
    const auto current = std::make_shared<QPointer<QNetworkReply>>();
    QTimer deadlineCheck;
    deadlineCheck.setInterval(deadlineCheckMs);
    QObject::connect(&deadlineCheck, &QTimer::timeout, &deadlineCheck,
                     [deadlineClock, deadlineAt, current, deadlinePassed] {
        const QPointer<QNetworkReply> reply = *current;
        if (*deadlinePassed || !reply || reply->isFinished() || deadlineClock->elapsed() < deadlineAt)
            return;
        *deadlinePassed = true;
        NetworkWait::abort(reply, TransportError::Kind::cancelled);
    });
    deadlineCheck.start();

    QElapsedTimer started;
    started.start();
    for (int hop = 0;; ++hop) {
        auto state = std::make_shared<Collector>();
        state->started = started;
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->openStream(request));
        QNetworkReply *raw = reply.get();
        *current = raw;

        const auto fail = [raw, state](const Failure &failure) {
            state->failure = failure;
            NetworkWait::abort(raw, TransportError::Kind::cancelled);
        };
        const auto onHeaders = [raw, state, cap, fail, asked, sink] {
            if (state->responded)
                return;
            const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return;
            state->responded = true;
            state->respondedMs = state->started.elapsed();
            state->status = status.toInt();
            if (isRedirection(state->status) && raw->hasRawHeader("Location")) {
                // Its body is of no interest: the next hop is asked for.
                state->location = raw->rawHeader("Location");
                NetworkWait::abort(raw, TransportError::Kind::cancelled);
                return;
            }
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            state->announced = length.isValid() ? qMax<qint64>(0, length.toLongLong()) : 0;
            if (state->status != 206)
                return fail(Failure::notPartial(state->status));
            if (raw->hasRawHeader("Content-Range")) {
                // Bytes of another range are damage, whatever their length.
                state->claimed = claimedRange(raw->rawHeader("Content-Range"));
                if (!state->claimed || (asked && !answersRequest(*asked, *state->claimed)))
                    return fail(Failure::notPartial(state->status));
            }
            if (cap >= 0 && state->announced > cap)
                return fail(Failure::shortRead(cap, state->announced));
            if (sink)
                return;
            // Never beyond what the caller requires, whatever the server announces.
            const qint64 reserve = cap >= 0 ? qMin(state->announced, cap) : qMin<qint64>(state->announced, 1 << 16);
            state->data.reserve(qsizetype(reserve));
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHeaders);
        // The network thread hands the body over in bounded chunks, each read
        // straight into the buffer: the main thread never copies a large block.
        raw->setReadBufferSize(readBufferBytes);
        // A sink that is full is asked again by this timer, owned by the reply.
        auto *resume = new QTimer(raw);
        resume->setSingleShot(true);
        resume->setInterval(sinkPollMs);
        const auto onBytes = [raw, state, cap, fail, onHeaders, onProgress, sink, resume] {
            onHeaders();
            if (state->failure || state->sinkError || !state->location.isEmpty())
                return;
            for (;;) {
                const qint64 available = raw->bytesAvailable();
                if (available <= 0)
                    return;
                if (!state->sawBytes) {
                    state->sawBytes = true;
                    state->firstByteMs = state->started.elapsed();
                }
                const qint64 held = state->received;
                if (cap >= 0 && held + available > cap)
                    return fail(Failure::shortRead(cap, held + available));
                if (!sink) {
                    state->data.resize(qsizetype(held + available));
                    const qint64 got = raw->read(state->data.data() + held, available);
                    state->data.resize(qsizetype(held + qMax<qint64>(0, got)));
                    state->received = state->data.size();
                    if (onProgress)
                        onProgress(state->received, state->announced);
                    return;
                }
                if (sink->isFull()) {
                    if (!resume->isActive())
                        resume->start();
                    return;
                }
                QByteArray chunk(qsizetype(qMin(available, sinkChunkBytes)), Qt::Uninitialized);
                const qint64 got = raw->read(chunk.data(), chunk.size());
                if (got <= 0)
                    return;
                chunk.resize(qsizetype(got));
                state->received += got;
                try {
                    sink->take(std::move(chunk));
                } catch (...) {
                    // The sink's own failure ends the read; no exception leaves a slot.
                    state->sinkError = std::current_exception();
                    NetworkWait::abort(raw, TransportError::Kind::cancelled);
                    return;
                }
                if (onProgress)
                    onProgress(state->received, state->announced);
            }
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, onBytes);
        QObject::connect(resume, &QTimer::timeout, raw, onBytes);

        const QPointer<QNetworkReply> alive(raw);
        co_await NetworkWait::finished(raw, token);
        if (alive)
            resume->stop(); // the rest is taken below; the sink may not outlive this read
        if (!alive) {
            // The network was deleted meanwhile and took its replies with it.
            (void)reply.release();
            throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError,
                                 QStringLiteral("The network closed before the answer arrived."));
        }
        if (*deadlinePassed && !(token && token->isCancelled()))
            throw TransportError(TransportError::Kind::timedOut, QNetworkReply::TimeoutError,
                                 QStringLiteral("The range read did not finish in time."));
        onHeaders();

        if (!state->location.isEmpty()) {
            if (token && token->isCancelled())
                throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError,
                                     QStringLiteral("The request was cancelled."));
            // Throws when the hop may not be followed (too many, https to
            // http, not a web address).
            request.url = network->nextStreamAddress(request.url, state->location, hop);
            continue;
        }

        const auto recordTiming = [state] {
            g_lastTiming.connectMs = state->responded ? state->respondedMs : 0;
            g_lastTiming.firstByteMs = state->sawBytes ? state->firstByteMs : 0;
            g_lastTiming.totalMs = state->started.elapsed();
        };
        if (state->sinkError) {
            recordTiming();
            std::rethrow_exception(state->sinkError);
        }
        if (state->failure && !(token && token->isCancelled())) {
            recordTiming();
            throw *state->failure;
        }
        const QNetworkReply::NetworkError error = raw->error();
        if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
            throw TransportError::fromReply(raw);
        if (!state->responded)
            throw Failure::badResponse();
        if (!state->failure) {
            // The rest of the body, when the last chunk came with the end.
            QByteArray rest = raw->readAll();
            if (!rest.isEmpty()) {
                if (!state->sawBytes) {
                    state->sawBytes = true;
                    state->firstByteMs = state->started.elapsed();
                }
                if (cap >= 0 && state->received + rest.size() > cap) {
                    state->failure = Failure::shortRead(cap, state->received + rest.size());
                } else if (sink) {
                    state->received += rest.size();
                    try {
                        sink->take(std::move(rest));
                    } catch (...) {
                        recordTiming();
                        throw;
                    }
                } else {
                    state->data.append(rest);
                    state->received = state->data.size();
                }
            }
        }
        recordTiming();
        if (state->failure)
            throw *state->failure;
        if (state->status != 206)
            throw Failure::notPartial(state->status);
        if (expected && state->received != *expected)
            throw Failure::shortRead(*expected, state->received);
        // The body must be exactly the range the answer claims.
        if (state->claimed && state->received != state->claimed->last - state->claimed->first + 1)
            throw Failure::shortRead(state->claimed->last - state->claimed->first + 1, state->received);
        if (onProgress)
            onProgress(state->received, state->announced);

        Result result;
        result.body = std::move(state->data);
        result.received = state->received;
        result.totalLength = totalLength(raw->hasRawHeader("Content-Range")
                                             ? std::optional<QByteArray>(raw->rawHeader("Content-Range"))
                                             : std::nullopt)
                                 .value_or(-1);
        co_return result;
    }
}
