/*
 * Works out which actions the current first responder accepts and keeps that answer until the menu
 * hides. The visible flag, the action list and the weakly held responder change together: a
 * visible menu has at least one action. A target view matters only for finding the window, so it
 * has to be set before showing. Presses are checked against the stored list, not asked of the
 * responder again.
 */
#include "platform/ui/MenuController.h"

#include "platform/foundation/Immortal.h"
#include "platform/ui/Application.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform {

MenuController& MenuController::shared() {
    static Immortal<MenuController> instance;
    return instance.get();
}

void MenuController::setTargetRect(const Rect& rect, const std::shared_ptr<View>& view) {
    targetRect_ = rect;
    targetView_ = view;
}

void MenuController::setMenuVisible(bool visible, bool animated) {
    assertMainThread();
    animated_ = animated;
    if (!visible) {
        visible_ = false;
        actions_.clear();
        responder_.reset();
        return;
    }
    std::shared_ptr<Window> window;
    if (auto target = targetView()) {
        window = target->window();
    }
    if (!window) {
        window = Application::shared().keyWindow();
    }
    std::shared_ptr<View> responder = window ? window->firstResponder() : nullptr;
    std::vector<std::string> actions;
    if (responder) {
        for (const char* action : EditAction::kAll) {
            if (responder->canPerformAction(action, this)) {
                actions.emplace_back(action);
            }
        }
        // An action already listed is skipped, so two custom items with the same action give one
        // entry.
        for (const MenuItem& item : items_) {
            if (responder->canPerformAction(item.action, this) &&
                std::find(actions.begin(), actions.end(), item.action) == actions.end()) {
                actions.push_back(item.action);
            }
        }
    }
    // If no action is accepted, a menu that was already showing is hidden too.
    visible_ = !actions.empty();
    actions_ = visible_ ? std::move(actions) : std::vector<std::string>();
    responder_ = visible_ ? responder : nullptr;
}

bool MenuController::pressItem(const std::string& action) {
    assertMainThread();
    // The local strong reference is needed because hiding clears the stored responder before the
    // action runs. Hiding first also means that a resignation during the action finds no visible
    // menu.
    std::shared_ptr<View> responder = responder_.lock();
    if (!visible_ || !responder || std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
        return false;
    }
    setMenuVisible(false, true);
    responder->performAction(action, this);
    return true;
}

void MenuController::responderDidResign(const View& responder) {
    // An expired responder locks to null, which never equals the address of a live view.
    if (visible_ && responder_.lock().get() == &responder) {
        setMenuVisible(false, false);
    }
}

void MenuController::reset() {
    targetRect_ = Rect();
    targetView_.reset();
    items_.clear();
    visible_ = false;
    animated_ = false;
    responder_.reset();
    actions_.clear();
}

} // namespace platform
