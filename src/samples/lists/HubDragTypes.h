#pragma once

#include <QMimeData>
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

// A dragged file that is on disk: its address, and, when the file's
// extension names a type, the file's bytes under that type, read only when
// a drop target asks for them.
class HubSampleFileData final : public QMimeData
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleFileData)

public:
    // Above this size the bytes are not offered; the address still is.
    static constexpr qint64 byteLimit = 256 * 1024 * 1024;

    explicit HubSampleFileData(const QString &file);

    const QString &file() const { return m_file; }
    // The file's MIME type, empty when its extension names none.
    const QString &declaredType() const { return m_type; }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QString m_file;
    QString m_type;
};
