/*
 * Exercises the sample table across its whole surface: body words as the pack directory loads or
 * fails, head and row column line-up at many widths, the accessibility tree, sorting by heading
 * and menu, empty-state words, row texts, wave seeking, the appear task that fetches waveform
 * peaks, hover repaint counts, overflow menus, drags and entitlement. A typical test builds a
 * SamplesScreenState over the shared view model, puts a HubSampleTable on a page, calls refresh()
 * and then pokes the list view and compares what it reports. The pack directory, pack samples,
 * favourites and stored sort are shared singletons that carry over between tests, so tests start
 * with reset() or stage their own packs. Three helper classes at the top stand in for the row
 * actions or watch drags. waitUntil pumps the event loop while moving the test clock, so timed
 * coroutines can finish.
 */
#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ClientRig.h"
#include "DevBackend.h"
#include "TableRig.h"
#include "ui/HubOverlayMenu.h"
#include "core/APIError.h"
#include "core/Cancellation.h"
#include "core/HubNetwork.h"
#include "platform/UserDefaults.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/lists/HubSampleFilePromise.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubFetchRing.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/HubSampleAccessibility.h"
#include "samples/lists/HubSampleRowActions.h"
#include "samples/lists/HubSampleRowSlots.h"
#include "samples/lists/HubSampleRowView.h"
#include "samples/lists/HubSampleTable.h"
#include "samples/lists/HubSampleTableHead.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "ui/HubWords.h"

using namespace std::chrono_literals;
using hubtest::ViewModelRig;

namespace {

// What the row actions fill the slots with, reduced to what the table needs
// of it: a small mark per slot, a help text, and the overflow's menu request.
class RecordingSlots : public HubSampleRowSlots
{
public:
    // Draws a 6 by 6 square centred in the slot, but only for the status slot or for a slot under
    // the pointer. For a slot centred at (100, 20) the square spans 97 to 103 across and 17 to 23
    // down.
    void paintSlot(QPainter &painter, Slot slot, const QRectF &rect, const SampleRow &, bool hovered) const override
    {
        if (slot != Slot::status && !hovered)
            return;
        painter.fillRect(QRectF(rect.center().x() - 3, rect.center().y() - 3, 6, 6), KimbetTheme::textMid());
    }
    // Status reads Get, heart reads Favourite, and every other slot, overflow included, reads
    // More; rowCells and accessibleTree compare against these words.
    QString slotHelp(Slot slot, const SampleRow &) const override
    {
        return slot == Slot::status ? QStringLiteral("Get") : slot == Slot::heart ? QStringLiteral("Favourite")
                                                                                 : QStringLiteral("More");
    }
    // Records every click with its row id and page point, so a test can check which slot and row a
    // click reached and where it landed.
    void clickSlot(Slot slot, const SampleRow &row, const QPointF &pointInPage) override
    {
        clicks << std::make_pair(slot, row.id);
        lastPoint = pointInPage;
        // Only the overflow slot asks for a menu, and only when the base's onMenu callback is set.
        // The fixed anchor here is replaced from the click point, while the width of 220 passes
        // through, as overflowMenuRequests checks.
        if (slot == Slot::overflow && onMenu) {
            HubMenuRequest request;
            request.id = row.id;
            request.anchor = QRectF(1, 2, 3, 4);
            request.width = 220;
            onMenu(request);
        }
    }
    QMimeData *dragData(const SampleRow &row) override
    {
        dragged << row.id;
        return nullptr; // a drag without data does not start
    }
    // Returns an empty pixmap: this drag never starts, so it needs no ghost.
    QPixmap dragPixmap(const SampleRow &) override { return {}; }

    // Every slot click in order, as (slot, row id) pairs.
    QList<std::pair<Slot, QString>> clicks;
    QStringList dragged;
    // Page point of the latest click, compared with the viewport point mapped into the page.
    QPointF lastPoint;
};

// Slots whose drag carries a file promise under a ghost of a known size.
class PromisingSlots final : public RecordingSlots
{
public:
    // Each drag makes a new parentless file promise for the row's pack and path and hands it out
    // as the drag data. Only the latest promise is remembered.
    QMimeData *dragData(const SampleRow &row) override
    {
        dragged << row.id;
        promise = new HubSampleFilePromise(nullptr, row.packID, row.origin.path, QStringLiteral("x.wav"));
        return promise;
    }
    // A 220 by 44 ghost; the drag test expects this size back, with a hot spot 22 down, which is
    // half its height.
    QPixmap dragPixmap(const SampleRow &) override
    {
        QPixmap ghost(220, 44);
        ghost.fill(Qt::darkGray);
        return ghost;
    }

    // Guards the latest promise, so it reads null once whoever holds the data deletes it.
    QPointer<HubSampleFilePromise> promise;
};

// The drags a widget starts: each one's picture and hot spot as it was when
// the drag ended (read as the drag goes, or after, if it is kept).
class DragWatch final : public QObject
{
public:
    // Filters the source's events from construction, so a QDrag created as its child during a drag
    // is seen as soon as it is added.
    explicit DragWatch(QObject *source)
        : m_source(source)
    {
        source->installEventFilter(this);
    }

    // Catches drags that are still alive as direct children of the source, which is the case when
    // the drag object stays until the event loop turns. Does nothing once the source is gone.
    void read()
    {
        if (m_source)
            for (QDrag *drag : m_source->findChildren<QDrag *>(Qt::FindDirectChildrenOnly))
                note(drag);
    }

    // Set by the first drag noted, which also marks that a drag was seen at all.
    std::optional<QPoint> hotSpot;
    QSize picture;
    // Stays empty when the drag's data is not a file promise.
    std::optional<bool> promiseEnded;

protected:
    // Works in two stages: a child added to the source gets this filter too, and a QDrag about to
    // be deleted later is read before it goes, while its picture and data are still there.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && watched == m_source) {
            // Still being made: looked at as it goes.
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        } else if (event->type() == QEvent::DeferredDelete) {
            if (auto *drag = qobject_cast<QDrag *>(watched))
                note(drag);
        }
        // Never swallows an event, so the widget and the drag behave as they would without the
        // watch.
        return false;
    }

private:
    // Reads the first drag only; a later drag in the same test leaves the first one's values in
    // place.
    void note(QDrag *drag)
    {
        if (hotSpot)
            return;
        hotSpot = drag->hotSpot();
        picture = drag->pixmap().size();
        if (const auto *promise = qobject_cast<const HubSampleFilePromise *>(drag->mimeData()))
            promiseEnded = promise->hasEnded();
    }

    // Guarded, so read() after the source is destroyed finds nothing instead of touching a deleted
    // object.
    QPointer<QObject> m_source;
};

// Builds count rows for one pack, numbered from 1. Ids read pack-i, titles pad i to five digits
// (Take 00007), and the number after the path runs 80 + i mod 90, giving 81 … 169 and then 80. Odd
// rows are loops and even rows one-shots.
QList<SampleRow> manyRows(int count, const QString &pack = QStringLiteral("amber"))
{
    QList<SampleRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows << hubtest::tableRow(pack, QStringLiteral("%1-%2").arg(pack).arg(i), i,
                                  QStringLiteral("Take %1").arg(i, 5, 10, QLatin1Char('0')),
                                  QStringLiteral("Amber/Take %1.wav").arg(i), 80 + i % 90, QStringLiteral("Am"),
                                  i % 2 ? SampleForm::loop : SampleForm::oneShot, QStringLiteral("Drums"),
                                  QStringLiteral("wav"));
    return rows;
}

// Polls the condition every 5 ms until it holds or timeoutMs of wall time passes. When a test
// clock is given and something sleeps on it, each poll advances it by 100 ms, so coroutine waits
// on that clock finish without real waiting. The final check is returned, so a timeout yields
// false and the caller's QVERIFY fails.
bool waitUntil(const std::function<bool()> &condition, TestClock *clock = nullptr, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
        if (clock && clock->pendingSleeps() > 0)
            clock->advance(100ms);
    }
    return condition();
}

