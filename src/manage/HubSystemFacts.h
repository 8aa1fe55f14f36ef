#pragma once

#include <optional>

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The texts the system pages show about this build, this computer and its
// folders. Pure rules over their inputs, plus readers of the running process.
class HubSystemFacts final
{
public:
    HubSystemFacts() = delete;

    // A byte count in the file style: decimal units, "Zero KB" for nothing,
    // whole kilobytes, one decimal for megabytes, two from gigabytes on,
    // trailing zeros dropped; upper-cased ("ZERO KB", "1.5 MB").
    static QString byteCountText(qint64 bytes);

    // The minimum system the information list names: "LINUX " and the first
    // non-empty piece of a dotted text (the whole text when it has none);
    // empty when the value is missing or not a text.
    static QString requiresText(const QJsonValue &minimumSystemVersion);
    static QString requiresText();

    // "UNIVERSAL" with both 64-bit Arm and x86 builds, "ARM64" or "X86-64"
    // with one, empty with neither. Architecture names as QSysInfo gives them.
    static QString architectureText(const QStringList &architectures);
    static QString architectureText();

    // Three numbers joined by "." from the start of a kernel release
    // ("6.1.0-13-amd64" -> "6.1.0"); missing numbers read 0.
    static QString systemVersionText(const QString &kernelVersion);
    static QString systemVersionText();

    // The information list's version ("Unknown" without one) and build
    // ("Not available" without one); "1.4.2 (57)" together.
    static QString versionText();
    static QString buildText();
    static QString hubVersion();

    // The support and download addresses (configuration values).
    static QString supportPageAddress();
    static QString supportEmail();
    static QString hubDownloadPageAddress();
    // An address as the pages show it: host and path, no scheme, upper-cased.
    static QString shortAddress(const QString &address);

    // The configuration keys of the three addresses.
    static QString supportPageKey();
    static QString supportEmailKey();
    static QString hubDownloadPageKey();
};

// The pending-count phrase of the UPDATES page.
class HubUpdatesText final
{
public:
    HubUpdatesText() = delete;
    // "1 UPDATE PENDING"; otherwise "N UPDATES PENDING" (0 included).
    static QString pending(int count);
};
