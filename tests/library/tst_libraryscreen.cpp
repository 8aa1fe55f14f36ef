/*
 * Drives the LIBRARY and STORE screens against a development backend that is started once per run.
 * LibraryScreen is the STORE when its second constructor argument is true. The tests check rail
 * order, plates, shelves, zoom, the device pass and rendered pixels through the screen's
 * accessors, and through real clicks where the aim matters. Most tests go through signedIn, which
 * signs in once with the backend's code, stores that session on each rig and refreshes a fresh
 * view model. A few tests load hand-made products with no backend. Pack actions and the device
 * reader are static settings, so every test that sets them clears them again. Pictures are written
 * to HUB_SHOT_DIR by save; they are only saved, never compared.
 */
#include <QApplication>
#include <QtTest>

#include "DevBackend.h"
#include "HubLetterGaps.h"
#include "HubScrollBars.h"
#include "HubTestHome.h"
#include "PackStandIn.h"
#include "../state/ViewModelRig.h"
#include "state/HubStatePackActions.h"
#include "device/BrellV1Coordinator.h"
#include "platform/RunningApplications.h"
#include "platform/Paths.h"
#include "core/PackageSignature.h"
#include <QScopeGuard>

#include "state/HubViewModel.h"
#include "state/HubPackActions.h"
#include "state/HubProductStatus.h"
#include "library/LibraryScreen.h"
#include "app/HubTestProbe.h"
#include "library/HubLibraryLayout.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/lists/SamplesScreenState.h"
#include "store/views/HubFilmViews.h"
#include "store/views/CachedRemoteImage.h"
#include "library/LibraryViews.h"
#include "store/views/HubStoreCategoryRail.h"
#include "store/views/HubRailGround.h"
#include "ui/HubParagraph.h"
#include "ui/HubSearchField.h"
#include "store/HubShelfRotation.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

using hubtest::PackStandIn;
using hubtest::ViewModelRig;

namespace {

// The screen over the window's base colour, as the shell shows it.
void save(QWidget &w, const QString &name)
{
    // The directory is made on each call and the result is ignored; a directory that cannot be
    // made shows up as the failed save below.
    QDir().mkpath(QStringLiteral(HUB_SHOT_DIR));
    // The pixmap is filled with the base colour first. render with only DrawChildren leaves out
    // DrawWindowBackground, so the screen's own background is not painted, and transparent areas
    // would otherwise show whatever the pixmap held.
    QPixmap shot(w.size());
    shot.fill(KimbetTheme::bgBase());
    QPainter p(&shot);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // A failing QVERIFY inside this void helper records the failure and returns from save only.
    // The calling test keeps running after a failed save.
    QVERIFY(shot.save(QStringLiteral(HUB_SHOT_DIR "/") + name + QStringLiteral(".png")));
}

// Gives the rows' names in drawn order, top to bottom, because railRows may list them in another
// order. Rows are ordered by the y of their top-left in the window. std::sort is not stable, so
// rows at the same height come out in no fixed order.
QStringList names(const QList<HubRailRow *> &rows)
{
    QList<HubRailRow *> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](HubRailRow *a, HubRailRow *b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    QStringList out;
    for (HubRailRow *r : sorted)
        out << r->fields().name;
    return out;
}

} // namespace

// All test functions share one DevBackend, made in initTestCase, and one signed-in session, made
// on first use. Rigs and view models are made fresh in each test.
class TestLibraryScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    // Empty until the first signedIn call. It is kept afterwards, so later tests store the same
    // session instead of signing in again.
    std::optional<UserSession> m_session;

    // Returns a view model on the rig that is already signed in and refreshed. The session is
    // stored before make so the new model finds it while awaiting its stored session. refresh is
    // awaited with awaitAdvancing on the rig's clock, so waits timed on that clock can end.
    HubViewModel &signedIn(ViewModelRig &rig)
    {
        // Only the first call signs in, using the backend's sign-in code; later calls reuse the
        // kept session.
        if (!m_session)
            m_session = hubtest::signInWithCode(m_backend->baseUrl(), QString::fromLatin1(hubtest::DevBackend::signInCode));
        // Stored on this rig before make; a model made before this call would find no session to
        // await.
        rig.storeSession(*m_session);
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        return vm;
    }

