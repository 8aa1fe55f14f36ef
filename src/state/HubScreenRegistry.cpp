/*
 * Holds process-wide tables for the registry: one factory per sidebar section, keyed by its
 * integer value, and one scene-product provider. Both are function-local statics, so they are
 * created on first use.
 */
#include "state/HubScreenRegistry.h"

#include <QHash>

namespace {

QHash<int, HubScreenRegistry::Factory> &factories()
{
    static QHash<int, HubScreenRegistry::Factory> map;
    return map;
}

HubScreenRegistry::SceneProductProvider &sceneProvider()
{
    static HubScreenRegistry::SceneProductProvider provider;
    return provider;
}

} // namespace

void HubScreenRegistry::setFactory(Section section, Factory factory)
{
    // Setting a factory again replaces the previous one.
    factories().insert(int(section), std::move(factory));
}

void HubScreenRegistry::clearFactory(Section section)
{
    factories().remove(int(section));
}

bool HubScreenRegistry::hasFactory(Section section)
{
    return factories().contains(int(section));
}

QWidget *HubScreenRegistry::build(Section section, HubViewModel &viewModel, QWidget *parent)
{
    const auto it = factories().constFind(int(section));
    // A stored but empty factory is treated like a missing one and builds nothing.
    if (it != factories().constEnd() && *it)
        return (*it)(viewModel, parent);
    return nullptr;
}

void HubScreenRegistry::setSceneProductProvider(SceneProductProvider provider)
{
    sceneProvider() = std::move(provider);
}

const HubScreenRegistry::SceneProductProvider &HubScreenRegistry::sceneProductProvider()
{
    // May return an empty function when no provider has been set; callers must test it before
    // calling it.
    return sceneProvider();
}
