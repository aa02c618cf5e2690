#include "engine/components/VLEngineComponents.h"

#include "engine/component/base/VLComponent.h"
#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/runtime/module/VLClassObject.h"

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays).
template <typename C> void registerComponentClass(const char* name, const char* superclass) {
    if (!VLClassObject::named(name)) {
        VLClassObject::registerClass<C>(name, superclass);
    }
}

void installScrollingContainers() {
    registerComponentClass<VLScrollerComponent>("VLScrollerComponent", "VLComponent");
    registerComponentClass<VLRefreshComponent>("VLRefreshComponent", "VLComponent");
    registerComponentClass<VLLoadingComponent>("VLLoadingComponent", "VLComponent");
}

} // namespace

void VLEngineComponents::install() {
    // The component base's classes are the superclasses of every family's.
    VLComponent::install();
    installScrollingContainers();
}
