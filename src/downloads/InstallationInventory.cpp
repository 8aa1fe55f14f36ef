/*
 * Probes fixed folders for a product's installed VST3 bundles and application folders, or for the
 * device product's package, and reports what it finds as an InstallationState. scan builds an
 * ordered list of candidate folder names and tries each name at every location of searchOrder. It
 * drops repeats by their lower-cased clean path, reads each hit's version, sorts the hits by kind
 * rank and then by domain, and logs the result. The version readers share one bounded plain-file
 * read. applicationExecutable gives a program only after trustedProgram's ownership and permission
 * checks pass. InstallationState's helpers derive a display version and a formats line from the
 * components.
 */
#include "downloads/InstallationInventory.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "core/HubLog.h"
#include "core/LenientJson.h"
#include "core/SemanticVersion.h"
#include "device/BrellPackage.h"
#include "downloads/HubOrsel.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/PropertyList.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed in the scan log in place of an absent version or an empty formats line.
const QString noValue = QStringLiteral("\u2014");

// The canonical bundle names, keyed by lower-cased product id.
const QHash<QString, QString> &canonicalInstallNames()
{
    // A function-local static, built once on the first call and then only read.
    // installNameCandidates looks it up with the lower-cased product id, so a mixed-case id still
    // finds its entry. Not every entry adds the prefix the others carry.
    static const QHash<QString, QString> names{
        {QStringLiteral("vostra"), QStringLiteral("Kimbet Vostra")},
        {QStringLiteral("brimet"), QStringLiteral("Kimbet BRIMET")},
        {QStringLiteral("talvo"), QStringLiteral("Kimbet TALVO")},
        {QStringLiteral("pandu"), QStringLiteral("Kimbet PANDU")},
        {QStringLiteral("tulk"), QStringLiteral("Kimbet TULK")},
        {QStringLiteral("tassik"), QStringLiteral("TASSIK")},
    };
    return names;
}

// One folder to probe. Every hit there gets this kind and domain, and the extension is appended to
// the candidate name: ".vst3" for plug-ins, empty for application folders.
struct Location
{
    InstalledComponentKind kind;
    InstallDomain domain;
    QString folder;
    QString extension;
};

// User VST3, user applications, then the same in the system's folders. An
// application is a folder named as the product, without an extension.
QList<Location> searchOrder(const InstallationInventory::Roots &roots)
{
    // scan walks every location for one name before moving to the next name. Its later stable sort
    // keeps this order among components of equal kind and domain. With the standard roots this
    // list has 1 + 1 + 2 + 1 = 5 locations.
    QList<Location> order;
    for (const QString &folder : roots.userVst3)
        order.append({InstalledComponentKind::vst3, InstallDomain::user, folder, QStringLiteral(".vst3")});
    for (const QString &folder : roots.userApplications)
        order.append({InstalledComponentKind::app, InstallDomain::user, folder, QString()});
    for (const QString &folder : roots.systemVst3)
        order.append({InstalledComponentKind::vst3, InstallDomain::system, folder, QStringLiteral(".vst3")});
    for (const QString &folder : roots.systemApplications)
        order.append({InstalledComponentKind::app, InstallDomain::system, folder, QString()});
    return order;
}

std::optional<QJsonObject> readJsonObject(const QString &path)
{
    // Passes a cap of 1 << 20 (1 048 576 bytes) to PlainFile::read. A file that cannot be read
    // gives nothing, and so does strict JSON whose top level is not an object.
    const std::optional<QByteArray> bytes = platform::PlainFile::read(path, 1 << 20);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A bundle's moduleinfo.json, read as the VST3 SDK writes it (trailing
// commas, comments), and through the same plain, bounded read as every
// other file of a bundle.
std::optional<QJsonObject> readModuleInfo(const QString &path)
{
    // Uses the same cap as readJsonObject, but LenientJson is used instead of QJsonDocument, so
    // SDK-style trailing commas and comments still parse.
    const std::optional<QByteArray> bytes = platform::PlainFile::read(path, 1 << 20);
    if (!bytes)
        return std::nullopt;
    return LenientJson::parseObject(*bytes);
}

// A string member, trimmed; absent when missing or not a string.
std::optional<QString> textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A number or null under the key counts as missing, so a version written as the JSON number
    // 1.2 is not read.
    if (!value.isString())
        return std::nullopt;
    // Text of only spaces comes back as an empty string, not as absent, so callers that need a
    // value test isEmpty themselves.
    return value.toString().trimmed();
}

