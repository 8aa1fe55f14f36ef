#include "ui/HubShownText.h"

#include <QRegularExpression>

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
