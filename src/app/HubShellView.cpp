/*
 * Assembles the signed-in window as a column: chrome bar, sliding banner slot, screen container
 * and sliding dock slot, with the scene background lowered behind it and the loading cover and
 * self-update bar laid over it. HubShellView listens to the view model and the dock source and
 * re-derives each piece in its own sync method (banner, loading, dock, scene, download count);
 * each of these only changes what differs, so it can run at any time. HubScreenContainer keeps one
 * screen per selected section and fades the old one out over the new. HubGlobalBanner wraps its
 * message and places COPY and RETRY links after the text. Motion stays off until the event-loop
 * turn after the window first appears.
 */
#include "app/HubShellView.h"
#include "update/views/KimbetUpdateViews.h"

#include <cmath>

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHash>
#include <QMetaEnum>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/HubChrome.h"
#include "state/views/HubSectionChips.h"
#include "app/HubDownloadDock.h"
#include "ui/HubShownText.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "state/HubNavSection.h"
#include "ui/HubPageHeader.h"
#include "app/KimbetIntroView.h"
#include "core/HubLog.h"
#include "downloads/views/UninstallConfirmSheet.h"
#include "store/HubSceneArt.h"
#include "store/views/HubSceneBackground.h"
#include "ui/HubLoadingLibrary.h"
#include "ui/HubPageWell.h"
#include "store/views/HubRailGround.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "state/HubSampleServices.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubPlayerDock.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"
#include "ui/OfflineBannerText.h"
#include "ui/KimbetToolTip.h"

namespace {

using Section = HubViewModel::SidebarSection;

// The section's case name ("myProducts", "samples", ...).
QString caseName(Section section)
{
    // Relies on Section being registered with the meta-object system; the name feeds object names
    // and rescan reasons.
    return QString::fromLatin1(QMetaEnum::fromType<Section>().valueToKey(int(section)));
}

QFont bannerFont()
{
    // The one font used both to measure and to paint the banner, so the lines counted in
    // heightForWidth are the ones paintEvent draws.
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10, KimbetTheme::FontDesign::Monospaced, 0.8);
}

} // namespace

// --- placeholder -----------------------------------------------------------

