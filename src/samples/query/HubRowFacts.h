#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "core/NarrowNumbers.h"
#include "samples/query/HubKeyName.h"
#include "samples/query/HubPickedRows.h"

// Distinct texts numbered in the order first met.
struct HubInternedTexts
{
    QHash<QString, int> index;
    QStringList texts;
    // The rows' texts are mostly shared copies: one stored text is looked up
    // by its address, without hashing its characters again. Valid while the
    // rows read stay alive and unchanged, as they do while facts are made.
    QHash<const QChar *, int> byAddress;

    // `lasting`: the text outlives every later call (not a temporary).
    int of(const QString &text, bool lasting = true)
    {
        const QChar *address = text.constData();
        const auto known = lasting ? byAddress.constFind(address) : byAddress.cend();
        if (known != byAddress.cend())
            return known.value();
        const auto found = index.constFind(text);
        int id;
        if (found != index.cend()) {
            id = found.value();
        } else {
            id = int(texts.size());
            index.insert(text, id);
            texts.append(text);
        }
        if (lasting)
            byAddress.insert(address, id);
        return id;
    }
};


// What the filters and facets compare, read once per row list: a row's
// category, key, format and tags as numbers of distinct texts, so that a
// filter decides once per distinct text and then only looks numbers up.
struct HubRowFacts
{
    // The per-row numbers are kept at the width the count of distinct texts
    // needs: a byte each for a few hundred categories, keys or formats.
    NarrowNumbers category; // exact text, empty included
    HubInternedTexts categories;
    NarrowNumbers keyPlusOne; // 0 without a key or with an empty one
    HubInternedTexts keys;
    std::vector<std::optional<QString>> keyRoot;
    std::vector<std::optional<HubKeyMode>> keyMode;
    NarrowNumbers format; // a missing format counts as empty
    HubInternedTexts formats;
    // Rows share their tag lists (the store keeps one copy of each), so the
    // distinct lists are numbered: row i's tags are tags[first .. end) of
    // its tagRange, as stored, untrimmed.
    NarrowNumbers tagList; // per row
    std::vector<int> listStart; // per distinct list, and one past the last
    std::vector<int> tags;
    // The stored tags of a row: [first, second); `lists` reads tagList.
    std::pair<int, int> tagRange(NarrowNumbers::Reader lists, size_t row) const
    {
        const size_t list = size_t(lists[row]);
        return {listStart[list], listStart[list + 1]};
    }
    HubInternedTexts rawTags;
    std::vector<int> trimmed; // per stored tag: its trimmed text, -1 when blank
    HubInternedTexts trimmedTags;
    // Every title case-folded, one after another in one text, made on the
    // first search: row i's is at [titleStart[i], titleStart[i + 1]). One
    // byte a character while every folded title is Latin-1, as names of
    // sounds mostly are; else all of them in UTF-16.
    QByteArray foldedLatin1;
    QString foldedTitles;
    bool latin1Titles = true;
    std::vector<quint32> titleStart;
    void foldTitles(const HubPickedRows &rows);
    // Whether row's folded title holds `needle`, folded; `latin1Needle` is
    // the needle in Latin-1, none when it has a character beyond it.
    bool titleContains(size_t row, QStringView needle, const std::optional<QByteArray> &latin1Needle) const
    {
        const qsizetype from = titleStart[row];
        const qsizetype length = qsizetype(titleStart[row + 1]) - from;
        if (!latin1Titles)
            return QStringView(foldedTitles).sliced(from, length).contains(needle);
        if (!latin1Needle)
            return false;
        const std::string_view title(foldedLatin1.constData() + from, size_t(length));
        return title.find(std::string_view(latin1Needle->constData(), size_t(latin1Needle->size())))
            != std::string_view::npos;
    }

    explicit HubRowFacts(const HubPickedRows &rows);
};
