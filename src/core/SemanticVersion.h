#pragma once

#include <QList>
#include <QString>

// A dotted version compared number by number: "1.2" and "1.2.0" are neither
// older than the other, 1.9 is older than 1.10. Only digits count, wherever
// they stand in a part ("ver2.10" reads as 2.10, "Unknown" as 0).
//
// A pre-release is what follows the first "-" ("2.0.0-rc1"), build data what
// follows a "+" ("2.0.0+42", ignored). A pre-release is older than its
// release and is compared with another pre-release of the same numbers as
// semantic versioning orders them: dot-separated identifiers from the left,
// numbers by value and older than words, words by their ASCII order, and a
// shorter list older when all its identifiers match.
class SemanticVersion final
{
public:
    explicit SemanticVersion(const QString &text);

    const QList<qint64> &components() const { return m_components; }
    // The pre-release identifiers; empty for a release.
    const QStringList &preRelease() const { return m_preRelease; }

private:
    QList<qint64> m_components;
    QStringList m_preRelease;
};

// True when `a` is older than `b`. There is deliberately no equality: two
// versions that are not older than each other are the same release.
bool operator<(const SemanticVersion &a, const SemanticVersion &b);
