#pragma once

#include <QList>
#include <QString>

// A dotted version compared number by number: "1.2" and "1.2.0" are neither
// older than the other, 1.9 is older than 1.10. Only digits count, wherever
// they stand in a part ("2.0-beta2" reads as 2.2, "Unknown" as 0).
class SemanticVersion final
{
public:
    explicit SemanticVersion(const QString &text);

    const QList<qint64> &components() const { return m_components; }

private:
    QList<qint64> m_components;
};

// True when `a` is older than `b`. There is deliberately no equality: two
// versions that are not older than each other are the same release.
bool operator<(const SemanticVersion &a, const SemanticVersion &b);
