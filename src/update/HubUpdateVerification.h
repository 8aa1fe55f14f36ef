#pragma once

#include <optional>

#include <QString>

// The checks a downloaded package passes before it is used.
class HubUpdateVerification final
{
public:
    HubUpdateVerification() = delete;

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in 4 MiB
    // pieces; absent when the file cannot be opened or a read fails part way.
    static std::optional<QString> sha256Hex(const QString &path);
};
