#pragma once

#include <cstdint>
#include <string>

#include <httplib.h>

namespace devbackend {

// A large generated installer for transfer benchmarks and kill tests: its
// bytes are computed on the fly, never held in memory; its SHA-256 (and
// the ETag made from it) is computed once at start.
struct BenchInstaller
{
    std::int64_t size = 0;
    std::string sha256;
    std::string etag;

    static constexpr const char *path = "/files/bench/Bench-1.0.0.pkg";
    static BenchInstaller make(std::int64_t size);
    // Bytes [offset, offset + count) of the file.
    static void fill(char *out, std::int64_t offset, std::size_t count);
};

// Serves the file with one "Range" (honouring "If-Range"), at most
// `bytesPerSecond` when that is above 0.
void serveBenchInstaller(const httplib::Request &req, httplib::Response &res, const BenchInstaller &file,
                         std::int64_t bytesPerSecond);

} // namespace devbackend
