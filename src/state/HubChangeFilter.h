#pragma once

#include <memory>

// The state object's change filter: whether observers must be told of a
// write. A type with equality notifies exactly when the value differs (an
// optional compares absent with absent as equal); a type without equality
// always notifies.
template<typename T>
bool shouldNotifyObservers(const T &current, const T &next)
{
    if constexpr (requires { { current == next } -> std::convertible_to<bool>; })
        return !(current == next);
    else
        return true;
}
