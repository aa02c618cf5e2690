#pragma once
// The scroll view a web view hands out: the scrolling flags and insets its users set, kept and answered.
// The engine scrolls its pages itself, so these are a handle and do not move the page.

#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"

namespace platform {

class WebScrollView {
public:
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
    void setContentOffset(Point offset) { contentOffset_ = offset; }

private:
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    EdgeInsets contentInset_{};
    Point contentOffset_{};
};

} // namespace platform
