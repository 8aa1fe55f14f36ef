/*
 * Checks the product page that OrselScreen builds, together with its banner, eye shape and expert
 * section, by laying each out at set widths, comparing geometry and texts, and saving pictures
 * through the FeatureShots helpers. Page tests build a HubViewModel through ViewModelRig, load a
 * version record made by orselRecord, and then construct the screen against that model.
 * setStatusForTesting lets one loaded model show every install state, and cleanup clears that
 * override and HubOrsel::release after each test so nothing carries into the next. One test signs
 * in against the local DevBackend and runs a real download, and KeepingLauncher catches the
 * installer path instead of opening it.
 */
#include <QApplication>
#include <QtTest>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScrollBar>

#include "DevBackend.h"
#include "FeatureShots.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "../state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "ui/HubDockSource.h"
#include "app/HubShellView.h"
#include "downloads/HubOrsel.h"
#include "ui/HubParagraph.h"
#include "features/OrselExpertBanner.h"
#include "features/OrselExpertSection.h"
#include "features/OrselScreen.h"
#include "ui/HubKeyValueRow.h"
#include "ui/HubSupportTarget.h"
#include "platform/InstallerLauncher.h"
#include "store/views/HubFilmViews.h"
#include "ui/HubButtons.h"
#include "ui/HubPageWell.h"

using hubtest::ViewModelRig;
using Case = HubProductStatus::Case;

namespace {

// Keeps downloaded installers to itself.
class KeepingLauncher final : public platform::InstallerLauncher
{
public:
    // Records the path and reports it as accepted without launching anything, so the install test
    // can check which file reached the launcher.
    Opened open(const QString &path) override
    {
        opened.append(path);
        Opened o;
        o.accepted = true;
        return o;
    }
    // The paths handed to open, in call order; installAgainstDevBackend waits until this is
    // non-empty.
    QStringList opened;
};

// The fraction goes both into the install case and into the overall progress, so
// status(Case::downloading, 0.42) carries 0.42 in both places and the page reads DOWNLOADING 42%.
HubProductStatus status(Case kind, std::optional<double> fraction = std::nullopt, bool update = false,
                        bool comingSoon = false)
{
    HubProductStatus s;
    s.install = {kind, fraction, update};
    s.progress = fraction;
    s.comingSoon = comingSoon;
    return s;
}

// The page at a well width: the screen is the well plus its two margins.
void showAt(OrselScreen &screen, int wellWidth, int height = 900)
{
    // The window's ground, as the shell gives its screens.
    QPalette palette = screen.palette();
    palette.setColor(QPalette::Window, KimbetTheme::bgBase());
    screen.setPalette(palette);
    // The 48 covers the two well margins, so showAt(screen, 980) makes a 1028-wide screen whose
    // well is 980 wide.
    screen.resize(wellWidth + 48, height);
    screen.show();
    // Posted layout requests are delivered first and the queue is then drained, so the geometry a
    // test reads right after showAt already reflects the new size.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The whole page, unscrolled, as one picture.
bool saveWholePage(OrselScreen &screen, const QString &name)
{
    // Renders the well's content widget rather than the screen, so the picture covers the full
    // page height and not only the visible viewport.
    QWidget *content = screen.well()->content();
    QPixmap shot(content->size());
    // Filled with the base ground first, so areas no child paints come out in the page colour.
    shot.fill(KimbetTheme::bgBase());
    QPainter p(&shot);
    content->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // Returns false when the file cannot be written; every caller wraps it in QVERIFY.
    return shot.save(hubtest::featureShotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The Linux and mac latest versions are 1.3.0 while the Windows latest is 1.2.5; only the Linux
// download address, a .deb under the given base, and its hash are filled in.
HubVersionRecord orselRecord(const QString &base)
{
    HubVersionRecord r;
    r.product = QStringLiteral("orsel");
    r.latestVersion = QStringLiteral("1.3.0");
    r.macLatestVersion = QStringLiteral("1.3.0");
    r.linuxDownloadURLString = base + QStringLiteral("/files/installers/Orsel-1.3.0.deb");
    r.linuxSha256String = QStringLiteral("ab12");
    r.windowsLatestVersion = QStringLiteral("1.2.5");
    return r;
}

// Fakes an installed copy under root by writing its information file with a short version and a
// build; installedVersion writes 1.2 and 7 and expects the version cell to read 1.2.7.
void writeApp(const QString &root, const QString &shortVersion, const QString &build)
{
    // The assistant's package installs it as /opt/<Name> with its information file.
    const QString folder = root + QStringLiteral("/opt/Kimbet ORSEL");
    QVERIFY(QDir().mkpath(folder));
    QFile info(folder + QStringLiteral("/Info.json"));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(QJsonDocument(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), shortVersion},
                                         {QStringLiteral("CFBundleVersion"), build}})
                   .toJson());
}

} // namespace

