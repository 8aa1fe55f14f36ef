#pragma once

#include <QColor>
#include <QEasingCurve>

// The base layer of the application's look: the named colours, the one
// timing curve every kit animation follows and its four durations.
class KimbetKit final
{
public:
    KimbetKit() = delete;

    static const QColor &brand();
    static const QColor &hairline();
    static const QColor &textWhite();
    static const QColor &textInverse();
    static const QColor &bgBase();
    static const QColor &bgPanel();
    static const QColor &bgInset();
    static const QColor &bgControl();
    static const QColor &strokeSoft();
    static const QColor &strokeHard();
    static const QColor &textHi();
    static const QColor &textMid();
    static const QColor &textLow();
    static const QColor &textSecondary();
    static const QColor &statusOk();
    static const QColor &statusWarn();
    static const QColor &statusError();
    static const QColor &accentBrimet();
    static const QColor &accentVostra();
    static const QColor &accentOrsel();
    static const QColor &accentTalvo();
    static const QColor &accentPandu();
    static const QColor &accentTulk();
    static const QColor &accentDravo();
    static const QColor &accentMirtelo();
    static const QColor &accentFenno();
    static const QColor &accentGorrak();
    static const QColor &accentUlbin();
    static const QColor &accentSarvi();
    static const QColor &accentBrell();
    static const QColor &accentKwendo();

    // Control points of the cubic timing curve from (0, 0) to (1, 1).
    struct Curve
    {
        static constexpr double c0x = 0.294;
        static constexpr double c0y = 0.7;
        static constexpr double c1x = 0.913;
        static constexpr double c1y = 1.0;
    };

    // Animation lengths in seconds.
    struct Duration
    {
        static constexpr double press = 0.075;
        static constexpr double state = 0.15;
        static constexpr double panel = 0.18;
        static constexpr double transition = 0.22;
    };

    // The kit curve as an easing curve.
    static QEasingCurve curve();

    // A kit animation: the curve and a length that is 0 while the user asks
    // for reduced motion (read at the moment of the call, so the change still
    // runs through the same code and completes at once).
    struct Animation
    {
        QEasingCurve curve;
        int milliseconds = 0;
    };
    static Animation animation(double seconds);

    // Only for tests: the colour a 32-bit ARGB value stands for.
    static QColor colorFromARGBForTesting(quint32 value) { return argb(value); }

private:
    static QColor argb(quint32 value);
};
