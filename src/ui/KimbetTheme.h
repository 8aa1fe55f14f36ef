#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

struct Product;

// What every screen asks for its colours and fonts.
//
// The colours, the product accents and the hex parser are plain logic and
// live in hubcore (KimbetTheme.cpp). The faces come from the font files
// compiled into hubui's resources, so face(), usableFaces(), appKitFace()
// and textWidth() are defined in hubui (KimbetThemeFonts.cpp): code that only
// links hubcore may use the colours but not the fonts.
class KimbetTheme final
{
public:
    KimbetTheme() = delete;

    static const QColor &bgBase();
    static const QColor &bgPanel();
    static const QColor &bgInset();
    static const QColor &bgControl();
    static const QColor &strokeSoft();
    static const QColor &strokeHover();
    static const QColor &strokeHard();
    static const QColor &textHi();
    static const QColor &textMid();
    static const QColor &textLow();
    static const QColor &statusOk();
    static const QColor &statusWarn();
    static const QColor &statusError();
    static const QColor &accentTalvo();
    static const QColor &accentBrimet();
    static const QColor &accentTulk();
    static const QColor &accentPandu();
    static const QColor &accentVostra();
    static const QColor &accentOrsel();
    static const QColor &accentJelko();
    static const QColor &sidebarBg();
    static const QColor &sidebarActive();
    static const QColor &hairline();
    static const QColor &brand();
    static const QColor &statusActive();
    static const QColor &textSecondary();
    static const QColor &textWhite();
    static const QColor &textInverse();

    // The accent colour of a catalogue product, by its slug (any case).
    static std::optional<QColor> productAccent(const QString &slug);

    // An opaque colour from "RRGGBB" or "#RRGGBB" (blanks and line breaks
    // around it allowed); none for anything else.
    static std::optional<QColor> colorFromHexString(const QString &text);

    // The rail colour of a catalogue row: for a plug-in its valid `accentHex`,
    // else its product accent, else textSecondary; textSecondary for every
    // other category.
    static QColor rowRail(const Product &product);
    // The accent of a plug-in row (valid `accentHex`, else its product
    // accent); none for other categories.
    static std::optional<QColor> rowAccent(const Product &product);

    // ---- Faces (defined in hubui) ----

    enum class FontDesign { Default, Monospaced };

    // The size, in points, that face() and appKitFace() use in place of a
    // size that is not a finite number above zero.
    static constexpr double defaultSize = 13.0;

    struct EmbeddedFace
    {
        QString file;
        QString postScript;
    };
    static const QList<EmbeddedFace> &embeddedFaces();

    // The PostScript names of the embedded faces that registered and passed
    // their check. The first read registers the faces (once per process).
    static const QSet<QString> &usableFaces();

    // The font every view sets its text in. One point is one
    // device-independent pixel; fractional sizes are kept. A face that is not
    // usable gives the system's fixed font (design monospaced) or general
    // font (design default) of that size, never a copy of the face that may
    // be installed on the machine.
    static QFont face(const QString &postScript, double size, FontDesign design);

    // The font for measuring text: the face when usable, else the system's
    // fixed font at the given size and weight.
    static QFont appKitFace(const QString &postScript, double size, QFont::Weight weight);

    // face() with the extra space after each character ("tracking") applied.
    // Views draw and measure with this one font.
    static QFont trackedFace(const QString &postScript, double size, FontDesign design, double tracking);
    // Shorthand for the body face "JetBrainsMono-Regular", design monospaced.
    static QFont mono(double size, double tracking = 0.0);
    // The same in "JetBrainsMono-Medium", for headings that stand a step above the body.
    static QFont monoMedium(double size, double tracking = 0.0);

    // The typographic width of one line of text in the font, with `tracking`
    // points after each character.
    static double textWidth(const QString &text, const QFont &font, double tracking);

    // Only for tests, before anything reads the faces: where the font files
    // are looked for instead of the application's resources.
    static void setFontFolderForTesting(const QString &folder);
    // Only for tests: how many fonts the face cache holds.
    static qsizetype faceCacheSizeForTesting();
};

// The maker's mark: four polygons in a 100 x 100 box whose y axis points down.
class KimbetMarkShape final
{
public:
    KimbetMarkShape() = delete;

    static const QList<QList<QPointF>> &polygons();
    // The mark centred in the rectangle and scaled to its shorter side.
    static QPainterPath path(const QRectF &rect);
};
