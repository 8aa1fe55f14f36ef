#include "samples/query/HubRowFacts.h"

#include <algorithm>

void HubRowFacts::foldTitles(const HubPickedRows &rows)
{
    qsizetype length = 0;
    for (const SampleRow &row : rows)
        length += row.title.size();
    foldedLatin1.reserve(length);
    titleStart.reserve(size_t(rows.size()) + 1);
    titleStart.push_back(0);
    for (const SampleRow &row : rows) {
        const QString folded = row.title.toCaseFolded();
        if (latin1Titles
            && std::any_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() > 0xff; })) {
            latin1Titles = false;
            foldedTitles.reserve(length);
            foldedTitles = QString::fromLatin1(foldedLatin1);
            foldedLatin1 = {};
        }
        if (latin1Titles)
            foldedLatin1.append(folded.toLatin1());
        else
            foldedTitles.append(folded);
        titleStart.push_back(quint32(latin1Titles ? foldedLatin1.size() : foldedTitles.size()));
    }
    foldedLatin1.squeeze();
    foldedTitles.squeeze();
}

HubRowFacts::HubRowFacts(const HubPickedRows &rows)
{
    // Read at full width first, then kept narrow.
    const size_t n = size_t(rows.size());
    std::vector<int> category, keyPlusOne, format, tagList;
    category.reserve(n);
    keyPlusOne.reserve(n);
    format.reserve(n);
    tagList.reserve(n);
    listStart.push_back(0);
    // Lists found by their storage first, then by their texts; valid
    // while the rows read stay alive and unchanged.
    QHash<const QString *, int> listByAddress;
    QHash<QStringList, int> listByTexts;
    const QString none;
    for (const SampleRow &row : rows) {
        category.push_back(categories.of(row.category));
        keyPlusOne.push_back(row.key && !row.key->isEmpty() ? keys.of(*row.key) + 1 : 0);
        format.push_back(formats.of(row.format ? *row.format : none));
        const QString *address = row.tags.isEmpty() ? nullptr : row.tags.constData();
        auto known = listByAddress.constFind(address);
        if (known == listByAddress.cend()) {
            int id;
            const auto same = listByTexts.constFind(row.tags);
            if (same != listByTexts.cend()) {
                id = same.value();
            } else {
                id = int(listStart.size()) - 1;
                for (const QString &tag : row.tags)
                    tags.push_back(rawTags.of(tag));
                listStart.push_back(int(tags.size()));
                listByTexts.insert(row.tags, id);
            }
            known = listByAddress.insert(address, id);
        }
        tagList.push_back(known.value());
    }
    this->category = NarrowNumbers(category, int(categories.texts.size()));
    this->keyPlusOne = NarrowNumbers(keyPlusOne, int(keys.texts.size()));
    this->format = NarrowNumbers(format, int(formats.texts.size()));
    this->tagList = NarrowNumbers(tagList, int(listStart.size()));
    for (const QString &text : std::as_const(keys.texts)) {
        keyRoot.push_back(HubKeyName::root(text));
        keyMode.push_back(HubKeyName::mode(text));
    }
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    for (const QString &raw : std::as_const(rawTags.texts)) {
        qsizetype start = 0;
        qsizetype end = raw.size();
        while (start < end && blank(raw.at(start)))
            ++start;
        while (end > start && blank(raw.at(end - 1)))
            --end;
        trimmed.push_back(start == end ? -1 : trimmedTags.of(raw.mid(start, end - start), false));
    }
    for (HubInternedTexts *made : {&categories, &keys, &formats, &rawTags, &trimmedTags})
        made->byAddress = {};
}
