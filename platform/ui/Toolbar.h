#pragma once
// A toolbar: a row of bar-button items across its bounds (its frame gives the bar's height). Items are
// laid out left to right: a fixed space takes its width, a titled item its title's width plus
// kItemPadding on each side, an image item the image's width plus the same padding, a custom view its own
// width (centred vertically), and the flexible spaces share what is left equally (nothing when nothing is
// left). Titled and image items show as buttons, their titles in the item's tint (else the bar's, else
// the platform's blue), Done items in bold; a tap on one presses its item.
//
// Main thread only.

#include "platform/graphics/Color.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Toolbar : public View {
public:
    static constexpr double kItemPadding = 8;
    static constexpr double kTitleFontSize = 17;

    static std::shared_ptr<Toolbar> create(const Rect& frame = Rect());
    Toolbar();

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // The items change at once, animated or not.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // The bar's background; light grey when none.
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    // The items' colour when they have none of their own.
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);

    // The view that shows an item (its button, or its custom view); none for spaces and items not on the
    // bar. Laid out as of the last layout pass (layoutIfNeeded first for the latest).
    std::shared_ptr<View> viewForItem(const BarButtonItem& item) const;

    void layoutSubviews() override;

private:
    struct Shown {
        std::shared_ptr<BarButtonItem> item;
        // A button made for the item, or the item's custom view; none for spaces.
        std::shared_ptr<View> view;
    };

    void rebuild();
    // The width an item takes, none for a flexible space.
    std::optional<double> widthOf(const Shown& shown) const;
    void refreshButton(const Shown& shown) const;

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<Shown> shown_;
    std::optional<Color> barTintColor_;
    std::optional<Color> tintColor_;
};

} // namespace platform
