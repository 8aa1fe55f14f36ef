#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "core/SampleRow.h"

// One pack of the sample-pack directory. Lenient: only "id" and "name" are
// required; a sample row that does not decode is dropped and logged.
struct SamplePackIndex
{
    QString id;
    QString name;
    QStringList categories;
    std::optional<QString> format;
    // The pack's usage terms ("licence", else "license").
    std::optional<QString> licence;
    std::optional<QUrl> coverURL;
    std::optional<QUrl> bannerURL;
    std::optional<QString> downloadEndpoint;
    QList<SampleRow> rows;
    // The day of the first ten characters of "releasedAt", midnight UTC.
    std::optional<QDateTime> releasedAt;
    std::optional<qint64> publishedSampleCount;
    std::optional<qint64> publishedLongestSeconds;

    static SamplePackIndex fromJson(const QJsonValue &value);

    bool operator==(const SamplePackIndex &) const = default;
};

size_t qHash(const SamplePackIndex &pack, size_t seed = 0) noexcept;

// The pack directory answer's data {"packs": [...]}. A pack that does not
// decode is dropped and logged; only a missing "packs" list fails the answer.
struct PackDirectoryResponse
{
    QList<SamplePackIndex> packs;

    static PackDirectoryResponse fromJson(const QJsonValue &value);
};
