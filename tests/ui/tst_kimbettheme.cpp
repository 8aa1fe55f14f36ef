/*
 * Tests pin the design tokens and font handling of the kit and theme layers. They cover every
 * colour token's exact value and colour model, the theme handing out the kit's own token objects,
 * and animation durations and easing under reduced motion. Further slots cover hex accent parsing,
 * product accents, the geometry of the mark path, and how embedded faces resolve, are cached and
 * fall back. Motion checks alter the reduced-motion user default and environment variable within
 * one slot, and the font checks read the log file and compare the face cache size before and after
 * calls rather than as a fixed count.
 */
#include <cmath>
#include <limits>

#include <QGuiApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "core/HubLog.h"
#include "platform/ReducedMotion.h"
#include "platform/UserDefaults.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetTheme.h"

using Design = KimbetTheme::FontDesign;

class TestKimbetTheme : public QObject
{
    Q_OBJECT

private:
    // Reads the whole log file so a test can look for font entries; a file that cannot be opened
    // reads as empty text, which counts as having no font entries.
    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // ---- Tokens ----

    void kitTokens_data()
    {
        // Each row holds a token and its expected #AARRGGBB name, so the alpha is checked along
        // with the colour.
        QTest::addColumn<QColor>("token");
        QTest::addColumn<QString>("argb");
        QTest::newRow("brand") << KimbetKit::brand() << "#ff81e3ff";
        QTest::newRow("hairline") << KimbetKit::hairline() << "#ff26282e";
        QTest::newRow("textWhite") << KimbetKit::textWhite() << "#ffffffff";
        QTest::newRow("textInverse") << KimbetKit::textInverse() << "#ff131417";
        QTest::newRow("bgBase") << KimbetKit::bgBase() << "#ff17181b";
        QTest::newRow("bgPanel") << KimbetKit::bgPanel() << "#ff1e2024";
        QTest::newRow("bgInset") << KimbetKit::bgInset() << "#ff131417";
        QTest::newRow("bgControl") << KimbetKit::bgControl() << "#ff26282e";
        QTest::newRow("strokeSoft") << KimbetKit::strokeSoft() << "#ff2e3138";
        QTest::newRow("strokeHard") << KimbetKit::strokeHard() << "#ff0d0e10";
        QTest::newRow("textHi") << KimbetKit::textHi() << "#ffe8e9ec";
        QTest::newRow("textMid") << KimbetKit::textMid() << "#ff9da1a9";
        QTest::newRow("textLow") << KimbetKit::textLow() << "#ff6e737c";
        QTest::newRow("textSecondary") << KimbetKit::textSecondary() << "#ffbbbbbb";
        QTest::newRow("statusOk") << KimbetKit::statusOk() << "#ff3ddc84";
        QTest::newRow("statusWarn") << KimbetKit::statusWarn() << "#ffffb020";
        QTest::newRow("statusError") << KimbetKit::statusError() << "#ffff5252";
        QTest::newRow("accentBrimet") << KimbetKit::accentBrimet() << "#ffff6a1f";
        QTest::newRow("accentVostra") << KimbetKit::accentVostra() << "#ffe8384f";
        QTest::newRow("accentOrsel") << KimbetKit::accentOrsel() << "#ff4dd6e8";
        QTest::newRow("accentTalvo") << KimbetKit::accentTalvo() << "#ff7c5cff";
        QTest::newRow("accentPandu") << KimbetKit::accentPandu() << "#ff5dcaa5";
        QTest::newRow("accentTulk") << KimbetKit::accentTulk() << "#ffc4f63c";
        QTest::newRow("accentDravo") << KimbetKit::accentDravo() << "#ffd4009d";
        QTest::newRow("accentMirtelo") << KimbetKit::accentMirtelo() << "#ff5b6cff";
        QTest::newRow("accentFenno") << KimbetKit::accentFenno() << "#ffff8fa8";
        QTest::newRow("accentGorrak") << KimbetKit::accentGorrak() << "#ffb47a62";
        QTest::newRow("accentUlbin") << KimbetKit::accentUlbin() << "#ffffbe26";
        QTest::newRow("accentSarvi") << KimbetKit::accentSarvi() << "#ffffb3e6";
        QTest::newRow("accentBrell") << KimbetKit::accentBrell() << "#ff8cffba";
        QTest::newRow("accentKwendo") << KimbetKit::accentKwendo() << "#ffdde6f2";
    }

