#include "platform/ui/NavigationBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

namespace platform {

namespace {

// Room left on either side of a title label the bar makes, for the items.
constexpr double kTitleInset = 88;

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

void NavigationBar::setStandardAppearance(NavigationBarAppearance appearance) {
    standardAppearance_ = std::move(appearance);
    refreshBackground();
    refreshTitleStyle();
}

std::optional<Color> NavigationBar::shownBackgroundColor() const {
    // The appearance's background is drawn over the bar tint, as the platform's bars do.
    return standardAppearance_.backgroundColor ? standardAppearance_.backgroundColor : barTintColor_;
}

void NavigationBar::refreshBackground() {
    if (!background_) {
        background_ = View::create(bounds());
        background_->setUserInteractionEnabled(false);
        insertSubview(background_, 0);
    }
    background_->setBackgroundColor(shownBackgroundColor());
}

void NavigationBar::refreshTitleStyle() {
    if (!titleLabel_) {
        return;
    }
    TextAttributes attributes = titleTextAttributes_;
    attributes.merge(standardAppearance_.titleTextAttributes);
    titleLabel_->setFont(attributes.font ? *attributes.font : Font::systemFont(17, Font::kWeightSemibold));
    titleLabel_->setTextColor(attributes.foregroundColor ? *attributes.foregroundColor : Color::black());
}

void NavigationBar::showItem(const NavigationItem* item) {
    assertMainThread();
    if (titleView_ && titleView_->superview().get() == this) {
        titleView_->removeFromSuperview();
    }
    titleView_.reset();
    if (leftButton_) {
        leftButton_->removeFromSuperview();
        leftButton_.reset();
    }
    leftItem_.reset();
    refreshBackground();
    if (!item) {
        return;
    }
    if (item->titleView) {
        titleView_ = item->titleView;
    } else if (!item->title.empty()) {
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
        if (left->customView) {
            leftButton_ = Button::create();
            leftButton_->addSubview(left->customView);
        } else {
            leftButton_ = Button::create();
            if (left->image) {
                leftButton_->setImage(left->image);
            } else {
                leftButton_->setTitle(left->title);
                leftButton_->setTitleColor(left->tintColor ? left->tintColor : tintColor_);
            }
        }
        leftButton_->setEnabled(left->enabled);
        std::weak_ptr<BarButtonItem> weakItem = left;
        leftButton_->addAction(
            [weakItem](Button&) {
                if (std::shared_ptr<BarButtonItem> pressed = weakItem.lock()) {
                    pressed->press();
                }
            },
            Button::TouchUpInside);
        addSubview(leftButton_);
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
        Size size = titleView_ == titleLabel_ ? Size{std::max(0.0, b.width() - 2 * kTitleInset), b.height()}
                                              : titleView_->bounds().size;
        titleView_->setFrame(
            Rect((b.width() - size.width) / 2, (b.height() - size.height) / 2, size.width, size.height));
    }
    if (leftButton_ && leftItem_) {
        Size size{kHeight, kHeight};
        if (leftItem_->customView) {
            size = leftItem_->customView->bounds().size;
            leftItem_->customView->setFrame(Rect(0, 0, size.width, size.height));
        } else if (leftItem_->image) {
            size = leftItem_->image->size();
        }
        leftButton_->setFrame(Rect(kItemMargin, (b.height() - size.height) / 2, size.width, size.height));
    }
}

} // namespace platform
