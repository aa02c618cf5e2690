/*
 * Builds the switch's view and gives it the caller's frame.
 */
#include "engine/components/input/VLSwitchView.h"

std::shared_ptr<VLSwitchView> VLSwitchView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLSwitchView>();
    view->setFrame(frame);
    return view;
}
