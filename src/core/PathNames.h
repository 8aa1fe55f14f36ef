#pragma once

#include <QString>

// What follows the last "/" of a path: the whole path when it has none, and
// "" when it ends in "/". A path here is an archive's, a URL's or the disk's,
// always "/"-separated, so no platform rule applies.
QString lastComponent(const QString &path);
