#include "manage/SystemSettingsScreen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "ui/KimbetIntro.h"
#include "core/HubLog.h"
#include "downloads/DownloadService.h"
#include "ui/HubKeyValueRow.h"
#include "manage/HubSystemFacts.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "store/ProductImageCache.h"
#include "ui/HubButtons.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

SystemSettingsScreen::SystemSettingsScreen(HubViewModel &viewModel, QWidget *parent)
    : HubManagePage(QStringLiteral("settings-screen"), viewModel, parent)
    , m_launchIntro(KimbetIntroGate::launchIntroPreference())
    , m_artworkCacheBytes(ProductImageCache::shared().diskUsage())
{
    auto redraw = [this] { scheduleRebuild(); };
    for (auto signal : {&HubViewModel::sessionChanged, &HubViewModel::isLoadingChanged})
        connect(&viewModel, signal, this, redraw);
    rebuildNow();
}

QString SystemSettingsScreen::contentFolder()
{
    return platform::Paths::applicationSupport() + QStringLiteral("/Kimbet");
}

QString SystemSettingsScreen::emailText(const HubViewModel &viewModel)
{
    if (!viewModel.session())
        return QStringLiteral("NOT SIGNED IN");
    return viewModel.session()->email.toUpper();
}

void SystemSettingsScreen::toggleLaunchIntro()
{
    m_launchIntro = !m_launchIntro;
    platform::UserDefaults::setValue(KimbetIntroGate::defaultsKey(), m_launchIntro);
    HubFileLog::append(QStringLiteral("[Intro] settings switch -> ") + (m_launchIntro ? QStringLiteral("ON") : QStringLiteral("OFF")));
    if (HubKeyValueRow *r = row(QStringLiteral("LAUNCH INTRO"))) {
        r->setValue(m_launchIntro ? QStringLiteral("ON") : QStringLiteral("OFF"));
        r->setLink(m_launchIntro ? QStringLiteral("TURN OFF") : QStringLiteral("TURN ON"), [this] { toggleLaunchIntro(); });
    }
}

void SystemSettingsScreen::clearArtworkCache()
{
    ProductImageCache::shared().clear();
    m_artworkCacheBytes = ProductImageCache::shared().diskUsage();
    if (HubKeyValueRow *r = row(QStringLiteral("ARTWORK CACHE")))
        r->setValue(HubSystemFacts::byteCountText(m_artworkCacheBytes));
}

void SystemSettingsScreen::openContentFolder()
{
    const QString folder = contentFolder();
    // A folder that cannot be made is still handed over: the desktop says why.
    QDir().mkpath(folder);
    if (m_viewModel && m_viewModel->workspace())
        m_viewModel->workspace()->openPath(folder);
}

HubKeyValueRow *SystemSettingsScreen::row(const QString &key) const
{
    for (HubKeyValueRow *r : rows())
        if (r->key() == key)
            return r;
    return nullptr;
}

QList<HubKeyValueRow *> SystemSettingsScreen::rows() const
{
    return m_body ? m_body->findChildren<HubKeyValueRow *>() : QList<HubKeyValueRow *>();
}

HubOutlineButton *SystemSettingsScreen::button(const QString &title) const
{
    if (!m_body)
        return nullptr;
    for (HubOutlineButton *b : m_body->findChildren<HubOutlineButton *>())
        if (b->title() == title)
            return b;
    return nullptr;
}

