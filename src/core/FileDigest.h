#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

// The project's one SHA-256 of files and streams, through OpenSSL's EVP
// interface (several times faster here than QCryptographicHash).
namespace FileDigest {

// What a read error in the middle of a file gives.
enum class ReadFailure {
    noDigest,    // no digest at all (a digest of part of a file is never a file's digest)
    digestSoFar, // the digest of the bytes read before the error
};

constexpr qint64 defaultChunkBytes = 4LL * 1024 * 1024;

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in
// pieces of `chunkBytes`. Absent when the file cannot be opened for reading
// (a folder cannot), or on a read error when `onReadFailure` is noDigest.
std::optional<QString> sha256Hex(const QString &path, qint64 chunkBytes = defaultChunkBytes,
                                 ReadFailure onReadFailure = ReadFailure::noDigest);

// An incremental SHA-256 for bytes as they arrive.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, qint64 size);
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    // The digest as 64 lower-case hexadecimal digits; the hasher starts afresh.
    QString finishHex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace FileDigest