// Lets a test start appear without awaiting it. Row and services are taken by value, so they live
// in the coroutine frame. The flag is set only once the task completes, including after a
// cancellation, so done must outlive the task.
QCoro::Task<void> runAppear(SampleRow row, HubSampleRowView::AppearServices services,
                            std::shared_ptr<CancellationToken> token, bool *done)
{
    QCoro::Task<void> appearing = HubSampleRowView::appear(row, services, token);
    co_await std::move(appearing);
    *done = true;
}

// Counts overlapping matches too, since each search resumes one byte past the last match: aa in
// aaaa counts 3.
int countOf(const QByteArray &haystack, const QByteArray &needle)
{
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++n;
    return n;
}

// The column frame of a head title in row coordinates.
QRectF rowCell(const HubSampleRowView::Geometry &g, const QString &title)
{
    if (title == "#") return g.number;
    if (title == "SAMPLE") return g.name;
    if (title == "PACK") return g.pack;
    if (title == "BPM") return g.bpm;
    if (title == "KEY") return g.key;
    if (title == "LENGTH") return g.length;
    if (title == "WAVE") return g.waveCell;
    // Every other title, GET in practice, maps to the actions cell.
    return g.actions;
}

} // namespace

// One view model made in initTestCase serves every test except the two that make a rig of their
// own. The singletons it reads persist between tests, so test order matters and reset() restores
// the mixed packs.
class TestSampleTable : public QObject
{
    Q_OBJECT

    hubtest::ReducedMotion m_motion;
    ViewModelRig m_rig;
    // Points into m_rig, so it is valid from initTestCase for as long as the test object lives.
    HubViewModel *m_vm = nullptr;

    // Returns the shared state to a known start: no pack selected, no favourites, and the mixed
    // packs staged. The favourites are copied first because toggling each listed entry changes the
    // list being walked.
    void reset()
    {
        m_vm->setSelectedSamplePackID(std::nullopt);
        const QList<HubFavourite> entries = HubFavourites::shared().entries();
        for (const HubFavourite &favourite : entries)
            HubFavourites::shared().toggle(favourite.id, favourite.packID);
        hubtest::stagePacks(hubtest::mixedPacks());
    }

private slots:
    void initTestCase()
    {
        // Fades land at once: a repaint count is then a count per pointer move.
        m_motion.set(true);
        // The view model is made inside the rig and only borrowed here.
        m_vm = &m_rig.make();
    }

    // --- body -----------------------------------------------------------------

    void bodyFollowsDirectory()
    {
        // The scripted player stands in for playback; the state reads its rows from the shared
        // view model.
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        HubSampleTable table(&state);
        table.resize(900, 300);
        table.show();
        // Nothing asked yet: the directory loads with no pack.
        QCOMPARE(table.tableBody(), HubSampleTableBody::loading);
        QCOMPARE(table.shownWord(), QString("LOADING"));
        hubtest::savePng(table, "status-loading");

        // The backend is not running and nothing is cached.
        m_vm->ensurePackDirectory();
        // Waits on the shared directory itself first; the table's word follows once the
        // directory's state changes.
        QVERIFY(waitUntil([] { return HubPackDirectory::shared().state().kind == HubLoadState::Kind::unavailable; },
                          &m_rig.clock));
        QTRY_COMPARE(table.shownWord(), QString("CATALOGUE NOT AVAILABLE"));
        hubtest::savePng(table, "status-unavailable");

        // An empty live list is a loaded directory with nothing in it, which reads differently
        // from unavailable.
        HubPackDirectory::shared().apply({}, "live");
        QTRY_COMPARE(table.shownWord(), QString("NO PACKS YET"));
        hubtest::savePng(table, "status-no-packs");

        // Staging the mixed packs switches the body to the list, whose model then holds exactly
        // the rows the state computed.
        reset();
        QTRY_COMPARE(table.tableBody(), HubSampleTableBody::list);
        QTRY_VERIFY(table.tableModel()->rowCount() > 0);
        QCOMPARE(table.tableModel()->rowCount(), state.rows().size());
    }

    // --- columns ---------------------------------------------------------------

    void headAndRowsLineUp_data()
    {
        // Each row gives the view (an empty pack means all packs), the table width and the head
        // titles expected. In the all view, 500 shows only #, SAMPLE, LENGTH and GET; 560 adds
        // BPM, 640 KEY, 760 PACK and 816 WAVE. A pack page never shows PACK, and it shows WAVE at
        // 900 but not at 700.
        QTest::addColumn<QString>("pack");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("titles");
        const QStringList narrow{"#", "SAMPLE", "LENGTH", "GET"};
        QTest::newRow("all 500") << "" << 500 << narrow;
        QTest::newRow("all 560") << "" << 560 << QStringList{"#", "SAMPLE", "BPM", "LENGTH", "GET"};
        QTest::newRow("all 640") << "" << 640 << QStringList{"#", "SAMPLE", "BPM", "KEY", "LENGTH", "GET"};
        QTest::newRow("all 760") << "" << 760 << QStringList{"#", "SAMPLE", "PACK", "BPM", "KEY", "LENGTH", "GET"};
        const QStringList full{"#", "SAMPLE", "PACK", "BPM", "KEY", "LENGTH", "WAVE", "GET"};
        QTest::newRow("all 816") << "" << 816 << full;
        QTest::newRow("all 900") << "" << 900 << full;
        QTest::newRow("all 1200") << "" << 1200 << full;
        QTest::newRow("pack 700") << "amber" << 700 << QStringList{"#", "SAMPLE", "BPM", "KEY", "LENGTH", "GET"};
        QTest::newRow("pack 900") << "amber" << 900 << QStringList{"#", "SAMPLE", "BPM", "KEY", "LENGTH", "WAVE", "GET"};
        QTest::newRow("pack 1300") << "amber" << 1300 << QStringList{"#", "SAMPLE", "BPM", "KEY", "LENGTH", "WAVE", "GET"};
    }

    // Checks that each shown column starts at the same x in the head and in the first row, within
    // one point, with both mapped into table coordinates.
    void headAndRowsLineUp()
    {
        QFETCH(QString, pack);
        QFETCH(int, width);
        QFETCH(QStringList, titles);
        reset();
        if (!pack.isEmpty())
            m_vm->setSelectedSamplePackID(pack);
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        hubtest::DarkPage page;
        page.resize(width, 520);
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(0, 0, width, 520);
        RecordingSlots rowSlots;
        table->setRowSlots(&rowSlots);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        // The expected columns are computed from the same view and width, and the table and its
        // head must both agree with them.
        const HubSampleColumns cols(pack.isEmpty(), width);
        QCOMPARE(table->tableColumn(), cols);
        QCOMPARE(table->head()->columns(), cols);
        QCOMPARE(table->head()->shownTitles(), titles);
        HubSampleListView *list = table->listView();
        QVERIFY(list->tableModel()->rowCount() > 0);
        const QRect first = list->rowRect(0);
        // The geometry for the row's own width gives cell frames relative to the row's top-left,
        // hence the translation by rowOrigin below.
        const HubSampleRowView::Geometry g = list->rowView(0).geometry(first.width());
        const QPoint headOrigin = table->head()->mapTo(table, QPoint(0, 0));
        const QPoint rowOrigin = list->viewport()->mapTo(table, first.topLeft());
        for (const QString &title : titles) {
            const QRect head = table->head()->cellFrame(title).translated(headOrigin);
            const QRectF cell = rowCell(g, title).translated(rowOrigin);
            // GET is aligned on its right edge instead. QRect::right() is left + width − 1 while
            // QRectF::right() is left + width, hence the + 1: a head cell at x 900 and width 60
            // reports 959, and a row cell of the same span reports 960.
            if (title == "GET")
                QVERIFY2(std::abs(head.right() + 1 - cell.right()) <= 1, qPrintable(title));
            else
                QVERIFY2(std::abs(head.left() - cell.left()) <= 1,
                         qPrintable(QString("%1: head %2, row %3").arg(title).arg(head.left()).arg(cell.left())));
        }
        hubtest::savePng(page, QStringLiteral("columns-%1-%2").arg(pack.isEmpty() ? "all" : "pack").arg(width));
    }

    // --- accessibility ----------------------------------------------------------