    void kitTokens()
    {
        QFETCH(QColor, token);
        QFETCH(QString, argb);
        QCOMPARE(token.name(QColor::HexArgb), argb);
        // Plain RGB tokens: QColor equality also compares the colour model.
        QCOMPARE(token, token.toRgb());
    }

    // Channels are compared as exact floats, so the tokens must hold whole 8-bit values such as
    // 13, 14 and 16 out of 255, not nearby approximations.
    void argbChannelsAreExact()
    {
        const QColor white = KimbetKit::textWhite();
        QCOMPARE(white.redF(), 1.0f);
        QCOMPARE(white.greenF(), 1.0f);
        QCOMPARE(white.blueF(), 1.0f);
        QCOMPARE(white.alphaF(), 1.0f);
        const QColor hard = KimbetKit::strokeHard();
        QCOMPARE(hard.redF(), float(13 / 255.0));
        QCOMPARE(hard.greenF(), float(14 / 255.0));
        QCOMPARE(hard.blueF(), float(16 / 255.0));
        QCOMPARE(hard.alphaF(), 1.0f);
        // The testing helper reads the top byte of 0x80FF0000 as alpha, giving alpha 0x80 and red
        // 255.
        const QColor half = KimbetKit::colorFromARGBForTesting(0x80FF0000);
        QCOMPARE(half.alpha(), 0x80);
        QCOMPARE(half.red(), 255);
        // Equal values, separate names.
        QCOMPARE(KimbetKit::hairline(), KimbetKit::bgControl());
        // Distinct addresses show that the equal values come from separate token objects, not from
        // one object under two names.
        QVERIFY(&KimbetKit::hairline() != &KimbetKit::bgControl());
        QCOMPARE(KimbetKit::textInverse(), KimbetKit::bgInset());
        QVERIFY(&KimbetKit::textInverse() != &KimbetKit::bgInset());
    }

    // Several theme names share a value with a differently named kit token, for example
    // accentJelko with the kit's accentMirtelo and statusActive with accentPandu.
    void themeTokens_data()
    {
        QTest::addColumn<QColor>("token");
        QTest::addColumn<QString>("rgb");
        QTest::newRow("bgBase") << KimbetTheme::bgBase() << "#17181b";
        QTest::newRow("bgPanel") << KimbetTheme::bgPanel() << "#1e2024";
        QTest::newRow("bgInset") << KimbetTheme::bgInset() << "#131417";
        QTest::newRow("bgControl") << KimbetTheme::bgControl() << "#26282e";
        QTest::newRow("strokeSoft") << KimbetTheme::strokeSoft() << "#2e3138";
        QTest::newRow("strokeHover") << KimbetTheme::strokeHover() << "#bbbbbb";
        QTest::newRow("strokeHard") << KimbetTheme::strokeHard() << "#0d0e10";
        QTest::newRow("textHi") << KimbetTheme::textHi() << "#e8e9ec";
        QTest::newRow("textMid") << KimbetTheme::textMid() << "#9da1a9";
        QTest::newRow("textLow") << KimbetTheme::textLow() << "#6e737c";
        QTest::newRow("statusOk") << KimbetTheme::statusOk() << "#3ddc84";
        QTest::newRow("statusWarn") << KimbetTheme::statusWarn() << "#ffb020";
        QTest::newRow("statusError") << KimbetTheme::statusError() << "#ff5252";
        QTest::newRow("accentTalvo") << KimbetTheme::accentTalvo() << "#7c5cff";
        QTest::newRow("accentBrimet") << KimbetTheme::accentBrimet() << "#ff6a1f";
        QTest::newRow("accentTulk") << KimbetTheme::accentTulk() << "#c4f63c";
        QTest::newRow("accentPandu") << KimbetTheme::accentPandu() << "#5dcaa5";
        QTest::newRow("accentVostra") << KimbetTheme::accentVostra() << "#e8384f";
        QTest::newRow("accentOrsel") << KimbetTheme::accentOrsel() << "#4dd6e8";
        QTest::newRow("accentJelko") << KimbetTheme::accentJelko() << "#5b6cff";
        QTest::newRow("sidebarBg") << KimbetTheme::sidebarBg() << "#131417";
        QTest::newRow("sidebarActive") << KimbetTheme::sidebarActive() << "#1e2024";
        QTest::newRow("hairline") << KimbetTheme::hairline() << "#26282e";
        QTest::newRow("brand") << KimbetTheme::brand() << "#81e3ff";
        QTest::newRow("statusActive") << KimbetTheme::statusActive() << "#5dcaa5";
        QTest::newRow("textSecondary") << KimbetTheme::textSecondary() << "#bbbbbb";
        QTest::newRow("textWhite") << KimbetTheme::textWhite() << "#ffffff";
        QTest::newRow("textInverse") << KimbetTheme::textInverse() << "#131417";
    }

