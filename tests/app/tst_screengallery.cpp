// Every screen at four window sizes, signed in against the dev backend: each
// is written to PNG (build/screen-gallery) and its text widgets are checked
// from their geometry: no word cut where it may not be cut, no two texts over
// each other. Texts a widget paints itself (the top bar's count and address)
// are checked at the rectangles the widget draws them in.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubScrollBars.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "../state/ViewModelRig.h"
#include "app/ContentView.h"
#include "app/HubChrome.h"
#include "app/HubShellView.h"
#include "app/LoginView.h"
#include "device/BrellV1Coordinator.h"
#include "features/OrselScreen.h"
#include "library/LibraryScreen.h"
#include "manage/HubManageRow.h"
#include "manage/ManageDownloadsScreen.h"
#include "manage/ManageSections.h"
#include "downloads/ContentDownloadService.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/screen/SamplesScreen.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/SamplesScreenState.h"
#include "state/HubDownloadDockSource.h"
#include "state/HubSampleServices.h"
#include "state/HubViewModel.h"
#include "store/views/HubStoreCategoryRail.h"
#include "ui/HubButtons.h"
#include "ui/HubPageHeader.h"
#include "ui/HubParagraph.h"
#include "ui/HubRailRow.h"
#include "ui/HubSearchField.h"
#include "ui/HubWords.h"
#include "ui/KimbetControl.h"
#include "ui/KimbetTheme.h"

using hubtest::ViewModelRig;
using Section = HubViewModel::SidebarSection;

namespace {

// A widget that shows text, with the words it shows and whether they fit.
struct TextWidget
{
    QWidget *widget = nullptr;
    QString text;
    bool cut = false;
    // For a text `widget` paints itself: where, in the window.
    QRect painted = {};
};

// The part of `w` the window shows: its rectangle cut by every widget around
// it (scroll views and frames clip their children).
QRect shownRect(QWidget *w)
{
    QWidget *window = w->window();
    QRect r(w->mapTo(window, QPoint()), w->size());
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint()), p->size());
    return r;
}

bool shown(QWidget *w)
{
    // A window of its own (a tooltip's label) is not part of the page.
    return w->isVisible() && !w->isWindow() && !shownRect(w).isEmpty();
}

std::optional<TextWidget> textOf(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().trimmed().isEmpty())
            return std::nullopt;
        bool cut = false;
        if (!label->wordWrap() && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
            const double natural = QFontMetricsF(label->font()).horizontalAdvance(label->text());
            cut = natural > label->contentsRect().width() + 1.0;
        }
        return TextWidget{w, label->text(), cut};
    }
    if (auto *paragraph = qobject_cast<HubParagraph *>(w)) {
        if (paragraph->text().trimmed().isEmpty())
            return std::nullopt;
        bool cut = false;
        if (!paragraph->hasHeightForWidth())
            cut = paragraph->shownScale() * HubParagraph::singleLineWidth(paragraph->text(), paragraph->textFont())
                  > paragraph->width() + 1.0;
        return TextWidget{w, paragraph->text(), cut};
    }
    if (auto *word = qobject_cast<HubWord *>(w)) {
        if (word->text().isEmpty())
            return std::nullopt;
        const bool cut = !word->mayBeCut()
                         && QFontMetricsF(word->wordFont()).horizontalAdvance(word->text()) > word->width() + 1.0;
        return TextWidget{w, word->text(), cut};
    }
    if (auto *tag = qobject_cast<HubSectionTag *>(w))
        return TextWidget{w, tag->tagText() + tag->trailing().value_or(QString()),
                          tag->minimumSizeHint().width() > tag->width() + 1};
    if (auto *strip = qobject_cast<HubStripLine *>(w))
        return TextWidget{w, QStringLiteral("strip line"), strip->minimumSizeHint().width() > strip->width() + 1};
    if (auto *display = qobject_cast<HubDisplayWord *>(w))
        return TextWidget{w, display->accessibleName(), false};
    if (auto *word = qobject_cast<HubNavWord *>(w))
        return TextWidget{w, word->text(), word->sizeHint().width() > word->QWidget::width() + 1};
    if (auto *primary = qobject_cast<HubPrimaryButton *>(w))
        return TextWidget{w, primary->title(), primary->minimumSizeHint().width() > primary->width() + 1};
    if (auto *outline = qobject_cast<HubOutlineButton *>(w))
        return TextWidget{w, outline->title(), outline->minimumSizeHint().width() > outline->width() + 1};
    return std::nullopt;
}

