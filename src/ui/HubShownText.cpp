#include "ui/HubShownText.h"

#include <QRegularExpression>
#include <QStringList>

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
