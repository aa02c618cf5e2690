#pragma once
// What the runtime asks of the render core's bridge (the components' VLCoreBridge installs itself): affine
// component types and the actions of a page drawn by the alternative render plug-in. Until one is installed,
// VLPlainCoreBridge keeps the affine types it is told and drops plug-in actions.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLCoreBridgeInterface {
public:
    virtual ~VLCoreBridgeInterface() = default;

    // The component name is laid out as the base type (for example a subclass of "list").
    virtual void registerComponentAffineType(const std::string& type, const std::string& asType) = 0;
    // An element command of a page drawn by the alternative render plug-in: the raw script-value
    // references of the global's arguments (JSValueRef), as many as `argCount`, in the given context.
    virtual void callFerrulRenderAction(const std::string& instanceId, const std::string& module,
                                        const std::string& method, const void* context, const void* const* args,
                                        size_t argCount) = 0;

    static std::shared_ptr<VLCoreBridgeInterface> shared();
    static void setShared(std::shared_ptr<VLCoreBridgeInterface> object);
    static void resetForTesting();
};

class VLPlainCoreBridge : public VLCoreBridgeInterface {
public:
    void registerComponentAffineType(const std::string& type, const std::string& asType) override;
    void callFerrulRenderAction(const std::string&, const std::string&, const std::string&, const void*,
                                const void* const*, size_t) override {}
    // The base type told for the name, or the empty text.
    std::string affineTypeOf(const std::string& type) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> affine_;
};
