#pragma once
// What a controller shows in a navigation bar while it is on top: its title or a title view, the back
// button's text, and bar-button items on either side. Bar-button items are a title, an image or a
// custom view, with a style and an action; or one of the platform's system items: Done (titled "Done",
// bold), Cancel (titled "Cancel"), and the spaces a toolbar lays items out with (a flexible space that
// takes a share of what is left, a fixed space of its width).

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class View;

class BarButtonItem {
public:
    enum class Style {
        Plain = 0,
        Bordered = 1,
        Done = 2,
    };
    // The platform's numbers.
    enum class SystemItem {
        Done = 0,
        Cancel = 1,
        FlexibleSpace = 5,
        FixedSpace = 6,
    };
    using Action = std::function<void(BarButtonItem&)>;

    // A system item; a fixed space is 0 wide until its width is set.
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem systemItem, Action action = {});
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Style style = Style::Plain, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const Image> image, Style style = Style::Plain,
                                                    Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string title;
    std::shared_ptr<const Image> image;
    std::shared_ptr<View> customView;
    std::optional<SystemItem> systemItem;
    // The width of a fixed space, in points.
    double width = 0;
    Style style = Style::Plain;
    bool enabled = true;
    // The colour of the item's title; none: the bar's tint colour. Images are drawn as they are.
    std::optional<Color> tintColor;
    Action action;
    int tag = 0;

    // What a press of the item does: runs its action when it is enabled.
    void press();
    bool isSpace() const { return systemItem == SystemItem::FlexibleSpace || systemItem == SystemItem::FixedSpace; }
};

struct NavigationItem {
    std::string title;
    std::shared_ptr<View> titleView;
    std::optional<std::string> backButtonTitle;
    bool hidesBackButton = false;
    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
    std::shared_ptr<BarButtonItem> backBarButtonItem;

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front();
    }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front();
    }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        leftBarButtonItems.clear();
        if (item) {
            leftBarButtonItems.push_back(std::move(item));
        }
    }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        rightBarButtonItems.clear();
        if (item) {
            rightBarButtonItems.push_back(std::move(item));
        }
    }
};

} // namespace platform
