#pragma once

// Debian packages of a test's own making, for the rows that run against the
// real dpkg and PackageKit: built with dpkg-deb, asked about with
// dpkg-query, purged again so the machine is left as it was found.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace hubtest {

inline bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// dpkg for the calls that change its database. PackageKit, busy with a
// transaction of another test running at the same time, holds dpkg's lock
// meanwhile, and dpkg refuses at once rather than wait: it is asked again
// until the lock is free (two minutes at the most).
inline bool runDpkg(const QStringList &arguments)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess process;
        process.start(QStringLiteral("dpkg"), arguments);
        if (!process.waitForFinished(120000))
            return false;
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        if (!process.readAllStandardError().contains("lock") || waited.elapsed() > 120000)
            return false;
        QThread::msleep(250);
    }
}

inline QString hostArchitecture()
{
    QByteArray out;
    runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, &out);
    return QString::fromUtf8(out).trimmed();
}

// A package `name` of `version` holding one VST3 bundle (with an SDK-style
// moduleinfo.json) at each of `bundles`, absolute paths. Returns the
// package file, empty on failure.
inline QString buildTestPackage(const QString &folder, const QString &name, const QString &version,
                                const QStringList &bundles)
{
    const QString root = folder + QStringLiteral("/root-") + name + QLatin1Char('-') + version;
    QDir().mkpath(root + QStringLiteral("/DEBIAN"));
    for (const QString &bundle : bundles) {
        const QString resources = root + bundle + QStringLiteral("/Contents/Resources");
        QDir().mkpath(resources);
        QFile info(resources + QStringLiteral("/moduleinfo.json"));
        if (!info.open(QIODevice::WriteOnly))
            return {};
        info.write("{\n  \"Name\": \"" + name.toUtf8() + "\",\n  \"Version\": \"" + version.toUtf8() + "\", // test\n}\n");
    }
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return {};
    control.write("Package: " + name.toUtf8() + "\nVersion: " + version.toUtf8() + "\nArchitecture: "
                  + hostArchitecture().toUtf8()
                  + "\nMaintainer: Kimbet DSP <dev@kimbet.test>\nDescription: Kimbet Hub test package\n");
    control.close();
    const QString out = folder + QLatin1Char('/') + name + QLatin1Char('_') + version + QStringLiteral(".deb");
    if (!runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, out}))
        return {};
    return out;
}

// Whether `name` is installed; its version into `version`.
inline bool testPackageInstalled(const QString &name, QString *version = nullptr)
{
    QByteArray out;
    if (!runTool(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}"), name},
                 &out))
        return false;
    const QString text = QString::fromUtf8(out);
    if (version)
        *version = text.section(u' ', -1);
    return text.startsWith(QLatin1String("install ok installed"));
}

inline void purgeTestPackage(const QString &name)
{
    QByteArray out;
    if (runTool(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), name}, &out))
        runDpkg({QStringLiteral("--purge"), name});
}

// Rows that install packages need root (dpkg, and polkit lets root through
// PackageKit without a prompt); without it they say so and skip.
inline bool canInstallTestPackages(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("installing test packages needs root");
        return false;
    }
    return true;
}

} // namespace hubtest
