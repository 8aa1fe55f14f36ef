#pragma once

#include <QString>
#include <QStringList>

// A message as the interface shows it: in capitals, except the names it
// gives, which keep their own case: a shell command the message offers to
// paste ("… e.g. sudo apt install '/home/…/x.deb'") from its first word to
// the end of its line, and a line that is a path ("/usr/lib/vst3/…",
// "~/.vst3/…"), as the messages that list files give them, one a line.
// Commands and Linux paths are case-sensitive: an upper-cased one names
// another program or file.
QString hubShownUpper(const QString &message);
// The commands `message` offers, each whole as it is to be pasted, in their
// order; none when it offers none.
QStringList hubShownCommands(const QString &message);

// A folder as the interface shows it: the home folder, only as the leading
// part of the path (up to a "/" or the end), becomes "~"; the rest keeps its
// case. "/home/al/Downloads" -> "~/Downloads", while "/home/alice/x" under
// home "/home/al" keeps its whole path.
QString hubShownPath(const QString &path, const QString &home);
// The same with the user's home folder.
QString hubShownPath(const QString &path);
