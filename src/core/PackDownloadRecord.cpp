/*
 * Decodes the pack download history from backend JSON. Only "product" must be present as text; the
 * sample, dates and count are read leniently, and a bad value becomes absent or zero. A row that
 * fails to decode is dropped and counted in one log line, so it does not fail the whole answer.
 * The hash mirrors the defaulted equality field by field.
 */
#include "core/PackDownloadRecord.h"

#include <limits>

#include "core/HubLog.h"
#include "core/JsonDecode.h"

namespace {

// A missing key and a text that parseBackendDate rejects both give no date.
std::optional<QDateTime> lenientDate(const QJsonObject &object, const QString &key)
{
    const auto text = JsonDecode::lenientString(object, key);
    return text ? JsonDecode::parseBackendDate(*text) : std::nullopt;
}

} // namespace

PackDownloadRecord PackDownloadRecord::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    PackDownloadRecord record;
    record.product = requiredString(o, QStringLiteral("product"));
    record.sampleID = lenientString(o, QStringLiteral("sampleId"));
    record.firstDownloadedAt = lenientDate(o, QStringLiteral("firstDownloadedAt"));
    record.lastDownloadedAt = lenientDate(o, QStringLiteral("lastDownloadedAt"));
    // A missing or unreadable count becomes 0.
    record.downloadCount = lenientInteger(o, QStringLiteral("downloadCount")).value_or(0);
    return record;
}

size_t qHash(const PackDownloadRecord &record, size_t seed) noexcept
{
    const auto stamp = [](const std::optional<QDateTime> &date) {
        return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // The presence of sampleID is hashed apart from its text, so an absent sample and an empty one
    // hash differently, as they compare differently.
    return qHashMulti(seed, record.product, record.sampleID.value_or(QString()), record.sampleID.has_value(),
                      stamp(record.firstDownloadedAt), stamp(record.lastDownloadedAt), record.downloadCount);
}

PackDownloadsResponse PackDownloadsResponse::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    // decodeRows splits the rows into those kept and those that failed, and keeps the order of the
    // kept ones.
    const auto rows = decodeRows<PackDownloadRecord>(requiredArray(o, QStringLiteral("downloads")),
                                                     &PackDownloadRecord::fromJson);
    // Only the number of failed rows is logged, not their content.
    if (!rows.failed.empty())
        HubFileLog::append(QStringLiteral("[PackLedger] ") + QString::number(rows.failed.size())
                           + QStringLiteral(" defter satiri COZULEMEDI ve atlandi"));
    PackDownloadsResponse response;
    response.downloads = QList<PackDownloadRecord>(rows.kept.begin(), rows.kept.end());
    return response;
}
