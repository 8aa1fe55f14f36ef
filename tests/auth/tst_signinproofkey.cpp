/*
 * Checks the sign-in proof key helpers. Random text must be unpadded base64url sized by the
 * requested byte count, and two calls must differ. The SHA-256 challenge must match the standard's
 * example and refuse text that has no UTF-8 form.
 */
#include <QCoreApplication>
#include <QRegularExpression>
#include <QtTest>

#include "HubTestHome.h"
#include "auth/SignInProofKey.h"

class TestSignInProofKey : public QObject
{
    Q_OBJECT

private slots:
    void randomTextIsUnpaddedBase64URL()
    {
        const auto first = SignInProofKey::randomBase64URL(32);
        const auto second = SignInProofKey::randomBase64URL(32);
        QVERIFY(first && second);
        // 32 random bytes are 256 bits, and at 6 bits per character that needs 43 characters once
        // padding is dropped; 31 bytes give 42, and 33 bytes give exactly 44.
        QCOMPARE(first->size(), 43);
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(*first).hasMatch());
        QVERIFY(*first != *second);
        QCOMPARE(SignInProofKey::randomBase64URL(0), std::optional<QString>(QString()));
        QCOMPARE(SignInProofKey::randomBase64URL(31)->size(), 42);
        QCOMPARE(SignInProofKey::randomBase64URL(33)->size(), 44);
        QVERIFY(!SignInProofKey::randomBase64URL(-1));
    }

    // The example of RFC 7636, appendix B.
    void challengeMatchesTheStandard()
    {
        const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
        QCOMPARE(SignInProofKey::base64URLSHA256(verifier),
                 std::optional<QString>("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        QCOMPARE(SignInProofKey::base64URLSHA256(verifier), SignInProofKey::base64URLSHA256(verifier));
        QCOMPARE(SignInProofKey::base64URLSHA256(QString::fromUtf8("ğ"))->size(), 43);
        // A lone high surrogate has no UTF-8 encoding, so the test expects an empty optional
        // rather than a hash.
        QVERIFY(!SignInProofKey::base64URLSHA256(QString(QChar(0xD800))));
    }
};

HUB_TEST_MAIN(TestSignInProofKey)
#include "tst_signinproofkey.moc"