HubPlaceholderScreen::HubPlaceholderScreen(HubViewModel *viewModel, Section section, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
{
    // Stands in when the registry builds no screen for a section: the section's header and chips
    // above the loading view at zero progress. Its object name follows the section, e.g.
    // "placeholder:samples".
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(24);
    HubPageHeader::Content head;
    head.section = hubnav::word(hubnav::containing(section));
    head.word = hubnav::chipTitle(section);
    head.sectionChips = new HubSectionChips(viewModel);
    column->addWidget(new HubPageHeader(head, this));
    auto *loading = new HubLoadingLibrary(0.0, true, this);
    column->addWidget(loading, 1);
    setObjectName(QStringLiteral("placeholder:") + caseName(section));
}

// --- container -------------------------------------------------------------

HubScreenContainer::HubScreenContainer(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_shown(viewModel ? viewModel->selectedSection() : Section::myProducts)
{
    // Without a view model no screen is ever built and m_screen stays null.
    if (m_viewModel) {
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, this,
                [this] { show(m_viewModel->selectedSection()); });
        // m_shown already equals this section, but m_screen is still null, so the guard in show
        // lets this first build through.
        show(m_viewModel->selectedSection());
    }
}

bool HubScreenContainer::isStage(Section section)
{
    // Only these two sections let the scene background show through; show gives every other screen
    // an opaque base fill.
    return section == Section::myProducts || section == Section::allProducts;
}

void HubScreenContainer::setWellWidth(double width)
{
    // Kept so that a screen built later starts at the same width; the screen that is fading out is
    // not updated.
    m_wellWidth = width;
    HubPageWell::setHubWellWidth(this, width);
    if (m_screen)
        HubPageWell::setHubWellWidth(m_screen, width);
}

void HubScreenContainer::show(Section section)
{
    // A repeated selection of the shown section rebuilds nothing.
    if (m_screen && section == m_shown)
        return;
    m_shown = section;
    // The new screen shows at once; once the shell has settled the old one
    // fades out over it (0.22 s, at once under reduced motion).
    if (m_leaving) {
        // A screen still fading from an earlier switch is removed at once, so at most one screen
        // fades at a time.
        m_leaving->hide();
        m_leaving->deleteLater();
    }
    if (m_screen) {
        // Fades only once the shell has settled and the transition duration is non-zero; otherwise
        // the old screen is removed immediately.
        if (KimbetMotion::hubSettled(this) && KimbetKit::animation(KimbetKit::Duration::transition).milliseconds > 0) {
            m_leaving = m_screen;
            // The fading screen ignores the mouse and gives up focus, so input reaches the new
            // screen beneath it.
            m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_leaving->clearFocus();
            auto *effect = new QGraphicsOpacityEffect(m_leaving);
            KimbetMotion::setFadeOpacity(effect, 1.0);
            m_leaving->setGraphicsEffect(effect);
            // The earlier tween's screen was already removed above, so its tween can go before a
            // new one starts at full opacity.
            delete m_leavingOpacity;
            m_leavingOpacity = new KimbetTween(1.0, this);
            // Guarded pointer: the finish handler skips a screen that is already deleted, and
            // clears m_leaving only if no newer switch replaced it.
            QPointer<QWidget> leaving = m_leaving;
            connect(m_leavingOpacity, &KimbetTween::valueChanged, effect,
                    [effect](double value) { KimbetMotion::setFadeOpacity(effect, value); });
            connect(m_leavingOpacity, &KimbetTween::finished, this, [this, leaving] {
                if (leaving) {
                    leaving->hide();
                    leaving->deleteLater();
                }
                if (m_leaving == leaving)
                    m_leaving = nullptr;
            });
            m_leavingOpacity->animateTo(0.0, KimbetKit::Duration::transition);
        } else {
            m_screen->hide();
            m_screen->deleteLater();
        }
    }
    // A null result from the registry falls back to the placeholder.
    m_screen = HubScreenRegistry::build(section, *m_viewModel, this);
    if (!m_screen)
        m_screen = new HubPlaceholderScreen(m_viewModel, section, this);
    // The scene shows through LIBRARY and STORE only.
    if (!isStage(section)) {
        QPalette palette = m_screen->palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        m_screen->setPalette(palette);
        m_screen->setAutoFillBackground(true);
    }
    HubPageWell::setHubWellWidth(m_screen, m_wellWidth);
    // The container has no layout; resizeEvent keeps both the new and the leaving screen at full
    // size by hand.
    m_screen->setGeometry(rect());
    m_screen->show();
    // The leaving screen sits over the new one while it fades. The shell raises the update bar
    // afterwards from a later-connected handler, which keeps the bar on top.
    if (m_leaving)
        m_leaving->raise();
}

double HubScreenContainer::leavingOpacity() const
{
    // Reads 0 whenever nothing is fading.
    return m_leaving && m_leavingOpacity ? m_leavingOpacity->value() : 0.0;
}

void HubScreenContainer::resizeEvent(QResizeEvent *)
{
    if (m_screen)
        m_screen->setGeometry(rect());
    if (m_leaving)
        m_leaving->setGeometry(rect());
}

// --- banner ----------------------------------------------------------------

HubGlobalBanner::HubGlobalBanner(const QString &message, Tone tone, bool retry, QWidget *parent)
    : QWidget(parent)
{
    // Fixed vertical policy: the height comes from heightForWidth, not from stretching.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMessage(message, tone, retry);
}

void HubGlobalBanner::setMessage(const QString &message, Tone tone, bool retry)
{
    const QString text = QStringLiteral("// ") + hubShownUpper(message);
    // Returns early when the text, tone and retry presence are unchanged, so repeated syncs
    // neither rebuild nor reset a COPIED link back to COPY.
    if (m_message && text == m_message->text() && tone == m_tone && retry == (m_retry != nullptr))
        return;
    m_message.emplace(text, bannerFont());
    m_tone = tone;
    // Commands are taken from the raw message, not the upper-cased text, so the copied commands
    // keep their case.
    m_commands = hubShownCommands(message);
    if (!m_commands.isEmpty() && !m_copy) {
        auto *link = new HubLinkWord(QStringLiteral("COPY"), this);
        link->setToolTip(QStringLiteral("Copy the command"));
        connect(link, &QAbstractButton::clicked, this, &HubGlobalBanner::copyCommands);
        m_copy = link;
        link->show();
    } else if (m_commands.isEmpty() && m_copy) {
        m_copy->hide();
        m_copy->deleteLater();
        m_copy = nullptr;
    }
    // Any real change of message turns COPIED back into COPY.
    if (m_copy)
        m_copy->setText(QStringLiteral("COPY"));
    if (retry && !m_retry) {
        auto *link = new HubLinkWord(QStringLiteral("RETRY \u2192"), this);
        connect(link, &QAbstractButton::clicked, this, &HubGlobalBanner::retryRequested);
        m_retry = link;
        link->show();
    } else if (!retry && m_retry) {
        m_retry->hide();
        m_retry->deleteLater();
        m_retry = nullptr;
    }
    // Lays out and repaints now, because a new message may change the links without any real
    // resize arriving.
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

QString HubGlobalBanner::shownText() const
{
    return m_message ? m_message->text() : QString();
}

QStringList HubGlobalBanner::shownLines() const
{
    return m_message ? m_message->lines(textRoom(width())) : QStringList();
}

double HubGlobalBanner::textRoom(int width) const
{
    // Leaves 24 px on each side, then each link's width plus a 16 px gap, with a floor of 40.
    // Example: width 980, COPY 50 wide and RETRY 70 gives 980 − 48 − 66 − 86 = 780.
    double room = width - 48;
    if (m_copy)
        room -= m_copy->sizeHint().width() + 16;
    if (m_retry)
        room -= m_retry->sizeHint().width() + 16;
    return std::max(40.0, room);
}

void HubGlobalBanner::copyCommands()
{
    const QString text = m_commands.join(QLatin1Char('\n'));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // X's selection too, for a middle-click paste into a terminal.
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    // The link's text width changes, so it is laid out again.
    if (m_copy) {
        m_copy->setText(QStringLiteral("COPIED"));
        updateGeometry();
        resizeEvent(nullptr);
        update();
    }
}

int HubGlobalBanner::heightForWidth(int width) const
{
    const QFontMetricsF m(bannerFont());
    // At least one line. Example: 2 lines at 14 px spacing give 28, plus 20 of padding, gives 48,
    // then +1 for the hairline gives 49; a taller link raises the minimum.
    const qsizetype lines = std::max<qsizetype>(1, m_message ? m_message->lines(textRoom(width)).size() : 1);
    double h = lines * m.lineSpacing();
    for (const QWidget *link : {static_cast<const QWidget *>(m_copy), static_cast<const QWidget *>(m_retry)})
        if (link)
            h = std::max(h, double(link->sizeHint().height()));
    return int(std::ceil(h + 20)) + 1;
}

QSize HubGlobalBanner::sizeHint() const
{
    // Before the first layout the width is 0, so the banner is measured at 980.
    return QSize(980, heightForWidth(width() > 0 ? width() : 980));
}

void HubGlobalBanner::resizeEvent(QResizeEvent *)
{
    if (!m_message)
        return;
    const double room = textRoom(width());
    // What the two lines leave out is read whole from the tooltip (a
    // server's whole error page as the message stays a readable length).
    constexpr qsizetype tooltipChars = 4000;
    const QString &text = m_message->text();
    // Empty when everything fits; the whole text when it is cut; past 4000 characters, the first
    // 4000 followed by an ellipsis.
    setToolTip(!m_message->isCut(room)          ? QString()
               : text.size() <= tooltipChars ? text
                                             : text.left(tooltipChars) + QChar(0x2026));
    // The links stand after the text: COPY, then RETRY.
    if (m_copy || m_retry) {
        const QFontMetricsF m(bannerFont());
        double textW = 0;
        for (const QString &line : m_message->lines(room))
            textW = std::max(textW, m.horizontalAdvance(line));
        // Starts after the widest shown line, capped at the room, from the 24 px margin plus a 16
        // px gap; links are centred in the height above the hairline.
        int x = int(24 + std::min(textW, room) + 16);
        for (QWidget *link : {static_cast<QWidget *>(m_copy), m_retry}) {
            if (!link)
                continue;
            const QSize s = link->sizeHint();
            link->setGeometry(x, (height() - 1 - s.height()) / 2, s.width(), s.height());
            x += s.width() + 16;
        }
    }
}

void HubGlobalBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgPanel());
    // The 1 px hairline at the bottom is the row that heightForWidth's +1 and the height − 1
    // centring leave free.
    p.fillRect(QRect(0, height() - 1, width(), 1), KimbetTheme::hairline());
    if (!m_message)
        return;
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = bannerFont();
    // The warn tone paints in the status colour; muted paints in mid text.
    const QColor colour = m_tone == Tone::warn ? KimbetTheme::statusWarn() : KimbetTheme::textMid();
    const QFontMetricsF m(font);
    const QStringList lines = m_message->lines(textRoom(width()));
    // Centres the text block vertically in the height above the hairline.
    double top = (height() - 1 - lines.size() * m.lineSpacing()) / 2.0;
    for (const QString &line : lines) {
        kimbetpaint::drawLine(p, font, colour, line, QPointF(24, top));
        top += m.lineSpacing();
    }
}

