#pragma once

#include <QByteArray>
#include <QString>

// Trust in a package the app installs itself (self-update, device package):
// the package travels with a detached signature file "<package>.sig" holding
// the base64 text of the 64-byte Ed25519 signature over the package's bytes,
// checked in-process against one pinned public key. Anything unsigned or
// unverifiable is refused; a check never throws and never passes by default.
class PackageSignature final
{
public:
    PackageSignature() = delete;

    // The configuration key of the pinned public key: base64 of its 32 raw bytes.
    static constexpr const char *configurationKey = "KIMBET_PACKAGE_PUBLIC_KEY";
    static constexpr qint64 publicKeyLength = 32;
    static constexpr qint64 signatureLength = 64;

    enum class Outcome {
        passed,
        noUsableKey,        // the key is missing, not base64 or not 32 bytes
        signatureMissing,   // "<package>.sig" is missing or unreadable
        signatureMalformed, // its text is not base64 of 64 bytes
        doesNotVerify,      // a well-formed signature that does not match
        packageUnreadable,  // the package itself cannot be opened or mapped
    };

    struct Result
    {
        Outcome outcome = Outcome::doesNotVerify;
        // A short text for the callers' log lines: the reason and what was seen.
        QString detail;

        bool passed() const { return outcome == Outcome::passed; }
    };

    // The project's own release public key (base64), used when the
    // configuration holds no value for the key.
    static QString releasePublicKey();
    // The pinned key as the configuration lookup gives it now.
    static QString configuredPublicKey();

    static QString signaturePath(const QString &packagePath);

    // Checks the package against "<package>.sig" and the configured key.
    static Result verify(const QString &packagePath);
    // The same check with an explicit signature file and key.
    static Result verify(const QString &packagePath, const QString &signaturePath,
                         const QString &publicKeyBase64);

    // "no usable key", "signature missing", ... (the words of the log lines).
    static QString reasonText(Outcome outcome);
};
