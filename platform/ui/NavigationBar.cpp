/*
 * Shows one navigation item at a time as a background, a title view and up to two buttons. Setting
 * the items leads to showItem(), which removes the previous item's views, builds the new ones and
 * asks for layout; layoutSubviews() then positions whatever exists. Colours and title attributes
 * can change at any time and are applied through the two refresh methods. A process-wide hook,
 * when set, receives a new bar tint or title attributes in place of the bar, which then stores
 * nothing itself.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

namespace platform {

namespace {

// Room left on either side of a title label the bar makes, for the items.
constexpr double kTitleInset = 88;
// The title colour of items when neither the item nor the bar has a tint: the system's blue, as on a
// toolbar.
const Color kDefaultTint = Color::rgba(0, 122.0 / 255, 1, 1);

// A function-local static is built on first use, so the hook exists even if it is set during
// static initialisation. All bars share it.
NavigationBar::BarTintColorHook& barTintHook() {
    static NavigationBar::BarTintColorHook hook;
    return hook;
}

NavigationBar::TitleTextAttributesHook& titleAttributesHook() {
    static NavigationBar::TitleTextAttributesHook hook;
    return hook;
}

} // namespace

void NavigationBar::setBarTintColorHook(BarTintColorHook hook) {
    barTintHook() = std::move(hook);
}

void NavigationBar::setTitleTextAttributesHook(TitleTextAttributesHook hook) {
    titleAttributesHook() = std::move(hook);
}

// With a hook set, neither the stored colour nor the background changes here; storeBarTintColor()
// does that work without consulting the hook, so calling it from the hook does not recurse.
void NavigationBar::setBarTintColor(std::optional<Color> color) {
    if (const BarTintColorHook& hook = barTintHook()) {
        hook(*this, color);
        return;
    }
    storeBarTintColor(color);
}

void NavigationBar::storeBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    refreshBackground();
}

void NavigationBar::setTitleTextAttributes(TextAttributes attributes) {
    if (const TitleTextAttributesHook& hook = titleAttributesHook()) {
        hook(*this, attributes);
        return;
    }
    storeTitleTextAttributes(std::move(attributes));
}

void NavigationBar::storeTitleTextAttributes(TextAttributes attributes) {
    titleTextAttributes_ = std::move(attributes);
    refreshTitleStyle();
}

// An appearance carries both a background and title attributes, so both are refreshed.
void NavigationBar::setStandardAppearance(NavigationBarAppearance appearance) {
    standardAppearance_ = std::move(appearance);
    refreshBackground();
    refreshTitleStyle();
}

std::optional<Color> NavigationBar::shownBackgroundColor() const {
    // The appearance's background is drawn over the bar tint, as the platform's bars do.
    return standardAppearance_.backgroundColor ? standardAppearance_.backgroundColor : barTintColor_;
}

// The background view is made on first need and inserted at index 0, behind the title and buttons.
// It takes no touches. With neither an appearance colour nor a bar tint, an empty colour is passed
// on, which replaces an earlier one.
void NavigationBar::refreshBackground() {
    if (!background_) {
        background_ = View::create(bounds());
        background_->setUserInteractionEnabled(false);
        insertSubview(background_, 0);
    }
    background_->setBackgroundColor(shownBackgroundColor());
}

// Does nothing until showItem() has made the label, which then calls this itself, so attributes
// set earlier still take effect.
void NavigationBar::refreshTitleStyle() {
    if (!titleLabel_) {
        return;
    }
    // Merging into a copy leaves the bar's own attributes as they were set, ready for a later
    // appearance.
    TextAttributes attributes = titleTextAttributes_;
    attributes.merge(standardAppearance_.titleTextAttributes);
    titleLabel_->setFont(attributes.font ? *attributes.font : Font::systemFont(17, Font::kWeightSemibold));
    titleLabel_->setTextColor(attributes.foregroundColor ? *attributes.foregroundColor : Color::black());
}

// A custom view wins over an image, and an image over a title. Only a title is tinted here: by the
// item's tint, else the bar's, else the default blue.
std::shared_ptr<Button> NavigationBar::makeItemButton(const std::shared_ptr<BarButtonItem>& item) const {
    auto button = Button::create();
    if (item->customView) {
        button->addSubview(item->customView);
    } else if (item->image) {
        button->setImage(item->image);
    } else {
        button->setTitle(item->title);
        button->setTitleColor(item->tintColor.value_or(tintColor_.value_or(kDefaultTint)));
    }
    button->setEnabled(item->enabled);
    // The button's action holds the item weakly, so it does not keep the item alive, and a press
    // after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weakItem = item;
    button->addAction(
        [weakItem](Button&) {
            if (std::shared_ptr<BarButtonItem> pressed = weakItem.lock()) {
                pressed->press();
            }
        },
        Button::TouchUpInside);
    return button;
}

// The cases must follow the same order as in makeItemButton(), or a button would get the size of
// content it does not show.
Size NavigationBar::itemButtonSize(const BarButtonItem& item) {
    if (item.customView) {
        return item.customView->bounds().size;
    }
    if (item.image) {
        return item.image->size();
    }
    return Size{kHeight, kHeight};
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
    items_ = std::move(items);
    itemsAnimated_ = animated;
    showItem(topItem().get());
}

void NavigationBar::showItem(const NavigationItem* item) {
    assertMainThread();
    // The title view belongs to the item and may have been moved to another parent since, in which
    // case it is left there.
    if (titleView_ && titleView_->superview().get() == this) {
        titleView_->removeFromSuperview();
    }
    titleView_.reset();
    for (std::shared_ptr<Button>* button : {&leftButton_, &rightButton_}) {
        if (*button) {
            (*button)->removeFromSuperview();
            button->reset();
        }
    }
    leftItem_.reset();
    rightItem_.reset();
    // This comes before the check for an item so that a bar without one still has its background.
    refreshBackground();
    if (!item) {
        return;
    }
    if (item->titleView) {
        titleView_ = item->titleView;
    } else if (!item->title.empty()) {
        // The label is made once and reused for later titles. An item with neither a title view
        // nor a title leaves the middle empty.
        if (!titleLabel_) {
            titleLabel_ = Label::create();
            titleLabel_->setTextAlignment(ParagraphStyle::Alignment::Center);
        }
        titleLabel_->setText(item->title);
        refreshTitleStyle();
        titleView_ = titleLabel_;
    }
    if (titleView_) {
        addSubview(titleView_);
    }
    if (std::shared_ptr<BarButtonItem> left = item->leftBarButtonItem()) {
        leftItem_ = left;
        leftButton_ = makeItemButton(left);
        addSubview(leftButton_);
    }
    if (std::shared_ptr<BarButtonItem> right = item->rightBarButtonItem()) {
        rightItem_ = right;
        rightButton_ = makeItemButton(right);
        addSubview(rightButton_);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    if (background_) {
        background_->setFrame(Rect(0, 0, b.width(), b.height()));
    }
    if (titleView_) {
        // The bar's own label gets the width between the insets: 320 gives 320 - 176 = 144,
        // centred at x = 88. Below 176 the width is held at 0 rather than going negative. A title
        // view supplied by the item keeps its own size.
        Size size = titleView_ == titleLabel_ ? Size{std::max(0.0, b.width() - 2 * kTitleInset), b.height()}
                                              : titleView_->bounds().size;
        titleView_->setFrame(
            Rect((b.width() - size.width) / 2, (b.height() - size.height) / 2, size.width, size.height));
    }
    auto place = [&](const std::shared_ptr<Button>& button, const std::shared_ptr<BarButtonItem>& item, bool leading) {
        if (!button || !item) {
            return;
        }
        const Size size = itemButtonSize(*item);
        // The custom view sits inside the button, so its frame starts at (0, 0) and fills it.
        if (item->customView) {
            item->customView->setFrame(Rect(0, 0, size.width, size.height));
        }
        // The right button is placed from the far edge, so its width must be known first.
        const double x = leading ? kItemMargin : b.width() - kItemMargin - size.width;
        button->setFrame(Rect(x, (b.height() - size.height) / 2, size.width, size.height));
    };
    place(leftButton_, leftItem_, true);
    place(rightButton_, rightItem_, false);
}

} // namespace platform
