#include "engine/runtime/module/VLBoundModuleMethods.h"

#include "engine/runtime/module/VLModuleFactory.h"

const VLBoundModuleMethods::Bound* VLBoundModuleMethods::find(const std::string& moduleName,
                                                              const std::string& methodName) {
    // Read before any look-up: a registration meanwhile leaves a count that the next call sees changed.
    const uint64_t generation = VLModuleFactory::generation();
    if (generation != generation_ || pairs_ >= kMostPairs) {
        modules_.clear();
        pairs_ = 0;
        generation_ = generation;
        last_ = nullptr;
    }
    // A page calls the same method many times in a row: the pair found last is asked first.
    if (last_ != nullptr && methodName == lastMethod_ && moduleName == lastModule_) {
        return *last_ ? &**last_ : nullptr;
    }
    auto& methods = modules_[moduleName];
    auto it = methods.find(methodName);
    if (it == methods.end()) {
        it = methods.emplace(methodName, resolve(moduleName, methodName)).first;
        ++pairs_;
    }
    // Map nodes stay where they are until the table is cleared, which forgets this one too.
    last_ = &it->second;
    lastModule_ = moduleName;
    lastMethod_ = methodName;
    return it->second ? &*it->second : nullptr;
}

std::optional<VLBoundModuleMethods::Bound> VLBoundModuleMethods::resolve(const std::string& moduleName,
                                                                         const std::string& methodName) {
    auto clazz = VLModuleFactory::classWithModuleName(moduleName);
    if (!clazz) {
        return std::nullopt;
    }
    bool isSync = false;
    auto selector = VLModuleFactory::selectorWithModuleName(moduleName, methodName, &isSync);
    const VLExportEntry* entry = selector ? clazz->methodForSelector(*selector) : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    return Bound{std::move(clazz), entry, isSync};
}
