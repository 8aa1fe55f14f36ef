#include "core/ResponseDiskCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/HubLog.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

namespace {

// Letters and numbers in the Unicode sense; marks stay too so that an
// accented letter written as letter + combining accent keeps its accent.
bool keeps(char32_t c)
{
    if (c == U'-' || c == U'_')
        return true;
    if (QChar::isLetterOrNumber(c))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Process-wide: every instance keeps its answers in the same folder.
quint64 clearGeneration = 0;

} // namespace

ResponseDiskCache::ResponseDiskCache()
{
    QString base = platform::Paths::applicationSupport();
    if (base.isEmpty())
        base = platform::Paths::temporary();
    m_directory = base + QStringLiteral("/Kimbet Hub/API Cache");
    platform::PrivateFiles::makePrivateFolder(m_directory);
}

QString ResponseDiskCache::safeFileName(const QString &name)
{
    QList<char32_t> out;
    for (char32_t c : name.toLower().toUcs4())
        out.append(keeps(c) ? c : U'-');
    return QString::fromUcs4(out.constData(), out.size());
}

QString ResponseDiskCache::filteredKey(const QString &text)
{
    QList<char32_t> out;
    for (char32_t c : text.toLower().toUcs4()) {
        if (keeps(c))
            out.append(c);
    }
    return QString::fromUcs4(out.constData(), out.size());
}

QString ResponseDiskCache::filePath(const QString &name) const
{
    return m_directory + QLatin1Char('/') + safeFileName(name) + QStringLiteral(".json");
}

void ResponseDiskCache::store(const QByteArray &bytes, const QString &name)
{
    // Answers hold account data: the folder and each file are this user's
    // alone.
    bool ok = platform::PrivateFiles::makePrivateFolder(m_directory);
    if (ok) {
        QSaveFile file(filePath(name));
        ok = file.open(QIODevice::WriteOnly)
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok)
        HubFileLog::append(QStringLiteral("[Cache] store failed ") + HubLog::redact(name));
}

void ResponseDiskCache::store(const QByteArray &bytes, const QString &name, quint64 begunAt)
{
    if (begunAt != clearGeneration) {
        HubFileLog::append(QStringLiteral("[Cache] answer from before the last clear not stored ")
                           + HubLog::redact(name));
        return;
    }
    store(bytes, name);
}

quint64 ResponseDiskCache::generation()
{
    return clearGeneration;
}

std::optional<QByteArray> ResponseDiskCache::data(const QString &name, int maxAgeDays) const
{
    const QFileInfo info(filePath(name));
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    const qint64 ageMs = modified.msecsTo(QDateTime::currentDateTime());
    if (ageMs > qint64(maxAgeDays) * 86'400'000)
        return std::nullopt;
    return dataOfAnyAge(name);
}

std::optional<QByteArray> ResponseDiskCache::dataOfAnyAge(const QString &name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void ResponseDiskCache::clearAll()
{
    ++clearGeneration;
    QDir dir(m_directory);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.absoluteFilePath()).removeRecursively()
                                                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed)
            HubFileLog::append(QStringLiteral("[Cache] clearAll failed for ") + entry.fileName());
    }
}
