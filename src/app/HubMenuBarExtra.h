#pragma once

#include <functional>
#include <optional>

#include <QIcon>
#include <QObject>
#include <QPointer>

#include "state/HubViewModel.h"

class QMenu;
class QSystemTrayIcon;

// The seven commands of the tray menu.
enum class HubMenuBarItem { open, updates, library, samples, settings, about, quit };

namespace hubmenubar {

const QList<HubMenuBarItem> &allItems();
// The menu title; the updates item's title depends on the pending count.
QString title(HubMenuBarItem item, int updatesAvailable);
QString updatesTitle(int updatesAvailable);
std::optional<HubViewModel::SidebarSection> section(HubMenuBarItem item);
QString logWord(HubMenuBarItem item);
QString logPageWord(HubMenuBarItem item);

} // namespace hubmenubar

// The tray item's picture: the maker's mark, 16 points, in the brand colour
// (Linux trays do not tint template images; brand reads on light and dark
// panels alike).
class HubMenuBarIcon final
{
public:
    HubMenuBarIcon() = delete;
    static const QIcon &image();
};

// The menu and what its commands do. It keeps no state; it reads the state
// object when it opens and whenever the rows change.
class HubMenuBarMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMenuBarMenu)

public:
    struct Actions
    {
        // Brings the main window forward, opening one when none exists.
        std::function<void()> bringWindowForward;
        // Ends the application.
        std::function<void()> quit;
        // How many updates are pending; unset: the state object's count.
        std::function<int()> updatesAvailable;
    };

    HubMenuBarMenu(HubViewModel *viewModel, Actions actions, QObject *parent = nullptr);
    ~HubMenuBarMenu() override;

    // The menu, its entries in order (separators included), titles current.
    QMenu *menu() const { return m_menu; }
    QString updatesTitle() const;
    // Runs one command.
    void run(HubMenuBarItem item);
    // Shows the item in the desktop's tray when there is one. False when the
    // desktop has none.
    bool showInTray();
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void refreshTitles();

    QPointer<HubViewModel> m_viewModel;
    Actions m_actions;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray = nullptr;
};
