#pragma once

#include <memory>

#include <QString>

class QFile;
class QTemporaryDir;

namespace platform {

// Files the application downloads, written so that nothing another user (or
// anything else) placed beforehand is followed: a link standing at a target
// is removed as a link, a new file is created exclusively, and an existing
// file is reopened only when it is a plain file and not a link.
class PrivateFiles final
{
public:
    PrivateFiles() = delete;

    // Opens `file` on a new, empty file at `path` (O_CREAT | O_EXCL |
    // O_NOFOLLOW). A file or link already there is removed first (a link is
    // never followed); a folder there is an error. False with `error` when
    // the file could not be made.
    static bool createNew(QFile &file, const QString &path, QString *error = nullptr);
    // Opens the plain file at `path` to append to it; a link, a folder or
    // any other kind of entry there is refused. False with `error`.
    static bool openForAppend(QFile &file, const QString &path, QString *error = nullptr);
    // True when a plain file (not a link) stands at `path`; its size then.
    static bool isPlainFile(const QString &path, qint64 *size = nullptr);
    // True when a folder (not a link) owned by this user, that no other user
    // may enter, stands at `path`.
    static bool isPrivateFolder(const QString &path);

    // Copies the plain file at `source` (opened without following a link;
    // anything but a plain file is refused) to a new file at `target` made
    // as createNew makes one, mode 0600, when it is `size` bytes long: a
    // file of another size is refused before anything is made at `target`,
    // and no more than `size` bytes are read or written, whatever the file
    // grows to meanwhile. False with `error`, and nothing left at `target`,
    // when it could not be copied whole. `foundSize` takes the size the
    // source had when it was opened (-1 when no plain file could be opened).
    static bool copyFile(const QString &source, const QString &target, qint64 size, QString *error = nullptr,
                         qint64 *foundSize = nullptr);

    // Makes the folder at `path` (its parents as usual) with mode 0700, and
    // narrows an existing one of this user to 0700. True when a private
    // folder (isPrivateFolder) stands there after.
    static bool makePrivateFolder(const QString &path);
    // Opens `file` to append to the plain file at `path`, creating it with
    // mode 0600 (an existing one of this user is narrowed to 0600); a link
    // there is never followed. False with `error`.
    static bool openPrivateForAppend(QFile &file, const QString &path, QString *error = nullptr);

    // A folder for one run of downloads that only this user can open (mode
    // 0700), made fresh under the user's cache folder; it and everything in
    // it go when the object is destroyed. Null with `error` when it cannot
    // be made.
    static std::unique_ptr<QTemporaryDir> transferFolder(QString *error = nullptr);
    // Removes the transfer folders an earlier run left under the cache
    // folder (a copy a by-hand command named outlives its process), all but
    // what is not a private folder of this user's. Called once at start,
    // before this run makes any; the number removed.
    static int removeLeftTransferFolders();
};

} // namespace platform
