// Files: signed ("/cdn/..."), public ("/files/...", "/media/...") and the
// generated pictures, all answered with byte ranges.
#include "Backend.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <ctime>

#include "Answers.h"
#include "Media.h"

namespace devbackend {

namespace {

struct ByteRange {
    std::size_t first = 0;
    std::size_t last = 0; // inclusive
};

enum class RangeKind { none, single, unsatisfiable };

// Reads a "Range" header for a file of `size` bytes. Headers that do not parse
// are ignored, as HTTP allows; so are requests for several ranges, which get
// the whole file.
RangeKind parseRange(const std::string &header, std::size_t size, ByteRange &range)
{
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0)
        return RangeKind::none;
    const std::string bounds = header.substr(unit.size());
    if (bounds.find(',') != std::string::npos)
        return RangeKind::none;
    const auto dash = bounds.find('-');
    if (dash == std::string::npos)
        return RangeKind::none;
    const std::string a = bounds.substr(0, dash);
    const std::string b = bounds.substr(dash + 1);
    const auto number = [](const std::string &text, unsigned long long &out) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
            return false;
        out = std::strtoull(text.c_str(), nullptr, 10);
        return true;
    };

    unsigned long long first = 0, last = 0;
    if (a.empty()) { // suffix: the last N bytes
        if (!number(b, last))
            return RangeKind::none;
        if (last == 0 || size == 0)
            return RangeKind::unsatisfiable;
        range.first = last >= size ? 0 : size - std::size_t(last);
        range.last = size - 1;
        return RangeKind::single;
    }
    if (!number(a, first))
        return RangeKind::none;
    if (b.empty()) {
        last = size == 0 ? 0 : size - 1;
    } else if (!number(b, last) || last < first) {
        return RangeKind::none;
    }
    if (first >= size)
        return RangeKind::unsatisfiable;
    range.first = std::size_t(first);
    range.last = std::min<std::size_t>(std::size_t(last), size - 1);
    return RangeKind::single;
}

// Every served file is generated from fixed inputs, so one fixed moment serves
// as the modification time of all of them.
constexpr const char *lastModified = "Thu, 15 Jan 2026 12:00:00 GMT";
constexpr std::time_t lastModifiedTime = 1768478400;

// True when the request's validators show the client already holds this file
// (the scene pictures are fetched with conditional requests).
bool notModified(const httplib::Request &req, const std::string &etag)
{
    if (req.has_header("If-None-Match")) {
        const std::string tags = req.get_header_value("If-None-Match");
        return tags == "*" || tags.find(etag) != std::string::npos;
    }
    if (req.has_header("If-Modified-Since")) {
        std::tm when{};
        const std::string since = req.get_header_value("If-Modified-Since");
        if (strptime(since.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when) != nullptr)
            return timegm(&when) >= lastModifiedTime;
    }
    return false;
}

// Sends `body` straight from where it lies, without copying it: a copy of a
// 20 MB range costs fresh memory on every answer, and faulting that in can
// take longer than the transfer. `keep` holds whatever `body` lies in until
// the answer is sent (nothing for the fixtures, which live as long as the
// server). With a rate, the body goes out in slices of a twentieth of it
// every 50 ms, so that a client can be caught in the middle of a transfer.
void sendBody(httplib::Response &res, std::string_view body, const std::string &contentType,
              std::int64_t bytesPerSecond, std::shared_ptr<const void> keep)
{
    if (bytesPerSecond <= 0) {
        res.set_content_provider(body.size(), contentType,
                                 [body, keep](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                     return sink.write(body.data() + offset, length);
                                 });
        return;
    }
    const std::size_t slice = std::max<std::size_t>(1, std::size_t(bytesPerSecond / 20));
    res.set_content_provider(body.size(), contentType,
                             [body, keep, slice](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 const std::size_t n = std::min(slice, body.size() - offset);
                                 return sink.write(body.data() + offset, n);
                             });
}

} // namespace

void serveBytes(const httplib::Request &req, httplib::Response &res, const ServedFile &file, std::int64_t bytesPerSecond,
                std::shared_ptr<const void> keep)
{
    const std::size_t size = file.bytes.size();
    const std::string etag = file.etag.empty() ? etagOf(file.bytes) : file.etag;
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", lastModified);
    if (notModified(req, etag)) {
        res.status = 304;
        return;
    }
    // "If-Range": the range holds only while the client's validator (the
    // ETag or the Last-Modified date) still names this file; otherwise the
    // whole file is sent.
    bool ranged = req.has_header("Range");
    if (ranged && req.has_header("If-Range")) {
        const std::string validator = req.get_header_value("If-Range");
        ranged = validator == etag || validator == lastModified;
    }
    ByteRange range;
    switch (ranged ? parseRange(req.get_header_value("Range"), size, range) : RangeKind::none) {
    case RangeKind::none:
        res.status = 200;
        sendBody(res, file.bytes, file.contentType, bytesPerSecond, keep);
        return;
    case RangeKind::unsatisfiable:
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        refuse(res, 416, "range_not_satisfiable");
        return;
    case RangeKind::single:
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last)
                                            + "/" + std::to_string(size));
        sendBody(res, std::string_view(file.bytes).substr(range.first, range.last - range.first + 1), file.contentType,
                 bytesPerSecond, keep);
        return;
    }
}

void Backend::signedFile(const Request &req, Response &res)
{
    if (m_options.cdnDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.cdnDelayMs));
    if (!req.has_param("expires") || !req.has_param("sig"))
        return refuse(res, 403, "bad_signature");
    // A package's ".sig" travels under the package's own signed address.
    const std::string suffix = ".sig";
    const bool detached = req.path.size() > suffix.size()
        && req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string signedPath = detached ? req.path.substr(0, req.path.size() - suffix.size()) : req.path;
    switch (m_signer.check(signedPath, req.get_param_value("expires"), req.get_param_value("sig"))) {
    case UrlSigner::Check::badSignature:
        return refuse(res, 403, "bad_signature");
    case UrlSigner::Check::expired:
        return refuse(res, 403, "expired");
    case UrlSigner::Check::valid:
        break;
    }
    const auto file = m_fixtures.signedFiles.find(req.path);
    if (file == m_fixtures.signedFiles.end())
        return refuse(res, 404, "not_found");
    serveBytes(req, res, file->second, m_options.filesBytesPerSecond);
    countWholeDownload(req, res);
}

void Backend::publicFile(const Request &req, Response &res)
{
    const auto file = m_fixtures.publicFiles.find(req.path);
    if (file == m_fixtures.publicFiles.end())
        return refuse(res, 404, "not_found");
    serveBytes(req, res, file->second, m_options.filesBytesPerSecond);
}

void Backend::picture(const Request &req, Response &res)
{
    const std::string name = req.path.substr(std::string("/media/art/").size());
    // Made for this answer: it lives until the answer is sent.
    const auto made = std::make_shared<const ServedFile>("image/png", pngPicture(name, 480, 300));
    serveBytes(req, res, *made, 0, made);
}

} // namespace devbackend
