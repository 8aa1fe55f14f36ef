/*
 * Checks a downloaded update package before it is installed, and checks the installed bundle
 * after. verifyPackage runs three gates in order: digest, signature and archive layout. Each gate
 * logs a "[SelfUpdate] gate=" line and throws a Failure on refusal, so a later gate runs only when
 * the earlier ones passed. verifyInstalledVersion then reads the version strings from the bundle's
 * Info.json and throws when they show the update did not land. A Failure carries a kind and up to
 * two detail strings, and its user-facing text is built from them.
 */
#include "core/HubUpdateVerification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/FileDigest.h"
#include "core/HubLog.h"
#include "core/HubVersionRecord.h"
#include "core/SemanticVersion.h"
#include "core/PackageSignature.h"
#include "core/SafeZipExtractor.h"

namespace {

// The meaning of first and second depends on the kind. For versionUnreadable, first is a bundle
// path. For versionDropped and versionMismatch, first is the expected version and second is the
// one found. The other kinds ignore both.
QString failureText(HubUpdateVerification::Failure::Kind kind, const QString &first, const QString &second)
{
    using Kind = HubUpdateVerification::Failure::Kind;
    switch (kind) {
    case Kind::digestUnreadable:
        return QStringLiteral("The downloaded update could not be read for checking, so it was not installed.");
    case Kind::digestMismatch:
        return QStringLiteral("The downloaded update does not match what the server published, so it was not installed.");
    case Kind::digestMissing:
        return QStringLiteral("The server published no checksum for this update, so it was not installed.");
    case Kind::signatureRefused:
        return QStringLiteral("The downloaded update is damaged or not correctly signed, so it was not installed.");
    case Kind::wrongTeam:
        return QStringLiteral("The downloaded update is not signed by Kimbet, so it was not installed.");
    case Kind::gatekeeperRefused:
        return QStringLiteral("The downloaded update is not a Kimbet Hub package, so it was not installed.");
    case Kind::versionUnreadable:
        return QStringLiteral("The update finished but the Hub at ") + first
            + QStringLiteral(" could not be read, so the update was not accepted.");
    case Kind::versionDropped:
        return QStringLiteral("The update did not go through: the Hub is still version ") + second
            + QStringLiteral(", not ") + first + QStringLiteral(".");
    case Kind::versionMismatch:
        return QStringLiteral("The update finished as version ") + second + QStringLiteral(" instead of ") + first
            + QStringLiteral(".");
    }
    // Reached only for a value outside the listed kinds, which gives an empty text.
    return {};
}

void gateLine(const QString &text) { HubFileLog::append(QStringLiteral("[SelfUpdate] gate=") + text); }

} // namespace

// m_utf8 is built from the members set just before it. Members initialize in declaration order, so
// this holds only when they are declared ahead of it in the class.
HubUpdateVerification::Failure::Failure(Kind kind, QString first, QString second)
    : m_kind(kind)
    , m_first(std::move(first))
    , m_second(std::move(second))
    , m_utf8(failureText(m_kind, m_first, m_second).toUtf8())
{
}

QString HubUpdateVerification::Failure::description() const { return failureText(m_kind, m_first, m_second); }

std::optional<QString> HubUpdateVerification::sha256Hex(const QString &path)
{
    return FileDigest::sha256Hex(path, FileDigest::defaultChunkBytes, FileDigest::ReadFailure::noDigest);
}

QString HubUpdateVerification::packageTopFolder() { return QStringLiteral("Kimbet Hub"); }
QString HubUpdateVerification::infoFileName() { return QStringLiteral("Info.json"); }
QString HubUpdateVerification::executableRelativePath() { return QStringLiteral("bin/kimbet-hub"); }

void HubUpdateVerification::verifyDigest(const QString &packagePath, const std::optional<QString> &expectedDigest)
{
    // A missing or blank published digest is refused before the file is hashed. Trimming and
    // lower-casing the published text keeps case and surrounding white space in the server's text
    // from causing a mismatch.
    const QString expected = expectedDigest.value_or(QString()).trimmed().toLower();
    if (expected.isEmpty()) {
        gateLine(QStringLiteral("digest REFUSED -- the server published no sha256 for this file"));
        throw Failure(Failure::Kind::digestMissing);
    }
    const auto actual = sha256Hex(packagePath);
    // A result with no value means the file could not be hashed, and it is refused rather than
    // passed.
    if (!actual) {
        gateLine(QStringLiteral("digest REFUSED -- the downloaded file could not be hashed"));
        throw Failure(Failure::Kind::digestUnreadable);
    }
    if (*actual == expected) {
        gateLine(QStringLiteral("digest PASS -- sha256 ") + *actual);
        return;
    }
    gateLine(QStringLiteral("digest REFUSED -- expected sha256 ") + expected + QStringLiteral(", got ") + *actual);
    // The failure keeps both digests, expected first, though its text does not show them; the gate
    // line logs both.
    throw Failure(Failure::Kind::digestMismatch, expected, *actual);
}

void HubUpdateVerification::verifySignature(const QString &packagePath)
{
    const PackageSignature::Result result = PackageSignature::verify(packagePath);
    if (result.passed()) {
        gateLine(QStringLiteral("signature PASS -- ") + result.detail);
        return;
    }
    // When the verifier gives no detail, the outcome's reason text stands in, so the log and the
    // failure still say why.
    const QString detail = result.detail.isEmpty() ? PackageSignature::reasonText(result.outcome) : result.detail;
    gateLine(QStringLiteral("signature REFUSED -- ") + detail);
    throw Failure(Failure::Kind::signatureRefused, detail);
}

