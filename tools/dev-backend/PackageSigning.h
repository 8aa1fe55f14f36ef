#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

// The package key of one backend run: an Ed25519 pair made at start. The
// packages the app installs itself are served with a detached "<path>.sig"
// (base64 of the 64-byte signature over the file's bytes), which the app
// checks against the public half (see README.md).
namespace devbackend {

class PackageSigner {
public:
    PackageSigner(); // throws when OpenSSL cannot make a key

    // Base64 of the 32 raw bytes of the public key.
    std::string publicKeyBase64() const;
    // Base64 of the 64-byte signature over `bytes`.
    std::string signBase64(std::string_view bytes) const;

private:
    std::shared_ptr<evp_pkey_st> m_key;
};

} // namespace devbackend
