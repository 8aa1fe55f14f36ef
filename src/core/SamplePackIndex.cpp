/*
 * Decodes the pack directory answer into packs, and each pack into its sample rows, keeping
 * whatever decodes. PackDirectoryResponse::fromJson runs SamplePackIndex::fromJson over each
 * element of "packs" through decodeRows, which keeps the packs that decode and collects the
 * failures. Each pack does the same with its "samples" as SampleRow::Wire, then turns each kept
 * wire into a SampleRow that carries the pack's id. Dropped packs and rows go only to the file
 * log, never back to the caller.
 */
#include "core/SamplePackIndex.h"

#include <QHash>

#include "core/HubLog.h"
#include "core/JsonDecode.h"

SamplePackIndex SamplePackIndex::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    SamplePackIndex pack;
    pack.id = requiredString(o, QStringLiteral("id"));
    pack.name = requiredString(o, QStringLiteral("name"));
    pack.categories = lenientStringList(o, QStringLiteral("categories")).value_or(QStringList());
    pack.format = lenientString(o, QStringLiteral("format"));
    // "licence" wins whenever it holds a text, an empty one included.
    pack.licence = lenientString(o, {QStringLiteral("licence"), QStringLiteral("license")});
    pack.coverURL = lenientURL(o, QStringLiteral("coverURL"));
    pack.bannerURL = lenientURL(o, QStringLiteral("bannerURL"));
    pack.downloadEndpoint = lenientString(o, QStringLiteral("downloadEndpoint"));
    if (const auto released = lenientString(o, QStringLiteral("releasedAt")))
        pack.releasedAt = parseDay(released->left(10));
    pack.publishedSampleCount = lenientInteger(o, QStringLiteral("sampleCount"));
    pack.publishedLongestSeconds = lenientInteger(o, QStringLiteral("longestSeconds"));

    const QJsonArray samples = lenientArray(o, QStringLiteral("samples")).value_or(QJsonArray());
    const auto wires = decodeRows<SampleRow::Wire>(samples, &SampleRow::Wire::fromJson);
    if (!wires.failed.empty())
        HubFileLog::append(QStringLiteral("[PackDirectory] %1 ornek satiri COZULEMEDI ve atlandi (pack %2)")
                               .arg(wires.failed.size())
                               .arg(pack.id));
    // Positions count kept rows only: of three rows where the second fails, the others get
    // positions 1 and 2. The SampleRow constructor uses a position only when the row publishes no
    // "index".
    qint64 position = 0;
    for (const SampleRow::Wire &wire : wires.kept)
        pack.rows.append(SampleRow(wire, pack.id, ++position));
    return pack;
}

size_t qHash(const SamplePackIndex &pack, size_t seed) noexcept
{
    // Only id, name, categories and the row count feed the hash. Packs equal under the defaulted
    // == agree on all four, so the hash stays consistent with it.
    return qHashMulti(seed, pack.id, pack.name, pack.categories, pack.rows.size());
}

PackDirectoryResponse PackDirectoryResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    const QJsonArray elements = JsonDecode::requiredArray(object, QStringLiteral("packs"));
    const auto rows = JsonDecode::decodeRows<SamplePackIndex>(elements, &SamplePackIndex::fromJson);
    if (!rows.failed.empty()) {
        HubFileLog::append(QStringLiteral("[PackDirectory] %1 pack COZULEMEDI ve atlandi; %2 pack geldi")
                               .arg(rows.failed.size())
                               .arg(rows.kept.size()));
        for (const auto &failure : rows.failed) {
            // A failure text passes through HubLog::redact before it is logged; an empty one is
            // written as "-".
            const QString failureText = failure.failure.isEmpty() ? QStringLiteral("-") : HubLog::redact(failure.failure);
            HubFileLog::append(QStringLiteral("[PackDirectory] cozulemeyen pack: id=")
                               + failure.id.value_or(QStringLiteral("(bilinmiyor)")) + QStringLiteral(" hata=")
                               + failureText);
        }
    }
    return {QList<SamplePackIndex>(rows.kept.begin(), rows.kept.end())};
}
