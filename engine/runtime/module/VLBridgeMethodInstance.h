#pragma once
// What a native call needs of the page it belongs to. The page instance implements it; the calls hold it
// weakly, so a page destroyed meanwhile makes its queued calls do nothing.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "engine/runtime/module/VLClassObject.h"

#include <memory>
#include <optional>
#include <string>

class VLModuleMethod;

class VLBridgeMethodInstance {
public:
    virtual ~VLBridgeMethodInstance() = default;

    virtual std::string instanceId() const = 0;
    virtual std::optional<std::string> pageName() const = 0;
    // Whether module calls ask the validation handler first.
    virtual bool needValidate() const = 0;
    // The page instance handed to the validation handler.
    virtual std::shared_ptr<VLSDKInstance> sdkInstance() = 0;
    // One module object per class and page, made on first use and told its page.
    virtual std::shared_ptr<VLObject> moduleForClass(const std::shared_ptr<const VLClassObject>& clazz) = 0;
    // The component of the ref and its type; null when the page has none. Called on the component thread.
    virtual std::shared_ptr<VLObject> componentForRef(const std::string& ref, std::string* type) = 0;
    // The two built-in module methods.
    virtual void addModuleEventObservers(const VLModuleMethod& method) = 0;
    virtual void removeModuleEventObserver(const VLModuleMethod& method) = 0;
};