    // A screen reader walks the table: the head's column titles, then one
    // row per sample named by it, with its facts and where its file stands.
    void accessibleTree()
    {
        reset();
        m_vm->setSelectedSamplePackID(QStringLiteral("amber"));
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        hubtest::DarkPage page;
        page.resize(1000, 520);
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(0, 0, 1000, 520);
        // Overrides only the status text: amber-02 reports a fetch at 0.42, and every other row
        // falls back to the status help, Get.
        struct FetchingSlots final : RecordingSlots
        {
            QString statusText(const SampleRow &row) const override
            {
                if (row.id == QLatin1String("amber-02"))
                    return HubFetchRing::accessibilityLabel(0.42);
                return slotHelp(Slot::status, row);
            }
        } rowSlots;
        table->setRowSlots(&rowSlots);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        HubSampleListView *list = table->listView();
        const int rows = list->tableModel()->rowCount();
        QVERIFY(rows > 2);

        // The list view itself answers as the table interface.
        QAccessibleInterface *tableFace = QAccessible::queryAccessibleInterface(list);
        QVERIFY(tableFace);
        QCOMPARE(tableFace->role(), QAccessible::Table);
        // Child 0 is the head row, so sample rows sit at 1 … rows and accessible child i is list
        // position i − 1, which is how keysAt is derived.
        QCOMPARE(tableFace->childCount(), rows + 1);
        QAccessibleInterface *head = tableFace->child(0);
        QVERIFY(head);
        QCOMPARE(head->role(), QAccessible::Row);
        QStringList headTitles;
        for (int i = 0; i < head->childCount(); ++i) {
            QCOMPARE(head->child(i)->role(), QAccessible::ColumnHeader);
            headTitles << head->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(headTitles, table->head()->shownTitles());

        QAccessibleInterface *keys = nullptr;
        int keysAt = -1;
        for (int i = 1; i < tableFace->childCount(); ++i) {
            QAccessibleInterface *row = tableFace->child(i);
            QVERIFY(row && row->isValid());
            QCOMPARE(row->role(), QAccessible::Row);
            QCOMPARE(row->parent(), tableFace);
            QCOMPARE(tableFace->indexOfChild(row), i);
            if (row->text(QAccessible::Name) == QLatin1String("Warm Keys Loop 92")) {
                keys = row;
                keysAt = i - 1;
            }
        }
        QVERIFY(keys);
        // A row has one child per cell title. Cells 1 and 3 must read what the row view shows for
        // pack and key, and the key must not be the empty dash.
        QCOMPARE(keys->childCount(), HubSampleAccessibility::cellTitles().size());
        QCOMPARE(keys->child(0)->text(QAccessible::Name), QStringLiteral("Warm Keys Loop 92"));
        QCOMPARE(keys->child(1)->text(QAccessible::Name), list->rowView(keysAt).packText());
        QCOMPARE(keys->child(3)->text(QAccessible::Name), list->rowView(keysAt).keyText());
        QVERIFY(keys->child(3)->text(QAccessible::Name) != QLatin1String("-"));
        QCOMPARE(keys->child(4)->text(QAccessible::Name), QStringLiteral("92"));
        // 0.42 passed through the fetch ring's label reads 42 percent, and the same words appear
        // in the row's description.
        QCOMPARE(keys->child(5)->text(QAccessible::Name), QStringLiteral("42 percent"));
        QCOMPARE(keys->child(5)->role(), QAccessible::Cell);
        QVERIFY2(keys->text(QAccessible::Description).contains(QStringLiteral("File 42 percent")),
                 qPrintable(keys->text(QAccessible::Description)));
        QVERIFY(!keys->rect().isEmpty());
        // Another row's file reads the slot's own words.
        QAccessibleInterface *other = tableFace->child(1);
        // If the first row happens to be the keys row, the second one is taken, so a different row
        // is compared.
        if (other == keys)
            other = tableFace->child(2);
        QCOMPARE(other->child(5)->text(QAccessible::Name), QStringLiteral("Get"));

        // A new row list drops the old rows' faces.
        m_vm->setSelectedSamplePackID(std::nullopt);
        table->refresh();
        QTRY_VERIFY(list->tableModel()->rowCount() != rows);
        // tableFace was taken before the change and still answers, now with the new row count plus
        // the head.
        QCOMPARE(tableFace->childCount(), list->tableModel()->rowCount() + 1);
    }

    // --- sort -------------------------------------------------------------------

    void sortChoices()
    {
        reset();
        // Clearing the stored sort lets restoreSort start from the default, popular.
        platform::UserDefaults::remove(HubSamplesSortMemory::defaultsKey);
        SamplesScreenState state(m_vm, nullptr);
        state.setTabState(HubSamplesTab::sounds);
        state.restoreSort();
        HubSampleTable table(&state);
        HubSampleTableHead *head = table.head();
        // The stored choice for the sounds view key, empty when nothing was written.
        const auto stored = [] { return HubSamplesSortMemory::stored(QStringLiteral("sounds")); };

        QCOMPARE(state.sort(), SamplesSort::popular);
        table.choose(SamplesSort::popular); // popular again: nothing at all
        QVERIFY(!stored());

        table.choose(SamplesSort::index);
        QCOMPARE(state.sort(), SamplesSort::index);
        QVERIFY(state.sortAscending());
        // An ascending heading shows ↑, a descending one ↓, and every other heading no mark.
        QCOMPARE(head->heading(SamplesSort::index)->mark(), std::optional<QString>("↑"));
        QCOMPARE(stored(), std::make_optional(std::make_pair(SamplesSort::index, true)));
        // Clicking the current heading flips the direction and stores the flip.
        head->heading(SamplesSort::index)->click();
        QVERIFY(!state.sortAscending());
        QCOMPARE(head->heading(SamplesSort::index)->mark(), std::optional<QString>("↓"));
        QCOMPARE(head->heading(SamplesSort::name)->mark(), std::nullopt);
        QCOMPARE(stored(), std::make_optional(std::make_pair(SamplesSort::index, false)));

        // A new heading starts ascending whatever the last direction.
        head->heading(SamplesSort::bpm)->click();
        QCOMPARE(state.sort(), SamplesSort::bpm);
        QVERIFY(state.sortAscending());
        QCOMPARE(head->heading(SamplesSort::bpm)->toolTip(), QString("Sort by bpm"));
        QCOMPARE(head->heading(SamplesSort::index)->toolTip(), QString("Sort by #"));

        // The menu: a heading row, six sorts, exactly one mark.
        const auto marks = [&table] {
            QStringList out;
            for (const HubMenuItem &item : table.sortMenuItems())
                if (item.mark)
                    out << item.id + "=" + *item.mark;
            return out;
        };
        const QList<HubMenuItem> items = table.sortMenuItems();
        // Seven items: the SORT BY heading and six sorts. marks() collects id=mark for each marked
        // item; a heading sort marks its direction with an arrow, while popular takes a check
        // mark.
        QCOMPARE(items.size(), 7);
        QCOMPARE(items[0].id, QString("heading-SORT BY"));
        QCOMPARE(items[0].role, HubMenuItem::Role::heading);
        QStringList ids, titles;
        for (const HubMenuItem &item : items.mid(1)) {
            ids << item.id;
            titles << item.title;
        }
        QCOMPARE(ids, QStringList({"sort-popular", "sort-index", "sort-name", "sort-bpm", "sort-key", "sort-length"}));
        QCOMPARE(titles, QStringList({"POPULAR", "PACK ORDER", "SAMPLE", "BPM", "KEY", "LENGTH"}));
        QCOMPARE(marks(), QStringList({"sort-bpm=↑"}));
        // items[1] is popular, the first entry after the heading.
        items[1].action(); // popular from the menu
        QCOMPARE(state.sort(), SamplesSort::popular);
        QCOMPARE(marks(), QStringList({"sort-popular=✓"}));
        QCOMPARE(stored(), std::make_optional(std::make_pair(SamplesSort::popular, true)));
        platform::UserDefaults::remove(HubSamplesSortMemory::defaultsKey);
        table.sortMenuItems()[1].action(); // popular while popular: stores nothing
        QVERIFY(!stored());

        // A pack page has no view key: the choice is made, not stored.
        m_vm->setSelectedSamplePackID(QString("amber"));
        QVERIFY(!state.sortViewKey());
        table.choose(SamplesSort::name);
        QCOMPARE(state.sort(), SamplesSort::name);
        // The whole defaults map stays empty, not just the sounds entry.
        QVERIFY(platform::UserDefaults::value(HubSamplesSortMemory::defaultsKey).toMap().isEmpty());
    }

    void sortControl()
    {
        reset();
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        state.setTabState(HubSamplesTab::sounds);
        hubtest::DarkPage page;
        page.resize(980, 680);
        // The page's size and origin are noted on the state; overflowMenuRequests shows the noted
        // page width feeding menu anchors.
        state.notePage(QSizeF(980, 680), QPointF(0, 0));
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(24, 12, 24, 0);
        auto *button = new HubSampleSortButton(&state);
        column->addWidget(button, 0, Qt::AlignRight);
        auto *table = new HubSampleTable(&state);
        column->addWidget(table, 1);
        HubMenuHost host(&page);
        // The host mirrors the state's menu: it opens whatever request the state holds and closes
        // when that request is cleared, so the menu can be driven from either side.
        QObject::connect(&state, &SamplesScreenState::menuChanged, &host, [&] {
            if (state.menu())
                host.open(*state.menu());
            else
                host.close();
        });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(button->currentWord(), QString("POPULAR"));
        QCOMPARE(button->toolTip(), QString("Sort the list"));
        QCOMPARE(button->height(), 40);
        QVERIFY(!button->isOpenLook());
        QCOMPARE(button->borderColor(), KimbetTheme::strokeSoft());
        QCOMPARE(button->groundColor().alpha(), 0);
        hubtest::savePng(*button, "sort-control-closed");

        // A click opens the sort menu anchored on the button's frame in page space and aligned to
        // its right, and the button switches to its open look.
        button->click();
        QVERIFY(state.menu());
        QCOMPARE(state.menu()->id, QString("sort"));
        QCOMPARE(state.menu()->width, 210.0);
        QVERIFY(state.menu()->alignsRight);
        QCOMPARE(state.menu()->anchor, HubMenuSpace::frameInPage(button));
        QCOMPARE(state.menu()->items.size(), 7);
        QVERIFY(button->isOpenLook());
        QCOMPARE(button->borderColor(), KimbetTheme::brand());
        QCOMPARE(button->groundColor(), QColor::fromRgbF(38 / 255.f, 40 / 255.f, 46 / 255.f, 0.85f));
        QVERIFY(host.isOpen());
        QApplication::processEvents();
        hubtest::savePng(page, "sort-menu-open");

        // A choice from the menu: BPM, then BPM again reverses.
        host.panel()->choose(4);
        QCOMPARE(state.sort(), SamplesSort::bpm);
        // The choice may already have closed the menu; either way the request is cleared before
        // the button is clicked again.
        if (state.menu())
            state.setMenu(std::nullopt);
        button->click();
        host.panel()->choose(4);
        QVERIFY(!state.sortAscending());
        // The button's word carries the arrow of a descending heading sort.
        QCOMPARE(button->currentWord(), QString("BPM  ↓"));
        state.setMenu(std::nullopt);
        hubtest::savePng(*button, "sort-control-bpm-down");

        // A press while open closes.
        button->click();
        QVERIFY(state.menu());
        button->click();
        QVERIFY(!state.menu());
    }

    // --- empty state ------------------------------------------------------------------

    void emptyWords_data()
    {
        // Each scenario names the setup, the headline, the detail under it (an empty string when
        // there is none) and whether a clear-all link is offered.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("a favourites") << "favourites" << "NOTHING IS FAVORITED YET"
                                      << "THE HEART ON ANY ROW PUTS IT HERE. FAVORITES ARE KEPT ON THIS COMPUTER." << false;
        QTest::newRow("b loading") << "loading" << "LOADING" << "" << true;
        QTest::newRow("c on this computer") << "onThisMac" << "NOTHING FROM THIS PACK IS ON THIS COMPUTER YET" << "" << true;
        QTest::newRow("d unreachable") << "unreachable" << "THE SAMPLE LIST COULD NOT BE REACHED"
                                       << "THE LAST LIST IN HAND IS STILL SHOWN WHERE THERE IS ONE." << true;
        QTest::newRow("e no match") << "noMatch" << "NO SAMPLE MATCHES THIS FILTER"
                                    << "CLEAR A FILTER TO WIDEN THE LIST." << true;
        // No filter is set: nothing to clear, the pack itself has no sound.
        QTest::newRow("empty pack, no filter") << "emptyPack" << "THIS PACK HAS NO SOUNDS" << "" << false;
        QTest::newRow("empty pack, a search") << "emptyPackSearch" << "NO SAMPLE MATCHES THIS FILTER"
                                              << "CLEAR A FILTER TO WIDEN THE LIST." << true;
    }

    void emptyWords()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, word);
        QFETCH(QString, detail);
        QFETCH(bool, clearAll);
        reset();
        auto packs = hubtest::mixedPacks();
        if (scenario == "favourites" || scenario == "loading") {
            // A third pack whose list was never asked for reads as loading.
            QList<SamplePackIndex> directory{packs[0].first, packs[1].first, hubtest::tablePack("cinder", "Cinder")};
            HubPackDirectory::shared().apply(directory, "live");
        }
        if (scenario.startsWith("emptyPack")) {
            // A pack listed with no sound at all.
            const SamplePackIndex hollow = hubtest::tablePack("hollow", "Hollow");
            HubPackDirectory::shared().apply({packs[0].first, packs[1].first, hollow}, "live");
            HubPackSamples::shared().apply({}, "hollow", "live");
            m_vm->setSelectedSamplePackID(QStringLiteral("hollow"));
        }
        SamplesScreenState state(m_vm, nullptr);
        HubSampleTable table(&state);
        table.resize(900, 260);
        // Only one setup applies. favourites switches the tab, onThisMac switches the source, and
        // every other scenario except emptyPack searches for a string that matches nothing, which
        // is how loading, unreachable, noMatch and emptyPackSearch become empty.
        if (scenario == "favourites")
            state.setTabState(HubSamplesTab::favorites);
        else if (scenario == "onThisMac")
            state.setSource(SamplesSource::onThisMac);
        else if (scenario != "emptyPack")
            state.setQuery("zzz-nothing");
        // Marking basalt unavailable on top of the empty search gives the unreachable words.
        if (scenario == "unreachable")
            HubPackSamples::shared().markUnavailable("basalt", "the server is down");
        table.show();
        table.refresh();
        QCOMPARE(table.tableBody(), HubSampleTableBody::empty);
        QCOMPARE(table.emptyWord(), word);
        // emptyDetail is optional; none compares equal to the empty string in the table data.
        QCOMPARE(table.emptyDetail().value_or(QString()), detail);
        QCOMPARE(table.shownWord(), word);
        QCOMPARE(table.shownDetail(), detail);
        QCOMPARE(table.showsClearAll(), clearAll);
        hubtest::savePng(table, "empty-" + scenario);
        // findChild takes the first HubLinkWord, the clear-all link; pressing it must leave the
        // state without any filter.
        if (clearAll) {
            table.findChild<HubLinkWord *>()->click();
            QVERIFY(!state.hasFilter());
        }
        // Undoes this row's pack selection and directory, so the next data row starts from the
        // usual packs.
        m_vm->setSelectedSamplePackID(std::nullopt);
        HubPackDirectory::shared().apply({packs[0].first, packs[1].first}, "live");
    }

    // --- rows --------------------------------------------------------------------------

    void rowCells()
    {
        reset();
        const auto packs = hubtest::mixedPacks();
        const QList<SampleRow> &amber = packs[0].second;
        const QList<SampleRow> &basalt = packs[1].second;
        const HubSampleColumns cols(true, 1000);
        hubtest::ScriptedPlayer player;

        // numberText pads to two digits without truncating: index 7 reads 07 and 123 reads 123. An
        // explicit number, 3 here, takes precedence over the row's index.
        SampleRow seven = amber[0];
        seven.index = 7;
        QCOMPARE(HubSampleRowView(seven, std::nullopt, cols, nullptr, true, false).numberText(), QString("07"));
        seven.index = 123;
        QCOMPARE(HubSampleRowView(seven, std::nullopt, cols, nullptr, true, false).numberText(), QString("123"));
        QCOMPARE(HubSampleRowView(seven, 3, cols, nullptr, true, false).numberText(), QString("03"));

        const HubSampleRowView kick(amber[0], 1, cols, &player.player, true, false);
        QCOMPARE(kick.bpmText(), QString("-"));
        QCOMPARE(kick.keyText(), QString("-"));
        QCOMPARE(kick.packText(), QString("AMBER ROOM"));
        QCOMPARE(kick.sublineWords(), QString("IN THE PACK  ·  DRUMS  ·  ONE SHOT  ·  wav"));
        QCOMPARE(kick.sublineColor(), KimbetTheme::textLow());
        QCOMPARE(kick.playHelp(), QString("Play one shot"));
        // basalt[0] has an empty key, which reads -, while its 128 shows in the BPM text.
        SampleRow emptyKey = basalt[0];
        QCOMPARE(HubSampleRowView(emptyKey, 1, cols, nullptr, true, false).keyText(), QString("-"));
        QCOMPARE(HubSampleRowView(emptyKey, 1, cols, nullptr, true, false).bpmText(), QString("128"));

        // Kinds: the upper-case WAV is a sound; preset, MIDI and text are not.
        const HubSampleRowView wav(amber[1], 2, cols, nullptr, true, false);
        QVERIFY(wav.hasSound());
        QCOMPARE(wav.playHelp(), QString("Play loop"));
        // Rows 2, 3 and 4 of amber are a preset, a MIDI and a text file. Each has no sound and its
        // own kind word, and gives the same glyph help both directly and through help().
        struct Kind { int at; const char *word; const char *help; };
        for (const Kind &k : {Kind{2, "PRESET", "This row is a preset, not a sound"},
                              Kind{3, "MIDI", "This row is a midi, not a sound"},
                              Kind{4, "FILE", "This row is a file, not a sound"}}) {
            const HubSampleRowView view(amber[k.at], 1, cols, nullptr, true, false);
            QVERIFY(!view.hasSound());
            QCOMPARE(view.kindWord(), QString(k.word));
            QCOMPARE(view.glyphHelp(), QString(k.help));
            QCOMPARE(view.help(HubSampleRowView::Area::glyph, nullptr), QString(k.help));
        }
        // An unknown form falls back to the general Play sample.
        SampleRow plain = amber[0];
        plain.form = SampleForm::unknown;
        QCOMPARE(HubSampleRowView(plain, 1, cols, nullptr, true, false).playHelp(), QString("Play sample"));

        // Not on the account, no preview, not here: cannot be heard.
        const HubSampleRowView locked(amber[5], 6, cols, &player.player, false, false);
        QVERIFY(locked.hasSound());
        QVERIFY(!locked.canBeHeard());
        QCOMPARE(locked.playHelp(), QString("This pack is not on your account"));
        // A store render: heard from its preview, no format in its subline.
        const HubSampleRowView render(basalt[1], 2, cols, &player.player, false, false);
        QVERIFY(render.hasSound());
        QVERIFY(render.canBeHeard());
        QCOMPARE(render.sublineWords(), QString("PREVIEW  ·  PADS  ·  LOOP"));

        // Once the file is here the subline says so, in the success colour.
        QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("amber", amber[5].origin.path), 0.5));
        HubPackContents::shared().noteOnDisk("amber", amber[5].origin.path);
        QVERIFY(locked.isHere());
        QVERIFY(locked.canBeHeard());
        QCOMPARE(locked.sublineWords(), QString("ON THIS COMPUTER  ·  BASS & 808  ·  ONE SHOT  ·  wav"));
        // The success colour at 80 % of its own alpha.
        QColor ok = KimbetTheme::statusOk();
        ok.setAlphaF(ok.alphaF() * 0.8f);
        QCOMPARE(locked.sublineColor(), ok);

        // Slot help comes from the row actions.
        RecordingSlots rowSlots;
        QCOMPARE(kick.help(HubSampleRowView::Area::overflow, &rowSlots), QString("More"));
        QCOMPARE(kick.help(HubSampleRowView::Area::heart, &rowSlots), QString("Favourite"));
        // An area without a slot gives no help.
        QCOMPARE(kick.help(HubSampleRowView::Area::name, &rowSlots), QString());
    }

    void entitlement()
    {
        reset();
        SamplesScreenState state(m_vm, nullptr);
        // Staged packs have no catalogue row: owned only while the directory loads.
        QVERIFY(HubSampleTableLogic::isEntitled(state, "amber", HubLoadState::Kind::loading));
        QVERIFY(!HubSampleTableLogic::isEntitled(state, "amber", HubLoadState::Kind::loaded));
        QVERIFY(!HubSampleTableLogic::isEntitled(state, "amber", HubLoadState::Kind::unavailable));
        // Pack ids match case-sensitively: AMBER is not amber.
        QVERIFY(!HubSampleTableLogic::isEntitled(state, "AMBER", HubLoadState::Kind::loading));
        QVERIFY(!HubSampleTableLogic::isEntitled(state, "nowhere", HubLoadState::Kind::loading));
    }

    void waveClickPlaysFromThere()
    {
        reset();
        const SampleRow row = hubtest::mixedPacks()[0].second[1]; // Warm Keys Loop, "Amber/Keys/…WAV"
        QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("amber", row.origin.path), 2.0));
        HubPackContents::shared().noteOnDisk("amber", row.origin.path);
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        // Index order keeps the rows in pack order.
        state.setSort(SamplesSort::index);
        hubtest::DarkPage page;
        page.resize(1020, 520);
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(0, 0, 1020, 520);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        HubSampleListView *list = table->listView();
        // At 1020 wide the wave cell is 260 points, the base for the seek arithmetic below.
        QCOMPARE(table->tableColumn().wave, 260.0);
        int at = -1;
        for (int i = 0; i < list->tableModel()->rowCount(); ++i)
            if (list->tableModel()->rowAt(i).id == row.id)
                at = i;
        QVERIFY(at >= 0);
        const QRect r = list->rowRect(at);
        const HubSampleRowView::Geometry g = list->rowView(at).geometry(r.width());
        // A click 65 points into the 260-point wave cell of a row not playing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(int(g.wave.left()) + 65, r.center().y()));
        QVERIFY(player.player.current());
        QCOMPARE(player.player.current()->id, row.id);
        QTRY_VERIFY(player.last);
        // 65 of 260 points is a quarter, and a quarter of the 2.0 tone written above is 500 ms,
        // the one seek expected.
        QTRY_COMPARE(player.last->seeks(), QList<qint64>({500}));
        // The current row: seeks in place.
        QVERIFY(list->rowView(at).clickWave(130));
        QCOMPARE(player.last->seeks(), QList<qint64>({500, 1000}));
        QTRY_VERIFY(!player.player.waveform().isEmpty());
        // While its row plays, the row shows the player's waveform bins.
        QCOMPARE(list->rowView(at).bins(), std::make_optional(player.player.waveform()));
        player.last->advanceTo(1000);
        QTest::qWait(80);
        hubtest::savePng(page, "row-playing");

        // A row that cannot be heard ignores the click.
        const SampleRow locked = hubtest::mixedPacks()[1].second[2]; // Vox Chop: not here, not owned
        int lockedAt = -1;
        for (int i = 0; i < list->tableModel()->rowCount(); ++i)
            if (list->tableModel()->rowAt(i).id == locked.id)
                lockedAt = i;
        // Neither the direct call nor a real click changes the current row, which stays the keys
        // row.
        QVERIFY(!list->rowView(lockedAt).canBeHeard());
        QVERIFY(!list->rowView(lockedAt).clickWave(65));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(lockedAt).center());
        QCOMPARE(player.player.current()->id, row.id);
        player.player.stop();
    }

    void currentRowShowsItsOwnBinsUntilThePlayerHasSome()
    {
        reset();
        const SampleRow row = hubtest::mixedPacks()[0].second[0];
        // Bins remembered for the row before it starts playing.
        const QList<float> own{0.1f, 0.9f, 0.4f};
        HubPackContents::shared().rememberBins(own, "amber", row.origin.path);
        hubtest::ScriptedPlayer player;
        QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("amber", row.origin.path), 1.0));
        player.player.play(row, 0);
        const HubSampleRowView view(row, 1, HubSampleColumns(true, 1000), &player.player, true, false);
        QVERIFY(view.isCurrent());
        // The player may already have its waveform by this point, so the check on the remembered
        // bins applies only in the gap before it does.
        if (player.player.waveform().isEmpty())
            QCOMPARE(view.bins(), std::make_optional(own));
        QTRY_VERIFY(!player.player.waveform().isEmpty());
        QCOMPARE(view.bins(), std::make_optional(player.player.waveform()));
        // Once stopped, the row is no longer current and falls back to its remembered bins.
        player.player.stop();
        QCOMPARE(view.bins(), std::make_optional(own));
    }

    // --- appear task ----------------------------------------------------------------------

    void appearTask()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        HubNetwork network(backend.baseUrl());
        HubPackContents contents;
        HubSamplePeaks peaks;
        peaks.setNetwork(&network);
        peaks.setContents(&contents);
        TestClock clock;
        // Every service here is local to the test, so the appear task runs against the dev backend
        // without the shared singletons.
        const HubSampleRowView::AppearServices services{&clock, &contents, &peaks};
        // Rows of pack quon; an empty peaks path leaves peaksURL unset, so the task looks for a
        // local file.
        const auto rowWith = [&](const QString &id, const QString &peaksPath) {
            SampleRow row = hubtest::tableRow("quon", id, 1, id, "QUON/" + id + ".wav");
            if (!peaksPath.isEmpty())
                row.peaksURL = backend.url(peaksPath);
            return row;
        };
        backend.output();

        // Leaves within 220 ms: asks nothing.
        {
            bool done = false;
            auto token = std::make_shared<CancellationToken>();
            runAppear(rowWith("quon-kick-01", "/media/peaks/quon/quon-kick-01.json"), services, token, &done);
            // 100 ms of test clock is still inside the 220 ms wait, so cancelling here ends the
            // task before it asks for anything.
            clock.advance(100ms);
            token->cancel();
            QTRY_VERIFY(done);
            // Pushing the clock well past 220 ms afterwards shows that no late request slips out.
            clock.advance(500ms);
            QTest::qWait(50);
            QVERIFY(!backend.output().contains("/media/peaks/"));
            QVERIFY(contents.binsByKey().isEmpty());
        }
        // Known bins, an empty list too: no wait, no load.
        {
            SampleRow row = rowWith("quon-kick-02", "/media/peaks/quon/quon-kick-02.json");
            contents.rememberBins({}, "quon", row.origin.path);
            bool done = false;
            runAppear(row, services, std::make_shared<CancellationToken>(), &done);
            // Finished without any await: remembered bins, even an empty list, count as known.
            QVERIFY(done);
            QCOMPARE(clock.pendingSleeps(), 0);
        }
        // Peaks that arrive: one request, bins remembered.
        {
            SampleRow row = rowWith("quon-kick-01", "/media/peaks/quon/quon-kick-01.json");
            bool done = false;
            runAppear(row, services, std::make_shared<CancellationToken>(), &done);
            QVERIFY(waitUntil([&] { return done; }, &clock));
            QVERIFY(HubSampleRowView::binsKnown(row, &contents));
            QCOMPARE(countOf(backend.output(), "GET /media/peaks/quon/quon-kick-01.json"), 1);
        }
        // Peaks that never come: the first ask and three re-checks, then quiet.
        {
            SampleRow row = rowWith("quon-missing", "/media/peaks/quon/quon-missing.json");
            bool done = false;
            const auto start = clock.elapsed();
            runAppear(row, services, std::make_shared<CancellationToken>(), &done);
            QVERIFY(waitUntil([&] { return done; }, &clock));
            QCOMPARE(countOf(backend.output(), "GET /media/peaks/quon/quon-missing.json"), 4);
            // Four GETs and at least 220 + 3 × 2000 = 6220 ms of test clock: the first ask after
            // the 220 ms wait, then three re-checks 2000 ms apart, with no sleep left pending.
            QVERIFY(clock.elapsed() - start >= 220ms + 3 * 2000ms);
            QCOMPARE(clock.pendingSleeps(), 0);
        }
        // No peaks address: the local file, read at 200 bins.
        {
            SampleRow row = rowWith("quon-local", QString());
            QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("quon", row.origin.path), 1.0));
            bool done = false;
            runAppear(row, services, std::make_shared<CancellationToken>(), &done);
            QVERIFY(waitUntil([&] { return done; }, &clock));
            // Read from the local file at 200 bins, with its length in seconds stored alongside.
            QCOMPARE(contents.bins("quon", row.origin.path).value_or(QList<float>()).size(), 200);
            QVERIFY(contents.seconds("quon", row.origin.path).has_value());
        }
        // A store render without peaks has no local candidates: nothing.
        {
            SampleRow row = hubtest::tableRow("quon", "quon-render", 1, "Render", QString());
            bool done = false;
            runAppear(row, services, std::make_shared<CancellationToken>(), &done);
            QVERIFY(waitUntil([&] { return done; }, &clock));
            QVERIFY(!HubSampleRowView::binsKnown(row, &contents));
        }
    }

    void listStartsAndCancelsTasksForRowsOnScreen()
    {
        // 3000 rows of one pack make a list far taller than the view.
        hubtest::stagePacks({{hubtest::tablePack("amber", "Amber Room"), manyRows(3000)}});
        SamplesScreenState state(m_vm, nullptr);
        state.setSort(SamplesSort::index);
        HubSampleTable table(&state);
        table.resize(1000, 600);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.refresh();
        HubSampleListView *list = table.listView();
        QCOMPARE(list->tableModel()->rowCount(), 3000);
        auto [first, last] = list->visibleRange();
        QCOMPARE(first, 0);
        // Exactly one appear task runs per visible row.
        QCOMPARE(list->appearTaskCount(), last - first + 1);
        const int onScreen = last - first + 1;
        // Scroll the whole list: the kept state never grows past the rows on screen.
        int most = 0;
        QScrollBar *bar = list->verticalScrollBar();
        // Steps by half a viewport, so every row passes through view on the way down.
        for (int value = 0; value <= bar->maximum(); value += list->viewport()->height() / 2) {
            bar->setValue(value);
            most = std::max(most, list->rowStateCount());
        }
        bar->setValue(bar->maximum());
        // The bound is five times the rows on screen plus a margin; it scales with the view, not
        // with the 3000 rows.
        QVERIFY2(most <= 5 * (onScreen + 1) + 8, qPrintable(QString::number(most)));
        std::tie(first, last) = list->visibleRange();
        QCOMPARE(last, 2999);
        QCOMPARE(list->appearTaskCount(), last - first + 1);
        // At the end the head has collapsed at least partly; back at the top it is fully open.
        QVERIFY(state.collapse()->fraction() > 0);
        bar->setValue(0);
        QCOMPARE(state.collapse()->fraction(), 0.0);
        // With the head open the list may scroll past its end by the slack.
        const int slack = int(std::lround(state.collapse()->slackAtRestIfResting(22, 12)));
        QCOMPARE(list->slackRoom(), slack);
        // The range is 3000 × 46 minus the viewport height plus the slack, so at the bottom the
        // last row can rise by the slack.
        QCOMPARE(bar->maximum(), 3000 * 46 - list->viewport()->height() + slack);
    }

    // --- pointer ------------------------------------------------------------------------------

    void hoverRepaintsTwoRowsAtMost()
    {
        hubtest::stagePacks({{hubtest::tablePack("amber", "Amber Room"), manyRows(60)}});
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        state.setSort(SamplesSort::index);
        state.setTabState(HubSamplesTab::sounds);
        HubSampleTable table(&state);
        table.resize(1000, 600);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.refresh();
        HubSampleListView *list = table.listView();
        QWidget *viewport = list->viewport();
        // The sound engine is readied when a hand reaches a sound, not when
        // the list is shown: a visit that plays nothing never loads it.
        QTest::mouseMove(table.window(), QPoint(2, 2));
        QApplication::processEvents();
        QVERIFY(!player.player.engineAsked());
        QTest::mouseMove(viewport, list->rowRect(0).center());
        QApplication::processEvents();
        // amber-1 is the first row in index order, and its pointer box now reports the pointer.
        QVERIFY(list->pointerBox("amber-1")->isHere());
        QVERIFY(player.player.engineAsked());
        // Each move repaints at most the row left and the row entered, even on the jump from 2 to
        // 7.
        for (int to : {1, 2, 7, 3}) {
            list->resetPaintedRows();
            QTest::mouseMove(viewport, list->rowRect(to).center());
            QApplication::processEvents();
            QTest::qWait(20);
            QVERIFY2(list->paintedRows() >= 1 && list->paintedRows() <= 2, qPrintable(QString::number(list->paintedRows())));
        }
        // Same row again: no repaint.
        list->resetPaintedRows();
        QTest::mouseMove(viewport, list->rowRect(3).center() + QPoint(5, 0));
        QApplication::processEvents();
        QCOMPARE(list->paintedRows(), 0);
        hubtest::savePng(table, "row-hovered");
        // Spies on amber-4's box, which sits at position 3 in ascending order, before the re-sort.
        QSignalSpy changed(list->pointerBox("amber-4"), &HubRowPointerBox::isHereChanged);
        // The hover follows the sample when the list is sorted the other way.
        table.choose(SamplesSort::index); // descending
        QApplication::processEvents();
        QVERIFY(list->pointerBox("amber-4")->isHere());
        // It stays marked without a change signal: the box follows the sample, not its position.
        QCOMPARE(changed.count(), 0);
    }

    void overflowMenuRequests()
    {
        reset();
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        state.setSort(SamplesSort::index);
        hubtest::DarkPage page;
        page.resize(1200, 700);
        // The page is declared as the menu space, and the table sits offset at 200,100, so
        // viewport and page coordinates differ.
        HubMenuSpace::declare(&page);
        state.notePage(QSizeF(1200, 700), QPointF(0, 0));
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(200, 100, 976, 560);
        RecordingSlots rowSlots;
        table->setRowSlots(&rowSlots);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        HubSampleListView *list = table->listView();
        // The centre of slot 2, the overflow slot, in viewport coordinates.
        const auto overflowAt = [&](int position) {
            const QRect r = list->rowRect(position);
            const HubSampleRowView::Geometry g = list->rowView(position).geometry(r.width());
            return (g.slot[2].translated(r.topLeft())).center().toPoint();
        };
        const QString first = list->tableModel()->rowAt(0).id;
        const QString third = list->tableModel()->rowAt(2).id;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, overflowAt(0));
        QCOMPARE(rowSlots.clicks.size(), 1);
        QCOMPARE(rowSlots.clicks.last().first, HubSampleRowSlots::Slot::overflow);
        QVERIFY(state.menu());
        QCOMPARE(state.menu()->id, first);
        const QPointF click = list->viewport()->mapTo(&page, overflowAt(0));
        QCOMPARE(rowSlots.lastPoint, click);
        // The anchor is rebuilt from the click: 36 by 24, centred vertically on the click's page
        // y, with its left edge 64 in from the page's 1200 width. The request's own anchor is
        // dropped, and its width of 220 is kept.
        QCOMPARE(state.menu()->anchor, QRectF(1200 - 64, click.y() - 12, 36, 24));
        QCOMPARE(state.menu()->width, 220.0);
        // The same row again closes; another row moves the menu there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, overflowAt(0));
        QVERIFY(!state.menu());
        // Reopening on the first row and then clicking the third moves the menu, with the same
        // vertical rule.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, overflowAt(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, overflowAt(2));
        QCOMPARE(state.menu()->id, third);
        const QPointF thirdClick = list->viewport()->mapTo(&page, overflowAt(2));
        QCOMPARE(state.menu()->anchor.y(), thirdClick.y() - 12);
        // The other two slots reach the row actions too.
        const QRect r = list->rowRect(1);
        const HubSampleRowView::Geometry g = list->rowView(1).geometry(r.width());
        // slot[1] is the heart.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.slot[1].translated(r.topLeft()).center().toPoint());
        QCOMPARE(rowSlots.clicks.last(), std::make_pair(HubSampleRowSlots::Slot::heart, list->tableModel()->rowAt(1).id));
        // A press that moves past the drag distance asks for the row's drag
        // instead of clicking.
        const int before = rowSlots.clicks.size();
        const QPoint from = list->rowRect(1).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        // Two points is under the drag distance, so no drag is asked for yet.
        QTest::mouseMove(list->viewport(), from + QPoint(2, 0));
        QVERIFY(rowSlots.dragged.isEmpty());
        // Built by hand with the left button in the buttons field, so the list sees a move while
        // the button is held.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(QApplication::startDragDistance() + 4, 0)),
                         list->viewport()->mapToGlobal(QPointF(from + QPoint(QApplication::startDragDistance() + 4, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QCOMPARE(rowSlots.dragged, QStringList({list->tableModel()->rowAt(1).id}));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from + QPoint(QApplication::startDragDistance() + 4, 0));
        // The release after the drag adds no click.
        QCOMPARE(rowSlots.clicks.size(), before);
        // Without a click position the request is stored as it came.
        state.setMenu(std::nullopt);
        HubMenuRequest plain;
        plain.id = "x";
        plain.anchor = QRectF(5, 6, 7, 8);
        HubSampleTableLogic::onMenu(state, plain, std::nullopt);
        QCOMPARE(state.menu()->anchor, QRectF(5, 6, 7, 8));
        state.setMenu(std::nullopt);
    }

    // The KEY column holds the longest key name whole in the row's own face
    // (its text ends a cell gap of 8 points before the next column), in the
    // list of every pack and of one pack, at any width that shows it.
    void keyColumnHoldsEveryKeyName()
    {
        const QFontMetricsF metrics(KimbetTheme::mono(11, 0.66));
        QStringList names;
        // Every sharp root in major and minor and every flat in minor; the widest of these by
        // advance is the one the column must hold.
        for (const QString &root : HubKeyName::sharpRoots())
            names << root + QStringLiteral(" major") << root + QStringLiteral(" minor");
        for (const QString &flat : HubKeyName::flatToSharp().keys())
            names << flat + QStringLiteral(" minor");
        double widest = 0;
        QString longest;
        for (const QString &name : std::as_const(names))
            if (metrics.horizontalAdvance(name) > widest) {
                widest = metrics.horizontalAdvance(name);
                longest = name;
            }
        // Three widths in each view: KEY must show at every one of them and leave 8 points after
        // both the widest name and A minor.
        for (bool allView : {true, false})
            for (double width : {700.0, 1000.0, 2400.0}) {
                const HubSampleColumns cols(allView, width);
                QVERIFY(cols.showsKey);
                QVERIFY2(widest + 8 <= cols.keyWidth(),
                         qPrintable(QStringLiteral("\"%1\" is %2 wide, the column %3")
                                        .arg(longest).arg(widest).arg(cols.keyWidth())));
                QVERIFY2(metrics.horizontalAdvance(QStringLiteral("A minor")) + 8 <= cols.keyWidth(),
                         qPrintable(QString::number(metrics.horizontalAdvance(QStringLiteral("A minor")))));
            }
    }

    // A press that moves off a row starts the drag the way a person sees it:
    // the ghost hangs from the pointer at its left edge, half its height
    // down, and a drop target still waiting for the promised file stops
    // waiting once the drag is over.
    void listDragHoldsTheGhostAndEndsThePromise()
    {
        reset();
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(m_vm, &player.player);
        state.setSort(SamplesSort::index);
        hubtest::DarkPage page;
        page.resize(1000, 520);
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(0, 0, 1000, 520);
        PromisingSlots rowSlots;
        table->setRowSlots(&rowSlots);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        HubSampleListView *list = table->listView();
        QVERIFY(list->tableModel()->rowCount() > 1);
        QWindow *window = page.windowHandle();
        // The press and the move go through the window: the press at the second row's centre in
        // page coordinates, the move 6 points past the drag distance.
        const QPoint from = list->viewport()->mapTo(&page, list->rowRect(1).center());
        const QPoint to = from + QPoint(QApplication::startDragDistance() + 6, 0);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // The drag runs inside the move (the offscreen platform ends it at
        // once); the drag object stays until the loop comes round again.
        DragWatch watch(list);
        QTest::mouseMove(window, to);
        QCOMPARE(rowSlots.dragged, QStringList({list->tableModel()->rowAt(1).id}));
        // Drags still kept as children are read too; note ignores all but the first.
        watch.read();
        QVERIFY2(watch.hotSpot, "no drag ran");
        QCOMPARE(watch.picture, QSize(220, 44));
        // 12 in from the left edge and 22 down, half of the 44-point ghost.
        QCOMPARE(*watch.hotSpot, QPoint(12, 22));
        // The promise had already ended by the time the drag was read.
        QCOMPARE(watch.promiseEnded, std::optional<bool>(true));
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        // The drag was no click: nothing plays.
        QVERIFY(!player.player.current());
    }

    // A pack not on the account may be played while the download history
    // loads (every catalogue pack counts as the account's until then); once
    // the history answers without it, its rows can no longer be played.
    void entitlementFollowsTheDownloadHistory()
    {
        reset();
        // A rig of its own, so its ledger can be held loading while its view model loads one
        // sample pack.
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product basalt;
        basalt.id = QStringLiteral("basalt");
        basalt.name = QStringLiteral("BASALT TAPES");
        basalt.latestVersion = QStringLiteral("1.0.0");
        basalt = basalt.withRawType(QStringLiteral("sample_pack"));
        // The download history stays loading, while load gets the basalt product and a failed
        // version-record result.
        rig.ledger.setState(HubLoadState::loading());
        hubtest::await(vm.load({basalt}, {}, HubFetchResult<HubVersionRecord>::failure(
                                                 std::make_exception_ptr(APIError::invalidResponse())),
                               false, {}));
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(&vm, &player.player);
        state.setSort(SamplesSort::index);
        hubtest::DarkPage page;
        page.resize(1000, 520);
        auto *table = new HubSampleTable(&state, &page);
        table->setGeometry(0, 0, 1000, 520);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();
        HubSampleListView *list = table->listView();
        int at = -1;
        for (int i = 0; i < list->tableModel()->rowCount(); ++i)
            if (list->tableModel()->rowAt(i).id == QLatin1String("basalt-03")) // Vox Chop, a pack file not here
                at = i;
        QVERIFY(at >= 0);
        // The pack must have a catalogue row; on failure the message lists the loaded product ids.
        bool listed = false;
        for (const SamplesPackEntry &entry : state.indexedPacks())
            listed = listed || (entry.id() == QLatin1String("basalt") && entry.item);
        QStringList ids;
        for (const ProductItem &item : vm.products())
            ids << item.product.id;
        QVERIFY2(listed, qPrintable(QStringLiteral("the pack has no catalogue row: ") + ids.join(QLatin1Char(','))));
        QVERIFY(list->rowView(at).canBeHeard());
        hubtest::savePng(page, "entitlement-history-loading");

        // An empty live history loads without basalt.
        rig.ledger.apply({}, QStringLiteral("live"));
        QCOMPARE(rig.ledger.state().kind, HubLoadState::Kind::loaded);
        QVERIFY(!list->rowView(at).canBeHeard());
        const QRect r = list->rowRect(at);
        // Clicks the row's play glyph, mapped through the viewport into page coordinates; nothing
        // may start playing.
        const QPointF glyph = list->rowView(at).geometry(r.width()).glyph.center() + r.topLeft();
        QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(&page, glyph.toPoint()));
        QVERIFY(!player.player.current());
        QApplication::processEvents();
        hubtest::savePng(page, "entitlement-history-loaded");
    }

    // --- against the dev backend ----------------------------------------------------------------

    void devBackendRows()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        // Signs in with the backend's fixed code, then waits up to 20000 ms of wall time for
        // products.
        vm.setEmail(QStringLiteral("dev@kimbet.test"));
        hubtest::await(vm.sendLoginCode());
        vm.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(vm.verifyLoginCode());
        QVERIFY(vm.session());
        QVERIFY(waitUntil([&] { return !vm.products().isEmpty(); }, &rig.clock, 20000));

        hubtest::ClientRig client(backend.baseUrl());
        // Loads the directory and then each listed pack's samples straight from the backend, one
        // pack at a time.
        HubPackDirectory::shared().apply(hubtest::await(client.client->getPackDirectory()), "live");
        for (const SamplePackIndex &pack : HubPackDirectory::shared().packs()) {
            QSignalSpy done(&HubPackSamples::shared(), &HubPackSamples::loadFinished);
            HubPackSamples::shared().ensureLoaded(pack.id, *client.client, true);
            QVERIFY(done.wait(20000));
        }
        hubtest::ScriptedPlayer player;
        SamplesScreenState state(&vm, &player.player);
        state.setSort(SamplesSort::index);
        // The real row actions fill the slots, as the page will have them.
        HubSampleRowActions actions(&state);
        hubtest::DarkPage page;
        page.resize(980, 680);
        state.notePage(QSizeF(980, 680), QPointF(0, 0));
        HubMenuSpace::declare(&page);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(24, 12, 24, 0);
        column->addWidget(new HubSampleSortButton(&state), 0, Qt::AlignRight);
        auto *table = new HubSampleTable(&state);
        column->addWidget(table, 1);
        // The entitlement callback holds the table through a QPointer. actions is declared before
        // page, so it outlives the table that the layout parents to page, and a late call then
        // reads false.
        QPointer<HubSampleTable> guard(table);
        actions.setEntitlement([guard](const QString &pack) { return guard && guard->isEntitled(pack); });
        table->setRowSlots(&actions);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        table->refresh();

        // The all view: the three packs' rows numbered 1, 2, 3, … in order.
        HubSampleTableModel *model = table->tableModel();
        // Three packs with 19 rows between them, numbered consecutively from 1 in the all view.
        QCOMPARE(model->rowCount(), 19);
        QSet<QString> packs;
        for (int i = 0; i < model->rowCount(); ++i) {
            packs.insert(model->rowAt(i).packID);
            QCOMPARE(model->numberAt(i), qint64(i + 1));
        }
        QCOMPARE(packs, QSet<QString>({"quon", "dust-tape", "low-orbit"}));
        QCOMPARE(table->listView()->rowView(0).numberText(), QString("01"));
        // A pack with a catalogue row is entitled unless its badge says not owned; a pack without
        // one never is.
        for (const SamplesPackEntry &entry : state.indexedPacks()) {
            const bool expected = entry.item ? vm.packBadge(*entry.item) != HubViewModel::HubPackBadge::notOwned
                                             : false;
            QCOMPARE(table->isEntitled(entry.id()), expected);
        }
        QTest::mouseMove(table->listView()->viewport(), table->listView()->rowRect(2).center());
        QApplication::processEvents();
        // A favourite marked through the actions repaints its row.
        actions.toggleFavourite(model->rowAt(0));
        QVERIFY(HubFavourites::shared().index().contains(model->rowAt(0).id));
        QApplication::processEvents();
        hubtest::savePng(page, "page-980x680");
        page.resize(1600, 1000);
        state.notePage(QSizeF(1600, 1000), QPointF(0, 0));
        QApplication::processEvents();
        hubtest::savePng(page, "page-1600x1000");

        // A pack page numbers rows by their own index, sorted by name too.
        vm.setSelectedSamplePackID(QString("quon"));
        table->choose(SamplesSort::name);
        table->refresh();
        QCOMPARE(model->rowCount(), 9);
        bool reordered = false;
        for (int i = 0; i < model->rowCount(); ++i) {
            QCOMPARE(model->numberAt(i), model->rowAt(i).index);
            // Turns true once any row's own index differs from its position, which shows the name
            // sort moved something.
            reordered = reordered || model->rowAt(i).index != i + 1;
            if (i > 0)
                QVERIFY(model->rowAt(i - 1).title.compare(model->rowAt(i).title, Qt::CaseInsensitive) <= 0);
        }
        QVERIFY(reordered);
        // The pack page uses pack-view columns.
        QCOMPARE(table->tableColumn().isAllView, false);
        QApplication::processEvents();
        hubtest::savePng(page, "page-pack-1600x1000");
        vm.setSelectedSamplePackID(std::nullopt);
    }
};

HUB_TEST_WIDGETS_MAIN(TestSampleTable)
#include "tst_sampletable.moc"
