// Renders every kit widget in each of its states to PNG files, so a person
// can look at them: <build>/gallery/ when CTest runs the test. The sheet
// "kit-sheet.png" puts them all on one page.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ui/HubButtons.h"
#include "ui/HubLoadingLibrary.h"
#include "ui/HubPageWell.h"
#include "ui/HubFactRow.h"
#include "ui/HubWords.h"
#include "ui/KimbetCheckbox.h"
#include "ui/KimbetGoogleMark.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetTheme.h"

namespace {

// Busy needs no handling in shoot(): the widget is handed in already showing its running title and
// disabled.
enum class State { Normal, Hover, Pressed, Disabled, Busy };

// Gives the file-name suffix: "HubPrimaryButton" in Hover is written as
// "HubPrimaryButton-hover.png".
QString stateName(State s)
{
    switch (s) {
    case State::Normal:
        return "normal";
    case State::Hover:
        return "hover";
    case State::Pressed:
        return "pressed";
    case State::Disabled:
        return "disabled";
    case State::Busy:
        return "busy";
    }
    return {};
}

// A synthetic enter event at (2, 2) in local, window and screen coordinates alike, sent straight
// to the widget so it takes on its hover look without a real pointer.
void hover(QWidget *w)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &enter);
}

} // namespace

// Slots run in declaration order. Each shot is saved as it is taken and kept in m_shots, and
// cleanupTestCase, which runs last, lays them all out on contact sheets.
class TestKimbetGallery : public QObject
{
    Q_OBJECT

private:
    // One grab under its file name, which joins the widget name to its state.
    struct Shot
    {
        QString name;
        QImage image;
    };
    QList<Shot> m_shots;
    QString m_folder;
    // Turned on in initTestCase, before any widget is made.
    hubtest::ReducedMotion m_motion;

    // Hosts the widget on the page ground with a margin, puts it in the
    // state, grabs it and writes the PNG.
    void shoot(const QString &name, QWidget *widget, State state, int width = -1,
               const std::function<void(QWidget *)> &prepare = {})
    {
        // The host lives on the stack and adopts the widget, so the widget is deleted when shoot()
        // returns; callers hand in a new widget each time and keep no pointer to it.
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, KimbetTheme::bgBase());
        host.setPalette(pal);
        auto *layout = new QHBoxLayout(&host);
        layout->setContentsMargins(16, 16, 16, 16);
        if (auto *box = qobject_cast<KimbetCheckbox *>(widget)) {
            box->setParent(&host); // a layout item does not adopt its widget
            // The checkbox joins the layout through its layout item rather than as a widget.
            layout->addItem(box->layoutItem());
        }
        else
            layout->addWidget(widget);
        // The given width is for the content; the 32 adds the two 16 px margins, so 360 makes a
        // 392 px host.
        if (width > 0)
            host.setFixedWidth(width + 32);
        host.show();
        host.adjustSize();
        // Layouts whose height depends on their width, such as wrapping text, get the height they
        // need at the fixed width rather than what adjustSize() chose.
        if (layout->hasHeightForWidth())
            host.setFixedHeight(layout->totalHeightForWidth(host.width()));
        // Lets showing and layout settle, so prepare and the state see the widget's final
        // geometry.
        QCoreApplication::processEvents();
        if (prepare)
            prepare(widget);
        QWidget *target = widget;
        // For a checkbox, hover, press and disable go to its box, not to the whole row.
        if (auto *box = qobject_cast<KimbetCheckbox *>(widget))
            target = box->box();
        switch (state) {
        case State::Normal:
        case State::Busy:
            break;
        case State::Hover:
            hover(target);
            break;
        case State::Pressed:
            hover(target);
            // Pressed at the widget's centre after hovering, as a real pointer would arrive.
            QTest::mousePress(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
            break;
        case State::Disabled:
            if (auto *box = qobject_cast<KimbetCheckbox *>(widget))
                box->setBoxEnabled(false);
            else
                widget->setEnabled(false);
            break;
        }
        // Lets the widget repaint for its new state before the grab.
        QCoreApplication::processEvents();
        const QImage image = host.grab().toImage();
        // Released only after the grab, so the image shows the held-down look.
        if (state == State::Pressed)
            QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        // Shots of one widget in several states share a name and differ only in the suffix.
        const QString file = name + "-" + stateName(state);
        QVERIFY(image.save(m_folder + "/" + file + ".png"));
        m_shots.append({file, image});
        host.hide();
    }

private slots:
    void initTestCase()
    {
        // States settle at once, so each grab shows the state's final look.
        m_motion.set(true);
        // artifactFolder supplies the output folder; the check below fails if it does not exist.
        m_folder = hubtest::artifactFolder("gallery");
        QVERIFY(QDir(m_folder).exists());
        qInfo("gallery PNGs: %s", qPrintable(m_folder));
    }

