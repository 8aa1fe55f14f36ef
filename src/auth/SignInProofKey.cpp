/*
 * Produces the strings of a browser sign-in proof key: random bytes from getrandom and SHA-256
 * digests of UTF-8 text. Both pass through the same unpadded base64url encoder.
 */
#include "auth/SignInProofKey.h"

#include <cerrno>

#include <sys/random.h>

#include <QCryptographicHash>
#include <QStringEncoder>

QString SignInProofKey::base64URL(const QByteArray &bytes)
{
    // Standard base64 is turned into the URL form afterwards, so 32 bytes give 44 characters
    // ending in one "=" and come out as 43.
    QString text = QString::fromLatin1(bytes.toBase64());
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.remove(QLatin1Char('='));
    return text;
}

std::optional<QString> SignInProofKey::randomBase64URL(int byteCount)
{
    if (byteCount < 0)
        return std::nullopt;
    QByteArray buffer(byteCount, '\0');
    qsizetype filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop resumes at the offset reached. An
    // interrupted call is retried, and any other failure gives nothing.
    while (filled < buffer.size()) {
        const ssize_t got = getrandom(buffer.data() + filled, size_t(buffer.size() - filled), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += got;
    }
    return base64URL(buffer);
}

std::optional<QString> SignInProofKey::base64URLSHA256(const QString &text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = utf8.encode(text);
    if (utf8.hasError())
        return std::nullopt;
    return base64URL(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}
