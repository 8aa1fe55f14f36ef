#include "core/PackSamplesPage.h"

#include "core/HubLog.h"
#include "core/JsonDecode.h"

PackSamplesPage PackSamplesPage::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    PackSamplesPage page;
    page.product = lenientString(o, QStringLiteral("product")).value_or(QString());
    page.page = lenientInteger(o, QStringLiteral("page")).value_or(1);
    page.pageSize = lenientInteger(o, QStringLiteral("pageSize")).value_or(0);
    page.total = lenientInteger(o, QStringLiteral("total")).value_or(0);
    page.next = lenientInteger(o, QStringLiteral("next"));
    const auto rows = decodeRows<SampleRow::Wire>(requiredArray(o, QStringLiteral("samples")), &SampleRow::Wire::fromJson);
    if (!rows.failed.empty())
        // One multi-argument arg(): chained calls would rescan the backend's
        // product text for placeholders.
        HubFileLog::append(QStringLiteral("[PackSamples] %1 ornek satiri COZULEMEDI ve atlandi (%2 sayfa %3)")
                               .arg(QString::number(rows.failed.size()), page.product, QString::number(page.page)));
    page.samples = QList<SampleRow::Wire>(rows.kept.begin(), rows.kept.end());
    return page;
}
