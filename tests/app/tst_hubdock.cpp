// The download dock while a transfer reports progress: a press on one of its
// words that lasts through a hundred progress reports still ends in its
// action, on the same widget, with real mouse events through the window.
#include <QApplication>
#include <QAbstractButton>
#include <QtTest>

#include "HubTestHome.h"
#include "app/HubDownloadDock.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"

namespace {

// Builds one active transfer for the fixed dock source. Each call gets a new random id, so two
// rows never share one. The row carries the given product id, name and status, an installer type
// and a starting progress of 0.1, which the held-press loop then raises by 0.008 per report.
DownloadTaskState transfer(const QString &id, const QString &name, DownloadTaskStatus status)
{
    DownloadTaskState row;
    row.id = QUuid::createUuid();
    row.productId = id;
    row.productName = name;
    row.type = QStringLiteral("Installer");
    row.status = status;
    row.progress = 0.1;
    return row;
}

// Runs what the event loop runs between two reports, deletions included.
void settle()
{
    // Posted events and timers run first. The DeferredDelete pass then removes widgets scheduled
    // with deleteLater, which processEvents alone leaves pending. A line the dock replaced is
    // therefore really gone, and a QPointer to it would read null at the next check.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestHubDock : public QObject
{
    Q_OBJECT

private slots:
    // Each row names how many transfers the source holds, the word pressed, the product whose line
    // carries it, and the one call the source must record after the release. With two transfers
    // the second product's line is the one pressed.
    void heldPressOutlastsProgress_data()
    {
        QTest::addColumn<int>("transfers");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("call");
        QTest::newRow("PAUSE") << 1 << "PAUSE" << "morvane" << "pause:morvane";
        QTest::newRow("CANCEL") << 1 << "CANCEL" << "morvane" << "cancel:morvane";
        QTest::newRow("PAUSE of an expanded line") << 2 << "PAUSE" << "pandu" << "pause:pandu";
    }

    void heldPressOutlastsProgress()
    {
        QFETCH(int, transfers);
        QFETCH(QString, word);
        QFETCH(QString, productId);
        QFETCH(QString, call);

        HubFixedDockSource source;
        source.active = {transfer(QStringLiteral("morvane"), QStringLiteral("Kimbet Morvane"), DownloadTaskStatus::downloading)};
        if (transfers > 1)
            source.active << transfer(QStringLiteral("pandu"), QStringLiteral("Kimbet Pandu"), DownloadTaskStatus::downloading);
        QWidget window;
        window.resize(980, 400);
        // The dock is a child of the window, so the window deletes it when the test ends. The
        // window, not the dock, is what the mouse events are sent to.
        auto *dock = new HubDownloadDock(nullptr, &source, &window);
        // The dock spans the window's width at its own size hint. The heightChanged connection
        // refits it whenever a report changes the height it wants, so the pressed word stays under
        // the same point.
        auto fit = [&] { dock->setGeometry(0, 0, window.width(), dock->sizeHint().height()); };
        connect(dock, &HubDownloadDock::heightChanged, &window, fit);
        fit();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();

        // The word on the transfer's line.
        QPointer<QAbstractButton> target;
        // A line is matched by its title, which is the product name upper-cased as the dock shows
        // it: entry 1 of the active list for the second product, entry 0 otherwise. The word is
        // the button on that line whose text equals the row's word.
        for (HubDockGridRow *line : dock->lines())
            if (line->content().title == source.active.value(productId == QLatin1String("pandu") ? 1 : 0).productName.toUpper())
                for (auto *button : line->findChildren<QAbstractButton *>())
                    if (button->text() == word)
                        target = button;
        QVERIFY(target);
        const QPoint at = target->mapTo(&window, target->rect().center());

        // Sent to the window handle in window coordinates, so the press reaches whatever widget
        // lies under the point, as a real press would.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(QGuiApplication::mouseButtons(), Qt::LeftButton);
        QVERIFY(target->isDown());
        // A hundred reports, each followed by a settle. At tick 100 the progress is 0.1 + 100 ×
        // 0.008 = 0.9, which the first line must show as 90%. The speed cycles from 1 to 7 MB/S
        // and the time left falls to 100 S.
        for (int tick = 1; tick <= 100; ++tick) {
            for (DownloadTaskState &row : source.active) {
                row.progress = 0.1 + tick * 0.008;
                row.speedText = QStringLiteral("%1 MB/S").arg(1 + tick % 7);
                row.remainingText = QStringLiteral("%1S LEFT").arg(200 - tick);
            }
            source.publish();
            settle();
        }
        QVERIFY2(target, "the pressed word was deleted while the button was held");
        QVERIFY(target->isDown());
        QCOMPARE(dock->lines().first()->content().percent, QStringLiteral("90%"));
        // Released on the same point. The call list must then hold exactly one entry, so a press
        // that was lost or ran twice while the lines were rebuilt fails here.
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        settle();
        QCOMPARE(source.calls, QStringList{call});
        if (word == QLatin1String("PAUSE")) {
            // Paused: the same word now offers RESUME.
            QVERIFY(target);
            QCOMPARE(target->text(), QStringLiteral("RESUME"));
        }
    }

    // A line that goes away while another is held waits for the release.
    void newLinesWaitForTheRelease()
    {
        // The second transfer is queued, so the dock opens on a summary line, and its CANCEL ALL
        // button is the one pressed.
        HubFixedDockSource source;
        source.active = {transfer(QStringLiteral("morvane"), QStringLiteral("Kimbet Morvane"), DownloadTaskStatus::downloading),
                         transfer(QStringLiteral("pandu"), QStringLiteral("Kimbet Pandu"), DownloadTaskStatus::queued)};
        QWidget window;
        window.resize(980, 400);
        auto *dock = new HubDownloadDock(nullptr, &source, &window);
        dock->setGeometry(0, 0, 980, dock->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Two transfers give the summary content.
        QCOMPARE(dock->content(), HubDownloadDock::Content::summary);
        QPointer<QAbstractButton> cancelAll;
        for (auto *button : dock->lines().first()->findChildren<QAbstractButton *>())
            if (button->text() == QLatin1String("CANCEL ALL"))
                cancelAll = button;
        QVERIFY(cancelAll);
        const QPoint at = cancelAll->mapTo(&window, cancelAll->rect().center());
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        // The queued transfer goes: the summary would give way to one line.
        source.active.removeLast();
        source.publish();
        settle();
        QVERIFY(cancelAll);
        // The held press keeps the summary in place although one transfer is left.
        QCOMPARE(dock->content(), HubDownloadDock::Content::summary);
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        settle();
        settle();
        // The queued transfer was already gone before the release, so CANCEL ALL reaches only the
        // running one.
        QCOMPARE(source.calls, QStringList{QStringLiteral("cancel:morvane")});
        // Cancelled without a completion card: the dock keeps its last line,
        // the remaining transfer's, until the shell takes it away.
        QCOMPARE(dock->content(), HubDownloadDock::Content::single);
        QCOMPARE(dock->lines().size(), 1);
        QCOMPARE(dock->lines().first()->content().title, QStringLiteral("KIMBET MORVANE"));
        // The cancel emptied the source's active list, so the source no longer asks for a dock
        // even though the dock still shows the line.
        QVERIFY(!HubDownloadDock::wantsDock(source));
    }
};

HUB_TEST_WIDGETS_MAIN(TestHubDock)
#include "tst_hubdock.moc"
