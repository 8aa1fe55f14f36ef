/*
 * Widget tests for HubSearchField and HubStoreCategoryRail. They build a 300×640 window with two
 * named sections plus a sample-pack list, then drive it with simulated clicks and keys. They check
 * the model's open, focus and search state, section heights of 54 px per visible row, and whether
 * closed sections let mouse events through. Screenshots are saved to the store artifact folder.
 * init() removes the stored open-section memory before each test, so open state does not carry
 * over.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "platform/UserDefaults.h"
#include "ui/HubSearchField.h"
#include "store/views/HubStoreCategoryRail.h"
#include "ui/KimbetTheme.h"

namespace {

// accentHex is only assigned when an accent is given, so other rows keep the Product default.
ProductItem item(const QString &id, const QString &name, ProductCategory category = ProductCategory::plugin,
                 const QString &accent = {})
{
    ProductItem row;
    row.product.id = id;
    row.product.name = name;
    row.product.category = category;
    if (!accent.isEmpty())
        row.product.accentHex = accent;
    return row;
}

// A stand-in for the store screen's rail row.
QWidget *plainRow(const ProductItem &item, QWidget *parent)
{
    // Shows the model's fallback short name in 12 pt mono with 16 px side margins.
    auto *label = new QLabel(HubStoreRailModel::fallbackShortName(item.product), parent);
    label->setContentsMargins(16, 0, 16, 0);
    label->setFont(KimbetTheme::mono(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KimbetTheme::textHi());
    label->setPalette(palette);
    return label;
}

void save(QWidget &widget, const QString &name)
{
    // Saves the widget's rendered pixels as a PNG named after the state under test.
    widget.grab().save(QDir(hubtest::artifactFolder("store")).filePath(name + ".png"));
}

} // namespace

class TestStoreRail : public QObject
{
    Q_OBJECT

private:
    QStringList m_selected;

    // The rail is parented to the frame, which owns it, so the raw `rail` pointer is valid only
    // while the returned frame lives. The sample-pack list appears under a "sample-packs" header.
    std::unique_ptr<QWidget> window(HubStoreCategoryRail *&rail, const std::optional<QString> &selected)
    {
        auto frame = std::make_unique<QWidget>();
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        frame->setPalette(palette);
        m_selected.clear();
        rail = new HubStoreCategoryRail(
            {{"synths", QStringLiteral("SYNTHS"),
              {item("morvane", "Kimbet Morvane", ProductCategory::plugin, "#FF5C38"), item("nimbra", "Kimbet Nimbra")}},
             {"fx", QStringLiteral("EFFECTS"), {item("tessel", "Kimbet Tessel", ProductCategory::plugin, "#38A0FF"),
                                               item("vostra", "Kimbet Vostra")}}},
            {item("quon", "QUON", ProductCategory::samplePack), item("dust-tape", "Dust Tape", ProductCategory::samplePack)},
            selected, &plainRow, [this](const QString &id) { m_selected << id; }, frame.get());
        rail->setGeometry(0, 0, 300, 640);
        frame->resize(300, 640);
        frame->show();
        // The window is made active so that key clicks reach the focused child.
        QApplication::setActiveWindow(frame.get());
        return frame;
    }

private slots:
    void init() { platform::UserDefaults::remove(HubStoreRailMemory::defaultsKey); }

    // A given height of 40 fixes the field's height. Focus is reset first so the spies count only
    // changes caused by the test.
    void searchField()
    {
        HubSearchField field(QString(), QStringLiteral("Search plugins"), 40.0);
        field.resize(300, 40);
        field.show();
        QApplication::setActiveWindow(&field);
        QCOMPARE(field.height(), 40);
        QVERIFY(!field.showsClearButton());
        // Showing the window may hand the first focusable widget the focus.
        field.setFocused(false);
        QVERIFY(!field.isFocused());
        QSignalSpy edited(&field, &HubSearchField::textEdited);
        QSignalSpy focused(&field, &HubSearchField::focusedChanged);
        save(field, "searchfield-empty");
        // A click on the padding left of the glyph focuses the text field.
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(4, 20));
        QVERIFY(field.isFocused());
        QVERIFY(field.lineEdit()->hasFocus());
        QCOMPARE(focused.count(), 1);
        // The border animates, so QTRY polls until it reaches the brand colour.
        QTRY_COMPARE(field.borderColor(), KimbetTheme::brand());
        QTest::keyClicks(field.lineEdit(), "m");
        QCOMPARE(edited.count(), 1);
        QVERIFY(field.showsClearButton());
        save(field, "searchfield-focused-text");
        // Clearing empties the text, emits textEdited with an empty string and hides the clear
        // button.
        QTest::mouseClick(field.clearButton(), Qt::LeftButton);
        QCOMPARE(field.text(), QString());
        QCOMPARE(edited.last().first().toString(), QString());
        QVERIFY(!field.showsClearButton());
        // Reduced motion: the border changes at once.
        {
            // Inside this scope the border must change synchronously, so a plain QCOMPARE is used
            // with no polling.
            const hubtest::ReducedMotion motion(true);
            field.setFocused(false);
            QCOMPARE(field.borderColor(), KimbetTheme::strokeSoft());
        }
        // With no height it takes its row's height.
        HubSearchField natural(QString(), QStringLiteral("x"));
        QVERIFY(natural.sizeHint().height() < 40);
        QVERIFY(natural.sizeHint().height() >= 12);
    }

    // Starting with "morvane" selected opens "synths" with two rows (108 px). "fx" stays at 0 and
    // lets mouse events through.
    void rendersAndKeys()
    {
        HubStoreCategoryRail *rail = nullptr;
        auto frame = window(rail, QStringLiteral("morvane"));
        QTest::qWait(50);
        save(*frame, "rail-open-selected");
        QVERIFY(rail->model()->isOpen("synths"));
        QCOMPARE(rail->rowsContainer("synths")->height(), 2 * 54);
        QCOMPARE(rail->rowsContainer("fx")->height(), 0);
        QVERIFY(rail->rowsContainer("fx")->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!rail->showsNoMatch());

        // Down in the search field focuses the first header.
        rail->searchField()->setFocused(true);
        QTest::keyClick(rail->searchField()->lineEdit(), Qt::Key_Down);
        QCOMPARE(rail->model()->focus(), std::optional(HubStoreRailModel::Focus::header("synths")));
        QVERIFY(rail->header("synths")->hasFocus());
        // Up on the first header returns to the field.
        QTest::keyClick(rail->header("synths"), Qt::Key_Up);
        QVERIFY(rail->searchField()->isFocused());
        QTest::keyClick(rail->searchField()->lineEdit(), Qt::Key_Down);
        // Down onto a row selects it.
        QTest::keyClick(rail->header("synths"), Qt::Key_Down);
        QCOMPARE(m_selected, QStringList{"morvane"});
        QVERIFY(rail->row("morvane")->hasFocus());
        QTest::keyClick(rail->row("morvane"), Qt::Key_Down);
        QCOMPARE(m_selected, (QStringList{"morvane", "nimbra"}));
        QTest::keyClick(rail->row("nimbra"), Qt::Key_Down);
        QVERIFY(rail->header("fx")->hasFocus());
        // Right opens the closed section and stores it; Return folds it again.
        QTest::keyClick(rail->header("fx"), Qt::Key_Right);
        QVERIFY(rail->model()->isOpen("fx"));
        // Opening by key also stores the section as open in HubStoreRailMemory.
        QCOMPARE(HubStoreRailMemory::open().value("fx"), true);
        QTRY_COMPARE(rail->rowsContainer("fx")->height(), 2 * 54);
        QVERIFY(!rail->rowsContainer("fx")->testAttribute(Qt::WA_TransparentForMouseEvents));
        save(*frame, "rail-two-open-focused");
        QTest::keyClick(rail->header("fx"), Qt::Key_Return);
        QVERIFY(!rail->model()->isOpen("fx"));
        // Closed at once for clicks, while the height still animates.
        QVERIFY(rail->rowsContainer("fx")->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(rail->rowsContainer("fx")->height(), 0);
        // A click on a header toggles it and takes focus.
        QTest::mouseClick(rail->header("sample-packs"), Qt::LeftButton);
        QVERIFY(rail->model()->isOpen("sample-packs"));
        QCOMPARE(rail->model()->focus(), std::optional(HubStoreRailModel::Focus::header("sample-packs")));
        QTRY_COMPARE(rail->rowsContainer("sample-packs")->height(), 2 * 54);
        save(*frame, "rail-packs-open");
    }

    // The rail starts with nothing selected, so every section is closed.
    void searching()
    {
        HubStoreCategoryRail *rail = nullptr;
        auto frame = window(rail, std::nullopt);
        save(*frame, "rail-closed");
        QCOMPARE(rail->rowsContainer("synths")->height(), 0);
        rail->searchField()->setFocused(true);
        // "ESS" hides every section without a match and opens fx, which shows one matching row (54
        // px).
        QTest::keyClicks(rail->searchField()->lineEdit(), "ESS");
        QCOMPARE(rail->model()->search(), QStringLiteral("ESS"));
        QVERIFY(rail->header("fx"));
        QVERIFY(!rail->header("synths"));
        QCOMPARE(rail->rowsContainer("fx")->height(), 54);
        save(*frame, "rail-searching");
        // Appending gives "ESSzzz", which matches nothing, so no headers remain and the no-match
        // state is shown.
        QTest::keyClicks(rail->searchField()->lineEdit(), "zzz");
        QVERIFY(rail->showsNoMatch());
        QVERIFY(!rail->header("fx"));
        save(*frame, "rail-no-match");
        // Both the line edit and the model's search are cleared. Sections then return to their
        // closed state, with synths at 0.
        rail->searchField()->lineEdit()->clear();
        rail->model()->setSearch(QString());
        QVERIFY(!rail->showsNoMatch());
        QCOMPARE(rail->rowsContainer("synths")->height(), 0);
    }
};

HUB_TEST_WIDGETS_MAIN(TestStoreRail)
#include "tst_storerail.moc"
