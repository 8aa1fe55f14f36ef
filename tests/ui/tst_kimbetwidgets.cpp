/*
 * Qt Test suite that drives the hub's custom widgets with synthetic enter, leave, mouse and paint
 * events, then checks their colours, fonts, sizes, grabbed pixels, animation progress and
 * accessibility. Most widgets under test are parented to one page-coloured host, m_host.
 * initTestCase paints that host once; init resizes and shows it and turns reduced motion on before
 * each test; cleanup deletes its direct children afterwards. Tests that time animations switch
 * reduced motion off through m_motion and wait with QTRY macros, while the rest rely on state
 * changes landing at once. Data-driven checks pair a _data slot that builds rows with a slot that
 * fetches and verifies each one.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "HubLetterGaps.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ui/HubButtons.h"
#include "ui/HubLoadingLibrary.h"
#include "ui/HubPageHeader.h"
#include "ui/HubPageWell.h"
#include "ui/HubRailRow.h"
#include <QAccessible>
#include "ui/HubFactRow.h"
#include "ui/HubWords.h"
#include "ui/KimbetCheckbox.h"
#include "ui/KimbetGoogleMark.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetTheme.h"

namespace {

// Sends an enter event straight to the widget at (1,1) for local, window and screen positions, so
// hover starts without moving the offscreen pointer.
void enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}

// Pairs with enter: a plain Leave event, delivered directly, ends the hover the same way it began.
void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Renders the widget into a pixmap and reads one pixel, so the colour is what painting produces,
// including any parent background that shows through a transparent part.
QColor pixel(QWidget *w, QPoint at)
{
    return w->grab().toImage().pixelColor(at);
}

// Absolute-difference comparison for doubles; the default 0.01 suits point measurements, and
// callers pass tighter tolerances such as 1e-9 for computed layout values.
bool near(double a, double b, double tolerance = 0.01)
{
    return std::fabs(a - b) <= tolerance;
}

// QFont keeps letter spacing in 1/64 point steps.
bool tracking(const QFont &font, double expected)
{
    // True only when spacing is absolute rather than a percentage and within one 1/64 step of the
    // expected value; for example 1.44 passes when stored as 92/64 = 1.4375, a difference of
    // 0.0025.
    return font.letterSpacingType() == QFont::AbsoluteSpacing && std::fabs(font.letterSpacing() - expected) <= 1.0 / 64;
}

// A widget shown at its natural size, on a page-coloured parent.
template<typename W>
W *place(QWidget &host, W *widget)
{
    // Keep the (offscreen) pointer off the new widget, so only the test's
    // own events hover it.
    QTest::mouseMove(&host, QPoint(host.width() - 2, host.height() - 2));
    // Parenting before resizing makes sizeHint read the host's fonts and style; show plus
    // processEvents delivers the pending show events before the test reads any state.
    widget->setParent(&host);
    widget->resize(widget->sizeHint());
    widget->show();
    QCoreApplication::processEvents();
    return widget;
}

// Collects the rectangles of the paint events a widget receives.
class PaintLog final : public QObject
{
public:
    // Paint rectangles in arrival order; tests clear the list between phases to measure each one
    // separately.
    QList<QRect> rects;

    // Records the rect of every Paint event, then defers to QObject's default, which returns
    // false, so the widget still receives and handles the paint.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(event)->rect());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Registers these types with QMetaType so QTest::addColumn and QFETCH can carry the Tone and Kind
// enums and an optional fraction as row data.
Q_DECLARE_METATYPE(HubOutlineButton::Tone)
Q_DECLARE_METATYPE(KimbetActionButton::Kind)
Q_DECLARE_METATYPE(std::optional<double>)

class TestKimbetWidgets : public QObject
{
    Q_OBJECT

private:
    // Shared parent for placed widgets; it lives as long as the test object, and its direct
    // children are deleted after every test.
    QWidget m_host;
    // Drives the reduced-motion setting through setValue with "1" or "0"; init sets it on before
    // each test.
    hubtest::ReducedMotion m_motion;

    // Maps the flag to the "1" or "0" string that m_motion takes.
    void reduceMotion(bool on) { m_motion.setValue(on ? "1" : "0"); }

private slots:
    // The display words of every page and of the packs and products, in the
    // head of a page at each window width: their letters keep clear of one
    // another and no closer than the face sets them (its kerned pairs
    // included), whether the word is filled, at its size or shrunk.
    void displayWordLetters_data()
    {
        // Rows cross three window widths, nineteen words and filled or not, giving 3 × 19 × 2 =
        // 114 rows; the width column is the window minus 48 for the well's two 24-point sides, so
        // 820 gives 772.
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fills");
        const QStringList words{"DOWNLOADS", "UPDATES", "SETTINGS", "SUPPORT", "ORSEL", "BROWSE", "SOUNDS",
                                "FAVORITES", "PACKS", "LOW ORBIT", "DUST TAPE", "QUON", "LONG TAIL",
                                "PRISM SERUM BANK", "TESSEL", "MORVANE", "VOSTRA", "QUARLO", "LIBRARY"};
        // The page well leaves 24 points each side of the head.
        for (const int window : {820, 980, 1600})
            for (const QString &word : words)
                for (const bool fills : {false, true})
                    QTest::addRow("%s at %d%s", qPrintable(word), window, fills ? " filled" : "")
                        << word << window - 48 << fills;
    }

    void displayWordLetters()
    {
        QFETCH(QString, word);
        QFETCH(int, width);
        QFETCH(bool, fills);
        // The widget is built with the row's word and fill flag, then given only a new width while
        // keeping its own height, so fittedSizeNow reports the size it settles on for that head
        // width.
        HubDisplayWord display(word, 110, fills, Qt::white, false);
        display.resize(width, display.height());
        // An empty result means every letter pair passed; otherwise the returned text describes
        // the first fault and QVERIFY2 prints it.
        const QString fault = hubtest::letterFault(word, display.wordFont(), display.fittedSizeNow());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A rail row is a pressable button to assistive technology, and the
    // row whose product is on the stage says it is selected; a change of
    // selection is announced.
    void railRowSelectedForAssistiveTechnology()
    {
        // Accessibility stays switched on for the rest of the run once set here; nothing in the
        // suite turns it back off.
        QAccessible::setActive(true);
        int presses = 0;
        HubRailRow::Fields fields;
        fields.name = QStringLiteral("MORVANE");
        fields.subline = QStringLiteral("INSTALLED");
        // The action counts calls through a captured reference, so the press action further down
        // can be checked as exactly one call.
        fields.action = [&presses] { ++presses; };
        QWidget window;
        // The row is owned by the local window, which is sized to one row of 272 by 54; the
        // interface is queried while the row sits in that window.
        auto *row = new HubRailRow(fields, &window);
        window.resize(272, 54);
        window.show();
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(row);
        QVERIFY(a11y);
        // The row reports itself as a button named after its product, selectable but not selected
        // until its fields say so.
        QCOMPARE(a11y->role(), QAccessible::Button);
        QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("MORVANE"));
        QVERIFY(a11y->state().selectable);
        QVERIFY(!a11y->state().selected);
        // Selection reaches the row only through setFields; the same interface pointer then
        // reports the new state, both when it turns on and when it turns back off.
        fields.isSelected = true;
        row->setFields(fields);
        QVERIFY(a11y->state().selected);
        QVERIFY(a11y->actionInterface());
        // Pressing through the accessibility action must run the row's action callback exactly
        // once, the same as a click would.
        a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(presses, 1);
        fields.isSelected = false;
        row->setFields(fields);
        QVERIFY(!a11y->state().selected);
    }

    void initTestCase()
    {
        // A page-coloured host, so grabbed pixels show what a page shows
        // through a transparent part.
        m_host.setAutoFillBackground(true);
        // The host fills its background with bgBase, so a grabbed pixel behind any transparent
        // part of a widget reads as the page colour.
        QPalette pal = m_host.palette();
        pal.setColor(QPalette::Window, KimbetTheme::bgBase());
        m_host.setPalette(pal);
    }

    void cleanup()
    {
        // Direct children only: widgets placed in m_host, whose own children are deleted with
        // them. Clearing them keeps each test's hover state and pixels from reaching the next
        // test.
        qDeleteAll(m_host.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    }

    void init()
    {
        // Reduced motion is the default so looks and opacities land immediately; tests that time
        // animations switch it off themselves and are reset here afterwards.
        reduceMotion(true);
        m_host.resize(800, 600);
        m_host.show();
    }

    // ---- Primary and outline buttons ----

    void primaryButtonLooks()
    {
        // The size hint is the label's advance plus 44 by its ascent plus descent plus 26, each
        // rounded up; an advance of 52.3 gives a width of 97.
        auto *button = place(m_host, new HubPrimaryButton("INSTALL"));
        // The expected font; the pixelSize check confirms the theme resolves it to 11 pixels
        // before its metrics feed the size comparison.
        const QFont font = KimbetTheme::mono(11, 1.54);
        QCOMPARE(QFontInfo(font).pixelSize(), 11);
        const QFontMetricsF m(font);
        QCOMPARE(button->sizeHint(), QSize(int(std::ceil(m.horizontalAdvance("INSTALL") + 44)),
                                           int(std::ceil(m.ascent() + m.descent() + 26))));
        QCOMPARE(button->backgroundColor(), KimbetTheme::textWhite());
        QCOMPARE(button->textColor(), KimbetTheme::textInverse());
        // The point (2,2) lies in the padding away from the label, so it shows the background fill
        // alone.
        QCOMPARE(pixel(button, QPoint(2, 2)), KimbetTheme::textWhite());

        // On enter, with reduced motion on, the background turns brand at once while the text
        // keeps textInverse; leave restores textWhite.
        enter(button);
        QVERIFY(button->isHovering());
        QCOMPARE(button->backgroundColor(), KimbetTheme::brand());
        QCOMPARE(button->textColor(), KimbetTheme::textInverse());
        QCOMPARE(pixel(button, QPoint(2, 2)), KimbetTheme::brand());
        leave(button);
        QVERIFY(!button->isHovering());
        QCOMPARE(pixel(button, QPoint(2, 2)), KimbetTheme::textWhite());
    }

    void disabledPrimaryButtonIgnoresPointer()
    {
        auto *button = place(m_host, new HubPrimaryButton("INSTALL"));
        // The spy counts clicked signals across both the disabled and the re-enabled click below.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        enter(button);
        QVERIFY(button->isHovering());
        button->setEnabled(false); // becoming disabled drops the hover look
        QVERIFY(!button->isHovering());
        // A fresh enter while disabled must not start hover again, and the disabled look is
        // bgControl with textLow.
        enter(button);
        QVERIFY(!button->isHovering());
        QCOMPARE(button->backgroundColor(), KimbetTheme::bgControl());
        QCOMPARE(button->textColor(), KimbetTheme::textLow());
        QCOMPARE(pixel(button, QPoint(2, 2)), KimbetTheme::bgControl());
        // A click inside the button while disabled emits nothing.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 0);
        // Once re-enabled, a click in the corner at (1,1) counts, so the hit area is the whole
        // padded rectangle.
        button->setEnabled(true);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1)); // the whole padded rectangle
        QCOMPARE(clicks.count(), 1);
    }

    void hoverAnimatesOverTheStateDuration()
    {
        // With reduced motion off, enter starts an animation: right after the event progress is
        // still below 1, and within a second it reaches 1 with a brand background.
        reduceMotion(false);
        auto *button = place(m_host, new HubPrimaryButton("INSTALL"));
        enter(button);
        QVERIFY(button->isHovering());
        QVERIFY(button->hoverProgress() < 1.0); // under way, not landed
        QTRY_COMPARE_WITH_TIMEOUT(button->hoverProgress(), 1.0, 1000);
        QCOMPARE(button->backgroundColor(), KimbetTheme::brand());
    }

    void pressDimsTheLabel()
    {
        auto *button = place(m_host, new HubPrimaryButton("INSTALL"));
        // Rest opacity is 1; a press moves it to 0.7 and a release back to 1.
        QCOMPARE(button->pressOpacity(), 1.0);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button->pressOpacity(), 0.7); // at once with reduced motion
        const QColor dimmed = pixel(button, QPoint(2, 2));
        // Only the red channel is bounded below 200, so the check holds whatever the grab blends
        // the dimmed white onto.
        QVERIFY2(dimmed.red() < 200, qPrintable(dimmed.name())); // white at 0.7 over nothing
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(button->pressOpacity(), 1.0);

        // Motion on: the press starts above 0.7 and eases down to it, and the release eases back
        // up to 1, each within a second.
        reduceMotion(false);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(button->pressOpacity() > 0.7);
        QTRY_COMPARE_WITH_TIMEOUT(button->pressOpacity(), 0.7, 1000);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE_WITH_TIMEOUT(button->pressOpacity(), 1.0, 1000);

        // The words dim too; the plain action button does not.
        auto *link = place(m_host, new HubLinkWord("OPEN"));
        // Reduced motion again, so the link word and the action button report their opacity right
        // after each press.
        reduceMotion(true);
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(link->pressOpacity(), 0.7);
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));
        // The action button keeps full opacity while pressed, unlike the hub buttons and words
        // above.
        auto *action = place(m_host, new KimbetActionButton("GO", KimbetActionButton::Kind::Primary));
        QTest::mousePress(action, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(action->pressOpacity(), 1.0);
        QTest::mouseRelease(action, Qt::LeftButton, {}, QPoint(2, 2));
    }

    void pressStyleOnAnyButton()
    {
        auto *button = place(m_host, new QPushButton("PLAIN"));
        // apply attaches the dimming to a plain QPushButton and returns the style object, whose
        // opacity follows the press and release.
        KimbetPressStyle *style = KimbetPressStyle::apply(button);
        QCOMPARE(style->opacity(), 1.0);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(style->opacity(), 0.7);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(style->opacity(), 1.0);
    }

    void pressStyleAppliedTwiceIsOneStyle()
    {
        auto *button = place(m_host, new QPushButton("TWICE"));
        // A second apply returns the same object and adds no second child, so applying it
        // repeatedly is harmless.
        KimbetPressStyle *first = KimbetPressStyle::apply(button);
        KimbetPressStyle *second = KimbetPressStyle::apply(button);
        QCOMPARE(second, first);
        QCOMPARE(button->findChildren<KimbetPressStyle *>().size(), 1);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
        // The style shows through a QGraphicsOpacityEffect set as the button's graphics effect,
        // enabled and at 0.7 while pressed.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.7);
        QVERIFY(effect->isEnabled());
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(effect->opacity(), 1.0);
    }

    // Another effect installed on a press-styled button deletes the style's
    // effect: the style ends with it, and presses leave the other effect be.
    void pressStyleEndsWithItsEffect()
    {
        // Motion on, so the press starts a dimming animation that is still running when the effect
        // is replaced below.
        reduceMotion(false);
        auto *button = place(m_host, new QPushButton("OTHER"));
        // A QPointer, so the test can see the style object disappear without touching a deleted
        // one.
        QPointer<KimbetPressStyle> style = KimbetPressStyle::apply(button);
        // Replaced while the dimming runs: the running animation must not
        // reach the deleted effect either.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
        // setGraphicsEffect deletes the effect previously installed, the style's own; the new
        // effect is left at 0.4 to show whether the style still writes to it.
        auto *other = new QGraphicsOpacityEffect;
        other->setOpacity(0.4);
        button->setGraphicsEffect(other);
        // The waits let the running animation tick after its target is gone, and a second press
        // and release check that the style no longer moves any effect.
        QTest::qWait(150);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::qWait(150);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
        // The button keeps the other effect at 0.4, and the style object deletes itself within a
        // second.
        QCOMPARE(button->graphicsEffect(), other);
        QCOMPARE(other->opacity(), 0.4);
        QTRY_VERIFY_WITH_TIMEOUT(style.isNull(), 1000);

        // Applied again, the style takes over once more.
        reduceMotion(true);
        // A new apply on the same button installs a fresh effect in place of the other one and
        // dims it on press.
        KimbetPressStyle *again = KimbetPressStyle::apply(button);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(again->opacity(), 0.7);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        QVERIFY(effect && effect != other);
        QCOMPARE(effect->opacity(), 0.7);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
    }

    void crossfadeOfPressStyledContent()
    {
        QPointer<QPushButton> content;
        // The factory applies a press style to each button it builds and stores a QPointer to it,
        // so content always names the latest build.
        KimbetInkCrossfade fade(QString("A"), [&content](const QVariant &key) {
            auto *button = new QPushButton(key.toString());
            KimbetPressStyle::apply(button);
            content = button;
            return button;
        });
        fade.resize(200, 60);
        fade.show();
        // The factory has already run for key A by the time the fade is shown.
        QVERIFY(content);
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(3, 3));
        // The fade's own effect, untouched by the press.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(content->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
        // The press style on the content goes away within a second, leaving the fade's effect in
        // charge of the content's opacity.
        QTRY_COMPARE_WITH_TIMEOUT(content->findChildren<KimbetPressStyle *>().size(), 0, 1000);

        reduceMotion(false);
        // Motion on: key B builds new content through the factory, and once the fade lands a press
        // on the B button still leaves the effect at full opacity.
        fade.setKey(QString("B"));
        QTRY_COMPARE_WITH_TIMEOUT(fade.shown(), QVariant(QString("B")), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(fade.opacity(), 1.0, 1000);
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(qobject_cast<QGraphicsOpacityEffect *>(content->graphicsEffect())->opacity(), 1.0);
    }

    void outlineButtonLooks_data()
    {
        QTest::addColumn<HubOutlineButton::Tone>("tone");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("background");
        using T = HubOutlineButton::Tone;
        // Qt::transparent stands for no background; disabled rows expect textLow and strokeSoft
        // whatever the tone, and the danger disabled row also sends enter, which must not light
        // it.
        const QColor none = Qt::transparent;
        QTest::newRow("neutral") << T::Neutral << false << false << KimbetTheme::textHi() << KimbetTheme::strokeSoft() << none;
        QTest::newRow("neutral hover") << T::Neutral << true << false << KimbetTheme::textHi() << KimbetTheme::strokeSoft()
                                       << KimbetTheme::sidebarActive();
        QTest::newRow("danger") << T::Danger << false << false << KimbetTheme::textHi() << KimbetTheme::strokeSoft() << none;
        QTest::newRow("danger hover") << T::Danger << true << false << KimbetTheme::statusError()
                                      << KimbetTheme::statusError() << KimbetTheme::sidebarActive();
        QTest::newRow("brand") << T::Brand << false << false << KimbetTheme::brand() << KimbetTheme::brand() << none;
        QTest::newRow("brand hover") << T::Brand << true << false << KimbetTheme::brand() << KimbetTheme::brand()
                                     << KimbetTheme::sidebarActive();
        QTest::newRow("danger disabled") << T::Danger << true << true << KimbetTheme::textLow() << KimbetTheme::strokeSoft()
                                         << none;
        QTest::newRow("brand disabled") << T::Brand << false << true << KimbetTheme::textLow() << KimbetTheme::strokeSoft()
                                        << none;
    }

    void outlineButtonLooks()
    {
        QFETCH(HubOutlineButton::Tone, tone);
        QFETCH(bool, hovering);
        QFETCH(bool, disabled);
        QFETCH(QColor, text);
        QFETCH(QColor, border);
        QFETCH(QColor, background);
        auto *button = place(m_host, new HubOutlineButton("UNINSTALL", tone));
        button->setEnabled(!disabled);
        if (hovering)
            enter(button);
        QCOMPARE(button->textColor(), text);
        QCOMPARE(button->borderColor(), border);
        // Any fully transparent background is compared as Qt::transparent, so the colour channels
        // of an alpha-0 colour do not matter.
        QCOMPARE(button->backgroundColor().alpha() == 0 ? QColor(Qt::transparent) : button->backgroundColor(), background);
        // Pixel (0,0) lies on the border line, and (3,3) lies just inside it.
        QCOMPARE(pixel(button, QPoint(0, 0)), border);                     // the 1-point border
        // Where the background is transparent, the host's bgBase shows through at (3,3).
        QCOMPARE(pixel(button, QPoint(3, 3)), background.alpha() ? background : KimbetTheme::bgBase()); // just inside it
        // Every tone shares the primary button's size for the same label, so swapping the two does
        // not change a layout.
        QCOMPARE(button->sizeHint(), HubPrimaryButton("UNINSTALL").sizeHint());
    }

    // ---- Words ----

    void wordMetrics()
    {
        HubSectionTag tag("LIBRARY");
        // The tag shows its word behind a "// " prefix at 10 pixels with 2.0 tracking.
        QCOMPARE(tag.tagText(), QStringLiteral("// LIBRARY"));
        QCOMPARE(QFontInfo(tag.tagFont()).pixelSize(), 10);
        QVERIFY(tracking(tag.tagFont(), 2.0));
        // Made with trailing text and true, this tag drops to 9 pixels with 1.44 tracking, while
        // the trailing text keeps 10 pixels and 2.0.
        HubSectionTag compact("LIBRARY", QString("3 ITEMS"), true);
        QCOMPARE(QFontInfo(compact.tagFont()).pixelSize(), 9);
        QVERIFY(tracking(compact.tagFont(), 1.44));
        QCOMPARE(QFontInfo(HubSectionTag::trailingFont()).pixelSize(), 10);
        QVERIFY(tracking(HubSectionTag::trailingFont(), 2.0));
        // Tag, spacer of at least 8 and trailing text, 12 points apart.
        const QFontMetricsF tm(compact.tagFont()), rm(HubSectionTag::trailingFont());
        // Width is the tag's advance plus 32 plus the trailing text's advance, rounded up after
        // subtracting 1e-6 so a sum a hair over a whole number, such as 70.0000001, stays 70.
        QCOMPARE(compact.sizeHint().width(),
                 int(std::ceil(tm.horizontalAdvance("// LIBRARY") + 32 + rm.horizontalAdvance("3 ITEMS") - 1e-6)));

        HubColumnTitle column("VERSION");
        QCOMPARE(QFontInfo(column.wordFont()).pixelSize(), 9);
        QVERIFY(tracking(column.wordFont(), 1.44));
        QCOMPARE(column.color(), KimbetTheme::textMid());
        HubStatusWord status("READY", KimbetTheme::statusOk());
        QCOMPARE(QFontInfo(status.wordFont()).pixelSize(), 10);
        QVERIFY(tracking(status.wordFont(), 1.2));
        QCOMPARE(status.minimumSizeHint().width(), 0); // may be cut
        QVERIFY(column.minimumSizeHint().width() > 0);  // never cut

        // The link word uses 11 pixels with 0.66 tracking and turns from brand to textWhite on
        // hover.
        auto *link = place(m_host, new HubLinkWord("OPEN FOLDER"));
        QCOMPARE(QFontInfo(link->wordFont()).pixelSize(), 11);
        QVERIFY(tracking(link->wordFont(), 0.66));
        QCOMPARE(link->textColor(), KimbetTheme::brand());
        enter(link);
        QCOMPARE(link->textColor(), KimbetTheme::textWhite());

        // The muted word takes its hover colour and pixel size from its arguments: textMid at
        // rest, the given statusError on hover, 13 pixels with 1.6 tracking.
        auto *muted = place(m_host, new HubMutedWord("SIGN OUT", KimbetTheme::statusError(), 13));
        QCOMPARE(QFontInfo(muted->wordFont()).pixelSize(), 13);
        QVERIFY(tracking(muted->wordFont(), 1.6));
        QCOMPARE(muted->textColor(), KimbetTheme::textMid());
        enter(muted);
        QCOMPARE(muted->textColor(), KimbetTheme::statusError());
        QSignalSpy clicks(muted, &QAbstractButton::clicked);
        // A click at the corner (1,1) emits clicked once, so the whole widget is its hit area.
        QTest::mouseClick(muted, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(clicks.count(), 1);
    }

    // ---- Action and text buttons ----

    void actionButtonLooks_data()
    {
        QTest::addColumn<KimbetActionButton::Kind>("kind");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("border");
        using K = KimbetActionButton::Kind;
        const QColor none = Qt::transparent;
        // Rows give the fill, text and border for each kind at rest and hovered, with
        // Qt::transparent meaning none.
        QTest::newRow("primary") << K::Primary << false << false << KimbetTheme::textWhite() << KimbetTheme::textInverse() << none;
        QTest::newRow("primary hover") << K::Primary << true << false << KimbetTheme::brand() << KimbetTheme::textInverse() << none;
        QTest::newRow("neutral") << K::Neutral << false << false << none << KimbetTheme::textWhite() << KimbetTheme::strokeSoft();
        QTest::newRow("neutral hover") << K::Neutral << true << false << KimbetTheme::textWhite() << KimbetTheme::textInverse()
                                       << KimbetTheme::strokeSoft();
        QTest::newRow("buy") << K::Buy << false << false << none << KimbetTheme::brand() << KimbetTheme::brand();
        QTest::newRow("buy hover") << K::Buy << true << false << KimbetTheme::brand() << KimbetTheme::textInverse()
                                   << KimbetTheme::brand();
        QTest::newRow("danger") << K::Danger << false << false << none << KimbetTheme::statusError() << KimbetTheme::statusError();
        QTest::newRow("danger hover") << K::Danger << true << false << KimbetTheme::statusError() << KimbetTheme::textWhite()
                                      << KimbetTheme::statusError();
        // One disabled row per kind, sent enter as well, all expecting bgControl fill, textLow
        // text and no border.
        for (K kind : {K::Primary, K::Neutral, K::Buy, K::Danger}) {
            QTest::addRow("disabled %d", int(kind)) << kind << true << true << KimbetTheme::bgControl()
                                                    << KimbetTheme::textLow() << none;
        }
    }

    void actionButtonLooks()
    {
        QFETCH(KimbetActionButton::Kind, kind);
        QFETCH(bool, hovering);
        QFETCH(bool, disabled);
        QFETCH(QColor, fill);
        QFETCH(QColor, text);
        QFETCH(QColor, border);
        auto *button = place(m_host, new KimbetActionButton("SEND LOGIN CODE", kind));
        button->setEnabled(!disabled);
        if (hovering)
            enter(button);
        // Hover counts only while enabled, so disabled rows expect false even after enter.
        QCOMPARE(button->isHovering(), hovering && !disabled);
        // Alpha-0 colours are folded to Qt::transparent so that only their transparency is
        // compared.
        auto normal = [](QColor c) { return c.alpha() == 0 ? QColor(Qt::transparent) : c; };
        QCOMPARE(normal(button->fillColor()), fill);
        QCOMPARE(button->textColor(), text);
        QCOMPARE(normal(button->borderColor()), border);
        // Border pixel, else the fill shows at the edge.
        const QColor ground = fill.alpha() ? fill : KimbetTheme::bgBase();
        // Pixel (0,0) shows the border where one is drawn and otherwise the fill, or the host's
        // bgBase when the fill is transparent too.
        QCOMPARE(pixel(button, QPoint(0, 0)), border.alpha() ? border : ground);
        QCOMPARE(pixel(button, QPoint(3, 3)), ground);
        const QFontMetricsF m(KimbetActionButton::titleFont());
        QCOMPARE(QFontInfo(KimbetActionButton::titleFont()).pixelSize(), 12);
        // The hint is the title's advance plus 36 by its ascent plus descent plus 16, each rounded
        // up, with the title font resolved at 12 pixels.
        QCOMPARE(button->sizeHint(), QSize(int(std::ceil(m.horizontalAdvance("SEND LOGIN CODE") + 36)),
                                           int(std::ceil(m.ascent() + m.descent() + 16))));
    }

    void fullWidthActionButtonCentresMarkAndTitle()
    {
        auto *button = place(m_host, new KimbetActionButton("CONTINUE WITH GOOGLE", KimbetActionButton::Kind::Neutral));
        auto *mark = new KimbetGoogleMarkView(12);
        // The mark view goes in with a 10-point gap to the title, which the first check below
        // measures.
        button->setMark(mark, 10);
        button->setFullWidth(true);
        // With full width set and the button widened to 400, the mark and title are centred
        // together as one group.
        button->resize(400, button->sizeHint().height());
        QCoreApplication::processEvents();
        const QRectF title = button->titleRect();
        const QRect markRect = mark->geometry();
        // QRect::right is one less than left plus width, so the mark ends at right() + 1; the gap
        // to the title must be 10 within a point.
        QVERIFY2(near(title.left() - (markRect.right() + 1), 10, 1.0), // markGap apart
                 qPrintable(QString("%1 %2").arg(title.left()).arg(markRect.right())));
        const double contentLeft = markRect.left();
        const double contentRight = title.right();
        // The space left of the mark must match the space right of the title within a point.
        QVERIFY2(near(contentLeft, 400 - contentRight, 1.0),
                 qPrintable(QString("%1 %2").arg(contentLeft).arg(400 - contentRight)));
        // QRect::center works on whole pixel rows, so adding 0.5 gives the continuous middle that
        // is compared with half the button's height.
        QVERIFY(std::fabs((markRect.center().y() + 0.5) - button->height() / 2.0) <= 1.0);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton, {}, markRect.center()); // a click on the mark is the button's
        QCOMPARE(clicks.count(), 1);
    }

    void textButtons()
    {
        auto *link = place(m_host, new KimbetLinkText("RESEND CODE"));
        // Text buttons use an 11-pixel title font with 0.8 tracking; the link turns from brand to
        // textWhite on hover and is not underlined.
        QCOMPARE(QFontInfo(KimbetTextButton::titleFont()).pixelSize(), 11);
        QVERIFY(tracking(KimbetTextButton::titleFont(), 0.8));
        QCOMPARE(link->textColor(), KimbetTheme::brand());
        enter(link);
        QCOMPARE(link->textColor(), KimbetTheme::textWhite());
        QVERIFY(!link->isUnderlined());
        // A long title wraps instead of being cut.
        KimbetLinkText longLink("A LONG LINK TITLE THAT WRAPS ONTO A SECOND LINE");
        // A height at 150 wide of at least twice the one-line hint shows the title breaking onto a
        // further line instead of being elided.
        QVERIFY(longLink.heightForWidth(150) >= 2 * longLink.sizeHint().height());

        // Made with true and textHi, the muted text button is underlined, rests at textMid and
        // takes textHi on hover.
        auto *muted = place(m_host, new KimbetMutedTextButton("Terms", true, KimbetTheme::textHi()));
        QVERIFY(muted->isUnderlined());
        QCOMPARE(muted->textColor(), KimbetTheme::textMid());
        enter(muted);
        QCOMPARE(muted->textColor(), KimbetTheme::textHi());
    }

    // ---- Offline banner and progress ----

    void offlineBanner()
    {
        // The message shows upper-cased behind a "// " prefix; true gives a retry link whose click
        // emits retryRequested once.
        auto *banner = place(m_host, new KimbetOfflineBanner("Server unreachable", true));
        QCOMPARE(banner->shownText(), QStringLiteral("// SERVER UNREACHABLE"));
        QVERIFY(banner->retryLink());
        QCOMPARE(banner->retryLink()->text(), QString::fromUtf8("RETRY \u2192"));
        QSignalSpy retries(banner, &KimbetOfflineBanner::retryRequested);
        QTest::mouseClick(banner->retryLink(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(retries.count(), 1);
        QCOMPARE(QFontInfo(KimbetOfflineBanner::messageFont()).pixelSize(), 10);
        QVERIFY(tracking(KimbetOfflineBanner::messageFont(), 0.8));

        KimbetOfflineBanner quiet("x", false);
        // With false, no retry link exists and retryLink returns null.
        QVERIFY(!quiet.retryLink());
        // Sixty repeats of "word " at 200 wide fill two lines, the second ending in an ellipsis
        // (U+2026).
        KimbetOfflineBanner wordy(QString("word ").repeated(60), false);
        const QStringList lines = wordy.lines(200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        // Height depends on width: the narrow banner needs its second line, and the very wide one
        // does not.
        QVERIFY(wordy.heightForWidth(200) > wordy.heightForWidth(5000)); // grows for its second line
    }

    void offlineBannerLaysOutOncePerWidth()
    {
        auto *banner = place(m_host, new KimbetOfflineBanner(QString("word ").repeated(60), true));
        // layoutCountForTesting counts the banner's line layouts; after a first resize, hint and
        // paint, the count settles.
        banner->resize(300, banner->heightForWidth(300));
        banner->minimumSizeHint();
        banner->repaint();
        const int settled = banner->layoutCountForTesting();
        QVERIFY(settled > 0);
        // Paints, grabs, height queries and minimum hints at the same width must reuse that layout
        // and add nothing.
        for (int i = 0; i < 5; ++i) {
            banner->repaint();
            banner->grab();
            banner->heightForWidth(300);
            banner->minimumSizeHint(); // the layout asks for the narrowest too
        }
        QCOMPARE(banner->layoutCountForTesting(), settled);
        // A new width must lay the lines out again, after which repaints and grabs leave the count
        // alone.
        banner->resize(420, banner->heightForWidth(420));
        banner->repaint();
        const int wider = banner->layoutCountForTesting();
        QVERIFY(wider > settled);
        banner->repaint();
        banner->grab();
        QCOMPARE(banner->layoutCountForTesting(), wider);
    }

    void offlineBannerLines_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        // Rows cover plain text, text without blanks, combining accents, wide characters and
        // characters written as two UTF-16 units, each at 200 wide except the first.
        QTest::newRow("one line") << "Server unreachable" << 300 << 1 << false;
        QTest::newRow("two lines") << QString("word ").repeated(8) << 200 << 2 << false;
        QTest::newRow("cut") << QString("word ").repeated(60) << 200 << 2 << true;
        // Without blanks, the breaks must fall inside a run of letters rather than at a space.
        QTest::newRow("no blanks") << QString("x").repeated(500) << 200 << 2 << true;
        QTest::newRow("accents") << QString::fromUtf8("e\u0301").repeated(400) << 200 << 2 << true;
        QTest::newRow("wide") << QString::fromUtf8("\u6F22\u5B57").repeated(300) << 200 << 2 << true;
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\U0001F600").repeated(300) << 200 << 2 << true;
    }

    // The lines shown do not depend on how much text follows what can show.
    void offlineBannerLines()
    {
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        const KimbetOfflineBanner banner(message, false);
        // Each shown line must fit its width to within half a point in the banner's message font.
        const QStringList shown = banner.lines(width);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QChar(0x2026)), elided);
        for (const QString &line : shown)
            QVERIFY2(QFontMetricsF(KimbetOfflineBanner::messageFont()).horizontalAdvance(line) <= width + 0.5,
                     qPrintable(line));
        // For elided rows, the same message followed by fifty more copies must give identical
        // lines, so the cut does not depend on the hidden tail.
        if (elided) {
            const KimbetOfflineBanner longer(message + message.repeated(50), false);
            QCOMPARE(longer.lines(width), shown);
        } else {
            // Unelided rows must show every word: the lines joined by spaces match shownText once
            // whitespace is simplified.
            QCOMPARE(shown.join(QLatin1Char(' ')).simplified(), banner.shownText().simplified());
        }
    }

    // A server's whole error page as the message: only what can show is
    // measured, so painting it costs no more than painting a short one.
    // Timed once the banner is made: making it upper-cases the whole
    // message, linear work that is not what is guarded (0.3-0.8 s here
    // under the sanitizers, the more the busier the machine). Showing,
    // laying out and painting it take tens of milliseconds, loaded too;
    // laying out the whole message took over four seconds.
    void offlineBannerWithAHugeMessage()
    {
        // About 2.6 million characters: forty thousand 65-character paragraphs between a short
        // head and tail.
        const QString page = QStringLiteral("<html><head><title>502 Bad Gateway</title></head><body>")
                             + QStringLiteral("<p>The upstream server did not answer in time, please retry.</p>\n").repeated(40000)
                             + QStringLiteral("</body></html>");
        // Made before the clock starts, so the upper-casing of the whole message is left out of
        // the timing.
        auto *made = new KimbetOfflineBanner(page, true);
        QElapsedTimer clock;
        clock.start();
        auto *banner = place(m_host, made);
        banner->resize(500, banner->heightForWidth(500));
        for (int i = 0; i < 5; ++i)
            banner->repaint();
        // Lines are asked for at 500 less 12 and the retry link's hinted width, the text room
        // beside the link.
        const QStringList shown = banner->lines(500 - 12 - banner->retryLink()->sizeHint().width());
        // Under 500 ms for showing, laying out, five repaints and the line query together.
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.first().startsWith(QStringLiteral("// <HTML><HEAD><TITLE>502 BAD GATEWAY")));
        // The first line starts with the upper-cased head behind the prefix, and the second ends
        // in an ellipsis.
        QVERIFY(shown.last().endsWith(QChar(0x2026)));
    }

    void percentText_data()
    {
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::addColumn<QString>("text");
        // Rounding goes half away from zero: 0.004 gives 0%, 0.005 gives 1% and -0.005 gives -1%.
        // No value or an infinite one gives "...", and values past 1 are shown unclamped, as 125%.
        QTest::newRow("none") << std::optional<double>() << "...";
        QTest::newRow("0.004") << std::optional<double>(0.004) << "0%";
        QTest::newRow("0.005") << std::optional<double>(0.005) << "1%";
        QTest::newRow("half") << std::optional<double>(0.5) << "50%";
        QTest::newRow("over") << std::optional<double>(1.25) << "125%";
        QTest::newRow("negative half") << std::optional<double>(-0.005) << "-1%";
        QTest::newRow("infinite") << std::optional<double>(std::numeric_limits<double>::infinity()) << "...";
    }

    void percentText()
    {
        QFETCH(std::optional<double>, fraction);
        QFETCH(QString, text);
        QCOMPARE(KimbetProgressCell::percentText(fraction), text);
    }

    void progressBar()
    {
        // The fill is the fraction times the bar width, clamped to 0..200: 0.5 gives 100, -0.3
        // gives 0, 1.25 gives 200 and no fraction gives 0.
        auto *cell = place(m_host, new KimbetProgressCell(0.5));
        cell->resize(246, cell->sizeHint().height());
        QCOMPARE(cell->barRect().width(), 200.0); // 246 - 8 - 38
        QCOMPARE(cell->barRect().height(), 2.0);
        QCOMPARE(cell->fillWidth(), 100.0);
        const QImage image = cell->grab().toImage();
        // On the bar's top row, x 50 falls inside the half fill and x 150 beyond it.
        const int y = int(cell->barRect().top());
        QCOMPARE(image.pixelColor(50, y), KimbetTheme::brand());
        QCOMPARE(image.pixelColor(150, y), KimbetTheme::bgControl());
        cell->setFraction(-0.3);
        QCOMPARE(cell->fillWidth(), 0.0);
        cell->setFraction(1.25);
        QCOMPARE(cell->fillWidth(), 200.0);
        cell->setFraction(std::nullopt);
        QCOMPARE(cell->fillWidth(), 0.0);
    }

    // ---- Checkbox ----

    void checkboxTogglesOnlyFromTheBox()
    {
        QWidget host;
        auto *layout = new QHBoxLayout(&host);
        // Margins of 20 and no spacing make positions exact; the checkbox joins the layout through
        // its layoutItem rather than as a plain widget.
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(0);
        auto *box = new KimbetCheckbox("Send me news", KimbetTheme::brand(), "Newsletter", &host);
        auto *after = new QWidget(&host);
        after->setFixedSize(10, 10);
        layout->addItem(box->layoutItem());
        layout->addWidget(after);
        layout->addStretch();
        host.show();
        QCoreApplication::processEvents();

        // In the layout the box takes 14 points; the widget after the row
        // starts right where the label ends.
        const QRect boxInHost(box->mapTo(&host, box->boxRect().topLeft()), QSize(14, 14));
        // The 14-point box starts at the layout's 20-point margin, and the next widget starts at
        // the pixel after the checkbox's geometry ends.
        QCOMPARE(boxInHost.left(), 20);
        QCOMPARE(after->x(), box->geometry().right() + 1);

        QVERIFY(!box->isOn());
        QSignalSpy changes(box, &KimbetCheckbox::isOnChanged);
        // 3 points left of and above the box still toggles.
        QTest::mouseClick(box->box(), Qt::LeftButton, {}, QPoint(1, 1));
        // The click at (1,1) on the clickable child turns the box on and emits one change.
        QVERIFY(box->isOn());
        QCOMPARE(changes.count(), 1);
        // A click on the label does nothing.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 5, box->height() / 2));
        // A click near the label's right end leaves the box on.
        QVERIFY(box->isOn());
        // The accessible name comes from the third constructor argument, and the description reads
        // "Checked" once the box is on.
        QCOMPARE(box->box()->accessibleName(), QStringLiteral("Newsletter"));
        QCOMPARE(box->box()->accessibleDescription(), QStringLiteral("Checked"));
    }

    // As drawn: the box's middle on the middle of the label's capitals, as
    // the sign-in form sets its newsletter line (not a few points above).
    void checkboxBoxCentredOnItsLabel()
    {
        auto *box = new KimbetCheckbox(QStringLiteral("SEND ME NEW RELEASES AND SUBSCRIBER-ONLY OFFERS"),
                                       KimbetTheme::brand(), QStringLiteral("News"), &m_host);
        // The label uses the consent font with 0.4 absolute tracking, over a black auto-filled
        // background so any lit pixel is label ink.
        QFont font = KimbetConsentBlock::font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        box->setLabelFont(font);
        box->resize(box->sizeHint());
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, Qt::black);
        box->setPalette(palette);
        box->setAutoFillBackground(true);
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect square = box->boxRect();
        // The label's ink: every row with a lit pixel right of the box.
        int inkTop = -1;
        int inkBottom = -1;
        // Rows are scanned top to bottom; in each, the first pixel with grey above 40, starting 4
        // points right of the box, marks the row as ink, so inkTop is the first such row and
        // inkBottom the last.
        for (int y = 0; y < image.height(); ++y)
            for (int x = square.right() + 4; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 40) {
                    inkTop = inkTop < 0 ? y : inkTop;
                    inkBottom = y;
                    break;
                }
        QVERIFY(inkTop >= 0);
        // The +1 makes the ink span inclusive: rows 10..19 give 15, the same measure as the box's
        // top plus half its height.
        const double inkMiddle = (inkTop + inkBottom + 1) / 2.0;
        const double boxMiddle = square.top() + square.height() / 2.0;
        QVERIFY2(std::abs(inkMiddle - boxMiddle) <= 1.0,
                 qPrintable(QStringLiteral("label ink %1..%2, box %3..%4")
                                .arg(inkTop).arg(inkBottom).arg(square.top()).arg(square.bottom())));
        // The box must also sit within the click margins, leaving room for the clickable area
        // around it.
        QVERIFY(square.top() >= KimbetCheckbox::clickMargins().top());
        QVERIFY(square.bottom() < box->height() - KimbetCheckbox::clickMargins().bottom() + 1);
        // Deleted here, directly, instead of waiting for cleanup to remove it with m_host's other
        // children.
        delete box;
    }

    void checkboxInks()
    {
        auto *box = new KimbetCheckbox("News", KimbetTheme::brand(), "News", &m_host);
        box->resize(box->sizeHint());
        // At rest the box has a bgControl fill, a strokeSoft border, a textSecondary label and no
        // tick; hover lights the border textSecondary.
        QCOMPARE(box->fillColor(), KimbetTheme::bgControl());
        QCOMPARE(box->borderColor(), KimbetTheme::strokeSoft());
        QCOMPARE(box->labelColor(), KimbetTheme::textSecondary());
        QCOMPARE(box->tickOpacity(), 0.0);
        enter(box->box());
        QCOMPARE(box->borderColor(), KimbetTheme::textSecondary());
        box->setOn(true);
        QCOMPARE(box->borderColor(), KimbetTheme::brand()); // on keeps the accent border while hovered
        QCOMPARE(box->fillColor(), KimbetTheme::brand());
        QCOMPARE(box->labelColor(), KimbetTheme::textHi());
        QCOMPARE(box->tickOpacity(), 1.0);
        const QImage image = box->grab().toImage();
        const QRect square = box->boxRect();
        // The box's top-left pixel is brand when on, so the border and fill share the accent
        // there.
        QCOMPARE(image.pixelColor(square.topLeft()), KimbetTheme::brand());

        // Disabled: no clicks, no hover, accent and tick at 0.6, label textMid.
        box->setBoxEnabled(false);
        // Disabling ends hover at once, and a later enter does not bring it back.
        QVERIFY(!box->isHovering());
        enter(box->box());
        QVERIFY(!box->isHovering());
        // A click at (11,11) on the disabled box leaves it on; the picture drops to 0.6 and the
        // label to textMid.
        QTest::mouseClick(box->box(), Qt::LeftButton, {}, QPoint(11, 11));
        QVERIFY(box->isOn());
        QCOMPARE(box->pictureOpacity(), 0.6);
        QCOMPARE(box->labelColor(), KimbetTheme::textMid());
        box->setOn(false);
        QCOMPARE(box->borderColor(), KimbetTheme::strokeSoft()); // never lit while disabled
    }

    void consent()
    {
        // Both consent links use https on the same host, with the terms and privacy paths shown.
        QCOMPARE(KimbetConsent::termsURL().path(), QStringLiteral("/legal/terms"));
        QCOMPARE(KimbetConsent::privacyURL().path(), QStringLiteral("/legal/privacy-policy"));
        QCOMPARE(KimbetConsent::termsURL().scheme(), QStringLiteral("https"));
        QCOMPARE(KimbetConsent::termsURL().host(), KimbetConsent::privacyURL().host());
        const QFontInfo small(KimbetConsentBlock::font());
        QCOMPARE(small.pixelSize(), 10);
        QCOMPARE(small.styleName(), QStringLiteral("Regular"));
        // The checkbox keeps its label text as given.
        QCOMPARE(KimbetCheckbox("x", KimbetTheme::brand(), "x").labelText(), QStringLiteral("x"));
    }

    void googleMarkSize()
    {
        // The mark is 1.6 times the cap height of the 12-point monospaced face, with a
        // width-to-height ratio of 50 to 51.
        const QFontMetricsF m(KimbetTheme::face("JetBrainsMono-Regular", 12, KimbetTheme::FontDesign::Monospaced));
        QCOMPARE(KimbetGoogleMark::height(12), m.capHeight() * 1.6);
        KimbetGoogleMarkView view(12);
        QCOMPARE(view.markSize().height(), m.capHeight() * 1.6);
        QVERIFY(near(view.markSize().width() / view.markSize().height(), 50.0 / 51.0, 1e-9));
    }

    // ---- Loading placeholder ----

    void loadingFill_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("width");
        // Progress is clamped to 0..1 and NaN counts as 0; the width is linear, so half gives
        // 13.44 + 0.5 × (154.56 − 13.44) = 84.
        QTest::newRow("zero") << 0.0 << 13.44;
        QTest::newRow("below") << -1.0 << 13.44;
        QTest::newRow("half") << 0.5 << 84.0;
        QTest::newRow("one") << 1.0 << 154.56;
        QTest::newRow("above") << 3.0 << 154.56;
        QTest::newRow("not a number") << std::nan("") << 13.44;
    }

    void loadingFill()
    {
        QFETCH(double, progress);
        QFETCH(double, width);
        QVERIFY(near(HubLoadingLibrary::fillWidth(progress), width, 1e-9));
    }

    void loadingPlaceholder()
    {
        // Not bare: the placeholder has its accessible name and breathes once shown.
        HubLoadingLibrary loading(0.0, false);
        loading.resize(600, 400);
        QCOMPARE(loading.accessibleName(), QStringLiteral("Loading library"));
        loading.show();
        QVERIFY(loading.isBreathing());
        QCOMPARE(loading.markOpacity(), 1.0); // reduced motion: still
        loading.setProgress(0.5);
        QCOMPARE(loading.shownFillWidth(), 84.0); // jumps
        // The mark frame is 70.4 by 44; the text sits 26 below it and the 168-wide track 16 below
        // the text.
        QCOMPARE(loading.markFrame().size(), QSizeF(70.4, 44));
        QVERIFY(near(loading.textRect().top() - loading.markFrame().bottom(), 26, 1e-9));
        QVERIFY(near(loading.trackRect().top() - loading.textRect().bottom(), 16, 1e-9));
        QCOMPARE(loading.trackRect().width(), 168.0);
        const QImage image = loading.grab().toImage();
        // The corner pixel shows the placeholder's own ground colour.
        QCOMPARE(image.pixelColor(2, 2), HubLoadingLibrary::ground());

        reduceMotion(false);
        // Motion on: the mark opacity is 0.6 before show and rises past 0.7 within 1.5 seconds of
        // being shown.
        HubLoadingLibrary breathing(0.0, false);
        breathing.resize(300, 300);
        QCOMPARE(breathing.markOpacity(), 0.6);
        breathing.show();
        QTRY_VERIFY_WITH_TIMEOUT(breathing.markOpacity() > 0.7, 1500);
        // The fill animates to full after setProgress(1.0), so it reads short of 154.56 right
        // after the call.
        breathing.setProgress(1.0);
        QVERIFY(breathing.shownFillWidth() < 154.56);
        QTRY_COMPARE_WITH_TIMEOUT(breathing.shownFillWidth(), HubLoadingLibrary::fillWidth(1.0), 1500);

        // Bare: no breathing and no accessible name, and the middle pixel and one ten above it
        // show only ground.
        HubLoadingLibrary bare(0.5, true);
        bare.resize(200, 200);
        bare.show();
        QVERIFY(!bare.isBreathing());
        QCOMPARE(bare.accessibleName(), QString());
        const QImage ground = bare.grab().toImage();
        QCOMPARE(ground.pixelColor(100, 100), HubLoadingLibrary::ground());
        QCOMPARE(ground.pixelColor(100, 90), HubLoadingLibrary::ground());
    }

    void loadingBreathesOnlyWhileShownAndNotBare()
    {
        // Motion on, so the breath animation runs only while the placeholder is both shown and not
        // bare.
        reduceMotion(false);
        HubLoadingLibrary loading(0.0, false);
        loading.resize(300, 300);
        QVERIFY(!loading.isBreathAnimating());
        loading.show();
        QVERIFY(loading.isBreathAnimating());
        loading.setBare(true);
        QVERIFY(!loading.isBreathAnimating());
        loading.setBare(false);
        QVERIFY(loading.isBreathAnimating());
        loading.hide();
        QVERIFY(!loading.isBreathAnimating());
        loading.show();
        QVERIFY(loading.isBreathAnimating());

        // Hidden with its window.
        QWidget window;
        // Hiding the parent window also stops the breath of a placeholder inside it.
        window.resize(300, 300);
        auto *inner = new HubLoadingLibrary(0.0, false, &window);
        inner->resize(300, 300);
        window.show();
        QVERIFY(inner->isBreathAnimating());
        window.hide();
        QVERIFY(!inner->isBreathAnimating());

        // Bare at first, then shown in full.
        HubLoadingLibrary bare(0.0, true);
        // Leaving bare while still hidden starts nothing; showing starts the breath.
        bare.resize(300, 300);
        bare.setBare(false);
        QVERIFY(!bare.isBreathAnimating());
        bare.show();
        QVERIFY(bare.isBreathAnimating());
    }

    void loadingRepaintsOnlyWhatChanges()
    {
        reduceMotion(false);
        HubLoadingLibrary loading(0.0, false);
        loading.resize(600, 400);
        loading.show();
        // Waiting for exposure and flushing events lets the first full paints pass before the
        // filter is installed.
        QVERIFY(QTest::qWaitForWindowExposed(&loading));
        QCoreApplication::processEvents();
        PaintLog paints;
        loading.installEventFilter(&paints);
        QTest::qWait(200);
        QVERIFY(!paints.rects.isEmpty()); // it breathes
        // The mark frame, aligned to whole pixels and grown by a point on each side; every
        // breathing paint must lie inside it.
        const QRect mark = loading.markFrame().toAlignedRect().adjusted(-1, -1, 1, 1);
        for (const QRect &r : std::as_const(paints.rects))
            QVERIFY2(mark.contains(r), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));

        // Bare: one repaint for the change, then quiet.
        loading.setBare(true);
        // Flushing events first lets the repaint for becoming bare pass before the log is cleared,
        // so the 200 ms that follow must bring no paint.
        QCoreApplication::processEvents();
        paints.rects.clear();
        QTest::qWait(200);
        QCOMPARE(paints.rects.size(), 0);
    }

    // ---- Row of label/value facts ----

    void factRowAdvances_data()
    {
        QTest::addColumn<QList<double>>("natural");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("advances");
        // Needs 60+18, 80+18 and 50 within a 150 step: the slots.
        QTest::newRow("fits") << QList<double>{60, 80, 50} << 600.0 << QList<double>{150, 150, 300};
        // Cell 2 needs 200 + 18 = 218 of its 150 (deficit 68); cells 1 and 3
        // have 150 - 78 = 72 and 300 - 50 = 250 spare (slack 322).
        QTest::newRow("borrowing") << QList<double>{60, 200, 50} << 600.0
                                   << QList<double>{150 - 68.0 / 322 * 72, 218, 300 - 68.0 / 322 * 250};
        // Needs 318 + 218 + 250 = 786 in 400: shared in proportion.
        QTest::newRow("proportional") << QList<double>{300, 200, 250} << 400.0
                                      << QList<double>{400 * 318 / 786.0, 400 * 218 / 786.0, 400 * 250 / 786.0};
        // A single cell takes the whole width, and no cells give no advances.
        QTest::newRow("single cell") << QList<double>{500} << 300.0 << QList<double>{300};
        QTest::newRow("no cells") << QList<double>{} << 300.0 << QList<double>{};
        // Narrower than the steps: the last slot is 0; the first gives up what
        // the last needs and the row runs past the width.
        QTest::newRow("narrow") << QList<double>{10, 10} << 100.0 << QList<double>{140, 10};
        // When nothing is needed, the first cell keeps its 150 step and the last slot is 0.
        QTest::newRow("nothing needed") << QList<double>{0, 0} << 100.0 << QList<double>{150, 0};
    }

    void factRowAdvances()
    {
        QFETCH(QList<double>, natural);
        QFETCH(double, width);
        QFETCH(QList<double>, advances);
        // Called with a 150 step and an 18 gutter: each cell but the last needs its natural width
        // plus 18, and the last needs only its natural width.
        const QList<double> got = HubSpecRowLayout::advances(natural, 150, 18, width);
        QCOMPARE(got.size(), advances.size());
        double sum = 0;
        for (qsizetype i = 0; i < got.size(); ++i) {
            QVERIFY2(near(got.at(i), advances.at(i), 1e-9), qPrintable(QString("%1: %2 vs %3").arg(i).arg(got.at(i)).arg(advances.at(i))));
            sum += got.at(i);
        }
        // Only the borrowing and proportional rows are held to an exact sum; the narrow row, for
        // one, runs to 150 in a width of 100.
        if (QByteArray(QTest::currentDataTag()) == "borrowing" || QByteArray(QTest::currentDataTag()) == "proportional")
            QVERIFY(near(sum, width, 1e-9)); // the advances fill the row exactly
    }

    void factRowPlacesCells()
    {
        // A value of spaces, a tab and a no-break space counts as blank, so that cell is dropped
        // and the three others keep their order.
        HubSpecRow row({{"ITEMS", "12"}, {"BLANK", " \t\u00A0"}, {"INSTALLED", "9"}, {"UPDATES", "2"}}, 150);
        QCOMPARE(row.drawn().size(), 3); // the blank value is left out, label and all
        row.resize(600, row.sizeHint().height());
        row.show();
        QCoreApplication::processEvents();
        const QList<HubSpecCellView *> cells = row.cellViews();
        QCOMPARE(cells.size(), 3);
        // Cells sit one 150 step apart; each is the step less the 18 gutter wide, while the last
        // takes the rest of the 600.
        QCOMPARE(cells.at(0)->x(), 0);
        QCOMPARE(cells.at(1)->x(), 150);
        QCOMPARE(cells.at(2)->x(), 300);
        QCOMPARE(cells.at(0)->width(), 150 - 18); // the gutter is the gap between cells
        QCOMPARE(cells.at(2)->width(), 300);      // the last cell has none after it
        // Without a width: step x (n - 1) + the last cell's natural width.
        QCOMPARE(row.sizeHint().width(), 300 + cells.at(2)->sizeHint().width());
        const QFontMetricsF label(HubSpecCellView::labelFont()), value(HubSpecCellView::valueFont());
        // The height is the label line plus 8 plus the value line, rounded up after subtracting
        // 1e-6.
        QCOMPARE(row.sizeHint().height(),
                 int(std::ceil(label.ascent() + label.descent() + 8 + value.ascent() + value.descent() - 1e-6)));
        QCOMPARE(QFontInfo(HubSpecCellView::labelFont()).pixelSize(), 9);
        QVERIFY(tracking(HubSpecCellView::valueFont(), 0.26));

        // A value of only a line break is kept, unlike the blank value above.
        HubSpecRow lineBreak({{"NOTE", "\n"}}, 150);
        QCOMPARE(lineBreak.drawn().size(), 1);
        HubSpecRow empty({{"A", ""}, {"B", "  "}}, 150);
        QCOMPARE(empty.drawn().size(), 0);
        // A row with nothing drawn asks for no space at all.
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
    }

    // ---- Page well and hairline ----

    void pageWellWidth()
    {
        QWidget outside;
        // With no width set on any ancestor, the well width defaults to 1392.
        QCOMPARE(HubPageWell::hubWellWidth(&outside), 1392.0);

        QWidget shell;
        // The width set on the shell reaches the well and any widget in its column until the well
        // measures itself.
        HubPageWell::setHubWellWidth(&shell, 1000.0);
        auto *well = new HubPageWell(&shell);
        auto *reader = new QWidget;
        well->column()->addWidget(reader);
        QCOMPARE(well->contentWidth(), 1000.0); // nothing measured yet: the shell's value
        QCOMPARE(HubPageWell::hubWellWidth(reader), 1000.0);

        // adopt(1000) gives a content width of 1000 − 2 × 24 = 952, and readers inside the well
        // see 952 too.
        well->adopt(1000.0);
        QCOMPARE(well->contentWidth(), 952.0);
        QCOMPARE(HubPageWell::hubWellWidth(reader), 952.0);
        well->adopt(1000.4); // half a point or less is ignored
        QCOMPARE(well->measuredWidth(), 1000.0);
        well->adopt(1000.6);
        QCOMPARE(well->measuredWidth(), 1000.6);
        // A measurement of 0 is ignored; 40 is taken, but its content width of 40 − 48 is floored
        // at 0.
        well->adopt(0.0);
        QCOMPARE(well->measuredWidth(), 1000.6);
        well->adopt(40.0);
        QCOMPARE(well->contentWidth(), 0.0);

        // A real resize measures the well.
        well->resize(700, 300);
        // Showing the shell measures the 700-wide well, so content becomes 652 and the reader sits
        // at x 24.
        shell.show();
        QCoreApplication::processEvents();
        QCOMPARE(well->contentWidth(), 652.0);
        QCOMPARE(reader->x(), 24);
        QCOMPARE(reader->y(), 0);
        // The column takes the full width offered, so a view that may grow
        // (a row of facts, a key/value line) gets the whole content width.
        QCOMPARE(reader->width(), 652);
        // A row of facts in the column gets the full 652, and its last cell the rest after one 150
        // step: 502.
        auto *row = new HubSpecRow({{"VERSION", "0.1.0"}, {"BUILD", "1"}}, 150);
        well->column()->addWidget(row);
        QCoreApplication::processEvents();
        QCOMPARE(row->width(), 652);
        QCOMPARE(row->cellViews().last()->width(), 652 - 150);
    }

    void hairline()
    {
        // Alpha is stored in 8 bits, so 0.5 becomes 128/255, about 0.502, hence the 0.002
        // tolerance.
        HubHairline line(0.5);
        QCOMPARE(line.sizeHint().height(), 1);
        QCOMPARE(line.height(), 1);
        QCOMPARE(line.color().rgb(), QColor(38, 40, 46).rgb());
        QVERIFY(near(line.color().alphaF(), 0.5, 0.002));
    }

    // ---- Cross-fade and settled flag ----

    void crossfadeSwapsThroughInvisible()
    {
        reduceMotion(false);
        QList<QString> built;
        // The factory logs every key it builds, so the test can check that each key is built only
        // once and only when shown.
        KimbetInkCrossfade fade(QString("A"), [&built](const QVariant &key) {
            built.append(key.toString());
            return new QWidget;
        });
        fade.show();
        QCOMPARE(built, QList<QString>{"A"});
        // Setting the key already shown is ignored: no swap is queued and opacity stays at 1.
        fade.setKey(QString("A"));
        QVERIFY(!fade.isSwapPending());
        QCOMPARE(fade.opacity(), 1.0);

        QList<double> opacityAtSwap;
        // Records the fade's opacity at each swap, to show the new content arrives while the fade
        // is fully out.
        connect(&fade, &KimbetInkCrossfade::contentSwapped, this, [&] { opacityAtSwap.append(fade.opacity()); });
        QElapsedTimer clock;
        clock.start();
        fade.setKey(QString("B"));
        QCOMPARE(fade.shown(), QVariant(QString("A")));
        QTRY_COMPARE_WITH_TIMEOUT(fade.shown(), QVariant(QString("B")), 1000);
        // The swap waits out a fade-out of at least 100 ms before B is built.
        QVERIFY(clock.elapsed() >= 100);
        QCOMPARE(opacityAtSwap, QList<double>{0.0}); // B built while invisible
        QTRY_COMPARE_WITH_TIMEOUT(fade.opacity(), 1.0, 1000);
        QCOMPARE(built, (QList<QString>{"A", "B"}));
    }

    void crossfadeLatestKeyWins()
    {
        reduceMotion(false);
        QList<QString> built;
        KimbetInkCrossfade fade(QString("A"), [&built](const QVariant &key) {
            built.append(key.toString());
            return new QWidget;
        });
        fade.show();
        // Back to A before the swap: A stays, B is never shown.
        fade.setKey(QString("B"));
        // Going back to A before the swap cancels it: A stays at full opacity and B is never
        // built.
        fade.setKey(QString("A"));
        QTest::qWait(300);
        QCOMPARE(fade.shown(), QVariant(QString("A")));
        QCOMPARE(fade.opacity(), 1.0);
        QCOMPARE(built, QList<QString>{"A"});

        // A -> B -> C within the fade: C ends on screen.
        fade.setKey(QString("B"));
        // B then C within one fade ends on C, and a further 200 ms confirm that no late swap to B
        // follows.
        fade.setKey(QString("C"));
        QTRY_COMPARE_WITH_TIMEOUT(fade.shown(), QVariant(QString("C")), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(fade.opacity(), 1.0, 1000);
        QTest::qWait(200);
        QCOMPARE(fade.shown(), QVariant(QString("C")));

        // Reduced motion: at once, at full opacity.
        reduceMotion(true);
        // Reduced motion: the swap to D is immediate and at full opacity, with the old content
        // hidden at the same moment.
        const QPointer<QWidget> before = fade.contentWidget();
        QVERIFY(before && before->isVisible());
        fade.setKey(QString("D"));
        QCOMPARE(fade.shown(), QVariant(QString("D")));
        QCOMPARE(fade.opacity(), 1.0);
        // The replaced content leaves the screen with the swap, not whenever
        // its deferred deletion runs: the two never show together.
        QVERIFY(!before || !before->isVisible());
        QVERIFY(fade.contentWidget()->isVisible());
    }

    void settledFlag()
    {
        QWidget outside;
        // A widget with no settled flag on any ancestor counts as settled; the flag set on a shell
        // is read by its children.
        QVERIFY(KimbetMotion::hubSettled(&outside));
        QWidget shell;
        auto *child = new QWidget(&shell);
        KimbetMotion::setHubSettled(&shell, false);
        QVERIFY(!KimbetMotion::hubSettled(child));
        KimbetMotion::setHubSettled(&shell, true);
        QVERIFY(KimbetMotion::hubSettled(child));
    }
};

// Entry point macro from the test support header; the moc file included next supplies the
// meta-object code for the Q_OBJECT class declared in this source.
HUB_TEST_WIDGETS_MAIN(TestKimbetWidgets)
#include "tst_kimbetwidgets.moc"
