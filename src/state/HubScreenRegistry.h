#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "state/HubViewModel.h"

class QWidget;

// Where each section's screen comes from. The screens register a factory
// for their sections once at start-up (before the first shell is built); the
// shell frames whatever the factory builds, and a section without one gets
// the shell's placeholder.
class HubScreenRegistry final
{
public:
    HubScreenRegistry() = delete;
    using Section = HubViewModel::SidebarSection;
    // Builds the screen of a section as a child of `parent`.
    using Factory = std::function<QWidget *(HubViewModel &viewModel, QWidget *parent)>;
    // The product whose scene picture lies behind LIBRARY (isStore false) or
    // STORE (true).
    using SceneProductProvider = std::function<std::optional<QString>(HubViewModel &viewModel, bool isStore)>;

    static void setFactory(Section section, Factory factory);
    static void clearFactory(Section section);
    static bool hasFactory(Section section);
    // The section's screen, or null when no factory is set or it built none.
    static QWidget *build(Section section, HubViewModel &viewModel, QWidget *parent);

    static void setSceneProductProvider(SceneProductProvider provider);
    static const SceneProductProvider &sceneProductProvider();
};
