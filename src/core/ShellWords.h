#pragma once

#include <QString>

// Texts the user pastes into a shell.
namespace ShellWords {

// One shell word that stands for `text` exactly: wrapped in single quotes,
// inside which no character is special, with each single quote of the text
// written as '\''. No name can split into two words or run a command.
QString quoted(const QString &text);

} // namespace ShellWords
