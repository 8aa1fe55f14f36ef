#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QtTest>

#include "../../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ui/HubDock.h"
#include "core/APIClient.h"
#include "core/HubNetwork.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "samples/lists/HubPackActionRow.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubButtons.h"
#include "ui/KimbetTheme.h"

using hubtest::DevBackend;
using hubtest::ViewModelRig;
using namespace std::chrono_literals;
using Badge = HubPackActionRow::Badge;
using State = DownloadItem::State;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QString sep = QStringLiteral("  \u00B7  ");

bool waitFor(const std::function<bool()> &condition, TestClock *clock = nullptr, int timeoutMs = 20000)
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

QStringList titles(const HubPackActionRow &row)
{
    QStringList out;
    for (QAbstractButton *button : row.buttonViews())
        out << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

QAbstractButton *button(const HubPackActionRow &row, const QString &title)
{
    for (QAbstractButton *b : row.buttonViews())
        if (b->text() == title)
            return b;
    return nullptr;
}

// The row in the screen's frame: 16-point insets left and right, 12 above and below.
// `settle`: let the event loop run first (a picture may arrive); without it
// nothing else runs, so a transfer cannot move on meanwhile.
void render(HubPackActionRow &row, const QString &name, bool settle = true)
{
    QDir().mkpath(QStringLiteral("/tmp/browse-png"));
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, KimbetTheme::bgBase());
    frame.setPalette(palette);
    auto *layout = new QHBoxLayout(&frame);
    layout->setContentsMargins(16, 12, 16, 12);
    QWidget *previous = row.parentWidget();
    layout->addWidget(&row);
    frame.resize(980, 64);
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.show();
    if (settle)
        QTest::qWait(30);
    else
        layout->activate();
    frame.grab().save(QStringLiteral("/tmp/browse-png/") + name + QStringLiteral(".png"));
    layout->removeWidget(&row);
    row.setParent(previous);
}

SamplesPackEntry entry(const QString &id, const QString &name, std::optional<Product> product = std::nullopt)
{
    SamplesPackEntry e;
    e.index.id = id;
    e.index.name = name;
    if (product) {
        ProductItem item;
        item.product = *product;
        e.item = item;
    }
    return e;
}

struct Signed
{
    explicit Signed(const QUrl &base, const QString &email)
        : rig(base)
        , vm(rig.make())
    {
        vm.setEmail(email);
        hubtest::await(vm.sendLoginCode());
        vm.setLoginCode(QString::fromLatin1(DevBackend::signInCode));
        hubtest::await(vm.verifyLoginCode());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
    }
    ViewModelRig rig;
    HubViewModel &vm;
};

} // namespace

class TstPackActionRow : public QObject
{
    Q_OBJECT

    hubtest::ReducedMotion m_motion;
    std::unique_ptr<DevBackend> m_backend;

    void loadSampleLists(HubViewModel &vm)
    {
        for (const SamplePackIndex &p : HubPackDirectory::shared().packs()) {
            if (HubPackSamples::shared().state(p.id).kind == HubLoadState::Kind::loaded)
                continue;
            QSignalSpy done(&HubPackSamples::shared(), &HubPackSamples::loadFinished);
            HubPackSamples::shared().ensureLoaded(p.id, *vm.apiClient(), true);
            QVERIFY(done.wait(20000));
        }
    }

private slots:
    void initTestCase()
    {
        m_motion.set(true);
        m_backend = std::make_unique<DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // First: the directory answers once per process.
    void packWithoutCatalogueRowBeforeTheDirectory()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        SamplesScreenState state(&vm, nullptr);
        HubPackActionRow row(&state);
        QVERIFY(row.buttonViews().isEmpty());
        QCOMPARE(row.shownTitle(), QString());
        SamplesPackEntry longTail = entry(QStringLiteral("long-tail"), QStringLiteral("Long Tail"));
        longTail.index.rows.resize(2);
        row.setEntry(longTail);
        QCOMPARE(row.shownTitle(), QStringLiteral("LONG TAIL"));
        QCOMPARE(row.shownSubline(), QStringLiteral("2 PREVIEWS") + sep + QStringLiteral("LOADING"));
        QCOMPARE(row.loadingWord(), QStringLiteral("LOADING"));
        QVERIFY(row.buttonViews().isEmpty());
        QVERIFY(!row.progressBar());
        render(row, QStringLiteral("action-awaiting"));
    }

