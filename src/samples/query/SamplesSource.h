#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/ProductItem.h"
#include "core/SamplePackIndex.h"

// Which rows of the packs on view are listed.
enum class SamplesSource {
    all,
    previews,
    packFiles,
    onThisMac,
    favourites,
};

QString rawValue(SamplesSource source);
const QList<SamplesSource> &allSamplesSources();
std::optional<SamplesSource> samplesSourceFromRawValue(const QString &text);

// One pack on the samples screen with the catalogue row of its product.
struct SamplesPackEntry
{
    SamplePackIndex index;
    std::optional<ProductItem> item;

    const QString &id() const { return index.id; }
};
