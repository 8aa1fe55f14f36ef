/*
 * Checks how a configuration key such as API_BASE_URL is resolved: first the information-list
 * entry, then stored user defaults, then the process environment, and finally the given fallback.
 * resolutionSource reports which of these supplied the string. init() clears all three sources
 * before each test, so settings from one row do not leak into the next. Further tests cover URL
 * checks in optionalURL, the derived addresses of resolve(), the production() value that stays
 * fixed once built, and trimming of boot-stamp strings.
 */
#include <QCoreApplication>
#include <QJsonObject>
#include <QtTest>

#include "HubTestHome.h"
#include "core/AppConfiguration.h"
#include "platform/InfoList.h"
#include "platform/UserDefaults.h"

class TestAppConfiguration : public QObject
{
    Q_OBJECT

private:
    static constexpr const char *key = "API_BASE_URL";

private slots:
    void init()
    {
        // An empty override replaces the compiled list, so a listed value can come only from the
        // current row.
        platform::InfoList::setOverride({});
        platform::UserDefaults::remove(key);
        qunsetenv(key);
    }

    void cleanupTestCase() { platform::InfoList::clearOverride(); }

    void compiledInformationList()
    {
        // Without the override the compiled list is read, so this checks the real build metadata.
        platform::InfoList::clearOverride();
        QCOMPARE(platform::InfoList::value("CFBundleIdentifier").toString(), QString("com.kimbetdsp.Kimbet-Hub"));
        QVERIFY(HubBootStamp::string("CFBundleShortVersionString").has_value());
        QVERIFY(HubBootStamp::string("CFBundleVersion").has_value());
    }

