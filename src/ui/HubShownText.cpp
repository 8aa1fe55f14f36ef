#include "ui/HubShownText.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/Paths.h"

QString hubShownUpper(const QString &message)
{
    // The commands the application offers all begin with sudo.
    static const QRegularExpression command(QStringLiteral("(^|\\s)sudo\\s"));
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/")))
            continue;
        const QRegularExpressionMatch match = command.match(line);
        if (!match.hasMatch()) {
            line = line.toUpper();
            continue;
        }
        const qsizetype start = match.capturedStart() + match.capturedLength(1);
        line = line.left(start).toUpper() + line.mid(start);
    }
    return lines.join(QLatin1Char('\n'));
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
