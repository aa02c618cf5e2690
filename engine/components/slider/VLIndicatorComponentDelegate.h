#pragma once
// How an "indicator" child hands its page-dot view to the slider that holds it: when the view loads and
// after each layout of the indicator, so that the slider sets the dot count and the current dot again.

#include <memory>

class VLIndicatorView;

class VLIndicatorComponentDelegate {
public:
    virtual ~VLIndicatorComponentDelegate() = default;
    // Main thread.
    virtual void setIndicatorView(const std::shared_ptr<VLIndicatorView>& indicatorView) = 0;
};