    void primaryButton()
    {
        for (State s : {State::Normal, State::Hover, State::Pressed, State::Disabled})
            shoot("HubPrimaryButton", new HubPrimaryButton("INSTALL"), s);
    }

    void outlineButtons()
    {
        const QList<std::pair<QString, HubOutlineButton::Tone>> tones = {
            {"neutral", HubOutlineButton::Tone::Neutral},
            {"danger", HubOutlineButton::Tone::Danger},
            {"brand", HubOutlineButton::Tone::Brand}};
        for (const auto &[word, tone] : tones) {
            for (State s : {State::Normal, State::Hover, State::Pressed, State::Disabled})
                shoot("HubOutlineButton-" + word, new HubOutlineButton("UNINSTALL", tone), s);
        }
    }

    void words()
    {
        shoot("HubSectionTag", new HubSectionTag("LIBRARY"), State::Normal);
        shoot("HubSectionTag-compact", new HubSectionTag("LIBRARY", std::nullopt, true), State::Normal);
        // The given widths make one trailing text fit and force the other to be cut.
        shoot("HubSectionTag-trailing", new HubSectionTag("UPDATES", QString("3 PENDING")), State::Normal, 360);
        shoot("HubSectionTag-trailing-cut", new HubSectionTag("UPDATES", QString("A TRAILING TEXT TOO LONG TO FIT")),
              State::Normal, 260);
        shoot("HubColumnTitle", new HubColumnTitle("VERSION"), State::Normal);
        shoot("HubStatusWord", new HubStatusWord("INSTALLED  \u00B7  1.4.2", KimbetTheme::statusOk()), State::Normal);
        // At 120 px the status word is too narrow for its text.
        shoot("HubStatusWord-cut", new HubStatusWord("UPDATE AVAILABLE  \u00B7  1.5.0", KimbetTheme::statusWarn()),
              State::Normal, 120);
        for (State s : {State::Normal, State::Hover, State::Pressed})
            shoot("HubLinkWord", new HubLinkWord("OPEN FOLDER"), s);
        for (State s : {State::Normal, State::Hover, State::Pressed})
            shoot("HubMutedWord", new HubMutedWord("SIGN OUT", KimbetTheme::statusError(), 13), s);
    }

    void actionButtons()
    {
        const QList<std::pair<QString, KimbetActionButton::Kind>> kinds = {
            {"primary", KimbetActionButton::Kind::Primary},
            {"neutral", KimbetActionButton::Kind::Neutral},
            {"buy", KimbetActionButton::Kind::Buy},
            {"danger", KimbetActionButton::Kind::Danger}};
        for (const auto &[word, kind] : kinds) {
            for (State s : {State::Normal, State::Hover, State::Pressed, State::Disabled})
                shoot("KimbetActionButton-" + word, new KimbetActionButton("SEND LOGIN CODE", kind), s);
        }
        // Busy: the running title, disabled.
        auto *busy = new KimbetActionButton("SENDING CODE...", KimbetActionButton::Kind::Primary);
        busy->setEnabled(false);
        // Shot as Busy, so it is saved as "KimbetActionButton-primary-busy" next to that kind's
        // other states.
        shoot("KimbetActionButton-primary", busy, State::Busy);
        for (State s : {State::Normal, State::Hover}) {
            auto *google = new KimbetActionButton("CONTINUE WITH GOOGLE", KimbetActionButton::Kind::Neutral);
            google->setMark(new KimbetGoogleMarkView(12), 10);
            google->setFullWidth(true);
            shoot("KimbetActionButton-fullwidth-mark", google, s, 360);
        }
        auto *waiting = new KimbetActionButton("WAITING FOR BROWSER...", KimbetActionButton::Kind::Neutral);
        waiting->setMark(new KimbetGoogleMarkView(12), 10);
        waiting->setFullWidth(true);
        waiting->setEnabled(false);
        // Same name as the full-width rows above, now in Busy after their Normal and Hover shots.
        shoot("KimbetActionButton-fullwidth-mark", waiting, State::Busy, 360);
    }

