// The small text helpers many files share: one copy each, so one test each.

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QtTest>

#include "core/APIError.h"
#include "core/FailureText.h"
#include "core/HubNetwork.h"
#include "core/PathNames.h"
#include "core/TrimBlanks.h"
#include "platform/SystemError.h"

class TestHelperTexts : public QObject
{
    Q_OBJECT

private slots:
    void lastComponent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no slash") << QStringLiteral("kick.wav") << QStringLiteral("kick.wav");
        QTest::newRow("nested") << QStringLiteral("Pack/Drums/kick.wav") << QStringLiteral("kick.wav");
        QTest::newRow("absolute") << QStringLiteral("/tmp/a") << QStringLiteral("a");
        QTest::newRow("trailing slash") << QStringLiteral("Pack/Drums/") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("backslash is a name") << QStringLiteral("a\\b") << QStringLiteral("a\\b");
    }
    void lastComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::lastComponent(path), expected);
    }

    void trimBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t1.2.0\t ") << QStringLiteral("1.2.0");
        QTest::newRow("no-break space") << QStringLiteral("\u00A01.2\u00A0") << QStringLiteral("1.2");
        QTest::newRow("line feed kept") << QStringLiteral("\n1.2 \r") << QStringLiteral("\n1.2 \r");
        QTest::newRow("separators kept") << QStringLiteral("\u20281\u2029") << QStringLiteral("\u20281\u2029");
        QTest::newRow("inner blanks kept") << QStringLiteral(" a  b ") << QStringLiteral("a  b");
        QTest::newRow("all blank") << QStringLiteral(" \t ") << QString();
    }
    void trimBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::trimBlanks(text), expected);
    }

    // A log line reads a standard exception's own words; anything else, or
    // nothing at all, reads as the caller's fallback. Only the user's text
    // turns a backend failure into its sentence.
    void failureTexts()
    {
        const auto plain = std::make_exception_ptr(std::runtime_error("disk full"));
        QCOMPARE(failureText(plain, QStringLiteral("?")), QStringLiteral("disk full"));
        QCOMPARE(failureUserText(plain, QStringLiteral("?")), QStringLiteral("disk full"));

        const auto odd = std::make_exception_ptr(42);
        QCOMPARE(failureText(odd, QStringLiteral("?")), QStringLiteral("?"));
        QCOMPARE(failureUserText(odd, QString()), QString());
        QCOMPARE(failureText(std::exception_ptr(), QStringLiteral("unknown error")), QStringLiteral("unknown error"));
        QCOMPARE(failureUserText(std::exception_ptr(), QStringLiteral("none")), QStringLiteral("none"));

        const APIError api = APIError::backendResponse(401, QStringLiteral("expired"), QString());
        const auto backend = std::make_exception_ptr(api);
        QCOMPARE(failureText(backend, QStringLiteral("?")), api.description());
        QCOMPARE(failureUserText(backend, QStringLiteral("?")), api.errorDescription());
        QVERIFY(api.description() != api.errorDescription());
    }

    void systemText()
    {
        QCOMPARE(::systemText(ENOENT), QString::fromLocal8Bit(std::strerror(ENOENT)));
        QVERIFY(!::systemText(EACCES).isEmpty());
    }

    void isRedirection()
    {
        for (int status : {301, 302, 303, 307, 308})
            QVERIFY2(::isRedirection(status), qPrintable(QString::number(status)));
        for (int status : {200, 206, 300, 304, 305, 306, 400, 0})
            QVERIFY2(!::isRedirection(status), qPrintable(QString::number(status)));
    }
};

QTEST_GUILESS_MAIN(TestHelperTexts)
#include "tst_helpertexts.moc"