private slots:
    // Every other test needs the backend. If it does not start, this fails with the backend's
    // error string, and QtTest then skips the test functions.
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // Tests point the static pack actions at a local object. Clearing them after each test keeps a
    // later test from reaching an object that has already been destroyed.
    void cleanup() { HubPackActions::setCurrent(nullptr); }

    // Against the backend's catalogue, this checks the rail order, the FREE chip, and quon's
    // DOWNLOAD leading to OPEN FOLDER and BROWSE SAMPLES through PackStandIn. It also checks the
    // face at 1600x1000 and QUARLO's device pass from an injected reading.
    void libraryAgainstDevBackend()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        QVERIFY(!vm.products().isEmpty());
        PackStandIn packs;
        HubPackActions::setCurrent(&packs);

        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        screen.show();
        // rebuildNow builds the rows and plate at once, so the checks that follow need no
        // event-loop wait.
        screen.rebuildNow();
        // names orders the rows by position, so this compares drawn order rather than list order.
        const QStringList rows = names(screen.railRows());
        qInfo() << "LIBRARY rows" << rows;
        // Plug-ins newest first, then the packs in catalogue order.
        QCOMPARE(rows, (QStringList{"MORVANE", "PANDU", "QUARLO", "VELLOR", "QUON TURKISH VOCALS", "DUST TAPE", "LOW ORBIT",
                                    "PRISM SERUM BANK"}));
        // At 980x680 there is a plate but no face; the face appears only once the screen is
        // resized to 1600x1000 below.
        QVERIFY(!screen.face());
        QVERIFY(screen.plate());
        save(screen, QStringLiteral("library-980x680"));

        // The free pack carries its chip.
        bool freeChip = false;
        // Every row that has a chip must show the 40x18 FREE chip, and at least one row must have
        // one.
        for (HubRailRow *row : screen.railRows())
            if (row->chipView()) {
                freeChip = true;
                QCOMPARE(row->chipView()->size(), QSize(40, 18));
                QCOMPARE(row->chipView()->chip().word, QStringLiteral("FREE"));
            }
        QVERIFY(freeChip);

        // DOWNLOAD on quon, then OPEN FOLDER and BROWSE SAMPLES.
        vm.setSelectedLibraryProductID(QStringLiteral("quon"));
        // After the selection changes, the plate is rebuilt by hand; at this point quon is not on
        // disk, so DOWNLOAD is offered and enabled.
        screen.rebuildNow();
        QVERIFY(screen.plate());
        QVERIFY(screen.plate()->buttonTitles().contains(QStringLiteral("DOWNLOAD")));
        QVERIFY(screen.plate()->button(QStringLiteral("DOWNLOAD"))->isEnabled());
        QTest::mouseClick(screen.plate()->button(QStringLiteral("DOWNLOAD")), Qt::LeftButton);
        // PackStandIn records each call as a string such as "download quon" instead of fetching
        // anything.
        QCOMPARE(packs.calls, QStringList{QStringLiteral("download quon")});
        // Rebuilt after the download, the plate must start with OPEN FOLDER and then BROWSE
        // SAMPLES. The first two titles are compared; any further ones are not.
        screen.rebuildNow();
        QCOMPARE(screen.plate()->buttonTitles().mid(0, 2),
                 (QStringList{QStringLiteral("OPEN FOLDER"), QStringLiteral("BROWSE SAMPLES")}));
        QTest::mouseClick(screen.plate()->button(QStringLiteral("BROWSE SAMPLES")), Qt::LeftButton);
        // BROWSE SAMPLES leaves the LIBRARY: it switches the section to samples and selects quon
        // as the sample pack.
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::samples);
        QCOMPARE(*vm.selectedSamplePackID(), QStringLiteral("quon"));

        screen.resize(1600, 1000);
        screen.rebuildNow();
        QVERIFY(screen.face());
        save(screen, QStringLiteral("library-1600x1000"));

        // The device pass running, then waiting for Live with its sentence.
        HubDeviceReading device{true, 0.42, std::nullopt, std::nullopt};
        // The reader captures device by reference. Assigning device later changes what the next
        // rebuild reads without installing the reader again.
        HubProductStatus::setDeviceReader([&device](const HubViewModel &) { return std::optional(device); });
        vm.setSelectedLibraryProductID(QStringLiteral("brell"));
        screen.rebuildNow();
        bool sawBar = false;
        for (HubRailRow *row : screen.railRows())
            if (row->fields().name == QStringLiteral("QUARLO")) {
                // An install fraction of 0.42 reads as DOWNLOADING 42% on the row, which also
                // carries a progress bar.
                QCOMPARE(row->fields().subline, QStringLiteral("DOWNLOADING 42%"));
                QVERIFY(row->progressBar());
                sawBar = true;
            }
        QVERIFY(sawBar);
        // The plate has a single title: DOWNLOADING, the ellipsis character U+2026, a space and
        // the same 42%.
        QCOMPARE(screen.plate()->buttonTitles(), QStringList{QStringLiteral("DOWNLOADING") + QChar(0x2026) + " 42%"});
        save(screen, QStringLiteral("library-device-pass"));
        // With no install running and Live named in the third field, the rebuilt plate offers only
        // WAITING FOR LIVE.
        device = HubDeviceReading{false, 0, QStringLiteral("Live"), std::nullopt};
        screen.rebuildNow();
        QCOMPARE(screen.plate()->buttonTitles(), QStringList{QStringLiteral("WAITING FOR LIVE")});
        save(screen, QStringLiteral("library-waiting"));
        // Cleared here because this test has no cleanup for the reader. A reader left installed
        // would still read the local device after this function returns.
        HubProductStatus::setDeviceReader({});
    }

    // The application's pack actions over the state object: DOWNLOAD fetches
    // quon into the library, the row then reads it as on disk, and BROWSE
    // SAMPLES opens it on SAMPLES.
    void packActionsOverTheStateObject()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        // Real pack actions over the view model; once they are made current, the screens and the
        // calls below go through them.
        HubStatePackActions actions(&vm);
        HubPackActions::setCurrent(&actions);
        std::optional<Product> quon;
        for (const ProductItem &item : vm.products())
            if (item.product.id == QLatin1String("quon"))
                quon = item.product;
        QVERIFY(quon);
        // Before any download, quon's state is none.
        QCOMPARE(actions.samplePackDownloadState(*quon), HubPackActions::DownloadState::none);

        // Starts the download; it finishes asynchronously and is polled below.
        actions.downloadSamplePack(*quon);
        // Polls for up to 30 seconds. The rig's clock moves only when advanced, so each poll that
        // finds pending sleeps advances it by 100 ms, letting the download path's waits on that
        // clock end.
        QVERIFY(QTest::qWaitFor([&] {
            if (rig.clock.pendingSleeps() > 0)
                rig.clock.advance(std::chrono::milliseconds(100));
            return actions.completedSamplePackDownloadURL(*quon).has_value();
        }, 30000));
        // The completed URL must be a local file that actually exists, not just a recorded
        // address.
        const QUrl archive = *actions.completedSamplePackDownloadURL(*quon);
        QVERIFY(archive.isLocalFile());
        QVERIFY(QFileInfo(archive.toLocalFile()).isFile());

        // Called directly, without a screen; the section and sample pack selection must still
        // change.
        actions.browseSamples(*quon);
        QCOMPARE(vm.selectedSamplePackID(), std::optional<QString>(QStringLiteral("quon")));
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::samples);
    }

    // The device package's own installer, not the download queue, moves
    // QUARLO's row and plate: waiting for Live, then the pass, shown on
    // LIBRARY and STORE as the installer reports, with no other redraw.
    void deviceRowFollowsTheRealInstaller()
    {
        // An in-memory list of running applications is made shared, so the test launches and ends
        // Live itself.
        platform::MemoryRunningApplications applications;
        platform::RunningApplications::setShared(&applications);
        // Undoes both static settings on any exit from the function, including an early return
        // from a failed check.
        const auto restore = qScopeGuard([] {
            platform::RunningApplications::setShared(nullptr);
            HubProductStatus::setDeviceReader({});
        });
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        HubStatePackActions actions(&vm);
        // Installs the reader that follows the device package's installer, instead of a reading
        // chosen by the test.
        HubStatePackActions::installDeviceReader();
        vm.setSelectedLibraryProductID(QStringLiteral("brell"));
        vm.setSelectedStoreProductID(QStringLiteral("brell"));
        LibraryScreen library(vm, false);
        // A LIBRARY and a STORE screen on the same view model; both must follow the installer.
        LibraryScreen store(vm, true);
        for (LibraryScreen *screen : {&library, &store}) {
            screen->resize(1600, 1000);
            screen->show();
        }
        // One pass of the event loop, so both shown screens are laid out before the waits below.
        QCoreApplication::processEvents();
        // Reads QUARLO's subline from the LIBRARY's rows; it gives an empty string if no row has
        // that name.
        auto quarloLine = [&library] {
            for (HubRailRow *row : library.railRows())
                if (row->fields().name == QStringLiteral("QUARLO"))
                    return row->fields().subline;
            return QString();
        };
        // Puts the backend's public key under the package signature's configuration key in the
        // environment, so the package the backend serves can be checked against it.
        qputenv(PackageSignature::configurationKey, m_backend->packagePublicKey().toLatin1());
        // The user library folder under the music path is made before the install; the check fails
        // if it cannot be made.
        QVERIFY(QDir().mkpath(platform::Paths::music() + QStringLiteral("/Ableton/User Library")));

        // Live is running before the install starts. The install then waits for the host instead
        // of running the pass, as the next check requires.
        const qint64 live = applications.launch(QStringLiteral("Live"), QStringLiteral("com.ableton.live"));
        hubtest::await(vm.installBrellPackage(), 10000);
        QVERIFY(vm.brell()->waitingForHost());
        // A timed wait with no rebuildNow: the row must change through the view model's own
        // signals within two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(quarloLine(), QStringLiteral("WAITING FOR LIVE"), 2000);
        for (LibraryScreen *screen : {&library, &store})
            QCOMPARE(screen->plate()->buttonTitles(), QStringList{QStringLiteral("WAITING FOR LIVE")});
        save(library, QStringLiteral("library-device-waiting-live"));

        // Live quits: the pass runs; whatever it ends in, both screens show
        // it without being asked to draw again.
        QStringList during;
        // On each fraction change, a read of QUARLO's subline is queued 1 ms later, after the
        // screens have handled the same change. The library is the timer's context, so no read
        // runs once the library is gone.
        connect(vm.brell(), &BrellV1Coordinator::installFractionChanged, &library, [&] {
            QTimer::singleShot(1, &library, [&] { during << quarloLine(); });
        });
        // Ending Live ends the wait, and the pass then runs.
        applications.terminate(live);
        // Waits up to 30 seconds for both the host wait and the engine install to end, whatever
        // the pass ends in.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.brell()->waitingForHost() && !vm.brell()->isInstallingEngine(), 30000);
        // A short wait lets the last queued reads run before the list is checked.
        QTest::qWait(20);
        // At least one read during the pass must start with DOWNLOADING; on failure, the message
        // lists every read joined by |.
        QVERIFY2(std::any_of(during.begin(), during.end(),
                             [](const QString &line) { return line.startsWith(QStringLiteral("DOWNLOADING")); }),
                 qPrintable(during.join(u'|')));
        const QString after = quarloLine();
        const QStringList libraryPlate = library.plate()->buttonTitles();
        const QStringList storePlate = store.plate()->buttonTitles();
        // The plate must have moved on from waiting once the pass has ended.
        QVERIFY(libraryPlate != QStringList{QStringLiteral("WAITING FOR LIVE")});
        // Rebuilding by hand must change nothing: the row and both plates already showed the final
        // state without being asked.
        library.rebuildNow();
        store.rebuildNow();
        QCOMPARE(quarloLine(), after);
        QCOMPARE(library.plate()->buttonTitles(), libraryPlate);
        QCOMPARE(store.plate()->buttonTitles(), storePlate);
    }

    // Checks the STORE groups, the shelf's single offer, the disabled BUY with its note, the
    // letter room of every plate word, and no face at 980x680.
    void storeAgainstDevBackend()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        LibraryScreen screen(vm, true);
        screen.resize(1600, 1000);
        screen.show();
        screen.rebuildNow();
        QStringList titles;
        // A group with no title is listed as "-", so a missing title shows in the comparison.
        for (const auto &group : screen.lists().storePluginGroups())
            titles << group.title.value_or(QStringLiteral("-"));
        qInfo() << "STORE groups" << titles;
        QCOMPARE(titles, (QStringList{"SYNTHESIZERS", "DELAY", "SATURATION", "OTHER"}));
        // shelfContent reads from the view model alone; here it must be the store kind, with
        // TESSEL as its one tile.
        const auto shelf = LibraryScreen::shelfContent(vm);
        QCOMPARE(shelf.kind, LibraryScreen::ShelfContent::Kind::store);
        QCOMPARE(screen.shelfTiles().size(), 1);
        QCOMPARE(screen.shelfTiles().first()->fields().name, QStringLiteral("TESSEL"));
        QVERIFY(screen.face() || screen.filmFace());
        save(screen, QStringLiteral("store-1600x1000"));

        // The offer opens on the STORE.
        QTest::mouseClick(screen.shelfTiles().first(), Qt::LeftButton);
        // Clicking the tile selects its first subject as the STORE product and moves the section
        // to allProducts.
        QCOMPARE(*vm.selectedStoreProductID(), shelf.subjects.first().id);
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::allProducts);
        screen.rebuildNow();
        // Now on the stage, it is no longer offered below itself.
        for (HubShelfTile *tile : screen.shelfTiles())
            QVERIFY2(tile->fields().name != QLatin1String("TESSEL"), "the shelf offers the product on the stage");
        // Its greyed BUY says why it cannot be pressed (once the plate of
        // the product has faded in).
        QTRY_VERIFY_WITH_TIMEOUT((screen.rebuildNow(), screen.plate() && screen.plate()->button(QStringLiteral("BUY"))), 5000);
        QWidget *buy = screen.plate()->button(QStringLiteral("BUY"));
        QVERIFY(buy && !buy->isEnabled());
        QVERIFY(screen.plate()->note() && screen.plate()->note()->isVisible());
        QCOMPARE(screen.plate()->note()->text(), QStringLiteral("NOT ON SALE YET"));
        // The note sits right of BUY's right edge and is exactly as wide as its own size hint.
        QVERIFY(screen.plate()->note()->x() > buy->geometry().right());
        QCOMPARE(screen.plate()->note()->width(), screen.plate()->note()->sizeHint().width());
        save(screen, QStringLiteral("store-tessel-1600x1000"));
        // Each product's word keeps the room its face gives its letters
        // (TESSEL's S ran into its E).
        int plateWords = 0;
        // Selects each product in turn and waits for its plate. hubtest::letterFault must return
        // an empty string for each fitted word at its font and size.
        for (const ProductItem &item : vm.products()) {
            vm.setSelectedStoreProductID(item.id());
            QTRY_VERIFY_WITH_TIMEOUT((screen.rebuildNow(), screen.plate() != nullptr), 5000);
            for (HubFittedDisplayWord *word : screen.plate()->findChildren<HubFittedDisplayWord *>()) {
                ++plateWords;
                const QString fault = hubtest::letterFault(word->word(), word->wordFont(), word->size());
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
        }
        // At least five words must have been checked, so the loop cannot pass by finding none.
        QVERIFY(plateWords >= 5);
        // Back to the offered product before the small size is checked.
        vm.setSelectedStoreProductID(shelf.subjects.first().id);

        screen.resize(980, 680);
        screen.rebuildNow();
        QVERIFY(!screen.face() && !screen.filmFace());
        save(screen, QStringLiteral("store-980x680"));
    }

    // The STORE rail's frame follows its rows: opening SAMPLE PACKS makes
    // room for the packs, a search without a match shrinks it to the field.
    void storeRailFollowsItsRows()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        LibraryScreen screen(vm, true);
        screen.resize(1600, 1000);
        screen.show();
        screen.rebuildNow();
        // The STORE's category rail found by type; the test stops here if there is none.
        auto *rail = screen.findChild<HubStoreCategoryRail *>();
        QVERIFY(rail);
        // Three parents up from the rail is the scroll area, and the scroll area's parent is the
        // frame whose height follows the rows.
        auto *scroll = qobject_cast<QScrollArea *>(rail->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        QWidget *frame = scroll->parentWidget();
        // The kit's slim indicator, not the desktop's bright bar.
        QVERIFY(scroll->verticalScrollBar()->styleSheet().contains(QStringLiteral("transparent")));
        // The film poster (or the face with its picture) is lifted by the stage's shadow.
        if (screen.filmFace()) {
            auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(screen.filmFace()->graphicsEffect());
            QVERIFY(shadow);
            QCOMPARE(shadow->offset(), QPointF(0, 24));
            QCOMPARE(shadow->blurRadius(), 32.0);
        }
        const QString packs = QStringLiteral("sample-packs");
        QVERIFY(rail->header(packs));
        // Closes SAMPLE PACKS first if the model already has it open, so the test starts from a
        // closed section either way.
        if (rail->model()->isOpen(packs))
            rail->model()->toggle(packs);
        // Timed waits, because closing and resizing take effect over time. Closed, the pack rows
        // take no height, and the frame is the rail's natural height plus 12.
        QTRY_COMPARE(rail->rowsContainer(packs)->height(), 0);
        QTRY_COMPARE(frame->height(), rail->naturalHeight() + 12);
        // The closed height is kept; opening must make the frame taller and a search with no match
        // must make it shorter.
        const int closed = frame->height();

        // A real click on the header opens the section.
        QTest::mouseClick(rail->header(packs), Qt::LeftButton);
        QWidget *packRows = rail->rowsContainer(packs);
        const auto packRowWidgets = packRows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!packRowWidgets.isEmpty());
        // Open, the container is one rowHeight per direct child: for example, four pack rows give
        // four times rowHeight.
        QTRY_COMPARE(packRows->height(), int(packRowWidgets.size()) * HubStoreCategoryRail::rowHeight);
        QTRY_VERIFY(frame->height() > closed);
        // The frame still equals the natural height plus 12 after growing.
        QCOMPARE(frame->height(), rail->naturalHeight() + 12);
        // The last pack row is inside the frame without scrolling.
        QWidget *last = packRowWidgets.last();
        // The last row's rectangle in frame coordinates; the failure message gives its bottom and
        // the frame's height.
        const QRect inFrame(last->mapTo(frame, QPoint()), last->size());
        QVERIFY2(frame->rect().contains(inFrame), qPrintable(QStringLiteral("%1 in %2").arg(inFrame.bottom()).arg(frame->height())));
        save(screen, QStringLiteral("store-packs-open"));

        // The field is focused first, then the keys are typed into its line edit; the string must
        // match nothing, so the rail shows no match.
        rail->searchField()->setFocused(true);
        QTest::keyClicks(rail->searchField()->lineEdit(), "zzzq");
        QTRY_VERIFY(rail->showsNoMatch());
        QTRY_COMPARE(frame->height(), rail->naturalHeight() + 12);
        // With no rows at all, the frame is shorter than with SAMPLE PACKS closed.
        QVERIFY(frame->height() < closed);
        save(screen, QStringLiteral("store-search-no-match"));
    }

    // The preset bank is in the pack directory like a pack: its BROWSE
    // SAMPLES opens SAMPLES on its own pack, not on the browse page.
    void presetBankBrowsesItsOwnPack()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        // The bank must already be in the shared pack directory; without it, the rest of the test
        // would prove nothing.
        QVERIFY(HubPackDirectory::shared().pack(QStringLiteral("prism-serum")));
        PackStandIn packs;
        packs.onDisk.insert(QStringLiteral("prism-serum"));
        HubPackActions::setCurrent(&packs);
        vm.setSelectedLibraryProductID(QStringLiteral("prism-serum"));
        LibraryScreen screen(vm, false);
        screen.resize(980, 632);
        screen.show();
        screen.rebuildNow();
        QVERIFY(screen.plate());
        QWidget *browse = screen.plate()->button(QStringLiteral("BROWSE SAMPLES"));
        QVERIFY(browse);
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(vm.selectedSection(), HubViewModel::SidebarSection::samples);
        QCOMPARE(vm.selectedSamplePackID(), std::optional<QString>(QStringLiteral("prism-serum")));
        // A SAMPLES state over the same view model, with no parent, reads the selection the way
        // SAMPLES does.
        SamplesScreenState samples(&vm, nullptr);
        const auto pack = samples.selectedPack();
        QVERIFY2(pack, "SAMPLES shows the browse page: the bank is not in the pack directory");
        QCOMPARE(pack->index.id, QStringLiteral("prism-serum"));
        QVERIFY(pack->item);
        // The selected pack's item is the preset bank itself, and it is the only pack shown.
        QCOMPARE(pack->item->product.category, ProductCategory::presetBank);
        QCOMPARE(samples.shownPacks().size(), 1);
    }

    // Near the window's minimum height the stage scrolls under the fixed
    // rail, so the shelf under a tall plate can be reached; a tall window
    // centres the stage and does not scroll.
    void stageScrollsToTheShelf_data()
    {
        QTest::addColumn<bool>("isStore");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("scrolls");
        // The window's content area under the 48-point top bar.
        QTest::newRow("library 820x620") << false << QStringLiteral("morvane") << QSize(820, 572) << false;
        // With the download dock (83 points) under the content, and with the
        // offline banner over it too.
        QTest::newRow("library 820x620 with the dock") << false << QStringLiteral("morvane") << QSize(820, 489) << true;
        // The banner takes 44 more: 489 − 44 = 445. quon is used here instead of morvane.
        QTest::newRow("library 820x620 with banner and dock") << false << QStringLiteral("quon") << QSize(820, 445) << true;
        // 680 − 48 − 83 = 549: at this width the shelf fits without scrolling.
        QTest::newRow("library 980x680 with the dock") << false << QStringLiteral("morvane") << QSize(980, 549) << false;
        // Not the offered product: the shelf never offers what is on the stage.
        QTest::newRow("store 820x620 with the dock") << true << QStringLiteral("morvane") << QSize(820, 489) << true;
        // 1000 − 48 = 952 leaves room to centre the stage, so nothing scrolls.
        QTest::newRow("library 1600x1000") << false << QStringLiteral("morvane") << QSize(1600, 952) << false;
    }

    void stageScrollsToTheShelf()
    {
        QFETCH(bool, isStore);
        QFETCH(QString, product);
        QFETCH(QSize, area);
        QFETCH(bool, scrolls);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        if (isStore)
            vm.setSelectedStoreProductID(product);
        else
            vm.setSelectedLibraryProductID(product);
        LibraryScreen screen(vm, isStore);
        // Each film frame is built as a plain widget, so no web view is made while the layout is
        // measured.
        screen.setFilmFrameBuilder([](const HubVideo &, QWidget *parent) { return new QWidget(parent); });
        screen.resize(area);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.rebuildNow();
        QVERIFY(screen.plate());
        QVERIFY(!screen.shelfTiles().isEmpty());
        // The description keeps 8 points between its lines and is not cut.
        HubParagraph *description = screen.plate()->description();
        QVERIFY(description);
        // The text wrapped at the description's width with no line spacing. Dividing that height
        // by one line's height and rounding gives the line count.
        const double tight = HubParagraph::wrappedHeight(description->text(), description->textFont(), description->width(), 0);
        const int lines = qRound(tight / QFontMetricsF(description->textFont()).height());
        if (product == QStringLiteral("morvane"))
            QVERIFY(lines >= 2);
        QCOMPARE(description->height(), description->heightForWidth(description->width()));
        // With n lines, the height is the tight height plus 8 for each of the n − 1 gaps. For
        // example, three lines of 20 give 60 + 16 = 76, within one point.
        QVERIFY(std::abs(description->height() - tight - 8 * (lines - 1)) <= 1.0);
        QScrollArea *scroll = screen.stageScroll();
        QVERIFY(scroll);
        // The stage scroll fills the whole screen; the rail frame lies over it.
        QCOMPARE(scroll->geometry(), screen.rect());
        // The rail lies above the stage and keeps its place.
        QWidget *railFrame = screen.rail()->parentWidget()->parentWidget()->parentWidget();
        // Where the rail frame lies before any scrolling, compared again once the stage has
        // scrolled.
        const QRect railBefore(railFrame->mapTo(&screen, QPoint()), railFrame->size());
        // The rail frame must end inside the area, so it is fully in view before scrolling.
        QVERIFY(railBefore.bottom() < area.height());

        // A widget's rectangle in viewport coordinates, which moves as the stage scrolls.
        const auto inView = [&](QWidget *w) {
            return QRect(w->mapTo(scroll->viewport(), QPoint()), w->size());
        };
        HubShelfTile *tile = screen.shelfTiles().last();
        QScrollBar *bar = scroll->verticalScrollBar();
        const QString name = QStringLiteral("%1-%2x%3-scrolled").arg(isStore ? "store" : "library").arg(area.width()).arg(area.height());
        // Where the stage fits, the bar has no range and the last tile is already in view; the
        // picture is saved and the row ends there.
        if (!scrolls) {
            QCOMPARE(bar->maximum(), 0);
            QVERIFY(scroll->viewport()->rect().contains(inView(tile)));
            save(screen, name);
            return;
        }
        // The shelf lies below the area until the stage is scrolled.
        QVERIFY2(inView(tile).bottom() >= scroll->viewport()->height(),
                 qPrintable(QStringLiteral("tile bottom %1, area %2").arg(inView(tile).bottom()).arg(area.height())));
        QVERIFY(bar->maximum() > 0);
        // A wheel event with an angle delta of 2400 downward, sent straight to the viewport, is
        // more than enough to reach the end.
        QWheelEvent wheel(QPointF(600, 300), scroll->viewport()->mapToGlobal(QPointF(600, 300)), QPoint(), QPoint(0, -2400),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        // A timed wait, in case the bar does not reach its maximum at once.
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Every tile must lie wholly inside the viewport and have some visible region after
        // scrolling.
        for (HubShelfTile *t : screen.shelfTiles()) {
            QVERIFY2(scroll->viewport()->rect().contains(inView(t)),
                     qPrintable(QStringLiteral("tile %1,%2 %3x%4 in %5").arg(inView(t).x()).arg(inView(t).y())
                                    .arg(t->width()).arg(t->height()).arg(scroll->viewport()->height())));
            QVERIFY(!t->visibleRegion().isEmpty());
        }
        // The plate scrolled with the stage; the rail did not.
        QCOMPARE(QRect(railFrame->mapTo(&screen, QPoint()), railFrame->size()), railBefore);
        save(screen, name);
    }

    // Rows: versions at the right for plug-ins only, a transparent bar for
    // packs; tiles: cover room, compact form, veil stops.
    void rowsAndTiles()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product plugin;
        plugin.id = QStringLiteral("morvane");
        plugin.name = QStringLiteral("Kimbet Morvane");
        plugin.isBackendOwned = true;
        plugin.latestVersion = QStringLiteral("2.1.0");
        // The pack copies the plug-in and then replaces its id, name and category. It keeps the
        // version, so the test shows that only plug-in rows put the version at the right.
        Product pack = plugin;
        pack.id = QStringLiteral("dust-tape");
        pack.name = QStringLiteral("Dust Tape");
        pack.category = ProductCategory::samplePack;
        pack.rawType = QStringLiteral("sample_pack");
        pack.freeProductFlag = true;
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        // Loaded without a backend, with a failed version record.
        hubtest::await(vm.load({plugin, pack}, {}, noRelease, false, {}));
        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        const auto rows = vm.products();
        for (const ProductItem &item : rows) {
            // libraryRow builds a row's fields from an item; the screen does not need to be shown.
            const auto f = screen.libraryRow(item);
            if (item.product.id == QStringLiteral("morvane")) {
                QCOMPARE(f.trailing, QStringLiteral("2.1.0"));
                QVERIFY(f.accent);
                // With no product chosen, morvane's row comes out selected.
                QVERIFY(f.isSelected);
            } else if (item.product.id == QStringLiteral("dust-tape")) {
                QCOMPARE(f.trailing, QString());
                QVERIFY(!f.accent);
                QCOMPARE(f.chip->word, QStringLiteral("FREE"));
                // The free pack's row has no trailing text and no accent, and it carries the FREE
                // chip and NOT DOWNLOADED.
                QCOMPARE(f.subline, QStringLiteral("NOT DOWNLOADED"));
            }
        }

        HubShelfTile::Fields f;
        f.coverURL = QUrl(QStringLiteral("http://127.0.0.1:9/cover.jpg"));
        HubShelfTile withCover(f);
        // A tile with a cover keeps 120 at its right; a compact tile keeps only 17 and draws no
        // cover.
        QCOMPARE(withCover.trailingSpace(), 120.0);
        f.isCompact = true;
        HubShelfTile compact(f);
        QCOMPARE(compact.trailingSpace(), 17.0);
        QVERIFY(!compact.drawsCover());
        // The stops are 74 and 265 over the height, each capped at 1. At 600 both fit; at 200,
        // 265/200 is over 1 and becomes 1.0; at 1, both become 1.0.
        QCOMPARE(HubShelfTile::veilStops(600), std::make_pair(74.0 / 600.0, 265.0 / 600.0));
        QCOMPARE(HubShelfTile::veilStops(200), std::make_pair(74.0 / 200.0, 1.0));
        QCOMPARE(HubShelfTile::veilStops(1), std::make_pair(1.0, 1.0));

        // A subject that left the catalogue gives no tile.
        const auto tiles = HubShelves::storeShelf({HubStageSubject::product("gone"), HubStageSubject::product("morvane")},
                                                  vm, false, [](const HubStageSubject &) {}, &screen);
        QCOMPARE(tiles.size(), 1);
        QCOMPARE(tiles.first()->fields().name, QStringLiteral("MORVANE"));

        // Blog tiles open web addresses only.
        HubBlogPost web;
        web.title = QStringLiteral("New sounds");
        web.url = QUrl(QStringLiteral("https://blog.kimbet.test/new"));
        HubBlogPost script = web;
        script.url = QUrl(QStringLiteral("file:///usr/bin/xterm"));
        QList<QUrl> opened;
        // Both posts get tiles. Running both actions must open only the https address; the file
        // address is never passed on.
        const auto blog = HubShelves::blogShelf({web, script}, false, [&opened](const QUrl &u) { opened << u; }, &screen);
        QCOMPARE(blog.size(), 2);
        QCOMPARE(blog[0]->fields().name, QStringLiteral("NEW SOUNDS"));
        blog[0]->fields().action();
        blog[1]->fields().action();
        QCOMPARE(opened, QList<QUrl>{web.url});
    }

    // A blog tile whose post has a cover: the picture lies under the
    // gradient, the label, the title, the subline and the border, all of
    // which still show; an IN STORE tile's pack cover carries its frame; the
    // hover border eases in.
    void shelfTilesOverTheirPictures()
    {
        // The picture comes from the dev backend and is loaded through each tile's
        // CachedRemoteImage.
        const QUrl picture = m_backend->url(QStringLiteral("/media/art/blog-drift.png"));
        // Each tile is made at 530x176 and shown so it lays out and loads as on screen; the
        // unique_ptr owns it.
        auto tile = [&](const QString &name, const QString &subline, const QString &label) {
            HubShelfTile::Fields f;
            f.label = label;
            f.name = name;
            f.subline = subline;
            f.imageURL = picture;
            auto made = std::make_unique<HubShelfTile>(f);
            made->resize(530, 176);
            made->show();
            return made;
        };
        const auto shown = tile(QStringLiteral("DESIGNING DRIFT"), QStringLiteral("6 MIN READ  ·  MAY 2"),
                                QStringLiteral("FROM THE BLOG"));
        // The same picture with no texts, so pixel differences between the two grabs isolate the
        // texts.
        const auto bare = tile(QString(), QString(), QString());
        for (HubShelfTile *t : {shown.get(), bare.get()}) {
            QVERIFY(t->findChild<CachedRemoteImage *>());
            // Both tiles wait up to ten seconds for their picture before anything is grabbed.
            QTRY_VERIFY_WITH_TIMEOUT(t->findChild<CachedRemoteImage *>()->hasImage(), 10000);
        }
        QCoreApplication::processEvents();
        const QImage withTexts = shown->grab().toImage();
        const QImage without = bare->grab().toImage();
        withTexts.save(QStringLiteral(HUB_SHOT_DIR "/blog-tile-with-cover.png"));
        // Counts the pixels inside area that differ between the two grabs.
        auto differs = [&](const QRect &area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += withTexts.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
            return n;
        };
        // The label band starts 14 from the top and 17 in, and is 14 high.
        QVERIFY2(differs(QRect(17, 14, 200, 14)) > 20, "no label over the picture");
        // The title band starts at 176 − 28 − 14 − 5 − 22 = 107 and is 22 high, just above the
        // subline band at 176 − 28 − 14 = 134.
        QVERIFY2(differs(QRect(17, 176 - 28 - 14 - 5 - 22, 300, 22)) > 50, "no title over the picture");
        QVERIFY2(differs(QRect(17, 176 - 28 - 14, 300, 14)) > 20, "no subline over the picture");
        // The gradient darkens the picture's foot; the border is drawn round it.
        const QColor top(without.pixel(265, 3));
        const QColor foot(without.pixel(265, 172));
        // At mid-width, the pixel 4 points from the bottom must be less than half as light as the
        // one 3 from the top.
        QVERIFY2(foot.lightness() < top.lightness() / 2, qPrintable(QStringLiteral("%1 / %2").arg(foot.lightness()).arg(top.lightness())));
        const QColor edge(without.pixel(0, 88));
        const QColor inside(without.pixel(1, 88));
        // The leftmost column differs from the next one in, which shows the border.
        QVERIFY(edge != inside);

        // The pack cover's 1-point frame at 0.9.
        HubShelfTile::Fields store;
        store.label = QStringLiteral("IN STORE");
        store.name = QStringLiteral("QUON");
        store.coverURL = m_backend->url(QStringLiteral("/media/art/quon-cover.png"));
        HubShelfTile withCover(store);
        withCover.resize(530, 176);
        withCover.show();
        auto *cover = withCover.findChild<CachedRemoteImage *>();
        QVERIFY(cover);
        QTRY_VERIFY_WITH_TIMEOUT(cover->hasImage(), 10000);
        // A tile shown under the pointer is hovered: while the cover loads
        // slowly its border may have eased all the way. It is read at rest.
        QEvent away(QEvent::Leave);
        // A tile shown under the pointer may count as hovered. The Leave event and a 400 ms wait
        // bring it back to rest before the grab.
        QApplication::sendEvent(&withCover, &away);
        QTest::qWait(400);
        QCoreApplication::processEvents();
        const QImage coverShot = withCover.grab().toImage();
        coverShot.save(QStringLiteral(HUB_SHOT_DIR "/store-tile-with-cover.png"));
        const QPoint c = cover->geometry().topLeft();
        // The 88-point cover sits 17 from the top and the right: 530 − 17 − 88 = 425.
        QCOMPARE(c, QPoint(530 - 17 - 88, 17));
        // The midpoints of the cover's four edges.
        for (const QPoint at : {c + QPoint(0, 44), c + QPoint(44, 0), c + QPoint(87, 44), c + QPoint(44, 87)}) {
            const QColor frame(coverShot.pixel(at));
            // One point inward from each edge toward the centre; it is used only in the failure
            // message.
            const QColor in(coverShot.pixel(at + (QPoint(44, 44) + c - at) / 44));
            // Each frame pixel must be within 24 per channel of (46, 49, 56).
            QVERIFY2(std::abs(frame.red() - 46) <= 24 && std::abs(frame.green() - 49) <= 24 && std::abs(frame.blue() - 56) <= 24,
                     qPrintable(frame.name() + QStringLiteral(" inside ") + in.name()));
        }

        // Hover: the border eases to textMid over the state duration. Every
        // motion ends first: an animation started while Qt's animation timer
        // still runs for another is advanced at once by the time since that
        // one's last frame, which on a loaded machine is the whole hover.
        QEvent leave(QEvent::Leave);
        // The tile is at rest again before hover, so the entering animation starts alone.
        QApplication::sendEvent(&withCover, &leave);
        QTest::qWait(400);
        // An enter event at 100,100 inside the tile starts the hover.
        QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), withCover.mapToGlobal(QPointF(100, 100)));
        QApplication::sendEvent(&withCover, &enter);
        // At the moment of entering the border has not moved yet.
        QVERIFY(QColor(withCover.grab().toImage().pixel(0, 88)) != KimbetTheme::textMid());
        // The earlier rest shot also lacks textMid at the border, so the change checked next comes
        // from the hover.
        QVERIFY(QColor(coverShot.pixel(0, 88)) != KimbetTheme::textMid());
        // Within a second, the border pixel reaches textMid.
        QTRY_COMPARE_WITH_TIMEOUT(QColor(withCover.grab().toImage().pixel(0, 88)), KimbetTheme::textMid(), 1000);
    }

    // A product with a film shows its poster on the STORE stage; the film
    // closes when another product is selected.
    void filmOnTheStore()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        Product filmed;
        filmed.id = QStringLiteral("tessel");
        filmed.name = QStringLiteral("Tessel");
        // A product with a film; the other product has none.
        filmed.demoVideoURL = QUrl(QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"));
        Product other;
        other.id = QStringLiteral("pandu");
        other.name = QStringLiteral("Pandu");
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        hubtest::await(vm.load({filmed, other}, {}, noRelease, false, {}));
        // HubVideo::of must find a video for the filmed product; otherwise no poster would be
        // expected.
        QVERIFY(HubVideo::of(filmed));
        LibraryScreen screen(vm, true);
        // Film frames become plain widgets, so clicking the poster creates no web view.
        screen.setFilmFrameBuilder([](const HubVideo &, QWidget *parent) { return new QWidget(parent); });
        screen.resize(1600, 1000);
        vm.setSelectedStoreProductID(QStringLiteral("tessel"));
        screen.rebuildNow();
        QVERIFY(screen.filmFace());
        QVERIFY(!screen.face());
        // The poster is 430x242 on a 1600x1000 STORE.
        QCOMPARE(screen.filmFace()->width(), 430);
        QCOMPARE(screen.filmFace()->height(), 242);
        QTest::mouseClick(screen.filmFace(), Qt::LeftButton);
        // Clicking the poster starts playing.
        QVERIFY(screen.playing());
        vm.setSelectedStoreProductID(QStringLiteral("pandu"));
        screen.rebuildNow();
        // Selecting another product must stop the film; it is a timed wait because the film may
        // close after the rebuild.
        QTRY_VERIFY(!screen.playing());
        // The LIBRARY shows the picture face, never the film.
        LibraryScreen library(vm, false);
        library.resize(1600, 1000);
        // A LIBRARY screen on the same view model, rebuilt at the same size, has no film face.
        library.rebuildNow();
        QVERIFY(!library.filmFace());
    }

    // The STORE grows with windows wider than 1998 points: laid out in the
    // window's size over the zoom and drawn scaled from the top-left.
    void storeZoom_data()
    {
        QTest::addColumn<bool>("isStore");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("area");
        // At 1998 wide or less there is no zoom, and the content is the window itself.
        QTest::newRow("store 1600x1000") << true << QSize(1600, 1000) << 1.0 << QSize(1600, 1000);
        QTest::newRow("store 1998x1000") << true << QSize(1998, 1000) << 1.0 << QSize(1998, 1000);
        // The zoom is the width over 1998, and the content is the window divided by it: 1999 wide
        // gives 1999/1998 and an area of 1998x1000.
        QTest::newRow("store 1999x1000") << true << QSize(1999, 1000) << 1999.0 / 1998.0 << QSize(1998, 1000);
        // 2400/1998 ≈ 1.2012, and 1200 divided by that is 999.
        QTest::newRow("store 2400x1200") << true << QSize(2400, 1200) << 2400.0 / 1998.0 << QSize(1998, 999);
        // 1400 × 1998 / 2400 = 1165.5, which is laid out as 1166.
        QTest::newRow("store 2400x1400") << true << QSize(2400, 1400) << 2400.0 / 1998.0 << QSize(1998, 1166);
        // The height limits it: H / 920.
        QTest::newRow("store 2400x1000") << true << QSize(2400, 1000) << 1000.0 / 920.0 << QSize(2208, 920);
        // Both ratios pass 1.6 (3200/1998 and 1800/920), so the zoom stays at 1.6: 3200/1.6 = 2000
        // and 1800/1.6 = 1125.
        QTest::newRow("store 3200x1800") << true << QSize(3200, 1800) << 1.6 << QSize(2000, 1125);
        // Also held at 1.6: 4000/1.6 = 2500 and 2000/1.6 = 1250.
        QTest::newRow("store 4000x2000") << true << QSize(4000, 2000) << 1.6 << QSize(2500, 1250);
        // The LIBRARY keeps zoom 1 at any size.
        QTest::newRow("library 3200x1800") << false << QSize(3200, 1800) << 1.0 << QSize(3200, 1800);
    }

    void storeZoom()
    {
        QFETCH(bool, isStore);
        QFETCH(QSize, window);
        QFETCH(double, zoom);
        QFETCH(QSize, area);
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        vm.setSelectedStoreProductID(QStringLiteral("morvane"));
        vm.setSelectedLibraryProductID(QStringLiteral("morvane"));
        LibraryScreen screen(vm, isStore);
        screen.resize(window);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.rebuildNow();
        // Compared within 1e-9 because the zoom is a quotient; the failure message prints six
        // decimals.
        QVERIFY2(qAbs(screen.zoom() - zoom) < 1e-9, qPrintable(QString::number(screen.zoom(), 'f', 6)));
        QCOMPARE(screen.content()->size(), area);
        // A zoom view exists only when the zoom is above 1.
        QCOMPARE(bool(screen.zoomView()), zoom > 1.0);
        // Where a point of the content lands in the window.
        const auto onScreen = [&](QWidget *w) {
            const QRectF inContent(QPointF(w->mapTo(screen.content(), QPoint())), QSizeF(w->size()));
            if (!screen.zoomView())
                return inContent;
            const QTransform t = screen.zoomView()->viewportTransform();
            return t.mapRect(inContent).translated(screen.zoomView()->viewport()->mapTo(&screen, QPoint()));
        };
        if (zoom > 1.0) {
            // Zoomed, the content has no parent and is seen only through the view, which fills the
            // screen.
            QCOMPARE(screen.content()->parentWidget(), nullptr);
            QCOMPARE(screen.zoomView()->geometry(), screen.rect());
        } else {
            QCOMPARE(screen.content()->parentWidget(), &screen);
            QCOMPARE(screen.content()->geometry(), screen.rect());
        }
        // The column is centred in the unscaled area and every piece scaled
        // from the top-left: the rail 24 past the column, the plate's right
        // edge 28 inside it, the shelf at 336.
        const double offset = HubLibraryLayout::columnOffset(area.width());
        const HubLibraryLayout::Stage s = HubLibraryLayout::stage(area.width());
        QWidget *railFrame = screen.rail()->parentWidget()->parentWidget()->parentWidget();
        const QRectF rail = onScreen(railFrame);
        QVERIFY2(qAbs(rail.left() - (offset + 24) * zoom) < 1.0, qPrintable(QString::number(rail.left())));
        // The rail frame is 272 wide, scaled by the zoom.
        QVERIFY(qAbs(rail.width() - 272 * zoom) < 1.0);
        QVERIFY(screen.plate());
        const QRectF plate = onScreen(screen.plate());
        QVERIFY2(qAbs(plate.width() - s.plateWidth * zoom) < 1.0, qPrintable(QString::number(plate.width())));
        // The plate's right edge lies 28 inside the column, with a tolerance of 1.5.
        QVERIFY2(qAbs(plate.right() - (offset + s.column - 28) * zoom) < 1.5, qPrintable(QString::number(plate.right())));
        QVERIFY(!screen.shelfTiles().isEmpty());
        const QRectF tile = onScreen(screen.shelfTiles().first());
        QVERIFY(qAbs(tile.left() - (offset + 336) * zoom) < 1.0);
        QVERIFY(qAbs(tile.width() - s.tileWidth * zoom) < 1.0);
        // Everything stays inside the window.
        QVERIFY2(QRectF(screen.rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(tile), qPrintable(QStringLiteral("%1,%2 %3x%4")
            .arg(tile.x()).arg(tile.y()).arg(tile.width()).arg(tile.height())));
        // Zoomed, the rail stops at the shelf's foot rather than the window's.
        if (zoom > 1.0) {
            // The rail frame must not pass 628 minus the lift, plus the shelf's height for the
            // content height; the lift depends on the last plate height.
            const double lift = HubLibraryLayout::lift(area.height(), LibraryScreen::lastPlateHeight);
            QVERIFY(railFrame->height() <= 628 - lift + HubLibraryLayout::shelfHeight(area.height()) + 0.5);
        }
    }

    // Zoomed, a press lands on what is drawn under the pointer, the view
    // draws nothing while nothing changes, and a narrower window gives the
    // content back to the screen unscaled.
    void storeZoomPresses()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        // Its section (OTHER) holds a second row to press.
        vm.setSelectedStoreProductID(QStringLiteral("brell"));
        LibraryScreen screen(vm, true);
        screen.resize(2400, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.rebuildNow();
        QVERIFY(screen.zoomView());
        // Kept so the later 3200x1800 row can show a different zoom.
        const double z = screen.zoom();

        // Nothing is drawn again while nothing changes: once the pictures
        // and the plate have come in, a half second passes without a paint.
        struct PaintCount final : QObject
        {
            // Counts paint events on the viewport and lets every event through.
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } count;
        screen.zoomView()->viewport()->installEventFilter(&count);
        bool quiet = false;
        // Up to twelve half-second windows, six seconds in all, for pictures and fades to settle;
        // the first window with no paint ends the loop.
        for (int i = 0; i < 12 && !quiet; ++i) {
            count.paints = 0;
            QTest::qWait(500);
            quiet = count.paints == 0;
        }
        screen.zoomView()->viewport()->removeEventFilter(&count);
        QVERIFY2(quiet, "the zoomed STORE keeps painting while nothing changes");

        // The short name of the product on the stage, or an empty string when nothing is selected.
        const auto onStage = [&] {
            const auto item = screen.lists().item(screen.selected());
            return item ? LibraryScreen::shortName(item->product) : QString();
        };
        // Picks the lowest rail row that is visible, wholly drawn, inside the rail frame and not
        // on the stage. It clicks that row's centre through the window and returns its name, or an
        // empty string when no row qualifies.
        const auto pressRow = [&](bool zoomed) {
            // The lowest row in sight that is not on the stage.
            HubRailRow *target = nullptr;
            QWidget *railFrame = screen.rail()->parentWidget()->parentWidget()->parentWidget();
            for (HubRailRow *row : screen.railRows())
                if (row->isVisibleTo(screen.content()) && row->fields().name != onStage()
                    && row->visibleRegion().boundingRect() == row->rect()
                    && railFrame->rect().contains(QRect(row->mapTo(railFrame, QPoint()), row->size()))
                    && (!target || row->mapTo(screen.content(), QPoint()).y() > target->mapTo(screen.content(), QPoint()).y()))
                    target = row;
            if (!target)
                return QString();
            const QPoint centre = target->mapTo(screen.content(), target->rect().center());
            // Drawn scaled from the window's top-left by the zoom.
            const double k = zoomed ? screen.zoom() : 1.0;
            // The content point times the zoom: for example, a centre at 300,500 with zoom 1.2 is
            // clicked at 360,600.
            const QPoint at(qRound(centre.x() * k), qRound(centre.y() * k));
            // Through the window, as a pointer does: it finds what lies under it.
            QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            return target->fields().name;
        };
        QString name = pressRow(true);
        QVERIFY(!name.isEmpty());
        // The stage must switch to the pressed row within two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(onStage(), name, 2000);

        // Narrowing to 1600 must give the content back to the screen at zoom 1, filling it and
        // visible, and a plain click must still land.
        screen.resize(1600, 1000);
        screen.rebuildNow();
        QVERIFY(!screen.zoomView());
        QCOMPARE(screen.zoom(), 1.0);
        QCOMPARE(screen.content()->parentWidget(), &screen);
        QCOMPARE(screen.content()->geometry(), screen.rect());
        QVERIFY(screen.content()->isVisible());
        name = pressRow(false);
        QVERIFY(!name.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(onStage(), name, 2000);

        // And zoomed again.
        screen.resize(3200, 1800);
        screen.rebuildNow();
        QVERIFY(screen.zoomView());
        QCOMPARE(screen.zoom(), 1.6);
        // A zoom different from the first, so the press is aimed through a new transform.
        QVERIFY(z != screen.zoom());
        name = pressRow(true);
        QVERIFY(!name.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(onStage(), name, 2000);
    }

    // The geometry dump the end-to-end driver aims by gives a zoomed
    // widget's rectangle as it is drawn: scaled, so a click at its centre
    // lands on the widget's centre.
    void probeAimsAtZoomedWidgets()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        vm.setSelectedStoreProductID(QStringLiteral("brell"));
        LibraryScreen screen(vm, true);
        screen.resize(2400, 1300);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.rebuildNow();
        QVERIFY(screen.zoomView());
        const double z = screen.zoom();
        QVERIFY(z > 1.1);
        // The probe's geometry dump is JSON; its widgets array holds one entry per widget.
        const QJsonArray widgets = QJsonDocument::fromJson(HubTestProbe::geometry()).object().value("widgets").toArray();
        // A rectangle in the dump is a four-number array: x, y, width and height.
        const auto rectOf = [](const QJsonValue &v) {
            const QJsonArray a = v.toArray();
            return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
        };
        const auto onStage = [&] {
            const auto item = screen.lists().item(screen.selected());
            return item ? LibraryScreen::shortName(item->product) : QString();
        };
        // The picture with the dumped rectangles drawn over it.
        QImage shot = screen.grab().toImage();
        {
            QPainter p(&shot);
            p.setPen(QPen(Qt::red, 1));
            // Draws each rail row's full rectangle onto a copy of the screen for the saved
            // picture. The dumped rectangles are global, so each is moved into the screen's
            // coordinates.
            for (const QJsonValue &value : widgets)
                if (value.toObject().value("class").toString() == QLatin1String("HubRailRow"))
                    p.drawRect(rectOf(value.toObject().value("full")).translated(-screen.mapToGlobal(QPoint())).adjusted(0, 0, -1, -1));
        }
        QDir().mkpath(QStringLiteral(HUB_SHOT_DIR));
        QVERIFY(shot.save(QStringLiteral(HUB_SHOT_DIR "/probe-zoom-2400x1300.png")));
        int rows = 0;
        QString pressed;
        for (const QJsonValue &value : widgets) {
            const QJsonObject entry = value.toObject();
            if (entry.value("class").toString() != QLatin1String("HubRailRow"))
                continue;
            HubRailRow *row = nullptr;
            // Matches a dump entry to the visible row whose name equals the entry's accessible
            // name.
            for (HubRailRow *candidate : screen.railRows())
                if (candidate->isVisibleTo(screen.content()) && candidate->fields().name == entry.value("a11y").toString())
                    row = candidate;
            QVERIFY(row);
            ++rows;
            const QRect full = rectOf(entry.value("full"));
            // The dumped size is the row's size times the zoom, within one point each way.
            QVERIFY2(std::abs(full.width() - row->width() * z) <= 1.0 && std::abs(full.height() - row->height() * z) <= 1.0,
                     qPrintable(QStringLiteral("%1: %2x%3 in the dump, drawn %4x%5")
                                    .arg(row->fields().name).arg(full.width()).arg(full.height())
                                    .arg(row->width() * z).arg(row->height() * z)));
            // The dumped centre, mapped back into the row, lies within 1.5 of the row's own
            // centre.
            const QPointF aim = row->mapFromGlobal(QPointF(full.center()));
            QVERIFY2(QLineF(aim, QRectF(row->rect()).center()).length() <= 1.5,
                     qPrintable(QStringLiteral("%1: the dump's centre is %2,%3 in the row")
                                    .arg(row->fields().name).arg(aim.x()).arg(aim.y())));
            // The driver's click: at the centre of the dumped rectangle.
            if (pressed.isEmpty() && row->fields().name != onStage() && row->visibleRegion().boundingRect() == row->rect()) {
                pressed = row->fields().name;
                const QPoint centre(full.x() + full.width() / 2, full.y() + full.height() / 2);
                QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, Qt::NoModifier, screen.mapFromGlobal(centre));
            }
        }
        // At least two rail rows are in the dump, and one of them was pressed.
        QVERIFY(rows >= 2);
        QVERIFY(!pressed.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(onStage(), pressed, 2000);
    }

    // A widget its own opaque child covers whole (a film's frame under its
    // web view) is on screen all the same: the dump lists it, where it is.
    void probeSeesCoveredWidgets()
    {
        QWidget window;
        window.resize(400, 300);
        auto *frame = new QWidget(&window);
        frame->setObjectName(QStringLiteral("covered-frame"));
        frame->setGeometry(20, 30, 200, 100);
        auto *cover = new QWidget(frame);
        cover->setAutoFillBackground(true);
        cover->setGeometry(frame->rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The frame is fully covered by its child, yet the dump must still list it.
        QVERIFY(frame->visibleRegion().isEmpty()); // what Qt itself says
        const QJsonArray widgets = QJsonDocument::fromJson(HubTestProbe::geometry()).object().value("widgets").toArray();
        // The entry is found by the frame's object name.
        const auto entry = std::find_if(widgets.begin(), widgets.end(), [](const QJsonValue &v) {
            return v.toObject().value("name").toString() == QLatin1String("covered-frame");
        });
        QVERIFY(entry != widgets.end());
        const QJsonArray rect = entry->toObject().value("rect").toArray();
        // The dumped rect is global: the frame's 20,30 mapped from the window, with its 200x100
        // size.
        const QPoint at = window.mapToGlobal(QPoint(20, 30));
        QCOMPARE(QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt()),
                 QRect(at, QSize(200, 100)));
    }

    // The STORE at the gallery's sizes and on wide windows, over the scene
    // picture as the shell draws it (the rail's ground follows the window).
    void storePictures()
    {
        ViewModelRig rig(m_backend->baseUrl());
        HubViewModel &vm = signedIn(rig);
        vm.setSelectedStoreProductID(QStringLiteral("morvane"));
        LibraryScreen screen(vm, true);
        // The rail's ground is told the window size before each resize, as the shell tells it.
        HubRailGround::setHubWindowSize(&screen, QSizeF(820, 620));
        screen.resize(820, 620);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000), QSize(2400, 1400), QSize(3200, 1800)}) {
            HubRailGround::setHubWindowSize(&screen, QSizeF(size));
            screen.resize(size);
            screen.rebuildNow();
            // The face's picture and the plate's fade settle (bounded).
            QTest::qWait(600);
            screen.rebuildNow();
            QCoreApplication::processEvents();
            save(screen, QStringLiteral("store-zoom-%1x%2").arg(size.width()).arg(size.height()));
        }
    }

    void emptyLibraryAndSheet()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        // An empty view model gives no plate and no face, a nothing-installed word, and a section
        // tag reading 0 PRODUCTS.
        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        screen.show();
        screen.rebuildNow();
        QVERIFY(!screen.plate());
        QVERIFY(!screen.face());
        QVERIFY(screen.findChild<HubWord *>(QStringLiteral("nothing-installed")));
        const auto tags = screen.findChildren<HubSectionTag *>();
        QVERIFY(!tags.isEmpty());
        QCOMPARE(tags.first()->trailing(), std::optional<QString>(QStringLiteral("0 PRODUCTS")));
        save(screen, QStringLiteral("library-empty"));

        // An installed plug-in with notes: the sheet over the screen.
        Product p;
        p.id = QStringLiteral("morvane");
        p.name = QStringLiteral("Kimbet Morvane");
        p.isBackendOwned = true;
        p.latestVersion = QStringLiteral("2.1.0");
        // Three notes; one has a single space as its date text, and one has no items.
        p.releaseNotes = {ReleaseNote{"a", "2.1.0", "2025-03-07", {"Faster", "Fewer clicks", "New presets"}},
                          ReleaseNote{"b", "2.0.0", "Spring 2025", {"First"}}, ReleaseNote{"c", "1.0.0", " ", {}}};
        const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
            std::make_exception_ptr(std::runtime_error("no assistant record")));
        hubtest::await(vm.load({p}, {}, noRelease, false, {}));
        screen.rebuildNow();
        QVERIFY(screen.plate());
        screen.showReleaseNotes();
        QVERIFY(screen.releaseNotes());
        // The sheet's card is 520x420 on a 980x680 screen.
        QCOMPARE(screen.releaseNotes()->card()->size(), QSize(520, 420));
        save(screen, QStringLiteral("release-notes"));
        // Closed through its child named close; a timed wait, as the sheet may leave after a
        // delay.
        QTest::mouseClick(screen.releaseNotes()->findChild<QWidget *>(QStringLiteral("close")), Qt::LeftButton);
        QTRY_VERIFY(!screen.releaseNotes());

        // Notes longer than the sheet scroll under the kit's slim indicator,
        // not the desktop's bright bar with arrows.
        p.releaseNotes.clear();
        // Fourteen notes, versions 2.14.0 down to 2.1.0, which is more than the sheet shows at any
        // of the sizes below.
        for (int i = 0; i < 14; ++i)
            p.releaseNotes << ReleaseNote{QString::number(i), QStringLiteral("2.%1.0").arg(14 - i), "2025-03-07",
                                          {"Faster loading", "Fewer clicks", "New presets"}};
        hubtest::await(vm.load({p}, {}, noRelease, false, {}));
        for (const QSize size : {QSize(820, 620), QSize(980, 680), QSize(1600, 1000)}) {
            screen.resize(size);
            screen.rebuildNow();
            screen.showReleaseNotes();
            QVERIFY(screen.releaseNotes());
            QCoreApplication::processEvents();
            auto *notes = screen.releaseNotes()->findChild<QScrollArea *>();
            QVERIFY(notes);
            QVERIFY(notes->verticalScrollBar()->maximum() > 0);
            // The sheet's own scroll bar has range and shows, and hubtest::nativeScrollBars must
            // find none of the platform's bars on the screen.
            QVERIFY(notes->verticalScrollBar()->isVisibleTo(&screen));
            const QStringList native = hubtest::nativeScrollBars(&screen);
            QVERIFY2(native.isEmpty(), qPrintable(native.join(u'\n')));
            save(screen, QStringLiteral("release-notes-long-%1x%2").arg(size.width()).arg(size.height()));
            QTest::mouseClick(screen.releaseNotes()->findChild<QWidget *>(QStringLiteral("close")), Qt::LeftButton);
            QTRY_VERIFY(!screen.releaseNotes());
        }
    }
};

// The widgets test main; the moc include supplies the meta-object code for the Q_OBJECT class
// defined in this file.
HUB_TEST_WIDGETS_MAIN(TestLibraryScreen)
#include "tst_libraryscreen.moc"
