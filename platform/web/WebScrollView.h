/*
 * Plain storage behind pairs of getters and setters: a setter overwrites one field and its getter
 * returns a copy of it. Nothing is checked, clamped or announced, and no field affects another, so
 * calls may come in any order.
 */
#pragma once
// The scroll view a web view hands out: the scrolling flags, insets, look and keyboard behaviour its
// users set, kept and answered. The engine scrolls its pages itself, so these are a handle and do not
// move the page.

#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"

#include <optional>

namespace platform {

// Has no link back to the web view, so a change made here is seen only by code that reads it back.
class WebScrollView {
public:
    // The platform's values.
    enum class KeyboardDismissMode { None = 0, OnDrag = 1, Interactive = 2 };
    // The numbers are written out so that adding or reordering names does not shift them; Never is
    // 2 and Always is 3.
    enum class ContentInsetAdjustmentBehavior { Automatic = 0, ScrollableAxes = 1, Never = 2, Always = 3 };

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    Point contentOffset() const { return contentOffset_; }
    // Kept exactly as given, with no range check: an offset of -50 reads back as -50.
    void setContentOffset(Point offset) { contentOffset_ = offset; }
    KeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { keyboardDismissMode_ = mode; }
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return insetAdjustment_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) { insetAdjustment_ = behavior; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    // Independent of the background colour: setting either one leaves the other as it was.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

private:
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    EdgeInsets contentInset_{};
    Point contentOffset_{};
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::None;
    ContentInsetAdjustmentBehavior insetAdjustment_ = ContentInsetAdjustmentBehavior::Automatic;
    // Empty until a colour is set; setting nullopt empties it again, so a reader can tell no
    // colour from a chosen one.
    std::optional<Color> backgroundColor_;
    bool opaque_ = true;
};

} // namespace platform
