#include "ui/HubShownText.h"

#include <QRegularExpression>

#include "platform/Paths.h"

QString hubShownUpper(const QString &message)
{
    // The commands the application offers all begin with sudo.
    static const QRegularExpression command(QStringLiteral("(^|\\s)sudo\\s"));
    const QRegularExpressionMatch match = command.match(message);
    if (!match.hasMatch())
        return message.toUpper();
    const qsizetype start = match.capturedStart() + match.capturedLength(1);
    return message.left(start).toUpper() + message.mid(start);
}

QString hubShownPath(const QString &path, const QString &home)
{
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString shown = path;
    if (!base.isEmpty() && base != QLatin1String("/")
        && (path == base || path.startsWith(base + QLatin1Char('/'))))
        shown = QStringLiteral("~") + path.mid(base.size());
    // Kept in its own case: Linux file names are case-sensitive, so an
    // upper-cased "~/DOWNLOADS" would name another folder than the one used.
    return shown;
}

QString hubShownPath(const QString &path)
{
    return hubShownPath(path, platform::Paths::home());
}
