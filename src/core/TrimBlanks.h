#pragma once

#include <QString>

// The text without the white space at both ends, line breaks excepted
// (LF, VT, FF, CR, NEL, LS, PS stay): a value that starts or ends a line
// keeps it.
QString trimBlanks(const QString &text);
