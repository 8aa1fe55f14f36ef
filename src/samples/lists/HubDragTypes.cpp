#include "samples/lists/HubDragTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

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

HubSampleFileData::HubSampleFileData(const QString &file)
    : m_file(file)
{
    setUrls({QUrl::fromLocalFile(file)});
    const QString type = HubDragTypes::identifier(QFileInfo(file).fileName());
    if (type != HubDragTypes::fallback)
        m_type = type;
}

QStringList HubSampleFileData::formats() const
{
    QStringList all = QMimeData::formats();
    if (!m_type.isEmpty() && !all.contains(m_type))
        all.append(m_type);
    return all;
}

bool HubSampleFileData::hasFormat(const QString &mimeType) const
{
    return (!m_type.isEmpty() && mimeType == m_type) || QMimeData::hasFormat(mimeType);
}

QVariant HubSampleFileData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (m_type.isEmpty() || mimeType != m_type)
        return QMimeData::retrieveData(mimeType, type);
    QFile in(m_file);
    if (in.size() > byteLimit || !in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}
