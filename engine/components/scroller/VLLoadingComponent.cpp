#include "engine/components/scroller/VLLoadingComponent.h"

// What the area does when it fires, shows and places itself comes with its display states; until then it
// stays hidden where layout put it and fires nothing.

void VLLoadingComponent::loading() {}

bool VLLoadingComponent::displayState() const {
    return false;
}

void VLLoadingComponent::resizeFrame() {}
