#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class CancellationToken;
class Clock;
class HubNetwork;

// Single HTTP GET requests for one byte range of a remote file, through
// HubNetwork's streaming call: no bearer token, no cookies, no cache, a
// 60-second transfer time-out, connections kept alive between reads. A read
// ends as timed out by a deadline that grows with its length (deadlineFor),
// measured on the caller's clock (real time when none is given). Up to
// HubNetwork::maximumStreamRedirections redirections are followed, sending
// the same range to each new address (never a token or cookies, never from
// https to plain http); only the last answer is judged. A 206 whose
// "Content-Range" is not the range asked for is damage (notPartial). The
// answer is judged as it arrives: a status other than 206 fails on its status
// line without reading the body, and a body longer than the caller requires
// fails as soon as it passes that length, so a server ignoring the range can
// never pull a whole archive into memory. Main thread; no retries.
class HubRangeReader final
{
public:
    HubRangeReader() = delete;

    class Failure : public std::exception
    {
    public:
        enum class Kind { notPartial, shortRead, badResponse };

        static Failure notPartial(int status) { return Failure(Kind::notPartial, status, 0, 0); }
        static Failure shortRead(qint64 want, qint64 got) { return Failure(Kind::shortRead, 0, want, got); }
        static Failure badResponse() { return Failure(Kind::badResponse, 0, 0, 0); }

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }
        qint64 want() const { return m_want; }
        qint64 got() const { return m_got; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Failure(Kind kind, int status, qint64 want, qint64 got);
        Kind m_kind;
        int m_status;
        qint64 m_want;
        qint64 m_got;
        QByteArray m_what;
    };

    // Milliseconds from the moment the request was built.
    struct Timing
    {
        qint64 connectMs = 0;   // until the response headers (0 when none)
        qint64 firstByteMs = 0; // until the first body bytes (0 when none)
        qint64 totalMs = 0;     // until the transfer ended
        friend bool operator==(const Timing &, const Timing &) = default;
    };

    struct Result
    {
        QByteArray body;
        qint64 totalLength = -1; // from "Content-Range", -1 when not given
        qint64 received = 0;     // body bytes, also those handed to a sink
    };

    // (bytes received so far, announced length or 0)
    using Progress = std::function<void(qint64, qint64)>;

    // Takes a body as it arrives instead of the read collecting it: only
    // bytes of an answer already judged partial and of the range asked for
    // reach it, in order. take() may throw to end the read, which then fails
    // with that exception. While isFull() is true the read leaves further
    // bytes in the reply (its read buffer is bounded, so the transfer slows
    // down) and looks again a moment later; the end of the answer is taken
    // whatever isFull() says.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual void take(QByteArray bytes) = 0;
        virtual bool isFull() const { return false; }
    };

    static constexpr int timeoutSeconds = 60;
    static constexpr qint64 deadlineBytesPerSecond = 64 * 1024;

    // The longest a read of `bytes` may take: the idle time-out plus the
    // time the bytes take at deadlineBytesPerSecond.
    static std::chrono::milliseconds deadlineFor(qint64 bytes);

    // The last `count` bytes of the file ("bytes=-count"); a longer body fails.
    static QCoro::Task<Result> readTail(HubNetwork *network, QUrl url, qint64 count,
                                        const CancellationToken *token = nullptr, const Clock *clock = nullptr);
    // One ranged GET with `headerValue` as the "Range" value. `expected` is
    // the exact body length required (nothing: any length up to `limit`).
    // With a sink the body goes to it and the result's body stays empty;
    // every length check holds as without one.
    static QCoro::Task<Result> read(HubNetwork *network, QUrl url, QByteArray headerValue,
                                    std::optional<qint64> expected, Progress onProgress = {},
                                    const CancellationToken *token = nullptr,
                                    std::optional<qint64> limit = std::nullopt, const Clock *clock = nullptr,
                                    Sink *sink = nullptr);

    // The total after the last "/" of a "Content-Range" value; nothing when
    // absent, empty or not a decimal 64-bit number ("*").
    static std::optional<qint64> totalLength(const std::optional<QByteArray> &contentRange);

    // The timing of the last read whose transfer ended without a transport
    // error (also when its status or length then failed).
    static Timing lastTiming();
    static void resetForTesting();
};
