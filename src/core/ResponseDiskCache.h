#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The backend's answers kept byte for byte, one JSON file per answer name, so
// the next launch can draw before the account answers and a failed fetch can
// fall back on the last good answer. Main thread only.
class ResponseDiskCache final
{
    Q_DISABLE_COPY_MOVE(ResponseDiskCache)

public:
    // <application support>/Kimbet Hub/API Cache, created now if possible.
    ResponseDiskCache();

    const QString &directory() const { return m_directory; }

    void store(const QByteArray &bytes, const QString &name);
    // Stores an answer only when no clear came since its request began at
    // `begunAt` (generation() then): a late answer of a signed-out account
    // must not come back on disk.
    void store(const QByteArray &bytes, const QString &name, quint64 begunAt);
    // Counts the clears of the answer folder in this process.
    static quint64 generation();
    // The bytes when the answer exists and is at most `maxAgeDays` old.
    std::optional<QByteArray> data(const QString &name, int maxAgeDays) const;
    // The bytes whatever their age.
    std::optional<QByteArray> dataOfAnyAge(const QString &name) const;
    void clearAll();

    // Lower-cased; every character that is not a letter, number, "-" or "_"
    // becomes "-". The length does not change.
    static QString safeFileName(const QString &name);
    // Lower-cased, keeping only letters, numbers, "-" and "_".
    static QString filteredKey(const QString &text);

    QString filePath(const QString &name) const;

private:
    QString m_directory;
};
