#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QFuture>
#include <QPromise>

#include "core/HubEntryDecoder.h"

// Hands an entry's compressed bytes, as a range read receives them, to its
// decoder on a worker: the transfer goes on while earlier bytes are
// inflated, checked and written. At most one pool thread serves a stream,
// and only while bytes wait, so a stream never holds a thread idle. Bytes
// are handed over once batchBytes of them wait (or at finish()), so a small
// entry costs one trip to the pool, not one per network chunk and another
// for the end.
//
// Memory stays bounded: the owner asks isFull() before it reads more from
// the network. A failure of the decoder is kept; the next push() throws it
// so the read ends early, and finish()'s future carries it.
//
// push(), isFull(), finish() and abandon() are for one thread (the owner's).
class HubEntryStream final : public std::enable_shared_from_this<HubEntryStream>
{
public:
    // Enough for the network to stay ahead of inflating a long take over a
    // fast link without the read being held back (holding a reply back
    // costs the main thread dearly in Qt's HTTP reply), small beside the
    // largest sample.
    static constexpr qint64 queueLimitBytes = 32 * 1024 * 1024;
    // What waits before a worker is woken for it: one network chunk's worth.
    static constexpr qint64 batchBytes = 256 * 1024;

    explicit HubEntryStream(std::unique_ptr<HubEntryDecoder> decoder);
    ~HubEntryStream();
    HubEntryStream(const HubEntryStream &) = delete;
    HubEntryStream &operator=(const HubEntryStream &) = delete;

    void push(QByteArray bytes);
    bool isFull() const;
    // No more bytes: the future ends once the decoder finished (or with its failure).
    QFuture<int> finish();
    // Gives the stream up: waiting bytes are dropped, a chunk under way is
    // waited for (one chunk at most), and the decoder is destroyed here, so
    // its temporary file is gone when this returns. Harmless after success.
    void abandon();
    // The decoder, once finish()'s future ended successfully.
    HubEntryDecoder &decoder() { return *m_decoder; }

private:
    void schedule();
    void drain();

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    bool m_scheduled = false; // a drain job was started and has not returned
    bool m_active = false;    // the drain job is working on the decoder
    bool m_finishing = false;
    bool m_finished = false;
    bool m_abandoned = false;
    std::exception_ptr m_error;
    std::unique_ptr<HubEntryDecoder> m_decoder;
    QPromise<int> m_done;
};
