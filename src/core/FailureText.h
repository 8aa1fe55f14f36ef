#pragma once

#include <exception>

#include <QString>

// The words a caught failure carries, for a log line or a failure phase: a
// standard exception's what() read as UTF-8, `otherwise` for a null pointer
// or for anything thrown that is not a std::exception. Every failure type of
// ours keeps its description() as what(), so no type needs naming here.
QString failureText(const std::exception_ptr &error, const QString &otherwise);

// As failureText, except that a backend call's failure (APIError) reads as
// the user is told it (its errorDescription) rather than as it is logged.
QString failureUserText(const std::exception_ptr &error, const QString &otherwise);