// --- width report ----------------------------------------------------------

void ShellLayoutDebugReporter::report(double windowWidth, double contentWidth)
{
    // Logs only when either rounded width changes, so sub-pixel resizes repeat nothing.
    const int w = int(std::round(windowWidth));
    const int c = int(std::round(contentWidth));
    if (w == m_lastWindowWidth && c == m_lastContentWidth)
        return;
    m_lastWindowWidth = w;
    m_lastContentWidth = c;
    HubFileLog::append(QStringLiteral("window width: ") + QString::number(w));
    HubFileLog::append(QStringLiteral("content width: ") + QString::number(c));
}

// --- shell -----------------------------------------------------------------

HubShellView::HubShellView(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_player(new SamplePreviewPlayer(HubSampleServices::playerServicesFor(viewModel), this))
    , m_emptySource(new HubEmptyDockSource(this))
    , m_dockSource(m_emptySource)
    , m_scene(new HubSceneBackground(std::nullopt, false, this))
{
    // Unsettled from the start, so nothing animates during construction or the first show.
    setMinimumSize(820, 620);
    KimbetToolTip::install();
    KimbetIntroView::declareSpace(this);
    KimbetMotion::setHubSettled(this, false);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_bar = new HubChromeBar(viewModel, true, this);
    // Column order: chrome bar, banner slot, screen container (the only stretch), dock slot.
    m_column->addWidget(m_bar);
    m_bannerSlot = new KimbetSlideFade(KimbetSlideFade::Edge::top, this);
    m_column->addWidget(m_bannerSlot);
    m_container = new HubScreenContainer(viewModel, this);
    m_column->addWidget(m_container, 1);
    // The self-update bar lies over the screen area's bottom-right corner,
    // above the dock: the screen keeps all the height down to the dock (a
    // row of its own left an empty band under every page, left of the bar).
    m_updateSlot = new QWidget(m_container);
    m_updateSlot->setObjectName(QStringLiteral("update-bar-slot"));
    // With a view model the update bar places itself in the slot; otherwise the slot stays at zero
    // size.
    if (m_viewModel)
        KimbetUpdateBar::placeInto(m_updateSlot, m_viewModel->updateChecker());
    else
        m_updateSlot->resize(0, 0);
    m_dockSlot = new KimbetSlideFade(KimbetSlideFade::Edge::bottom, this);
    m_column->addWidget(m_dockSlot);
    // The bar stays above the banner as it slides in from under it.
    m_bar->raise();

    if (m_viewModel) {
        // The banner's text depends on these four values.
        for (auto signal : {&HubViewModel::errorMessageChanged, &HubViewModel::catalogueNoticeChanged,
                            &HubViewModel::isNetworkOnlineChanged, &HubViewModel::isUsingDemoDataChanged})
            connect(m_viewModel, signal, this, &HubShellView::syncBanner);
        for (auto signal : {&HubViewModel::launchLibraryReadyChanged, &HubViewModel::launchAnsweredChanged,
                            &HubViewModel::launchCacheCandidateChanged, &HubViewModel::sessionChanged,
                            &HubViewModel::launchAccountChanged})
            connect(m_viewModel, signal, this, &HubShellView::syncLoading);
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubShellView::onSectionChanged);
        // The leaving screen fades out over the new one, under the update bar.
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, m_updateSlot, &QWidget::raise);
        connect(m_viewModel, &HubViewModel::productsChanged, this, &HubShellView::syncDownloadCount);
        for (auto signal : {&HubViewModel::selectedSectionChanged, &HubViewModel::selectedLibraryProductIDChanged,
                            &HubViewModel::selectedStoreProductIDChanged, &HubViewModel::productsChanged})
            connect(m_viewModel, signal, this, &HubShellView::syncScene);
    }
    // Rescans installations on return to the app, but only once products are loaded.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_viewModel && !m_viewModel->products().isEmpty())
            m_viewModel->rescanInstallations(QStringLiteral("appActivated"));
    });
    // The player is published on the window as a property, so descendants can find it by name.
    setProperty(SamplePreviewPlayer::windowPropertyName, QVariant::fromValue<QObject *>(m_player));
    connect(m_player, &SamplePreviewPlayer::currentChanged, this, &HubShellView::syncDock);
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubShellView::syncDock);
    // Connects the empty source and makes the first dock decision; no dock exists yet, so nothing
    // is rebuilt.
    setDockSource(m_emptySource);
    syncBanner();
    syncLoading();
    // The uninstall confirmation, over everything while a product awaits it.
    new UninstallSheetPresenter(viewModel, this);
    syncScene();
    // Lowered under every sibling, so the scene is the backdrop.
    m_scene->lower();
}

