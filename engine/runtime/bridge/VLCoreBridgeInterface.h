#pragma once
// The platform layer's entry into the render core, as the runtime calls it: the one-time install, the
// element operations of ordinary (even-id) pages, page arguments, sizes, the core environment, the
// component affine types and the converter switches. The components' VLCoreBridge installs itself; until
// then VLPlainCoreBridge does nothing and answers defaults.

#include "platform/foundation/Value.h"
#include "platform/graphics/Size.h"

#include <memory>
#include <string>

class VLCoreBridgeInterface {
public:
    virtual ~VLCoreBridgeInterface() = default;

    // One-time set-up of the core environment; later calls do nothing.
    virtual void install() = 0;

    // Element operations (component thread). The dictionaries are the script side's element records.
    virtual void callCreateBody(const std::string& pageId, const platform::Value& data) = 0;
    virtual void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                                int64_t index) = 0;
    // The same two with the element as one JSON text (VLElementJSON), as the framework hands a created subtree
    // over. By default the text is read into the element dictionary for the two above.
    virtual void callCreateBodyJSON(const std::string& pageId, const std::string& json);
    virtual void callAddElementJSON(const std::string& pageId, const std::string& parentRef, const std::string& json,
                                    int64_t index);
    virtual void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data) = 0;
    virtual void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data) = 0;
    virtual void callRemoveElement(const std::string& pageId, const std::string& ref) = 0;
    virtual void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                 int64_t index) = 0;
    virtual void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void callCreateFinish(const std::string& pageId) = 0;
    virtual void callRefreshFinish(const std::string& pageId) = 0;
    virtual void callUpdateFinish(const std::string& pageId) = 0;

    // Page arguments and page state.
    virtual void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) = 0;
    // The page's own reserve-CSS-styles flag; false when the page is gone.
    virtual bool isKeepingRawCssStyles(const std::string& pageId) = 0;
    virtual void reloadPageLayout(const std::string& pageId) = 0;
    virtual void closePage(const std::string& pageId) = 0;

    // Sizes.
    virtual void setViewportWidth(const std::string& pageId, double width) = 0;
    virtual void setPageRequired(const std::string& pageId, double width, double height) = 0;
    virtual void setDeviceSize(const platform::Size& size) = 0;
    virtual platform::Size getDeviceSize() = 0;
    // Accumulated layout time of the page in milliseconds.
    virtual double getLayoutTime(const std::string& pageId) = 0;

    // The core environment (a missing text travels as the empty text).
    virtual void registerCoreEnv(const std::string& key, const std::string& value) = 0;
    virtual void registerComponentAffineType(const std::string& type, const std::string& asType) = 0;
    virtual bool isComponentAffineType(const std::string& type, const std::string& asType) = 0;

    // The three global switches of the dictionary and JSON converters.
    virtual void convertSwitches(bool isSystemVersion13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC) = 0;

    // An element command of a page drawn by the alternative render plug-in: the raw script-value references
    // (JSValueRef) of the global's arguments, as many as `argCount`, in the script context. Nothing by default.
    virtual void callFerrulRenderAction(const std::string& instanceId, const std::string& module,
                                        const std::string& method, const void* context, const void* const* args,
                                        size_t argCount) {
        (void)instanceId, (void)module, (void)method, (void)context, (void)args, (void)argCount;
    }

    static std::shared_ptr<VLCoreBridgeInterface> shared();
    static void setShared(std::shared_ptr<VLCoreBridgeInterface> object);
    static void resetForTesting();
};

// The bridge before the core is built: every operation does nothing; the device size is the portrait
// screen size, layout time 0, no page keeps raw styles and no type is affine.
class VLPlainCoreBridge : public VLCoreBridgeInterface {
public:
    void install() override {}
    void callCreateBody(const std::string&, const platform::Value&) override {}
    void callAddElement(const std::string&, const std::string&, const platform::Value&, int64_t) override {}
    void callUpdateAttrs(const std::string&, const std::string&, const platform::Value&) override {}
    void callUpdateStyle(const std::string&, const std::string&, const platform::Value&) override {}
    void callRemoveElement(const std::string&, const std::string&) override {}
    void callMoveElement(const std::string&, const std::string&, const std::string&, int64_t) override {}
    void callAddEvent(const std::string&, const std::string&, const std::string&) override {}
    void callRemoveEvent(const std::string&, const std::string&, const std::string&) override {}
    void callCreateFinish(const std::string&) override {}
    void callRefreshFinish(const std::string&) override {}
    void callUpdateFinish(const std::string&) override {}
    void setPageArgument(const std::string&, const std::string&, const std::string&) override {}
    bool isKeepingRawCssStyles(const std::string&) override { return false; }
    void reloadPageLayout(const std::string&) override {}
    void closePage(const std::string&) override {}
    void setViewportWidth(const std::string&, double) override {}
    void setPageRequired(const std::string&, double, double) override {}
    void setDeviceSize(const platform::Size&) override {}
    platform::Size getDeviceSize() override;
    double getLayoutTime(const std::string&) override { return 0; }
    void registerCoreEnv(const std::string&, const std::string&) override {}
    void registerComponentAffineType(const std::string&, const std::string&) override {}
    bool isComponentAffineType(const std::string&, const std::string&) override { return false; }
    void convertSwitches(bool, bool, bool) override {}
};
