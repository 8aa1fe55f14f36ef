/*
 * Checks the per-row sample actions of the samples list: how a row's status, help text, menu,
 * heart and drag data are derived, and how clicks drive a single-sample fetch against a local dev
 * backend. Each case builds a FetchRig that is signed in and has the directory loaded. It wraps
 * the rig in an Actions bundle that wires the row actions to the rig's fetcher and contents, a
 * favourites store and a recording workspace. It then acts through clickSlot, menuItems, dragData
 * or promise and reads the outcome back through getState, the menu items and the row signals. init
 * wipes the pack library, the preview cache, the favourites file and the log before every case, so
 * nothing on disk carries over. Wire-level counts come from the backend's own output, read after a
 * short wait.
 */
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QMimeData>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "../fetch/FetchRig.h"
#include "../fetch/PreviewRig.h"
#include "HubAnimationClock.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "HubTestLog.h"
#include "RowRig.h"
#include "ui/HubOverlayMenu.h"
#include "platform/Workspace.h"
#include "samples/data/HubFavourites.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubDragGhost.h"
#include "samples/lists/HubDragTypes.h"
#include "samples/lists/HubFetchRing.h"
#include "samples/lists/HubRowDrag.h"
#include "samples/lists/HubSampleFilePromise.h"
#include "samples/lists/HubSampleRowActions.h"
#include "samples/lists/SamplesScreenState.h"

using hubtest::FetchRig;
using hubtest::packRow;
using hubtest::storeRow;
using Kind = HubSampleRowActions::GetState::Kind;
using GetState = HubSampleRowActions::GetState;
using DragKind = HubSampleRowActions::DragKind;
using Slot = HubSampleRowSlots::Slot;
using Phase = HubSampleFetcher::Phase;

// QFETCH, QTEST and QSignalSpy carry values through QVariant, so every non-builtin type used as a
// data column or signal argument below must be declared here.
Q_DECLARE_METATYPE(SampleRow)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(GetState)
Q_DECLARE_METATYPE(std::optional<Phase>)
Q_DECLARE_METATYPE(DragKind)

namespace {

// Entry paths inside the quon pack; the kick is fetched for real in several cases.
const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");
const QString bass = QStringLiteral("QUON/Bass/Bass_Round_C_94bpm.wav");
// The kick entry's size. fetchFromStatus checks it against the bytes the archive yields, and it
// gives the "0.1 MB" help: 52,964 / 1,000,000 rounds to 0.1.
constexpr qint64 kickBytes = 52964;

// The three action slots of a row as the table lays them out (36 points
// each, 45 high), drawn at twice the size on the row's ground.
QImage slotsImage(HubSampleRowActions &actions, const SampleRow &row, bool hovered)
{
    // 224 by 90 pixels at ratio 2, so the painter works in 112 by 45 points; the three 36-point
    // slots fill 108 of them.
    QImage image(QSize(112, 45) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(KimbetTheme::bgBase());
    QPainter p(&image);
    // Slot indices follow this order, so slotPixels(1) is the heart and slotPixels(2) the overflow
    // button.
    const Slot order[] = {Slot::status, Slot::heart, Slot::overflow};
    for (int i = 0; i < 3; ++i)
        actions.paintSlot(p, order[i], QRectF(i * 36.0, 0, 36, 45), row, hovered);
    return image;
}

QRect slotPixels(int index)
{
    // Device-pixel rectangle of slot index in a slotsImage: 36 points times ratio 2 gives 72 wide
    // and 45 times 2 gives 90 high; index 1 covers x 72 to 143, the heart.
    return QRect(index * 72, 0, 72, 90);
}

// The desktop's file manager as seen over D-Bus: records what ShowItems got.
class FileManagerStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Appended on the stub's own thread by the D-Bus call and read by the test thread, so both
    // sides take lock.
    QStringList shown;
    QMutex lock;

public slots:
    // The slot's name and arguments match the FileManager1 ShowItems method, so exporting all
    // slots makes it callable over the bus; only the URIs are kept.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QMutexLocker locked(&lock);
        shown << uris;
    }
};

// Catches the folders QDesktopServices is asked to open.
class FolderCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Named as the handler method in setUrlHandler, so a QDesktopServices::openUrl for a file URL
    // lands here instead of launching anything.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Runs against one dev backend for the whole run; wire counts are taken as offsets into that
// backend's output.
class TestSampleRowActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    // Byte offset into the backend's output where the current count of range reads starts; set by
    // markWire.
    qsizetype m_mark = 0;

    // Waits first so lines for answers already sent are logged before the offset is taken;
    // otherwise they would be counted by rangeReads.
    void markWire()
    {
        QTest::qWait(150);
        m_mark = m_backend->output().size();
    }
    // Counts the output lines after the mark that are GETs under /cdn/packs/, one per range
    // request for pack data.
    int rangeReads()
    {
        QTest::qWait(150); // the backend logs each answer just after sending it
        int ranges = 0;
        for (const QByteArray &line : m_backend->output().mid(m_mark).split('\n'))
            if (line.startsWith("[dev-backend] GET /cdn/packs/"))
                ++ranges;
        return ranges;
    }

    // Takes the backend explicitly so failedFetchRetries can build a rig on a private backend it
    // later stops, leaving m_backend running.
    std::unique_ptr<FetchRig> rig(hubtest::DevBackend &backend)
    {
        auto made = std::make_unique<FetchRig>(backend.baseUrl());
        made->signIn(QStringLiteral("dev@kimbet.test"));
        made->loadDirectory();
        return made;
    }

    // Row actions over a rig's fetcher and stores; every pack entitled
    // unless told otherwise.
    struct Actions
    {
        // Members are built in declaration order: the player first, then the screen state that
        // takes the player, then the actions that take the state, so that order must stay. The
        // entitlement answer is the same for every pack id.
        Actions(FetchRig &r, bool entitled = true)
            : player({&r.fetcher, &r.client.network, &r.contents, nullptr})
            , state(nullptr, &player)
            , actions(&state)
        {
            // The fourth player service is left null in both the player and the actions.
            actions.setFetcher(&r.fetcher);
            actions.setContents(&r.contents);
            actions.setFavourites(&favourites);
            actions.setWorkspace(&workspace);
            actions.setPlayerServices({&r.fetcher, &r.client.network, &r.contents, nullptr});
            actions.setEntitlement([entitled](const QString &) { return entitled; });
        }
        SamplePreviewPlayer player;
        SamplesScreenState state;
        HubFavourites favourites;
        platform::RecordingWorkspace workspace;
        HubSampleRowActions actions;
    };

