/*
 * Builds a zip archive in one growing byte string. Each add appends a local header and the entry's
 * data straight away and records an Entry; finish appends the central directory, built from those
 * records, and the end record, then moves the bytes out. Every entry carries the same fixed
 * timestamp, so equal inputs give identical archives. Offsets and sizes are written in 32 bits and
 * counts in 16.
 */
#include "ZipWriter.h"

#include <stdexcept>

#include <zlib.h>

namespace devbackend {

namespace {

// 2026-01-15 12:00:00 in MS-DOS form; a fixed stamp keeps archives identical between runs.
constexpr std::uint16_t dosTime = (12 << 11) | (0 << 5) | 0;
constexpr std::uint16_t dosDate = ((2026 - 1980) << 9) | (1 << 5) | 15;

// Appends the low `bytes` bytes of v, lowest byte first, which is the little-endian order zip
// fields use.
void put(std::string &out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

// Decides general-purpose bit 11 (0x0800), which marks the name as UTF-8; it is set only when some
// byte is outside ASCII.
bool needsUtf8Flag(const std::string &path)
{
    for (const unsigned char c : path)
        if (c >= 0x80)
            return true;
    return false;
}

std::string rawDeflate(const std::string &data)
{
    z_stream stream{};
    // Negative window bits: a raw DEFLATE stream without zlib header or trailer, as zip wants.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib deflateInit2 failed");
    // deflateBound gives a size that one Z_FINISH call fits into, so a single deflate call is
    // enough and any result other than Z_STREAM_END is treated as failure.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib deflate did not finish");
    out.resize(produced);
    return out;
}

} // namespace

void ZipWriter::addFolder(const std::string &path)
{
    add(path.ends_with('/') ? path : path + "/", std::string(), Method::stored);
}

void ZipWriter::addFile(const std::string &path, const std::string &data, Method method)
{
    add(path, data, method);
}

void ZipWriter::addFile(const std::string &path, const std::string &data, Method method, std::uint32_t mode)
{
    add(path, data, method);
    // add has just pushed this entry, so back() is it. Only permission bits are kept: 0100755
    // becomes 0755.
    m_entries.back().mode = mode & 0777;
}

void ZipWriter::add(const std::string &path, const std::string &data, Method method)
{
    Entry entry;
    entry.path = path;
    // Taken before anything is appended, so it points at this entry's signature; finish writes it
    // into the central directory.
    entry.localHeaderOffset = m_bytes.size();
    entry.size = std::uint32_t(data.size());
    // The CRC covers the uncompressed data, so both methods store the same value.
    entry.crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
    const std::string body = method == Method::deflate ? rawDeflate(data) : data;
    entry.compressedSize = std::uint32_t(body.size());
    entry.method = method == Method::deflate ? 8 : 0;

    put(m_bytes, 0x04034b50, 4);
    put(m_bytes, 20, 2); // version needed: 2.0
    put(m_bytes, needsUtf8Flag(path) ? 0x0800 : 0, 2);
    put(m_bytes, entry.method, 2);
    put(m_bytes, dosTime, 2);
    put(m_bytes, dosDate, 2);
    put(m_bytes, entry.crc, 4);
    put(m_bytes, entry.compressedSize, 4);
    put(m_bytes, entry.size, 4);
    put(m_bytes, std::uint32_t(path.size()), 2);
    put(m_bytes, 0, 2); // extra field length
    m_bytes += path;
    m_bytes += body;
    m_entries.push_back(entry);
}

std::string ZipWriter::finish()
{
    // The central directory begins right after the last entry's data, so every add must come
    // before finish.
    const std::uint32_t directoryOffset = std::uint32_t(m_bytes.size());
    for (const Entry &entry : m_entries) {
        const bool folder = entry.path.ends_with('/');
        put(m_bytes, 0x02014b50, 4);
        put(m_bytes, (3 << 8) | 20, 2); // made by: Unix, 2.0
        put(m_bytes, 20, 2);
        put(m_bytes, needsUtf8Flag(entry.path) ? 0x0800 : 0, 2);
        put(m_bytes, entry.method, 2);
        put(m_bytes, dosTime, 2);
        put(m_bytes, dosDate, 2);
        put(m_bytes, entry.crc, 4);
        put(m_bytes, entry.compressedSize, 4);
        put(m_bytes, entry.size, 4);
        put(m_bytes, std::uint32_t(entry.path.size()), 2);
        put(m_bytes, 0, 2); // extra
        put(m_bytes, 0, 2); // comment
        put(m_bytes, 0, 2); // disk
        put(m_bytes, 0, 2); // internal attributes
        // Unix mode in the high half: drwxr-xr-x for folders, the file's own
        // mode (-rw-r--r-- unless given) for files.
        put(m_bytes, folder ? ((040755u << 16) | 0x10) : ((0100000u | entry.mode) << 16), 4);
        put(m_bytes, std::uint32_t(entry.localHeaderOffset), 4);
        m_bytes += entry.path;
    }
    const std::uint32_t directorySize = std::uint32_t(m_bytes.size()) - directoryOffset;
    put(m_bytes, 0x06054b50, 4);
    // Both disk numbers are zero because the archive is one part. The entry count follows twice,
    // once for this disk and once as the total.
    put(m_bytes, 0, 2);
    put(m_bytes, 0, 2);
    put(m_bytes, std::uint32_t(m_entries.size()), 2);
    put(m_bytes, std::uint32_t(m_entries.size()), 2);
    put(m_bytes, directorySize, 4);
    put(m_bytes, directoryOffset, 4);
    put(m_bytes, 0, 2); // comment length
    return std::move(m_bytes);
}

} // namespace devbackend
