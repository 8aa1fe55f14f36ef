#include "manage/HubSystemFacts.h"

#include <cmath>

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include "core/AppConfiguration.h"
#include "platform/InfoList.h"

QString HubSystemFacts::byteCountText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("ZERO KB");
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" BYTE") : QStringLiteral(" BYTES"));
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int digits[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, digits[unit]);
        const double rounded = std::round(value * scale) / scale;
        // A value that rounds up to the next unit is written in that unit.
        if (rounded < 1000.0 || unit == 5) {
            QString text = QString::number(rounded, 'f', digits[unit]);
            if (text.contains(QLatin1Char('.'))) {
                while (text.endsWith(QLatin1Char('0')))
                    text.chop(1);
                if (text.endsWith(QLatin1Char('.')))
                    text.chop(1);
            }
            return text + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
        value /= 1000.0;
        ++unit;
    }
}

QString HubSystemFacts::requiresText(const QJsonValue &minimumSystemVersion)
{
    if (!minimumSystemVersion.isString())
        return {};
    const QString text = minimumSystemVersion.toString();
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return QStringLiteral("LINUX ") + (pieces.isEmpty() ? text : pieces.first());
}

QString HubSystemFacts::requiresText()
{
    return requiresText(platform::InfoList::value(QStringLiteral("LSMinimumSystemVersion")));
}

QString HubSystemFacts::architectureText(const QStringList &architectures)
{
    bool arm = false;
    bool intel = false;
    for (const QString &name : architectures) {
        const QString n = name.toLower();
        arm = arm || n == QLatin1String("arm64") || n == QLatin1String("aarch64");
        intel = intel || n == QLatin1String("x86_64") || n == QLatin1String("amd64");
    }
    if (arm && intel)
        return QStringLiteral("UNIVERSAL");
    if (arm)
        return QStringLiteral("ARM64");
    if (intel)
        return QStringLiteral("X86-64");
    return {};
}

QString HubSystemFacts::architectureText()
{
    return architectureText({QSysInfo::buildCpuArchitecture()});
}

QString HubSystemFacts::systemVersionText(const QString &kernelVersion)
{
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = leading.match(kernelVersion.trimmed());
    QStringList numbers;
    for (int i = 1; i <= 3; ++i) {
        const QString piece = m.hasMatch() ? m.captured(i) : QString();
        numbers << (piece.isEmpty() ? QStringLiteral("0") : QString::number(piece.toULongLong()));
    }
    return numbers.join(QLatin1Char('.'));
}

QString HubSystemFacts::systemVersionText()
{
    return systemVersionText(QSysInfo::kernelVersion());
}

QString HubSystemFacts::versionText()
{
    return HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("Unknown"));
}

QString HubSystemFacts::buildText()
{
    return HubBootStamp::string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("Not available"));
}

QString HubSystemFacts::hubVersion()
{
    return versionText() + QStringLiteral(" (") + buildText() + QLatin1Char(')');
}

QString HubSystemFacts::supportPageKey() { return QStringLiteral("KIMBET_SUPPORT_URL"); }
QString HubSystemFacts::supportEmailKey() { return QStringLiteral("KIMBET_SUPPORT_EMAIL"); }
QString HubSystemFacts::hubDownloadPageKey() { return QStringLiteral("KIMBET_HUB_DOWNLOAD_URL"); }

QString HubSystemFacts::supportPageAddress()
{
    return AppConfiguration::string(supportPageKey(), AppConfiguration::fallbackWebOrigin() + QStringLiteral("/support"));
}

QString HubSystemFacts::supportEmail()
{
    return AppConfiguration::supportEmail();
}

QString HubSystemFacts::hubDownloadPageAddress()
{
    return AppConfiguration::string(hubDownloadPageKey(), AppConfiguration::fallbackWebOrigin() + QStringLiteral("/hub"));
}

QString HubSystemFacts::shortAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return address.toUpper();
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return (url.host() + path).toUpper();
}

QString HubUpdatesText::pending(int count)
{
    if (count == 1)
        return QStringLiteral("1 UPDATE PENDING");
    return QString::number(count) + QStringLiteral(" UPDATES PENDING");
}
