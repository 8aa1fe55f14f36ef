#include "ui/HubShownText.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/Paths.h"

namespace {

// Where the command on `line` begins, or -1. The commands the application
// offers all begin with sudo, but for the question to dpkg of who installed
// a file; a line that is a path holds none.
qsizetype commandStart(const QString &line)
{
    static const QRegularExpression command(QStringLiteral("(^|\\s)(sudo|dpkg)\\s"));
    if (line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/")))
        return -1;
    const QRegularExpressionMatch match = command.match(line);
    return match.hasMatch() ? match.capturedStart() + match.capturedLength(1) : -1;
}

} // namespace

QString hubShownUpper(const QString &message)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("~/")))
            continue;
        const qsizetype start = commandStart(line);
        line = start < 0 ? line.toUpper() : line.left(start).toUpper() + line.mid(start);
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList hubShownCommands(const QString &message)
{
    QStringList commands;
    for (const QString &line : message.split(QLatin1Char('\n'))) {
        const qsizetype start = commandStart(line);
        if (start >= 0)
            commands.append(line.mid(start).trimmed());
    }
    return commands;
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
