/*
 * Each setter stores its flag and then calls stateDidChange, even when the value is the one
 * already held. Registrations sit in one list that addTarget, addAction and removeTarget edit;
 * sendActions matches event bits against a copy of it.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform {

unsigned Control::state() const {
    unsigned s = Normal;
    if (highlighted_) {
        s |= Highlighted;
    }
    if (!enabled_) {
        s |= Disabled;
    }
    if (selected_) {
        s |= Selected;
    }
    return s;
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        highlighted_ = false;
    }
    stateDidChange();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    stateDidChange();
}

void Control::addTarget(std::weak_ptr<void> target, Action action, unsigned events) {
    targets_.push_back({std::move(target), true, std::move(action), events});
}

void Control::addAction(Action action, unsigned events) {
    // The false flag matters: an empty weak pointer counts as expired, so without it sendActions
    // would skip this action.
    targets_.push_back({{}, false, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto& t : targets_) {
        // A dead target locks to null and matches no pointer, so its entry goes only through a
        // null target.
        if (!target || (t.hasTarget && t.target.lock().get() == target)) {
            t.events &= ~events;
        }
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

void Control::sendActions(unsigned events) {
    // The control stays alive through its actions, and actions added or removed by one of them take
    // effect from the next send.
    std::shared_ptr<View> keep = shared_from_this();
    std::vector<Target> targets = targets_;
    for (const auto& t : targets) {
        // Expiry is tested just before each action, so one that releases a later target stops that
        // target's action in the same send.
        if ((t.events & events) == 0 || (t.hasTarget && t.target.expired())) {
            continue;
        }
        t.action(*this);
    }
}

} // namespace platform
