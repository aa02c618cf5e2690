#pragma once
// What the component base and the manager ask of a scrolling container: scrolling a component into
// view, pinned (sticky) children and the appear/disappear listeners it serves. The scrolling containers
// adopt it; a component's ancestorScroller is the nearest ancestor that does.

#include <memory>

class VLComponent;

class VLScrollerProtocol {
public:
    virtual ~VLScrollerProtocol() = default;

    // Scrolls so that the component becomes visible, offset by `offset` points (main thread).
    virtual void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) = 0;
    // Sticky children whose position the scroller keeps pinned while scrolling.
    virtual void addStickyComponent(const std::shared_ptr<VLComponent>& component) = 0;
    virtual void removeStickyComponent(const std::shared_ptr<VLComponent>& component) = 0;
    // Recomputes the pinned positions after the sticky children's frames changed.
    virtual void adjustSticky() = 0;
    // Components whose "appear" and "disappear" events the scroller fires after each scroll.
    virtual void addScrollToListener(const std::shared_ptr<VLComponent>& component) = 0;
    virtual void removeScrollToListener(const std::shared_ptr<VLComponent>& component) = 0;
};
