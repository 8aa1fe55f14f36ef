#pragma once

#include <QString>

// The declared type of a dragged sample file.
class HubDragTypes final
{
public:
    HubDragTypes() = delete;

    // What receivers get when the extension says nothing useful.
    static inline const QString fallback = QStringLiteral("audio/x-generic");

    // The MIME type the shared MIME database gives the file name's extension
    // (compared lower-cased); the generic audio type for a name without an
    // extension, an extension nothing claims, or the database's own
    // catch-all answer.
    static QString identifier(const QString &fileName);
};