    void subline_data()
    {
        QTest::addColumn<int>("badge");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("onThisComputer");
        QTest::addColumn<QString>("subline");
        const QString chip = QStringLiteral("DRUMS");
        QTest::newRow("store only") << int(Badge::notOwned) << 9 << 2 << "AVAILABLE ON KIMBET.EXAMPLE";
        QTest::newRow("downloaded, list not in") << int(Badge::onThisMac) << 0 << 0 << chip + sep + "DOWNLOADED";
        QTest::newRow("downloaded 120, 7 out") << int(Badge::onThisMac) << 120 << 7
                                               << "120 SOUNDS" + sep + "7 ON THIS COMPUTER";
        QTest::newRow("not on this computer") << int(Badge::notOnThisMac) << 120 << 0
                                              << "ON YOUR ACCOUNT" + sep + "NOT ON THIS COMPUTER";
        // Sounds fetched one by one are on this computer: counted, as the
        // head's ON THIS COMPUTER fact counts them.
        QTest::newRow("archive not here, 7 of 120 fetched") << int(Badge::notOnThisMac) << 120 << 7
                                                            << "ON YOUR ACCOUNT" + sep + "7 OF 120 ON THIS COMPUTER";
        QTest::newRow("never downloaded, 3 of 40") << int(Badge::notDownloaded) << 40 << 3
                                                   << "NOT DOWNLOADED" + sep + "3 OF 40 ON THIS COMPUTER";
        QTest::newRow("never downloaded, none out") << int(Badge::notDownloaded) << 40 << 0
                                                    << chip + sep + "NOT DOWNLOADED";
        QTest::newRow("never downloaded, 100 of 120") << int(Badge::notDownloaded) << 120 << 100
                                                      << "NOT DOWNLOADED" + sep + "100 OF 120 ON THIS COMPUTER";
        QTest::newRow("never downloaded, 1000 of 1000: both words at the budget")
            << int(Badge::notDownloaded) << 1000 << 1000 << "NOT DOWNLOADED" + sep + "1000 OF 1000 ON THIS COMPUTER";
        QTest::newRow("checking, 999 of 1000") << int(Badge::checking) << 1000 << 999
                                               << "LOADING" + sep + "999 OF 1000 ON THIS COMPUTER";
        QTest::newRow("too long for the budget: the word alone") << int(Badge::notDownloaded) << 12345 << 1234
                                                         << "NOT DOWNLOADED";
        QTest::newRow("checking, 3 of 40") << int(Badge::checking) << 40 << 3
                                           << "LOADING" + sep + "3 OF 40 ON THIS COMPUTER";
        QTest::newRow("checking, no list") << int(Badge::checking) << 0 << 3 << chip + sep + "LOADING";
    }

