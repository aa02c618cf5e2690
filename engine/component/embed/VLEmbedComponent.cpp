/*
 * Connects a page component to the logic object that runs the embedded page. The overrides let
 * VLComponent do its own step first and then pass the call on. The logic exists only from
 * initWithRef onwards, which is why the forwarding methods check for it.
 */
#include "engine/component/embed/VLEmbedComponent.h"

#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/embed/VLEmbedComponentLogic.h"
#include "engine/runtime/module/VLClassObject.h"

void VLEmbedComponent::install() {
    if (!VLClassObject::named("VLComponent")) {
        VLComponent::install();
    }
    // VLComponent has to be registered by now, as it is named here as the parent class.
    if (!VLClassObject::named("VLEmbedComponent")) {
        VLClassObject::registerClass<VLEmbedComponent>("VLEmbedComponent", "VLComponent");
    }
}

VLEmbedComponent::~VLEmbedComponent() {
    if (logic_) {
        logic_->teardown();
    }
}

void VLEmbedComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                   const platform::Value& attributes, const platform::Value& events,
                                   const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // The logic needs a shared pointer to this component, which a constructor cannot supply, so it
    // is made here, after the base has its values.
    logic_ = VLEmbedComponentLogic::create(std::static_pointer_cast<VLEmbedComponent>(shared_from_this()));
}

void VLEmbedComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    if (logic_) {
        logic_->viewDidLoad();
    }
}

void VLEmbedComponent::updateStyles(const platform::Value& styles) {
    VLComponent::updateStyles(styles);
    if (logic_) {
        logic_->updateStyles(styles);
    }
}

void VLEmbedComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    if (logic_) {
        logic_->updateAttributes(attributes);
    }
}

void VLEmbedComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    // Holding the logic weakly keeps a waiting block from prolonging its life; if it is gone when
    // the main thread gets there, the block does nothing.
    std::weak_ptr<VLEmbedComponentLogic> weak = logic_;
    VLPerformBlockOnMainThread([weak] {
        if (auto logic = weak.lock()) {
            logic->frameDidCalculated();
        }
    });
}

void VLEmbedComponent::refreshVell() {
    if (logic_) {
        logic_->refreshVell();
    }
}
