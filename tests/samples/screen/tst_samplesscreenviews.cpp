#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "HubTestHome.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "ui/HubSearchField.h"
#include "ui/KimbetTheme.h"

namespace {

void save(QWidget &widget, const QString &name)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("kimbet-samplesscreen"));
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// An open head of a known natural height: a title and a few lines of facts.
QWidget *openHead(int height)
{
    auto *head = new QWidget;
    head->setAutoFillBackground(true);
    QPalette palette = head->palette();
    palette.setColor(QPalette::Window, QColor(24, 26, 30));
    head->setPalette(palette);
    auto *layout = new QVBoxLayout(head);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *word = new QLabel(QStringLiteral("SOUNDS"));
    word->setFont(KimbetTheme::face(QStringLiteral("Unbounded-SemiBold"), 56, KimbetTheme::FontDesign::Default));
    word->setStyleSheet(QStringLiteral("color: white"));
    layout->addWidget(word);
    auto *facts = new QLabel(QStringLiteral("SAMPLES  \u00B7  4 PACKS  \u00B7  19 SOUNDS"));
    facts->setFont(KimbetTheme::mono(11));
    facts->setStyleSheet(QStringLiteral("color: #9aa0aa"));
    layout->addWidget(facts);
    layout->addStretch();
    head->setFixedHeight(height);
    return head;
}

} // namespace

