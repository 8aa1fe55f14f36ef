/*
 * Tests how HubOrsel turns a version record into an optional release, and how that release shapes
 * the product, its digest lookup and the page's requirement rows. The release is shared state in
 * HubOrsel::release, so each test that depends on it assigns it first, and cleanup clears it after
 * each test. Records come from record(), and bundles are temporary folders whose Info.json is
 * converted from a property-list dictionary. The last test checks fixed data: the DAW step lists
 * and the product and guide addresses.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "HubTestHome.h"
#include "core/AppConfiguration.h"
#include "downloads/HubOrsel.h"
#include "platform/PropertyList.h"

namespace {

// Fills only the fields these tests vary. The product stays "orsel" and every other field keeps
// its default, so each row differs only in versions, address, digest and Windows version.
HubVersionRecord record(const QString &mac, const QString &latest, const std::optional<QString> &url,
                        const std::optional<QString> &sha, const std::optional<QString> &windows)
{
    HubVersionRecord r;
    r.product = QStringLiteral("orsel");
    r.latestVersion = latest;
    r.macLatestVersion = mac;
    r.linuxDownloadURLString = url;
    r.linuxSha256String = sha;
    r.windowsLatestVersion = windows;
    return r;
}

const QString kURL = QStringLiteral("https://cdn.kimbet.test/Orsel-1.4.0.pkg");
const QString kSha = QStringLiteral("  ABCDEF0123  ");

// An application folder whose Info.json holds the given property-list
// entries (converted, so the tables read as the keys are named).
QString writeBundle(const QTemporaryDir &dir, const QString &name, const QString &entries)
{
    // Wraps the entries in a property-list document and parses it. If parsing fails the empty
    // return makes bundleVersion's QVERIFY fail, rather than the test reading a missing file.
    const auto list = platform::PropertyList::parseDictionary(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>%1</dict></plist>\n")
            .arg(entries)
            .toUtf8());
    if (!list)
        return {};
    const QString bundle = dir.filePath(name);
    QDir().mkpath(bundle);
    QFile file(bundle + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The parsed dictionary is written as JSON, so the bundle reader sees the keys under their
    // property-list names.
    file.write(QJsonDocument(QJsonObject::fromVariantMap(*list)).toJson());
    return bundle;
}

QString stringEntry(const QString &key, const QString &value)
{
    // Both arguments are filled in one arg call, so a '%' in the key cannot be taken as a
    // placeholder for the value. Nothing is escaped, which works for the plain keys and values
    // used here.
    return QStringLiteral("<key>%1</key><string>%2</string>").arg(key, value);
}

} // namespace

class TestOrsel : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs cleanup after every test function, so a release set by one test never reaches the
    // next.
    void cleanup() { HubOrsel::release.reset(); }

    void releaseFromRecord_data()
    {
        QTest::addColumn<HubVersionRecord>("input");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("windows"); // "" for absent

        // The mac version 1.4.0 wins over latestVersion 1.3. The Windows value " 1.3.9\n" comes
        // back trimmed as "1.3.9".
        QTest::newRow("complete") << record(QStringLiteral("1.4.0"), QStringLiteral("1.3"), kURL, kSha,
                                            QStringLiteral(" 1.3.9\n"))
                                  << true << "1.4.0" << "1.3.9";
        // A whitespace-only mac version falls back to latestVersion, which gives "2.0".
        QTest::newRow("blank mac version falls back") << record(QStringLiteral("   "), QStringLiteral("2.0"), kURL, kSha,
                                                                std::nullopt)
                                                      << true << "2.0" << "";
        // A whitespace-only Windows version makes only windowsVersion absent. The release itself
        // is still present.
        QTest::newRow("blank windows version") << record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), kURL, kSha,
                                                         QStringLiteral(" \t\n"))
                                               << true << "1.4.0" << "";
        // Without a digest there is no release at all, even though both versions and the address
        // are valid.
        QTest::newRow("no digest") << record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), kURL, std::nullopt,
                                             std::nullopt)
                                   << false << "" << "";
        QTest::newRow("address that does not parse")
            << record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("not an address"), kSha,
                      std::nullopt)
            << false << "" << "";
        // Both version fields are blank, so there is nothing to fall back to and the release is
        // absent.
        QTest::newRow("no version at all") << record(QStringLiteral(" "), QStringLiteral("  "), kURL, kSha, std::nullopt)
                                           << false << "" << "";
    }

    void releaseFromRecord()
    {
        QFETCH(HubVersionRecord, input);
        QFETCH(bool, present);
        QFETCH(QString, version);
        QFETCH(QString, windows);
        const auto release = HubOrsel::releaseFrom(input);
        QCOMPARE(release.has_value(), present);
        // Absent rows stop here, since the remaining compares would dereference an empty optional.
        if (!present)
            return;
        QCOMPARE(release->version, version);
        QCOMPARE(release->sha256, QStringLiteral("abcdef0123"));
        QCOMPARE(release->installerURL, QUrl(kURL));
        QCOMPARE(release->windowsVersion.value_or(QString()), windows);
        QCOMPARE(release->windowsVersion.has_value(), !windows.isEmpty());
    }

    // Without a release the assistant is coming soon, its digest lookup says
    // where it stands without a digest, and the requirement rows show "-".
    void withoutRelease()
    {
        // The unparsable address makes releaseFrom return nothing, so this assignment leaves the
        // shared release empty.
        HubOrsel::release = HubOrsel::releaseFrom(
            record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("not an address"), kSha, std::nullopt));
        QVERIFY(!HubOrsel::release);
        const Product product = HubOrsel::product();
        QCOMPARE(product.id, QStringLiteral("orsel"));
        QCOMPARE(product.name, QStringLiteral("Kimbet ORSEL"));
        QVERIFY(!product.linuxInstallerURL);
        QVERIFY(product.latestVersion.isEmpty());
        QCOMPARE(product.category, ProductCategory::plugin);
        QCOMPARE(product.purchaseURL, AppConfiguration::production().subscribeURL);
        QVERIFY(HubOrsel::isComingSoonHere(product));
        QVERIFY(!product.hasInstallSource());

        // The lookup still answers for the "orsel" id without a release. It carries no digest or
        // address, only a source label saying the row was not read.
        const auto digest = HubOrsel::publishedDigest(product);
        QVERIFY(digest);
        QVERIFY(!digest->sha256);
        QVERIFY(!digest->rowURL);
        QCOMPARE(digest->source, QStringLiteral("orsel-row-unread"));

        const auto rows = HubOrsel::pageRequirements();
        QCOMPARE(rows.size(), 4);
        // Only the two ends of the first row are checked. The '-' stands where the version would
        // be.
        QVERIFY(rows.at(0).value.startsWith(QStringLiteral("ORSEL - \u00B7 ")));
        QVERIFY(rows.at(0).value.endsWith(QStringLiteral(" \u00B7 LINUX")));
        QCOMPARE(rows.at(1).value, QStringLiteral("ORSEL - \u00B7 WINDOWS 11 21H2 OR LATER \u00B7 64-BIT"));
    }

    void withRelease()
    {
        HubOrsel::release = HubOrsel::releaseFrom(
            record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), kURL, kSha, QStringLiteral("1.3.9")));
        QVERIFY(HubOrsel::release);
        const Product product = HubOrsel::product();
        QCOMPARE(product.linuxInstallerURL, std::optional<QUrl>(QUrl(kURL)));
        QCOMPARE(product.latestVersion, QStringLiteral("1.4.0"));
        QVERIFY(!HubOrsel::isComingSoonHere(product));

        const auto digest = HubOrsel::publishedDigest(product);
        QVERIFY(digest);
        QCOMPARE(digest->sha256, std::optional<QString>(QStringLiteral("abcdef0123")));
        QCOMPARE(digest->rowURL, std::optional<QUrl>(QUrl(kURL)));
        QCOMPARE(digest->source, QStringLiteral("plugin_versions-orsel"));

        const auto rows = HubOrsel::pageRequirements();
        QStringList keys;
        for (const auto &r : rows)
            keys << r.key;
        // The row order is fixed: LINUX, WINDOWS, DAW, INTERNET.
        QCOMPARE(keys, (QStringList{"LINUX", "WINDOWS", "DAW", "INTERNET"}));
        QVERIFY(rows.at(0).value.startsWith(QStringLiteral("ORSEL 1.4.0 \u00B7 ")));
        QCOMPARE(rows.at(1).value, QStringLiteral("ORSEL 1.3.9 \u00B7 WINDOWS 11 21H2 OR LATER \u00B7 64-BIT"));
        QCOMPARE(rows.at(2).value, QStringLiteral("ABLETON LIVE \u00B7 FL STUDIO"));
        QCOMPARE(rows.at(3).value, QStringLiteral("NEEDED FOR EVERY ANSWER"));
    }

    // The id is matched exactly: another letter case is another product.
    void otherLetterCase()
    {
        // A valid release is set first, so any failed lookup below can only come from the id not
        // matching.
        HubOrsel::release = HubOrsel::releaseFrom(
            record(QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), kURL, kSha, std::nullopt));
        // "Orsel" and "ORSEL" differ from "orsel" only in letter case. "morvane" is a different id
        // entirely.
        for (const QString &id : {QStringLiteral("Orsel"), QStringLiteral("ORSEL"), QStringLiteral("morvane")}) {
            Product product;
            product.id = id;
            QVERIFY2(!HubOrsel::publishedDigest(product), qPrintable(id));
            QVERIFY2(!HubOrsel::isComingSoonHere(product), qPrintable(id));
        }
    }

    void bundleVersion_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("expected"); // "" for nothing

        // A one-part short version takes the build as its second part: "3" and "45" give "3.45".
        QTest::newRow("3 + 45") << stringEntry("CFBundleShortVersionString", "3") + stringEntry("CFBundleVersion", "45")
                                << "3.45";
        // A two-part short version takes the build as its third part: "1.4" and "212" give
        // "1.4.212".
        QTest::newRow("1.4 + 212") << stringEntry("CFBundleShortVersionString", "1.4")
                                          + stringEntry("CFBundleVersion", "212")
                                   << "1.4.212";
        // A short version that already has three parts ignores the build.
        QTest::newRow("3.1.0 keeps its build out") << stringEntry("CFBundleShortVersionString", "3.1.0")
                                                          + stringEntry("CFBundleVersion", "99")
                                                   << "3.1.0";
        // Without a build key the short version is used alone, with its surrounding spaces
        // trimmed.
        QTest::newRow("no build") << stringEntry("CFBundleShortVersionString", " 2.5 ") << "2.5";
        QTest::newRow("blank build") << stringEntry("CFBundleShortVersionString", "2.5")
                                            + stringEntry("CFBundleVersion", "  ")
                                     << "2.5";
        // A build without a short version gives nothing.
        QTest::newRow("no short version") << stringEntry("CFBundleVersion", "45") << "";
        // The short version is an integer here rather than a string, and the expected result is
        // nothing.
        QTest::newRow("short version not text")
            << QStringLiteral("<key>CFBundleShortVersionString</key><integer>3</integer>") << "";
    }

    void bundleVersion()
    {
        QFETCH(QString, entries);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString bundle = writeBundle(dir, QStringLiteral("Kimbet ORSEL"), entries);
        QVERIFY(!bundle.isEmpty());
        QCOMPARE(HubOrsel::bundleVersion(bundle).value_or(QString()), expected);
        QCOMPARE(HubOrsel::bundleVersion(bundle).has_value(), !expected.isEmpty());
    }

    void bundleVersionUnreadable()
    {
        QTemporaryDir dir;
        // This path is never created, so reading it must give nothing rather than an error.
        QVERIFY(!HubOrsel::bundleVersion(dir.filePath(QStringLiteral("missing.app"))));
    }

    void fixedData()
    {
        const auto &daws = HubOrsel::expertDAWs();
        QCOMPARE(daws.size(), 2);
        QCOMPARE(daws.at(0).name, QStringLiteral("ABLETON LIVE"));
        QCOMPARE(daws.at(1).name, QStringLiteral("FL STUDIO"));
        QCOMPARE(daws.at(0).steps.size(), 4);
        QCOMPARE(daws.at(1).steps.size(), 4);
        // No step body may end in a full stop. The message names the step's title so a failure
        // shows which step it was.
        for (const auto &daw : daws)
            for (const auto &step : daw.steps)
                QVERIFY2(!step.body.endsWith(u'.'), qPrintable(step.title));

        for (const QUrl &url : {HubOrsel::productPageURL(), HubOrsel::guideURL(), HubOrsel::expertGuideURL()}) {
            QVERIFY(url.isValid());
            QCOMPARE(url.scheme(), QStringLiteral("https"));
        }
        QCOMPARE(HubOrsel::productPageURL().path(), QStringLiteral("/orsel"));
        // The product page must sit on the same host as the fallback web origin.
        QCOMPARE(HubOrsel::productPageURL().host(), QUrl(AppConfiguration::fallbackWebOrigin()).host());
        QCOMPARE(HubOrsel::guideURL().path(), QStringLiteral("/product-guides/orsel-quickstart"));
        QCOMPARE(HubOrsel::expertGuideURL().path(), QStringLiteral("/orsel-guides/orsel-expert-mode"));
    }
};

// The moc include follows the class because Q_OBJECT is declared in this source file.
HUB_TEST_MAIN(TestOrsel)
#include "tst_orsel.moc"
