/*
 * Drawing is routed at display time: the linked component is looked up on each call and held
 * strongly until its drawing returns.
 */
#include "engine/component/base/VLLayer.h"

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

void VLLayer::display() {
    auto component = std::dynamic_pointer_cast<VLComponent>(vl_component(*this));
    if (!component) {
        platform::Layer::display();
        return;
    }
    component->_willDisplayLayer(*this);
}

std::shared_ptr<platform::Layer> VLLayer::makeEmptyCopy() const {
    return std::make_shared<VLLayer>();
}
