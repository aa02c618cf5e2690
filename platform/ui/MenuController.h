#pragma once
// The edit menu: shown over a target rectangle of a view, it offers the edit actions (cut, copy, paste,
// select, select all, delete, in that order) and then the custom items that the first responder takes
// at the moment it is shown (View::canPerformAction with the menu controller as sender). A menu with
// nothing to offer is not shown. Pressing an item makes the first responder perform its action and hides
// the menu; the menu also hides when its responder resigns. The menu itself is not drawn.
//
// Main thread only.

#include "platform/graphics/Rect.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;

// A custom item of the menu: its title and the action its responder performs.
struct MenuItem {
    std::string title;
    std::string action;
    bool operator==(const MenuItem&) const = default;
};

class MenuController {
public:
    static MenuController& shared();

    // Where the menu points, in the view's space.
    void setTargetRect(const Rect& rect, const std::shared_ptr<View>& view);
    Rect targetRect() const { return targetRect_; }
    std::shared_ptr<View> targetView() const { return targetView_.lock(); }

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }

    // Showing asks the first responder (of the target view's window, else of the key window) which
    // actions it takes now; `animated` is recorded only.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const { return visible_; }
    bool wasAnimated() const { return animated_; }
    // The actions the shown menu offers, in order (none while hidden).
    const std::vector<std::string>& visibleActions() const { return actions_; }

    // A press on a shown item: its responder performs the action, then the menu hides. False when the
    // menu is hidden, does not offer the action, or its responder is gone.
    bool pressItem(const std::string& action);

    // Hides the menu when `responder` is the one it was shown for (View calls it on resigning).
    void responderDidResign(const View& responder);

    // Hidden, no target, no custom items (tests).
    void reset();

private:
    MenuController() = default;

    Rect targetRect_;
    std::weak_ptr<View> targetView_;
    std::vector<MenuItem> items_;
    bool visible_ = false;
    bool animated_ = false;
    std::weak_ptr<View> responder_;
    std::vector<std::string> actions_;

    template <typename T> friend class Immortal;
};

} // namespace platform
