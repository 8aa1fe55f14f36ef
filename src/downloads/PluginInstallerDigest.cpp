#include "downloads/PluginInstallerDigest.h"

#include "core/HubLog.h"
#include "core/HubUpdateVerification.h"

namespace PluginInstallerDigest {

Verdict judge(const QString &filePath, const std::optional<QString> &expected)
{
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
    const bool same = published.rowURL && published.rowURL->adjusted(QUrl::NormalizePathSegments)
        == downloadURL.adjusted(QUrl::NormalizePathSegments);
    line += QStringLiteral(" same_address=") + (same ? QStringLiteral("true") : QStringLiteral("false"));
    return line;
}

void log(const QString &productId, const QUrl &downloadURL, const Published &published, const Verdict &verdict)
{
    HubFileLog::append(logLine(productId, downloadURL, published, verdict));
}

void verify(const QString &filePath, const QString &productId, const QUrl &downloadURL, const Published &published)
{
    const Verdict verdict = judge(filePath, published.sha256);
    log(productId, downloadURL, published, verdict);
    if (verdict.refuses())
        throw Failure(verdict);
}

} // namespace PluginInstallerDigest
