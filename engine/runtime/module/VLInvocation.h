#pragma once
// A native invocation ready to run: a target, its method's table entry and the arguments already converted
// by the parameters' encodings. It owns its arguments (texts handed out as `const char*` live in it) and,
// after running, the method's return value with its encoding.

#include "engine/runtime/module/VLClassObject.h"

#include <memory>
#include <string>
#include <vector>

class VLInvocation {
public:
    VLInvocation(std::shared_ptr<VLObject> target, std::shared_ptr<const VLClassObject> clazz,
                 const VLExportEntry& entry, std::vector<platform::Value> arguments);
    // An invocation that answers a fixed object (encoding "@") when run.
    static std::shared_ptr<VLInvocation> answering(platform::Value object);

    const std::string& selector() const { return selector_; }
    const std::string& returnType() const { return returnType_; }
    const std::vector<platform::Value>& arguments() const { return arguments_; }
    const std::shared_ptr<VLObject>& target() const { return target_; }

    void invoke();
    bool hasRun() const { return hasRun_; }
    // The return value as the return conversion reads it (nil before running and for `void`).
    const platform::Value& returnValue() const { return returnValue_; }

    // The answering form (see answering()).
    explicit VLInvocation(platform::Value answer);

private:
    std::shared_ptr<VLObject> target_;
    std::shared_ptr<const VLClassObject> clazz_; // keeps the entry alive
    const VLExportEntry* entry_ = nullptr;
    std::string selector_;
    std::string returnType_;
    std::vector<platform::Value> arguments_;
    platform::Value returnValue_;
    bool hasRun_ = false;
};
