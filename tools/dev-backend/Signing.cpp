/*
 * Supplies SHA-256 digests in hex and unpadded base64url, random hex strings and digit codes from
 * OpenSSL's generator, path percent-encoding, the current Unix time, and the HMAC-SHA256 signer
 * for expiring addresses. Each UrlSigner makes its own 32-byte secret, so an address it signs
 * checks only against that same instance. sign and check both pass the decoded path and the expiry
 * text into mac, so the two must see the same strings.
 */
#include "Signing.h"

#include <chrono>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace devbackend {

namespace {

std::string toHex(const unsigned char *data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0f];
    }
    return out;
}

std::string sha256Raw(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    // A count of 0 returns an empty string without calling RAND_bytes. A failing generator throws
    // instead of returning zero bytes.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system random generator failed");
    return out;
}

} // namespace

std::string sha256Hex(std::string_view bytes)
{
    const std::string raw = sha256Raw(bytes);
    return toHex(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
}

std::string etagOf(std::string_view bytes)
{
    // Keeps 32 hex characters, which is 16 of the 32 digest bytes, inside the double quotes an
    // HTTP ETag takes.
    return "\"" + sha256Hex(bytes).substr(0, 32) + "\"";
}

std::string base64Url(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Each 3 bytes become 4 characters by cutting 24 bits into four 6-bit groups. No '=' padding
    // is added.
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // A 1-byte tail gives 2 characters and a 2-byte tail gives 3. A 32-byte digest is 10 full
    // groups plus 2 bytes, so 40 + 3 = 43 characters, the length isBase64Url43 expects of a
    // challenge.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = byte(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string sha256Base64Url(std::string_view bytes)
{
    return base64Url(sha256Raw(bytes));
}

std::string randomHex(std::size_t byteCount)
{
    const std::string raw = randomBytes(byteCount);
    return toHex(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
}

std::string randomDigits(std::size_t count)
{
    std::string out;
    while (out.size() < count) {
        // Rejection keeps every digit equally likely.
        const unsigned char b = static_cast<unsigned char>(randomBytes(1)[0]);
        // 250 is the largest multiple of 10 not above 256. Bytes 250 to 255 are dropped, so each
        // digit comes from exactly 25 byte values.
        if (b < 250)
            out += static_cast<char>('0' + b % 10);
    }
    return out;
}

std::string encodePath(std::string_view path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_' || u == '.' || u == '~' || u == '/') {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0x0f];
        }
    }
    return out;
}

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

UrlSigner::UrlSigner(std::int64_t lifetimeSeconds)
    : m_secret(randomBytes(32))
    , m_lifetime(lifetimeSeconds)
{
}

std::string UrlSigner::mac(const std::string &path, const std::string &expires) const
{
    // The message is the path, a newline, and the expiry text exactly as it will appear in the
    // query. The result is lowercase hex, 64 characters for SHA-256.
    const std::string message = path + "\n" + expires;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_secret.data(), static_cast<int>(m_secret.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), out, &length);
    return toHex(out, length);
}

std::string UrlSigner::sign(const std::string &path) const
{
    const std::string expires = std::to_string(unixNow() + m_lifetime);
    return encodePath(path) + "?expires=" + expires + "&sig=" + mac(path, expires);
}

UrlSigner::Check UrlSigner::check(const std::string &path, const std::string &expires,
                                  const std::string &sig) const
{
    const std::string expected = mac(path, expires);
    // Compares the length first, then all bytes in constant time. The expiry is parsed only after
    // the signature is shown to cover that exact text.
    if (sig.size() != expected.size() || CRYPTO_memcmp(sig.data(), expected.data(), sig.size()) != 0)
        return Check::badSignature;
    std::int64_t when = 0;
    try {
        std::size_t used = 0;
        when = std::stoll(expires, &used);
        // Trailing characters after the number count as a bad signature, the same as text that
        // does not parse at all.
        if (used != expires.size())
            return Check::badSignature;
    } catch (const std::exception &) {
        return Check::badSignature;
    }
    // An address is still valid during its expiry second; it counts as expired only when the
    // expiry is strictly before now.
    return when < unixNow() ? Check::expired : Check::valid;
}

} // namespace devbackend
