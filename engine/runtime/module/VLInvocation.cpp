/*
 * Holds one native call from its preparation until its result is read. Running it goes through the
 * export entry's invoker, while the answering form has no entry and already carries its result.
 */
#include "engine/runtime/module/VLInvocation.h"

VLInvocation::VLInvocation(std::shared_ptr<VLObject> target, std::shared_ptr<const VLClassObject> clazz,
                           const VLExportEntry& entry, std::vector<platform::Value> arguments)
    : target_(std::move(target)), clazz_(std::move(clazz)), entry_(&entry), selector_(entry.selector),
      returnType_(entry.returnType), arguments_(std::move(arguments)) {}

VLInvocation::VLInvocation(platform::Value answer)
    : selector_("userInfo"), returnType_("@"), returnValue_(std::move(answer)) {}

std::shared_ptr<VLInvocation> VLInvocation::answering(platform::Value object) {
    return std::make_shared<VLInvocation>(std::move(object));
}

void VLInvocation::invoke() {
    hasRun_ = true;
    if (entry_ == nullptr || !target_) {
        return;
    }
    platform::Value result;
    // The result is taken over only when the invoker reports success; otherwise returnValue_ stays
    // as it was, though hasRun_ is already true.
    if (entry_->invoker(*target_, arguments_, result)) {
        returnValue_ = std::move(result);
    }
}
