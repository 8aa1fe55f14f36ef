#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Digests, random values and the signed, expiring file addresses.
namespace devbackend {

std::string sha256Hex(std::string_view bytes);
// A served file's ETag: the first half of its SHA-256, quoted.
std::string etagOf(std::string_view bytes);
// Unpadded base64url of the SHA-256 of the bytes: the S256 challenge of a verifier.
std::string sha256Base64Url(std::string_view bytes);
std::string base64Url(std::string_view bytes);
std::string randomHex(std::size_t byteCount);
std::string randomDigits(std::size_t count);
// Percent-encodes everything but unreserved characters and "/".
std::string encodePath(std::string_view path);

// Signs "/cdn/..." paths. A signature covers the path and the expiry moment, so
// a signed address cannot be moved to another file or given a longer life.
class UrlSigner {
public:
    explicit UrlSigner(std::int64_t lifetimeSeconds);

    // The path, percent-encoded, with "?expires=...&sig=..." appended. The
    // signature covers the decoded path, which is what the server sees.
    std::string sign(const std::string &path) const;

    enum class Check { valid, badSignature, expired };
    Check check(const std::string &path, const std::string &expires, const std::string &sig) const;

    std::int64_t lifetimeSeconds() const { return m_lifetime; }

private:
    std::string mac(const std::string &path, const std::string &expires) const;

    std::string m_secret;
    std::int64_t m_lifetime;
};

std::int64_t unixNow();

} // namespace devbackend