void SystemSettingsScreen::rebuildNow()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    const QPointer<HubViewModel> model(&vm);
    auto refresh = [model] {
        if (model)
            model->refresh(false); // not kept: the state object reports back
    };
    const bool loading = vm.isLoading();
    const QString installers = vm.downloadService() ? vm.downloadService()->installerDirectory() : QString();
    // The intro switch and the cache size set their rows in place.
    const QString key = emailText(vm) + u'|' + installers + u'|' + contentFolder();
    if (m_body && key == m_key) {
        m_header->setRefreshing(loading);
        m_check->setTitle(loading ? QStringLiteral("CHECKING...") : QStringLiteral("CHECK UPDATES"));
        m_check->setEnabled(!loading);
        return;
    }
    QVBoxLayout *column = newBody();
    if (!column)
        return;
    m_key = key;

    const QString email = emailText(vm);
    HubPageHeader::Content head;
    head.section = QStringLiteral("SYSTEM");
    head.status = QStringLiteral("SETTINGS");
    head.statusColor = KimbetTheme::statusOk();
    head.crumbs = QStringLiteral("ACCOUNT / HUB / DATA");
    head.word = QStringLiteral("SETTINGS");
    head.facts = {{QStringLiteral("HUB"), HubSystemFacts::versionText()},
                  {QStringLiteral("BUILD"), HubSystemFacts::buildText()},
                  {QStringLiteral("REQUIRES"), HubSystemFacts::requiresText()},
                  {QStringLiteral("ARCHITECTURE"), HubSystemFacts::architectureText()},
                  {QStringLiteral("ACCOUNT"), email}};
    m_header = makeHeader(head, m_body);
    column->addWidget(m_header);

    auto tag = [&](const QString &title, int above) { addSectionTag(column, title, above, 4, m_body); };
    auto buttons = [&](QList<QWidget *> items) {
        column->addWidget(spacer(26, m_body));
        auto *line = new QWidget(m_body);
        auto *l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(24);
        for (QWidget *w : items) {
            w->setParent(line);
            l->addWidget(w);
        }
        l->addStretch(1);
        column->addWidget(line);
    };

    tag(QStringLiteral("ACCOUNT"), 30);
    column->addWidget(new HubKeyValueRow(QStringLiteral("EMAIL"), email, std::nullopt, {}, m_body));
    auto *edit = new HubOutlineButton(QStringLiteral("EDIT ACCOUNT"), HubOutlineButton::Tone::Neutral);
    connect(edit, &QAbstractButton::clicked, this, [model] {
        if (model)
            model->openAccountPage();
    });
    auto *signOut = new HubMutedWord(QStringLiteral("SIGN OUT"), KimbetTheme::textWhite(), 11);
    connect(signOut, &QAbstractButton::clicked, this, [model] {
        if (model)
            model->signOut();
    });
    m_signOut = signOut;
    buttons({edit, signOut});

    tag(QStringLiteral("HUB"), 34);
    column->addWidget(new HubKeyValueRow(QStringLiteral("VERSION"), HubSystemFacts::hubVersion(), std::nullopt, {}, m_body));
    column->addWidget(new HubKeyValueRow(QStringLiteral("LINUX"), HubSystemFacts::systemVersionText(), std::nullopt, {}, m_body));
    column->addWidget(new HubKeyValueRow(QStringLiteral("LAUNCH INTRO"), m_launchIntro ? QStringLiteral("ON") : QStringLiteral("OFF"),
                                         m_launchIntro ? QStringLiteral("TURN OFF") : QStringLiteral("TURN ON"),
                                         [this] { toggleLaunchIntro(); }, m_body));

    tag(QStringLiteral("DATA"), 34);
    column->addWidget(new HubKeyValueRow(QStringLiteral("INSTALLER FOLDER"), hubShownPath(installers),
                                         QStringLiteral("OPEN"), [model] {
                                             if (model && model->downloadService())
                                                 model->downloadService()->openDownloadsFolder();
                                         }, m_body));
    column->addWidget(new HubKeyValueRow(QStringLiteral("CONTENT FOLDER"), hubShownPath(contentFolder()),
                                         QStringLiteral("OPEN"), [this] { openContentFolder(); }, m_body));
    column->addWidget(new HubKeyValueRow(QStringLiteral("ARTWORK CACHE"), HubSystemFacts::byteCountText(m_artworkCacheBytes),
                                         QStringLiteral("CLEAR"), [this] { clearArtworkCache(); }, m_body));
    auto *check = new HubOutlineButton(loading ? QStringLiteral("CHECKING...") : QStringLiteral("CHECK UPDATES"),
                                       HubOutlineButton::Tone::Neutral);
    check->setEnabled(!loading);
    m_check = check;
    connect(check, &QAbstractButton::clicked, this, refresh);
    auto *clear = new HubOutlineButton(QStringLiteral("CLEAR CACHE"), HubOutlineButton::Tone::Neutral);
    connect(clear, &QAbstractButton::clicked, this, [model] {
        if (model)
            model->clearDownloadCache();
    });
    buttons({check, clear});

    keepScroll();
}
