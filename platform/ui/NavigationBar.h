#pragma once
// The bar a navigation controller shows above its pages: hidden or shown, its colours and title
// attributes, and the two appearances (standard, and at the scroll edge) the pages set. It draws its
// background (the standard appearance's colour, else the bar tint, over the view's own background
// colour) and the item of the page on top, which its navigation controller hands it (or, for a bar that
// stands alone, the top of its own item list): the title view, or the title in the title attributes,
// centred; the first left item at the leading edge, the first right item at the trailing edge.
//
// The bar-tint and title-attribute setters pass through process-wide hooks when some are installed (as
// colours pass through Color's factory hook), so that a framework can change what every plain call
// does; a hook stores a value with the bar's own setters. Main thread only.

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Button;
class Label;

struct NavigationBarAppearance {
    std::optional<Color> backgroundColor;
    std::shared_ptr<const Image> backgroundImage;
    std::optional<Color> shadowColor;
    TextAttributes titleTextAttributes;

    bool operator==(const NavigationBarAppearance&) const = default;
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    // Where the leading item starts.
    static constexpr double kItemMargin = 8;

    using BarTintColorHook = std::function<void(NavigationBar& bar, std::optional<Color> color)>;
    using TitleTextAttributesHook = std::function<void(NavigationBar& bar, const TextAttributes& attributes)>;
    // Installed once, at start-up, and kept for the life of the process; an empty function removes one.
    static void setBarTintColorHook(BarTintColorHook hook);
    static void setTitleTextAttributesHook(TitleTextAttributesHook hook);

    std::optional<Color> barTintColor() const { return barTintColor_; }
    // Through the hook when one is installed, else storeBarTintColor.
    void setBarTintColor(std::optional<Color> color);
    // The bar's own setter.
    void storeBarTintColor(std::optional<Color> color);
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    std::shared_ptr<const Image> backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::shared_ptr<const Image> image) { backgroundImage_ = std::move(image); }
    std::shared_ptr<const Image> shadowImage() const { return shadowImage_; }
    void setShadowImage(std::shared_ptr<const Image> image) { shadowImage_ = std::move(image); }
    TextAttributes titleTextAttributes() const { return titleTextAttributes_; }
    // Through the hook when one is installed, else storeTitleTextAttributes.
    void setTitleTextAttributes(TextAttributes attributes);
    // The bar's own setter.
    void storeTitleTextAttributes(TextAttributes attributes);
    NavigationBarAppearance standardAppearance() const { return standardAppearance_; }
    void setStandardAppearance(NavigationBarAppearance appearance);
    std::optional<NavigationBarAppearance> scrollEdgeAppearance() const { return scrollEdgeAppearance_; }
    void setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance) {
        scrollEdgeAppearance_ = std::move(appearance);
    }

    // Shows the item of the page on top (none: an empty bar).
    void showItem(const NavigationItem* item);
    // A bar that stands alone keeps its own items, the last on top, and shows the top one; the animated
    // flag of the last change is recorded.
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    bool itemsChangedAnimated() const { return itemsAnimated_; }
    // The colour the bar's background shows, if any.
    std::optional<Color> shownBackgroundColor() const;
    // The views the bar shows for the item: its title (the item's title view or a label of its title)
    // and the buttons of its first left and first right items.
    std::shared_ptr<View> shownTitleView() const { return titleView_; }
    std::shared_ptr<Button> shownLeftButton() const { return leftButton_; }
    std::shared_ptr<Button> shownRightButton() const { return rightButton_; }
    std::shared_ptr<BarButtonItem> shownLeftItem() const { return leftItem_; }
    std::shared_ptr<BarButtonItem> shownRightItem() const { return rightItem_; }

    void layoutSubviews() override;

private:
    void refreshBackground();
    void refreshTitleStyle();
    // The button standing for a bar item, pressing the item on a tap.
    std::shared_ptr<Button> makeItemButton(const std::shared_ptr<BarButtonItem>& item) const;
    static Size itemButtonSize(const BarButtonItem& item);

    std::optional<Color> barTintColor_;
    std::optional<Color> tintColor_;
    bool translucent_ = true;
    std::shared_ptr<const Image> backgroundImage_;
    std::shared_ptr<const Image> shadowImage_;
    TextAttributes titleTextAttributes_;
    NavigationBarAppearance standardAppearance_;
    std::optional<NavigationBarAppearance> scrollEdgeAppearance_;

    std::shared_ptr<View> background_;
    std::shared_ptr<View> titleView_;
    // The label the bar made for an item without a title view.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> leftButton_;
    std::shared_ptr<BarButtonItem> leftItem_;
    std::shared_ptr<Button> rightButton_;
    std::shared_ptr<BarButtonItem> rightItem_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    bool itemsAnimated_ = false;
};

} // namespace platform
