#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <optional>

// The three kinds of catalogue product. The text values are the backend's.
enum class ProductCategory {
    plugin,
    samplePack,
    presetBank,
};

QString toString(ProductCategory category);
// Exact text values only ("sample_pack"); anything else gives nothing.
std::optional<ProductCategory> productCategoryFromRawValue(const QString &text);
// The lenient reading: the normalized type word, with every unknown, blank
// or missing word counting as a plug-in.
ProductCategory productCategoryFromRawValueFallback(const std::optional<QString> &text);
// The category of an already normalized type word.
ProductCategory productCategoryFromTypeWord(const std::optional<QString> &typeWord);

// A type word as the catalogue compares it: trimmed, lower-cased, "-" and " "
// turned into "_" ("Sample Pack" -> "sample_pack"); nothing when blank.
std::optional<QString> normalizedTypeWord(const std::optional<QString> &text);

// The plug-in category a catalogue product may carry.
struct PluginCategory
{
    QString id;
    QString label;
    qint64 position = 0;

    // All three keys required with their types; throws DecodingError.
    static PluginCategory fromJson(const QJsonValue &value);

    // Id and label both hold more than blanks and tabs.
    bool isUsable() const;

    bool operator==(const PluginCategory &) const = default;
};

size_t qHash(const PluginCategory &category, size_t seed = 0) noexcept;
