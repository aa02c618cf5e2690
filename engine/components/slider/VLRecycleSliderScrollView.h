#pragma once
// The paging scroll view inside a cycle slider's view. Its pan asks the slider component (the component
// of the view it reports to) whether it may take a touch, so that a page's stop-propagation listener can
// keep a swipe from the slider.

#include "platform/ui/ScrollView.h"

#include <memory>

class VLRecycleSliderScrollView : public platform::ScrollView {
public:
    static std::shared_ptr<VLRecycleSliderScrollView> create(const platform::Rect& frame = platform::Rect());

    // The slider component's requestGestureShouldStopPropagation; every touch without one.
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
};
