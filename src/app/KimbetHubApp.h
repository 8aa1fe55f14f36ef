#pragma once

#include <memory>

#include <QObject>
#include <QUrl>

#include "state/HubViewModel.h"

class Clock;
class HubLinkServer;
class HubMainWindow;
class HubMenuBarMenu;
class HubSampleServices;
class HubStatePackActions;

// The application object: owns the one state object and hands it to the
// main window and the tray menu; takes the links of the "kimbethub" scheme,
// its own and those handed over by later processes.
class KimbetHubApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetHubApp)

public:
    // Builds the state object over `configuration` with the real clock and
    // keychain unless `environment` says otherwise.
    KimbetHubApp(const AppConfiguration &configuration, HubViewModel::Environment environment = {},
                 QObject *parent = nullptr);
    ~KimbetHubApp() override;

    HubViewModel *viewModel() const { return m_viewModel.get(); }
    HubMainWindow *mainWindow() const { return m_window.get(); }
    HubMenuBarMenu *menuBarMenu() const { return m_menu; }
    HubLinkServer *linkServer() const { return m_links; }
    HubSampleServices *sampleServices() const { return m_samples.get(); }

    // Listens for later processes, shows the window, then takes `link` if
    // one was given; the tray item (when the desktop has a tray) follows
    // the window's first frame.
    void start(const QUrl &link = {});
    // A link of our scheme, or an empty one that only brings the window
    // forward.
    void takeLink(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Once the window's first frame is on screen: opens the launch gate
    // held since construction (the keyring's jobs, the network's transfers)
    // and shows the tray item.
    void afterFirstFrame();

    bool m_firstFrameDone = false;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<HubViewModel> m_viewModel;
    // The sample fetcher and its archive reader; made before the window.
    std::unique_ptr<HubSampleServices> m_samples;
    std::unique_ptr<HubStatePackActions> m_packActions;
    std::unique_ptr<HubMainWindow> m_window;
    HubMenuBarMenu *m_menu = nullptr;
    HubLinkServer *m_links = nullptr;
};
