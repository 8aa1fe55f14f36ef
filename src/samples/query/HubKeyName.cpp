#include "samples/query/HubKeyName.h"

#include <QTextBoundaryFinder>

QString rawValue(HubKeyMode mode)
{
    return mode == HubKeyMode::major ? QStringLiteral("major") : QStringLiteral("minor");
}

const QList<HubKeyMode> &allHubKeyModes()
{
    static const QList<HubKeyMode> all{HubKeyMode::major, HubKeyMode::minor};
    return all;
}

std::optional<HubKeyMode> hubKeyModeFromRawValue(const QString &text)
{
    for (HubKeyMode mode : allHubKeyModes())
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

int hubPerceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

namespace {

// Spaces and tabs only; line breaks stay.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QStringList &HubKeyName::sharpRoots()
{
    static const QStringList roots{QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("D"),
                                   QStringLiteral("D#"), QStringLiteral("E"),  QStringLiteral("F"),
                                   QStringLiteral("F#"), QStringLiteral("G"),  QStringLiteral("G#"),
                                   QStringLiteral("A"),  QStringLiteral("A#"), QStringLiteral("B")};
    return roots;
}

const QStringList &HubKeyName::whiteKeys()
{
    static const QStringList keys{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"),
                                  QStringLiteral("G"), QStringLiteral("A"), QStringLiteral("B")};
    return keys;
}

const QStringList &HubKeyName::blackKeys()
{
    static const QStringList keys{QStringLiteral("C#"), QStringLiteral("D#"), QStringLiteral("F#"),
                                  QStringLiteral("G#"), QStringLiteral("A#")};
    return keys;
}

const QHash<QString, QString> &HubKeyName::flatToSharp()
{
    static const QHash<QString, QString> table{{QStringLiteral("Db"), QStringLiteral("C#")},
                                               {QStringLiteral("Eb"), QStringLiteral("D#")},
                                               {QStringLiteral("Gb"), QStringLiteral("F#")},
                                               {QStringLiteral("Ab"), QStringLiteral("G#")},
                                               {QStringLiteral("Bb"), QStringLiteral("A#")}};
    return table;
}

const QHash<QString, QString> &HubKeyName::sharpToFlat()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        for (auto it = flatToSharp().cbegin(); it != flatToSharp().cend(); ++it)
            out.insert(it.value(), it.key());
        return out;
    }();
    return table;
}

std::optional<QString> HubKeyName::root(const QString &key)
{
    const QString text = trimSpacesAndTabs(key);
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.at(0);
    if (!first.isLetter())
        return std::nullopt;
    const QChar upper = first.toUpper();
    if (upper < QLatin1Char('A') || upper > QLatin1Char('G'))
        return std::nullopt;
    QString result(upper);
    if (text.size() >= 2) {
        const QChar second = text.at(1);
        if (second == QLatin1Char('#'))
            result += QLatin1Char('#');
        else if (second == QLatin1Char('b'))
            result += QLatin1Char('b');
    }
    const auto sharp = flatToSharp().constFind(result);
    if (sharp != flatToSharp().cend())
        return sharp.value();
    return result;
}

std::optional<HubKeyMode> HubKeyName::mode(const QString &key)
{
    if (!root(key))
        return std::nullopt;
    const QString text = trimSpacesAndTabs(key);
    qsizetype skip = 1;
    if (text.size() >= 2 && (text.at(1) == QLatin1Char('#') || text.at(1) == QLatin1Char('b')))
        skip = 2;
    const QString rest = text.mid(skip).toLower();
    if (rest.isEmpty() || rest == QLatin1String("maj") || rest == QLatin1String("major"))
        return HubKeyMode::major;
    if (rest == QLatin1String("m") || rest == QLatin1String("min") || rest == QLatin1String("minor"))
        return HubKeyMode::minor;
    return std::nullopt;
}

QString HubFilterWords::bpm(const std::optional<HubClosedRange> &range)
{
    if (!range)
        return QStringLiteral("BPM ANY");
    if (range->lower == range->upper)
        return QStringLiteral("BPM %1").arg(range->lower);
    return QStringLiteral("BPM %1-%2").arg(range->lower).arg(range->upper);
}

QString HubFilterWords::key(const QSet<QString> &roots, const std::optional<HubKeyMode> &mode)
{
    if (roots.isEmpty()) {
        if (!mode)
            return QStringLiteral("KEY ANY");
        return QStringLiteral("KEY ") + rawValue(*mode).toUpper();
    }
    QStringList kept;
    for (const QString &name : HubKeyName::sharpRoots())
        if (roots.contains(name))
            kept.append(name);
    if (kept.size() >= 3)
        return QStringLiteral("KEY %1 KEYS").arg(kept.size());
    if (mode == HubKeyMode::minor)
        for (QString &name : kept)
            name += QLatin1Char('m');
    return QStringLiteral("KEY ") + kept.join(QStringLiteral(" \u00B7 "));
}

QString HubFilterWords::type(const std::optional<QString> &type)
{
    if (type == QStringLiteral("LOOP"))
        return QStringLiteral("TYPE LOOPS");
    if (type == QStringLiteral("ONE SHOT"))
        return QStringLiteral("TYPE ONE-SHOTS");
    return QStringLiteral("TYPE ANY");
}

QString HubFilterWords::category(const QSet<QString> &names)
{
    if (names.isEmpty())
        return QStringLiteral("CATEGORY ANY");
    if (names.size() == 1) {
        const QString name = *names.cbegin();
        if (hubPerceivedLength(name) <= 9)
            return QStringLiteral("CATEGORY ") + name.toUpper();
        return QStringLiteral("CATEGORY 1");
    }
    return QStringLiteral("CATEGORY %1").arg(names.size());
}
