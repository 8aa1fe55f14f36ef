/*
 * Reads tempo, key and loop facts from a sample's file name by cutting off the extension, then
 * searching a lower-cased copy for loop words and tempo and the original-case tokens for a key.
 * Each fact is looked for on its own, so any of them may be absent.
 */
#include "core/HubSampleNameFacts.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// SkipEmptyParts drops the empty pieces between adjacent separators, so "Cm__92" gives just "Cm"
// and "92".
QStringList tokens(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[_\\- .()]"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The name without its extension: "a.b.wav" -> "a.b"; a leading or trailing
// dot is no extension.
QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // ".wav" stays ".wav" rather than becoming an empty name.
    if (dot <= 0 || dot == fileName.size() - 1)
        return fileName;
    return fileName.left(dot);
}

// A three-character token read as a tempo: digits with an optional sign.
std::optional<qint64> tokenTempo(const QString &token)
{
    if (token.size() != 3)
        return std::nullopt;
    // A sign takes one of the three characters, so "+90" reads as 90, while "-90" reads as -90 and
    // fails the range below.
    qsizetype start = (token.at(0) == u'+' || token.at(0) == u'-') ? 1 : 0;
    for (qsizetype i = start; i < token.size(); ++i) {
        if (token.at(i) < u'0' || token.at(i) > u'9')
            return std::nullopt;
    }
    const qint64 value = token.toLongLong();
    // A token such as "001" or "250" is therefore not taken as a tempo.
    if (value < 60 || value > 200)
        return std::nullopt;
    return value;
}

std::optional<bool> readLoop(const QString &lower)
{
    static const QStringList oneShotWords{
        QStringLiteral("one_shot"), QStringLiteral("one shot"), QStringLiteral("oneshot"), QStringLiteral("one-shot"),
        QStringLiteral("_os_"),     QStringLiteral("oneshots"), QStringLiteral("one_shots"),
    };
    // One-shot words are checked first, so "loop_one_shot" is a one-shot even though it holds the
    // token "loop".
    for (const QString &word : oneShotWords) {
        if (lower.contains(word))
            return false;
    }
    if (lower.startsWith(QStringLiteral("os_")))
        return false;
    // Only whole tokens count: "looped" or "loopy" is not a loop.
    for (const QString &token : tokens(lower)) {
        if (token == QLatin1String("loop") || token == QLatin1String("loops"))
            return true;
    }
    return std::nullopt;
}

std::optional<qint64> readTempo(const QString &lower)
{
    // Unicode white space between number and unit, as in names typed on any system.
    static const QRegularExpression before(QStringLiteral("([0-9]{2,3})\\s*bpm"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression after(QStringLiteral("bpm\\s*([0-9]{2,3})"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // The "bpm" patterns come before bare tokens, and their digits skip the 60 to 200 range, so
    // "45bpm" gives 45. In "drum loop 120 bpm am" the first pattern matches "120 bpm" and gives
    // 120.
    for (const QRegularExpression *pattern : {&before, &after}) {
        const QRegularExpressionMatch match = pattern->match(lower);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    // A bare token must have exactly three characters, so "120" counts and "92" does not.
    for (const QString &token : tokens(lower)) {
        if (const auto tempo = tokenTempo(token))
            return tempo;
    }
    return std::nullopt;
}

} // namespace

HubSampleNameFacts HubSampleNameFacts::read(const QString &fileName)
{
    const QString base = withoutExtension(fileName);
    const QString lower = base.toLower();
    HubSampleNameFacts facts;
    facts.isLoop = readLoop(lower);
    facts.bpm = readTempo(lower);
    // The key is read from the original case because parseKey tells "s" and "b" from "S" and "B".
    // The first token that parses wins: in "Drum Loop 120 BPM Am", "Drum" and "BPM" fail on their
    // rest, and "Am" gives "Am".
    for (const QString &token : tokens(base)) {
        if (auto key = parseKey(token)) {
            facts.key = key;
            break;
        }
    }
    return facts;
}

std::optional<QString> HubSampleNameFacts::parseKey(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QChar first = token.at(0);
    if (!QStringLiteral("ABCDEFGabcdefg").contains(first))
        return std::nullopt;
    const QString root = first.toUpper();

    QString rest = token.mid(1);
    QString accidental;
    const QString restLower = rest.toLower();
    // The spelled-out words are tried before the single letters, so "Asharp" becomes "A#" and is
    // not read as "s" followed by the failing mode "harp".
    if (restLower.startsWith(QStringLiteral("sharp"))) {
        accidental = QStringLiteral("#");
        rest = rest.mid(5);
    } else if (restLower.startsWith(QStringLiteral("flat"))) {
        accidental = QStringLiteral("b");
        rest = rest.mid(4);
    } else if (!rest.isEmpty() && (rest.at(0) == u'#' || rest.at(0) == u's')) {
        // Single letters count only as written: an upper-case S or B is not one.
        accidental = QStringLiteral("#");
        rest = rest.mid(1);
    } else if (!rest.isEmpty() && rest.at(0) == u'b') {
        accidental = QStringLiteral("b");
        rest = rest.mid(1);
    }

    const QString mode = rest.toLower();
    if (mode.isEmpty()) {
        if (accidental.isEmpty())
            return std::nullopt; // a lone letter is not a key
        return root + accidental;
    }
    // The mode is compared lower-cased: "Csharpmin" gives "C#m", and "CM" also gives "Cm".
    if (mode == QLatin1String("m") || mode == QLatin1String("min") || mode == QLatin1String("minor"))
        return root + accidental + QStringLiteral("m");
    if (mode == QLatin1String("maj") || mode == QLatin1String("major"))
        return root + accidental;
    return std::nullopt;
}
