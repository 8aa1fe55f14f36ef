/*
 * Tests the store's side rail: HubShelfRotation's order and window are checked on small lists, and
 * HubStoreRailModel on a model built fresh by rail(). That model has two titled plugin groups and
 * two sample packs, a caption for one product, and a select callback that records ids in
 * m_selected. Which sections are open is stored through HubStoreRailMemory in user defaults, so
 * init removes that key before every test. Tests drive the model as a keyboard would: setSearch
 * narrows focusOrder, move steps the focus, and landing on a row calls select.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include "HubTestHome.h"
#include "platform/UserDefaults.h"
#include "store/HubShelfRotation.h"
#include "store/HubStoreRailModel.h"

using Focus = HubStoreRailModel::Focus;
using Result = HubStoreRailModel::KeyResult;

namespace {

// A named item with an optional day, ordered by HubShelfRotation::order in the order tests.
struct Dated
{
    QString name;
    std::optional<QDateTime> day;
    bool operator==(const Dated &) const = default;
};

// A catalogue row with id, name and category; plugin unless stated.
ProductItem item(const QString &id, const QString &name, ProductCategory category = ProductCategory::plugin)
{
    ProductItem row;
    row.product.id = id;
    row.product.name = name;
    row.product.category = category;
    return row;
}

QStringList names(const QList<Dated> &items)
{
    QStringList out;
    for (const auto &d : items)
        out << d.name;
    return out;
}

// Headers print as "h:" and every other kind as "r:", so a focus order compares as short strings
// such as "h:fx" or "r:vostra".
QString text(const Focus &f)
{
    return (f.kind == Focus::Kind::header ? "h:" : "r:") + f.id;
}

QStringList texts(const QList<Focus> &order)
{
    QStringList out;
    for (const auto &f : order)
        out << text(f);
    return out;
}

} // namespace

class TestHubStoreRail : public QObject
{
    Q_OBJECT

private:
    // Ids the model's select callback received; rail() clears it for each new model.
    QStringList m_selected;

    // Only "tessel" gets a caption, which lets the caption search row find it by a word missing
    // from its name.
    std::unique_ptr<HubStoreRailModel> rail()
    {
        auto model = std::make_unique<HubStoreRailModel>();
        model->setGroups({{"synths", QStringLiteral("SYNTHS"), {item("morvane", "Kimbet Morvane"), item("nimbra", "Kimbet Nimbra")}},
                          {"fx", QStringLiteral("EFFECTS"), {item("tessel", "Kimbet Tessel"), item("vostra", "Kimbet Vöstra")}}});
        model->setPacks({item("quon", "QUON", ProductCategory::samplePack), item("dust-tape", "Dust Tape", ProductCategory::samplePack)});
        model->setTexts({}, [](const Product &p) { return p.id == "tessel" ? QStringLiteral("GRANULAR DELAY") : QString(); });
        m_selected.clear();
        model->setSelect([this](const QString &id) { m_selected << id; });
        return model;
    }

private slots:
    // Removing the stored open map gives each test a model with no remembered choices.
    void init() { platform::UserDefaults::remove(HubStoreRailMemory::defaultsKey); }

    void order_data()
    {
        QTest::addColumn<QList<Dated>>("input");
        QTest::addColumn<QStringList>("expected");
        const QDateTime may1(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC);
        const QDateTime may3(QDate(2026, 5, 3), QTime(0, 0), Qt::UTC);
        // Dated items come first, latest day first, and C stays ahead of E since they share a day.
        // Undated items follow in their input order.
        QTest::newRow("mixed") << QList<Dated>{{"A", {}}, {"B", may1}, {"C", may3}, {"D", {}}, {"E", may3}}
                               << QStringList{"C", "E", "B", "A", "D"};
        QTest::newRow("no dates") << QList<Dated>{{"A", {}}, {"B", {}}, {"C", {}}} << QStringList{"A", "B", "C"};
        QTest::newRow("empty") << QList<Dated>{} << QStringList{};
    }

    void order()
    {
        QFETCH(QList<Dated>, input);
        QFETCH(QStringList, expected);
        const auto ordered = HubShelfRotation::order<Dated>(input, [](const Dated &d) { return d.day; });
        QCOMPARE(names(ordered), expected);
    }

    void window_data()
    {
        QTest::addColumn<int>("launch");
        QTest::addColumn<int>("itemCount");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected");
        // The window starts at the launch index modulo the item count: 7 % 5 = 2 gives item 2.
        // Later rows show wrapping past the end, a count above the size giving each item once, and
        // empty results for no items or a count of zero.
        QTest::newRow("one at 7") << 7 << 5 << 1 << QList<int>{2};
        QTest::newRow("two at 4 wraps") << 4 << 5 << 2 << QList<int>{4, 0};
        QTest::newRow("nine gives all") << 7 << 5 << 9 << QList<int>{2, 3, 4, 0, 1};
        QTest::newRow("empty list") << 3 << 0 << 2 << QList<int>{};
        QTest::newRow("count zero") << 3 << 5 << 0 << QList<int>{};
        QTest::newRow("launch 0") << 0 << 3 << 2 << QList<int>{0, 1};
    }

    void window()
    {
        QFETCH(int, launch);
        QFETCH(int, itemCount);
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        QList<int> items;
        for (int i = 0; i < itemCount; ++i)
            items << i;
        HubShelfRotation::setLaunchIndex(launch);
        QCOMPARE(HubShelfRotation::window(items, count), expected);
        // The launch index is static, so it is put back to 0 for later tests.
        HubShelfRotation::setLaunchIndex(0);
    }

    // The section holding the selected product opens by itself and others close, until the user
    // folds or opens one.
    void openFollowsSelection()
    {
        auto model = rail();
        QCOMPARE(model->selectedCategory(), std::nullopt);
        QVERIFY(!model->isOpen("synths"));
        model->setSelectedID(QStringLiteral("tessel"));
        QCOMPARE(model->selectedCategory(), std::optional<QString>("fx"));
        QVERIFY(model->isOpen("fx"));
        QVERIFY(!model->isOpen("synths"));
        model->setSelectedID(QStringLiteral("nimbra"));
        QVERIFY(!model->isOpen("fx"));
        QVERIFY(model->isOpen("synths"));
        // A folded section keeps the user's choice whatever the selection.
        model->toggle("synths");
        QVERIFY(!model->isOpen("synths"));
        // Only the section the user toggled is stored, and a new model reads that stored choice
        // back.
        QCOMPARE(HubStoreRailMemory::open(), (QHash<QString, bool>{{"synths", false}}));
        HubStoreRailModel again;
        QCOMPARE(again.openMap(), (QHash<QString, bool>{{"synths", false}}));
    }

    void packsWinTheSelectedCategory()
    {
        auto model = rail();
        auto groups = model->groups();
        // "quon" is both a pack and a synth row; as a pack it places the selection in
        // "sample-packs".
        groups[0].items.append(item("quon", "QUON"));
        model->setGroups(groups);
        model->setSelectedID(QStringLiteral("quon"));
        QCOMPARE(model->selectedCategory(), std::optional<QString>("sample-packs"));
        model->setSelectedID(QStringLiteral("unknown"));
        QCOMPARE(model->selectedCategory(), std::nullopt);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("order");
        // Whitespace alone is no search: every header shows, and no rows because nothing is
        // selected.
        QTest::newRow("blanks are no search") << "  \t " << QStringList{"h:synths", "h:fx", "h:sample-packs"};
        // The query is trimmed, and both sides are folded for case and accents before matching.
        QTest::newRow("accent and case blind") << QString::fromUtf8(" VÖST ") << QStringList{"h:fx", "r:vostra"};
        QTest::newRow("plain finds accented") << "vost" << QStringList{"h:fx", "r:vostra"};
        QTest::newRow("caption") << "granular" << QStringList{"h:fx", "r:tessel"};
        QTest::newRow("packs") << "tape" << QStringList{"h:sample-packs", "r:dust-tape"};
        // No match leaves an empty focus order and sets noMatch.
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, order);
        auto model = rail();
        model->setSearch(query);
        QCOMPARE(texts(model->focusOrder()), order);
        QCOMPARE(model->noMatch(), order.isEmpty());
        // The plugin count stays at the four plugin rows whatever the search; the two packs never
        // count.
        QCOMPARE(model->pluginCount(), 4);
    }

    void keys()
    {
        auto model = rail();
        model->setSelectedID(QStringLiteral("morvane"));
        QSignalSpy back(model.get(), &HubStoreRailModel::searchFocusRequested);
        // With "morvane" selected only the synths section is open, so its rows appear and the
        // other sections show as headers only.
        QCOMPARE(texts(model->focusOrder()),
                 (QStringList{"h:synths", "r:morvane", "r:nimbra", "h:fx", "h:sample-packs"}));
        // From the search field: the first entry.
        QCOMPARE(model->move(+1), Result::handled);
        QCOMPARE(text(*model->focus()), QStringLiteral("h:synths"));
        QVERIFY(m_selected.isEmpty()); // a header selects nothing
        QCOMPARE(model->move(+1), Result::handled);
        QCOMPARE(m_selected, QStringList{"morvane"});
        QCOMPARE(model->move(-1), Result::handled);
        // Up on the first entry returns to the search field.
        QCOMPARE(model->move(-1), Result::handled);
        QCOMPARE(model->focus(), std::nullopt);
        QCOMPARE(back.count(), 1);
        QVERIFY(model->searchFocused());
        // No focus and a step up: the last entry. Down on the last stays.
        QCOMPARE(model->move(-1), Result::handled);
        QCOMPARE(text(*model->focus()), QStringLiteral("h:sample-packs"));
        QCOMPARE(model->move(+1), Result::handled);
        QCOMPARE(text(*model->focus()), QStringLiteral("h:sample-packs"));
        // An empty order leaves the key alone.
        model->setSearch("zzz");
        // Ignored rather than handled, so the key is left for others.
        QCOMPARE(model->move(+1), Result::ignored);
    }

    void setOpenAndToggle()
    {
        auto model = rail();
        model->setSelectedID(QStringLiteral("morvane"));
        QSignalSpy toggled(model.get(), &HubStoreRailModel::toggled);
        // Right on an open header and Left on a closed one: nothing stored.
        model->setOpen("synths", true);
        model->setOpen("fx", false);
        QCOMPARE(toggled.count(), 0);
        QVERIFY(HubStoreRailMemory::open().isEmpty());
        // Return flips and stores.
        model->toggle("fx");
        QVERIFY(model->isOpen("fx"));
        QCOMPARE(HubStoreRailMemory::open(), (QHash<QString, bool>{{"fx", true}}));
        // During a search: Left stores closed but it shows open; Right stores nothing.
        model->setSearch("kimbet");
        model->setSearch("morv");
        // Closing during a search is stored, though the section still shows open.
        model->setOpen("synths", false);
        QVERIFY(model->isOpen("synths"));
        QCOMPARE(HubStoreRailMemory::open().value("synths", true), false);
        const auto before = HubStoreRailMemory::open();
        model->setOpen("synths", true);
        QCOMPARE(HubStoreRailMemory::open(), before);
        model->setSearch("");
        // Once the search is cleared, the stored closed state shows.
        QVERIFY(!model->isOpen("synths"));
    }

    void untitledGroup()
    {
        HubStoreRailModel model;
        // A group with no title gets no header, so its rows alone make the focus order and each
        // step selects the next row.
        model.setGroups({{"all", std::nullopt, {item("a", "Kimbet A"), item("b", "Kimbet B")}}});
        QCOMPARE(texts(model.focusOrder()), (QStringList{"r:a", "r:b"}));
        QStringList picked;
        model.setSelect([&](const QString &id) { picked << id; });
        model.move(+1);
        model.move(+1);
        QCOMPARE(picked, (QStringList{"a", "b"}));
    }

    void malformedMemory_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Stored values that are not a map of booleans: plain text, a map of text, and a list.
        QTest::newRow("text") << QVariant("open");
        QTest::newRow("map of text") << QVariant(QVariantMap{{"fx", "yes"}});
        QTest::newRow("list") << QVariant(QVariantList{true});
    }

    void malformedMemory()
    {
        QFETCH(QVariant, stored);
        platform::UserDefaults::setValue(HubStoreRailMemory::defaultsKey, stored);
        // A malformed stored value reads as no stored choices at all.
        QVERIFY(HubStoreRailMemory::open().isEmpty());
    }

    void folding()
    {
        // Folding lowercases and strips accents, the form search compares.
        QCOMPARE(HubStoreRailModel::folded(QString::fromUtf8("VÖSTRA Café")), QStringLiteral("vostra cafe"));
        Product p;
        p.name = "Kimbet Morvane";
        // For this two-word name the short name is the second word in capitals.
        QCOMPARE(HubStoreRailModel::fallbackShortName(p), QStringLiteral("MORVANE"));
    }
};

HUB_TEST_MAIN(TestHubStoreRail)
#include "tst_hubstorerail.moc"
