/*
 * Builds the tray menu's seven commands and carries them out. The free functions in hubmenubar map
 * each item to its title, its sidebar section and its two log words. HubMenuBarMenu builds a QMenu
 * whose actions store their item as data and call run when triggered. run logs the command, then
 * either quits or selects the mapped section, brings the window forward and, for updates, asks the
 * view model to refresh. The updates title is recomputed whenever the menu is about to show and on
 * every productsChanged. showInTray creates a tray icon on first use that shares the same menu.
 */
#include "app/HubMenuBarExtra.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/HubLog.h"
#include "ui/KimbetTheme.h"

namespace hubmenubar {

using Section = HubViewModel::SidebarSection;

// Built once, on the first call, in enum order; the constructor adds the items one by one with
// separators instead of reading this list.
const QList<HubMenuBarItem> &allItems()
{
    static const QList<HubMenuBarItem> all{HubMenuBarItem::open,     HubMenuBarItem::updates, HubMenuBarItem::library,
                                           HubMenuBarItem::samples,  HubMenuBarItem::settings, HubMenuBarItem::about,
                                           HubMenuBarItem::quit};
    return all;
}

QString updatesTitle(int updatesAvailable)
{
    // Zero or a negative count gives the plain check title; a count of 3 gives "Update Available
    // (3)".
    if (updatesAvailable < 1)
        return QStringLiteral("Check for Updates");
    return QStringLiteral("Update Available (") + QString::number(updatesAvailable) + QStringLiteral(")");
}

QString title(HubMenuBarItem item, int updatesAvailable)
{
    switch (item) {
    case HubMenuBarItem::open: return QStringLiteral("Open Kimbet Hub");
    case HubMenuBarItem::updates: return updatesTitle(updatesAvailable);
    case HubMenuBarItem::library: return QStringLiteral("Library");
    case HubMenuBarItem::samples: return QStringLiteral("Samples");
    case HubMenuBarItem::settings: return QStringLiteral("Settings\u2026");
    case HubMenuBarItem::about: return QStringLiteral("About Kimbet Hub");
    case HubMenuBarItem::quit: return QStringLiteral("Quit Kimbet Hub");
    }
    // Reached only for a value outside the enum, which gets an empty title.
    return {};
}

// Settings and About both land on the settings section; open and quit give no section, so run
// leaves the selection as it is for them.
std::optional<Section> section(HubMenuBarItem item)
{
    switch (item) {
    case HubMenuBarItem::updates: return Section::updates;
    case HubMenuBarItem::library: return Section::myProducts;
    case HubMenuBarItem::samples: return Section::samples;
    case HubMenuBarItem::settings:
    case HubMenuBarItem::about: return Section::settings;
    case HubMenuBarItem::open:
    case HubMenuBarItem::quit: return std::nullopt;
    }
    return std::nullopt;
}

QString logWord(HubMenuBarItem item)
{
    switch (item) {
    case HubMenuBarItem::open: return QStringLiteral("open");
    case HubMenuBarItem::updates: return QStringLiteral("updates");
    case HubMenuBarItem::library: return QStringLiteral("library");
    case HubMenuBarItem::samples: return QStringLiteral("samples");
    case HubMenuBarItem::settings: return QStringLiteral("settings");
    case HubMenuBarItem::about: return QStringLiteral("about");
    case HubMenuBarItem::quit: return QStringLiteral("quit");
    }
    return {};
}

// Mirrors section() in words for the log line; keep the two mappings in step when adding an item.
QString logPageWord(HubMenuBarItem item)
{
    switch (item) {
    case HubMenuBarItem::updates: return QStringLiteral("Updates");
    case HubMenuBarItem::library: return QStringLiteral("My Products");
    case HubMenuBarItem::samples: return QStringLiteral("Samples");
    case HubMenuBarItem::settings:
    case HubMenuBarItem::about: return QStringLiteral("Settings");
    case HubMenuBarItem::open:
    case HubMenuBarItem::quit: return QStringLiteral("(unchanged)");
    }
    return {};
}

} // namespace hubmenubar

