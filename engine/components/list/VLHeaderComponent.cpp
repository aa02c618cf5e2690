#include "engine/components/list/VLHeaderComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/components/list/VLHeaderRenderDelegate.h"

namespace {

double settledLength(double length) {
    return flexIsUndefined(static_cast<float>(length)) || length < 0 ? 0 : length;
}

} // namespace

void VLHeaderComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                    const platform::Value& attributes, const platform::Value& events,
                                    const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    setAsync(true);
}

std::shared_ptr<VLHeaderRenderDelegate> VLHeaderComponent::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void VLHeaderComponent::setDelegate(std::weak_ptr<VLHeaderRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

bool VLHeaderComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    const platform::Size current = calculatedFrame().size;
    return settledLength(frame.size.width) != current.width || settledLength(frame.size.height) != current.height;
}

void VLHeaderComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    VLComponent::_assignCalculatedFrame(
        platform::Rect(0, 0, settledLength(frame.size.width), settledLength(frame.size.height)));
}

void VLHeaderComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    if (changed) {
        if (auto container = delegate()) {
            container->headerDidLayout(std::static_pointer_cast<VLHeaderComponent>(shared_from_this()));
        }
    }
}

void VLHeaderComponent::_removeFromSupercomponent() {
    auto self = std::static_pointer_cast<VLHeaderComponent>(shared_from_this());
    VLComponent::_removeFromSupercomponent(true);
    if (auto container = delegate()) {
        container->headerDidRemove(self);
    }
}