HubShellView::~HubShellView() = default;

void HubShellView::setSceneProductProvider(std::function<std::optional<QString>(HubViewModel &, bool)> provider)
{
    HubScreenRegistry::setSceneProductProvider(std::move(provider));
}

std::optional<QString> HubShellView::sceneProductID() const
{
    // Only the library and store pages have a scene product; the provider's flag is true for the
    // store.
    const auto &sceneProvider = HubScreenRegistry::sceneProductProvider();
    if (!m_viewModel || !sceneProvider)
        return std::nullopt;
    const Section s = m_viewModel->selectedSection();
    if (s != Section::myProducts && s != Section::allProducts)
        return std::nullopt;
    return sceneProvider(*m_viewModel, s == Section::allProducts);
}

void HubShellView::setDockSource(HubDockSource *source)
{
    // Drops the old source's connections to this shell, so its changes no longer reach the dock or
    // the badge.
    if (m_dockSource)
        disconnect(m_dockSource, nullptr, this, nullptr);
    // A null source falls back to the empty one, so m_dockSource is never null after this.
    m_dockSource = source ? source : m_emptySource;
    connect(m_dockSource, &HubDockSource::changed, this, &HubShellView::syncDock);
    connect(m_dockSource, &HubDockSource::changed, this, &HubShellView::syncDownloadCount);
    // Only a download dock is replaced here; a player dock, or no dock at all, is left to
    // syncDock.
    if (m_dock) {
        // The dock reads the source it was built with: the new one gets a
        // new dock, in place at once.
        m_dock = new HubDownloadDock(m_viewModel, m_dockSource, this);
        m_dockSlot->enter(m_dock, false);
    }
    syncDock();
    syncDownloadCount();
}

