#include "app/KimbetHubApp.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include "app/ContentView.h"
#include "app/HubMenuBarExtra.h"
#include "app/HubStartup.h"
#include "core/Clock.h"
#include "core/HubLaunchGate.h"
#include "core/HubLog.h"
#include "state/HubDownloadDockSource.h"
#include "state/HubStatePackActions.h"
#include "state/HubSampleServices.h"

KimbetHubApp::KimbetHubApp(const AppConfiguration &configuration, HubViewModel::Environment environment,
                           QObject *parent)
    : QObject(parent)
{
    if (!environment.clock) {
        m_ownClock = std::make_unique<SystemClock>();
        environment.clock = m_ownClock.get();
    }
    // The keyring's jobs and the network's transfers start once the first
    // frame is on screen (see afterFirstFrame()).
    HubLaunchGate::shared().hold();
    m_viewModel = std::make_unique<HubViewModel>(configuration, environment);
    m_samples = std::make_unique<HubSampleServices>(m_viewModel.get());
    // The library screens' pack rows and device row read the state object.
    m_packActions = std::make_unique<HubStatePackActions>(m_viewModel.get());
    HubPackActions::setCurrent(m_packActions.get());
    HubStatePackActions::installDeviceReader();
    m_window = std::make_unique<HubMainWindow>(m_viewModel.get(), *environment.clock);
    // The dock shows the state object's transfers and ready installers.
    m_window->contentView()->setDockSource(new HubDownloadDockSource(m_viewModel.get(), this));

    HubMenuBarMenu::Actions actions;
    actions.bringWindowForward = [this] { m_window->bringForward(); };
    actions.quit = [] { QApplication::quit(); };
    m_menu = new HubMenuBarMenu(m_viewModel.get(), actions, this);
    m_links = new HubLinkServer(this);
    connect(m_links, &HubLinkServer::linkReceived, this, &KimbetHubApp::takeLink);
}

KimbetHubApp::~KimbetHubApp()
{
    // Nothing held for the first frame starts while the application goes:
    // the keyring's jobs are dropped unstarted and the transfers end as
    // cancelled, now, while everything they report to still stands.
    m_firstFrameDone = true;
    HubLaunchGate &gate = HubLaunchGate::shared();
    gate.close();
    // Users go before what they use: the window and its views, the tray
    // menu, the link server and the dock source (children of this object),
    // the pack actions, then the sample services, whose reads still under way
    // end as cancelled when the state object's network goes after them; the
    // clock last.
    m_window.reset();
    HubPackActions::setCurrent(nullptr);
    qDeleteAll(findChildren<QObject *>(Qt::FindDirectChildrenOnly));
    m_menu = nullptr;
    m_links = nullptr;
    m_packActions.reset();
    m_samples.reset();
    m_viewModel.reset();
    m_ownClock.reset();
    // Without a launch, what is asked for runs at once again.
    gate.release();
}

void KimbetHubApp::start(const QUrl &link)
{
    if (!m_links->listen())
        HubFileLog::append(QStringLiteral("[Boot] link socket unavailable: ") + m_links->serverName());
    m_window->show();
    if (QWindow *window = m_window->windowHandle())
        window->installEventFilter(this);
    // A window that is never exposed (started on another desktop, hidden)
    // does not hold the rest back for long.
    QTimer::singleShot(1000, this, &KimbetHubApp::afterFirstFrame);
    if (link.isValid() && !link.isEmpty()) {
        const QUrl url = link;
        QTimer::singleShot(0, this, [this, url] { takeLink(url); });
    }
}

bool KimbetHubApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && !m_firstFrameDone && watched == m_window->windowHandle()
        && m_window->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // The expose paints the window and hands the frame to the display
        // before it returns; what waits for the first frame comes after.
        QMetaObject::invokeMethod(
            this, [this] { QTimer::singleShot(0, this, &KimbetHubApp::afterFirstFrame); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void KimbetHubApp::afterFirstFrame()
{
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    HubLaunchGate::shared().release();
    // Asking the session bus whether a tray exists readies its connection
    // on this thread. Without a tray, closing the window is the way to quit.
    if (m_window)
        m_window->setKeepsRunningWhenClosed(m_menu->showInTray());
}

void KimbetHubApp::takeLink(const QUrl &url)
{
    if (url.isEmpty()) {
        m_window->bringForward();
        return;
    }
    m_window->contentView()->handleIncomingURL(url);
}
