#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace platform {

// Reads files that someone else put on the disk (an installed bundle's
// information lists, a package's description) without letting their shape
// hold the application up: only a plain file is read, never through a link
// at its name, never waiting on a named pipe or a device, and never more
// than a bound.
class PlainFile final
{
public:
    PlainFile() = delete;

    // The whole content of the plain file at `path`; nothing when something
    // else stands there (a link, a folder, a pipe, a device), when it cannot
    // be opened or read, or when it holds more than `maximumBytes`.
    static std::optional<QByteArray> read(const QString &path, qint64 maximumBytes);
};

} // namespace platform
