/*
 * Checks a downloaded installer against its published SHA-256 digest and logs every verdict. judge
 * compares the file's hash with the published text, and log writes the line built by logLine.
 * verify runs judge, logs, and then either throws Failure or returns the file's digest and size as
 * Accepted. checkedCopy takes such an Accepted, copies the file into a private folder, and judges
 * the copy against that same digest before handing back its path.
 */
#include "downloads/PluginInstallerDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/HubLog.h"
#include "core/HubUpdateVerification.h"
#include "platform/PrivateFiles.h"

namespace PluginInstallerDigest {

Verdict judge(const QString &filePath, const std::optional<QString> &expected)
{
    // The published digest is trimmed and lower-cased. An absent, empty or blank digest is
    // unpublished, and the file is not read at all.
    const QString wanted = expected ? expected->trimmed().toLower() : QString();
    if (wanted.isEmpty())
        return Verdict::unpublished();
    const std::optional<QString> actual = HubUpdateVerification::sha256Hex(filePath);
    if (!actual)
        return Verdict::unreadable();
    if (*actual == wanted)
        return Verdict::verified(*actual);
    return Verdict::mismatch(wanted, *actual);
}

QString logLine(const QString &productId, const QUrl &downloadURL, const Published &published, const Verdict &verdict)
{
    QString line = QStringLiteral("[PluginDigest] product=") + productId + QStringLiteral(" gate=digest ");
    switch (verdict.kind) {
    case Verdict::Case::verified:
        line += QStringLiteral("PASS sha256=") + verdict.sha256;
        break;
    case Verdict::Case::mismatch:
        line += QStringLiteral("REFUSED (mismatch) expected=") + verdict.expected + QStringLiteral(" got=")
            + verdict.sha256 + QStringLiteral(" ALARM");
        break;
    case Verdict::Case::unreadable:
        line += QStringLiteral("REFUSED (unreadable) ALARM");
        break;
    case Verdict::Case::unpublished:
        line += QStringLiteral("UNVERIFIED (no published sha256) source=") + published.source + QStringLiteral(" ALARM");
        break;
    }
    line += QStringLiteral(" url=") + HubLog::redact(downloadURL.toString());
    line += QStringLiteral(" row_url=")
        + HubLog::redact(published.rowURL ? published.rowURL->toString() : QStringLiteral("-"));
    // same_address compares both addresses after normalising their path segments, so "/a/./b" and
    // "/a/b" match. It is false when there is no row address.
    const bool same = published.rowURL && published.rowURL->adjusted(QUrl::NormalizePathSegments)
        == downloadURL.adjusted(QUrl::NormalizePathSegments);
    line += QStringLiteral(" same_address=") + (same ? QStringLiteral("true") : QStringLiteral("false"));
    return line;
}

void log(const QString &productId, const QUrl &downloadURL, const Published &published, const Verdict &verdict)
{
    HubFileLog::append(logLine(productId, downloadURL, published, verdict));
}

Accepted verify(const QString &filePath, qint64 size, const QString &productId, const QUrl &downloadURL,
                const Published &published)
{
    const Verdict verdict = judge(filePath, published.sha256);
    log(productId, downloadURL, published, verdict);
    if (verdict.refuses())
        throw Failure(verdict);
    // A verified file reuses the digest judge already computed.
    if (verdict.kind == Verdict::Case::verified)
        return Accepted{verdict.sha256, size};
    // An unpublished digest does not throw here. The file is hashed itself so that checkedCopy
    // still has a digest to check the copy against, and a failed hash ends as unreadable.
    const std::optional<QString> digest = HubUpdateVerification::sha256Hex(filePath);
    if (!digest)
        throw Failure(Verdict::unreadable());
    return Accepted{*digest, size};
}

QString checkedCopy(const QString &source, const QString &folder, const Accepted &accepted)
{
    const QString wanted = accepted.sha256.trimmed().toLower();
    // Before any copying, a blank digest, a negative size or a folder that PrivateFiles does not
    // take as private ends as unreadable.
    if (wanted.isEmpty() || accepted.size < 0 || !platform::PrivateFiles::isPrivateFolder(folder))
        throw Failure(Verdict::unreadable());
    const QString copy = QDir(folder).filePath(QFileInfo(source).fileName());
    QString error;
    qint64 found = -1;
    if (!platform::PrivateFiles::copyFile(source, copy, accepted.size, &error, &found)) {
        HubFileLog::append(QStringLiteral("[PluginDigest] hand-over copy failed: ") + error);
        // Another size is other bytes: nothing of it was copied.
        if (found >= 0 && found != accepted.size)
            throw Failure(Verdict::mismatch(wanted, QStringLiteral("(%1 bytes, not %2)").arg(found).arg(accepted.size)));
        throw Failure(Verdict::unreadable());
    }
    // The copy is hashed afresh, so bytes changed between verify and the copy are caught. A
    // refused copy is deleted before throwing.
    const Verdict verdict = judge(copy, wanted);
    if (verdict.refuses()) {
        QFile::remove(copy);
        throw Failure(verdict);
    }
    return copy;
}

} // namespace PluginInstallerDigest
