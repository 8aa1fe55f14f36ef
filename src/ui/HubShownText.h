#pragma once

#include <QString>

// A message as the interface shows it: in capitals, except a shell command
// the message offers to paste ("… e.g. sudo apt install '/home/…/x.deb'"),
// which keeps its own case from its first word to the end of the message.
// Commands and Linux paths are case-sensitive: an upper-cased one names
// another program or file.
QString hubShownUpper(const QString &message);
