/*
 * Tests the install band for the plug-in at three levels. HubVellorBand::resolve turns a catalogue
 * row and a product status into a HubVellorBandPhase; the phase supplies the status word, button
 * title and bar fill; HubVellorBandFace lays these out and wires its button to one of four
 * callbacks. Table-driven slots cover resolving and wording, face slots cover the three layouts
 * across widths and which callback each phase's button calls, and the band itself is driven
 * through a view model, first with a plug-in found loose on disk and then with a catalogue row.
 * The last test signs in against the DevBackend with an owning account and with a new one.
 */
#include <QApplication>
#include <QtTest>

#include <cmath>
#include <limits>

#include <QEnterEvent>

#include "DevBackend.h"
#include "FeatureShots.h"
#include "HubTestHome.h"
#include "../state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "samples/screen/HubVellorBand.h"
#include "samples/screen/HubVellorBandFace.h"

using hubtest::ViewModelRig;
using Kind = HubVellorBandPhase::Kind;
using Case = HubProductStatus::Case;

// Registered so the phase can serve as a QFETCH column in the data-driven slots.
Q_DECLARE_METATYPE(HubVellorBandPhase)

namespace {

// installed sets isInstalled, owned sets isBackendOwned, and installer adds a Linux installer
// address; the row is never free here, and the free case sets the flag afterwards.
ProductItem vellorRow(bool installed, bool owned = true, bool installer = true)
{
    ProductItem row;
    row.product.id = QStringLiteral("vellor");
    row.product.name = QStringLiteral("Kimbet VELLOR");
    row.product.category = ProductCategory::plugin;
    row.product.visibleFlag = true;
    row.product.isBackendOwned = owned;
    row.product.freeProductFlag = false;
    if (installer)
        row.product.linuxInstallerURL = QUrl(QStringLiteral("https://cdn.kimbet.test/Vellor-1.0.0.deb"));
    row.isInstalled = installed;
    return row;
}

HubProductStatus status(Case kind, std::optional<double> fraction = std::nullopt, bool ready = false,
                        std::optional<double> progress = std::nullopt, bool update = false)
{
    HubProductStatus s;
    s.install = {kind, fraction, update};
    s.hasReadyInstaller = ready;
    s.progress = progress;
    return s;
}

void enter(QWidget *w)
{
    // Sent directly at local point 5,5, so hover is tested without a real pointer.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &event);
}

// Non-finite fractions for the rows that must read them as an unknown fraction.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinite = std::numeric_limits<double>::infinity();

} // namespace

