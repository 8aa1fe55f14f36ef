#include "core/PackageSignature.h"

#include <memory>
#include <optional>

#include <openssl/evp.h>

#include <QFile>
#include <QFileInfo>

#include "core/AppConfiguration.h"

namespace {

// The release key of the project. Its private half is kept offline by the
// release manager and never enters the repository.
constexpr const char *releaseKey = "wsxsM2ZUVr/mgx6r7BMDQSMUWoL2KmQCrUkdPZvDfvA=";

// A signature file is one short line; anything much longer is not one.
constexpr qint64 maxSignatureFileBytes = 1024;

using Outcome = PackageSignature::Outcome;

PackageSignature::Result refused(Outcome outcome, const QString &what)
{
    return {outcome, PackageSignature::reasonText(outcome) + QStringLiteral(": ") + what};
}

// Strict base64 of exactly `length` bytes, or nothing.
std::optional<QByteArray> decodeExactly(const QByteArray &text, qint64 length)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != length)
        return std::nullopt;
    return decoded.decoded;
}

QString lengthText(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty())
        return QStringLiteral("empty");
    if (!decoded)
        return QStringLiteral("not base64");
    return QString::number(decoded.decoded.size()) + QStringLiteral(" bytes");
}

struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

bool ed25519Verifies(const QByteArray &publicKey, const QByteArray &signature, const uchar *data,
                     std::size_t length)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const uchar *>(publicKey.constData()),
        std::size_t(publicKey.size())));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Pure Ed25519 takes the whole message at once.
    static const uchar nothing = 0;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const uchar *>(signature.constData()),
                            std::size_t(signature.size()), length ? data : &nothing, length)
        == 1;
}

} // namespace

QString PackageSignature::releasePublicKey() { return QString::fromLatin1(releaseKey); }

QString PackageSignature::configuredPublicKey()
{
    return AppConfiguration::string(QString::fromLatin1(configurationKey), releasePublicKey());
}

QString PackageSignature::signaturePath(const QString &packagePath) { return packagePath + QStringLiteral(".sig"); }

PackageSignature::Result PackageSignature::verify(const QString &packagePath)
{
    return verify(packagePath, signaturePath(packagePath), configuredPublicKey());
}

PackageSignature::Result PackageSignature::verify(const QString &packagePath, const QString &signatureFile,
                                                  const QString &publicKeyBase64)
{
    const QByteArray keyText = publicKeyBase64.trimmed().toLatin1();
    const auto key = publicKeyBase64.trimmed().isEmpty() ? std::nullopt
                                                         : decodeExactly(keyText, publicKeyLength);
    if (!key)
        return refused(Outcome::noUsableKey, QString::fromLatin1(configurationKey) + QStringLiteral(" is ")
                                                 + (publicKeyBase64.trimmed().isEmpty()
                                                        ? QStringLiteral("empty")
                                                        : lengthText(keyText))
                                                 + QStringLiteral(", expected base64 of 32 bytes"));

    const QString signatureName = QFileInfo(signatureFile).fileName();
    QFile sigFile(signatureFile);
    if (!QFileInfo(signatureFile).isFile() || !sigFile.open(QIODevice::ReadOnly))
        return refused(Outcome::signatureMissing,
                       signatureName + QStringLiteral(" (")
                           + (QFileInfo::exists(signatureFile) ? sigFile.errorString() : QStringLiteral("no such file"))
                           + QStringLiteral(")"));
    const QByteArray sigText = sigFile.read(maxSignatureFileBytes + 1).trimmed();
    if (sigFile.error() != QFileDevice::NoError)
        return refused(Outcome::signatureMissing, signatureName + QStringLiteral(" (") + sigFile.errorString()
                                                      + QStringLiteral(")"));
    if (sigText.size() > maxSignatureFileBytes)
        return refused(Outcome::signatureMalformed, signatureName + QStringLiteral(" is longer than ")
                                                        + QString::number(maxSignatureFileBytes)
                                                        + QStringLiteral(" bytes"));
    const auto signature = decodeExactly(sigText, signatureLength);
    if (!signature)
        return refused(Outcome::signatureMalformed, signatureName + QStringLiteral(" is ") + lengthText(sigText)
                                                        + QStringLiteral(", expected base64 of 64 bytes"));

    const QString packageName = QFileInfo(packagePath).fileName();
    QFile package(packagePath);
    if (!QFileInfo(packagePath).isFile() || !package.open(QIODevice::ReadOnly))
        return refused(Outcome::packageUnreadable,
                       packageName + QStringLiteral(" (")
                           + (QFileInfo::exists(packagePath) ? package.errorString() : QStringLiteral("no such file"))
                           + QStringLiteral(")"));
    const qint64 size = package.size();
    uchar *data = nullptr;
    if (size > 0) {
        // Mapped, not read: the whole message is handed over at once.
        data = package.map(0, size);
        if (!data)
            return refused(Outcome::packageUnreadable,
                           packageName + QStringLiteral(" (") + package.errorString() + QStringLiteral(")"));
    }
    const bool verified = ed25519Verifies(*key, *signature, data, std::size_t(size));
    if (data)
        package.unmap(data);
    if (!verified)
        return refused(Outcome::doesNotVerify, packageName + QStringLiteral(" (") + QString::number(size)
                                                   + QStringLiteral(" bytes) against ") + signatureName);
    return {Outcome::passed, QStringLiteral("verified: ") + packageName + QStringLiteral(" (")
                                 + QString::number(size) + QStringLiteral(" bytes) by ") + signatureName};
}

QString PackageSignature::reasonText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::passed:
        return QStringLiteral("verified");
    case Outcome::noUsableKey:
        return QStringLiteral("no usable key");
    case Outcome::signatureMissing:
        return QStringLiteral("signature missing or unreadable");
    case Outcome::signatureMalformed:
        return QStringLiteral("signature not base64 of 64 bytes");
    case Outcome::doesNotVerify:
        return QStringLiteral("signature does not verify");
    case Outcome::packageUnreadable:
        return QStringLiteral("package unreadable");
    }
    return QStringLiteral("refused");
}