    void themeTokens()
    {
        QFETCH(QColor, token);
        QFETCH(QString, rgb);
        QCOMPARE(token.name(), rgb);
        // name() gives #rrggbb without alpha, so full opacity is checked separately.
        QCOMPARE(token.alpha(), 255);
    }

    // Comparing addresses, not values, proves that for these names the theme returns the kit's own
    // object rather than a copy with an equal value.
    void kitTokensAreSharedByTheTheme()
    {
        QCOMPARE(&KimbetTheme::textLow(), &KimbetKit::textLow());
        QCOMPARE(&KimbetTheme::accentOrsel(), &KimbetKit::accentOrsel());
        QCOMPARE(&KimbetTheme::hairline(), &KimbetKit::hairline());
        QCOMPARE(&KimbetTheme::brand(), &KimbetKit::brand());
        QCOMPARE(&KimbetTheme::textWhite(), &KimbetKit::textWhite());
        QCOMPARE(&KimbetTheme::textInverse(), &KimbetKit::textInverse());
    }

    // ---- Motion ----

    void curveAndReducedMotion()
    {
        // Starts with no variable; the guard puts back what was there.
        hubtest::ReducedMotion motion(false);
        // The stored user default is cleared as well, so a value left by an earlier run cannot
        // switch reduced motion on.
        platform::UserDefaults::remove(platform::ReducedMotion::defaultsKey());
        QVERIFY(!platform::ReducedMotion::isOn());
        KimbetKit::Animation press = KimbetKit::animation(KimbetKit::Duration::press);
        QCOMPARE(press.milliseconds, 75);
        // A single bezier segment: toCubicSpline lists two control points and the end point, hence
        // exactly three points.
        QCOMPARE(press.curve.type(), QEasingCurve::BezierSpline);
        const QList<QPointF> points = press.curve.toCubicSpline();
        QCOMPARE(points.size(), 3);
        QCOMPARE(points.at(0), QPointF(0.294, 0.7));
        QCOMPARE(points.at(1), QPointF(0.913, 1.0));
        QCOMPARE(points.at(2), QPointF(1.0, 1.0));
        QCOMPARE(KimbetKit::animation(KimbetKit::Duration::state).milliseconds, 150);
        QCOMPARE(KimbetKit::animation(KimbetKit::Duration::panel).milliseconds, 180);
        QCOMPARE(KimbetKit::animation(KimbetKit::Duration::transition).milliseconds, 220);

        // The user default turns it on; the environment decides alone when set.
        platform::UserDefaults::setValue(platform::ReducedMotion::defaultsKey(), true);
        QVERIFY(platform::ReducedMotion::isOn());
        press = KimbetKit::animation(KimbetKit::Duration::press);
        // Reduced motion zeroes the duration but keeps the curve, so callers still receive the
        // same easing.
        QCOMPARE(press.milliseconds, 0);
        QCOMPARE(press.curve.toCubicSpline().at(0), QPointF(0.294, 0.7));
        // The variable set to "off" wins over the user default, which is still true at this point.
        qputenv("HUB_REDUCE_MOTION", "off");
        QVERIFY(!platform::ReducedMotion::isOn());
        // With the default removed before the loops, the empty-value row reads as off whether or
        // not the platform counts an empty variable as set.
        platform::UserDefaults::remove(platform::ReducedMotion::defaultsKey());
        // On values are matched without regard to case, as "YES" shows; every other value,
        // including an unknown word, reads as off.
        for (const char *on : {"1", "true", "YES", "on"}) {
            qputenv("HUB_REDUCE_MOTION", on);
            QVERIFY2(platform::ReducedMotion::isOn(), on);
        }
        for (const char *off : {"", "0", "no", "maybe"}) {
            qputenv("HUB_REDUCE_MOTION", off);
            QVERIFY2(!platform::ReducedMotion::isOn(), off);
        }
    }

