#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/HubLog.h"

namespace hubtest {

// Starts the application log afresh, so a test reads only its own lines.
inline void clearLog()
{
    HubFileLog::resetForTesting();
    QFile::remove(HubFileLog::fileURL());
}

// The texts of the log's lines, without their time stamps.
inline QStringList logLines()
{
    QFile file(HubFileLog::fileURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // "yyyy-MM-dd HH:mm:ss.zzz " is 24 characters.
        lines.append(QString::fromUtf8(line.mid(24)));
    }
    return lines;
}

} // namespace hubtest
