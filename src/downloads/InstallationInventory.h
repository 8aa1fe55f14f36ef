#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What kind of installed item a component is.
enum class InstalledComponentKind { vst3, audioUnit, app, maxPackage };
enum class InstallDomain { user, system };

QString installedComponentKindString(InstalledComponentKind kind); // "vst3", "audioUnit", "app", "maxPackage"
QString installedComponentKindLabel(InstalledComponentKind kind);  // "VST3", "AU", "APP", "MAX PACKAGE"
QString installDomainString(InstallDomain domain);                 // "user", "system"

// One installed item of a product.
struct InstalledComponent
{
    InstalledComponentKind kind = InstalledComponentKind::vst3;
    InstallDomain domain = InstallDomain::user;
    QString path; // the bundle's folder as probed
    std::optional<QString> version;

    bool operator==(const InstalledComponent &) const = default;
};

// What one scan found of a product on this computer.
struct InstallationState
{
    QString productId;
    QString installName;
    QList<InstalledComponent> components;
    int probedPathCount = 0;

    bool operator==(const InstallationState &) const = default;

    // The newest version among the VST3 copies, else among the AU copies,
    // else the APP copies, else among all components (as SemanticVersion
    // orders them; of two equal ones the first found).
    std::optional<QString> version() const;
    // The kinds present, in the order VST3, AU, APP, MAX PACKAGE, joined by " · ".
    QString formatsText() const;
    QList<InstalledComponent> systemComponents() const;
};

size_t qHash(const InstalledComponent &component, size_t seed = 0) noexcept;
size_t qHash(const InstallationState &state, size_t seed = 0) noexcept;

// Finds out what of a product is installed: its VST3 plug-in, its
// application, or (for the device product) its Max package, in the user's
// and in the system's folders. Only fixed locations are tested; no folder is
// listed and nothing is run. Audio Units do not exist on Linux: the kind is
// known but never probed.
class InstallationInventory final
{
public:
    // Where the scan looks. Every folder can be replaced (tests).
    struct Roots
    {
        QStringList userVst3;          // ~/.vst3
        QStringList userApplications;  // ~/.local/opt
        QStringList systemVst3;        // /usr/lib/vst3, /usr/local/lib/vst3
        QStringList systemApplications; // /opt
        QString maxPackages;           // the shared Max packages folder

        // The standard folders under the user's real home.
        static Roots standard();
        // The same layout under one root folder standing for both the home
        // and the system's "/" (tests).
        static Roots under(const QString &root);
    };

    explicit InstallationInventory(Roots roots = Roots::standard());

    const Roots &roots() const { return m_roots; }

    InstallationState scan(const QString &productId, const QString &productName,
                           const std::optional<QString> &installNameOverride) const;

    // The ordered bundle names tried for a product.
    static QStringList installNameCandidates(const QString &productId, const std::optional<QString> &installName,
                                             const std::optional<QString> &override);
    // The version of a VST3 bundle: "Version" of its
    // "Contents/Resources/moduleinfo.json", else of "Contents/moduleinfo.json",
    // else the short version (or build) of a "Contents/Info.plist".
    static std::optional<QString> version(const QString &bundlePath);
    // The version of an application folder (/opt/<Name>) from its "Info.json":
    // "CFBundleShortVersionString", else "CFBundleVersion".
    static std::optional<QString> applicationVersion(const QString &appFolder);
    // The program that starts an application folder: "bin/" + its Info.json's
    // "CFBundleExecutable", else the only executable in "bin/". Only a
    // program owned by root or this user, that no one else may change (nor
    // its folder, nor the application folder), is given.
    static std::optional<QString> applicationExecutable(const QString &appFolder);
    // Whether `name` is one plain folder name ("..", "a/b" and "" are not).
    static bool isPlainInstallName(const QString &name);
    // The user's real home folder.
    static QString userHomeDirectory();
    // Locations tested per candidate name.
    int locationCount() const;

private:
    static std::optional<QString> trustedProgram(const QString &appFolder, const QString &program);
    InstallationState scanBrellPackage(const QString &productId) const;

    Roots m_roots;
};
