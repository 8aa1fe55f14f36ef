#include "ui/KimbetByteText.h"

namespace {

QString trimmedDecimal(double value, int digits)
{
    QString text = QString::number(value, 'f', digits);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString KimbetByteText::cell(std::optional<qint64> bytes)
{
    if (!bytes || *bytes < 1)
        return QStringLiteral("-");
    const double count = static_cast<double>(*bytes);
    // Same form as the file-style byte count with only MB and GB allowed:
    // adaptive precision, no grouping (POSIX locale), upper-case units.
    if (count < 1.0e9)
        return trimmedDecimal(count / 1.0e6, 1) + QStringLiteral(" MB");
    return trimmedDecimal(count / 1.0e9, 2) + QStringLiteral(" GB");
}
