#pragma once

#include <memory>

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>

namespace hubtest {

// One Ed25519 key pair made by OpenSSL, for signing the packages a test
// serves or installs.
class TestSigningKey
{
public:
    TestSigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY *key = nullptr;
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        m_key.reset(key, EVP_PKEY_free);
    }

    bool isValid() const { return bool(m_key); }

    // The 32 raw bytes of the public key.
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        std::size_t length = std::size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<uchar *>(raw.data()), &length);
        raw.resize(qsizetype(length));
        return raw;
    }
    // As the configuration holds it.
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

    // The 64-byte signature over `message`.
    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        std::size_t length = std::size_t(signature.size());
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(context, reinterpret_cast<uchar *>(signature.data()), &length,
                       reinterpret_cast<const uchar *>(message.constData()), std::size_t(message.size()));
        EVP_MD_CTX_free(context);
        signature.resize(qsizetype(length));
        return signature;
    }
    // Base64 text of the signature, as a ".sig" file holds it.
    QByteArray signatureFile(const QByteArray &message) const { return sign(message).toBase64(); }

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace hubtest