bool HubShellView::dockCarriesPlayer() const
{
    // The player takes the dock only on the samples page, and only while a preview is current.
    return m_viewModel && m_viewModel->selectedSection() == Section::samples && m_player->current().has_value();
}

bool HubShellView::isDockVisible() const
{
    return dockCarriesPlayer() || (m_dockSource && HubDownloadDock::wantsDock(*m_dockSource));
}

bool HubShellView::showsLoading() const
{
    return !m_loading.isNull();
}

bool HubShellView::animates() const
{
    return KimbetMotion::hubSettled(this);
}

double HubShellView::loadingOpacity() const
{
    return m_loading && m_loadingOpacity ? m_loadingOpacity->value() : 0.0;
}

void HubShellView::syncDock()
{
    const bool wanted = isDockVisible();
    const bool carries = dockCarriesPlayer();
    // The player and the downloads take turns in the one dock area: a turn
    // swaps the strip at once, while the area itself enters and leaves from
    // the bottom edge. The strip that goes is deleted later: the click that
    // stops the player comes from inside it.
    if (!wanted) {
        // Nothing wanted: the area slides out, and both strip pointers are cleared so the next
        // wanted state builds a fresh strip.
        if (m_dock || m_playerDock)
            m_dockSlot->leave(animates());
        m_dock = nullptr;
        m_playerDock = nullptr;
    } else if (carries && !m_playerDock) {
        // The area slides in only when no strip was showing; a swap from downloads to the player
        // replaces the strip in place.
        const bool entering = !m_dock;
        m_dock = nullptr;
        m_playerDock = new HubDockChassis(new HubPlayerDock(m_player, m_viewModel), this);
        m_dockSlot->enter(m_playerDock, entering && animates());
    } else if (!carries && !m_dock) {
        // The same rule the other way: coming from the player dock, the downloads strip replaces
        // it without the area moving.
        const bool entering = !m_playerDock;
        m_playerDock = nullptr;
        m_dock = new HubDownloadDock(m_viewModel, m_dockSource, this);
        m_dockSlot->enter(m_dock, entering && animates());
    }
    m_scene->setDockVisible(wanted);
    // Keeps the loading cover above a dock that has just entered.
    if (m_loading)
        m_loading->raise();
}

