/*
 * Serves a large synthetic download whose bytes are a pure function of their position, so the file
 * is never held in memory. make runs the whole length once through the same fill used when
 * serving, so the recorded SHA-256 and the ETag taken from it match the bytes later sent.
 * serveBenchInstaller streams either the whole file or an open-ended tail. It generates each piece
 * on demand and, when a rate is given, paces it against the moment the answer began.
 */
#include "BenchInstaller.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <openssl/evp.h>

namespace devbackend {

// Byte k depends only on its absolute index offset + k, so pieces generated separately join into
// exactly the bytes that one long call would give.
void BenchInstaller::fill(char *out, std::int64_t offset, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t i = std::uint64_t(offset) + k;
        out[k] = char(((i * 2654435761u) >> 13) ^ (i >> 20));
    }
}

BenchInstaller BenchInstaller::make(std::int64_t size)
{
    BenchInstaller file;
    file.size = size;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> chunk(4 << 20);
    for (std::int64_t at = 0; at < size;) {
        // The final chunk is the remainder: a 10 MiB file is hashed as chunks of 4, 4 and 2 MiB.
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(chunk.size()), size - at));
        fill(chunk.data(), at, n);
        EVP_DigestUpdate(ctx.get(), chunk.data(), n);
        at += std::int64_t(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    for (unsigned int k = 0; k < length; ++k) {
        file.sha256.push_back(hex[digest[k] >> 4]);
        file.sha256.push_back(hex[digest[k] & 15]);
    }
    file.etag = "\"" + file.sha256.substr(0, 32) + "\"";
    return file;
}

void serveBenchInstaller(const httplib::Request &req, httplib::Response &res, const BenchInstaller &file,
                         std::int64_t bytesPerSecond)
{
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", file.etag);
    std::int64_t from = 0;
    bool ranged = req.has_header("Range");
    if (ranged && req.has_header("If-Range"))
        ranged = req.get_header_value("If-Range") == file.etag;
    if (ranged) {
        const std::string range = req.get_header_value("Range");
        // Only the form "bytes=N-" is honoured; "bytes=0-99" or a list leaves from at 0, and the
        // whole file is sent.
        if (range.rfind("bytes=", 0) == 0 && range.find(',') == std::string::npos && range.size() > 7
            && range.back() == '-') {
            from = std::stoll(range.substr(6));
            if (from >= file.size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(file.size));
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(file.size - 1) + "/"
                                                + std::to_string(file.size));
        }
    }
    const auto start = std::chrono::steady_clock::now();
    res.set_content_provider(
        std::size_t(file.size - from), "application/octet-stream",
        [from, bytesPerSecond, start](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            const std::size_t n = std::min<std::size_t>(length, 256 * 1024);
            if (bytesPerSecond > 0) {
                // Sent no faster than the limit since the answer began.
                const auto due = start + std::chrono::microseconds(std::int64_t(offset) * 1000000 / bytesPerSecond);
                std::this_thread::sleep_until(due);
            }
            std::vector<char> chunk(n);
            BenchInstaller::fill(chunk.data(), from + std::int64_t(offset), n);
            return sink.write(chunk.data(), n);
        });
}

} // namespace devbackend
