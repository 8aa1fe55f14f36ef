#include "core/ProductCategory.h"

#include "core/JsonDecode.h"

QString toString(ProductCategory category)
{
    switch (category) {
    case ProductCategory::plugin:
        return QStringLiteral("plugin");
    case ProductCategory::samplePack:
        return QStringLiteral("sample_pack");
    case ProductCategory::presetBank:
        return QStringLiteral("preset_bank");
    }
    return QStringLiteral("plugin");
}

std::optional<ProductCategory> productCategoryFromRawValue(const QString &text)
{
    for (const auto category : {ProductCategory::plugin, ProductCategory::samplePack, ProductCategory::presetBank}) {
        if (toString(category) == text)
            return category;
    }
    return std::nullopt;
}

std::optional<QString> normalizedTypeWord(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString word = text->trimmed().toLower();
    word.replace(u'-', u'_');
    word.replace(u' ', u'_');
    if (word.isEmpty())
        return std::nullopt;
    return word;
}

ProductCategory productCategoryFromTypeWord(const std::optional<QString> &typeWord)
{
    if (typeWord == QStringLiteral("sample_pack"))
        return ProductCategory::samplePack;
    if (typeWord == QStringLiteral("preset_bank"))
        return ProductCategory::presetBank;
    return ProductCategory::plugin;
}

ProductCategory productCategoryFromRawValueFallback(const std::optional<QString> &text)
{
    return productCategoryFromTypeWord(normalizedTypeWord(text));
}

PluginCategory PluginCategory::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    PluginCategory category;
    category.id = JsonDecode::requiredString(object, QStringLiteral("id"));
    category.label = JsonDecode::requiredString(object, QStringLiteral("label"));
    category.position = JsonDecode::requiredInteger(object, QStringLiteral("position"));
    return category;
}

namespace {

// Blanks and tabs only: a label of line breaks still counts as written.
bool hasTextBesideBlanksAndTabs(const QString &text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t')
            return true;
    }
    return false;
}

} // namespace

bool PluginCategory::isUsable() const
{
    return hasTextBesideBlanksAndTabs(id) && hasTextBesideBlanksAndTabs(label);
}

size_t qHash(const PluginCategory &category, size_t seed) noexcept
{
    return qHashMulti(seed, category.id, category.label, category.position);
}