    void textButtons()
    {
        for (State s : {State::Normal, State::Hover})
            shoot("KimbetLinkText", new KimbetLinkText("RESEND CODE"), s);
        // At 200 px the title wraps, which takes the heightForWidth path in shoot().
        shoot("KimbetLinkText-wrapped", new KimbetLinkText("A LONG LINK TITLE THAT WRAPS ONTO A SECOND LINE"),
              State::Normal, 200);
        for (State s : {State::Normal, State::Hover}) {
            shoot("KimbetMutedTextButton", new KimbetMutedTextButton("USE ANOTHER EMAIL", false, KimbetTheme::textHi()), s);
            shoot("KimbetMutedTextButton-underline",
                  new KimbetMutedTextButton("Terms", true, KimbetTheme::textWhite()), s);
        }
    }

    void banners()
    {
        shoot("KimbetOfflineBanner", new KimbetOfflineBanner("Offline \u00B7 showing cached data", true), State::Normal, 520);
        shoot("KimbetOfflineBanner-noretry", new KimbetOfflineBanner("Could not reach the server", false),
              State::Normal, 520);
        shoot("KimbetOfflineBanner-two-lines",
              new KimbetOfflineBanner("The catalogue could not be loaded because the server answered with an "
                                      "error; the library shows what was saved on this computer the last time it "
                                      "was refreshed successfully",
                                      true),
              State::Normal, 360);
        // A server's whole error page as the message.
        shoot("KimbetOfflineBanner-error-page",
              new KimbetOfflineBanner("<html><head><title>502 Bad Gateway</title></head><body>"
                                          + QString("<p>The upstream server did not answer in time.</p>\n").repeated(20000)
                                          + "</body></html>",
                                      true),
              State::Normal, 520);
    }

    void progressCells()
    {
        // The fractions cover no value, both ends and a value past full.
        for (const auto &[word, fraction] : QList<std::pair<QString, std::optional<double>>>{
                 {"none", std::nullopt}, {"0", 0.0}, {"half", 0.5}, {"full", 1.0}, {"over", 1.25}}) {
            shoot("KimbetProgressCell-" + word, new KimbetProgressCell(fraction), State::Normal, 240);
        }
    }

    void checkboxes()
    {
        // Two checked states times four states give eight shots, each named by on or off plus the
        // state.
        for (bool on : {false, true}) {
            for (State s : {State::Normal, State::Hover, State::Pressed, State::Disabled}) {
                auto *box = new KimbetCheckbox("Send me product news and offers", KimbetTheme::brand(), "Newsletter");
                box->setOn(on);
                shoot(QString("KimbetCheckbox-") + (on ? "on" : "off"), box, s);
            }
        }
    }

    void googleMark()
    {
        shoot("KimbetGoogleMarkView-12", new KimbetGoogleMarkView(12), State::Normal);
        shoot("KimbetGoogleMarkView-40", new KimbetGoogleMarkView(40), State::Normal);
    }

    void loading()
    {
        for (const auto &[word, progress] : QList<std::pair<QString, double>>{{"0", 0.0}, {"half", 0.5}, {"full", 1.0}}) {
            auto *placeholder = new HubLoadingLibrary(progress, false);
            // Each placeholder gets the same fixed 480 x 300 size, so the progress shots can be
            // compared directly.
            placeholder->setFixedSize(480, 300);
            shoot("HubLoadingLibrary-" + word, placeholder, State::Normal);
        }
        auto *bare = new HubLoadingLibrary(0.3, true);
        bare->setFixedSize(480, 300);
        shoot("HubLoadingLibrary-bare", bare, State::Normal);
    }

    void factRows()
    {
        const QList<HubSpecCell> cells = {{"ITEMS", "12"}, {"INSTALLED", "9"}, {"UPDATES", "2"}};
        // The same 150 px cell minimum is used with ever longer values, at 600 px and then at 420
        // px, running from values that fit to values that together exceed the width.
        shoot("HubSpecRow-fits", new HubSpecRow(cells, 150), State::Normal, 600);
        const QList<HubSpecCell> wide = {{"ITEMS", "12"},
                                         {"INSTALLER FOLDER", "/home/user/Downloads/Kimbet Installers"},
                                         {"UPDATES", "2"}};
        shoot("HubSpecRow-borrowing", new HubSpecRow(wide, 150), State::Normal, 600);
        const QList<HubSpecCell> tooWide = {{"SAMPLE LIBRARY", "/home/user/Music/Kimbet/Sample Packs"},
                                            {"INSTALLER FOLDER", "/home/user/Downloads/Kimbet Installers"},
                                            {"LOG", "/home/user/.local/state/Kimbet Hub/Kimbet Hub.log"}};
        shoot("HubSpecRow-proportional", new HubSpecRow(tooWide, 150), State::Normal, 420);
    }

