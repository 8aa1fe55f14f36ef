/*
 * Defines the kit's colour tokens, its timing curve and its animation lengths. Each colour comes
 * from a 32-bit ARGB constant and is built once, on first use. curve() turns the Curve constants
 * into an easing curve. animation() pairs that curve with a length in milliseconds, which is zero
 * while reduced motion is on.
 */
#include "ui/KimbetKit.h"

#include <cmath>

#include <QPointF>

#include "platform/ReducedMotion.h"

QColor KimbetKit::argb(quint32 value)
{
    // Alpha sits in the top byte and needs no mask after the shift; red, green and blue follow in
    // descending bytes, and each is divided by 255, so a byte of 0x80 gives about 0.502.
    return QColor::fromRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((value >> 8) & 0xFF) / 255.0),
                            static_cast<float>((value & 0xFF) / 255.0),
                            static_cast<float>((value >> 24) / 255.0));
}

// Function-local statics give each token its one-time, thread-safe build.
#define KIMBET_KIT_TOKEN(name, value)                                                              \
    const QColor &KimbetKit::name()                                                                \
    {                                                                                              \
        static const QColor color = argb(value);                                                   \
        return color;                                                                              \
    }

// Each line defines one accessor; the returned reference points at a function-local static and
// stays valid for the rest of the program.
KIMBET_KIT_TOKEN(brand, 0xFF81E3FF)
KIMBET_KIT_TOKEN(hairline, 0xFF26282E)
KIMBET_KIT_TOKEN(textWhite, 0xFFFFFFFF)
KIMBET_KIT_TOKEN(textInverse, 0xFF131417)
KIMBET_KIT_TOKEN(bgBase, 0xFF17181B)
KIMBET_KIT_TOKEN(bgPanel, 0xFF1E2024)
KIMBET_KIT_TOKEN(bgInset, 0xFF131417)
KIMBET_KIT_TOKEN(bgControl, 0xFF26282E)
KIMBET_KIT_TOKEN(strokeSoft, 0xFF2E3138)
KIMBET_KIT_TOKEN(strokeHard, 0xFF0D0E10)
KIMBET_KIT_TOKEN(textHi, 0xFFE8E9EC)
KIMBET_KIT_TOKEN(textMid, 0xFF9DA1A9)
KIMBET_KIT_TOKEN(textLow, 0xFF6E737C)
KIMBET_KIT_TOKEN(textSecondary, 0xFFBBBBBB)
KIMBET_KIT_TOKEN(statusOk, 0xFF3DDC84)
KIMBET_KIT_TOKEN(statusWarn, 0xFFFFB020)
KIMBET_KIT_TOKEN(statusError, 0xFFFF5252)
KIMBET_KIT_TOKEN(accentBrimet, 0xFFFF6A1F)
KIMBET_KIT_TOKEN(accentVostra, 0xFFE8384F)
KIMBET_KIT_TOKEN(accentOrsel, 0xFF4DD6E8)
KIMBET_KIT_TOKEN(accentTalvo, 0xFF7C5CFF)
KIMBET_KIT_TOKEN(accentPandu, 0xFF5DCAA5)
KIMBET_KIT_TOKEN(accentTulk, 0xFFC4F63C)
KIMBET_KIT_TOKEN(accentDravo, 0xFFD4009D)
KIMBET_KIT_TOKEN(accentMirtelo, 0xFF5B6CFF)
KIMBET_KIT_TOKEN(accentFenno, 0xFFFF8FA8)
KIMBET_KIT_TOKEN(accentGorrak, 0xFFB47A62)
KIMBET_KIT_TOKEN(accentUlbin, 0xFFFFBE26)
KIMBET_KIT_TOKEN(accentSarvi, 0xFFFFB3E6)
KIMBET_KIT_TOKEN(accentBrell, 0xFF8CFFBA)
KIMBET_KIT_TOKEN(accentKwendo, 0xFFDDE6F2)

#undef KIMBET_KIT_TOKEN

QEasingCurve KimbetKit::curve()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The segment starts implicitly at (0, 0); ending it at (1, 1) makes the curve span the whole
    // progress range.
    c.addCubicBezierSegment(QPointF(Curve::c0x, Curve::c0y), QPointF(Curve::c1x, Curve::c1y), QPointF(1.0, 1.0));
    return c;
}

KimbetKit::Animation KimbetKit::animation(double seconds)
{
    Animation a;
    a.curve = curve();
    // Reduced motion is checked on every call, not cached; lround turns Duration::press 0.075 into
    // 75 ms and Duration::transition 0.22 into 220 ms.
    a.milliseconds = platform::ReducedMotion::isOn() ? 0 : static_cast<int>(std::lround(seconds * 1000.0));
    return a;
}
