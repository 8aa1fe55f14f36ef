#include "core/SemanticVersion.h"

#include <algorithm>

#include <QChar>
#include <QStringList>

namespace {

// The digits of a part read as one decimal number; 0 when there are none,
// when a numeral is not an ASCII digit, or when the number overflows.
qint64 readPart(QStringView part)
{
    QString kept;
    bool onlyAsciiDigits = true;
    for (const char32_t c : part.toUcs4()) {
        if (!QChar::isNumber(c))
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

bool isNumericIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        return false;
    for (const QChar c : identifier)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// -1, 0 or 1 as pre-release identifier `a` is older than, the same as or
// newer than `b`: numbers by value (a longer run of digits is the larger
// number, leading zeros aside), and older than any word; words by their
// character order.
int compareIdentifiers(const QString &a, const QString &b)
{
    const bool numericA = isNumericIdentifier(a);
    const bool numericB = isNumericIdentifier(b);
    if (numericA && numericB) {
        QStringView x(a), y(b);
        while (x.size() > 1 && x.front() == u'0')
            x = x.mid(1);
        while (y.size() > 1 && y.front() == u'0')
            y = y.mid(1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        const int order = x.compare(y);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    if (numericA != numericB)
        return numericA ? -1 : 1;
    const int order = a.compare(b, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

SemanticVersion::SemanticVersion(const QString &text)
{
    QStringView rest(text);
    const qsizetype build = rest.indexOf(u'+');
    if (build >= 0)
        rest = rest.left(build);
    const qsizetype hyphen = rest.indexOf(u'-');
    if (hyphen >= 0) {
        const QStringView pre = rest.mid(hyphen + 1);
        for (const QStringView identifier : pre.split(u'.', Qt::SkipEmptyParts))
            m_preRelease.append(identifier.toString());
        // "2.0-" is a release with a stray mark.
        rest = rest.left(hyphen);
    }
    const QList<QStringView> parts = rest.split(u'.', Qt::SkipEmptyParts);
    m_components.reserve(parts.size());
    for (const QStringView part : parts)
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
    // The same numbers: a pre-release comes before its release.
    const QStringList &preLeft = a.preRelease();
    const QStringList &preRight = b.preRelease();
    if (preLeft.isEmpty() || preRight.isEmpty())
        return !preLeft.isEmpty() && preRight.isEmpty();
    const qsizetype shared = std::min(preLeft.size(), preRight.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const int order = compareIdentifiers(preLeft.at(i), preRight.at(i));
        if (order != 0)
            return order < 0;
    }
    return preLeft.size() < preRight.size();
}
