#include "core/ShellWords.h"

namespace ShellWords {

QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('\''));
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            out.append(QStringLiteral("'\\''"));
        else
            out.append(c);
    }
    out.append(QLatin1Char('\''));
    return out;
}

} // namespace ShellWords
