#pragma once

#include <QString>

namespace platform {

// Whether the user asked for reduced motion. Linux desktops have no single
// switch for it, so the application keeps its own: the environment variable
// "HUB_REDUCE_MOTION" decides alone when it is set ("1", "true", "yes" or
// "on", in any case, turn it on; any other value, the empty one included,
// off); otherwise the user default "com.kimbet.hub.reduceMotion" (a Boolean,
// or one of the same words), absent meaning off.
//
// Read afresh on every call: views ask each time they build an animation,
// and nothing watches the setting for changes.
class ReducedMotion final
{
public:
    ReducedMotion() = delete;

    static bool isOn();

    static QString environmentVariable();
    static QString defaultsKey();
};

} // namespace platform
