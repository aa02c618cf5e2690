/*
 * Holds the process-wide slot for the render core's bridge and the fallback's table of affine
 * types. The table is written and read under one mutex, so both methods may be called from
 * different threads.
 */
#include "engine/runtime/base/VLCoreBridgeInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLCoreBridgeInterface>& slot() {
    static platform::Immortal<VLSlot<VLCoreBridgeInterface>> instance(
        [] { return std::static_pointer_cast<VLCoreBridgeInterface>(std::make_shared<VLPlainCoreBridge>()); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLCoreBridgeInterface> VLCoreBridgeInterface::shared() {
    return slot().shared();
}

void VLCoreBridgeInterface::setShared(std::shared_ptr<VLCoreBridgeInterface> object) {
    slot().setShared(std::move(object));
}

void VLCoreBridgeInterface::resetForTesting() {
    slot().resetForTesting();
}

void VLPlainCoreBridge::registerComponentAffineType(const std::string& type, const std::string& asType) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Registering a name again replaces its earlier base type.
    affine_[type] = asType;
}

std::string VLPlainCoreBridge::affineTypeOf(const std::string& type) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Looking up with find leaves the table unchanged for an unknown name.
    auto it = affine_.find(type);
    return it == affine_.end() ? std::string() : it->second;
}
