/*
 * Reduces a section header's layout to its size and passes changes on to the container. A computed
 * frame is compared by size, stored at the origin with cleaned lengths, and reported if it
 * changed; a removal is reported too. The container is held weakly behind a mutex, and a header
 * without one skips the reports.
 */
#include "engine/components/list/VLHeaderComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/list/VLHeaderRenderDelegate.h"

#include <cmath>

namespace {

double lengthOrZero(double value) {
    // NaN is tested separately because NaN < 0 is false and would let it through.
    return std::isnan(value) || value < 0 ? 0 : value;
}

} // namespace

std::shared_ptr<VLHeaderComponent> VLHeaderComponent::self() {
    return std::static_pointer_cast<VLHeaderComponent>(shared_from_this());
}

void VLHeaderComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                    const platform::Value& attributes, const platform::Value& events,
                                    const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // A header always draws asynchronously; it has no "async" attribute.
    setAsync(true);
    const platform::Value keep = attributes["keepScrollPosition"];
    // Creation sets the flag even when the key is absent, whereas an update without the key keeps
    // the current value.
    keepScrollPosition_ = keep ? VLConvert::BOOL(keep) : false;
}

void VLHeaderComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    if (const platform::Value keep = attributes["keepScrollPosition"]) {
        keepScrollPosition_ = VLConvert::BOOL(keep);
    }
}

bool VLHeaderComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    const platform::Rect stored = calculatedFrame();
    // With 320 by 44 stored, a frame of the same size at y 500 is unchanged, while 320 by 60 is a
    // change.
    return frame.size.width != stored.size.width || frame.size.height != stored.size.height;
}

void VLHeaderComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    VLComponent::_assignCalculatedFrame(
        platform::Rect(0, 0, lengthOrZero(frame.size.width), lengthOrZero(frame.size.height)));
}

void VLHeaderComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    if (changed) {
        // The strong pointer keeps the container alive for the length of the call.
        if (auto container = delegate()) {
            container->headerDidLayout(self());
        }
    }
}

void VLHeaderComponent::_removeFromSupercomponent() {
    VLComponent::_removeFromSupercomponent();
    // By now the base has taken the header out, so the container must not expect to find it among
    // its children.
    if (auto container = delegate()) {
        container->headerDidRemove(self());
    }
}

std::shared_ptr<VLHeaderRenderDelegate> VLHeaderComponent::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void VLHeaderComponent::setDelegate(std::weak_ptr<VLHeaderRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}
