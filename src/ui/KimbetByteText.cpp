#include "ui/KimbetByteText.h"

#include <algorithm>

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
    return bytes ? size(*bytes).value_or(QStringLiteral("-")) : QStringLiteral("-");
}

std::optional<QString> KimbetByteText::size(qint64 bytes)
{
    if (bytes < 1)
        return std::nullopt;
    const double count = static_cast<double>(bytes);
    // A small file (a content bank of a few kilobytes) would read "0 MB",
    // as if it were empty: it is given in whole kilobytes instead.
    if (trimmedDecimal(count / 1.0e6, 1) == QLatin1String("0"))
        return QString::number(std::max<qint64>(1, qRound64(count / 1.0e3))) + QStringLiteral(" KB");
    // Same form as the file-style byte count with only MB and GB allowed:
    // adaptive precision, no grouping (POSIX locale), upper-case units.
    if (count < 1.0e9)
        return trimmedDecimal(count / 1.0e6, 1) + QStringLiteral(" MB");
    return trimmedDecimal(count / 1.0e9, 2) + QStringLiteral(" GB");
}
