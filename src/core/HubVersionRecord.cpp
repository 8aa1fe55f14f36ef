/*
 * Turns the version endpoint's answer into a HubVersionRecord and gives normalised values from it.
 * Decoding goes through the strict JsonDecode readers, so a wrong type under most keys throws
 * DecodingError. The build number instead goes through HubBuildNumber::parse and can only end up
 * absent. The accessors trim the stored texts and treat blank as missing.
 */
#include "core/HubVersionRecord.h"

#include "core/JsonDecode.h"

// Example: " 042 " trims to "042" and gives 42. "+5", "-5" and "4 2" fail the digit check. Twenty
// nines pass the check, but toLongLong reports overflow, so they also give nothing.
std::optional<qint64> HubBuildNumber::parse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

HubVersionRecord::LenientBuildNumber HubVersionRecord::LenientBuildNumber::fromJson(const QJsonValue &value)
{
    // A whole number is turned back into text so both forms go through one rule; a negative number
    // becomes "-5" and the digit check refuses it.
    if (const auto integer = JsonDecode::integralValue(value))
        return {HubBuildNumber::parse(QString::number(*integer))};
    if (value.isString())
        return {HubBuildNumber::parse(value.toString())};
    return {};
}

HubVersionRecord HubVersionRecord::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject object = requireObject(value);
    HubVersionRecord record;
    record.product = requiredString(object, QStringLiteral("product"));
    record.latestVersion = requiredString(object, QStringLiteral("latest_version"));
    record.macLatestVersion = optionalString(object, QStringLiteral("mac_latest_version"));
    record.macMinSupportedVersion = optionalString(object, QStringLiteral("mac_min_supported_version"));
    record.linuxSha256String = optionalString(object, QStringLiteral("linux_sha256"));
    // Missing or null leaves the field empty, while a present but unusable value stores a
    // LenientBuildNumber with no value; record equality tells these two apart.
    if (!isAbsent(object, QStringLiteral("mac_build_number")))
        record.macBuildNumberValue = LenientBuildNumber::fromJson(object.value(QStringLiteral("mac_build_number")));
    record.releaseNotes = optionalString(object, QStringLiteral("release_notes"));
    record.isRequiredUpdate = optionalBool(object, QStringLiteral("is_required_update"));
    record.linuxDownloadURLString = optionalString(object, QStringLiteral("linux_download_url"));
    record.windowsLatestVersion = optionalString(object, QStringLiteral("windows_latest_version"));
    return record;
}

QString HubVersionRecord::effectiveVersion() const
{
    const QString mac = macLatestVersion.value_or(QString()).trimmed();
    return mac.isEmpty() ? latestVersion : mac;
}

std::optional<QUrl> HubVersionRecord::linuxDownloadURL() const
{
    const QString trimmed = linuxDownloadURLString.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only an absolute address can be downloaded; anything else counts as
    // no address, so the update is not offered with a link that cannot work.
    return JsonDecode::parseURL(trimmed);
}

std::optional<QString> HubVersionRecord::linuxSha256() const
{
    // Lower-cased to match the lower-case hexadecimal that sha256Hex produces.
    const QString trimmed = linuxSha256String.value_or(QString()).trimmed().toLower();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<qint64> HubVersionRecord::macBuildNumber() const
{
    return macBuildNumberValue ? macBuildNumberValue->value : std::nullopt;
}

HubVersionResponse HubVersionResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    const QJsonObject version = JsonDecode::requiredObject(object, QStringLiteral("version"));
    // Failures inside the record are reported under a "version." path, so a missing product reads
    // as key "version.product". A missing "version" object fails from requiredObject, outside
    // nested, so its key has no prefix.
    return {JsonDecode::nested(QStringLiteral("version"), [&] { return HubVersionRecord::fromJson(version); })};
}
