/*
 * Exercises the text helpers, listing rules and widgets of the manage screens under Qt Test. Each
 * data-driven slot pairs a _data table with a body that fetches the columns and compares one
 * helper's result. Widget slots build a row or target, resize and show it, pump events, then check
 * geometry, colors, clicks and hover. Several tests replace shared state (the information-list
 * override, the shared update advice, the reduced-motion setting) and reset it afterwards so that
 * later rows start clean. The anonymous-namespace helpers simulate pointer entry, compare font
 * tracking and build a populated page well.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ui/HubDock.h"
#include "core/HubUpdateAdvice.h"
#include "ui/HubKeyValueRow.h"
#include "manage/HubManageRow.h"
#include "ui/HubSupportTarget.h"
#include "manage/HubSystemFacts.h"
#include "manage/HubUpdateRow.h"
#include "manage/ManageDownloadsScreen.h"
#include "manage/ManageUpdatesScreen.h"
#include "platform/InfoList.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

namespace {

// Sends a synthetic enter event at (1,1) straight to the widget, so hover handling runs without
// moving a real cursor; sendEvent delivers synchronously, so callers can check hover state on the
// very next line.
void enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}

// True when the font's letter spacing matches the expectation, with a tolerance of 1/64 point
// (about 0.0156) for rounding: an expected 1.44 accepts anything from about 1.424 to 1.456.
bool tracking(const QFont &font, double expected)
{
    // For a zero expectation only the value is checked, whatever the spacing type is.
    if (expected == 0.0)
        return font.letterSpacing() == 0.0;
    // A nonzero expectation also requires absolute spacing, so a percentage spacing that happens
    // to have the same number fails.
    return font.letterSpacingType() == QFont::AbsoluteSpacing && std::fabs(font.letterSpacing() - expected) <= 1.0 / 64;
}

// A page well of the given outer width holding `rows` key/value rows, tall
// enough content that the well scrolls when `scrolls` is set.
struct WellRig
{
    // Declared before the rows list, so the well is built first and its column exists when the
    // constructor adds rows.
    HubPageWell well;
    // Non-owning pointers kept for the checks; each row is handed to the well's column layout and
    // lives as long as the well does.
    QList<HubKeyValueRow *> rows;

    // Thirty rows overflow the 600-pixel height and make the vertical scroll bar appear, while
    // three fit without it.
    WellRig(int width, bool scrolls)
    {
        for (int i = 0; i < (scrolls ? 30 : 3); ++i) {
            auto *row = new HubKeyValueRow(QStringLiteral("INSTALLER FOLDER"), QStringLiteral("~/DOWNLOADS"),
                                           QStringLiteral("OPEN"), [] {});
            well.column()->addWidget(row);
            rows.append(row);
        }
        // Only the width varies between rigs; the height stays at 600 so that the scroll decision
        // depends only on the row count.
        well.resize(width, 600);
        well.show();
        // Lets layout, resize and scroll-bar visibility settle before any test reads widths or
        // geometry.
        QCoreApplication::processEvents();
    }
};

} // namespace

// Qt Test runs each private slot in declaration order, and runs a slot once per row of the
// matching _data table.
class TestManageParts : public QObject
{
    Q_OBJECT

private slots:

    // ---- texts and rules ----

    void shownPath_data()
    {
        // The rows expect the home prefix to be replaced by "~" only when it matches a whole
        // leading path component, in the same case, with a trailing slash on home ignored.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        // Paths keep their own case: Linux names are case-sensitive.
        QTest::newRow("downloads") << "/home/al/Downloads" << "/home/al" << "~/Downloads";
        QTest::newRow("mixed case") << "/home/al/.local/share/Kimbet" << "/home/al" << "~/.local/share/Kimbet";
        QTest::newRow("home itself") << "/home/al" << "/home/al" << "~";
        QTest::newRow("home with slash") << "/home/al/x" << "/home/al/" << "~/x";
        // "/home/al" is a text prefix of "/home/alice/x" but not a component prefix, so the path
        // must stay unchanged.
        QTest::newRow("longer name") << "/home/alice/x" << "/home/al" << "/home/alice/x";
        QTest::newRow("not leading") << "/mnt/home/al/x" << "/home/al" << "/mnt/home/al/x";
        QTest::newRow("home in another case") << "/home/AL/x" << "/home/al" << "/home/AL/x";
        // An empty home never shortens anything.
        QTest::newRow("no home") << "/data/x" << "" << "/data/x";
        // A root home would prefix every absolute path, yet the expected text is the path
        // unchanged.
        QTest::newRow("root home") << "/x" << "/" << "/x";
    }

    void shownPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(hubShownPath(path, home), shown);
    }

    void byteCountText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The rows imply decimal units (1000 bytes to a KB), a special text for zero and singular
        // "BYTE" only for exactly one.
        QTest::newRow("zero") << qint64(0) << "ZERO KB";
        QTest::newRow("one") << qint64(1) << "1 BYTE";
        QTest::newRow("999") << qint64(999) << "999 BYTES";
        QTest::newRow("1000") << qint64(1000) << "1 KB";
        // 1499 bytes is 1.499 KB, which rounds down to 1; 1500 is 1.5 KB and rounds up to 2.
        QTest::newRow("1499") << qint64(1499) << "1 KB";
        QTest::newRow("1500") << qint64(1500) << "2 KB";
        QTest::newRow("999499") << qint64(999499) << "999 KB";
        // 999500 bytes is 999.5 KB, which rounds to 1000 KB and must then be shown as the next
        // unit, 1 MB.
        QTest::newRow("999500 rounds up a unit") << qint64(999500) << "1 MB";
        QTest::newRow("1.5 MB") << qint64(1500000) << "1.5 MB";
        // 12345678 bytes is 12.345678 MB; the MB rows keep one decimal, giving 12.3.
        QTest::newRow("12.3 MB") << qint64(12345678) << "12.3 MB";
        QTest::newRow("1 GB") << qint64(1000000000) << "1 GB";
        // GB keeps up to two decimals: 1234567890 gives 1.23, and 1200000000 gives 1.2 with the
        // trailing zero dropped.
        QTest::newRow("1.23 GB") << qint64(1234567890) << "1.23 GB";
        QTest::newRow("1.2 GB") << qint64(1200000000) << "1.2 GB";
    }

    void byteCountText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(HubSystemFacts::byteCountText(bytes), text);
    }

    void requiresText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        // Only string values yield text; the rows expect just the first non-empty dot-separated
        // number, so "14.0" gives 14 and ".5" gives 5.
        QTest::newRow("14.0") << QJsonValue(QStringLiteral("14.0")) << "LINUX 14";
        QTest::newRow("13") << QJsonValue(QStringLiteral("13")) << "LINUX 13";
        QTest::newRow(".5") << QJsonValue(QStringLiteral(".5")) << "LINUX 5";
        // An empty string still gets the prefix, leaving a trailing space, while a number or a
        // missing key gives an empty text.
        QTest::newRow("empty") << QJsonValue(QString()) << "LINUX ";
        QTest::newRow("number") << QJsonValue(14) << "";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    }

    void requiresText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(HubSystemFacts::requiresText(value), text);
        // The same through the information list.
        QJsonObject list;
        // A missing value is modelled by leaving the key out of the list rather than inserting an
        // undefined value.
        if (!value.isUndefined())
            list.insert(QStringLiteral("LSMinimumSystemVersion"), value);
        // The override replaces the information list read by the no-argument overload, so both
        // overloads are checked against the same expectation.
        platform::InfoList::setOverride(list);
        QCOMPARE(HubSystemFacts::requiresText(), text);
        // Cleared so that later tests read the real list again.
        platform::InfoList::clearOverride();
    }

    void architectureText_data()
    {
        QTest::addColumn<QStringList>("architectures");
        QTest::addColumn<QString>("text");
        // Both known architectures together read as universal; a single one is upper-cased with
        // the underscore shown as a hyphen, and an unknown one gives an empty text.
        QTest::newRow("both") << QStringList{"x86_64", "arm64"} << "UNIVERSAL";
        QTest::newRow("arm") << QStringList{"arm64"} << "ARM64";
        QTest::newRow("intel") << QStringList{"x86_64"} << "X86-64";
        QTest::newRow("neither") << QStringList{"riscv64"} << "";
    }

    void architectureText()
    {
        QFETCH(QStringList, architectures);
        QFETCH(QString, text);
        QCOMPARE(HubSystemFacts::architectureText(architectures), text);
    }

    void systemVersionText_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("text");
        // The kernel release is cut to three numbers, with any suffix after the first non-numeric
        // part dropped and missing numbers padded with zero; "6.1" becomes 6.1.0 and an empty
        // release becomes 0.0.0.
        QTest::newRow("debian") << "6.1.0-13-amd64" << "6.1.0";
        QTest::newRow("two numbers") << "6.1" << "6.1.0";
        QTest::newRow("four numbers") << "5.15.90.1-microsoft-standard-WSL2" << "5.15.90";
        QTest::newRow("nothing") << "" << "0.0.0";
    }

    void systemVersionText()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, text);
        QCOMPARE(HubSystemFacts::systemVersionText(kernel), text);
    }

    void versionTexts_data()
    {
        QTest::addColumn<QJsonObject>("list");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("hub");
        // The hub text joins the version and the build as "version (build)", each falling back to
        // its own placeholder.
        QTest::newRow("both") << QJsonObject{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}}
                              << "1.4.2" << "57" << "1.4.2 (57)";
        QTest::newRow("no build") << QJsonObject{{"CFBundleShortVersionString", "1.4.2"}} << "1.4.2" << "Not available"
                                  << "1.4.2 (Not available)";
        QTest::newRow("no version") << QJsonObject{{"CFBundleVersion", "57"}} << "Unknown" << "57" << "Unknown (57)";
        // A blank version counts as missing, so whitespace alone yields "Unknown".
        QTest::newRow("blank") << QJsonObject{{"CFBundleShortVersionString", "  "}} << "Unknown" << "Not available"
                               << "Unknown (Not available)";
    }

    void versionTexts()
    {
        QFETCH(QJsonObject, list);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, hub);
        // All three texts read the overridden list, so each row is checked in isolation from the
        // real one.
        platform::InfoList::setOverride(list);
        QCOMPARE(HubSystemFacts::versionText(), version);
        QCOMPARE(HubSystemFacts::buildText(), build);
        QCOMPARE(HubSystemFacts::hubVersion(), hub);
        platform::InfoList::clearOverride();
    }

    void shortAddress()
    {
        // The rows expect the scheme and any trailing slash to be dropped and the rest
        // upper-cased.
        QCOMPARE(HubSystemFacts::shortAddress(QStringLiteral("https://kimbetdsp.com/support/")), QStringLiteral("KIMBETDSP.COM/SUPPORT"));
        QCOMPARE(HubSystemFacts::shortAddress(QStringLiteral("https://kimbetdsp.com")), QStringLiteral("KIMBETDSP.COM"));
    }

    void pendingText()
    {
        // Only a count of exactly one is singular; zero takes the plural.
        QCOMPARE(HubUpdatesText::pending(0), QStringLiteral("0 UPDATES PENDING"));
        QCOMPARE(HubUpdatesText::pending(1), QStringLiteral("1 UPDATE PENDING"));
        QCOMPARE(HubUpdatesText::pending(12), QStringLiteral("12 UPDATES PENDING"));
    }

    void statusLine()
    {
        // A fixed US English locale makes the checked time read "10:42 AM" whatever the machine's
        // locale is.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // Parts are joined by two spaces, a middle dot and two spaces; without a check time the
        // third part is left out entirely.
        QCOMPARE(ManageUpdatesScreen::statusLine(3, 0, std::nullopt, english),
                 QStringLiteral("3 INSTALLED  \u00b7  0 UPDATES PENDING"));
        const QDateTime at(QDate(2026, 12, 12), QTime(10, 42), Qt::LocalTime);
        QCOMPARE(ManageUpdatesScreen::statusLine(1, 1, at, english),
                 QStringLiteral("1 INSTALLED  \u00b7  1 UPDATE PENDING  \u00b7  CHECKED 10:42 AM"));
    }

    void isPending_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("advised");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("pending");
        // Versions compare numerically per component, so 1.2 equals 1.2.0 and 1.9 is older than
        // 1.10, not newer as a text comparison would say.
        QTest::newRow("1.2 vs 1.2.0") << "morvane" << "1.2" << "1.2.0" << "" << true << false;
        QTest::newRow("1.9 vs 1.10") << "morvane" << "1.9" << "1.10" << "" << true << true;
        QTest::newRow("1.10 vs 1.9") << "morvane" << "1.10" << "1.9" << "" << true << false;
        // Advice naming the installed version itself marks the item pending even though the latest
        // version is no newer.
        QTest::newRow("below floor") << "Morvane" << "2.0" << "2.0" << "2.0" << true << true;
        // Advice for a version older than the one installed does not make it pending.
        QTest::newRow("advice for older") << "morvane" << "2.0" << "2.0" << "1.0" << true << false;
        // A blank or missing installed version is never pending, even against a much newer latest
        // version.
        QTest::newRow("blank installed") << "morvane" << "  " << "9.0" << "" << true << false;
        QTest::newRow("no installed") << "morvane" << "" << "9.0" << "" << true << false;
        // These two ids are never pending whatever their versions; the listing rows below exclude
        // the same ids.
        QTest::newRow("assistant") << "orsel" << "1.0" << "2.0" << "" << true << false;
        QTest::newRow("parked") << "vostra" << "1.0" << "2.0" << "" << true << false;
        QTest::newRow("not visible") << "morvane" << "1.0" << "2.0" << "" << false << false;
    }

    void isPending()
    {
        QFETCH(QString, id);
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(QString, advised);
        QFETCH(bool, visible);
        QFETCH(bool, pending);
        // installedVersion is left unset rather than set empty for the "no installed" row, and
        // visibleFlag is touched only when it must be false.
        ProductItem item;
        item.product.id = id;
        item.product.latestVersion = latest;
        if (!visible)
            item.product.visibleFlag = false;
        item.isInstalled = true;
        if (!installed.isEmpty())
            item.installedVersion = installed;
        // The advice is shared state, so it is cleared before each row and again after, keeping
        // rows from leaking into each other.
        HubUpdateAdvice::shared()->clear();
        if (!advised.isEmpty())
            HubUpdateAdvice::shared()->apply({{id, advised}});
        QCOMPARE(ManageUpdatesScreen::isPending(item), pending);
        HubUpdateAdvice::shared()->clear();
    }

    void isListed_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("owned");
        // -1 leaves the optional flag unset, so the rows can tell an absent flag from an explicit
        // false.
        QTest::addColumn<int>("freeFlag"); // -1 absent
        QTest::addColumn<int>("visible");  // -1 absent
        QTest::addColumn<bool>("listed");
        // The rows expect owned products to be listed; unowned ones only when free, either by the
        // built-in free list or by a true free flag.
        QTest::newRow("owned") << "morvane" << true << -1 << -1 << true;
        QTest::newRow("not owned") << "morvane" << false << -1 << -1 << false;
        QTest::newRow("free by list") << "pandu" << false << -1 << -1 << true;
        // An explicit false free flag outweighs the built-in list, but ownership still lists the
        // product, as the next row shows.
        QTest::newRow("free flag false beats list") << "pandu" << false << 0 << -1 << false;
        QTest::newRow("free flag false but owned") << "pandu" << true << 0 << -1 << true;
        QTest::newRow("free flag true") << "quon" << false << 1 << -1 << true;
        // An explicit false visible flag hides even an owned product.
        QTest::newRow("hidden") << "morvane" << true << -1 << 0 << false;
        QTest::newRow("visible") << "morvane" << true << -1 << 1 << true;
        // These ids are excluded even when owned, and the id check ignores case.
        QTest::newRow("parked") << "vostra" << true << -1 << -1 << false;
        QTest::newRow("parked any case") << "Vostra" << true << -1 << -1 << false;
        QTest::newRow("assistant") << "orsel" << true << -1 << -1 << false;
    }

    void isListed()
    {
        QFETCH(QString, id);
        QFETCH(bool, owned);
        QFETCH(int, freeFlag);
        QFETCH(int, visible);
        QFETCH(bool, listed);
        Product p;
        p.id = id;
        p.isBackendOwned = owned;
        // Flags are assigned only when the table gives them, so the unset rows exercise the code's
        // defaults.
        if (freeFlag >= 0)
            p.freeProductFlag = freeFlag == 1;
        if (visible >= 0)
            p.visibleFlag = visible == 1;
        QCOMPARE(ManageDownloadsScreen::isListed(p), listed);
    }

    // ---- manage row, row action, table head, update row ----

    void manageRowColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("file");
        // The rows bracket two thresholds: the VER column appears from 940 pixels wide and FILE
        // from 1160.
        QTest::newRow("939") << 939 << false << false;
        QTest::newRow("940") << 940 << true << false;
        QTest::newRow("1159") << 1159 << true << false;
        QTest::newRow("1160") << 1160 << true << true;
    }

    void manageRowColumns()
    {
        QFETCH(int, width);
        QFETCH(bool, version);
        QFETCH(bool, file);
        HubManageRow::Fields f{QStringLiteral("MORVANE"), QColor(Qt::red), QStringLiteral("INSTALLED"),
                               KimbetTheme::statusOk(), QString(), QString(), std::nullopt, std::nullopt};
        HubManageRow row(f, {});
        row.resize(width, 45);
        row.show();
        QCOMPARE(row.showsVersion(), version);
        QCOMPARE(row.showsFile(), file);
        // The head is built from the same column list as the row, so at each width both must show
        // the same set of titles.
        HubTableHead head(HubManageRow::columns());
        head.resize(width, 13);
        head.show();
        QStringList titles{"PRODUCT", "STATUS"};
        if (version)
            titles << "VER";
        if (file)
            titles << "FILE";
        titles << "ACTION";
        QCOMPARE(head.shownTitles(), titles);
        // Empty texts keep their columns' widths.
        QCoreApplication::processEvents();
        // Expects at least four word widgets once the version column shows, even though the
        // version and file texts are empty.
        if (version)
            QCOMPARE(row.findChildren<HubWord *>().size() >= 4, true);
    }

    void manageRowProgress()
    {
        // A reading is given but no progress fraction.
        HubManageRow::Fields f{QStringLiteral("DUST TAPE"), std::nullopt, QStringLiteral("DOWNLOADING 40%"),
                               KimbetTheme::textMid(), QString(), QString(), std::nullopt, QStringLiteral("1 MB/S")};
        HubManageRow row(f, {});
        row.resize(1000, 60);
        row.show();
        QVERIFY(!row.showsProgress()); // a reading alone draws no line
        // Setting a fraction of 0.4 is what turns the bar on.
        f.progress = 0.4;
        row.setFields(f);
        QVERIFY(row.showsProgress());
        QCOMPARE(row.shownReading(), QStringLiteral("1 MB/S"));
        QCoreApplication::processEvents();
        // With a reading the bar stops where the reading begins, 210 + 12 + 210 before the end.
        QTRY_COMPARE(row.progressBar()->geometry().right() + 1, 1000 - 210 - 12 - 210);
        // Without an accent the fill is brand.
        QTRY_VERIFY(row.progressBar()->shownFraction() > 0.39);
        const QImage picture = row.progressBar()->grab().toImage();
        // A pixel one in from the left edge lies inside a 40% fill, so it must carry the fill
        // color.
        QCOMPARE(picture.pixelColor(1, 0), KimbetTheme::brand());
        // Without the reading the bar takes the full 1000-pixel row width and the reading text is
        // cleared.
        f.reading.reset();
        row.setFields(f);
        QCoreApplication::processEvents();
        QTRY_COMPARE(row.progressBar()->width(), 1000);
        QCOMPARE(row.shownReading(), QString());
    }

    void manageRowActions()
    {
        int clicks = 0;
        HubManageRow::Fields f{QStringLiteral("PANDU"), QColor(Qt::green), QStringLiteral("NOT INSTALLED"),
                               KimbetTheme::textMid(), QStringLiteral("1.0.4"), QString(), std::nullopt, std::nullopt};
        // Each action gives a title, a kind, a text color, a disabled flag and a callback, in that
        // order.
        QList<HubManageRow::Action> actions{
            {QStringLiteral("OPEN FOLDER"), HubManageRow::Action::Kind::muted, KimbetTheme::textWhite(), false, [&clicks] { ++clicks; }},
            {QStringLiteral("RETRY"), HubManageRow::Action::Kind::button, QColor(), false, [&clicks] { clicks += 10; }}};
        HubManageRow row(f, actions);
        row.resize(1000, 45);
        row.show();
        QCOMPARE(row.actionTitles(), (QStringList{"OPEN FOLDER", "RETRY"}));
        QAbstractButton *retry = row.actionButton(QStringLiteral("RETRY"));
        QVERIFY(qobject_cast<HubRowAction *>(retry));
        // RETRY adds 10 while OPEN FOLDER adds 1, so a count of 10 proves that the button ran its
        // own callback and no other.
        retry->click();
        QCOMPARE(clicks, 10);
        // The same look with a new callback keeps the widget and runs the new one.
        actions[1].run = [&clicks] { clicks += 100; };
        row.setActions(actions);
        QCOMPARE(row.actionButton(QStringLiteral("RETRY")), retry);
        // The reused widget now runs the new callback: 10 + 100 = 110.
        retry->click();
        QCOMPARE(clicks, 110);
        // A disabled button is textLow, never hovers and does nothing.
        actions[1].isDisabled = true;
        // Disabling changes the look, so the row builds a new widget instead of reusing the old
        // one.
        row.setActions(actions);
        QCoreApplication::processEvents();
        auto *disabled = qobject_cast<HubRowAction *>(row.actionButton(QStringLiteral("RETRY")));
        QVERIFY(disabled && disabled != retry);
        QCOMPARE(disabled->textColor(), KimbetTheme::textLow());
        enter(disabled);
        QVERIFY(!disabled->isHovering());
        // A real mouse click on the disabled button must leave the count at 110.
        QTest::mouseClick(disabled, Qt::LeftButton);
        QCOMPARE(clicks, 110);
    }

    // Long words keep their natural width at every row width: the status
    // column and the action column widen, the name gives way.
    void manageRowWordsAreNotCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("820") << 820;
        QTest::newRow("1600") << 1600;
    }

    void manageRowWordsAreNotCut()
    {
        QFETCH(int, width);
        HubManageRow::Fields f{QStringLiteral("ORSEL SOUND BANK"), QColor(Qt::green),
                               QStringLiteral("DOWNLOADED ON FIRST LAUNCH"), KimbetTheme::textMid(), QString(), QString(),
                               std::nullopt, std::nullopt};
        QList<HubManageRow::Action> actions{
            {QStringLiteral("SHOW IN FOLDER"), HubManageRow::Action::Kind::muted, KimbetTheme::textWhite(), false, [] {}},
            {QStringLiteral("OPEN INSTALLER"), HubManageRow::Action::Kind::button, QColor(), false, [] {}}};
        HubManageRow row(f, actions);
        row.resize(width, 45);
        row.show();
        QCoreApplication::processEvents();
        // At 820 and 1600 alike, each button must get at least its size hint and end inside its
        // parent.
        for (const QString &title : {QStringLiteral("SHOW IN FOLDER"), QStringLiteral("OPEN INSTALLER")}) {
            QAbstractButton *b = row.actionButton(title);
            QVERIFY(b);
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(title));
            QVERIFY(b->geometry().right() < b->parentWidget()->width());
        }
        QAbstractButton *reveal = row.actionButton(QStringLiteral("SHOW IN FOLDER"));
        QAbstractButton *open = row.actionButton(QStringLiteral("OPEN INSTALLER"));
        // Expects a gap of exactly 24 pixels between the end of the first button and the start of
        // the second.
        QCOMPARE(open->x() - reveal->geometry().right() - 1, 24);
        HubWord *status = nullptr;
        // Finds the status word by its text, since the row exposes no accessor for it.
        for (HubWord *w : row.findChildren<HubWord *>())
            if (w->text() == f.status)
                status = w;
        QVERIFY(status);
        QVERIFY(status->width() >= status->sizeHint().width());
        // The status ends before the actions begin.
        QVERIFY(status->mapTo(&row, QPoint(status->width(), 0)).x() <= reveal->mapTo(&row, QPoint()).x());
    }

    void rowHoverUnderReducedMotion()
    {
        // With reduced motion on, hover changes take effect at once, which is why plain QCOMPARE
        // suffices here where other tests need QTRY.
        const hubtest::ReducedMotion motion(true);
        HubRowAction action(QStringLiteral("UPDATE"), false, [] {});
        action.show();
        QCOMPARE(action.textColor(), KimbetTheme::textHi());
        enter(&action);
        QCOMPARE(action.textColor(), KimbetTheme::brand());
        HubManageRow::Fields f{QStringLiteral("QUARLO"), std::nullopt, QStringLiteral("INSTALLED"),
                               KimbetTheme::statusOk(), QString(), QString(), std::nullopt, std::nullopt};
        HubManageRow row(f, {});
        row.resize(900, 45);
        row.show();
        // Hover is tracked on the main line, and entering it changes the whole row's ground color.
        enter(row.mainLine());
        QCOMPARE(row.groundColor(), KimbetTheme::sidebarActive());
    }

    void updateRowFraction_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total"); // -1 absent
        QTest::addColumn<double>("fraction"); // -1 none
        // The rows expect a fraction only when a total above zero is known, which rules out
        // dividing by zero.
        QTest::newRow("no transfer") << false << qint64(0) << qint64(-1) << -1.0;
        QTest::newRow("no total") << true << qint64(100) << qint64(-1) << -1.0;
        QTest::newRow("zero total") << true << qint64(100) << qint64(0) << -1.0;
        QTest::newRow("half") << true << qint64(50) << qint64(100) << 0.5;
        QTest::newRow("nothing yet") << true << qint64(0) << qint64(100) << 0.0;
        // 150 of 100 bytes is clamped to 1.0 rather than reported as 1.5.
        QTest::newRow("past total") << true << qint64(150) << qint64(100) << 1.0;
    }

    void updateRowFraction()
    {
        QFETCH(bool, present);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        // No progress value models an item that has no transfer at all; totalBytes is set only
        // when the row gives one.
        std::optional<DownloadProgress> progress;
        if (present) {
            DownloadProgress p;
            p.downloadedBytes = received;
            if (total >= 0)
                p.totalBytes = total;
            progress = p;
        }
        const std::optional<double> got = HubUpdateRow::fraction(progress);
        if (fraction < 0)
            QVERIFY(!got);
        else
            QCOMPARE(*got, fraction);
    }
    void keyValueRowWidth_data()
    {
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<bool>("wide");
        // The well's column is the outer width less 48; wide from 1160 outer.
        QTest::newRow("1159 still") << 1159 << false << false;
        QTest::newRow("1160 still") << 1160 << false << true;
        QTest::newRow("1159 scrolling") << 1159 << true << false;
        QTest::newRow("1160 scrolling") << 1160 << true << true;
        QTest::newRow("980 scrolling") << 980 << true << false;
        QTest::newRow("1600 scrolling") << 1600 << true << true;
    }

    // The row decides from the published well width, and whatever it decides
    // must fit the column that is actually laid out: the well's width less
    // its margins, whether the page scrolls or not (the scroll bar sits in
    // the right margin).
    void keyValueRowWidth()
    {
        QFETCH(int, outerWidth);
        QFETCH(bool, scrolls);
        QFETCH(bool, wide);
        WellRig rig(outerWidth, scrolls);
        QCOMPARE(rig.well.verticalScrollBar()->isVisible(), scrolls);
        // The column width the rows must match, as the data comment gives it.
        const int column = rig.well.width() - 48;
        // The 24-pixel left margin plus the column must fit inside the viewport, which narrows
        // when the scroll bar shows.
        QVERIFY(24 + column <= rig.well.viewport()->width());
        for (HubKeyValueRow *row : rig.rows) {
            QCOMPARE(row->isWide(), wide);
            QCOMPARE(row->width(), column);
            QVERIFY(row->showsLink());
            // The key word keeps 296 pixels at every width.
            QCOMPARE(row->keyWord()->width(), 296);
            const QRect link = row->link()->geometry();
            QVERIFY2(link.right() < row->width(), qPrintable(QString::number(link.right())));
            if (wide) {
                // In the wide layout the value is fixed at 480 pixels and the link starts right
                // after it, at 776.
                QCOMPARE(row->valueWord()->width(), 480);
                QCOMPARE(link.left(), 296 + 480);
            } else {
                // In the narrow layout the link is pinned to the row's right edge with at least 12
                // pixels of space after the value.
                QCOMPARE(link.right(), row->width() - 1);
                QVERIFY(link.left() - row->valueWord()->geometry().right() - 1 >= 12);
            }
        }
    }

    void keyValueRowFollowsResize()
    {
        // 1000 outer is below the 1160 threshold, 1300 is above it and 1100 is below again, so the
        // decision must be redone on every resize, in both directions.
        WellRig rig(1000, true);
        QVERIFY(!rig.rows.first()->isWide());
        rig.well.resize(1300, 600);
        QCoreApplication::processEvents();
        QVERIFY(rig.rows.first()->isWide());
        QCOMPARE(rig.rows.first()->valueWord()->width(), 480);
        rig.well.resize(1100, 600);
        QCoreApplication::processEvents();
        QVERIFY(!rig.rows.first()->isWide());
    }

    void keyValueRowLinkNeedsBoth_data()
    {
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("action");
        QTest::newRow("both") << true << true;
        QTest::newRow("title only") << true << false;
        QTest::newRow("action only") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void keyValueRowLinkNeedsBoth()
    {
        QFETCH(bool, title);
        QFETCH(bool, action);
        int clicks = 0;
        HubKeyValueRow::Action act;
        // A default-constructed action stays empty when the row has no callback.
        if (action)
            act = [&clicks] { ++clicks; };
        HubKeyValueRow row(QStringLiteral("ARTWORK CACHE"), QStringLiteral("ZERO KB"),
                           title ? std::optional<QString>(QStringLiteral("CLEAR")) : std::nullopt, act);
        row.resize(900, 46);
        row.show();
        // The link shows only when both a title and a callback are given.
        QCOMPARE(row.showsLink(), title && action);
        if (row.showsLink()) {
            row.link()->click();
            QCOMPARE(clicks, 1);
        }
        QCOMPARE(row.height(), 46); // the 45-point line and its hairline
    }

    void keyValueRowTexts()
    {
        HubKeyValueRow row(QStringLiteral("EMAIL"), QStringLiteral("NOT SIGNED IN"));
        QCOMPARE(row.keyWord()->text(), QStringLiteral("EMAIL"));
        QCOMPARE(row.valueWord()->text(), QStringLiteral("NOT SIGNED IN"));
        // The rows expect 1.44 points of tracking on the key and 0.26 on the value.
        QVERIFY(tracking(row.keyWord()->wordFont(), 1.44));
        QVERIFY(tracking(row.valueWord()->wordFont(), 0.26));
        QCOMPARE(row.keyWord()->color(), KimbetTheme::textMid());
        QCOMPARE(row.valueWord()->color(), KimbetTheme::textHi());
        // setValue updates the existing value word in place.
        row.setValue(QStringLiteral("DEV@KIMBET.TEST"));
        QCOMPARE(row.valueWord()->text(), QStringLiteral("DEV@KIMBET.TEST"));
    }

    void supportTargetTrailing_data()
    {
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("tracking");
        // An arrow trailing gets a 13-point font with no tracking; a word gets 11 points with 1.54
        // tracking.
        QTest::newRow("arrow") << QStringLiteral("\u2192") << 13.0 << 0.0;
        QTest::newRow("word") << QStringLiteral("OPEN") << 11.0 << 1.54;
    }

    void supportTargetTrailing()
    {
        QFETCH(QString, trailing);
        QFETCH(double, size);
        QFETCH(double, tracking);
        const QFont font = HubSupportTarget::trailingFont(trailing);
        QCOMPARE(font, KimbetTheme::mono(size, tracking));
        // The global qualifier reaches the helper function, which the local variable named
        // tracking would otherwise hide.
        QVERIFY(::tracking(font, tracking));
    }

    void supportTargetRuns()
    {
        int runs = 0;
        HubSupportTarget target(QStringLiteral("EMAIL SUPPORT"), QStringLiteral("SUPPORT@KIMBETDSP.COM"),
                                QStringLiteral("\u2192"), [&runs] { ++runs; });
        target.resize(800, 112);
        target.show();
        QCOMPARE(target.height(), 112);
        QCOMPARE(target.toolTip(), QStringLiteral("EMAIL SUPPORT"));
        // First a click at the centre of the 800 by 112 target, then one near its corner.
        QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(400, 56));
        QCOMPARE(runs, 1);
        // Anywhere inside the rectangle is the hit area.
        QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(runs, 2);
    }

    void supportTargetPressDims()
    {
        const hubtest::ReducedMotion motion(true);
        HubSupportTarget target(QStringLiteral("DOCS"), QString(), QStringLiteral("OPEN"), [] {});
        target.resize(600, 112);
        target.show();
        // A press dims the target to 0.7 opacity and a release brings it back to 1.0; QTRY waits
        // out any transition.
        QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(target.pressOpacity(), 0.7);
        QTest::mouseRelease(&target, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(target.pressOpacity(), 1.0);
    }

    void supportTargetHover_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }

    void supportTargetHover()
    {
        QFETCH(bool, reduced);
        // Built without a value and then set from the data row, so one body covers both the
        // animated and the reduced-motion case.
        hubtest::ReducedMotion motion;
        motion.setValue(reduced ? "1" : "0");
        HubSupportTarget target(QStringLiteral("DIAGNOSTIC LOG"), QStringLiteral("~/.LOCAL/STATE"),
                                QStringLiteral("OPEN"), [] {});
        target.resize(600, 112);
        target.show();
        // At rest the ground is fully transparent.
        QCOMPARE(target.groundColor().alpha(), 0);
        enter(&target);
        if (reduced) {
            // With reduced motion, hover progress jumps straight to 1; when animated it starts
            // below 1 and the ground color is awaited.
            QCOMPARE(target.hoverProgress(), 1.0);
            QCOMPARE(target.groundColor(), KimbetTheme::sidebarActive());
        } else {
            QVERIFY(target.hoverProgress() < 1.0);
            QTRY_COMPARE(target.groundColor(), KimbetTheme::sidebarActive());
        }
        const QImage picture = target.grab().toImage();
        // The grab must show the hover ground inside the target and the hairline color at the left
        // edge, halfway down.
        QCOMPARE(picture.pixelColor(300, 30), KimbetTheme::sidebarActive());
        QCOMPARE(picture.pixelColor(0, 56), KimbetTheme::hairline());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file,
// so its meta-object code must be compiled here.
HUB_TEST_WIDGETS_MAIN(TestManageParts)
#include "tst_manageparts.moc"
