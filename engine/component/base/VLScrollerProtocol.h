#pragma once
// What the component base, the manager and the other components ask of a scrolling container: scrolling
// a component into view, pinned (sticky) children, the appear/disappear listeners it serves, load more,
// its content offset, size and inset, and extra scroll delegates. The scrolling containers adopt it; a
// component's ancestorScroller is the nearest ancestor that does. Main thread unless an operation says
// otherwise.

#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Size.h"

#include <cstdint>
#include <memory>
#include <string>

class VLComponent;
namespace platform {
class GestureRecognizer;
class ScrollViewDelegate;
class Touch;
} // namespace platform

class VLScrollerProtocol {
public:
    // The optional operations, for answers().
    enum class Operation {
        RefreshType,
        RequestGestureShouldStopPropagation,
        AdjustForRTL,
    };

    virtual ~VLScrollerProtocol() = default;

    // Scrolls so that the component becomes visible, offset by `offset` page units.
    virtual void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) = 0;
    // Sticky children whose position the scroller keeps pinned while scrolling. A removal may come from the
    // component thread (a component detached there).
    virtual void addStickyComponent(const std::shared_ptr<VLComponent>& component) = 0;
    virtual void removeStickyComponent(const std::shared_ptr<VLComponent>& component) = 0;
    // Recomputes the pinned positions after the sticky children's frames changed.
    virtual void adjustSticky() = 0;
    // Components whose "appear" and "disappear" events the scroller fires after each scroll.
    virtual void addScrollToListener(const std::shared_ptr<VLComponent>& component) = 0;
    virtual void removeScrollToListener(const std::shared_ptr<VLComponent>& component) = 0;

    // Load more: whether the end is near enough, and firing "loadmore"; resetLoadmore re-arms it.
    virtual bool isNeedLoadMore() = 0;
    virtual void loadMore() = 0;
    virtual void resetLoadmore() = 0;

    // The scroll view's geometry, in points. Without a view the offset and the inset are zero.
    virtual platform::Point contentOffset() = 0;
    virtual void setContentOffset(platform::Point offset) = 0;
    virtual void setContentOffset(platform::Point offset, bool animated) = 0;
    virtual platform::Size contentSize() = 0;
    virtual void setContentSize(platform::Size size) = 0;
    virtual platform::EdgeInsets contentInset() = 0;
    virtual void setContentInset(const platform::EdgeInsets& inset) = 0;

    // Extra delegates told of every scroll callback after the scroller's own work (held weakly); null is
    // ignored.
    virtual void addScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) = 0;
    virtual void removeScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) = 0;

    // 0 vertical, 1 horizontal, 2 none.
    virtual uint64_t scrollDirection() = 0;

    // Which optional operations below the scroller answers; callers ask before they use one.
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // How a refresh child triggers: "refreshForWholeVisible" or "refreshForAppear".
    virtual std::string refreshType() { return std::string(); }
    // Whether the scroll view's own pan may receive the touch.
    virtual bool requestGestureShouldStopPropagation(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
        (void)recognizer, (void)touch;
        return true;
    }
    // Mirrors the scroller's layer for right-to-left layout.
    virtual void adjustForRTL() {}
};
