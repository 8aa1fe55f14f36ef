#pragma once

#include <functional>

#include <QString>

// The file operations of the device installer, on POSIX calls so that every
// move is one rename(2) and nothing follows a link it was not asked to.
namespace BrellFiles {

// Creates the folder and any missing parents (like mkdir -p). False with
// the system's description of the failure in `error`.
bool makePath(const QString &path, QString *error);

// rename(2): moves a file or a whole folder in one step, replacing a file at
// `to`. False with the system's description in `error`.
bool move(const QString &from, const QString &to, QString *error);

// Removes a file, a link (the link itself) or a folder with everything in it.
bool removeTree(const QString &path, QString *error);

// Tests: replaces rename(2) for move() (an empty function restores it).
using RenameCall = std::function<int(const QString &from, const QString &to)>;
void setRenameForTesting(RenameCall call);

} // namespace BrellFiles