void HubShellView::syncScene()
{
    m_scene->setProductID(sceneProductID());
}

void HubShellView::syncDownloadCount()
{
    if (!m_dockSource)
        return;
    // The badge counts the active downloads. Its colour is the rail colour of the first active
    // download's product, or secondary text when there is none or its product is not found.
    const auto active = m_dockSource->activeDownloads();
    QColor accent = KimbetTheme::textSecondary();
    if (!active.isEmpty() && m_viewModel) {
        for (const ProductItem &item : m_viewModel->products())
            if (item.product.id == active.first().productId) {
                accent = KimbetTheme::rowRail(item.product);
                break;
            }
    }
    m_bar->setDownloadCount(int(active.size()), accent);
}

void HubShellView::syncBanner()
{
    if (!m_viewModel)
        return;
    // Offline text takes priority; the catalogue notice shows only without it, in the muted tone
    // and with no retry link.
    const auto offline =
        offlineBannerText(m_viewModel->errorMessage(), m_viewModel->isNetworkOnline(), m_viewModel->isUsingDemoData());
    std::optional<QString> text;
    HubGlobalBanner::Tone tone = HubGlobalBanner::Tone::warn;
    if (offline) {
        text = offline;
    } else if (m_viewModel->catalogueNotice()) {
        text = m_viewModel->catalogueNotice();
        tone = HubGlobalBanner::Tone::muted;
    }
    // The banner's coming and going moves with the offline text only; a
    // notice alone comes and goes without motion. A banner already shown
    // takes a new text in place.
    const bool moves = animates() && offline != m_bannerOffline;
    m_bannerOffline = offline;
    if (!text) {
        if (m_banner)
            m_bannerSlot->leave(moves);
        m_banner = nullptr;
        return;
    }
    if (m_banner) {
        // Only the warn tone gets a RETRY link.
        m_banner->setMessage(*text, tone, tone == HubGlobalBanner::Tone::warn);
        return;
    }
    m_banner = new HubGlobalBanner(*text, tone, tone == HubGlobalBanner::Tone::warn, this);
    connect(m_banner, &HubGlobalBanner::retryRequested, this, &HubShellView::retry);
    m_bannerSlot->enter(m_banner, moves);
}

void HubShellView::retry()
{
    if (!m_viewModel)
        return;
    // offlineBannerText reads the error message, so clearing it changes what the banner would show
    // before the refresh runs.
    m_viewModel->setErrorMessage(std::nullopt);
    m_viewModel->refresh(false);
}

