#include "core/HubEntryDecoder.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>

#include "platform/SystemError.h"

namespace {

// Blocks a file decoder may have under way: enough to keep inflating while
// the writer waits for one flush to disk.
constexpr int ringBlocks = 12;
// Spare blocks kept for the next decoders: memory touched once stays warm,
// where a new buffer per entry pays its page faults again.
constexpr std::size_t keptBlocks = ringBlocks + 2;
std::mutex g_spareLock;
std::vector<std::unique_ptr<char[]>> g_spare;

std::unique_ptr<char[]> newBlock()
{
    {
        std::lock_guard<std::mutex> lock(g_spareLock);
        if (!g_spare.empty()) {
            std::unique_ptr<char[]> block = std::move(g_spare.back());
            g_spare.pop_back();
            return block;
        }
    }
    return std::unique_ptr<char[]>(new char[HubEntryDecoder::blockBytes]);
}

void keepBlock(std::unique_ptr<char[]> block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(g_spareLock);
    if (g_spare.size() < keptBlocks)
        g_spare.push_back(std::move(block));
}

QString hex8(quint32 value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0'));
}

} // namespace

// The second stage of a file decoder: full blocks, in order, through the
// CRC-32 into the file. Whoever holds the turn writes; a pool job takes it
// when blocks wait, the feeding thread when it runs out of blocks or
// finishes. Shared with the pool job, so a job that starts late finds it
// still there (and, once given up, does nothing).
struct HubEntryDecoder::Writer
{
    struct Full
    {
        std::unique_ptr<char[]> data;
        qint64 size = 0;
    };

    std::mutex lock;
    std::condition_variable released; // a block was written, or the turn let go
    std::deque<Full> full;
    std::vector<std::unique_ptr<char[]>> spare;
    int blocks = 0;          // blocks taken from the spares, for the ring's bound
    bool turn = false;       // a thread is writing
    bool jobStarted = false; // a pool job was started and has not returned
    bool givenUp = false;
    std::exception_ptr error;
    // Touched only by the turn's holder (and by the decoder once no turn can come).
    int fd = -1;
    unsigned long crc = 0;
    qint64 written = 0;
    qint64 synced = 0;

    ~Writer()
    {
        for (Full &block : full)
            keepBlock(std::move(block.data));
        for (auto &block : spare)
            keepBlock(std::move(block));
    }

    void writeOut(const char *bytes, qint64 count)
    {
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(bytes), uInt(count));
        while (count > 0) {
            const ssize_t wrote = ::write(fd, bytes, size_t(count));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                throw HubPackArchive::FileError(systemText(errno));
            }
            bytes += wrote;
            count -= wrote;
            written += wrote;
        }
        if (written - synced >= syncBytes) {
            // Flushed now, while inflating goes on elsewhere, so the sync
            // at the end has only the last step left. A failure here is the
            // entry's: reported once, it would not come again at the end.
            if (::fdatasync(fd) != 0)
                throw HubPackArchive::FileError(systemText(errno));
            synced = written;
        }
    }

    // Writes waiting blocks until none is left; `held` is locked, the turn free.
    void writeWaiting(std::unique_lock<std::mutex> &held)
    {
        turn = true;
        while (!full.empty() && !error && !givenUp) {
            Full block = std::move(full.front());
            full.pop_front();
            held.unlock();
            std::exception_ptr failed;
            try {
                writeOut(block.data.get(), block.size);
            } catch (...) {
                failed = std::current_exception();
            }
            held.lock();
            if (failed && !error)
                error = failed;
            spare.push_back(std::move(block.data));
            released.notify_all();
        }
        if (error || givenUp) {
            for (Full &block : full)
                spare.push_back(std::move(block.data));
            full.clear();
        }
        turn = false;
        released.notify_all();
    }

    static void run(const std::shared_ptr<Writer> &self)
    {
        std::unique_lock<std::mutex> held(self->lock);
        if (!self->turn)
            self->writeWaiting(held);
        self->jobStarted = false;
    }

    // `wake`: start a pool job for it (else the caller writes it by drain()).
    void hand(std::unique_ptr<char[]> data, qint64 size, const std::shared_ptr<Writer> &self, bool wake)
    {
        std::lock_guard<std::mutex> held(lock);
        full.push_back({std::move(data), size});
        // A holder of the turn takes this block before it lets go.
        if (wake && !turn && !jobStarted) {
            jobStarted = true;
            QThreadPool::globalInstance()->start([self] { run(self); });
        }
    }

    // A free block for the feeding thread: a spare, a new one while the ring
    // has room, else one the writer frees (writing it here when no one is).
    std::unique_ptr<char[]> take()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (error)
                std::rethrow_exception(error);
            if (!spare.empty()) {
                std::unique_ptr<char[]> block = std::move(spare.back());
                spare.pop_back();
                return block;
            }
            if (blocks < ringBlocks) {
                ++blocks;
                held.unlock();
                return newBlock();
            }
            if (!turn)
                writeWaiting(held);
            else
                released.wait(held);
        }
    }

    // Every handed block written; throws the writer's failure.
    void drain()
    {
        std::unique_lock<std::mutex> held(lock);
        while (!full.empty() || turn) {
            if (!turn)
                writeWaiting(held);
            else
                released.wait(held);
        }
        if (error)
            std::rethrow_exception(error);
    }

    // No more writing: waits for a block under way.
    void giveUp()
    {
        std::unique_lock<std::mutex> held(lock);
        givenUp = true;
        released.wait(held, [this] { return !turn; });
    }
};

