#include "samples/fetch/HubEntryStream.h"

#include <QThreadPool>

#include "core/Cancellation.h"

HubEntryStream::HubEntryStream(std::unique_ptr<HubEntryDecoder> decoder)
    : m_decoder(std::move(decoder))
{
    m_done.start();
}

HubEntryStream::~HubEntryStream()
{
    if (!m_finished) {
        m_done.setException(std::make_exception_ptr(OperationCancelled()));
        m_done.finish();
    }
}

void HubEntryStream::schedule()
{
    // Called with the lock held.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QThreadPool::globalInstance()->start([self = shared_from_this()] { self->drain(); });
}

void HubEntryStream::push(QByteArray bytes)
{
    std::exception_ptr failed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_abandoned || m_finishing)
            return;
        failed = m_error;
        if (!failed && !bytes.isEmpty()) {
            m_queued += bytes.size();
            m_queue.push_back(std::move(bytes));
            if (m_queued >= batchBytes)
                schedule();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
}

bool HubEntryStream::isFull() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queued >= queueLimitBytes;
}

QFuture<int> HubEntryStream::finish()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_finishing && !m_abandoned) {
        m_finishing = true;
        schedule();
    }
    return m_done.future();
}

void HubEntryStream::abandon()
{
    std::unique_ptr<HubEntryDecoder> gone;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_abandoned = true;
        m_queue.clear();
        m_queued = 0;
        m_idle.wait(lock, [this] { return !m_active; });
        if (!m_finished || m_error)
            gone = std::move(m_decoder);
    }
}

void HubEntryStream::drain()
{
    for (;;) {
        QByteArray chunk;
        bool finishing = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_abandoned || (m_queue.empty() && (!m_finishing || m_finished))) {
                m_scheduled = false;
                return;
            }
            if (!m_queue.empty()) {
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
                m_queued -= chunk.size();
            } else {
                finishing = true;
            }
            m_active = true;
        }
        std::exception_ptr error;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            error = m_error;
        }
        if (!error) {
            try {
                if (finishing)
                    m_decoder->finish();
                else
                    m_decoder->feed(chunk.constData(), chunk.size());
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_active = false;
            if (error && !m_error) {
                m_error = error;
                m_queue.clear();
                m_queued = 0;
            }
            if (finishing)
                m_finished = true;
        }
        m_idle.notify_all();
        if (finishing) {
            if (error)
                m_done.setException(error);
            else
                m_done.addResult(0);
            m_done.finish();
        }
    }
}
