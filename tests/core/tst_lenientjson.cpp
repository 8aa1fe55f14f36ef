/*
 * Table-driven checks of LenientJson::parseObject. Each row pairs input text with the compact
 * strict JSON it should read as, or with an empty expectation that means the parse must be
 * refused. parseObject() pulls each row through QFETCH and turns any accepted object back into
 * compact text with QJsonDocument, so the comparison is byte for byte.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QtTest>

#include "HubTestHome.h"
#include "core/LenientJson.h"

class TestLenientJson : public QObject
{
    Q_OBJECT

private slots:
    // Text in, the compact strict JSON it reads as (empty: refused).
    void parseObject_data()
    {
        // An empty byte array in this column is the refusal marker, so no row can expect an
        // accepted object that prints as nothing.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("strict") << QByteArray("{\"Version\": \"1.0\"}") << QByteArray("{\"Version\":\"1.0\"}");
        QTest::newRow("trailing commas, nested")
            << QByteArray("{\"a\": [1, 2, ], \"b\": {\"c\": true,\n},\n}") << QByteArray("{\"a\":[1,2],\"b\":{\"c\":true}}");
        QTest::newRow("line comment, also at the end without a newline")
            << QByteArray("// head\n{\"a\": 1 // tail\n} // end") << QByteArray("{\"a\":1}");
        QTest::newRow("block comment between a comma and the bracket")
            << QByteArray("{\"a\": 1, /* x, } */\n}") << QByteArray("{\"a\":1}");
        QTest::newRow("comment marks and commas inside strings stay")
            << QByteArray("{\"u\": \"http://x//y\", \"s\": \"/* no */\", \"c\": \",}\", \"q\": \"a\\\"//b\",}")
            << QByteArray("{\"c\":\",}\",\"q\":\"a\\\"//b\",\"s\":\"/* no */\",\"u\":\"http://x//y\"}");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\": 1,}") << QByteArray("{\"a\":1}");
        QTest::newRow("unclosed block comment") << QByteArray("{\"a\": 1 /* }") << QByteArray();
        QTest::newRow("unclosed string") << QByteArray("{\"a\": \"1}") << QByteArray();
        QTest::newRow("a lone slash stays an error") << QByteArray("{\"a\": 1 / 2}") << QByteArray();
        QTest::newRow("two commas are still an error") << QByteArray("{\"a\": 1,,}") << QByteArray();
        QTest::newRow("single quotes are not read") << QByteArray("{'a': 1}") << QByteArray();
        QTest::newRow("a list is not an object") << QByteArray("[1, 2,]") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void parseObject()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const auto object = LenientJson::parseObject(text);
        // For refusal rows only the missing value is checked; parseObject must return an empty
        // optional rather than a partial object.
        if (expected.isEmpty()) {
            QVERIFY(!object);
            return;
        }
        QVERIFY(object);
        // Serialising the parsed object means trailing commas and comments must be gone, and the
        // string contents must be intact, for the bytes to match.
        QCOMPARE(QJsonDocument(*object).toJson(QJsonDocument::Compact), expected);
    }
};

HUB_TEST_MAIN(TestLenientJson)
#include "tst_lenientjson.moc"
