/*
 * Generates one Ed25519 key when a PackageSigner is built and keeps it in a shared_ptr that frees
 * it with EVP_PKEY_free, so copies of a signer share one key. Both outputs use padded standard
 * base64 from EVP_EncodeBlock: the 32-byte raw public key and 64-byte signatures over whole byte
 * strings.
 */
#include "PackageSigning.h"

#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

namespace devbackend {

namespace {

std::string base64(const unsigned char *data, std::size_t size)
{
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a closing NUL. For 32
    // bytes that is 4*11+1 = 45, and the resize to the returned length drops the NUL, leaving 44.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, int(size));
    out.resize(std::size_t(length));
    return out;
}

} // namespace

PackageSigner::PackageSigner()
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY *key = nullptr;
    const bool made = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
    EVP_PKEY_CTX_free(context);
    if (!made)
        throw std::runtime_error("cannot make the Ed25519 package key");
    m_key.reset(key, EVP_PKEY_free);
}

std::string PackageSigner::publicKeyBase64() const
{
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(m_key.get(), raw, &length) != 1 || length != sizeof raw)
        throw std::runtime_error("cannot read the Ed25519 public key");
    return base64(raw, length);
}

std::string PackageSigner::signBase64(std::string_view bytes) const
{
    // Ed25519 signs the whole message in one pass, so no digest is named and EVP_DigestSign takes
    // all bytes at once.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char *>(bytes.data()),
                          bytes.size())
               != 1)
        throw std::runtime_error("cannot sign a package");
    return base64(signature, length);
}

} // namespace devbackend