bool isAncestor(const QWidget *a, const QWidget *b)
{
    for (const QWidget *p = b->parentWidget(); p; p = p->parentWidget())
        if (p == a)
            return true;
    return false;
}

// The faults of one picture, one line each.
QStringList faults(QWidget *window)
{
    QList<TextWidget> texts;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (shown(w))
            if (const auto t = textOf(w))
                texts << *t;
    for (HubChromeBar *bar : window->findChildren<HubChromeBar *>()) {
        if (!shown(bar))
            continue;
        const QPoint at = bar->mapTo(window, QPoint());
        const auto paintedText = [&](const QString &text, const QRectF &r) {
            if (const QRect seen = r.toAlignedRect().translated(at) & shownRect(bar); !seen.isEmpty())
                texts << TextWidget{bar, text, false, seen};
        };
        paintedText(QStringLiteral("%1 DOWNLOADING").arg(bar->downloadCount()), bar->downloadCountRect());
        paintedText(HubChromeMetrics::contactAddress().toUpper(), bar->contactAddressRect());
    }
    QStringList out;
    for (const QString &bar : hubtest::nativeScrollBars(window))
        out << QStringLiteral("native: ") + bar;
    for (const TextWidget &t : std::as_const(texts)) {
        if (!t.painted.isNull())
            continue;
        // Cut by a frame around it that is no scroll view (a scroll view
        // shows the rest when scrolled).
        QWidget *w = t.widget;
        const QRect full(w->mapTo(window, QPoint()), w->size());
        bool inScroll = false;
        for (QWidget *p = w->parentWidget(); p && !inScroll; p = p->parentWidget())
            inScroll = p->objectName() == QStringLiteral("qt_scrollarea_viewport");
        const QRect windowRect = window->rect();
        if (!inScroll && (shownRect(w) & windowRect) != (full & windowRect))
            out << QStringLiteral("clipped: \"%1\" (%2) shows %3 of %4 points high")
                       .arg(t.text.left(40), QString::fromLatin1(w->metaObject()->className()))
                       .arg(shownRect(w).height())
                       .arg(w->height());
    }
    for (const TextWidget &t : std::as_const(texts))
        if (t.cut)
            out << QStringLiteral("cut: \"%1\" (%2, %3 wide)").arg(t.text, QString::fromLatin1(t.widget->metaObject()->className()))
                       .arg(t.widget->width());
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            QWidget *a = texts[i].widget;
            QWidget *b = texts[j].widget;
            const bool painted = !texts[i].painted.isNull() || !texts[j].painted.isNull();
            if (!painted && (isAncestor(a, b) || isAncestor(b, a)))
                continue;
            const QRect both = (texts[i].painted.isNull() ? shownRect(a) : texts[i].painted)
                               & (texts[j].painted.isNull() ? shownRect(b) : texts[j].painted);
            // A shared edge or a point of antialiasing is no overlap.
            if (both.width() > 1 && both.height() > 1)
                out << QStringLiteral("overlap: \"%1\" and \"%2\" at %3,%4 %5x%6")
                           .arg(texts[i].text.left(40), texts[j].text.left(40))
                           .arg(both.x())
                           .arg(both.y())
                           .arg(both.width())
                           .arg(both.height());
        }
    return out;
}

// Shows the tooltip `target` has at `at`, as a pointer resting there does,
// and says what is wrong with its look: the desktop's pale tooltip in its
// system font instead of the kit's dark one in the kit's mono face. Empty
// when nothing is wrong (or `target` has no tooltip there).
QStringList tooltipFaults(QWidget *target, QPoint at, const QString &picture = {})
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &help);
    QWidget *tip = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    if (!tip)
        return {};
    QStringList out;
    const QString text = QToolTip::text();
    const QImage image = tip->grab().toImage();
    if (!picture.isEmpty())
        image.save(picture);
    // Its ground, just inside the border, where no letter reaches.
    const QColor ground = image.pixelColor(2, image.height() / 2);
    if (ground.lightness() > 80)
        out << QStringLiteral("tooltip \"%1\" on a pale ground %2").arg(text.left(40), ground.name());
    if (tip->font().family() != KimbetTheme::mono(10).family())
        out << QStringLiteral("tooltip \"%1\" in %2").arg(text.left(40), tip->font().family());
    // The label is a child of the widget it speaks for, in a window of its
    // own, and hideText() leaves it on screen a moment longer: it goes now,
    // before the page's widgets are looked at again.
    QToolTip::hideText();
    tip->hide();
    return out;
}

