/*
 * Builds bar-button items and runs their actions. Each factory fills in a fresh item and leaves
 * the other fields at their defaults, so an item is enabled until someone changes that; press then
 * calls whatever action the item holds at that moment.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/View.h"

namespace platform {

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem systemItem, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = systemItem;
    item->action = std::move(action);
    switch (systemItem) {
    case SystemItem::Done:
        item->title = "Done";
        item->style = Style::Done;
        break;
    case SystemItem::Cancel:
        item->title = "Cancel";
        break;
    // Spaces get no title and keep the plain style; isSpace knows them by the systemItem stored
    // above.
    case SystemItem::FlexibleSpace:
    case SystemItem::FixedSpace:
        break;
    }
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Style style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = std::move(title);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const Image> image, Style style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image = std::move(image);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

void BarButtonItem::press() {
    if (enabled && action) {
        // Runs a copy, so that an action which replaces or clears the item's own action does not
        // destroy the function while it is running.
        Action a = action;
        a(*this);
    }
}

} // namespace platform
