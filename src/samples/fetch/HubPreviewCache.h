#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Listened copies: samples read out of a pack archive for listening and
// downloaded store previews, kept in one flat folder under the user's cache
// folder. After every write the folder is brought back under its size bound
// by removing the least recently used files (the modification date is the
// last use), never the file just written and never the protected one.
//
// Hidden files (names starting with ".", such as the ".part" files of a
// write under way) are neither counted nor removed. Main thread; no state
// besides the folder itself.
class HubPreviewCache final
{
public:
    HubPreviewCache() = delete;

    static constexpr qint64 sizeLimit = 524288000; // 500 MiB

    // One cache file as the trim sees it.
    struct Held
    {
        QString url;
        qint64 bytes = 0;
        QDateTime used; // invalid when the date cannot be read (sorts first)
    };

    // $XDG_CACHE_HOME/com.kimbetdsp.Kimbet-Hub/previews (not created here).
    static QString directory();

    // The listened copy's name of a pack entry: the pack id lower-cased and
    // made safe as a file name, "-", 16 hex digits of the entry path's hash,
    // and the path's lower-cased extension. Pure.
    static QString entryName(const QString &pack, const QString &path);
    // The cached file of that name, its use renewed; nothing when absent.
    // Never creates the folder.
    static std::optional<QString> existing(const QString &name);
    // Writes the bytes under `name` (through a hidden temporary file), then
    // trims. Throws HubPackArchive::FileError.
    static QString store(const QByteArray &data, const QString &name,
                         const std::optional<QString> &protecting = std::nullopt);
    // Moves an existing file into the cache under `name`, then trims.
    // Throws HubPackArchive::FileError.
    static QString adopt(const QString &file, const QString &name,
                         const std::optional<QString> &protecting = std::nullopt);

    // The 64-bit hash of entry names (FNV-1a's order and start, multiplier
    // 0x1000000001b3). Listened copies on disk are named by it: never change it.
    static quint64 stableHash(const QString &text);
    // The regular, non-hidden files of the folder in listing order.
    static QList<Held> files();
    // Removes the oldest files until the folder holds at most `limit` bytes,
    // sparing `protecting`; gives the number removed. Logs when it removed any.
    static int trim(qint64 limit, const QStringList &protecting);

private:
    static void touch(const QString &file);
};
