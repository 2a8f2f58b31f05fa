#pragma once

#include <QObject>

namespace corvanell {

// The usual property setter: stores `value` and emits `changed` on `owner`,
// but only when the value differs. Returns whether it changed.
template <class T, class Owner>
bool updateProperty(Owner *owner, T &member, const T &value, void (Owner::*changed)()) {
    if (value == member) return false;
    member = value;
    Q_EMIT (owner->*changed)();
    return true;
}

} // namespace corvanell
