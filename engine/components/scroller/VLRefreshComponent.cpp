#include "engine/components/scroller/VLRefreshComponent.h"

// What the area does when it fires and shows comes with its display states; until then it stays hidden
// and fires nothing.

void VLRefreshComponent::refresh() {}

void VLRefreshComponent::pullingdown(const platform::Value&) {}

void VLRefreshComponent::setIndicatorHidden(bool) {}

bool VLRefreshComponent::displayState() const {
    return false;
}
