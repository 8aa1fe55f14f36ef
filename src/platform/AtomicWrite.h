#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` through a temporary file renamed over it, so a
// reader sees the old content or the new, never a part. False when any step
// fails, with the reason in `error` when given; the old file then stays.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);
