#include "samples/fetch/HubRangeReader.h"

#include <limits>
#include <memory>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>

#include "core/Cancellation.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"

namespace {

HubRangeReader::Timing g_lastTiming;

constexpr qint64 readBufferBytes = 1 << 20;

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
    qint64 announced = 0;
    int status = 0;
    bool responded = false;
    qint64 respondedMs = 0;
    qint64 firstByteMs = 0;
    bool sawBytes = false;
    std::optional<HubRangeReader::Failure> failure;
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
                                                             const CancellationToken *token)
{
    // Named arguments only: GCC 12 may destroy a temporary argument of a
    // coroutine call made in a co_await expression twice.
    const QByteArray range = "bytes=-" + QByteArray::number(count);
    const std::optional<qint64> any;
    const std::optional<qint64> limit = count;
    const Progress none;
    co_return co_await read(network, url, range, any, none, token, limit);
}

QCoro::Task<HubRangeReader::Result> HubRangeReader::read(HubNetwork *network, QUrl url, QByteArray headerValue,
                                                         std::optional<qint64> expected, Progress onProgress,
                                                         const CancellationToken *token, std::optional<qint64> limit)
{
    HttpRequest request;
    request.url = url;
    request.headers.append({"Range", headerValue});
    request.timeout = std::chrono::seconds(timeoutSeconds);
    request.ephemeral = true;
    request.ignoreCaches = true;
    request.followRedirects = false;

    auto state = std::make_shared<Collector>();
    state->started.start();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->openStream(request));
    QNetworkReply *raw = reply.get();
    // The most the body may hold: the exact length when one is required.
    const qint64 cap = expected ? *expected : limit.value_or(-1);

    const auto fail = [raw, state](const Failure &failure) {
        state->failure = failure;
        NetworkWait::abort(raw, TransportError::Kind::cancelled);
    };
    const auto onHeaders = [raw, state, cap, fail] {
        if (state->responded)
            return;
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        state->responded = true;
        state->respondedMs = state->started.elapsed();
        state->status = status.toInt();
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        state->announced = length.isValid() ? qMax<qint64>(0, length.toLongLong()) : 0;
        if (state->status != 206)
            return fail(Failure::notPartial(state->status));
        if (cap >= 0 && state->announced > cap)
            return fail(Failure::shortRead(cap, state->announced));
        // Never beyond what the caller requires, whatever the server announces.
        const qint64 reserve = cap >= 0 ? qMin(state->announced, cap) : qMin<qint64>(state->announced, 1 << 16);
        state->data.reserve(qsizetype(reserve));
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHeaders);
    // The network thread hands the body over in bounded chunks, each read
    // straight into the buffer: the main thread never copies a large block.
    raw->setReadBufferSize(readBufferBytes);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, cap, fail, onHeaders, onProgress] {
        onHeaders();
        if (state->failure)
            return;
        const qint64 available = raw->bytesAvailable();
        if (available <= 0)
            return;
        if (!state->sawBytes) {
            state->sawBytes = true;
            state->firstByteMs = state->started.elapsed();
        }
        const qint64 held = state->data.size();
        if (cap >= 0 && held + available > cap)
            return fail(Failure::shortRead(cap, held + available));
        state->data.resize(qsizetype(held + available));
        const qint64 got = raw->read(state->data.data() + held, available);
        state->data.resize(qsizetype(held + qMax<qint64>(0, got)));
        if (onProgress)
            onProgress(state->data.size(), state->announced);
    });

    const QPointer<QNetworkReply> alive(raw);
    co_await NetworkWait::finished(raw, token);
    if (!alive) {
        // The network was deleted meanwhile and took its replies with it.
        (void)reply.release();
        throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError,
                             QStringLiteral("The network closed before the answer arrived."));
    }
    onHeaders();

    const auto recordTiming = [state] {
        g_lastTiming.connectMs = state->responded ? state->respondedMs : 0;
        g_lastTiming.firstByteMs = state->sawBytes ? state->firstByteMs : 0;
        g_lastTiming.totalMs = state->started.elapsed();
    };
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
        const QByteArray rest = raw->readAll();
        if (!rest.isEmpty()) {
            if (!state->sawBytes) {
                state->sawBytes = true;
                state->firstByteMs = state->started.elapsed();
            }
            if (cap >= 0 && qint64(state->data.size()) + rest.size() > cap)
                state->failure = Failure::shortRead(cap, qint64(state->data.size()) + rest.size());
            else
                state->data.append(rest);
        }
    }
    recordTiming();
    if (state->failure)
        throw *state->failure;
    if (state->status != 206)
        throw Failure::notPartial(state->status);
    if (expected && qint64(state->data.size()) != *expected)
        throw Failure::shortRead(*expected, state->data.size());
    if (onProgress)
        onProgress(state->data.size(), state->announced);

    Result result;
    result.body = std::move(state->data);
    result.totalLength = totalLength(raw->hasRawHeader("Content-Range")
                                         ? std::optional<QByteArray>(raw->rawHeader("Content-Range"))
                                         : std::nullopt)
                             .value_or(-1);
    co_return result;
}