class TestVellorBand : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;

    // Signs in through a throwaway rig, stores its session into rig, then builds rig's model,
    // waits for it to pick up that session and refreshes; the returned reference comes from
    // rig.make(), so callers use it only while rig lives.
    HubViewModel &signedIn(ViewModelRig &rig, const QString &email)
    {
        ViewModelRig first(m_backend->baseUrl());
        HubViewModel &signer = first.make();
        signer.setEmail(email);
        hubtest::await(signer.sendLoginCode());
        signer.setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(signer.verifyLoginCode());
        rig.storeSession(*signer.session());
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        return vm;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void resolve_data()
    {
        QTest::addColumn<ProductItem>("row");
        QTest::addColumn<HubProductStatus>("input");
        QTest::addColumn<HubVellorBandPhase>("expected");

        QTest::newRow("downloading") << vellorRow(false) << status(Case::downloading, 0.3)
                                     << HubVellorBandPhase::downloading(0.3);
        QTest::newRow("downloading, no total") << vellorRow(false) << status(Case::downloading)
                                               << HubVellorBandPhase::downloading(std::nullopt);
        // A NaN or infinite fraction resolves like no fraction at all: downloading with an unknown
        // share.
        QTest::newRow("downloading, not a number") << vellorRow(false) << status(Case::downloading, notANumber)
                                                   << HubVellorBandPhase::downloading(std::nullopt);
        QTest::newRow("downloading, infinite") << vellorRow(false) << status(Case::downloading, infinite)
                                               << HubVellorBandPhase::downloading(std::nullopt);
        QTest::newRow("queued") << vellorRow(false) << status(Case::queued) << HubVellorBandPhase::queued();
        QTest::newRow("installing") << vellorRow(false) << status(Case::installing) << HubVellorBandPhase::installing();
        // Failed wins even though the row says installed.
        QTest::newRow("failed") << vellorRow(true) << status(Case::failed) << HubVellorBandPhase::failed();
        // Paused takes its fraction from progress, not from the install fraction.
        QTest::newRow("paused at its progress") << vellorRow(false) << status(Case::paused, std::nullopt, false, 0.5)
                                                << HubVellorBandPhase::paused(0.5);
        QTest::newRow("paused without a fraction") << vellorRow(false) << status(Case::paused)
                                                   << HubVellorBandPhase::paused(std::nullopt);
        QTest::newRow("ready with an installer") << vellorRow(false) << status(Case::ready, std::nullopt, true)
                                                 << HubVellorBandPhase::readyToInstall();
        // An installed row beats a ready installer, and the format string passed to resolve shows
        // up in the phase.
        QTest::newRow("ready with an installer, installed") << vellorRow(true, true) << status(Case::ready, std::nullopt, true)
                                                            << HubVellorBandPhase::installed(QStringLiteral("VST3"));
        QTest::newRow("ready without an installer") << vellorRow(false) << status(Case::ready)
                                                    << HubVellorBandPhase::notInstalled(true);
        QTest::newRow("ready, installed") << vellorRow(true) << status(Case::ready)
                                          << HubVellorBandPhase::installed(QStringLiteral("VST3"));
        // An available update does not change the band; it still reads installed.
        QTest::newRow("installed with an update") << vellorRow(true) << status(Case::installed, std::nullopt, false, {}, true)
                                                  << HubVellorBandPhase::installed(QStringLiteral("VST3"));
        // The row rules: an installed case on a row that is not installed resolves to not
        // installed.
        QTest::newRow("installed but the row says not") << vellorRow(false) << status(Case::installed)
                                                        << HubVellorBandPhase::notInstalled(true);
        // In this table, notInstalled carries true only where an installer address exists and the
        // product is owned or free.
        QTest::newRow("not owned") << vellorRow(false, false) << status(Case::ready)
                                   << HubVellorBandPhase::notInstalled(false);
        QTest::newRow("owned, no installer address") << vellorRow(false, true, false) << status(Case::ready)
                                                     << HubVellorBandPhase::notInstalled(false);
        ProductItem free = vellorRow(false, false);
        free.product.freeProductFlag = true;
        QTest::newRow("free, not owned") << free << status(Case::ready) << HubVellorBandPhase::notInstalled(true);
    }

    void resolve()
    {
        QFETCH(ProductItem, row);
        QFETCH(HubProductStatus, input);
        QFETCH(HubVellorBandPhase, expected);
        // The format text passed here is the one the installed rows expect back.
        const HubVellorBandPhase phase = HubVellorBand::resolve(row, input, QStringLiteral("VST3"));
        QCOMPARE(phase, expected);
        // Ready without a ready installer never reads as one.
        if (input.install.kind == Case::ready && !input.hasReadyInstaller)
            QVERIFY(phase.statusWord() != QStringLiteral("READY TO INSTALL"));
    }

    void words_data()
    {
        QTest::addColumn<HubVellorBandPhase>("phase");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("fill");

        // Without formats the bullet and INSTALLED stand alone; with formats the list follows
        // after a middle dot.
        QTest::newRow("installed, no formats") << HubVellorBandPhase::installed({}) << "\u25CF  INSTALLED"
                                               << "HOW TO USE IN YOUR DAW" << 0.0;
        QTest::newRow("installed, formats") << HubVellorBandPhase::installed(QStringLiteral("VST3 / AU"))
                                            << "\u25CF INSTALLED  \u00B7  VST3 / AU" << "HOW TO USE IN YOUR DAW" << 0.0;
        QTest::newRow("not installed") << HubVellorBandPhase::notInstalled(true) << "NOT INSTALLED" << "INSTALL VELLOR"
                                       << 0.0;
        // The percent rounds to the nearest whole number: 0.125 gives 13% and 0.004 gives 0%.
        QTest::newRow("downloading 0.125") << HubVellorBandPhase::downloading(0.125) << "DOWNLOADING  \u00B7  13%"
                                           << "CANCEL" << 0.125;
        QTest::newRow("downloading 0.004") << HubVellorBandPhase::downloading(0.004) << "DOWNLOADING  \u00B7  0%"
                                           << "CANCEL" << 0.004;
        // The word keeps out-of-range values such as 120% and -20%, while the bar fill is clamped
        // to between 0 and 1.
        QTest::newRow("downloading past the end") << HubVellorBandPhase::downloading(1.2) << "DOWNLOADING  \u00B7  120%"
                                                  << "CANCEL" << 1.0;
        QTest::newRow("downloading below zero") << HubVellorBandPhase::downloading(-0.2) << "DOWNLOADING  \u00B7  -20%"
                                                << "CANCEL" << 0.0;
        QTest::newRow("downloading, unknown") << HubVellorBandPhase::downloading(std::nullopt) << "DOWNLOADING"
                                              << "CANCEL" << 0.0;
        // NaN reads like an unknown fraction: no percent and an empty bar.
        QTest::newRow("downloading, not a number") << HubVellorBandPhase::downloading(notANumber) << "DOWNLOADING" << "CANCEL"
                                                   << 0.0;
        // Paused with no fraction still shows 0%, unlike downloading with no fraction.
        QTest::newRow("paused, no fraction") << HubVellorBandPhase::paused(std::nullopt) << "PAUSED  \u00B7  0%"
                                             << "CANCEL" << 0.0;
        QTest::newRow("paused 0.5") << HubVellorBandPhase::paused(0.5) << "PAUSED  \u00B7  50%" << "CANCEL" << 0.5;
        QTest::newRow("queued") << HubVellorBandPhase::queued() << "QUEUED" << "CANCEL" << 0.0;
        // Installing has an empty button title and a full bar; ready to install is full as well.
        QTest::newRow("installing") << HubVellorBandPhase::installing() << "INSTALLING..." << "" << 1.0;
        QTest::newRow("ready") << HubVellorBandPhase::readyToInstall() << "READY TO INSTALL" << "OPEN INSTALLER" << 1.0;
        QTest::newRow("failed") << HubVellorBandPhase::failed() << "DOWNLOAD FAILED" << "RETRY" << 0.0;
    }

    void words()
    {
        QFETCH(HubVellorBandPhase, phase);
        QFETCH(QString, word);
        QFETCH(QString, button);
        QFETCH(double, fill);
        QCOMPARE(phase.statusWord(), word);
        QCOMPARE(phase.buttonTitle(), button);
        QCOMPARE(phase.barFill(), fill);
    }

    // Every phase drawn at a wide, a middle and a narrow width; the layouts
    // follow the width, and the installing phase leaves the button's room empty.
    void facePhasesAndLayouts()
    {
        const QList<std::pair<QString, HubVellorBandPhase>> phases{
            {"installed", HubVellorBandPhase::installed(QStringLiteral("VST3 / AU"))},
            {"installed-noformats", HubVellorBandPhase::installed({})},
            {"notinstalled", HubVellorBandPhase::notInstalled(true)},
            {"notinstalled-disabled", HubVellorBandPhase::notInstalled(false)},
            {"downloading", HubVellorBandPhase::downloading(0.42)},
            {"downloading-unknown", HubVellorBandPhase::downloading(std::nullopt)},
            {"paused", HubVellorBandPhase::paused(0.3)},
            {"queued", HubVellorBandPhase::queued()},
            {"installing", HubVellorBandPhase::installing()},
            {"ready", HubVellorBandPhase::readyToInstall()},
            {"failed", HubVellorBandPhase::failed()},
        };
        for (const auto &[name, phase] : phases) {
            HubVellorBandFace face(phase, {}, {}, {}, {});
            // For each phase the ideal width with the sketch is exactly 250 more than without it.
            const double wideSketch = HubVellorBandFace::idealWideWidth(true, phase);
            const double wide = HubVellorBandFace::idealWideWidth(false, phase);
            QCOMPARE(wideSketch - wide, 250.0);
            // At the sketch's ideal width, rounded up, the face uses wideSketch; 2 less drops to
            // wide; 2 below the plain wide width stacks; 560 stacks as well.
            const QList<std::pair<int, HubVellorBandFace::Layout>> widths{
                {int(std::ceil(wideSketch)), HubVellorBandFace::Layout::wideSketch},
                {int(std::ceil(wideSketch)) - 2, HubVellorBandFace::Layout::wide},
                {int(std::ceil(wide)) - 2, HubVellorBandFace::Layout::stacked},
                {560, HubVellorBandFace::Layout::stacked},
            };
            for (const auto &[width, layout] : widths) {
                hubtest::layOutAt(face, width);
                QCOMPARE(face.layout(), layout);
                // Both wide layouts are 120 tall; the stacked height depends on the width and is
                // not fixed.
                if (layout != HubVellorBandFace::Layout::stacked)
                    QCOMPARE(face.height(), 120);
                if (phase.kind == Kind::installing) {
                    // Installing has no button at all, and the band leaves its room empty.
                    QVERIFY(!face.button());
                } else {
                    QVERIFY(face.button());
                    QCOMPARE(face.button()->title(), phase.buttonTitle());
                    // Whatever the layout, the button keeps the same size, and it is enabled
                    // unless the phase disables it.
                    QCOMPARE(face.button()->size(), QSize(172, 36));
                    QCOMPARE(face.button()->isEnabled(), !phase.buttonDisabled());
                }
                const QString layoutName = layout == HubVellorBandFace::Layout::wideSketch ? "wide-sketch"
                                           : layout == HubVellorBandFace::Layout::wide     ? "wide"
                                                                                           : "stacked";
                QVERIFY(hubtest::saveShot(face, QStringLiteral("band-%1-%2-%3").arg(name, layoutName).arg(width)));
            }
        }
    }

    // The install hint names only the plug-in format this system has.
    void installHintFormats()
    {
        // Idle shows three copy lines; in flight a fourth is added, the hint naming only VST3.
        const QStringList idle = HubVellorBandFace::copyTexts(HubVellorBandPhase::notInstalled(true));
        QCOMPARE(idle.size(), 3);
        const QStringList flying = HubVellorBandFace::copyTexts(HubVellorBandPhase::downloading(0.3));
        QCOMPARE(flying.size(), 4);
        QCOMPARE(flying.last(),
                 QStringLiteral("VST3  \u00B7  installs into your plug-in folders  \u00B7  rescan in your DAW after"));
    }

    // In the stacked layout the bar takes room only in flight.
    void stackedBarRoom()
    {
        HubVellorBandFace face(HubVellorBandPhase::notInstalled(true), {}, {}, {}, {});
        const int idle = face.heightForWidth(600);
        face.setPhase(HubVellorBandPhase::downloading(0.5));
        // The bar (8 below the row, 2 tall) and the hint line (9 above, 12 tall).
        const int flying = face.heightForWidth(600);
        // Flying adds the bar and the hint line: 8 + 2 + 9 + 12 = 31, with one more allowed for
        // rounding.
        QVERIFY2(flying >= idle + 31 && flying <= idle + 32, qPrintable(QStringLiteral("%1 -> %2").arg(idle).arg(flying)));
    }

    void buttonActions()
    {
        QStringList calls;
        // The callbacks in order: install, cancel, guide, open.
        HubVellorBandFace face(HubVellorBandPhase::notInstalled(true), [&] { calls << "install"; },
                               [&] { calls << "cancel"; }, [&] { calls << "guide"; }, [&] { calls << "open"; });
        hubtest::layOutAt(face, 1200);
        // Failed retries through install; downloading, paused and queued all cancel; ready opens
        // the installer; installed opens the guide.
        const QList<std::pair<HubVellorBandPhase, QString>> table{
            {HubVellorBandPhase::notInstalled(true), "install"}, {HubVellorBandPhase::failed(), "install"},
            {HubVellorBandPhase::downloading(0.1), "cancel"},    {HubVellorBandPhase::paused(0.1), "cancel"},
            {HubVellorBandPhase::queued(), "cancel"},            {HubVellorBandPhase::readyToInstall(), "open"},
            {HubVellorBandPhase::installed({}), "guide"},
        };
        for (const auto &[phase, call] : table) {
            calls.clear();
            face.setPhase(phase);
            QVERIFY(face.button());
            face.button()->click();
            QCOMPARE(calls, QStringList{call});
        }
        calls.clear();
        // Not installed with the flag false gives a disabled button, and clicking it reaches no
        // callback.
        face.setPhase(HubVellorBandPhase::notInstalled(false));
        face.button()->click();
        QVERIFY(calls.isEmpty());
    }

    void disabledButtonTakesNoHover()
    {
        // Built with both flags true, the button must ignore the enter event; the one with both
        // flags false takes hover and carries its title as its accessible name.
        HubVellorBandButton off(QStringLiteral("INSTALL VELLOR"), true, true);
        off.show();
        enter(&off);
        QVERIFY(!off.isHovering());
        HubVellorBandButton on(QStringLiteral("CANCEL"), false, false);
        on.show();
        enter(&on);
        QVERIFY(on.isHovering());
        QCOMPARE(on.accessibleName(), QStringLiteral("CANCEL"));
    }

    // A plug-in on disk without a catalogue row shows as installed; the row,
    // once there, rules.
    void looseInstall()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        HubVellorBand band(&vm);
        band.resize(1200, 10);
        band.show();
        // With no catalogue row and nothing on disk the band has no phase and asks for no height.
        QVERIFY(!band.phase());
        QCOMPARE(band.sizeHint().height(), 0);

        // A .vst3 bundle folder under the rig's home is enough for rescanLoose to report VST3.
        QVERIFY(QDir().mkpath(rig.root.path() + QStringLiteral("/home/.vst3/Kimbet VELLOR.vst3/Contents")));
        band.rescanLoose();
        QCOMPARE(band.looseFormats(), std::optional<QString>(QStringLiteral("VST3")));
        QVERIFY(band.phase());
        QCOMPARE(band.phase()->statusWord(), QStringLiteral("\u25CF INSTALLED  \u00B7  VST3"));
        QCOMPARE(band.face()->button()->title(), QStringLiteral("HOW TO USE IN YOUR DAW"));
        band.face()->button()->click();
        // The guide button of a loose install opens the band's guide address through the
        // workspace.
        QCOMPARE(rig.workspace.opened, QList<QUrl>{HubVellorBand::guideURL()});
        hubtest::layOutAt(band, 1200);
        QVERIFY(hubtest::saveShot(band, QStringLiteral("band-loose-installed-1200")));

        // The application coming back rescans.
        QDir(rig.root.path() + QStringLiteral("/home/.vst3/Kimbet VELLOR.vst3")).removeRecursively();
        // The band rescans when the application becomes active, and with the folder gone it finds
        // nothing and drops its phase.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!band.looseFormats());
        QVERIFY(!band.phase());

        // With a catalogue row the loose text is no longer read.
        QVERIFY(QDir().mkpath(rig.root.path() + QStringLiteral("/home/.vst3/Kimbet VELLOR.vst3/Contents")));
        band.rescanLoose();
        QVERIFY(band.looseFormats());
        Product vellor = vellorRow(false).product;
        // Loading the plug-in's row with an empty version result gives the model its item.
        hubtest::await(vm.load({vellor}, {}, HubFetchResult<HubVersionRecord>{}, false, {}));
        QVERIFY(vm.vellorItem());
        QVERIFY(band.phase());
        QCOMPARE(band.phase()->kind, Kind::installed); // the scan of the merge found it
        // Once the row exists, a rescan clears the loose formats so the text from disk is no
        // longer used.
        band.rescanLoose();
        QVERIFY(!band.looseFormats());
    }

    // Against the dev backend: the account that owns the plug-in can install
    // it; a new account sees the button disabled.
    void againstDevBackend()
    {
        {
            // Each account gets its own scope, so its rig, model and band are gone before the next
            // sign-in.
            ViewModelRig rig(m_backend->baseUrl());
            HubViewModel &vm = signedIn(rig, QStringLiteral("dev@kimbet.test"));
            QVERIFY(vm.vellorItem());
            HubVellorBand band(&vm);
            hubtest::layOutAt(band, 1200);
            band.show();
            QVERIFY(band.phase());
            QCOMPARE(band.phase()->kind, Kind::notInstalled);
            QVERIFY(band.face()->button());
            QCOMPARE(band.face()->button()->title(), QStringLiteral("INSTALL VELLOR"));
            // The owning account gets an enabled INSTALL VELLOR button.
            QVERIFY(band.face()->button()->isEnabled());
            QVERIFY(hubtest::saveShot(band, QStringLiteral("band-dev-account-1200")));
        }
        {
            ViewModelRig rig(m_backend->baseUrl());
            HubViewModel &vm = signedIn(rig, QStringLiteral("newcomer@kimbet.test"));
            QVERIFY(vm.vellorItem());
            HubVellorBand band(&vm);
            hubtest::layOutAt(band, 1200);
            band.show();
            QVERIFY(band.phase());
            // The new account resolves to not installed with the flag false, so the button exists
            // but is disabled.
            QCOMPARE(*band.phase(), HubVellorBandPhase::notInstalled(false));
            QVERIFY(!band.face()->button()->isEnabled());
            QVERIFY(hubtest::saveShot(band, QStringLiteral("band-new-account-1200")));
        }
    }
};

HUB_TEST_WIDGETS_MAIN(TestVellorBand)
#include "tst_vellorband.moc"
