/*
 * Builds a bar button with its frame set; the caller fills in the rest.
 */
#include "engine/modules/navigator/VLBarButton.h"

std::shared_ptr<VLBarButton> VLBarButton::create(const platform::Rect& frame) {
    auto button = std::make_shared<VLBarButton>();
    button->setFrame(frame);
    return button;
}
