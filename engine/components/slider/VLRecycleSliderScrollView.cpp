/*
 * Lets the slider component behind the scroll view's delegate decide whether a gesture recognizer
 * may take a touch.
 */
#include "engine/components/slider/VLRecycleSliderScrollView.h"

#include "engine/components/slider/VLCycleSliderComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

std::shared_ptr<VLRecycleSliderScrollView> VLRecycleSliderScrollView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLRecycleSliderScrollView>();
    view->setFrame(frame);
    view->panGestureRecognizer();
    return view;
}

bool VLRecycleSliderScrollView::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    // The view this scroll view reports to is the slider's view, which its component owns.
    auto owner = std::dynamic_pointer_cast<platform::View>(delegate());
    // A missing delegate, one that is not a view, or a view with another kind of component all
    // leave slider null, and the touch is then accepted.
    auto slider = owner ? std::dynamic_pointer_cast<VLCycleSliderComponent>(vl_component(*owner)) : nullptr;
    if (slider) {
        return slider->requestGestureShouldStopPropagation(recognizer, touch);
    }
    return true;
}