// Drawn once and kept in a function-local static. The 16 px pixmap at ratio 1 and the 32 px one at
// ratio 2 let the icon pick the sharp one for the screen's scale; the half-pixel inset keeps the
// antialiased edge inside the pixmap.
const QIcon &HubMenuBarIcon::image()
{
    static const QIcon icon = [] {
        QIcon out;
        for (int scale : {1, 2}) {
            QPixmap pixmap(16 * scale, 16 * scale);
            pixmap.setDevicePixelRatio(scale);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(KimbetMarkShape::path(QRectF(0.5, 0.5, 15, 15)), KimbetTheme::brand());
            p.end();
            out.addPixmap(pixmap);
        }
        return out;
    }();
    return icon;
}

// The QMenu gets no Qt parent, so the destructor owns it; every title starts from a count of 0
// until refreshTitles runs at the end.
HubMenuBarMenu::HubMenuBarMenu(HubViewModel *viewModel, Actions actions, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_actions(std::move(actions))
    , m_menu(new QMenu)
{
    using hubmenubar::title;
    auto add = [this](HubMenuBarItem item) {
        QAction *action = m_menu->addAction(title(item, 0));
        // The item rides in the action's data so refreshTitles can find the updates action by
        // identity rather than by position.
        action->setData(int(item));
        connect(action, &QAction::triggered, this, [this, item] { run(item); });
    };
    add(HubMenuBarItem::open);
    m_menu->addSeparator();
    add(HubMenuBarItem::updates);
    add(HubMenuBarItem::library);
    add(HubMenuBarItem::samples);
    m_menu->addSeparator();
    add(HubMenuBarItem::settings);
    add(HubMenuBarItem::about);
    m_menu->addSeparator();
    add(HubMenuBarItem::quit);
    connect(m_menu, &QMenu::aboutToShow, this, &HubMenuBarMenu::refreshTitles);
    // The update count follows the rows (catalogue merges and rescans).
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::productsChanged, this, &HubMenuBarMenu::refreshTitles);
    // Sets the real updates title now, so menu() returns current titles even before the first
    // show.
    refreshTitles();
}

HubMenuBarMenu::~HubMenuBarMenu()
{
    // The menu has no parent, and handing it to the tray as a context menu does not transfer
    // ownership, so it is deleted here.
    delete m_menu;
}

QString HubMenuBarMenu::updatesTitle() const
{
    // An injected counter takes precedence over the view model; with neither, the count is 0 and
    // the title reads "Check for Updates".
    if (m_actions.updatesAvailable)
        return hubmenubar::updatesTitle(m_actions.updatesAvailable());
    return hubmenubar::updatesTitle(m_viewModel ? m_viewModel->updatesAvailableCount() : 0);
}

void HubMenuBarMenu::refreshTitles()
{
    for (QAction *action : m_menu->actions())
        if (!action->isSeparator() && action->data().toInt() == int(HubMenuBarItem::updates))
            action->setText(updatesTitle());
}

void HubMenuBarMenu::run(HubMenuBarItem item)
{
    // For example: "[MenuBar] library -> page My Products".
    HubFileLog::append(QStringLiteral("[MenuBar] ") + hubmenubar::logWord(item) + QStringLiteral(" -> page ")
                       + hubmenubar::logPageWord(item));
    // Quit returns before any section change or window raise.
    if (item == HubMenuBarItem::quit) {
        if (m_actions.quit)
            m_actions.quit();
        return;
    }
    // Sets the section only when it differs from the current one; items without a section skip
    // this.
    if (const auto target = hubmenubar::section(item); target && m_viewModel
                                                                && m_viewModel->selectedSection() != *target)
        m_viewModel->setSelectedSection(*target);
    // Runs after the section is set, so the window comes forward already on the target page.
    if (m_actions.bringWindowForward)
        m_actions.bringWindowForward();
    if (item == HubMenuBarItem::updates && m_viewModel)
        m_viewModel->refresh(false);
}

bool HubMenuBarMenu::showInTray()
{
    // Returns false without creating anything, so a later call can try again.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // Created once; later calls only show it again.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(HubMenuBarIcon::image(), this);
        m_tray->setToolTip(QStringLiteral("Kimbet Hub"));
        m_tray->setContextMenu(m_menu);
        // Only a primary click pops the menu at the cursor; the other activation reasons are left
        // to the context menu.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A click opens the menu, as the menu-bar item does elsewhere.
            if (reason == QSystemTrayIcon::Trigger)
                m_menu->popup(QCursor::pos());
        });
    }
    m_tray->show();
    return true;
}
