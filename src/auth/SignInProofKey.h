#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The proof key of browser sign-in (RFC 7636, method S256): a random
// verifier and state, and the challenge derived from the verifier.
class SignInProofKey final
{
public:
    SignInProofKey() = delete;

    // `byteCount` bytes from the system's secure random source in unpadded
    // base64url (43 characters for 32 bytes); nothing when the source fails.
    static std::optional<QString> randomBase64URL(int byteCount);
    // The SHA-256 of the text's UTF-8 bytes in unpadded base64url; nothing
    // when the text cannot be written as UTF-8 (a lone surrogate).
    static std::optional<QString> base64URLSHA256(const QString &text);

    // Standard base64 with "+" → "-", "/" → "_" and every "=" removed.
    static QString base64URL(const QByteArray &bytes);
};