std::unique_ptr<HubEntryDecoder> HubEntryDecoder::intoMemory(const HubPackEntry &entry)
{
    return std::unique_ptr<HubEntryDecoder>(new HubEntryDecoder(entry, QString(), false));
}

std::unique_ptr<HubEntryDecoder> HubEntryDecoder::intoFile(const HubPackEntry &entry, const QString &packFolder)
{
    return std::unique_ptr<HubEntryDecoder>(new HubEntryDecoder(entry, packFolder, true));
}

HubEntryDecoder::HubEntryDecoder(const HubPackEntry &entry, const QString &packFolder, bool toFile)
    : m_entry(entry)
    , m_packFolder(packFolder)
    , m_toFile(toFile)
{
    using Failure = HubPackArchive::Failure;
    if (entry.method != 0 && entry.method != 8)
        throw Failure::unsupported(QStringLiteral("bu girdi ") + QString::number(entry.method)
                                   + QStringLiteral(" numarali yontemle sikistirilmis: ") + entry.path);
    if (entry.bytes < 0 || entry.compressedBytes < 0)
        throw Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + entry.path);
    if (entry.method == 8 && entry.bytes >= 1 && entry.bytes / maxDeflateRatio > entry.compressedBytes)
        throw Failure::unreadable(entry.path + QStringLiteral(": ") + QString::number(entry.bytes)
                                  + QStringLiteral(" bayt, ") + QString::number(entry.compressedBytes)
                                  + QStringLiteral(" sikistirilmis bayttan cikamaz"));
    if (!toFile) {
        if (entry.bytes > std::numeric_limits<qsizetype>::max() / 2)
            throw Failure::unsupported(QStringLiteral("girdi bellege sigmiyor: ") + entry.path);
        m_bytes.reserve(qsizetype(entry.bytes));
    }
    if (entry.method == 8) {
        m_stream = std::make_unique<z_stream_s>();
        std::memset(m_stream.get(), 0, sizeof(z_stream_s));
        if (inflateInit2(m_stream.get(), -MAX_WBITS) != Z_OK) {
            m_stream.reset();
            throw Failure::unreadable(entry.path + QStringLiteral(": acilamadi"));
        }
    }
    m_crc = ::crc32(0L, Z_NULL, 0);
}

HubEntryDecoder::~HubEntryDecoder()
{
    if (m_writer)
        m_writer->giveUp(); // no block is written from here on
    if (m_stream)
        inflateEnd(m_stream.get());
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty() && !m_committed)
        QFile::remove(m_temporary);
    keepBlock(std::move(m_block));
}

