#pragma once

// The bytes this process has handed to write() so far, every thread's: the
// kernel's count in /proc/self/io. Tells a copy that wrote nothing from one
// that wrote a file of any size, whatever file system took it.
#include <QByteArray>
#include <QFile>
#include <QList>

namespace hubtest {

inline qint64 bytesWrittenByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace hubtest
