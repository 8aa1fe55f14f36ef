#pragma once

#include <functional>

class QObject;

// Screens rebuild their widgets only when their structure changes; a rebuild
// that would delete the widget under a held mouse button waits for the
// release, so the press and its click land on the widget that took them.
namespace HubHeldPress {

// Whether a mouse button is down anywhere in the application.
bool isHeld();

// Runs `then` at once when no button is held, else once the last button is
// released (after the release has been delivered, so its click comes
// first). Dropped when `context` is gone by then; several calls for one
// context while held run once, the last one.
void whenReleased(QObject *context, std::function<void()> then);

} // namespace HubHeldPress