    // ---- Hex colours and accents ----

    void hexString_data()
    {
        // Accepted: exactly six hex digits, with at most one leading hash and surrounding
        // whitespace trimmed, named in lower case. Rejected: a second hash, five or eight digits,
        // non-hex letters, a 0x prefix, a sign, an inner blank, empty text and a lone hash.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("hash") << "#7C5CFF" << "#7c5cff";
        QTest::newRow("lower, no hash") << "7c5cff" << "#7c5cff";
        QTest::newRow("blanks and line break") << "  #7C5CFF \n" << "#7c5cff";
        QTest::newRow("black") << "000000" << "#000000";
        QTest::newRow("two hashes") << "##7C5CFF" << "";
        QTest::newRow("five digits") << "#7C5CF" << "";
        QTest::newRow("eight digits") << "7C5CFF00" << "";
        QTest::newRow("not hex") << "GGGGGG" << "";
        QTest::newRow("hex prefix") << "0x7C5C" << "";
        QTest::newRow("sign") << "+7C5CF" << "";
        QTest::newRow("inner blank") << "7C 5CF" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("hash only") << "#" << "";
    }

    void hexString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QColor> color = KimbetTheme::colorFromHexString(text);
        // An empty expected value means no colour; the failure message prints the colour that was
        // returned instead.
        if (expected.isEmpty()) {
            QVERIFY2(!color, qPrintable(color ? color->name() : QString()));
        } else {
            QVERIFY(color);
            QCOMPARE(color->name(), expected);
            // Six digits carry no alpha, so every parsed colour is opaque.
            QCOMPARE(color->alpha(), 255);
        }
    }

    // Ids match without regard to case but are not trimmed, so a trailing blank finds nothing; an
    // id the theme has no accent for, and an empty id, give no accent.
    void productAccents_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("expected");
        QTest::newRow("talvo") << "talvo" << KimbetTheme::accentTalvo().name();
        QTest::newRow("TALVO") << "TALVO" << KimbetTheme::accentTalvo().name();
        QTest::newRow("brimet") << "brimet" << KimbetTheme::accentBrimet().name();
        QTest::newRow("tulk") << "Tulk" << KimbetTheme::accentTulk().name();
        QTest::newRow("pandu") << "pandu" << KimbetTheme::accentPandu().name();
        QTest::newRow("vostra") << "vostra" << KimbetTheme::accentVostra().name();
        QTest::newRow("orsel") << "orsel" << KimbetTheme::accentOrsel().name();
        QTest::newRow("jelko") << "jelko" << KimbetTheme::accentJelko().name();
        QTest::newRow("trailing blank") << "talvo " << "";
        QTest::newRow("brell has no theme accent") << "brell" << "";
        QTest::newRow("empty") << "" << "";
    }

    void productAccents()
    {
        QFETCH(QString, slug);
        QFETCH(QString, expected);
        const std::optional<QColor> accent = KimbetTheme::productAccent(slug);
        QCOMPARE(accent ? accent->name() : QString(), expected);
    }

    // ---- Mark ----

    void markFitsTheShorterSide()
    {
        // In a 200 by 100 box the mark fills the centred square whose side is the shorter side, so
        // it stays within x 50 to 150.
        const QRectF bounds = KimbetMarkShape::path(QRectF(0, 0, 200, 100)).boundingRect();
        QVERIFY2(bounds.left() >= 50 - 1e-9 && bounds.right() <= 150 + 1e-9, qPrintable(QString::number(bounds.left())));
        QVERIFY(bounds.top() >= 0 && bounds.bottom() <= 100 + 1e-9);
        // The polygons reach x 2.98 .. 97.02 and y 0 .. 100 of the box.
        QVERIFY(qAbs(bounds.left() - 52.98) < 1e-6);
        QVERIFY(qAbs(bounds.right() - 147.02) < 1e-6);
        QVERIFY(qAbs(bounds.top()) < 1e-9);
        QVERIFY(qAbs(bounds.bottom() - 100) < 1e-9);
        // In a 100 by 100 box the square is the box itself, so the probe points read directly as
        // positions inside the mark.
        const QPainterPath p = KimbetMarkShape::path(QRectF(0, 0, 100, 100));
        QCOMPARE(p.elementCount(), 4 + 4 + 4 + 11 + 4); // moves, lines and one closing line per polygon
        QVERIFY(p.contains(QPointF(20, 95))); // inside polygon 1
        // Near the top centre the mark has no area, so this point lies outside the path.
        QVERIFY(!p.contains(QPointF(50, 5)));
        QVERIFY(p.contains(QPointF(40, 40))); // the diagonal band
    }

    // ---- Faces ----

    void allFacesRegisterSilently()
    {
        // Four faces are usable, and each embedded face's file name equals its PostScript name and
        // appears among the usable faces.
        QCOMPARE(KimbetTheme::usableFaces().size(), 4);
        for (const KimbetTheme::EmbeddedFace &face : KimbetTheme::embeddedFaces()) {
            QCOMPARE(face.file, face.postScript);
            QVERIFY2(KimbetTheme::usableFaces().contains(face.postScript), qPrintable(face.postScript));
        }
        // Any log entry under the font tag fails the test, and the whole log is printed as the
        // failure message.
        QVERIFY2(!logText().contains(QStringLiteral("[Font]")), qPrintable(logText()));
    }

    // Each face, medium and semibold included, must resolve to its own style rather than to a
    // neighbouring style of the same family.
    void facesResolveToTheirOwnStyle_data()
    {
        QTest::addColumn<QString>("postScript");
        QTest::addColumn<int>("design");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        QTest::newRow("regular") << "JetBrainsMono-Regular" << int(Design::Monospaced) << "JetBrains Mono" << "Regular";
        QTest::newRow("medium") << "JetBrainsMono-Medium" << int(Design::Monospaced) << "JetBrains Mono" << "Medium";
        QTest::newRow("bold") << "JetBrainsMono-Bold" << int(Design::Monospaced) << "JetBrains Mono" << "Bold";
        QTest::newRow("display") << "Unbounded-SemiBold" << int(Design::Default) << "Unbounded" << "SemiBold";
    }

    void facesResolveToTheirOwnStyle()
    {
        QFETCH(QString, postScript);
        QFETCH(int, design);
        QFETCH(QString, family);
        QFETCH(QString, style);
        // QFontInfo reports the face the font system actually matched, not the one requested, so a
        // matching family and style prove the embedded face was found.
        const QFontInfo info(KimbetTheme::face(postScript, 13, Design(design)));
        QCOMPARE(info.family(), family);
        QCOMPARE(info.styleName(), style);
        QCOMPARE(info.pixelSize(), 13); // one point, one device-independent pixel
    }

    void faceCacheAndUnknownFaces()
    {
        const QFont a = KimbetTheme::face("JetBrainsMono-Regular", 10, Design::Monospaced);
        const QFont b = KimbetTheme::face("JetBrainsMono-Regular", 10, Design::Monospaced);
        // Equal arguments give equal fonts, while 10.5 gives a different and larger font, so
        // fractional sizes are not rounded away.
        QCOMPARE(a, b);
        const QFont c = KimbetTheme::face("JetBrainsMono-Regular", 10.5, Design::Monospaced);
        QVERIFY(a != c);
        QVERIFY(c.pointSizeF() > a.pointSizeF());
        // Zero and negative zero give the same font, since both are unusable sizes.
        QCOMPARE(KimbetTheme::face("JetBrainsMono-Regular", 0.0, Design::Monospaced),
                 KimbetTheme::face("JetBrainsMono-Regular", -0.0, Design::Monospaced));
        // A name that is not one of ours gets the system's fixed font, or its
        // general font for the default design. (Whether the machine's fixed
        // font calls itself fixed-pitch is the machine's business.)
        const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        // The unknown face still gets the requested pixel size, 12, on the fallback family.
        const QFont unknown = KimbetTheme::face("NoSuch-Face", 12, Design::Monospaced);
        QCOMPARE(unknown.family(), fixedFamily);
        QCOMPARE(QFontInfo(unknown).pixelSize(), 12);
        QCOMPARE(KimbetTheme::face("NoSuch-Face", 12, Design::Default).family(),
                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        // appKitFace falls back the same way and keeps the requested weight, and for a known face
        // the bold weight resolves to the Bold style.
        const QFont measuring = KimbetTheme::appKitFace("NoSuch-Face", 12, QFont::Bold);
        QCOMPARE(measuring.family(), fixedFamily);
        QCOMPARE(measuring.weight(), QFont::Bold);
        QCOMPARE(QFontInfo(KimbetTheme::appKitFace("JetBrainsMono-Bold", 12, QFont::Bold)).styleName(), QStringLiteral("Bold"));
    }

    // Each row is a size that is not a positive finite number: NaN, both infinities, zero and a
    // negative value.
    void sizesThatAreNotUsable_data()
    {
        QTest::addColumn<double>("size");
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -4.0;
    }

    // Such a size takes the default size before the cache is asked: the
    // cache does not grow with each call, and the font measures sanely.
    void sizesThatAreNotUsable()
    {
        QFETCH(double, size);
        for (const QString &name : {QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("NoSuch-Face")}) {
            // The font for the default size is fetched first, so the entry that bad sizes should
            // map to exists before the cache is counted.
            const QFont expected = KimbetTheme::face(name, KimbetTheme::defaultSize, Design::Monospaced);
            // One call with the bad size before reading the count, so any entry it adds is already
            // included; three further calls must then leave the count unchanged.
            KimbetTheme::face(name, size, Design::Monospaced);
            const qsizetype cached = KimbetTheme::faceCacheSizeForTesting();
            for (int i = 0; i < 3; ++i)
                QCOMPARE(KimbetTheme::face(name, size, Design::Monospaced), expected);
            QCOMPARE(KimbetTheme::faceCacheSizeForTesting(), cached);

            // Each way of building a font, by face, through the mono helper and through
            // appKitFace, must measure with positive height and line spacing and resolve to the
            // default pixel size.
            for (const QFont &font : {KimbetTheme::face(name, size, Design::Monospaced), KimbetTheme::mono(size),
                                      KimbetTheme::appKitFace(name, size, QFont::Normal)}) {
                const QFontMetricsF metrics(font);
                QVERIFY(metrics.height() > 0);
                QVERIFY(metrics.lineSpacing() > 0);
                QCOMPARE(QFontInfo(font).pixelSize(), int(KimbetTheme::defaultSize));
            }
        }
    }

    // textWidth adds the tracking after every character, the last one included: seven letters with
    // tracking 1 come out 7 points wider than with tracking 0, and empty text measures 0 whatever
    // the tracking.
    void textWidths()
    {
        const QFont font = KimbetTheme::face("JetBrainsMono-Regular", 11, Design::Monospaced);
        QCOMPARE(KimbetTheme::textWidth(QString(), font, 2), 0.0);
        const double plain = KimbetTheme::textWidth("LIBRARY", font, 0);
        const double tracked = KimbetTheme::textWidth("LIBRARY", font, 1);
        QVERIFY(plain > 0);
        QVERIFY(qAbs(tracked - plain - 7.0) < 0.01); // one point after each of 7 characters
        // A mono face: every character is as wide as "0".
        QVERIFY(qAbs(KimbetTheme::textWidth("MMMM", font, 0) - KimbetTheme::textWidth("iiii", font, 0)) < 0.01);
    }
};

HUB_TEST_GUI_MAIN(TestKimbetTheme)
#include "tst_kimbettheme.moc"