    void wellAndHairline()
    {
        auto *well = new HubPageWell;
        well->setFixedSize(420, 160);
        well->column()->addWidget(new HubSectionTag("SETTINGS"));
        well->column()->addSpacing(12);
        well->column()->addWidget(new HubHairline(1.0));
        well->column()->addSpacing(12);
        well->column()->addWidget(new HubSpecRow({{"VERSION", "0.1.0"}, {"BUILD", "1"}}, 150));
        well->column()->addSpacing(12);
        well->column()->addWidget(new HubHairline(0.5));
        shoot("HubPageWell", well, State::Normal);

        // Content taller than the well: the scroll indicator shows.
        auto *tall = new HubPageWell;
        tall->setFixedSize(420, 160);
        for (int i = 0; i < 12; ++i) {
            // Twelve word-and-hairline pairs, far more than a 160 px well can hold.
            tall->column()->addWidget(new HubStatusWord(QString("ROW %1").arg(i + 1), KimbetTheme::textHi()));
            tall->column()->addWidget(new HubHairline(1.0));
        }
        shoot("HubPageWell-scrolling", tall, State::Normal);
    }

    void crossfade()
    {
        // The crossfade builds its content from a key; here each key becomes a section tag showing
        // the key as text.
        auto build = [](const QVariant &key) -> QWidget * {
            return new HubSectionTag(key.toString());
        };
        auto *fade = new KimbetInkCrossfade(QString("TALVO"), build);
        shoot("KimbetInkCrossfade", fade, State::Normal, 200);
    }

    void cleanupTestCase()
    {
        // Contact sheets of about a dozen shots each, two times larger, each
        // under its name: "sheet-01.png", ...
        const int scale = 2;
        const int pageWidth = 1100;
        const QFont caption = KimbetTheme::mono(11, 0.5);
        int page = 0;
        // Shots go onto sheets in groups of twelve, and the last sheet takes what is left: with
        // 100 shots, 4.
        for (qsizetype first = 0; first < m_shots.size(); first += 12) {
            const qsizetype last = std::min(first + 12, m_shots.size());
            QList<QRect> places;
            int x = 0, y = 0, rowHeight = 0;
            for (qsizetype i = first; i < last; ++i) {
                const QImage &img = m_shots.at(i).image;
                int w = img.width() * scale;
                int h = img.height() * scale;
                // A shot that is wider than the page after doubling is shrunk to the page width,
                // keeping its shape: a 552 x 80 shot doubles to 1104 x 160 and is drawn 1100 x
                // 159.
                if (w > pageWidth) {
                    h = h * pageWidth / w;
                    w = pageWidth;
                }
                // A new row starts only when the current row already holds a shot, so a lone
                // full-width shot never leaves an empty row above it.
                if (x > 0 && x + w > pageWidth) {
                    x = 0;
                    y += rowHeight + 12;
                    rowHeight = 0;
                }
                // The 18 px above each image are kept for its caption.
                places.append(QRect(x, y + 18, w, h));
                x += w + 12;
                // The row's height includes the caption, so the next row starts below both.
                rowHeight = std::max(rowHeight, h + 18);
            }
            // The sheet is as tall as the rows placed on it, plus 4 px below the last.
            QImage sheet(pageWidth, y + rowHeight + 4, QImage::Format_RGB32);
            sheet.fill(QColor(60, 60, 60));
            QPainter p(&sheet);
            p.setFont(caption);
            p.setPen(Qt::white);
            for (qsizetype i = first; i < last; ++i) {
                const QRect at = places.at(i - first);
                // The point is the text's baseline, so placing it 5 px above the image puts the
                // caption in the space kept for it.
                p.drawText(at.topLeft() + QPoint(0, -5), m_shots.at(i).name);
                p.drawImage(at, m_shots.at(i).image);
            }
            p.end();
            // The page number is zero-padded to two digits, so the first sheet is "sheet-01.png".
            QVERIFY(sheet.save(m_folder + QString("/sheet-%1.png").arg(++page, 2, 10, QChar('0'))));
        }
    }
};

HUB_TEST_WIDGETS_MAIN(TestKimbetGallery)
#include "tst_kimbetgallery.moc"