// One DevBackend serves the whole run; only installAgainstDevBackend talks to it, but initTestCase
// fails the run if the backend did not start.
class TestOrselScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
        // Every screen built in this run gets an empty widget in place of the film frame, while
        // the poster facade and the playing state are still exercised.
        OrselScreen::setFrameBuilderForTesting([](const HubVideo &, QWidget *parent) { return new QWidget(parent); });
    }

    void cleanup()
    {
        // An empty override brings back the real status lookup for the next test.
        OrselScreen::setStatusForTesting({});
        HubOrsel::release.reset();
    }

    // ---- the banner ----

    void bannerWidths_data()
    {
        // Expected word column widths follow width minus 96, held between 200 and 620: 296 gives
        // 200, 500 gives 404 and 716 gives 620, while 120 and 1600 are clamped.
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("words");
        QTest::newRow("narrowest") << 120.0 << 200.0;
        QTest::newRow("296") << 296.0 << 200.0;
        QTest::newRow("500") << 500.0 << 404.0;
        QTest::newRow("716") << 716.0 << 620.0;
        QTest::newRow("1600") << 1600.0 << 620.0;
    }

    void bannerWidths()
    {
        QFETCH(double, width);
        QFETCH(double, words);
        // The static width rule is checked first, then a laid-out banner must give its words block
        // that same width.
        QCOMPARE(OrselExpertBanner::wordsWidth(width), words);
        OrselExpertBanner banner({}, {});
        banner.resize(int(width), 440);
        banner.show();
        QCoreApplication::sendPostedEvents();
        // The words block sits 47 in from the banner's top-left corner at each width in the table.
        QCOMPARE(banner.words()->geometry().topLeft(), QPoint(47, 47));
        QCOMPARE(banner.words()->width(), int(words));
        // A title line too wide for the column shrinks, to half its size at most, on one line.
        const auto titles = banner.findChildren<HubParagraph *>(QStringLiteral("orsel-banner-title"));
        QCOMPARE(titles.size(), 2);
        for (HubParagraph *title : titles) {
            QCOMPARE(title->height(), 66);
            const double natural = HubParagraph::singleLineWidth(title->text(), title->textFont());
            // A title that fits keeps scale 1; otherwise the scale is the column width over its
            // natural width, with a floor of 0.5. An 800-wide title in a 404 column expects about
            // 0.505, and in a 200 column it stops at 0.5.
            const double expected = natural <= words ? 1.0 : std::max(0.5, words / natural);
            QVERIFY2(std::abs(title->shownScale() - expected) < 0.01, qPrintable(QString::number(title->shownScale())));
        }
    }

    void bannerArt()
    {
        QStringList calls;
        OrselExpertBanner banner([&] { calls << "watch"; }, [&] { calls << "guide"; });
        // 1179 and 1180 straddle the width at which the art appears, and the banner stays 440 tall
        // either way.
        for (int width : {1179, 1180, 1600}) {
            hubtest::layOutAt(banner, width);
            QCOMPARE(banner.height(), 440);
            QCOMPARE(banner.artElement()->isVisible(), width >= 1180);
            QVERIFY(hubtest::saveShot(banner, QStringLiteral("banner-%1").arg(width)));
        }
        hubtest::layOutAt(banner, 1180);
        // At 1180 the art box is 552 wide and ends at 1140, 40 short of the banner's right edge.
        QCOMPARE(banner.artElement()->geometry(), QRect(588, 0, 552, 440));
        QVERIFY(banner.artElement()->accessibleName().startsWith(QStringLiteral("Orsel and Expert mode.")));
        banner.watchButton()->click();
        banner.guideButton()->click();
        // Each button calls only its own callback, in the order they were clicked.
        QCOMPARE(calls, (QStringList{"watch", "guide"}));

        // The glows spread past the art box; nothing leaves the banner.
        QWidget holder;
        holder.resize(1300, 600);
        auto *inner = new OrselExpertBanner({}, {}, &holder);
        inner->setGeometry(0, 0, 1180, 440);
        holder.show();
        QCoreApplication::sendPostedEvents();
        // The holder is bigger than the 1180 by 440 banner and the picture starts black, so any
        // non-black pixel outside the banner would mean paint escaping its bounds.
        QImage picture(holder.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::black);
        holder.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // Two points lie right of the banner and two below it.
        for (QPoint outside : {QPoint(1200, 200), QPoint(1290, 100), QPoint(600, 460), QPoint(900, 590)})
            QCOMPARE(picture.pixelColor(outside), QColor(Qt::black));
        // Inside, the big glow lights the ground right of the art.
        QVERIFY(picture.pixelColor(QPoint(1170, 380)) != OrselExpertBanner::ground());
    }

    void eyeShape()
    {
        const QRectF box(10, 20, 117, 112.5);
        // The bounds must meet the box exactly on the left, right and bottom; only the top sits
        // lower, by the margin the next check allows.
        const QRectF bounds = OrselExpertEyeShape::path(box).boundingRect();
        QVERIFY(std::abs(bounds.left() - box.left()) < 0.01);
        QVERIFY(std::abs(bounds.top() - box.top() - 2 * 4.67632) < 0.5); // the top curve's lowest control point
        QVERIFY(std::abs(bounds.right() - box.right()) < 0.01);
        QVERIFY(std::abs(bounds.bottom() - box.bottom()) < 0.01);
        // The top edge falls from left to right in the left eye.
        const QPainterPath path = OrselExpertEyeShape::path(QRectF(0, 0, 58.5, 56.25));
        QVERIFY(path.contains(QPointF(20, 12)));
        QVERIFY(!path.contains(QPointF(45, 12)));
    }

    // ---- the expert section ----

    void expertSection()
    {
        OrselExpertSection section({});
        // Wide mode at 1000 puts the three cards side by side at one height; narrow mode at 300
        // stacks them at full width, each at its own height.
        section.setWide(true);
        hubtest::layOutAt(section, 1000);
        const auto cards = section.cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards.at(0)->index(), QStringLiteral("01"));
        QCOMPARE(cards.at(2)->index(), QStringLiteral("03"));
        QCOMPARE(cards.at(0)->height(), cards.at(1)->height());
        QCOMPARE(cards.at(1)->height(), cards.at(2)->height());
        // As tall as the tallest of them.
        int tallest = 0;
        for (OrselExpertCard *card : cards)
            tallest = std::max(tallest, std::max(OrselExpertCard::minimumCardHeight, card->heightForWidth(card->width())));
        QCOMPARE(cards.at(0)->height(), tallest);
        QVERIFY(cards.at(0)->height() >= OrselExpertCard::minimumCardHeight);
        QCOMPARE(section.columns().at(0)->height(), section.columns().at(1)->height());
        QVERIFY(hubtest::saveShot(section, QStringLiteral("expert-wide-1000")));

        // The same card widgets are reused after the switch, so the list taken in wide mode is
        // checked again at 300.
        section.setWide(false);
        hubtest::layOutAt(section, 300);
        QVERIFY(hubtest::saveShot(section, QStringLiteral("expert-narrow-300")));
        QList<int> heights;
        for (OrselExpertCard *card : cards) {
            QVERIFY(card->height() >= OrselExpertCard::minimumCardHeight);
            QCOMPARE(card->height(), std::max(OrselExpertCard::minimumCardHeight, card->heightForWidth(card->width())));
            QCOMPARE(card->width(), 300);
            heights << card->height();
        }

        // Each column opens its steps with a hairline and has none after the last.
        for (OrselDAWColumn *column : section.columns()) {
            const auto rules = column->stepRules();
            const auto steps = column->stepRows();
            // One rule for each step of the column's DAW, and each rule sits directly on its step:
            // rule bottom + 1 equals step top, with a rule height of 1.
            QCOMPARE(rules.size(), column->daw().steps.size());
            QCOMPARE(steps.size(), rules.size());
            for (qsizetype i = 0; i < steps.size(); ++i) {
                QCOMPARE(rules.at(i)->geometry().bottom() + 1, steps.at(i)->geometry().top());
                QCOMPARE(rules.at(i)->height(), 1);
            }
            // Every rule starts above the last step's top, so no rule follows the last step.
            for (QWidget *rule : rules)
                QVERIFY(rule->geometry().top() < steps.last()->geometry().top());
        }
    }

    // ---- the page ----

    // Every state at the three widths; the buttons follow the table.
    void pageStates()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        // Before any load the screen has no item: it reads LOADING and offers no buttons.
        OrselScreen empty(vm);
        showAt(empty, 980);
        QCOMPARE(empty.statusWord(), QStringLiteral("LOADING"));
        QVERIFY(empty.actionButtons().isEmpty());
        // 979 and 980 straddle the wide breakpoint that the state table checks through isWide.
        for (int well : {979, 980, 1400}) {
            showAt(empty, well);
            QVERIFY(saveWholePage(empty, QStringLiteral("page-loading-%1").arg(well)));
        }

        HubOrsel::release.reset();
        hubtest::await(vm.load({}, {}, HubFetchResult<HubVersionRecord>::success(orselRecord(QStringLiteral("https://cdn.kimbet.test"))),
                               false, {}));
        // The load must produce the page's item before the status override means anything.
        QVERIFY(HubOrsel::item(vm));
        struct Row
        {
            QString name;
            HubProductStatus status;
            QStringList buttons;
            QString word;
        };
        // Removing goes through the installing case plus the removing flag, and the table expects
        // REMOVING... rather than INSTALLING....
        HubProductStatus removing = status(Case::installing);
        removing.removing = true;
        // Each row holds the status shown, the button titles in order and the status word; the
        // coming-soon flag wins over ready and leaves one COMING SOON button.
        const QList<Row> rows{
            {"ready", status(Case::ready), {"INSTALL", "PRODUCT PAGE"}, "NOT INSTALLED"},
            {"downloading", status(Case::downloading, 0.42), {"CANCEL"}, "DOWNLOADING 42%"},
            {"downloading-unknown", status(Case::downloading), {"CANCEL"}, "DOWNLOADING"},
            {"queued", status(Case::queued), {"CANCEL"}, "QUEUED"},
            {"paused", status(Case::paused, 0.3), {"CANCEL"}, "PAUSED"},
            {"installing", status(Case::installing), {"INSTALLING..."}, "INSTALLING..."},
            {"removing", removing, {"REMOVING..."}, "REMOVING..."},
            {"installed", status(Case::installed), {"OPEN", "UNINSTALL"}, "INSTALLED"},
            {"installed-update", status(Case::installed, std::nullopt, true), {"UPDATE", "OPEN", "UNINSTALL"},
             "UPDATE AVAILABLE"},
            {"failed", status(Case::failed), {"RETRY", "OPEN FOLDER"}, "DOWNLOAD FAILED"},
            {"coming-soon", status(Case::ready, std::nullopt, false, true), {"COMING SOON"}, "COMING SOON"},
        };
        for (const Row &row : rows) {
            const HubProductStatus shown = row.status;
            // A fresh screen is built for each row after the override is set, so each screen shows
            // that row's status.
            OrselScreen::setStatusForTesting([shown](const ProductItem &) { return shown; });
            OrselScreen screen(vm);
            QCOMPARE(screen.statusWord(), row.word);
            QCOMPARE(screen.actionButtonTitles(), row.buttons);
            // Disabled exactly where the table says so.
            for (QWidget *button : screen.actionButtons()) {
                const QString title = static_cast<QAbstractButton *>(button)->text();
                // Only the titles of the in-progress and coming-soon states are disabled; every
                // other button must be enabled.
                const bool disabled = title == QLatin1String("INSTALLING...") || title == QLatin1String("REMOVING...")
                    || title == QLatin1String("COMING SOON");
                QCOMPARE(button->isEnabled(), !disabled);
            }
            // The progress bar exists only while downloading, so paused at 0.3 shows none.
            QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("orsel-progress")) != nullptr,
                     row.status.install.kind == Case::downloading);
            // The install note speaks of this desktop: the folder the
            // package installs into (nothing is there in this rig), and the
            // system tray rather than another system's menu bar.
            const QString folder = rig.root.path() + QStringLiteral("/opt/Kimbet ORSEL");
            // The note depends only on the installed case, so installed-update also reads
            // INSTALLED IN.
            QCOMPARE(screen.installNote(), row.status.install.kind == Case::installed
                                               ? QStringLiteral("INSTALLED IN ") + folder
                                                     + QStringLiteral(". IT LIVES IN THE SYSTEM TRAY AS TWO SMALL EYES.")
                                               : QStringLiteral("INSTALLS INTO ") + folder + QLatin1Char('.'));
            for (int well : {979, 980, 1400}) {
                showAt(screen, well);
                // Wide from a 980 well upward, so 979 lays out narrow.
                QCOMPARE(screen.isWide(), well >= 980);
                QVERIFY(saveWholePage(screen, QStringLiteral("page-%1-%2").arg(row.name).arg(well)));
            }
        }
    }

    // The about column and the film copy stand above at 979 and beside at 980.
    void pageLayouts()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        OrselScreen screen(vm);
        showAt(screen, 979);
        QVERIFY(!screen.isWide());
        // Narrow: the action block sits below the about column, starting at the same x.
        QVERIFY(screen.actionBlock()->y() > screen.aboutColumn()->y());
        QCOMPARE(screen.actionBlock()->x(), screen.aboutColumn()->x());
        QVERIFY(!screen.expertSection()->isWide());
        showAt(screen, 980);
        QVERIFY(screen.isWide());
        QCOMPARE(screen.actionBlock()->y(), screen.aboutColumn()->y());
        QCOMPARE(screen.actionBlock()->width(), 380);
        // Wide: the 380-wide action block shares the about column's top and starts 40 past its
        // right edge.
        QCOMPARE(screen.actionBlock()->x(), screen.aboutColumn()->x() + screen.aboutColumn()->width() + 40);
        QVERIFY(screen.expertSection()->isWide());
        QCOMPARE(screen.filmSection()->objectName(), QStringLiteral("orsel-film"));
    }

    void pageActionsAndFilm()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        OrselScreen screen(vm);
        showAt(screen, 1000, 700);

        // The support rows and the banner's guide.
        QCOMPARE(screen.supportTargets().size(), 2);
        // The first support row shows the support address in capitals.
        QCOMPARE(screen.supportTargets().at(0)->subtitle(), QString::fromLatin1(HubMakerSites::orselSupportEmail).toUpper());
        screen.supportTargets().at(0)->click();
        screen.supportTargets().at(1)->click();
        screen.banner()->guideButton()->click();
        // The workspace records opened addresses in order: mailto for the first support row, the
        // guide for the second and the expert guide for the banner's guide button.
        QCOMPARE(rig.workspace.opened,
                 (QList<QUrl>{QUrl(QStringLiteral("mailto:") + QString::fromLatin1(HubMakerSites::orselSupportEmail)),
                              HubOrsel::guideURL(), HubOrsel::expertGuideURL()}));
        QStringList keys;
        for (HubKeyValueRow *row : screen.requirementRows())
            keys << row->key();
        QCOMPARE(keys, (QStringList{"LINUX", "WINDOWS", "DAW", "INTERNET"}));

        // The poster plays in place.
        QVERIFY(qobject_cast<HubVideoFacade *>(screen.filmSlot()));
        static_cast<QAbstractButton *>(screen.filmSlot())->click();
        QVERIFY(screen.filmPlaying());
        QCOMPARE(screen.filmSlot()->objectName(), QStringLiteral("orsel-film-playing"));

        // The banner's watch action plays and centres the film; with
        // reduced motion at once.
        const hubtest::ReducedMotion motion(true);
        OrselScreen second(vm);
        showAt(second, 1000, 700);
        // The page starts at the top, so any change comes from the watch button.
        QCOMPARE(second.well()->verticalScrollBar()->value(), 0);
        second.banner()->watchButton()->click();
        QVERIFY(second.filmPlaying());
        const QWidget *film = second.filmSection();
        // The film's middle in viewport coordinates must lie within one pixel of the viewport's
        // centre, leaving room for the integer halving.
        const int middle = film->mapTo(second.well()->viewport(), QPoint(0, film->height() / 2)).y();
        QVERIFY2(std::abs(middle - second.well()->viewport()->height() / 2) <= 1, qPrintable(QString::number(middle)));
    }

    // The install note names a folder a Linux user knows: where the package
    // puts the assistant, and once installed, where the scan found it.
    void installNoteNamesTheFolder()
    {
        ViewModelRig rig;
        // This model is built without inventoryRoots, unlike the rig's own models, so the expected
        // note names /opt itself rather than a folder under the rig's root.
        HubViewModel::Environment environment;
        environment.clock = &rig.clock;
        environment.keychain = rig.keychain;
        environment.workspace = &rig.workspace;
        environment.packDownloadLedger = &rig.ledger;
        HubViewModel standard(rig.configuration, environment);
        const auto release = HubFetchResult<HubVersionRecord>::success(orselRecord(QStringLiteral("https://cdn.kimbet.test")));
        HubOrsel::release.reset();
        hubtest::await(standard.load({}, {}, release, false, {}));
        QVERIFY(HubOrsel::item(standard));
        // The uninstalled note is checked only when this machine's scan finds no copy.
        if (!HubOrsel::item(standard)->isInstalled) {
            OrselScreen screen(standard);
            QCOMPARE(screen.installNote(), QStringLiteral("INSTALLS INTO /opt/Kimbet ORSEL."));
        }

        // Installed into the user's own applications folder.
        HubViewModel &vm = rig.make();
        // The per-user folder under the rig's home; an Info.json written there is enough for the
        // load to mark the item installed, as the next checks require.
        const QString folder = rig.root.path() + QStringLiteral("/home/.local/opt/Kimbet ORSEL");
        QVERIFY(QDir().mkpath(folder));
        QFile info(folder + QStringLiteral("/Info.json"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(R"({"CFBundleShortVersionString": "1.3", "CFBundleVersion": "0"})");
        info.close();
        HubOrsel::release.reset();
        hubtest::await(vm.load({}, {}, release, false, {}));
        QVERIFY(HubOrsel::item(vm) && HubOrsel::item(vm)->isInstalled);
        OrselScreen screen(vm);
        QCOMPARE(screen.installNote(),
                 QStringLiteral("INSTALLED IN ") + folder + QStringLiteral(". IT LIVES IN THE SYSTEM TRAY AS TWO SMALL EYES."));
        // The wells of 820, 980 and 1600 wide windows.
        for (int well : {772, 932, 1552}) {
            showAt(screen, well);
            QVERIFY(saveWholePage(screen, QStringLiteral("page-installed-user-%1").arg(well)));
        }
    }

    // The version cell shows the installed version, even when the release
    // is newer.
    void installedVersion()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        // Installed 1.2 with build 7 against a 1.3.0 release, so the cell reads 1.2.7 and the
        // status reads UPDATE AVAILABLE.
        writeApp(rig.root.path(), QStringLiteral("1.2"), QStringLiteral("7"));
        hubtest::await(vm.load({}, {}, HubFetchResult<HubVersionRecord>::success(orselRecord(QStringLiteral("https://cdn.kimbet.test"))),
                               false, {}));
        const auto row = HubOrsel::item(vm);
        QVERIFY(row);
        QVERIFY(row->isInstalled);
        OrselScreen screen(vm);
        QCOMPARE(screen.versionText(), QStringLiteral("1.2.7"));
        QCOMPARE(screen.statusWord(), QStringLiteral("UPDATE AVAILABLE"));
        QCOMPARE(screen.actionButtonTitles(), (QStringList{"UPDATE", "OPEN", "UNINSTALL"}));
        showAt(screen, 1400);
        QVERIFY(saveWholePage(screen, QStringLiteral("page-installed-scan-1400")));
    }

    // Against the dev backend: the synthesised row (1.3.0) offers INSTALL,
    // and pressing it downloads through the queue.
    void installAgainstDevBackend()
    {
        ViewModelRig rig(m_backend->baseUrl());
        KeepingLauncher launcher;
        // A separate rig signs in with the dev backend's code, and its session is stored into rig,
        // whose model later picks it up through awaitStoredSession.
        ViewModelRig first(m_backend->baseUrl());
        HubViewModel &signer = first.make();
        signer.setEmail(QStringLiteral("dev@kimbet.test"));
        hubtest::await(signer.sendLoginCode());
        signer.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(signer.verifyLoginCode());
        rig.storeSession(*signer.session());

        HubViewModel::Environment environment;
        environment.clock = &rig.clock;
        environment.keychain = rig.keychain;
        // Inventory roots under the rig's folder, so nothing on the real machine counts as
        // installed and the page starts at NOT INSTALLED.
        environment.inventoryRoots = InstallationInventory::Roots::under(rig.root.path());
        environment.workspace = &rig.workspace;
        environment.packDownloadLedger = &rig.ledger;
        // Downloaded installers go to the keeping launcher instead of being opened.
        environment.installerLauncher = &launcher;
        HubViewModel vm(rig.configuration, environment);
        hubtest::await(vm.awaitStoredSession());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);

        const auto row = HubOrsel::item(vm);
        QVERIFY(row);
        QCOMPARE(row->product.latestVersion, QStringLiteral("1.3.0"));
        OrselScreen screen(vm);
        showAt(screen, 1400);
        QCOMPARE(screen.versionText(), QStringLiteral("1.3.0"));
        QCOMPARE(screen.statusWord(), QStringLiteral("NOT INSTALLED"));
        QCOMPARE(screen.actionButtonTitles(), (QStringList{"INSTALL", "PRODUCT PAGE"}));
        QVERIFY(screen.actionButtons().at(0)->isEnabled());
        QVERIFY(saveWholePage(screen, QStringLiteral("page-dev-ready-1400")));

        QStringList words;
        // The downloading word is passing, so it is recorded at each progress signal and checked
        // after the download ends.
        connect(&vm, &HubViewModel::downloadProgressChanged, &screen, [&] { words << screen.statusWord(); });
        static_cast<QAbstractButton *>(screen.actionButtons().at(0))->click();
        // A finished download hands the installer to the launcher; the wait allows up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.opened.isEmpty(), 20000);
        const QRegularExpression downloading(QStringLiteral("^DOWNLOADING \\d+%$"));
        QVERIFY2(std::any_of(words.cbegin(), words.cend(), [&](const QString &w) { return downloading.match(w).hasMatch(); }),
                 qPrintable(words.join(QStringLiteral(", "))));
        // The launcher must have received the Linux .deb installer.
        QVERIFY(launcher.opened.first().endsWith(QStringLiteral(".deb")));
    }

    void registeredForTheSection()
    {
        // Registration must come before the registry can report or build this section.
        OrselScreen::registerSection();
        QVERIFY(HubScreenRegistry::hasFactory(HubViewModel::SidebarSection::orsel));
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        QWidget parent;
        // The built page is parented to parent, which deletes it at the end of the test.
        QWidget *page = HubScreenRegistry::build(HubViewModel::SidebarSection::orsel, vm, &parent);
        QVERIFY(qobject_cast<OrselScreen *>(page));
    }
};

HUB_TEST_WIDGETS_MAIN(TestOrselScreen)
#include "tst_orselscreen.moc"
