#pragma once

#include <QString>
#include <QStringList>

// Text helpers of the sample browser.
class HubSampleText final
{
public:
    HubSampleText() = delete;

    static inline const QString separator = QStringLiteral("  \u00B7  ");

    // Joins the non-empty words with the separator while the line stays
    // within `budget` characters; the first word that would overflow ends the
    // line. With nothing fitting, the first non-empty word alone.
    static QString fitted(const QStringList &words, int budget);
};