void HubEntryDecoder::open()
{
    if (!m_toFile || m_fd >= 0)
        return;
    // The target folder, resolved through links, must stay inside the pack folder.
    m_target = HubPackArchive::preparedTarget(m_entry, m_packFolder);
    const QString parent = QFileInfo(m_target).absolutePath();
    m_temporary = parent + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                  + QStringLiteral(".part");
    m_fd = ::open(QFile::encodeName(m_temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int error = errno;
        m_temporary.clear(); // not ours: never removed
        throw HubPackArchive::FileError(systemText(error));
    }
    m_writer = std::make_shared<Writer>();
    m_writer->fd = m_fd;
    m_writer->crc = ::crc32(0L, Z_NULL, 0);
}

void HubEntryDecoder::count(qint64 bytes)
{
    m_produced += bytes;
    if (m_produced > m_entry.bytes)
        throw HubPackArchive::Failure::unreadable(m_entry.path + QStringLiteral(": ") + QString::number(m_entry.bytes)
                                                  + QStringLiteral(" bayt bekleniyordu, daha fazlasi cikti"));
}

char *HubEntryDecoder::block()
{
    if (!m_block) {
        if (m_toFile) {
            open();
            m_block = m_writer->take();
        } else {
            m_block = newBlock();
        }
        m_blockUsed = 0;
    }
    return m_block.get();
}

void HubEntryDecoder::pass(bool last)
{
    if (!m_block || m_blockUsed == 0)
        return;
    if (!m_toFile) {
        m_crc = ::crc32(m_crc, reinterpret_cast<const Bytef *>(m_block.get()), uInt(m_blockUsed));
        m_bytes.append(m_block.get(), qsizetype(m_blockUsed));
        m_blockUsed = 0;
        return;
    }
    // The last block is written by finish() itself: a small entry costs no
    // second trip to the pool.
    m_writer->hand(std::move(m_block), m_blockUsed, m_writer, !last);
    m_blockUsed = 0;
}

void HubEntryDecoder::feed(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    m_fed += size;
    if (m_fed > m_entry.compressedBytes)
        throw HubPackArchive::Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + m_entry.path);
    if (!m_stream && !m_toFile) {
        count(size);
        m_crc = ::crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), z_size_t(size));
        m_bytes.append(data, qsizetype(size));
        return;
    }
    if (!m_stream) {
        // Stored into a file: the bytes as they are, block by block.
        while (size > 0) {
            char *into = block();
            const qint64 now = qMin(size, blockBytes - m_blockUsed);
            count(now);
            std::memcpy(into + m_blockUsed, data, size_t(now));
            m_blockUsed += now;
            data += now;
            size -= now;
            if (m_blockUsed == blockBytes)
                pass();
        }
        return;
    }
    if (m_ended)
        return;
    // zlib counts in 32-bit units.
    constexpr qint64 piece = qint64(1) << 30;
    while (size > 0 && !m_ended) {
        const qint64 now = qMin(size, piece);
        m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream->avail_in = uInt(now);
        for (;;) {
            char *into = block();
            m_stream->next_out = reinterpret_cast<Bytef *>(into + m_blockUsed);
            m_stream->avail_out = uInt(blockBytes - m_blockUsed);
            const int status = ::inflate(m_stream.get(), Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                throw HubPackArchive::Failure::unreadable(
                    m_entry.path + QStringLiteral(": acilamadi (") + QString::number(m_produced) + QStringLiteral("/")
                    + QString::number(m_entry.bytes) + QStringLiteral(" bayt)"));
            const qint64 made = blockBytes - m_blockUsed - qint64(m_stream->avail_out);
            count(made);
            m_blockUsed += made;
            if (m_blockUsed == blockBytes)
                pass();
            if (status == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            // All input taken and the block not full: zlib wants more input.
            if (m_stream->avail_in == 0 && m_stream->avail_out > 0)
                break;
            if (status == Z_BUF_ERROR && m_stream->avail_in == 0)
                break;
        }
        data += now;
        size -= now;
    }
}

void HubEntryDecoder::finish()
{
    using Failure = HubPackArchive::Failure;
    if (m_fed != m_entry.compressedBytes)
        throw Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + m_entry.path);
    if (m_stream && m_entry.bytes > 0 && !m_ended)
        throw Failure::unreadable(m_entry.path + QStringLiteral(": acilamadi (") + QString::number(m_produced)
                                  + QStringLiteral("/") + QString::number(m_entry.bytes) + QStringLiteral(" bayt)"));
    if (m_produced != m_entry.bytes)
        throw Failure::unreadable(m_entry.path + QStringLiteral(": ") + QString::number(m_entry.bytes)
                                  + QStringLiteral(" bayt bekleniyordu, ") + QString::number(m_produced)
                                  + QStringLiteral(" cikti"));
    pass(true);
    if (m_toFile) {
        open(); // an empty entry still gets its file
        m_writer->drain();
        m_crc = m_writer->crc;
    }
    if (quint32(m_crc) != m_entry.crc32)
        throw Failure::unreadable(m_entry.path + QStringLiteral(": CRC-32 tutmuyor (beklenen ") + hex8(m_entry.crc32)
                                  + QStringLiteral(", bulunan ") + hex8(quint32(m_crc)) + QStringLiteral(")"));
    if (!m_toFile)
        return;
    if (::fsync(m_fd) != 0)
        throw HubPackArchive::FileError(systemText(errno));
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throw HubPackArchive::FileError(systemText(errno));
    // rename(2) replaces an existing file in one step and refuses to replace
    // a folder, so nothing at the target is ever removed first.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw HubPackArchive::FileError(systemText(errno));
    m_committed = true;
}
