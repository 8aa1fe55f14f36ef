#include "samples/lists/HubSampleText.h"

#include "samples/query/HubKeyName.h"

QString HubSampleText::fitted(const QStringList &words, int budget)
{
    QString result;
    for (const QString &word : words) {
        if (word.isEmpty())
            continue;
        const QString candidate = result.isEmpty() ? word : result + separator + word;
        if (hubPerceivedLength(candidate) > budget)
            break;
        result = candidate;
    }
    if (!result.isEmpty())
        return result;
    for (const QString &word : words)
        if (!word.isEmpty())
            return word;
    return {};
}
