/*
 * Hashes a package file through FileDigest with its default chunk size, answering no digest when
 * reading fails.
 */
#include "update/HubUpdateVerification.h"

#include "core/FileDigest.h"

std::optional<QString> HubUpdateVerification::sha256Hex(const QString &path)
{
    return FileDigest::sha256Hex(path, FileDigest::defaultChunkBytes, FileDigest::ReadFailure::noDigest);
}
