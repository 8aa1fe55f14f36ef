#include "core/LenientJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace LenientJson {

namespace {

// Drops a comma that the strict parser would refuse: the last structural
// character written before a closing bracket. Strings end in a quote, so a
// comma found here is never one inside a string.
void dropTrailingComma(QByteArray &out)
{
    qsizetype i = out.size() - 1;
    while (i >= 0 && (out[i] == ' ' || out[i] == '\t' || out[i] == '\n' || out[i] == '\r'))
        --i;
    if (i >= 0 && out[i] == ',')
        out[i] = ' ';
}

} // namespace

std::optional<QByteArray> toStrict(QByteArrayView text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // A string, escapes included, copied whole.
            out.append(c);
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt;
                const char s = text[i];
                out.append(s);
                if (s == '\\') {
                    if (++i >= n)
                        return std::nullopt;
                    out.append(text[i]);
                } else if (s == '"') {
                    break;
                }
            }
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n')
                ++i;
            out.append('\n');
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const qsizetype end = text.indexOf(QByteArrayView("*/"), i + 2);
            if (end < 0)
                return std::nullopt;
            i = end + 1;
            out.append(' ');
            continue;
        }
        if (c == '}' || c == ']')
            dropTrailingComma(out);
        out.append(c);
    }
    return out;
}

std::optional<QJsonObject> parseObject(QByteArrayView text)
{
    const auto strict = toStrict(text);
    if (!strict)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*strict, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace LenientJson