// The rank scan sorts by: VST3 0, AU 1, APP 2. maxPackage breaks out of the switch and gets 3, so
// it sorts last.
int kindRank(InstalledComponentKind kind)
{
    switch (kind) {
    case InstalledComponentKind::vst3:
        return 0;
    case InstalledComponentKind::audioUnit:
        return 1;
    case InstalledComponentKind::app:
        return 2;
    case InstalledComponentKind::maxPackage:
        break;
    }
    return 3;
}

// "Kimbet" + each word with its first letter upper case and the rest lower.
QString capitalized(const QString &text)
{
    // Lower-cases everything, then raises the first letter at the start and after each whitespace
    // character. For example "pandu" → "Pandu" and "big TALVO" → "Big Talvo". Only whitespace
    // starts a word, so "a-b" → "A-b".
    QString out = text.toLower();
    bool startOfWord = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return out;
}

// Whether a program may be started on this user's behalf: owned by root or
// by this user, and no one else may change it or the folder it lies in.
bool isTrustedEntry(const QString &path, bool folder)
{
    struct stat entry{};
    // stat follows symbolic links, so the checks below apply to the entry a link points to. A
    // failed stat refuses.
    if (::stat(QFile::encodeName(path).constData(), &entry) != 0)
        return false;
    // A program has to be a regular file and a folder has to be a directory. Any other file type
    // is refused.
    if (folder ? !S_ISDIR(entry.st_mode) : !S_ISREG(entry.st_mode))
        return false;
    // The owner has to be root (uid 0) or the effective user of this process.
    if (entry.st_uid != 0 && entry.st_uid != ::geteuid())
        return false;
    // Any group or other write bit refuses. The owner's own write bit is allowed.
    return (entry.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString installedComponentKindString(InstalledComponentKind kind)
{
    // maxPackage breaks out to the return after the switch. That return also answers for any value
    // outside the enumerators.
    switch (kind) {
    case InstalledComponentKind::vst3:
        return QStringLiteral("vst3");
    case InstalledComponentKind::audioUnit:
        return QStringLiteral("audioUnit");
    case InstalledComponentKind::app:
        return QStringLiteral("app");
    case InstalledComponentKind::maxPackage:
        break;
    }
    return QStringLiteral("maxPackage");
}

QString installedComponentKindLabel(InstalledComponentKind kind)
{
    // Same layout as installedComponentKindString: the maxPackage label is returned after the
    // switch.
    switch (kind) {
    case InstalledComponentKind::vst3:
        return QStringLiteral("VST3");
    case InstalledComponentKind::audioUnit:
        return QStringLiteral("AU");
    case InstalledComponentKind::app:
        return QStringLiteral("APP");
    case InstalledComponentKind::maxPackage:
        break;
    }
    return QStringLiteral("MAX PACKAGE");
}

QString installDomainString(InstallDomain domain)
{
    return domain == InstallDomain::user ? QStringLiteral("user") : QStringLiteral("system");
}

std::optional<QString> InstallationState::version() const
{
    // Several copies of a plug-in can stand side by side (an old one left in
    // ~/.vst3 beside the one the system's package updated): the newest copy
    // is the one a host loads last and the one an update replaced, so its
    // version is the product's.
    const auto newest = [this](const auto &counts) {
        // newest keeps the first version it meets and replaces it only when a later one compares
        // strictly greater. Of two equal versions the earlier one in components therefore wins,
        // and components without a version are skipped.
        std::optional<QString> found;
        for (const InstalledComponent &component : components) {
            if (!counts(component) || !component.version)
                continue;
            if (!found || SemanticVersion(*found) < SemanticVersion(*component.version))
                found = component.version;
        }
        return found;
    };
    // The kinds are tried in this fixed order, and the first kind with any versioned copy answers
    // even if a later kind is newer. For example, VST3 1.2 and APP 1.5 give "1.2".
    for (const auto kind : {InstalledComponentKind::vst3, InstalledComponentKind::audioUnit,
                            InstalledComponentKind::app}) {
        if (auto found = newest([kind](const InstalledComponent &c) { return c.kind == kind; }))
            return found;
    }
    // Reached only when no VST3, AU or APP copy has a version, so in practice for a package
    // component. It gives nothing when no component has a version.
    return newest([](const InstalledComponent &) { return true; });
}

QString InstallationState::formatsText() const
{
    // Each kind is listed once however many copies exist, in the fixed order rather than the order
    // found. For example, a user APP and a system VST3 give "VST3 · APP". With no components the
    // result is an empty string.
    QStringList labels;
    for (const auto kind : {InstalledComponentKind::vst3, InstalledComponentKind::audioUnit,
                            InstalledComponentKind::app, InstalledComponentKind::maxPackage}) {
        const bool present = std::any_of(components.begin(), components.end(),
                                         [kind](const InstalledComponent &c) { return c.kind == kind; });
        if (present)
            labels.append(installedComponentKindLabel(kind));
    }
    return labels.join(QStringLiteral(" \u00B7 "));
}

QList<InstalledComponent> InstallationState::systemComponents() const
{
    // Keeps the components' scan order.
    QList<InstalledComponent> found;
    for (const InstalledComponent &component : components) {
        if (component.domain == InstallDomain::system)
            found.append(component);
    }
    return found;
}

size_t qHash(const InstalledComponent &component, size_t seed) noexcept
{
    // Hashes the fields operator== compares. has_value is mixed in so that an absent version and
    // an empty version string hash differently.
    return qHashMulti(seed, int(component.kind), int(component.domain), component.path,
                      component.version.value_or(QString()), component.version.has_value());
}

size_t qHash(const InstallationState &state, size_t seed) noexcept
{
    size_t hash = qHashMulti(seed, state.productId, state.installName, state.probedPathCount);
    // Folds each component into the running hash in list order, in line with the order-sensitive
    // list comparison of operator==.
    for (const InstalledComponent &component : state.components)
        hash = qHash(component, hash);
    return hash;
}

InstallationInventory::Roots InstallationInventory::Roots::standard()
{
    const QString home = userHomeDirectory();
    Roots roots;
    roots.userVst3 = {home + QStringLiteral("/.vst3")};
    roots.userApplications = {home + QStringLiteral("/.local/opt")};
    // The system plug-in folders are probed in the listed order. The packages folder comes from
    // platform::Paths rather than from the home folder.
    roots.systemVst3 = {QStringLiteral("/usr/lib/vst3"), QStringLiteral("/usr/local/lib/vst3")};
    roots.systemApplications = {QStringLiteral("/opt")};
    roots.maxPackages = platform::Paths::maxPackages();
    return roots;
}

InstallationInventory::Roots InstallationInventory::Roots::under(const QString &root)
{
    Roots roots;
    // root/home stands for the home folder and root itself for "/", so one temporary folder can
    // hold both the user and the system layout.
    roots.userVst3 = {root + QStringLiteral("/home/.vst3")};
    roots.userApplications = {root + QStringLiteral("/home/.local/opt")};
    roots.systemVst3 = {root + QStringLiteral("/usr/lib/vst3"), root + QStringLiteral("/usr/local/lib/vst3")};
    roots.systemApplications = {root + QStringLiteral("/opt")};
    roots.maxPackages = root + QStringLiteral("/home/.local/share/Max 9/Packages");
    return roots;
}

InstallationInventory::InstallationInventory(Roots roots)
    : m_roots(std::move(roots))
{
}

int InstallationInventory::locationCount() const
{
    // This is the number of folders one candidate name is tried at. scan's probedPathCount is this
    // count times the number of candidates.
    return int(searchOrder(m_roots).size());
}

QString InstallationInventory::userHomeDirectory()
{
    return platform::Paths::userHomeDirectory();
}

QStringList InstallationInventory::installNameCandidates(const QString &productId,
                                                         const std::optional<QString> &installName,
                                                         const std::optional<QString> &override)
{
    QStringList candidates;
    // Each value is trimmed, dropped when it is not a plain name, and dropped when it equals an
    // earlier candidate ignoring case, so the first spelling keeps its place.
    auto add = [&candidates](const std::optional<QString> &value) {
        if (!value)
            return;
        const QString trimmed = value->trimmed();
        // A name is one folder inside the folder searched: a catalogue
        // name that climbs out of it ("../…") or reaches into another
        // folder is never looked for.
        if (!isPlainInstallName(trimmed))
            return;
        for (const QString &existing : std::as_const(candidates)) {
            if (existing.compare(trimmed, Qt::CaseInsensitive) == 0)
                return;
        }
        candidates.append(trimmed);
    };
    // Priority order: the override, the canonical name, the catalogue name, then three generated
    // forms. For an id "abc" with no other names, the prefix + "ABC" is added, the prefix + "Abc"
    // is dropped as the same name ignoring case, and "ABC" is added.
    add(override);
    const auto canonical = canonicalInstallNames().constFind(productId.toLower());
    if (canonical != canonicalInstallNames().constEnd())
        add(*canonical);
    add(installName);
    add(QStringLiteral("Kimbet ") + productId.toUpper());
    add(QStringLiteral("Kimbet ") + capitalized(productId));
    add(productId.toUpper());
    return candidates;
}

bool InstallationInventory::isPlainInstallName(const QString &name)
{
    // Rejects "", ".", "..", any name with "/" and any name with an embedded NUL. A name such as
    // "..x" passes because it still names a single folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<QString> InstallationInventory::version(const QString &bundlePath)
{
    // The first moduleinfo.json holding a non-empty "Version" string wins. An unreadable file, or
    // an empty or non-string Version, falls through to the next file.
    for (const QString &relative : {QStringLiteral("/Contents/Resources/moduleinfo.json"),
                                    QStringLiteral("/Contents/moduleinfo.json")}) {
        const auto info = readModuleInfo(bundlePath + relative);
        if (!info)
            continue;
        if (const auto text = textMember(*info, QStringLiteral("Version")); text && !text->isEmpty())
            return text;
    }
    // A bundle built for several platforms may carry only its macOS list.
    const auto list = platform::PropertyList::readDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!list)
        return std::nullopt;
    // The short version has to be a non-empty string. Otherwise the build is taken whenever it is
    // a string, even an empty one.
    const QVariant shortVersion = list->value(QStringLiteral("CFBundleShortVersionString"));
    if (shortVersion.typeId() == QMetaType::QString && !shortVersion.toString().isEmpty())
        return shortVersion.toString().trimmed();
    const QVariant build = list->value(QStringLiteral("CFBundleVersion"));
    if (build.typeId() == QMetaType::QString)
        return build.toString().trimmed();
    return std::nullopt;
}

std::optional<QString> InstallationInventory::applicationVersion(const QString &appFolder)
{
    const auto info = readJsonObject(appFolder + QStringLiteral("/Info.json"));
    if (!info)
        return std::nullopt;
    // The build is used when the short version is missing, blank or not a string. The build itself
    // may come back empty or absent.
    if (const auto shortVersion = textMember(*info, QStringLiteral("CFBundleShortVersionString"));
        shortVersion && !shortVersion->isEmpty())
        return shortVersion;
    return textMember(*info, QStringLiteral("CFBundleVersion"));
}

std::optional<QString> InstallationInventory::applicationExecutable(const QString &appFolder)
{
    const QString bin = appFolder + QStringLiteral("/bin/");
    if (const auto info = readJsonObject(appFolder + QStringLiteral("/Info.json"))) {
        const auto name = textMember(*info, QStringLiteral("CFBundleExecutable"));
        // Only a plain name inside bin/ is run, never a path out of the folder.
        if (name && !name->isEmpty() && !name->contains(QLatin1Char('/')) && *name != QLatin1String("..")) {
            // The named file has to exist as an executable file. If it does not, or if Info.json
            // or its name is unusable, the bin/ listing below is tried instead.
            const QFileInfo file(bin + *name);
            if (file.isFile() && file.isExecutable())
                return trustedProgram(appFolder, file.absoluteFilePath());
        }
    }
    // Fallback: a program is chosen only when bin/ holds exactly one executable file. Zero or
    // several such files give nothing.
    const QFileInfoList entries = QDir(bin).entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
    if (entries.size() == 1)
        return trustedProgram(appFolder, entries.first().absoluteFilePath());
    return std::nullopt;
}

std::optional<QString> InstallationInventory::trustedProgram(const QString &appFolder, const QString &program)
{
    // Another user's program, or one someone else could have swapped, is
    // never run: it would run with all of this user's rights.
    if (!isTrustedEntry(program, false) || !isTrustedEntry(QFileInfo(program).absolutePath(), true)
        || !isTrustedEntry(appFolder, true)) {
        HubFileLog::append(QStringLiteral("[Scan] not run, owned or writable by another user: ") + program);
        return std::nullopt;
    }
    return program;
}

InstallationState InstallationInventory::scan(const QString &productId, const QString &productName,
                                              const std::optional<QString> &installNameOverride) const
{
    // Compared case-insensitively. This product is a package in the shared packages folder rather
    // than a bundle, so it is scanned by scanBrellPackage.
    if (productId.toLower() == QLatin1String("brell"))
        return scanBrellPackage(productId);

    const QStringList candidates = installNameCandidates(productId, productName, installNameOverride);
    const QList<Location> locations = searchOrder(m_roots);
    QList<InstalledComponent> components;
    QSet<QString> seen;
    std::optional<QString> matchedName;
    for (const QString &candidate : candidates) {
        for (const Location &location : locations) {
            // The path is stored as built here, without cleaning. Only the de-duplication key
            // below is normalised.
            const QString path = location.folder + QLatin1Char('/') + candidate + location.extension;
            const QFileInfo info(path);
            if (!info.isDir())
                continue;
            // An application folder counts only with its information file.
            if (location.kind == InstalledComponentKind::app && !QFileInfo(path + QStringLiteral("/Info.json")).isFile())
                continue;
            // The key is the cleaned absolute path in lower case. A folder reached through two
            // roots or two spellings is recorded once, with the kind, domain and candidate of
            // whichever probe reached it first.
            const QString key = QDir::cleanPath(info.absoluteFilePath()).toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            InstalledComponent component;
            component.kind = location.kind;
            component.domain = location.domain;
            component.path = path;
            // Application folders of the product whose id is exactly "orsel" (case-sensitive,
            // unlike the check above) are read by HubOrsel::bundleVersion. Other application
            // folders use applicationVersion, and plug-ins use version().
            if (location.kind == InstalledComponentKind::app)
                component.version = productId == QLatin1String("orsel") ? HubOrsel::bundleVersion(path)
                                                                         : applicationVersion(path);
            else
                component.version = version(path);
            components.append(component);
            // Records the first candidate that found anything, which is the earliest candidate in
            // priority order.
            if (!matchedName)
                matchedName = candidate;
        }
    }
    // A stable sort by kind rank, then user before system. Components that tie keep their
    // discovery order, which is candidate order, then location order.
    std::stable_sort(components.begin(), components.end(),
                     [](const InstalledComponent &a, const InstalledComponent &b) {
                         const int ra = kindRank(a.kind);
                         const int rb = kindRank(b.kind);
                         if (ra != rb)
                             return ra < rb;
                         return a.domain == InstallDomain::user && b.domain == InstallDomain::system;
                     });

    InstallationState state;
    state.productId = productId;
    // With no hit the first candidate names the product. The upper-cased id is used only when no
    // candidate survived, for example an id containing "/" with no plain override or catalogue
    // name.
    state.installName = matchedName ? *matchedName
        : !candidates.isEmpty()     ? candidates.first()
                                    : productId.toUpper();
    state.components = components;
    // Counts every probe, hit or miss. For example, 5 locations × 3 candidates give 15. Neither
    // the Info.json check nor de-duplication lowers the count.
    state.probedPathCount = int(locations.size() * candidates.size());

    const QString formats = state.formatsText();
    HubFileLog::append(QStringLiteral("[Scan] ") + productId + QStringLiteral(": probed=")
                       + QString::number(state.probedPathCount) + QStringLiteral(" found=")
                       + QString::number(state.components.size()) + QStringLiteral(" name=") + state.installName
                       + QStringLiteral(" version=") + state.version().value_or(noValue) + QStringLiteral(" formats=")
                       + (formats.isEmpty() ? noValue : formats));
    // One log line per component, in sorted order, after the summary line above.
    for (const InstalledComponent &component : std::as_const(state.components)) {
        HubFileLog::append(QStringLiteral("[Scan] ") + productId + QStringLiteral(": ")
                           + installedComponentKindLabel(component.kind) + QLatin1Char('/')
                           + installDomainString(component.domain) + QStringLiteral(" \u2192 ") + component.path);
    }
    return state;
}

InstallationState InstallationInventory::scanBrellPackage(const QString &productId) const
{
    const QString packageFolder = m_roots.maxPackages + QLatin1Char('/') + BrellPackage::packageName;
    const auto installed = BrellPackage::installedVersion(m_roots.maxPackages);
    QList<InstalledComponent> components;
    // A component is reported when a version was read or when the folder merely exists. A package
    // whose version cannot be read therefore still shows, with its version absent.
    if (installed || QFileInfo::exists(packageFolder)) {
        components.append({InstalledComponentKind::maxPackage, InstallDomain::user, packageFolder, installed});
    }
    HubFileLog::append(QStringLiteral("[Scan] ") + productId + QStringLiteral(": max package ")
                       + (components.isEmpty() ? QStringLiteral("absent") : QStringLiteral("present"))
                       + QStringLiteral(" version=") + installed.value_or(QStringLiteral("-")) + QStringLiteral(" at ")
                       + packageFolder);
    // probedPathCount is 1 because only the one package folder is tested. installName is the
    // package name rather than a candidate.
    return {productId, BrellPackage::packageName, components, 1};
}