    void subline()
    {
        QFETCH(int, badge);
        QFETCH(int, files);
        QFETCH(int, onThisComputer);
        QFETCH(QString, subline);
        Product p;
        p.id = QStringLiteral("quon");
        p.storeChips = {QStringLiteral("Drums"), QStringLiteral("Bass")};
        const SamplesPackEntry e = entry(QStringLiteral("quon"), QStringLiteral("Quon"), p);
        QCOMPARE(HubPackActionRow::actionSubline(e, std::nullopt, Badge(badge), {files, onThisComputer},
                                                 QStringLiteral("kimbet.example")),
                 subline);
        // Queued, completed and cancelled transfers read like none.
        for (const State &s : {State::queued(), State::cancelled(), State::completed(QUrl::fromLocalFile("/x.zip")),
                               State::paused()})
            QCOMPARE(HubPackActionRow::actionSubline(e, s, Badge(badge), {files, onThisComputer},
                                                     QStringLiteral("kimbet.example")),
                     subline);
        QCOMPARE(HubPackActionRow::title(e, std::nullopt), QStringLiteral("QUON"));
        QCOMPARE(HubPackActionRow::title(e, State::queued()), QStringLiteral("QUON"));
        QCOMPARE(HubPackActionRow::sublineColor(e, std::nullopt, Badge(badge)),
                 Badge(badge) == Badge::onThisMac ? KimbetTheme::statusOk() : KimbetTheme::textMid());
        QCOMPARE(HubPackActionRow::sublineColor(e, State::failed("x"), Badge(badge)), KimbetTheme::statusWarn());
        // Without a catalogue row a downloaded reading stays mid.
        QCOMPARE(HubPackActionRow::sublineColor(entry("quon", "Quon"), std::nullopt, Badge::onThisMac),
                 KimbetTheme::textMid());
    }

    void transferLines()
    {
        const SamplesPackEntry e = entry(QStringLiteral("quon"), QStringLiteral("Quon"));
        DownloadProgress progress;
        progress.downloadedBytes = 5 * 1024 * 1024;
        progress.totalBytes = 20 * 1024 * 1024;
        const State downloading = State::downloading(progress);
        QCOMPARE(HubPackActionRow::title(e, downloading), QStringLiteral("DOWNLOADING"));
        QCOMPARE(HubPackActionRow::title(e, State::paused(progress)), QStringLiteral("PAUSED"));
        QCOMPARE(HubPackActionRow::title(e, State::failed(QStringLiteral("Not on your account."))),
                 QStringLiteral("Not on your account."));
        QCOMPARE(HubPackActionRow::actionSubline(e, downloading, Badge::notDownloaded, {}, {}),
                 progress.sizeText().toUpper() + (progress.speedText().isEmpty() ? QString() : sep + progress.speedText().toUpper()));
        QVERIFY(!HubPackActionRow::actionSubline(e, downloading, Badge::notDownloaded, {}, {}).contains(QStringLiteral("NOT")));
    }

