#pragma once
// A control: a view with the enabled, selected and highlighted states and target-action wiring. Targets
// register an action for a set of control events; sendActions runs, in the order they were added, the
// actions whose events meet the ones sent. Targets are held weakly: an action whose target is gone is
// skipped. The event bits are the platform's.
//
// Main thread only.

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Control : public View {
public:
    // States combine as bits; normal is none of them.
    enum State : unsigned {
        Normal = 0,
        Highlighted = 1 << 0,
        Disabled = 1 << 1,
        Selected = 1 << 2,
    };
    enum ControlEvent : unsigned {
        TouchDown = 1 << 0,
        TouchUpInside = 1 << 6,
        TouchUpOutside = 1 << 7,
        TouchCancel = 1 << 8,
        ValueChanged = 1 << 12,
        EditingDidBegin = 1 << 16,
        EditingChanged = 1 << 17,
        EditingDidEnd = 1 << 18,
        EditingDidEndOnExit = 1 << 19,
        AllTouchEvents = 0x0FFF,
        AllEditingEvents = 0x000F0000,
    };
    using Action = std::function<void(Control&)>;

    // The state now, as bits.
    unsigned state() const;
    bool isEnabled() const { return enabled_; }
    // Whether a single one-finger tap is this control's own action: a tap recogniser of an ancestor then
    // leaves such a tap to the control (a tap-to-end-editing on the page does not swallow a switch's flip).
    virtual bool takesSingleTaps() const { return false; }
    // Disabling also ends the highlight.
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // addAction has no target. removeTarget takes the events off the target's actions (a null target:
    // off every action); actions left with no events go.
    void addTarget(std::weak_ptr<void> target, Action action, unsigned events);
    void addAction(Action action, unsigned events);
    void removeTarget(const void* target, unsigned events);
    void sendActions(unsigned events);

protected:
    // Called after a change of enabled, selected or highlighted, for controls that show their state.
    virtual void stateDidChange() {}

private:
    struct Target {
        std::weak_ptr<void> target;
        bool hasTarget;
        Action action;
        unsigned events;
    };

    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

} // namespace platform