private slots:
    void initTestCase()
    {
        // Started once for all cases; the case set fails with the backend's own error text if it
        // did not come up.
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        // Clearing the library, preview cache, favourites file and log makes every case start with
        // nothing on disk, no favourites and an empty log for logLines.
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        QFile::remove(HubFavourites::fileURL());
        hubtest::clearLog();
    }

    // --- state and help ---------------------------------------------------------

    void stateAndHelp_data()
    {
        // The columns feed the static getState(row, phase, here, entitled); here means the file is
        // on disk, and phase is the fetcher's phase or none.
        QTest::addColumn<SampleRow>("row");
        QTest::addColumn<std::optional<Phase>>("phase");
        QTest::addColumn<bool>("here");
        QTest::addColumn<bool>("entitled");
        QTest::addColumn<GetState>("state");
        QTest::addColumn<QString>("help");
        const SampleRow file = packRow("quon", "Loops/Bass 01.wav");
        // A copy of the plain pack row with only its byte count changed.
        const auto sized = [&](qint64 bytes) {
            SampleRow r = file;
            r.bytes = bytes;
            return r;
        };
        const QUrl preview(QStringLiteral("https://cdn.example/preview/a.wav"));
        const std::optional<Phase> none;
        // A total of 0 gives no fraction, so the state holds nullopt and the help says only
        // Downloading.
        QTest::newRow("no size yet: ring without fraction")
            << file << std::optional(Phase::fetching(0, 0)) << false << true << GetState::fetching(std::nullopt)
            << "Downloading";
        // 5,000 received of 4,000 is clamped to a fraction of 1.0 rather than 1.25.
        QTest::newRow("5,000 of 4,000: full ring")
            << file << std::optional(Phase::fetching(5000, 4000)) << false << true << GetState::fetching(1.0)
            << "Downloading";
        QTest::newRow("half") << file << std::optional(Phase::fetching(2000, 4000)) << false << true
                              << GetState::fetching(0.5) << "Downloading";
        // With a size of 0 the help leaves the size out entirely.
        QTest::newRow("size 0") << sized(0) << none << false << true << GetState::of(Kind::fetchable)
                                << "Download this sample";
        // Sizes are in units of 1,000,000 bytes with one decimal and no trailing .0: 1,048,576
        // gives 1.05, shown as 1; 15,728,640 gives 15.7; 10,433,331 gives 10.4.
        QTest::newRow("1,048,576 bytes") << sized(1048576) << none << false << true << GetState::of(Kind::fetchable)
                                         << "Download this sample (1 MB)";
        QTest::newRow("15,728,640 bytes") << sized(15728640) << none << false << true
                                          << GetState::of(Kind::fetchable) << "Download this sample (15.7 MB)";
        QTest::newRow("10,433,331 bytes") << sized(10433331) << none << false << true
                                          << GetState::of(Kind::fetchable) << "Download this sample (10.4 MB)";
        // Neither on disk nor entitled gives the lock state, whatever the size.
        QTest::newRow("not on the account") << file << none << false << false << GetState::of(Kind::notOnAccount)
                                            << "This pack is not on your account";
        // A file on disk gives onDisk even when the pack is not entitled.
        QTest::newRow("on disk") << file << none << true << false << GetState::of(Kind::onDisk)
                                 << "Show in folder, or drag it into your DAW";
        // A failed phase wins over a file on disk, and the help is the failure message itself.
        QTest::newRow("failed while on disk")
            << file << std::optional(Phase::failed("The sample could not be reached.")) << true << true
            << GetState::failed("The sample could not be reached.") << "The sample could not be reached.";
        const QString demo = QStringLiteral("A demo from the store page; it is not a file in the pack");
        // A store row is a demo when entitled or when it has a preview; only with neither is it
        // notOnAccount, as the last row shows.
        QTest::newRow("store, entitled, no preview")
            << storeRow("s1", std::nullopt) << none << false << true << GetState::of(Kind::storeDemo) << demo;
        QTest::newRow("store, not entitled, preview")
            << storeRow("s2", preview) << none << false << false << GetState::of(Kind::storeDemo) << demo;
        QTest::newRow("store, not entitled, no preview")
            << storeRow("s3", std::nullopt) << none << false << false << GetState::of(Kind::notOnAccount)
            << "This pack is not on your account";
    }

    void stateAndHelp()
    {
        QFETCH(SampleRow, row);
        QFETCH(std::optional<Phase>, phase);
        QFETCH(bool, here);
        QFETCH(bool, entitled);
        QFETCH(GetState, state);
        // The help is derived from the state just computed, so a wrong state shows first as the
        // QCOMPARE failure.
        const GetState got = HubSampleRowActions::getState(row, phase, here, entitled);
        QCOMPARE(got, state);
        QTEST(HubSampleRowActions::getHelp(got, row), "help");
    }

    void ring_data()
    {
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::addColumn<double>("arc");
        QTest::addColumn<QString>("label");
        // With no fraction the ring draws a fixed quarter arc; zero still draws a 0.02 sliver so
        // something is visible.
        QTest::newRow("absent") << std::optional<double>() << 0.25 << "Downloading";
        QTest::newRow("zero: a sliver") << std::optional(0.0) << 0.02 << "0 percent";
        QTest::newRow("half") << std::optional(0.5) << 0.5 << "50 percent";
        // The arc is clamped at 1.0, but the label is not: 1.4 reads as 140 percent.
        QTest::newRow("past the end") << std::optional(1.4) << 1.0 << "140 percent";
        // The label truncates rather than rounds: 0.999 reads as 99 percent, not 100.
        QTest::newRow("0.999") << std::optional(0.999) << 0.999 << "99 percent";
    }

    void ring()
    {
        QFETCH(std::optional<double>, fraction);
        QTEST(HubFetchRing::arcEnd(fraction), "arc");
        QTEST(HubFetchRing::accessibilityLabel(fraction), "label");
    }

    // Every status as the row shows it, drawn for a person to look at.
    void statusPictures()
    {
        // The row is only needed for its size; paintStatus draws from the state alone.
        const SampleRow row = packRow("quon", kick, kickBytes);
        const QList<std::pair<QString, GetState>> states = {
            {"fetchable", GetState::of(Kind::fetchable)},
            {"ring-nosize", GetState::fetching(std::nullopt)},
            {"ring-0", GetState::fetching(0.0)},
            {"ring-60", GetState::fetching(0.6)},
            {"failed", GetState::failed("x")},
            {"lock", GetState::of(Kind::notOnAccount)},
            {"storedemo", GetState::of(Kind::storeDemo)},
            {"ondisk", GetState::of(Kind::onDisk)},
        };
        // Eight 36-point tiles side by side, 288 by 45 points at ratio 3, which is 864 by 135
        // pixels.
        QImage strip(QSize(36 * int(states.size()), 45) * 3, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(3);
        strip.fill(KimbetTheme::bgBase());
        QPainter p(&strip);
        for (int i = 0; i < states.size(); ++i) {
            QImage one(QSize(36, 45) * 3, QImage::Format_ARGB32_Premultiplied);
            one.setDevicePixelRatio(3);
            one.fill(KimbetTheme::bgBase());
            QPainter q(&one);
            HubSampleRowActions::paintStatus(q, QRectF(0, 0, 36, 45), states[i].second);
            q.end();
            // Each tile must put more than 20 pixels of ink that differ from the ground, and the
            // failure names the state that drew too little.
            QVERIFY2(hubtest::inkIn(one, one.rect(), KimbetTheme::bgBase()) > 20, qPrintable(states[i].first));
            hubtest::savePng(one, QStringLiteral("status-") + states[i].first);
            p.drawImage(QPointF(i * 36.0, 0), one);
        }
        p.end();
        hubtest::savePng(strip, QStringLiteral("status-all"));
    }

    // --- the single-sample fetch against the dev backend -----------------------

    void fetchFromStatus()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", kick, kickBytes);
        QCOMPARE(a.actions.getState(row), GetState::of(Kind::fetchable));
        // 52,964 bytes rounds to 0.1 MB in the help.
        QCOMPARE(a.actions.slotHelp(Slot::status, row), QStringLiteral("Download this sample (0.1 MB)"));
        hubtest::savePng(slotsImage(a.actions, row, true), QStringLiteral("row-fetchable-hovered"));

        QSignalSpy changed(&a.actions, &HubSampleRowActions::sampleChanged);
        QList<GetState> seen;
        // Records the state at each sampleChanged. The first entry must already be fetching, so
        // the state changes on the click itself, before any network answer.
        connect(&a.actions, &HubSampleRowActions::sampleChanged, this, [&] { seen << a.actions.getState(row); });
        a.actions.clickSlot(Slot::status, row, QPointF(900, 200));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().kind, Kind::fetching);
        hubtest::savePng(slotsImage(a.actions, row, false), QStringLiteral("row-fetching"));
        // Waits up to 15 s while the event loop runs the fetch to the file on disk.
        QTRY_COMPARE_WITH_TIMEOUT(a.actions.getState(row), GetState::of(Kind::onDisk), 15000);
        // sampleChanged carries the entry key, the pack id and entry path joined by a slash.
        QCOMPARE(changed.first().first().toString(), QStringLiteral("quon/") + kick);
        hubtest::savePng(slotsImage(a.actions, row, false), QStringLiteral("row-ondisk"));

        // The file lies at its entry path and holds the archive's entry.
        const QString file = HubPackLibrary::fileURL("quon", kick);
        QVERIFY(file.endsWith(QStringLiteral("/quon/") + kick));
        // Reads the same entry straight from the archive, independently of the library file, to
        // compare the bytes.
        const QByteArray fromArchive = hubtest::await(r->fetcher.audioForListening("quon", kick));
        QCOMPARE(fromArchive.size(), kickBytes);
        QCOMPARE(hubtest::fileBytes(file), fromArchive);
        // The log line names the pack and only the file name of the entry path.
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Samples] tek ses istendi: quon / Kick_Deep_01.wav")));

        // A click on the file shows it in the file manager; once it is gone, nothing.
        a.actions.clickSlot(Slot::status, row, QPointF());
        QCOMPARE(a.workspace.revealed, QStringList{file});
        QVERIFY(QFile::remove(file));
        a.actions.clickSlot(Slot::status, row, QPointF());
        QCOMPARE(a.workspace.revealed.size(), 1);
    }

    void failedFetchRetries()
    {
        // A backend of its own, so stopping it leaves m_backend serving the other cases.
        auto backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY(backend->isRunning());
        auto r = rig(*backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", bass, 200000);
        // Destroyed after the rig has signed in and loaded the directory, so only the sample fetch
        // itself fails.
        backend.reset(); // the backend stops
        a.actions.clickSlot(Slot::status, row, QPointF());
        // A refused connection can take a while to surface as a failure, hence the 30 s wait.
        QTRY_COMPARE_WITH_TIMEOUT(a.actions.getState(row).kind, Kind::failed, 30000);
        const GetState failed = a.actions.getState(row);
        // The row's failure text is the fetcher's phase message, and that text is also the slot's
        // help.
        QCOMPARE(failed.message, r->fetcher.phase("quon", bass)->message);
        QVERIFY(!failed.message.isEmpty());
        QCOMPARE(a.actions.slotHelp(Slot::status, row), failed.message);
        hubtest::savePng(slotsImage(a.actions, row, false), QStringLiteral("row-failed"));

        // While failed, a file that shows up on disk keeps the failure shown,
        // and the menu offers both the retry and the folder.
        const QString file = HubPackLibrary::fileURL("quon", bass);
        // A placeholder file plus noteOnDisk gives a file on disk; the failed phase still wins, as
        // in the stateAndHelp table.
        QVERIFY(hubtest::writeBytes(file, "RIFF"));
        r->contents.noteOnDisk("quon", bass);
        QCOMPARE(a.actions.getState(row).kind, Kind::failed);
        QStringList ids;
        for (const HubMenuItem &item : a.actions.menuItems(row))
            ids << item.id;
        // Menu item ids are the row id with a suffix.
        QVERIFY(ids.contains(row.id + "-retry"));
        QVERIFY(ids.contains(row.id + "-finder"));
        QVERIFY(QFile::remove(file));

        // A click clears the failure and fetches again.
        QList<Kind> seen;
        connect(&a.actions, &HubSampleRowActions::sampleChanged, this,
                [&] { seen << a.actions.getState(row).kind; });
        // A click on a failed status clears it and fetches again, so fetching appears among the
        // seen states. With the backend still gone, the row ends failed again.
        a.actions.clickSlot(Slot::status, row, QPointF());
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.contains(Kind::fetching));
        QTRY_COMPARE_WITH_TIMEOUT(a.actions.getState(row).kind, Kind::failed, 30000);
    }

    // The desktop's file manager over a private session bus: it gets the
    // file's address; with none on the bus the folder is opened instead.
    void revealOverSessionBus()
    {
        // Skipped unless HUB_PRIVATE_BUS is set to 1.
        if (qEnvironmentVariable("HUB_PRIVATE_BUS") != QLatin1String("1"))
            QSKIP("needs the private session bus run (dbus-run-session)");
        const QString file = HubPackLibrary::fileURL("quon", kick);
        QVERIFY(hubtest::writeBytes(file, "RIFF"));
        platform::DesktopWorkspace desktop;

        // With no FileManager1 service on the bus, revealPath falls back to opening the file's
        // folder through QDesktopServices, which the catcher records, and still returns true.
        FolderCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QVERIFY(desktop.revealPath(file));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())});

        // The stub answers on its own connection and thread, as a separate
        // program would.
        QThread thread;
        // The stub lives on its own thread and answers on its own named connection, so a call made
        // from the test thread can be answered while that thread waits for the reply.
        thread.start();
        auto *stub = new FileManagerStub;
        stub->moveToThread(&thread);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), stub,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        auto r = rig(*m_backend);
        Actions a(*r);
        a.actions.setWorkspace(&desktop);
        const SampleRow row = packRow("quon", kick, kickBytes);
        r->contents.noteOnDisk("quon", kick);
        a.actions.clickSlot(Slot::status, row, QPointF());
        {
            QMutexLocker locked(&stub->lock);
            // The file manager gets the file as a file URL string, not as a plain path.
            QCOMPARE(stub->shown, QStringList{QUrl::fromLocalFile(file).toString()});
        }
        // Still one folder from the fallback above: with the service present, no folder is opened.
        QCOMPARE(catcher.opened.size(), 1); // no folder this time
        // Teardown unregisters the service and object before the named connection is dropped, then
        // stops the stub's thread.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
        stub->deleteLater();
        thread.quit();
        thread.wait();
    }

    // --- menu, heart and overflow ------------------------------------------------

    void menuPerState_data()
    {
        // Suffixes are item ids with the row id cut off the front; a separator counts as "rule"
        // only when its id is "rule-" followed by the row id.
        QTest::addColumn<SampleRow>("row");
        QTest::addColumn<bool>("here");
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<QString>("first");
        const SampleRow store = storeRow("s1", QUrl("https://cdn.example/preview/Render%20A.wav"));
        // A store render offers no download and no path to copy.
        QTest::newRow("store render") << store << false << QStringList{"-fav", "rule", "-copy-name"}
                                      << "ADD TO FAVORITES";
        QTest::newRow("fetchable, size 0") << packRow("quon", "Loops/Bass 01.wav") << false
                                           << QStringList{"-download", "-fav", "rule", "-copy-name", "-copy-path"}
                                           << "DOWNLOAD";
        // The title joins DOWNLOAD and the size with a middle dot padded by two spaces on each
        // side.
        QTest::newRow("fetchable, sized") << packRow("quon", "Loops/Bass 01.wav", 1048576) << false
                                          << QStringList{"-download", "-fav", "rule", "-copy-name", "-copy-path"}
                                          << QString::fromUtf8("DOWNLOAD  \u00B7  1 MB");
        // A small sample gives its size as every size in the app does, never
        // as "0.0 MB".
        QTest::newRow("fetchable, 40,000 bytes") << packRow("quon", "Loops/Bass 01.wav", 40000) << false
                                                 << QStringList{"-download", "-fav", "rule", "-copy-name", "-copy-path"}
                                                 << QString::fromUtf8("DOWNLOAD  \u00B7  40 KB");
        QTest::newRow("on disk") << packRow("quon", "Loops/Bass 01.wav") << true
                                 << QStringList{"-finder", "-fav", "rule", "-copy-name", "-copy-path"}
                                 << "SHOW IN FOLDER";
    }

    void menuPerState()
    {
        QFETCH(SampleRow, row);
        QFETCH(bool, here);
        QFETCH(QStringList, suffixes);
        auto r = rig(*m_backend);
        Actions a(*r);
        // A placeholder file that contents is told about gives the onDisk state, whose first item
        // is the folder.
        if (here) {
            QVERIFY(hubtest::writeBytes(HubPackLibrary::fileURL(row.packID, row.origin.path), "RIFF"));
            r->contents.noteOnDisk(row.packID, row.origin.path);
        }
        const QList<HubMenuItem> items = a.actions.menuItems(row);
        QStringList got;
        for (const HubMenuItem &item : items)
            got << (item.role == HubMenuItem::Role::separator ? (item.id == "rule-" + row.id ? "rule" : "?")
                                                               : item.id.mid(row.id.size()));
        QCOMPARE(got, suffixes);
        QTEST(items.first().title, "first");
        // In every one of these states, each item is enabled, not destructive and carries no mark.
        for (const HubMenuItem &item : items) {
            QVERIFY(item.isEnabled);
            QVERIFY(!item.isDestructive);
            QVERIFY(!item.mark);
        }
    }

    void copies()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", "Loops/Bass 01.wav");
        // Runs the action of the item whose id matches and returns the clipboard text; if no item
        // matches, the text is whatever was there before.
        auto choose = [&](const SampleRow &of, const QString &suffix) {
            for (const HubMenuItem &item : a.actions.menuItems(of))
                if (item.id == of.id + suffix)
                    item.action();
            return QGuiApplication::clipboard()->text();
        };
        QCOMPARE(choose(row, "-copy-name"), QStringLiteral("Bass 01.wav"));
        QCOMPARE(choose(row, "-copy-path"), QStringLiteral("Loops/Bass 01.wav"));
        // A store row's name comes from the last segment of its preview URL, percent-decoded;
        // without a preview it is "Render " followed by the id.
        QCOMPARE(choose(storeRow("s", QUrl("https://cdn.example/p/Render%20A.wav")), "-copy-name"),
                 QStringLiteral("Render A.wav"));
        QCOMPARE(choose(storeRow("t", std::nullopt), "-copy-name"), QStringLiteral("Render t"));
    }

    void heart()
    {
        // The states at rest: the change lands at once.
        const hubtest::ReducedMotion motion(true);
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", kick, kickBytes);
        const QColor ground = KimbetTheme::bgBase();
        // Hidden on an ordinary row until the pointer is over it.
        QCOMPARE(hubtest::inkIn(slotsImage(a.actions, row, false), slotPixels(1), ground), 0);
        QCOMPARE(hubtest::inkIn(slotsImage(a.actions, row, false), slotPixels(2), ground), 0);
        QVERIFY(hubtest::inkIn(slotsImage(a.actions, row, true), slotPixels(1), ground) > 0);
        QVERIFY(hubtest::inkIn(slotsImage(a.actions, row, true), slotPixels(2), ground) > 0);
        QCOMPARE(a.actions.slotHelp(Slot::heart, row), QStringLiteral("Add to favorites"));
        hubtest::savePng(slotsImage(a.actions, row, true), QStringLiteral("row-revealed-heart-overflow"));

        // One click gives exactly one rowChanged, carrying the row id.
        QSignalSpy changed(&a.actions, &HubSampleRowActions::rowChanged);
        a.actions.clickSlot(Slot::heart, row, QPointF());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), row.id);
        QVERIFY(a.actions.isFavourite(row));
        QCOMPARE(a.actions.slotHelp(Slot::heart, row), QStringLiteral("Remove from favorites"));
        // A favourite's filled heart stays without the pointer.
        const QImage favourite = slotsImage(a.actions, row, false);
        QVERIFY(hubtest::inkIn(favourite, slotPixels(1), ground) > 0);
        QCOMPARE(hubtest::inkIn(favourite, slotPixels(2), ground), 0);
        hubtest::savePng(favourite, QStringLiteral("row-favourite"));
        // Kept after a restart.
        {
            // A fresh HubFavourites reads the saved file, so the toggle is already stored by the
            // time the click returns.
            HubFavourites again;
            QVERIFY(again.index().contains(row.id));
        }
        a.actions.clickSlot(Slot::heart, row, QPointF());
        QVERIFY(!a.actions.isFavourite(row));
        QCOMPARE(hubtest::inkIn(slotsImage(a.actions, row, false), slotPixels(1), ground), 0);
        QVERIFY(hubtest::inkIn(slotsImage(a.actions, row, true), slotPixels(1), ground) > 0);
        HubFavourites again;
        QVERIFY(!again.index().contains(row.id));
    }

    // The heart's change fades over 0.15 s on a hand-driven clock: the
    // fill read at its start, middle and end, and drawn half way; at once
    // under reduced motion.
    void heartFades_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("add") << true << false;
        QTest::newRow("remove") << false << false;
        QTest::newRow("add, reduced motion") << true << true;
        QTest::newRow("remove, reduced motion") << false << true;
    }

    void heartFades()
    {
        QFETCH(bool, adding);
        QFETCH(bool, reduced);
        // Built with its default setting; each data row sets motion explicitly below.
        hubtest::ReducedMotion motion;
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", kick, kickBytes);
        if (!adding) {
            // For a removal, the row is first made a favourite with reduced motion so that its
            // fill starts at 1.
            motion.set(true);
            a.actions.toggleFavourite(row);
            QVERIFY(a.actions.isFavourite(row));
        }
        motion.set(reduced);
        const double from = adding ? 0.0 : 1.0;
        const double to = adding ? 1.0 : 0.0;
        // heartFill is the drawn fill: 0 empty, 1 full.
        QCOMPARE(a.actions.heartFill(row), from);
        // Animation time advances only through this clock's steps. Under reduced motion, elapsed
        // staying at 0 shows that no animation ran.
        hubtest::AnimationClock clock;
        QSignalSpy changed(&a.actions, &HubSampleRowActions::rowChanged);
        a.actions.clickSlot(Slot::heart, row, QPointF());
        QCOMPARE(a.actions.isFavourite(row), adding);
        if (reduced) {
            QCOMPARE(a.actions.heartFill(row), to);
            QCOMPARE(clock.elapsed(), 0);
            return;
        }
        // The favourite has already changed, but the fill has not moved yet.
        QCOMPARE(a.actions.heartFill(row), from);
        // Lets the animation start by processing events, then steps 5 ms at a time until the fill
        // leaves its start, for at most 50 steps (250 ms).
        for (int i = 0; i < 50 && a.actions.heartFill(row) == from; ++i) {
            QCoreApplication::processEvents();
            clock.step(5);
        }
        // Then steps until the fill lies within 0.25 of half way.
        for (int i = 0; i < 50 && std::abs(a.actions.heartFill(row) - 0.5) > 0.25; ++i)
            clock.step(5);
        const double middle = a.actions.heartFill(row);
        QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
        // Each step asks the row to be drawn again.
        QVERIFY(changed.size() > 2);
        // Off the pointer, the filled heart is drawn part-way: some ink, less
        // than at rest as a favourite.
        const QColor ground = KimbetTheme::bgBase();
        const QImage half = slotsImage(a.actions, row, false);
        const int ink = hubtest::inkIn(half, slotPixels(1), ground);
        QVERIFY(ink > 0);
        hubtest::savePng(half, adding ? QStringLiteral("row-heart-filling") : QStringLiteral("row-heart-emptying"));
        // Runs the rest in 10 ms steps. The whole change must fit in 170 ms, which allows for the
        // 0.15 s fade plus the overshoot of the last steps.
        for (int i = 0; i < 40 && a.actions.heartFill(row) != to; ++i)
            clock.step(10);
        QCOMPARE(a.actions.heartFill(row), to);
        QVERIFY(clock.elapsed() <= 170);
        // At rest off the pointer, the heart slot has ink only if the row is now a favourite.
        QCOMPARE(hubtest::inkIn(slotsImage(a.actions, row, false), slotPixels(1), ground) > 0, adding);
    }

    void overflowOpensAndCloses()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        // Placing the menu needs the page size; here it is 1200 by 800 points.
        a.state.notePage(QSizeF(1200, 800), QPointF());
        const SampleRow row = packRow("quon", "Loops/Bass 01.wav", 1048576);
        const SampleRow other = packRow("quon", kick, kickBytes);
        QCOMPARE(a.actions.slotHelp(Slot::overflow, row), QStringLiteral("More"));
        // Clicks the overflow slot; the point passed is the click position on the page.
        a.actions.clickSlot(Slot::overflow, row, QPointF(1150, 300));
        QVERIFY(a.state.menu());
        const HubMenuRequest request = *a.state.menu();
        QCOMPARE(request.id, row.id);
        QCOMPARE(request.width, 230.0);
        QVERIFY(request.alignsRight);
        // For this click, the anchor is 36 by 24 at x 1136 (64 in from the page's right edge) and
        // y 288, centred on the click's y of 300.
        QCOMPARE(request.anchor, QRectF(1200 - 64, 288, 36, 24));
        // Five items for a sized fetchable row: download, favourite, separator and the two copies.
        QCOMPARE(request.items.size(), 5);
        QVERIFY(a.actions.isMenuOpen(row));
        // The open menu keeps the overflow button (and heart) on screen.
        QVERIFY(hubtest::inkIn(slotsImage(a.actions, row, false), slotPixels(2), KimbetTheme::bgBase()) > 0);

        // The row with the menu open, and the menu, drawn together.
        QWidget page;
        page.resize(1200, 520);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        page.setPalette(palette);
        // The host draws the same request on a real page widget, so the grab shows the menu as the
        // app would.
        HubMenuHost host(&page);
        page.show();
        host.open(request);
        QImage shot = page.grab().toImage();
        {
            QPainter p(&shot);
            // Moves the painter to x 1060 and y 278 so the slots sit over the grabbed page near
            // the menu's anchor.
            p.translate(1200 - 112 - 4 - 24, 288 - 10);
            const Slot order[] = {Slot::status, Slot::heart, Slot::overflow};
            for (int i = 0; i < 3; ++i)
                a.actions.paintSlot(p, order[i], QRectF(i * 36.0, 0, 36, 45), row, false);
        }
        hubtest::savePng(shot, QStringLiteral("row-menu-open"));

        // A second press closes; another row's press moves the menu there.
        a.actions.clickSlot(Slot::overflow, row, QPointF(1150, 300));
        QVERIFY(!a.state.menu());
        a.actions.clickSlot(Slot::overflow, row, QPointF(1150, 300));
        a.actions.clickSlot(Slot::overflow, other, QPointF(1150, 345));
        QCOMPARE(a.state.menu()->id, other.id);
    }

    // --- drag --------------------------------------------------------------------

    void dragFullQuality()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", kick, kickBytes);
        // Fetching the file first puts the row on disk, so its drag hands over the library file.
        const QString file = hubtest::await(r->fetcher.file("quon", kick));
        QCOMPARE(a.actions.dragKind(row), DragKind::fullQuality);
        hubtest::clearLog();
        std::unique_ptr<QMimeData> data(a.actions.dragData(row));
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
        QVERIFY(hubtest::logLines().contains(
            QStringLiteral("[Samples] surukleme: Kick_Deep_01.wav diskteki dosyadan verildi")));

        // The file vanished: the ghost still says TO DAW, nothing is handed over.
        QVERIFY(QFile::remove(file));
        hubtest::clearLog();
        // The row still reads as fullQuality after the file is removed. Its drag data now has no
        // formats at all and logs nothing.
        QCOMPARE(a.actions.dragKind(row), DragKind::fullQuality);
        std::unique_ptr<QMimeData> none(a.actions.dragData(row));
        QVERIFY(none);
        QVERIFY(none->formats().isEmpty());
        QVERIFY(hubtest::logLines().isEmpty());
    }

    void dragPreview()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        // A store row whose preview the dev backend serves.
        const QUrl preview = m_backend->url("/media/preview/quon/quon-snare-01.wav");
        const SampleRow row = storeRow("quon-snare-01", preview);
        QCOMPARE(a.actions.dragKind(row), DragKind::preview);
        const QString cached =
            QDir(HubPreviewCache::directory()).filePath(SamplePreviewPlayer::previewName(preview));
        // The first drag hands over the remote preview URL and starts caching the preview.
        std::unique_ptr<QMimeData> first(a.actions.dragData(row));
        QCOMPARE(first->urls(), QList<QUrl>{preview});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cached), 10000);
        // Once cached, the drag hands over a separate copy under the preview's own file name, with
        // the same size as the cache file.
        std::unique_ptr<QMimeData> second(a.actions.dragData(row));
        // The cached file, handed over under the name the ghost shows.
        QCOMPARE(second->urls().size(), 1);
        const QString handed = second->urls().first().toLocalFile();
        QCOMPARE(QFileInfo(handed).fileName(), QFileInfo(preview.path()).fileName());
        QVERIFY(handed != cached);
        QCOMPARE(QFileInfo(handed).size(), QFileInfo(cached).size());
    }

    // A promise read while the row's own fetch runs waits for that fetch:
    // one set of range reads, then the library file.
    void promiseJoinsTheRowsFetch()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", kick, kickBytes);
        // Entitled but not on disk, so the drag must fetch.
        QCOMPARE(a.actions.dragKind(row), DragKind::fetches);
        // The pack's directory is read once beforehand, so the count below is
        // the entry's own reads.
        hubtest::await(r->archive.entries("quon", "/api/downloadPack?product=quon", r->client.client.get()));
        markWire();
        std::unique_ptr<QMimeData> data(a.actions.dragData(row));
        auto *promise = qobject_cast<HubSampleFilePromise *>(data.get());
        QVERIFY(promise);
        QCOMPARE(promise->formats(), (QStringList{"text/uri-list", "audio/x-wav"}));
        QCOMPARE(promise->declaredType(), QStringLiteral("audio/x-wav"));
        QCOMPARE(promise->fileName(), QStringLiteral("Kick_Deep_01.wav"));
        // Creating the drag data has already started the row's fetch.
        QVERIFY(r->fetcher.isFetching(QStringLiteral("quon/") + kick));
        QVERIFY(hubtest::logLines().contains(
            QStringLiteral("[Samples] surukleme tek ses istedi, bu Mac'te yok: quon / Kick_Deep_01.wav")));
        // As a drop target reads it.
        const QList<QUrl> urls = data->urls();
        const QString file = HubPackLibrary::fileURL("quon", kick);
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(file)});
        QVERIFY(QFileInfo(file).isFile());
        // The uri-list form is the encoded file URL ended by CR LF.
        QCOMPARE(data->data("text/uri-list"), QUrl::fromLocalFile(file).toEncoded() + "\r\n");
        QCOMPARE(rangeReads(), 1); // the local header and the entry's data in one read
        // The promise joined the row's fetch, so only one fetch went over the wire.
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        QCOMPARE(a.actions.getState(row).kind, Kind::onDisk);
        QCOMPARE(a.actions.dragKind(row), DragKind::fullQuality);
    }

    void promiseForFileAlreadyThere()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const QString file = hubtest::await(r->fetcher.file("quon", kick));
        std::unique_ptr<HubSampleFilePromise> promise(a.actions.promise("quon", kick, "Kick_Deep_01.wav"));
        // With the file already in the library, the promise answers at once even with no wait
        // allowed.
        promise->setTimeout(0); // answers without waiting at all
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(promise->urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
        QVERIFY(clock.elapsed() < 1000);
    }

    // The drag ends while the fetch runs: the wait stops with no address, the
    // fetch goes on and the row ends on disk. A time-out does the same.
    void promiseWaitEnds()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const SampleRow row = packRow("quon", bass, 200000);
        std::unique_ptr<QMimeData> data(a.actions.dragData(row));
        auto *promise = qobject_cast<HubSampleFilePromise *>(data.get());
        QVERIFY(promise);
        // Fires inside the wait that urls runs, so urls must keep the event loop running while it
        // waits; ending the drag ends the wait empty.
        QTimer::singleShot(0, promise, &HubSampleFilePromise::endDrag);
        QVERIFY(data->urls().isEmpty());
        QVERIFY(promise->hasEnded());
        // Once the drag has ended, urls returns empty straight away.
        QVERIFY(data->urls().isEmpty()); // no later wait either
        // The fetch carries on after the wait ends and leaves the row on disk.
        QTRY_COMPARE_WITH_TIMEOUT(a.actions.getState(row).kind, Kind::onDisk, 15000);
        QVERIFY(QFileInfo(HubPackLibrary::fileURL("quon", bass)).isFile());

        const SampleRow loop = packRow("quon", "QUON/Loops/Loop_Groove_120bpm.wav", 1);
        std::unique_ptr<HubSampleFilePromise> timed(a.actions.promise("quon", loop.origin.path, "x.wav"));
        // A 1 ms limit runs out before the fetch can finish, so the promise gives no address.
        timed->setTimeout(1);
        QVERIFY(timed->urls().isEmpty());
        // A failed fetch gives no address either.
        std::unique_ptr<HubSampleFilePromise> missing(a.actions.promise("quon", "QUON/none.wav", "none.wav"));
        QVERIFY(missing->urls().isEmpty());
        QCOMPARE(a.actions.getState(packRow("quon", "QUON/none.wav")).kind, Kind::failed);
    }

    // A press that moves past the start distance drags; the drag carries the
    // row's data and ghost; Escape while a drop target waits ends the wait.
    void rowDrag()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        const int d = QApplication::startDragDistance();
        // A move of d minus 1 points does not start a drag; a move of exactly d does.
        QVERIFY(!HubRowDrag::startsDrag(QPoint(10, 10), QPoint(10 + d - 1, 10)));
        QVERIFY(HubRowDrag::startsDrag(QPoint(10, 10), QPoint(10 + d, 10)));
        QObject source;
        const SampleRow row = packRow("quon", bass, 200000);
        // The drag's mime data is the row's promise, and its pixmap has the size of the row's drag
        // pixmap.
        QDrag *drag = HubRowDrag::make(&source, a.actions, row);
        auto *promise = qobject_cast<HubSampleFilePromise *>(drag->mimeData());
        QVERIFY(promise);
        QCOMPARE(drag->pixmap().size(), a.actions.dragPixmap(row).size());
        QWidget target;
        // An Escape press sent to an unrelated widget while urls waits ends the wait with no
        // address; the fetch still finishes.
        QTimer::singleShot(0, &target, [&target] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&target, &escape);
        });
        QVERIFY(promise->urls().isEmpty());
        QVERIFY(promise->hasEnded());
        QTRY_COMPARE_WITH_TIMEOUT(a.actions.getState(row).kind, Kind::onDisk, 15000);
    }

    void dragInStore()
    {
        auto r = rig(*m_backend);
        // Not entitled, so pack rows and store rows without a preview drag as inStore.
        Actions a(*r, false);
        const SampleRow locked = packRow("quon", kick, kickBytes);
        QCOMPARE(a.actions.dragKind(locked), DragKind::inStore);
        QCOMPARE(a.actions.dragKind(storeRow("s", std::nullopt)), DragKind::inStore);
        // The drag data exists but carries no formats; only the ghost pixmap is shown.
        std::unique_ptr<QMimeData> data(a.actions.dragData(locked));
        QVERIFY(data);
        QVERIFY(data->formats().isEmpty());
        QVERIFY(!a.actions.dragPixmap(locked).isNull());
    }

    // --- ghost and type ----------------------------------------------------------

    void ghostWords_data()
    {
        QTest::addColumn<SampleRow>("row");
        QTest::addColumn<DragKind>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("facts");
        // 2,097,152 bytes reads as 2.1 MB in the fetching facts.
        SampleRow full = packRow("quon", "Loops/Bass 01.wav", 2097152);
        full.bpm = 120;
        full.key = QStringLiteral("Am");
        full.seconds = 75;
        full.publishedLength = QStringLiteral("1:15");
        SampleRow bare = packRow("quon", "Loops/Bare.wav");
        bare.seconds = 0;
        const SampleRow store = storeRow("s", QUrl("https://cdn.example/p/Render%20A.wav"));
        // The facts join BPM, key and the published length with a slash padded by two spaces on
        // each side.
        QTest::newRow("full quality") << full << DragKind::fullQuality << "TO DAW" << "Bass 01.wav"
                                      << "120 BPM  /  Am  /  1:15";
        QTest::newRow("preview") << store << DragKind::preview << "PREVIEW" << "Render A.wav" << "";
        // While fetching, the facts lead with the size and leave the length out.
        QTest::newRow("fetches") << full << DragKind::fetches << "DOWNLOADING" << "Bass 01.wav"
                                 << "downloading 2.1 MB  /  120 BPM  /  Am";
        // With no BPM, no key and a length of 0, the facts are empty.
        QTest::newRow("no bpm, key or length") << bare << DragKind::fullQuality << "TO DAW" << "Bare.wav" << "";
        // In the store state, both the headline and the facts are fixed texts, whatever the row
        // holds.
        QTest::newRow("in store") << full << DragKind::inStore << "IN STORE" << "AVAILABLE ON KIMBETDSP.COM"
                                  << "this pack is not on your account";
        QTest::newRow("store without preview") << storeRow("t", std::nullopt) << DragKind::fullQuality << "TO DAW"
                                               << "Render t" << "";
    }

    void ghostWords()
    {
        QFETCH(SampleRow, row);
        QFETCH(DragKind, kind);
        QTEST(HubDragGhost::kindWord(kind), "word");
        QTEST(HubDragGhost::headline(row, kind), "headline");
        QTEST(HubDragGhost::facts(row, kind), "facts");
        HubDragGhost ghost(row, kind);
        ghost.resize(ghost.sizeHint());
        const QImage shot = ghost.grab().toImage();
        // The grabbed ghost must be wider than 100 and between 30 and 60 pixels high.
        QVERIFY(shot.width() > 100 && shot.height() >= 30 && shot.height() < 60);
        // The data tag becomes the file name; for example, "no bpm, key or length" becomes
        // "no-bpm-key-or-length".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
        hubtest::savePng(shot, QStringLiteral("ghost-") + tag);
    }

    void identifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("wav") << "Kick.wav" << "audio/x-wav";
        // The extension is matched without regard to case.
        QTest::newRow("WAV") << "Kick.WAV" << "audio/x-wav";
        QTest::newRow("aiff") << "Pad.aif" << "audio/x-aiff";
        QTest::newRow("flac") << "Pad.flac" << "audio/flac";
        // An unknown extension, no extension and a trailing dot all give the fallback type.
        QTest::newRow("unknown extension") << "Pad.zzqx" << HubDragTypes::fallback;
        QTest::newRow("no extension") << "Pad" << HubDragTypes::fallback;
        QTest::newRow("trailing dot") << "Pad." << HubDragTypes::fallback;
    }

    void identifier()
    {
        QFETCH(QString, name);
        QTEST(HubDragTypes::identifier(name), "type");
    }

    // Names from archives and the backend cannot forge log lines.
    void logLinesSpellOutControls()
    {
        auto r = rig(*m_backend);
        Actions a(*r);
        // The pack id holds a newline, and the entry path holds a carriage return and an escape
        // byte.
        const SampleRow row = packRow("quon\n2026-01-01 [Auth] x", "QUON/a\rb\x1b.wav");
        a.actions.startFetch(row);
        const QStringList lines = hubtest::logLines();
        // Control characters are written out as backslash escapes, so the whole request stays on
        // one log line; the entry is shown by its file name.
        QVERIFY(lines.contains(
            QStringLiteral("[Samples] tek ses istendi: quon\\n2026-01-01 [Auth] x / a\\rb\\x1b.wav")));
        // No log line consists of the text that followed the newline.
        QVERIFY(!lines.contains(QStringLiteral("2026-01-01 [Auth] x / a")));
        // Waits for the fetch to end, so it cannot still be writing when the next case's init
        // clears the library.
        QTRY_VERIFY_WITH_TIMEOUT(!r->fetcher.isFetching(HubSampleRowActions::entryKey(row)), 15000);
    }
};

// The moc output is included because Q_OBJECT classes are defined in this file.
HUB_TEST_WIDGETS_MAIN(TestSampleRowActions)
#include "tst_samplerowactions.moc"