    // Each row sets up the three sources; "-" means absent.
    void lookupOrder_data()
    {
        QTest::addColumn<QJsonValue>("listed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("expectedValue");
        QTest::addColumn<QString>("expectedSource");

        // Undefined means no entry, just as an invalid QVariant and an empty string mean no stored
        // value and no environment variable.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("nothing anywhere") << none << QVariant() << "" << "FALLBACK" << "fallback";
        // A listed value counts only if it is a non-empty string. A stored number is read as text,
        // and a stored string of blanks still counts as present.
        QTest::newRow("information list wins") << QJsonValue("http://a") << QVariant("http://b") << "http://c" << "http://a" << "Info.plist";
        QTest::newRow("empty list value passed over") << QJsonValue("") << QVariant("http://b") << "http://c" << "http://b" << "UserDefaults";
        QTest::newRow("numeric list value passed over") << QJsonValue(42) << QVariant() << "http://c" << "http://c" << "env";
        QTest::newRow("defaults beat environment") << none << QVariant("http://b") << "http://c" << "http://b" << "UserDefaults";
        QTest::newRow("number in defaults read as text") << none << QVariant(8080) << "" << "8080" << "UserDefaults";
        QTest::newRow("environment alone") << none << QVariant() << "http://c" << "http://c" << "env";
        QTest::newRow("blanks count as present") << none << QVariant("   ") << "" << "   " << "UserDefaults";
    }

    void lookupOrder()
    {
        QFETCH(QJsonValue, listed);
        QFETCH(QVariant, stored);
        QFETCH(QString, environment);
        QFETCH(QString, expectedValue);
        QFETCH(QString, expectedSource);

        QJsonObject list;
        // The key is inserted only for defined values, so the "absent" rows really lack it.
        if (!listed.isUndefined())
            list.insert(key, listed);
        platform::InfoList::setOverride(list);
        if (stored.isValid())
            platform::UserDefaults::setValue(key, stored);
        // An empty environment value leaves the variable unset, because init() already removed it.
        if (!environment.isEmpty())
            qputenv(key, environment.toUtf8());

        QCOMPARE(AppConfiguration::string(key, "FALLBACK"), expectedValue);
        QCOMPARE(AppConfiguration::resolutionSource(key), expectedSource);
    }

    void unparsableAddressFallsBack()
    {
        // The space makes the address unparsable, so resolve() falls back to the default origin.
        // resolutionSource still says env, because it names where the string came from, not
        // whether the string could be used.
        qputenv(key, "http://exa mple.com/");
        const AppConfiguration c = AppConfiguration::resolve();
        QCOMPARE(c.apiBaseURL, QUrl(AppConfiguration::fallbackAPIOrigin()));
        QCOMPARE(AppConfiguration::resolutionSource(key), QString("env"));
    }

    void fieldsAndFallbacks()
    {
        qputenv(key, "http://127.0.0.1:9000");
        const AppConfiguration c = AppConfiguration::resolve();
        QCOMPARE(c.apiBaseURL, QUrl("http://127.0.0.1:9000"));
        // These addresses take their paths from the base address.
        QCOMPARE(c.productsManifestURL.path(), QString("/api/productsManifest"));
        QCOMPARE(c.googleStartURL.path(), QString("/api/googleStart"));
        QCOMPARE(c.subscribeURL.path(), QString("/account"));
        QCOMPARE(c.blogFeedURL.path(), QString("/api/hub-feed.json"));
        // The subscribe address stays https even with an http base, so it is not built from that
        // base.
        QCOMPARE(c.subscribeURL.scheme(), QString("https"));
    }

    void productionIsFixedOnceBuilt()
    {
        // production() is built once: later environment changes leave it as it was, while string()
        // reads the sources again on each call.
        const QUrl first = AppConfiguration::production().apiBaseURL;
        qputenv(key, "http://changed.example");
        QCOMPARE(AppConfiguration::production().apiBaseURL, first);
        QCOMPARE(AppConfiguration::string(key, "x"), QString("http://changed.example"));
    }

    void optionalURL_data()
    {
        QTest::addColumn<QString>("configured"); // "-" = nothing configured
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");   // "" = no address
        // The fallback is used only when nothing is configured, and it must itself be http or
        // https. A configured value of blanks gives no address, not the fallback. Spaces and tabs
        // around the value are trimmed but a trailing line break is not, the scheme is matched in
        // any case and comes back lowercase, and other schemes are rejected.
        QTest::newRow("nothing: fallback") << "-" << "https://fallback.example/x" << "https://fallback.example/x";
        QTest::newRow("nothing, bad fallback") << "-" << "ftp://fallback.example" << "";
        QTest::newRow("blanks only: none, not fallback") << "   \t " << "https://fallback.example" << "";
        QTest::newRow("trimmed") << "  https://a.example/p\t" << "" << "https://a.example/p";
        QTest::newRow("capital scheme") << "HTTPS://A.example" << "" << "https://a.example";
        QTest::newRow("plain http") << "http://127.0.0.1:1" << "" << "http://127.0.0.1:1";
        QTest::newRow("other scheme") << "FTP://a.example" << "https://fallback.example" << "";
        QTest::newRow("unparsable") << "https://a b" << "https://fallback.example" << "";
        QTest::newRow("line break not trimmed") << "https://a.example\n" << "" << "";
    }

    void optionalURL()
    {
        QFETCH(QString, configured);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        if (configured != "-")
            qputenv(key, configured.toUtf8());
        const auto url = AppConfiguration::optionalURL(key, fallback);
        if (expected.isEmpty()) {
            QVERIFY2(!url.has_value(), qPrintable(url ? url->toString() : QString()));
        } else {
            QVERIFY(url.has_value());
            QCOMPARE(*url, QUrl(expected));
        }
    }

    void bootStamp_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected"); // "-" = absent
        // Whitespace, including a line break, is trimmed from a string value. A blank string, a
        // number or a missing entry all count as absent.
        QTest::newRow("trailing line break") << QJsonValue("1.4.2\n") << "1.4.2";
        QTest::newRow("blanks around") << QJsonValue("  12 ") << "12";
        QTest::newRow("only blanks") << QJsonValue(" \n ") << "-";
        QTest::newRow("number") << QJsonValue(12) << "-";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "-";
    }

    void bootStamp()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QJsonObject list;
        if (!value.isUndefined())
            list.insert("CFBundleVersion", value);
        platform::InfoList::setOverride(list);
        const auto result = HubBootStamp::string("CFBundleVersion");
        if (expected == "-")
            QVERIFY(!result.has_value());
        else
            QCOMPARE(result.value_or("?"), expected);
    }
};

HUB_TEST_MAIN(TestAppConfiguration)
#include "tst_appconfiguration.moc"
