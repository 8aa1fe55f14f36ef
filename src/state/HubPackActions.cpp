/*
 * Keeps the installed pack actions in a file-local pointer; when none is installed, callers get a
 * static default instance.
 */
#include "state/HubPackActions.h"

namespace {
HubPackActions *s_current = nullptr;
}

HubPackActions &HubPackActions::current()
{
    static HubPackActions fallback;
    // The pointer is not owned, so an installed object must stay alive until setCurrent(nullptr)
    // is called.
    return s_current ? *s_current : fallback;
}

void HubPackActions::setCurrent(HubPackActions *actions)
{
    s_current = actions;
}