const QList<QSize> &gallerySizes()
{
    static const QList<QSize> sizes{QSize(820, 620), QSize(980, 680), QSize(1600, 1000), QSize(2400, 1300)};
    return sizes;
}

QString shotFolder()
{
    const QString folder = QStringLiteral(HUB_SHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Writes the shell's picture as `name`-`tag`.png and adds the faults of every
// screenful of its scrolling parts to `found`.
void lookAt(HubShellView &shell, const QString &name, const QString &tag, QStringList &found)
{
    QCoreApplication::processEvents();
    QTest::qWait(60);
    QVERIFY(shell.grab().save(shotFolder() + QLatin1Char('/') + name + QLatin1Char('-') + tag + QStringLiteral(".png")));
    QSet<QString> seen;
    const auto check = [&] {
        for (const QString &f : faults(&shell))
            if (!seen.contains(f)) {
                seen.insert(f);
                found << name + QStringLiteral(": ") + f;
            }
    };
    check();
    // The first widget on the page that has a tooltip shows it in the kit's look.
    for (QWidget *w : shell.findChildren<QWidget *>())
        if (shown(w) && !w->toolTip().isEmpty()) {
            for (const QString &f : tooltipFaults(w, w->rect().center()))
                found << name + QStringLiteral(": ") + f;
            break;
        }
    // The page's scrolling parts, one screenful at a time.
    for (QScrollArea *scroll : shell.screenContainer()->findChildren<QScrollArea *>()) {
        QScrollBar *bar = scroll->verticalScrollBar();
        if (!scroll->isVisible() || bar->maximum() <= 0)
            continue;
        const int start = bar->value();
        for (int at = bar->minimum(); at <= bar->maximum(); at += std::max(1, scroll->viewport()->height() / 2)) {
            bar->setValue(at);
            QCoreApplication::processEvents();
            check();
        }
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        check();
        bar->setValue(start);
    }
}

} // namespace

class TestScreenGallery : public QObject
{
    Q_OBJECT

    hubtest::ReducedMotion m_motion;
    std::unique_ptr<hubtest::DevBackend> m_backend;
    std::optional<UserSession> m_session;

    void signIn(ViewModelRig &rig)
    {
        if (!m_session)
            m_session = hubtest::signInWithCode(m_backend->baseUrl(), QString::fromLatin1(hubtest::DevBackend::signInCode));
        rig.storeSession(*m_session);
    }

private slots:
    void initTestCase()
    {
        m_motion.set(true);
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
        LibraryScreen::registerSections();
        ManageSections::registerSections();
        OrselScreen::registerSection();
        SamplesScreen::registerSection();
    }

    void screens_data()
    {
        QTest::addColumn<QSize>("size");
        for (const QSize size : gallerySizes())
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << size;
    }

    void screens()
    {
        QFETCH(QSize, size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QStringList found;

        // Sign-in, before any session.
        {
            ViewModelRig rig(m_backend->baseUrl());
            HubViewModel &vm = rig.make();
            hubtest::await(vm.awaitStoredSession());
            LoginView login(&vm, true, nullptr);
            login.resize(size);
            login.show();
            QVERIFY(QTest::qWaitForWindowExposed(&login));
            QTRY_VERIFY_WITH_TIMEOUT(vm.legalVersions().has_value(), 5000);
            QCoreApplication::processEvents();
            QVERIFY(login.grab().save(shotFolder() + QStringLiteral("/signin-") + tag + QStringLiteral(".png")));
            for (const QString &f : faults(&login))
                found << QStringLiteral("signin: ") + f;
            // The card stands clear of the top bar, whole in the window.
            const QRect card = login.card()->geometry();
            const int barBottom = login.chromeBar()->geometry().bottom();
            if (card.top() <= barBottom || card.bottom() >= login.height())
                found << QStringLiteral("signin: the card spans %1..%2 under a top bar ending at %3 in %4 points")
                             .arg(card.top()).arg(card.bottom()).arg(barBottom).arg(login.height());
        }

        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        HubSampleServices samples(&vm);
        HubShellView shell(&vm);
        shell.resize(size);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 5000);

        const auto look = [&](const QString &name) { lookAt(shell, name, tag, found); };
        const QList<std::pair<Section, QString>> pages = {
            {Section::myProducts, QStringLiteral("library")}, {Section::allProducts, QStringLiteral("store")},
            {Section::downloads, QStringLiteral("downloads")}, {Section::updates, QStringLiteral("updates")},
            {Section::settings, QStringLiteral("settings")},   {Section::support, QStringLiteral("support")},
            {Section::orsel, QStringLiteral("assistant")}};
        for (const auto &[section, name] : pages) {
            vm.setSelectedSection(section);
            look(name);
            if (section != Section::allProducts)
                continue;
            // A category open, then a search.
            // On a wide window the STORE draws its rail zoomed, in a scene of
            // its own: then the rail is no child of the shell.
            auto *rail = shell.findChild<HubStoreCategoryRail *>();
            if (!rail)
                for (QWidget *widget : QApplication::allWidgets())
                    if (auto *zoomed = qobject_cast<HubStoreCategoryRail *>(widget); zoomed && zoomed->isVisible())
                        rail = zoomed;
            QVERIFY(rail);
            const QString packs = QStringLiteral("sample-packs");
            if (!rail->model()->isOpen(packs))
                rail->model()->toggle(packs);
            QTest::qWait(300);
            look(QStringLiteral("store-packs-open"));
            rail->searchField()->setFocused(true);
            QTest::keyClicks(rail->searchField()->lineEdit(), "pan");
            QTest::qWait(300);
            look(QStringLiteral("store-search"));
            // The rows the search leaves are shown whole, without scrolling.
            int matches = 0;
            for (HubRailRow *row : rail->findChildren<HubRailRow *>())
                if (row->isVisible() && row->fields().name.contains(QStringLiteral("PAN"), Qt::CaseInsensitive)) {
                    ++matches;
                    const QRect full(row->mapTo(row->window(), QPoint()), row->size());
                    if (shownRect(row) != full)
                        found << QStringLiteral("store-search: the row %1 shows %2 of %3 points")
                                     .arg(row->fields().name)
                                     .arg(shownRect(row).height())
                                     .arg(row->height());
                }
            QVERIFY(matches >= 1);
        }

        // SAMPLES: its tabs, then a pack with the player dock open.
        vm.setSelectedSection(Section::samples);
        auto *page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        SamplesScreenState *state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(HubPackDirectory::shared().packs().size() >= 5, 10000);
        for (const SamplePackIndex &pack : HubPackDirectory::shared().packs())
            QTRY_VERIFY_WITH_TIMEOUT(HubPackSamples::shared().state(pack.id).kind != HubLoadState::Kind::loading, 10000);
        const QList<std::pair<HubSamplesTab, QString>> tabs = {{HubSamplesTab::browse, QStringLiteral("samples-browse")},
                                                               {HubSamplesTab::sounds, QStringLiteral("samples-sounds")},
                                                               {HubSamplesTab::packs, QStringLiteral("samples-packs")}};
        for (const auto &[tab, name] : tabs) {
            state->pick(tab);
            page->syncNow();
            look(name);
        }
        state->openPack(QStringLiteral("quon"));
        page->syncNow();
        const QList<SampleRow> quonRows = HubPackSamples::shared().rows(QStringLiteral("quon"));
        QVERIFY(!quonRows.isEmpty());
        shell.previewPlayer()->play(quonRows.first());
        QTRY_VERIFY(shell.dockCarriesPlayer() && shell.playerDock());
        QTest::qWait(300);
        page->syncNow();
        look(QStringLiteral("samples-pack-player"));
        // A row's status tooltip ("Download this sample (…)").
        {
            auto *list = page->findChild<HubSampleListView *>();
            QVERIFY(list && list->isVisible());
            const QRect row = list->visualRect(list->model()->index(0, 0));
            const HubSampleRowView::Geometry g = list->rowView(0).geometry(row.width());
            const QPoint status = g.slot[0].center().toPoint() + row.topLeft();
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, status, list->viewport()->mapToGlobal(status));
            QCoreApplication::sendEvent(list->viewport(), &help);
            QVERIFY2(!QToolTip::text().isEmpty(), "the row's status shows no tooltip");
            for (const QString &f : tooltipFaults(list->viewport(), status,
                                                  shotFolder() + QStringLiteral("/tooltip-status-") + tag + QStringLiteral(".png")))
                found << QStringLiteral("samples-pack-player: ") + f;
        }
        shell.previewPlayer()->stop();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The banner stands flush under the top bar on every page, and the page
    // right under it, also once the window changed to a width where its
    // message takes another number of lines: here the device package's
    // install waiting for its host to quit, two lines at 820 points and one
    // from 980.
    void bannerUnderTheTopBar_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("820x620 to 980x680") << QSize(820, 620) << QSize(980, 680);
        QTest::newRow("980x680 to 820x620") << QSize(980, 680) << QSize(820, 620);
        QTest::newRow("980x680 to 1600x1000") << QSize(980, 680) << QSize(1600, 1000);
        QTest::newRow("1600x1000 to 820x620") << QSize(1600, 1000) << QSize(820, 620);
    }

    void bannerUnderTheTopBar()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        ViewModelRig rig(m_backend->baseUrl());
        signIn(rig);
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        HubSampleServices samples(&vm);
        HubShellView shell(&vm);
        shell.resize(from);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 5000);
        // The launch refresh clears the error line when it ends: the banner
        // comes after it.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isRefreshInFlight(), 10000);
        vm.setErrorMessage(BrellNotice::closeHost(QStringLiteral("Ableton Live 12 Suite")).message());
        QTRY_VERIFY(shell.banner());
        HubGlobalBanner *banner = shell.banner();
        // The message takes two lines at 820 points and one at 980.
        QVERIFY(banner->heightForWidth(820) > banner->heightForWidth(980));

        QStringList found;
        const QList<std::pair<Section, QString>> pages = {
            {Section::myProducts, QStringLiteral("library")}, {Section::allProducts, QStringLiteral("store")},
            {Section::samples, QStringLiteral("samples")},    {Section::downloads, QStringLiteral("downloads")},
            {Section::updates, QStringLiteral("updates")},    {Section::settings, QStringLiteral("settings")},
            {Section::support, QStringLiteral("support")},    {Section::orsel, QStringLiteral("assistant")}};
        for (const auto &[section, name] : pages) {
            vm.setSelectedSection(section);
            shell.resize(from);
            QTest::qWait(50);
            shell.resize(to);
            QTest::qWait(50);
            QCOMPARE(shell.banner(), banner);
            const int barBottom = shell.chromeBar()->geometry().bottom() + 1;
            const QRect shown(banner->mapTo(&shell, QPoint()), banner->size());
            const int screenTop = shell.screenContainer()->geometry().top();
            if (shown.top() != barBottom || shown.height() != banner->heightForWidth(shell.width())
                || screenTop != shown.bottom() + 1)
                found << QStringLiteral("%1: the banner spans %2..%3 (%4 points for its %5 lines) under a top bar ending at "
                                        "%6, the page starts at %7")
                             .arg(name)
                             .arg(shown.top())
                             .arg(shown.bottom() + 1)
                             .arg(banner->heightForWidth(shell.width()))
                             .arg(banner->shownLines().size())
                             .arg(barBottom)
                             .arg(screenTop);
            if (section == Section::myProducts || section == Section::samples)
                QVERIFY(shell.grab().save(shotFolder() + QStringLiteral("/banner-%1-%2x%3.png").arg(name).arg(to.width()).arg(to.height())));
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // DOWNLOADS with a running, a paused, a failed and a ready row, set up
    // once against a backend that sends files slowly, then seen at every
    // size.
    void downloads()
    {
        // 150 to 420 KiB installers at 24 KiB a second: the smallest is ready
        // within seconds, the largest runs for well over ten.
        hubtest::DevBackend backend(QStringList{QStringLiteral("--files-rate-kbps"), QStringLiteral("24")});
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        const std::optional<UserSession> session =
            hubtest::signInWithCode(backend.baseUrl(), QString::fromLatin1(hubtest::DevBackend::signInCode));
        QVERIFY(session);
        ViewModelRig rig(backend.baseUrl());
        rig.storeSession(*session);
        HubViewModel &vm = rig.make();
        hubtest::await(vm.awaitStoredSession());
        hubtest::awaitAdvancing(vm.refresh(false), rig.clock);
        HubShellView shell(&vm);
        // The window's own download side: the dock and the top bar's count.
        shell.setDockSource(new HubDownloadDockSource(&vm, &shell));
        shell.resize(gallerySizes().at(2));
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 5000);
        vm.setSelectedSection(Section::downloads);
        auto *page = qobject_cast<ManageDownloadsScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        const QString plugins = QStringLiteral("PLUGINS");
        const auto row = [&](const QString &section, const QString &id) {
            page->rebuildNow();
            return page->row(section, id);
        };
        const auto status = [&](const QString &section, const QString &id) {
            HubManageRow *r = row(section, id);
            return r ? r->fields().status : QStringLiteral("<no row>");
        };
        const auto press = [&](const QString &section, const QString &id, const QString &title) {
            HubManageRow *r = row(section, id);
            QVERIFY2(r, qPrintable(section + QLatin1Char('/') + id));
            QAbstractButton *button = r->actionButton(title);
            QVERIFY2(button && button->isEnabled(), qPrintable(id + QLatin1Char(' ') + title));
            button->click();
        };
        const auto progress = [&](const QString &id) {
            HubManageRow *r = row(plugins, id);
            return r ? r->fields().progress.value_or(0) : 0.0;
        };
        const auto waitFor = [&](const std::function<bool()> &condition, int ms) {
            QElapsedTimer timer;
            timer.start();
            while (!condition() && timer.elapsed() < ms) {
                QTest::qWait(20);
                if (rig.clock.pendingSleeps() > 0)
                    rig.clock.advance(std::chrono::milliseconds(20));
            }
            return condition();
        };
        QVERIFY(waitFor([&] { return !vm.contentCatalogByProductId().isEmpty(); }, 10000));

        // Failed: the content folder of morvane is a file.
        const QString blocked = ProductContentLocation::directory(QStringLiteral("morvane"));
        QDir().mkpath(QFileInfo(blocked).absolutePath());
        {
            QFile block(blocked);
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        press(QStringLiteral("CONTENT"), QStringLiteral("morvane"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitFor([&] { return status(QStringLiteral("CONTENT"), QStringLiteral("morvane")) == QLatin1String("DOWNLOAD FAILED"); }, 10000));
        // Ready: pandu's installer on disk.
        press(plugins, QStringLiteral("pandu"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitFor([&] { return row(plugins, QStringLiteral("pandu"))->actionTitles()
                                     == QStringList{"SHOW IN FOLDER", "OPEN INSTALLER"}; }, 30000));
        // Paused: vellor midway.
        press(plugins, QStringLiteral("vellor"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitFor([&] { return progress(QStringLiteral("vellor")) > 0.05; }, 10000));
        press(plugins, QStringLiteral("vellor"), QStringLiteral("PAUSE"));
        QVERIFY(waitFor([&] { return status(plugins, QStringLiteral("vellor")) == QLatin1String("PAUSED"); }, 10000));
        // Running: morvane.
        press(plugins, QStringLiteral("morvane"), QStringLiteral("DOWNLOAD"));
        QVERIFY(waitFor([&] { return progress(QStringLiteral("morvane")) > 0.02; }, 10000));

        QStringList found;
        for (const QSize size : gallerySizes()) {
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            shell.resize(size);
            QTest::qWait(100);
            page->rebuildNow();
            lookAt(shell, QStringLiteral("downloads-rows"), tag, found);
            // Every row's status stands under the STATUS title, whatever its
            // actions: the action column is one width down the table.
            const int column = page->tableHead()->columnWidth(QStringLiteral("ACTION"));
            QSet<int> statusLefts;
            for (HubManageRow *r : page->findChildren<HubManageRow *>())
                if (r->isVisible()) {
                    if (r->actionColumnWidth() != column)
                        found << QStringLiteral("downloads-rows-%1: %2's action column is %3 wide, the head's %4")
                                     .arg(tag, r->fields().name)
                                     .arg(r->actionColumnWidth())
                                     .arg(column);
                    if (auto *word = r->findChild<HubStatusWord *>())
                        statusLefts << word->mapTo(page, QPoint()).x();
                }
            if (statusLefts.size() != 1)
                found << QStringLiteral("downloads-rows-%1: statuses start at %2 different places").arg(tag).arg(statusLefts.size());
        }
        QVERIFY2(status(plugins, QStringLiteral("morvane")).startsWith(QStringLiteral("DOWNLOADING")),
                 "the running row finished before every size was seen");
        QCOMPARE(status(plugins, QStringLiteral("vellor")), QStringLiteral("PAUSED"));
        vm.cancelDownload(QStringLiteral("morvane"));
        vm.cancelDownload(QStringLiteral("vellor"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }
};

HUB_TEST_WIDGETS_MAIN(TestScreenGallery)
#include "tst_screengallery.moc"
