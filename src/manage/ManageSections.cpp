#include "manage/ManageSections.h"

#include "ui/HubDockSource.h"
#include "state/HubScreenRegistry.h"
#include "manage/ManageDownloadsScreen.h"
#include "manage/ManageUpdatesScreen.h"
#include "manage/SystemSettingsScreen.h"
#include "manage/SystemSupportScreen.h"

void ManageSections::registerSections()
{
    using Section = HubViewModel::SidebarSection;
    HubScreenRegistry::setFactory(Section::downloads, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new ManageDownloadsScreen(vm, parent));
    });
    HubScreenRegistry::setFactory(Section::updates, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new ManageUpdatesScreen(vm, parent));
    });
    HubScreenRegistry::setFactory(Section::settings, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new SystemSettingsScreen(vm, parent));
    });
    HubScreenRegistry::setFactory(Section::support, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new SystemSupportScreen(vm, parent));
    });
}
