#include "engine/components/list/VLCellComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/components/list/VLCellRenderDelegate.h"

#include <functional>

namespace {

// A height the layout could not settle counts as none.
double settledHeight(double height) {
    return flexIsUndefined(static_cast<float>(height)) || height < 0 ? 0 : height;
}

} // namespace

void VLCellComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                  const platform::Value& attributes, const platform::Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    const platform::Value async = attributes["async"];
    setAsync(async ? VLConvert::BOOL(async) : true);
    if (const platform::Value recycle = attributes["recycle"]) {
        isRecycle_ = VLConvert::BOOL(recycle);
    }
    // The container asks for the view when it first shows the cell.
    setLazyCreateView(true);
}

void VLCellComponent::_updateAttributesOnComponentThread(const platform::Value& attributes) {
    VLComponent::_updateAttributesOnComponentThread(attributes);
    if (const platform::Value recycle = attributes["recycle"]) {
        isRecycle_ = VLConvert::BOOL(recycle);
    }
}

std::shared_ptr<VLCellRenderDelegate> VLCellComponent::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void VLCellComponent::setDelegate(std::weak_ptr<VLCellRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

bool VLCellComponent::isInsideRecycler() const {
    auto parent = supercomponent();
    return parent && parent->_isAffineTypeAs("waterfall");
}

bool VLCellComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    const platform::Rect current = calculatedFrame();
    const bool sized = frame.size.width != current.size.width || settledHeight(frame.size.height) != current.size.height;
    if (isInsideRecycler()) {
        return sized;
    }
    return sized || frame.origin.x != current.origin.x;
}

void VLCellComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    const double x = isInsideRecycler() ? 0 : frame.origin.x;
    VLComponent::_assignCalculatedFrame(platform::Rect(x, 0, frame.size.width, settledHeight(frame.size.height)));
}

void VLCellComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    if (changed) {
        if (auto container = delegate()) {
            container->cellDidLayout(std::static_pointer_cast<VLCellComponent>(shared_from_this()));
        }
    }
}

void VLCellComponent::_removeFromSupercomponent() {
    auto self = std::static_pointer_cast<VLCellComponent>(shared_from_this());
    VLComponent::_removeFromSupercomponent(true);
    if (auto container = delegate()) {
        container->cellDidRemove(self);
    }
}

void VLCellComponent::_moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) {
    auto container = delegate();
    if (!newSupercomponent || !container ||
        dynamic_cast<VLCellRenderDelegate*>(newSupercomponent.get()) != container.get()) {
        VLComponent::_moveToSupercomponent(newSupercomponent, index);
        return;
    }
    auto self = std::static_pointer_cast<VLCellComponent>(shared_from_this());
    container->cellDidMoveToIndex(self, index);
    // The layout node stays: the core moves it itself.
    VLComponent::_removeFromSupercomponent(false);
    newSupercomponent->_insertSubcomponent(self, index);
}

void VLCellComponent::removeFromSuperview() {}

void VLCellComponent::didFinishDrawingLayer(bool finished) {
    VLComponent::didFinishDrawingLayer(finished);
    if (auto container = delegate()) {
        container->cellDidRendered(std::static_pointer_cast<VLCellComponent>(shared_from_this()));
    }
}

bool VLCellComponent::vell_isEqualTo(const VLDiffable& other) const {
    return &other == static_cast<const VLDiffable*>(this);
}

size_t VLCellComponent::vell_hash() const {
    return std::hash<const void*>()(static_cast<const VLDiffable*>(this));
}
