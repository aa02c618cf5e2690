/*
 * Turns a list of bar button items into subviews and places them in a row. Setting the items
 * rebuilds a parallel list that pairs each non-null item with its view, then asks for layout. The
 * layout pass copies the items' current properties onto their buttons again, measures every entry,
 * and only then assigns frames, because the flexible share depends on the total of the other
 * widths.
 */
#include "platform/ui/Toolbar.h"

#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainThread.h"

#include <cmath>

namespace platform {

namespace {

// The .0 matters: 122 / 255 in integers would give 0.
const Color kDefaultTint = Color::rgba(0, 122.0 / 255, 1, 1);
const Color kDefaultBar = Color::rgba(0.97, 0.97, 0.97, 1);

// Used both to draw a title and to measure it, so the width reserved matches the weight shown.
Font titleFont(const BarButtonItem& item) {
    return Font::systemFont(Toolbar::kTitleFontSize,
                            item.style == BarButtonItem::Style::Done ? Font::kWeightBold : Font::kWeightRegular);
}

} // namespace

std::shared_ptr<Toolbar> Toolbar::create(const Rect& frame) {
    auto bar = std::make_shared<Toolbar>();
    bar->setFrame(frame);
    bar->setBackgroundColor(kDefaultBar);
    return bar;
}

Toolbar::Toolbar() = default;

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    assertMainThread();
    (void)animated;
    items_ = std::move(items);
    rebuild();
}

void Toolbar::setBarTintColor(std::optional<Color> color) {
    assertMainThread();
    barTintColor_ = color;
    setBackgroundColor(color.value_or(kDefaultBar));
}

void Toolbar::setTintColor(std::optional<Color> color) {
    assertMainThread();
    tintColor_ = color;
    for (const Shown& shown : shown_) {
        refreshButton(shown);
    }
}

// Drops the old views and makes one entry per non-null item. Buttons are made anew each time, so a
// view obtained earlier from viewForItem may no longer be on the bar.
void Toolbar::rebuild() {
    for (const Shown& shown : shown_) {
        // A custom view may have been moved to another parent since; it is removed only while this
        // bar still holds it.
        if (shown.view && shown.view->superview().get() == this) {
            shown.view->removeFromSuperview();
        }
    }
    shown_.clear();
    for (const auto& item : items_) {
        // Null entries stay in items_ but get no entry in shown_, so indexes into the two lists
        // can differ.
        if (!item) {
            continue;
        }
        Shown shown{item, nullptr};
        if (item->customView) {
            shown.view = item->customView;
        } else if (!item->isSpace()) {
            auto button = Button::create();
            // The action holds the item weakly, so a button that outlives its item does nothing
            // when tapped and does not keep the item alive.
            std::weak_ptr<BarButtonItem> weak = item;
            button->addAction(
                [weak](Control&) {
                    if (auto pressed = weak.lock()) {
                        pressed->press();
                    }
                },
                Control::TouchUpInside);
            shown.view = button;
        }
        if (shown.view) {
            addSubview(shown.view);
        }
        refreshButton(shown);
        shown_.push_back(std::move(shown));
    }
    setNeedsLayout();
}

void Toolbar::refreshButton(const Shown& shown) const {
    auto button = std::dynamic_pointer_cast<Button>(shown.view);
    // Spaces have no view and fail the cast. A custom view may itself be a button, and its title,
    // colours and enabled state belong to whoever supplied it.
    if (!button || shown.view == shown.item->customView) {
        return;
    }
    const BarButtonItem& item = *shown.item;
    Color tint = item.tintColor.value_or(tintColor_.value_or(kDefaultTint));
    button->setTitle(item.title.empty() ? std::nullopt : std::optional<std::string>(item.title));
    button->setTitleColor(tint);
    button->setTitleColor(tint.withAlphaComponent(0.35), Control::Disabled);
    button->titleLabel()->setFont(titleFont(item));
    button->setImage(item.image);
    button->setEnabled(item.enabled);
}

std::optional<double> Toolbar::widthOf(const Shown& shown) const {
    const BarButtonItem& item = *shown.item;
    // No value means "share what is left", which differs from a width of 0.
    if (item.systemItem == BarButtonItem::SystemItem::FlexibleSpace) {
        return std::nullopt;
    }
    if (item.systemItem == BarButtonItem::SystemItem::FixedSpace) {
        return std::max(0.0, item.width);
    }
    if (item.customView) {
        return item.customView->frame().width();
    }
    double content = 0;
    if (!item.title.empty()) {
        TextAttributes attributes;
        attributes.font = titleFont(item);
        // Rounds up so that the title is not given less than it needs: a text 41.2 wide counts as
        // 42, and the item takes 42 + 2 * 8 = 58.
        content = std::ceil(
            TextLayout(AttributedString(item.title, attributes), Size(TextLayout::kUnbounded, TextLayout::kUnbounded))
                .usedSize()
                .width);
    } else if (item.image) {
        content = item.image->size().width;
    }
    return content + 2 * kItemPadding;
}

void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    double fixed = 0;
    int flexible = 0;
    std::vector<std::optional<double>> widths;
    for (const Shown& shown : shown_) {
        // Picks up changes made to the item since the last pass, before its width is measured.
        refreshButton(shown);
        widths.push_back(widthOf(shown));
        if (widths.back()) {
            fixed += *widths.back();
        } else {
            ++flexible;
        }
    }
    // With a bar 320 wide, 200 taken and two flexible spaces, each gets 60. With 340 taken each
    // gets 0, and the row runs past the right edge.
    const double share = flexible ? std::max(0.0, b.width() - fixed) / flexible : 0;
    double x = b.minX();
    for (size_t i = 0; i < shown_.size(); ++i) {
        const double w = widths[i].value_or(share);
        if (const auto& view = shown_[i].view) {
            if (view == shown_[i].item->customView) {
                const double h = view->frame().height();
                view->setFrame(Rect(x, b.minY() + (b.height() - h) / 2, w, h));
            } else {
                view->setFrame(Rect(x, b.minY(), w, b.height()));
            }
        }
        // Spaces advance x too, though they have no view to place.
        x += w;
    }
}

std::shared_ptr<View> Toolbar::viewForItem(const BarButtonItem& item) const {
    for (const Shown& shown : shown_) {
        if (shown.item.get() == &item) {
            return shown.view;
        }
    }
    return nullptr;
}

} // namespace platform
