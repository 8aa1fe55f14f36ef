#include "core/FileDigest.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

namespace FileDigest {

struct Sha256::Context
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qint64 size)
{
    if (size > 0)
        EVP_DigestUpdate(m_context->ctx, data, size_t(size));
}

QString Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, digest, &length);
    EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

std::optional<QString> sha256Hex(const QString &path, qint64 chunkBytes, ReadFailure onReadFailure)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 hasher;
    QByteArray buffer(int(qBound<qint64>(1, chunkBytes, 64LL * 1024 * 1024)), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            if (onReadFailure == ReadFailure::noDigest)
                return std::nullopt;
            break;
        }
        if (got == 0)
            break;
        hasher.add(buffer.constData(), got);
    }
    return hasher.finishHex();
}

} // namespace FileDigest