class TestSamplesScreenViews : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { HubHeaderCollapse::setLastTall(235); }

    void headAtFractions_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("stack");
        QTest::addColumn<double>("tallOpacity");
        QTest::addColumn<double>("bandOpacity");
        QTest::addColumn<int>("tallTop");
        QTest::addColumn<double>("follow");
        QTest::newRow("open") << 0.0 << 235.0 << 1.0 << 0.0 << 0 << 199.0;
        QTest::newRow("half") << 0.5 << 140.5 << 0.0 << 0.0 << -95 << 99.5;
        QTest::newRow("folded") << 1.0 << 46.0 << 0.0 << 1.0 << -189 << 0.0;
    }

    void headAtFractions()
    {
        QFETCH(double, fraction);
        QWidget page;
        page.resize(1600, 700);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        page.setPalette(palette);
        HubHeaderCollapse collapse;
        auto *head = new HubCollapsingHeader(&collapse, QStringLiteral("SAMPLES"), QStringLiteral("SOUNDS"),
                                             QStringLiteral("12 OF 19"), 22, 12, true, openHead(235), &page);
        auto *content = new QLabel(QStringLiteral("rail and list"));
        content->setAutoFillBackground(true);
        content->setStyleSheet(QStringLiteral("background: #30343c; color: white"));
        auto *follower = new HubCollapseFollower(&collapse, 22, 12, content, &page);
        QCOMPARE(collapse.tall(), 235.0);
        collapse.note(fraction * 189, 1000);
        QCOMPARE(collapse.fraction(), fraction);
        head->setGeometry(0, 0, 1600, head->height());
        follower->setGeometry(0, int(HubHeaderCollapse::compactHeight + 12), 1600, 500);
        page.show();
        QTEST(head->stackHeight(), "stack");
        QTEST(head->tallOpacity(), "tallOpacity");
        QTEST(head->bandOpacity(), "bandOpacity");
        QTEST(head->tallView()->y(), "tallTop");
        QTEST(follower->offset(), "follow");
        QCOMPARE(head->gap(), 22 - fraction * 10);
        QCOMPARE(head->height(), int(std::lround(head->stackHeight() + head->gap())));
        QCOMPARE(head->band()->height(), 46);
        save(page, QStringLiteral("head-%1").arg(int(fraction * 100)));
    }

    void headMeasuresWhileOpen()
    {
        HubHeaderCollapse collapse;
        QWidget *tall = openHead(260);
        HubCollapsingHeader head(&collapse, "S", "W", "T", 22, 12, false, tall);
        QCOMPARE(collapse.tall(), 260.0);
        QCOMPARE(HubHeaderCollapse::lastTall(), 260.0);
        collapse.note(100, 1000);
        tall->setFixedHeight(300); // folded: not measured
        QCoreApplication::processEvents();
        QCOMPARE(collapse.tall(), 260.0);
        collapse.note(0, 1000);
        QCOMPARE(collapse.tall(), 300.0);
    }

    void slackInset_data()
    {
        QTest::addColumn<double>("slack");
        QTest::addColumn<double>("inset");
        QTest::newRow("10.25 rounds up") << 10.25 << 10.5;
        QTest::newRow("10.2 rounds down") << 10.2 << 10.0;
        QTest::newRow("10.75 ties away") << 10.75 << 11.0;
    }

    void slackInset()
    {
        QFETCH(double, slack);
        QScrollArea area;
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(300, 300);
        area.show();
        HubScrollSlackInset inset(&area);
        inset.setSlack(slack);
        QTEST(inset.bottomInset(), "inset");
        QCOMPARE(inset.writes(), 1);
        inset.setSlack(slack + 0.01); // same half point: nothing written
        QCOMPARE(inset.writes(), 1);
        QCoreApplication::processEvents();
        // The bar ends above the inset.
        const int barBottom = area.verticalScrollBar()->geometry().bottom();
        QVERIFY(barBottom <= area.height() - int(inset.bottomInset()));
        // No scroll area: nothing happens.
        HubScrollSlackInset none(nullptr);
        none.setSlack(slack);
        QCOMPARE(none.writes(), 0);
    }

    void scrollAreaDrivesTheFold()
    {
        QScrollArea area;
        auto *list = new QWidget;
        list->setFixedSize(400, 2000);
        area.setWidget(list);
        area.resize(420, 500);
        area.show();
        QCoreApplication::processEvents();
        HubHeaderCollapse collapse;
        collapse.setTall(235);
        QList<std::pair<double, double>> reports;
        HubScrollObserver observer([&](double offset, double room) {
            reports.append({offset, room});
            collapse.note(offset, room);
        });
        observer.attach(&area);
        QCOMPARE(reports.size(), 1); // once when attached
        const double room = area.verticalScrollBar()->maximum();
        QVERIFY(room > 2 * 189);
        QCOMPARE(reports.first(), std::make_pair(0.0, room));
        area.verticalScrollBar()->setValue(94);
        QCOMPARE(collapse.fraction(), 94.0 / 189.0);
        area.verticalScrollBar()->setValue(400);
        QCOMPARE(collapse.fraction(), 1.0);
        HubScrollSlack slack(&collapse, 22, 12, &area);
        QCOMPARE(slack.inset()->bottomInset(), 0.0);
        area.verticalScrollBar()->setValue(0);
        QCOMPARE(collapse.fraction(), 0.0);
        QCOMPARE(slack.inset()->bottomInset(), 199.0);
        HubScrollSlackSpacer spacer(&collapse, 22, 12);
        QCOMPARE(spacer.height(), 199);
        // The list shrinks below twice the travel: the head stays open.
        list->setFixedSize(400, 500 + 300);
        QCoreApplication::processEvents();
        area.verticalScrollBar()->setValue(200);
        QCOMPARE(collapse.fraction(), 0.0);
        observer.attach(nullptr);
        const qsizetype before = reports.size();
        area.verticalScrollBar()->setValue(10);
        QCOMPARE(reports.size(), before);
    }

    void searchField()
    {
        // On the page's ground, as the samples page shows it: the well is
        // see-through.
        QWidget page;
        page.resize(400, 80);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        page.setPalette(palette);
        HubSearchField field(QString(), QStringLiteral("SEARCH SOUNDS"), 40.0, &page);
        field.setGeometry(20, 20, 360, 40);
        page.show();
        QApplication::setActiveWindow(&page);
        field.setFocused(false);
        QCOMPARE(field.height(), 40);
        QVERIFY(!field.showsClearButton());
        save(page, QStringLiteral("search-empty"));
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(3, 20)); // the padding
        QVERIFY(field.isFocused());
        QTRY_COMPARE(field.borderColor(), KimbetTheme::brand());
        save(page, QStringLiteral("search-focused"));
        QTest::keyClicks(field.lineEdit(), "k");
        QVERIFY(field.showsClearButton());
        QTest::keyClicks(field.lineEdit(), "ick");
        save(page, QStringLiteral("search-typed"));
        QTest::mouseClick(field.clearButton(), Qt::LeftButton);
        QCOMPARE(field.text(), QString());
        QVERIFY(!field.showsClearButton());
    }
};

HUB_TEST_WIDGETS_MAIN(TestSamplesScreenViews)
#include "tst_samplesscreenviews.moc"
