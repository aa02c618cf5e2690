#pragma once
// The (module, method) pairs of one bridge context resolved once: the module's class, the method's
// export entry and whether it runs synchronously, as the module call looks them up in the registry. An
// entry is kept until the registry changes (VLModuleFactory::generation); pairs that resolve to nothing
// are kept too, and the usual way of the call reports them. Bridge thread only.

#include "engine/runtime/module/VLClassObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class VLBoundModuleMethods {
public:
    struct Bound {
        std::shared_ptr<const VLClassObject> clazz;
        const VLExportEntry* entry = nullptr; // in clazz's table (or a superclass's, which clazz holds)
        bool isSync = false;
    };

    // The bound method, or null when the registry gives the pair no class or no method.
    const Bound* find(const std::string& moduleName, const std::string& methodName);

private:
    // Page scripts may name any method: past this many pairs the table starts again.
    static constexpr size_t kMostPairs = 1024;

    static std::optional<Bound> resolve(const std::string& moduleName, const std::string& methodName);

    uint64_t generation_ = UINT64_MAX;
    size_t pairs_ = 0;
    std::unordered_map<std::string, std::unordered_map<std::string, std::optional<Bound>>> modules_;
    // The pair found last, in modules_.
    const std::optional<Bound>* last_ = nullptr;
    std::string lastModule_;
    std::string lastMethod_;
};