void HubUpdateVerification::verifyArchive(const QString &packagePath)
{
    // refuse always throws, so no check after a failed one runs.
    auto refuse = [](const QString &detail) {
        gateLine(QStringLiteral("archive REFUSED -- ") + detail);
        throw Failure(Failure::Kind::gatekeeperRefused, detail);
    };
    // The extractor judges the whole archive before writing anything; the
    // layout is read from a throw-away unpacking.
    QTemporaryDir scratch;
    // The scratch folder and the unpacked copy are removed when scratch goes out of scope,
    // including when refuse throws.
    if (!scratch.isValid())
        refuse(QStringLiteral("no temporary folder to check the package in"));
    const QString destination = scratch.filePath(QStringLiteral("package"));
    const SafeZipExtractor::Result result =
        SafeZipExtractor::extract(packagePath, destination, SafeZipExtractor::Caps::packageDefaults());
    if (!result.ok())
        refuse(result.detail.isEmpty() ? SafeZipExtractor::reasonText(result.reason) : result.detail);
    // Hidden and system entries are listed too, so anything beside the single folder, a hidden
    // file included, makes the list differ and refuses the package.
    const QStringList top =
        QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (top != QStringList{packageTopFolder()})
        refuse(QStringLiteral("the package's top level is not the single folder \"") + packageTopFolder()
               + QStringLiteral("\""));
    const QString root = destination + QLatin1Char('/') + packageTopFolder();
    const QFileInfo info(root + QLatin1Char('/') + infoFileName());
    if (!info.isFile())
        refuse(QStringLiteral("no ") + packageTopFolder() + QLatin1Char('/') + infoFileName());
    const QFileInfo executable(root + QLatin1Char('/') + executableRelativePath());
    // The executable must be a regular file with execute permission; a folder at that path fails
    // isFile.
    if (!executable.isFile() || !executable.isExecutable())
        refuse(QStringLiteral("no executable ") + packageTopFolder() + QLatin1Char('/') + executableRelativePath());
    gateLine(QStringLiteral("archive PASS -- %1 files, %2 bytes").arg(result.files).arg(result.bytes));
}

void HubUpdateVerification::verifyPackage(const QString &packagePath, const std::optional<QString> &expectedDigest)
{
    // Each throw stops the rest, so the full unpacking runs only for a package whose digest and
    // signature both passed.
    verifyDigest(packagePath, expectedDigest);
    verifySignature(packagePath);
    verifyArchive(packagePath);
}

std::optional<QString> HubUpdateVerification::installedInfoValue(const QString &key, const QString &bundlePath)
{
    // Every kind of failure gives no value: no file, not a JSON object, a key absent or not a
    // string, or a value blank after trimming. Callers cannot tell these apart.
    QFile file(bundlePath + QLatin1Char('/') + infoFileName());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(key);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void HubUpdateVerification::verifyInstalledVersion(const QString &expectedText, std::optional<qint64> expectedBuild,
                                                   const QString &bundlePath)
{
    const QString refused = QStringLiteral("installedVersion REFUSED -- ");
    const QString passed = QStringLiteral("installedVersion PASS -- the bundle on disk says ");
    // unreadable throws, so the code after each call to it runs only with a value present.
    auto unreadable = [&] {
        gateLine(refused + QStringLiteral("no CFBundleShortVersionString at ") + bundlePath);
        throw Failure(Failure::Kind::versionUnreadable, bundlePath);
    };
    const auto installed = installedInfoValue(QStringLiteral("CFBundleShortVersionString"), bundlePath);
    if (!installed)
        unreadable();
    const QString expected = expectedText.trimmed();
    // The trimmed strings must match exactly; only then is the build number compared.
    if (*installed == expected) {
        if (!expectedBuild) {
            gateLine(passed + *installed + QStringLiteral(" (build not published, not checked)"));
            return;
        }
        const auto installedBuild =
            HubBuildNumber::parse(installedInfoValue(QStringLiteral("CFBundleVersion"), bundlePath));
        // An absent or unparsable CFBundleVersion is treated as unreadable too.
        if (!installedBuild)
            unreadable();
        // Only a lower build refuses; an equal or higher build passes. For example, if "2.1.0" is
        // expected with build 310 and build 305 is installed, this fails as versionDropped with
        // "2.1.0 (310)" and "2.1.0 (305)".
        if (*installedBuild < *expectedBuild) {
            const QString e = expected + QStringLiteral(" (") + QString::number(*expectedBuild) + QLatin1Char(')');
            const QString i = *installed + QStringLiteral(" (") + QString::number(*installedBuild) + QLatin1Char(')');
            gateLine(refused + QStringLiteral("installed ") + i + QStringLiteral(" is below the expected ") + e);
            throw Failure(Failure::Kind::versionDropped, e, i);
        }
        gateLine(passed + *installed + QStringLiteral(" (") + QString::number(*installedBuild) + QLatin1Char(')'));
        return;
    }
    // When the texts differ, a semantically lower installed version means the update did not take,
    // and anything else, a newer version included, is a mismatch. With "2.1.0" expected, "2.0.4"
    // gives versionDropped and "2.2.0" gives versionMismatch.
    if (SemanticVersion(*installed) < SemanticVersion(expected)) {
        gateLine(refused + QStringLiteral("installed ") + *installed + QStringLiteral(" is below the expected ")
                 + expected);
        throw Failure(Failure::Kind::versionDropped, expected, *installed);
    }
    gateLine(refused + QStringLiteral("installed ") + *installed + QStringLiteral(" is not the expected ") + expected);
    throw Failure(Failure::Kind::versionMismatch, expected, *installed);
}
