#include "samples/lists/HubDragTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>

QString HubDragTypes::identifier(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension.isEmpty())
        return fallback;
    // Matched on the extension alone: the file is usually not there yet.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension,
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return fallback;
    return type.name();
}
