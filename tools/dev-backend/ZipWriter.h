#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds a zip archive in memory: stored and DEFLATE entries and folder
// entries, with real CRC-32s and a central directory, the way common zip
// tools write them (no data descriptors, no zip64).
namespace devbackend {

class ZipWriter {
public:
    enum class Method { stored, deflate };

    // A path ending in "/" is a folder entry; it carries no data.
    void addFolder(const std::string &path);
    void addFile(const std::string &path, const std::string &data, Method method);
    // A file with its own Unix mode (0755 for an executable).
    void addFile(const std::string &path, const std::string &data, Method method, std::uint32_t mode);

    // Central directory and end record; the writer is spent afterwards.
    std::string finish();

    struct Entry {
        std::string path;
        std::uint64_t localHeaderOffset = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint16_t method = 0;
        std::uint32_t mode = 0644;
    };
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    void add(const std::string &path, const std::string &data, Method method);

    std::string m_bytes;
    std::vector<Entry> m_entries;
};

} // namespace devbackend
