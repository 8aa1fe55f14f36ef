#include "core/HubEntryDecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

constexpr qint64 outputBytes = 256 * 1024;
// Written bytes are handed to the disk in steps of this size while decoding
// goes on, so the fsync at the end waits only for the last step.
constexpr qint64 writebackBytes = 4 * 1024 * 1024;
// DEFLATE cannot expand data by more than this: a size above the compressed
// bytes times this is a lie, and nothing is reserved for it.
constexpr qint64 maxDeflateRatio = 1040;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString hex8(quint32 value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0'));
}

} // namespace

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
        m_output.reset(new char[outputBytes]);
    }
    m_crc = ::crc32(0L, Z_NULL, 0);
}

HubEntryDecoder::~HubEntryDecoder()
{
    if (m_stream)
        inflateEnd(m_stream.get());
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty() && !m_committed)
        QFile::remove(m_temporary);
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
}

void HubEntryDecoder::put(const char *bytes, qint64 count)
{
    if (count <= 0)
        return;
    m_produced += count;
    if (m_produced > m_entry.bytes)
        throw HubPackArchive::Failure::unreadable(m_entry.path + QStringLiteral(": ") + QString::number(m_entry.bytes)
                                                  + QStringLiteral(" bayt bekleniyordu, daha fazlasi cikti"));
    m_crc = ::crc32(m_crc, reinterpret_cast<const Bytef *>(bytes), uInt(count));
    if (!m_toFile) {
        m_bytes.append(bytes, qsizetype(count));
        return;
    }
    open();
    while (count > 0) {
        const ssize_t wrote = ::write(m_fd, bytes, size_t(count));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw HubPackArchive::FileError(systemText(errno));
        }
        bytes += wrote;
        count -= wrote;
    }
    if (m_produced - m_writebackStart >= writebackBytes) {
        // Starts the writeback without waiting for it; a refusal only leaves
        // the work to the fsync.
        (void)::sync_file_range(m_fd, m_writebackStart, m_produced - m_writebackStart, SYNC_FILE_RANGE_WRITE);
        m_writebackStart = m_produced;
    }
}

void HubEntryDecoder::feed(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    m_fed += size;
    if (m_fed > m_entry.compressedBytes)
        throw HubPackArchive::Failure::unreadable(QStringLiteral("sikistirilmis veri okunamadi: ") + m_entry.path);
    // zlib counts in 32-bit units and crc32 takes at most 4 GiB a call.
    constexpr qint64 piece = qint64(1) << 30;
    while (size > 0) {
        const qint64 now = qMin(size, piece);
        if (!m_stream) {
            put(data, now);
        } else if (!m_ended) {
            m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            m_stream->avail_in = uInt(now);
            do {
                m_stream->next_out = reinterpret_cast<Bytef *>(m_output.get());
                m_stream->avail_out = uInt(outputBytes);
                const int status = ::inflate(m_stream.get(), Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    throw HubPackArchive::Failure::unreadable(
                        m_entry.path + QStringLiteral(": acilamadi (") + QString::number(m_produced) + QStringLiteral("/")
                        + QString::number(m_entry.bytes) + QStringLiteral(" bayt)"));
                put(m_output.get(), outputBytes - qint64(m_stream->avail_out));
                if (status == Z_STREAM_END) {
                    m_ended = true;
                    break;
                }
                if (status == Z_BUF_ERROR && m_stream->avail_in == 0)
                    break;
            } while (m_stream->avail_out == 0 || m_stream->avail_in > 0);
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
    if (quint32(m_crc) != m_entry.crc32)
        throw Failure::unreadable(m_entry.path + QStringLiteral(": CRC-32 tutmuyor (beklenen ") + hex8(m_entry.crc32)
                                  + QStringLiteral(", bulunan ") + hex8(quint32(m_crc)) + QStringLiteral(")"));
    if (!m_toFile)
        return;
    open(); // an empty entry still gets its file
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