    void barFraction_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::newRow("no total") << qint64(500) << std::optional<qint64>() << std::optional<double>();
        QTest::newRow("total 0") << qint64(500) << std::optional<qint64>(0) << std::optional<double>();
        QTest::newRow("half") << qint64(50) << std::optional<qint64>(100) << std::optional<double>(0.5);
        QTest::newRow("past the total") << qint64(150) << std::optional<qint64>(100) << std::optional<double>(1.0);
        QTest::newRow("one byte total") << qint64(0) << std::optional<qint64>(1) << std::optional<double>(0.0);
    }

    void barFraction()
    {
        QFETCH(qint64, done);
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<double>, fraction);
        DownloadProgress progress;
        progress.downloadedBytes = done;
        progress.totalBytes = total;
        QCOMPARE(HubPackActionRow::barFraction(progress), fraction);
        // Without a fraction the bar shows its track alone.
        HubProgressBar bar(HubPackActionRow::barFraction(progress), KimbetTheme::brand(), 2);
        QCOMPARE(bar.shownFraction(), fraction.value_or(0.0));
    }

    void storeAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://www.kimbet.test/products/quon" << true;
        QTest::newRow("http elsewhere") << "http://www.kimbet.test/products/quon" << false;
        QTest::newRow("http to this computer") << "http://127.0.0.1:8765/store" << true;
        QTest::newRow("http localhost") << "http://localhost/store" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("other scheme") << "kimbethub://auth?code=1" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("user part") << "https://user@www.kimbet.test/" << false;
    }

    void storeAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QCOMPARE(HubPackActionRow::opensInBrowser(QUrl(address)), opens);
        QVERIFY(!HubPackActionRow::opensInBrowser(std::nullopt));
    }

    void webAddressIsConfigured()
    {
        QCOMPARE(HubPackActionRow::makerWebAddress(), QStringLiteral("kimbetdsp.com"));
        qputenv("KIMBET_WEB_ADDRESS", "shop.kimbet.test");
        QCOMPARE(HubPackActionRow::makerWebAddress(), QStringLiteral("shop.kimbet.test"));
        qunsetenv("KIMBET_WEB_ADDRESS");
    }

    // --- against the dev backend --------------------------------------------------------------

    void devAccount()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        Signed s(m_backend->baseUrl(), QStringLiteral("dev@kimbet.test"));
        HubViewModel &vm = s.vm;
        QCOMPARE(HubPackDirectory::shared().state().kind, HubLoadState::Kind::loaded);
        loadSampleLists(vm);
        SamplesScreenState state(&vm, nullptr);
        HubPackActionRow row(&state);
        row.resize(948, 40);
        row.show();

        // low-orbit: free, never downloaded.
        vm.setSelectedSamplePackID(QStringLiteral("low-orbit"));
        row.refresh();
        QVERIFY(row.entry());
        const SamplesPackEntry lowOrbit = *row.entry();
        QVERIFY(lowOrbit.item);
        QCOMPARE(row.shownTitle(), QStringLiteral("LOW ORBIT"));
        QCOMPARE(row.shownSubline(), SamplesScreenState::chipLine(lowOrbit) + sep + QStringLiteral("NOT DOWNLOADED"));
        // Its previews, counted as the SHOW rail beside it counts them (the
        // directory entry embeds none; the pack's list holds four).
        QCOMPARE(state.sourceCount(SamplesSource::previews), 4);
        QCOMPARE(row.shownSubline(), QStringLiteral("4 PREVIEWS") + sep + QStringLiteral("NOT DOWNLOADED"));
        QCOMPARE(row.shownSublineColor(), KimbetTheme::textMid());
        QCOMPARE(titles(row), QStringList({"DOWNLOAD"}));
        QVERIFY(row.cover()->coverURL());
        render(row, QStringLiteral("action-not-downloaded"));

        // One sound fetched on its own.
        HubNetwork network(m_backend->baseUrl());
        SystemClock clock;
        HubRemotePackArchive archive(&network, &clock);
        HubSampleFetcher fetcher(&archive);
        fetcher.setClient(vm.apiClient());
        hubtest::await(fetcher.file(QStringLiteral("low-orbit"), QStringLiteral("LOW ORBIT/Pads/Pad_Slow_Am.wav")));
        QVERIFY(waitFor([&] { return row.shownSubline().contains(QStringLiteral(" OF ")); }));
        QCOMPARE(row.shownSubline(), QStringLiteral("NOT DOWNLOADED") + sep + QStringLiteral("1 OF 4 ON THIS COMPUTER"));
        render(row, QStringLiteral("action-not-downloaded-one-fetched"));

        // DOWNLOAD: the bar, the size line and CANCEL.
        button(row, QStringLiteral("DOWNLOAD"))->click();
        row.refresh();
        QCOMPARE(row.shownTitle(), QStringLiteral("DOWNLOADING"));
        QVERIFY(row.progressBar());
        QCOMPARE(row.progressBar()->width(), 180);
        QCOMPARE(titles(row), QStringList({"CANCEL"}));
        QVERIFY(qobject_cast<HubOutlineButton *>(row.buttonViews().first()));
        const auto state0 = vm.samplePackDownloadState(lowOrbit.item->product);
        QVERIFY(state0 && state0->progress());
        QCOMPARE(row.shownSubline(), HubPackActionRow::actionSubline(lowOrbit, state0, Badge::notDownloaded, {}, {}));
        render(row, QStringLiteral("action-downloading"), false);

        // Paused: RESUME and CANCEL, no bar.
        vm.pauseDownload(QStringLiteral("low-orbit"));
        row.refresh();
        QCOMPARE(row.shownTitle(), QStringLiteral("PAUSED"));
        QCOMPARE(titles(row), QStringList({"RESUME", "CANCEL"}));
        QVERIFY(qobject_cast<HubPrimaryButton *>(row.buttonViews().first()));
        QVERIFY(!row.progressBar());
        render(row, QStringLiteral("action-paused"));

        // Resumed to the end: downloaded, in the ok colour, OPEN FOLDER.
        button(row, QStringLiteral("RESUME"))->click();
        QVERIFY2(waitFor([&] { return titles(row) == QStringList({"OPEN FOLDER"}); }, &s.rig.clock),
                 qPrintable(titles(row).join(',') + " " + row.shownTitle()));
        QCOMPARE(row.shownTitle(), QStringLiteral("LOW ORBIT"));
        QCOMPARE(row.shownSubline(), QStringLiteral("4 SOUNDS") + sep + QStringLiteral("1 ON THIS COMPUTER"));
        QCOMPARE(row.shownSublineColor(), KimbetTheme::statusOk());
        render(row, QStringLiteral("action-downloaded"));
        s.rig.workspace.revealed.clear();
        s.rig.workspace.opened.clear();
        button(row, QStringLiteral("OPEN FOLDER"))->click();
        QCOMPARE(s.rig.workspace.revealed.size() + s.rig.workspace.opened.size(), 1);

        // quon: downloaded before, not here.
        vm.setSelectedSamplePackID(QStringLiteral("quon"));
        row.refresh();
        QCOMPARE(row.shownTitle(), QStringLiteral("QUON"));
        QCOMPARE(row.shownSubline(), QStringLiteral("ON YOUR ACCOUNT") + sep + QStringLiteral("NOT ON THIS COMPUTER"));
        QCOMPARE(titles(row), QStringList({"RE-DOWNLOAD"}));
        render(row, QStringLiteral("action-not-on-this-computer"));
        // One of its sounds fetched on its own: the line counts it, as the
        // head's ON THIS COMPUTER fact does, and no longer says NOT ON THIS
        // COMPUTER; the button stays RE-DOWNLOAD.
        hubtest::await(fetcher.file(QStringLiteral("quon"), QStringLiteral("QUON/Drums/Kick_Deep_01.wav")));
        QVERIFY(waitFor([&] { return row.shownSubline().contains(QStringLiteral(" OF ")); }));
        QCOMPARE(row.shownSubline(), QStringLiteral("ON YOUR ACCOUNT") + sep + QStringLiteral("1 OF ")
                                         + QString::number(HubPackSamples::shared().packFileCount(QStringLiteral("quon")))
                                         + QStringLiteral(" ON THIS COMPUTER"));
        QCOMPARE(state.packFilesCell(QStringLiteral("quon")).value.simplified().remove(QLatin1Char(' ')),
                 QStringLiteral("1OF") + QString::number(HubPackSamples::shared().packFileCount(QStringLiteral("quon"))));
        QCOMPARE(titles(row), QStringList({"RE-DOWNLOAD"}));
        render(row, QStringLiteral("action-not-on-this-computer-one-fetched"));

        // A queued pack keeps the badge's button; the download click on a
        // queued pack takes it out of the queue.
        button(row, QStringLiteral("RE-DOWNLOAD"))->click();
        const SamplesPackEntry quon = *row.entry();
        vm.setSelectedSamplePackID(QStringLiteral("dust-tape"));
        row.refresh();
        const SamplesPackEntry dust = *row.entry();
        vm.downloadSamplePack(dust.item->product);
        QCOMPARE(vm.samplePackDownloadState(dust.item->product), std::optional(State::queued()));
        row.refresh();
        QCOMPARE(row.shownTitle(), QStringLiteral("DUST TAPE"));
        const QStringList queuedTitles = titles(row);
        QCOMPARE(queuedTitles.size(), 1);
        QVERIFY(queuedTitles.first() == QLatin1String("DOWNLOAD") || queuedTitles.first() == QLatin1String("RE-DOWNLOAD"));
        render(row, QStringLiteral("action-queued"), false);
        button(row, queuedTitles.first())->click();
        QVERIFY(!vm.downloadQueue().contains(QStringLiteral("dust-tape")));
        QVERIFY(waitFor([&] { return vm.runningDownloadCount() == 0 && vm.downloadQueue().isEmpty(); }, &s.rig.clock));
        QVERIFY(!QFile::exists(HubPackLibrary::packFolder(QStringLiteral("dust-tape")) + QStringLiteral("/dust-tape.zip")));
        QVERIFY(QFile::exists(HubPackLibrary::packFolder(QStringLiteral("quon")) + QStringLiteral("/quon.zip")));
        Q_UNUSED(quon);
    }

    void newAccount()
    {
        Signed s(m_backend->baseUrl(), QStringLiteral("newcomer@kimbet.test"));
        HubViewModel &vm = s.vm;
        loadSampleLists(vm);
        SamplesScreenState state(&vm, nullptr);
        HubPackActionRow row(&state);
        vm.setSelectedSamplePackID(QStringLiteral("quon"));
        row.refresh();
        QCOMPARE(row.shownSubline(), QStringLiteral("AVAILABLE ON KIMBETDSP.COM"));
        QCOMPARE(titles(row), QStringList({"IN STORE"}));
        render(row, QStringLiteral("action-store-only"));
        s.rig.workspace.opened.clear();
        button(row, QStringLiteral("IN STORE"))->click();
        QCOMPARE(s.rig.workspace.opened, QList<QUrl>({QUrl(QStringLiteral("https://www.kimbet.test/products/quon"))}));

        // An address that is not a web page disables the button.
        SamplesPackEntry unsafe = *row.entry();
        unsafe.item->product.purchaseURL = QUrl(QStringLiteral("file:///usr/bin/xterm"));
        row.setEntry(unsafe);
        QCOMPARE(titles(row), QStringList({"IN STORE (off)"}));
        button(row, QStringLiteral("IN STORE"))->click();
        unsafe.item->product.purchaseURL = std::nullopt;
        row.setEntry(unsafe);
        QCOMPARE(titles(row), QStringList({"IN STORE (off)"}));
        QCOMPARE(s.rig.workspace.opened.size(), 1);

        // long-tail has no catalogue row: IN STORE without an address.
        row.followSelectedPack();
        vm.setSelectedSamplePackID(QStringLiteral("long-tail"));
        row.refresh();
        QVERIFY(row.entry() && !row.entry()->item);
        QCOMPARE(row.shownSubline(), QStringLiteral("AVAILABLE ON KIMBETDSP.COM"));
        QCOMPARE(titles(row), QStringList({"IN STORE (off)"}));
        render(row, QStringLiteral("action-no-catalogue-row"));

        // A refused transfer: its message, the warning line, TRY AGAIN.
        vm.setSelectedSamplePackID(QStringLiteral("quon"));
        row.refresh();
        vm.downloadSamplePack(row.entry()->item->product);
        QVERIFY(waitFor([&] { return titles(row) == QStringList({"TRY AGAIN"}); }, &s.rig.clock));
        const auto failed = vm.samplePackDownloadState(row.entry()->item->product);
        QVERIFY(failed && failed->kind() == State::Case::failed);
        QCOMPARE(row.shownTitle(), failed->message());
        QVERIFY(!row.shownTitle().isEmpty());
        QCOMPARE(row.shownSublineColor(), KimbetTheme::statusWarn());
        QCOMPARE(row.shownSubline(), QStringLiteral("AVAILABLE ON KIMBETDSP.COM"));
        render(row, QStringLiteral("action-failed"));
        button(row, QStringLiteral("TRY AGAIN"))->click();
        QVERIFY(waitFor([&] {
            const auto again = vm.samplePackDownloadState(row.entry()->item->product);
            return again && again->kind() == State::Case::failed && vm.runningDownloadCount() == 0;
        }, &s.rig.clock));
    }

    void cleanupTestCase() { m_backend.reset(); }
};

HUB_TEST_WIDGETS_MAIN(TstPackActionRow)
#include "tst_packactionrow.moc"
