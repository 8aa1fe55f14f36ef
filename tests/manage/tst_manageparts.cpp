#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "HubTestHome.h"
#include "manage/HubKeyValueRow.h"
#include "manage/HubSupportTarget.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

namespace {

void enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}

bool tracking(const QFont &font, double expected)
{
    if (expected == 0.0)
        return font.letterSpacing() == 0.0;
    return font.letterSpacingType() == QFont::AbsoluteSpacing && std::fabs(font.letterSpacing() - expected) <= 1.0 / 64;
}

// A page well of the given outer width holding `rows` key/value rows, tall
// enough content that the well scrolls when `scrolls` is set.
struct WellRig
{
    HubPageWell well;
    QList<HubKeyValueRow *> rows;

    WellRig(int width, bool scrolls)
    {
        for (int i = 0; i < (scrolls ? 30 : 3); ++i) {
            auto *row = new HubKeyValueRow(QStringLiteral("INSTALLER FOLDER"), QStringLiteral("~/DOWNLOADS"),
                                           QStringLiteral("OPEN"), [] {});
            well.column()->addWidget(row);
            rows.append(row);
        }
        well.resize(width, 600);
        well.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestManageParts : public QObject
{
    Q_OBJECT

private slots:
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
    // must fit the column that is actually laid out, scroll bar included.
    void keyValueRowWidth()
    {
        QFETCH(int, outerWidth);
        QFETCH(bool, scrolls);
        QFETCH(bool, wide);
        WellRig rig(outerWidth, scrolls);
        QCOMPARE(rig.well.verticalScrollBar()->isVisible(), scrolls);
        const int column = rig.well.viewport()->width() - 48;
        for (HubKeyValueRow *row : rig.rows) {
            QCOMPARE(row->isWide(), wide);
            QCOMPARE(row->width(), column);
            QVERIFY(row->showsLink());
            QCOMPARE(row->keyWord()->width(), 296);
            const QRect link = row->link()->geometry();
            QVERIFY2(link.right() < row->width(), qPrintable(QString::number(link.right())));
            if (wide) {
                QCOMPARE(row->valueWord()->width(), 480);
                QCOMPARE(link.left(), 296 + 480);
            } else {
                QCOMPARE(link.right(), row->width() - 1);
                QVERIFY(link.left() - row->valueWord()->geometry().right() - 1 >= 12);
            }
        }
    }

    void keyValueRowFollowsResize()
    {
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
        if (action)
            act = [&clicks] { ++clicks; };
        HubKeyValueRow row(QStringLiteral("ARTWORK CACHE"), QStringLiteral("ZERO KB"),
                           title ? std::optional<QString>(QStringLiteral("CLEAR")) : std::nullopt, act);
        row.resize(900, 46);
        row.show();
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
        QVERIFY(tracking(row.keyWord()->wordFont(), 1.44));
        QVERIFY(tracking(row.valueWord()->wordFont(), 0.26));
        QCOMPARE(row.keyWord()->color(), KimbetTheme::textMid());
        QCOMPARE(row.valueWord()->color(), KimbetTheme::textHi());
        row.setValue(QStringLiteral("DEV@KIMBET.TEST"));
        QCOMPARE(row.valueWord()->text(), QStringLiteral("DEV@KIMBET.TEST"));
    }

    void supportTargetTrailing_data()
    {
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("tracking");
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
        QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(400, 56));
        QCOMPARE(runs, 1);
        // Anywhere inside the rectangle is the hit area.
        QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(runs, 2);
    }

    void supportTargetPressDims()
    {
        qputenv("HUB_REDUCE_MOTION", "1");
        HubSupportTarget target(QStringLiteral("DOCS"), QString(), QStringLiteral("OPEN"), [] {});
        target.resize(600, 112);
        target.show();
        QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(target.pressOpacity(), 0.7);
        QTest::mouseRelease(&target, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(target.pressOpacity(), 1.0);
        qunsetenv("HUB_REDUCE_MOTION");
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
        if (reduced)
            qputenv("HUB_REDUCE_MOTION", "1");
        else
            qputenv("HUB_REDUCE_MOTION", "0");
        HubSupportTarget target(QStringLiteral("DIAGNOSTIC LOG"), QStringLiteral("~/.LOCAL/STATE"),
                                QStringLiteral("OPEN"), [] {});
        target.resize(600, 112);
        target.show();
        QCOMPARE(target.groundColor().alpha(), 0);
        enter(&target);
        if (reduced) {
            QCOMPARE(target.hoverProgress(), 1.0);
            QCOMPARE(target.groundColor(), KimbetTheme::sidebarActive());
        } else {
            QVERIFY(target.hoverProgress() < 1.0);
            QTRY_COMPARE(target.groundColor(), KimbetTheme::sidebarActive());
        }
        const QImage picture = target.grab().toImage();
        QCOMPARE(picture.pixelColor(300, 30), KimbetTheme::sidebarActive());
        QCOMPARE(picture.pixelColor(0, 56), KimbetTheme::hairline());
        qunsetenv("HUB_REDUCE_MOTION");
    }
};

HUB_TEST_WIDGETS_MAIN(TestManageParts)
#include "tst_manageparts.moc"
