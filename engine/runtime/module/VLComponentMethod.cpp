/*
 * Carries a script's call to a component across threads: invoke copies the call to the component
 * thread, which finds the component, resolves its method by component type and builds the
 * invocation. That invocation then runs at once or is passed to the main thread.
 */
#include "engine/runtime/module/VLComponentMethod.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLComponentFactory.h"

VLComponentMethod::VLComponentMethod(std::string componentRef, std::string methodName, const platform::Value& arguments,
                                     const std::shared_ptr<VLSDKInstance>& instance)
    : VLBridgeMethod(std::move(methodName), arguments, instance), componentRef_(std::move(componentRef)) {}

void VLComponentMethod::invoke() {
    // The call object lives until its invocation has run, so the block keeps a copy of it.
    auto call = std::make_shared<VLComponentMethod>(*this);
    VLPerformBlockOnComponentThread([call] { call->invokeOnComponentThread(); });
}

void VLComponentMethod::invokeOnComponentThread() {
    auto page = instance();
    // The page is held weakly, so it may be gone by now; that ends in the same error line as an
    // unknown ref.
    auto found = page ? page->componentForRef(componentRef_) : nullptr;
    // Exported methods are reached through the component's VLObject side.
    auto component = std::dynamic_pointer_cast<VLObject>(found);
    if (!component) {
        VL_LOG_ERROR("component not found for ref:%@, type:%@", componentRef_, componentName_);
        return;
    }
    std::string type = found->type();
    // Has to start false, as the look-up writes it only for a synchronous method.
    bool isSync = false;
    auto selector = VLComponentFactory::methodWithComponentName(type, methodName(), &isSync);
    auto clazz = VLComponentFactory::classWithComponentName(type);
    auto invocation = invocationWithTarget(component, clazz, selector.value_or(std::string()));
    if (!invocation) {
        return;
    }
    if (isSync) {
        invocation->invoke();
    } else {
        // The block shares ownership of the invocation, which keeps it alive after this function
        // returns.
        VLPerformBlockOnMainThread([invocation] { invocation->invoke(); });
    }
}
