#pragma once

#include <optional>

#include <QString>

// The one streaming SHA-256 of a file (OpenSSL EVP): the file is read in
// pieces of `chunkBytes`, so memory stays bounded whatever its size. Callers
// differ only in the piece size and in what a read that fails half-way gives.
class FileDigest final
{
public:
    FileDigest() = delete;

    enum class OnReadFailure {
        nothing,     // the whole digest is absent
        digestSoFar, // the digest covers the bytes read before the failure
    };

    // 64 lower-case hexadecimal digits, or nothing when the file cannot be
    // opened as a file (missing, a folder, no permission) or, with
    // OnReadFailure::nothing, when a read fails.
    static std::optional<QString> sha256Hex(const QString &path, qint64 chunkBytes, OnReadFailure onReadFailure);
};