void HubShellView::syncLoading()
{
    // The cover is wanted while the account is shown and its library is not yet ready.
    const bool wanted = m_viewModel && m_viewModel->showsAccount() && !m_viewModel->launchLibraryReady();
    if (wanted) {
        // Answers out of six: for example, 3 answered gives a progress of 0.5.
        const double progress = m_viewModel->launchAnswered() / 6.0;
        // A cover that is still fading out is dropped at once, and a fresh opaque one is built
        // rather than reversing the fade.
        if (m_loading && m_loadingLeaving) {
            m_loading->hide();
            m_loading->deleteLater();
            m_loading = nullptr;
        }
        if (!m_loading) {
            m_loadingLeaving = false;
            m_loading = new HubLoadingLibrary(progress, m_viewModel->launchCacheCandidate(), this);
            m_loadingFade = new QGraphicsOpacityEffect(m_loading);
            KimbetMotion::setFadeOpacity(m_loadingFade, 1.0);
            m_loading->setGraphicsEffect(m_loadingFade);
            // The tween is parented to the cover, so it goes away with it.
            m_loadingOpacity = new KimbetTween(1.0, m_loading);
            connect(m_loadingOpacity, &KimbetTween::valueChanged, m_loadingFade,
                    [fade = m_loadingFade](double value) { KimbetMotion::setFadeOpacity(fade, value); });
            m_loading->setGeometry(rect());
            m_loading->show();
        }
        m_loading->setProgress(progress);
        m_loading->setBare(m_viewModel->launchCacheCandidate());
        m_loading->raise();
    } else if (m_loading && !m_loadingLeaving) {
        // The flag stops later syncs from starting the exit again; clicks pass through the fading
        // cover.
        m_loadingLeaving = true;
        m_loading->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Removed at once when the model asks for no fade or durations are zero; otherwise it
        // fades over 0.2 s and is deleted on finish, which nulls the guarded m_loading and turns
        // showsLoading false.
        const bool atOnce = (m_viewModel && m_viewModel->launchLiftsWithoutFade())
                            || KimbetKit::animation(0.2).milliseconds == 0;
        if (atOnce) {
            m_loadingOpacity->jumpTo(0.0);
            m_loading->hide();
            m_loading->deleteLater();
        } else {
            connect(m_loadingOpacity, &KimbetTween::finished, m_loading.data(), &QObject::deleteLater);
            m_loadingOpacity->animateTo(0.0, 0.2);
        }
    }
}

void HubShellView::onSectionChanged()
{
    if (!m_viewModel)
        return;
    const Section section = m_viewModel->selectedSection();
    QPointer<HubViewModel> vm = m_viewModel;
    // Rescans 250 ms after the switch, with a reason such as "section:samples". The guarded
    // pointer covers a deleted view model, and the shell as context cancels the timer if the shell
    // goes first.
    QTimer::singleShot(250, this, [vm, section] {
        if (vm && !vm->products().isEmpty())
            vm->rescanInstallations(QStringLiteral("section:") + caseName(section));
    });
}

void HubShellView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_viewModel)
        return;
    // Noted on every show; everything below runs only on the first.
    m_viewModel->noteLaunchWindowShown();
    if (m_appeared)
        return;
    m_appeared = true;
    // Settles on the next event-loop turn, so the first show's layout happens without motion.
    QTimer::singleShot(0, this, [this] {
        m_settled = true;
        KimbetMotion::setHubSettled(this, true);
    });
    // The cached catalogue first: its scene addresses decide which picture
    // each product shows, so the prefetch reads the right ones.
    m_viewModel->loadCachedDataThenRefresh();
    HubSceneArt::prefetchAll();
    // The window width is reported as both the window and the content width.
    m_reporter.report(width(), width());
}

void HubShellView::resizeEvent(QResizeEvent *)
{
    m_scene->setGeometry(rect());
    HubRailGround::setHubWindowSize(this, QSizeF(size()));
    // The well is the window width less 24 px on each side, never below 0.
    m_container->setWellWidth(std::max(width() - 48, 0));
    if (m_loading)
        m_loading->setGeometry(rect());
    // Logs only while visible; before the first show, showEvent does the first report.
    if (isVisible())
        m_reporter.report(width(), width());
}

void HubShellView::paintEvent(QPaintEvent *)
{
    // Base fill behind everything, including the scene.
    QPainter(this).fillRect(rect(), KimbetTheme::bgBase());
}

