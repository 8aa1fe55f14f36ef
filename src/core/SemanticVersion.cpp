#include "core/SemanticVersion.h"

#include <QChar>

namespace {

// The digits of a part read as one decimal number; 0 when there are none,
// when a numeral is not an ASCII digit, or when the number overflows.
qint64 readPart(QStringView part)
{
    QString kept;
    bool onlyAsciiDigits = true;
    for (const char32_t c : part.toUcs4()) {
        if (!QChar::isDigit(c) && !QChar::isNumber(c))
            continue;
        if (c < U'0' || c > U'9')
            onlyAsciiDigits = false;
        kept.append(QChar::fromUcs4(c));
    }
    if (kept.isEmpty() || !onlyAsciiDigits)
        return 0;
    bool ok = false;
    const qint64 value = kept.toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

SemanticVersion::SemanticVersion(const QString &text)
{
    const QStringList parts = text.split(u'.', Qt::SkipEmptyParts);
    m_components.reserve(parts.size());
    for (const QString &part : parts)
        m_components.append(readPart(part));
}

bool operator<(const SemanticVersion &a, const SemanticVersion &b)
{
    const QList<qint64> &left = a.components();
    const QList<qint64> &right = b.components();
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 l = i < left.size() ? left.at(i) : 0;
        const qint64 r = i < right.size() ? right.at(i) : 0;
        if (l != r)
            return l < r;
    }
    return false;
}
