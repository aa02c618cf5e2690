/*
 * Presses a toolbar or navigation-bar item by title, after checking that the starting view and its
 * ancestors are visible and then searching its subtree depth first.
 */
#include "platform/testing/BarButtonItems.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

namespace platform {

namespace {

bool shown(const View& view) {
    for (const View* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<BarButtonItem> findItem(const std::shared_ptr<View>& view, const std::string& title) {
    if (view->isHidden() || view->alpha() < 0.01) {
        return nullptr;
    }
    if (auto bar = std::dynamic_pointer_cast<Toolbar>(view)) {
        for (const auto& item : bar->items()) {
            // Spaces are skipped, so an empty title cannot match one.
            if (item && !item->isSpace() && item->title == title) {
                return item;
            }
        }
    }
    if (auto bar = std::dynamic_pointer_cast<NavigationBar>(view)) {
        // Either side may be null when the bar shows no item there.
        for (const auto& item : {bar->shownLeftItem(), bar->shownRightItem()}) {
            if (item && item->title == title) {
                return item;
            }
        }
    }
    for (const auto& subview : view->subviews()) {
        if (auto item = findItem(subview, title)) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

bool pressBarButtonItem(const std::shared_ptr<View>& view, const std::string& title) {
    // findItem() checks visibility from `view` downwards; the views above it are checked here.
    if (!view || !shown(*view)) {
        return false;
    }
    std::shared_ptr<BarButtonItem> item = findItem(view, title);
    // The search ends at the first match, so a disabled item gives false even if an enabled one
    // with the same title comes later.
    if (!item || !item->enabled) {
        return false;
    }
    item->press();
    return true;
}

} // namespace platform
