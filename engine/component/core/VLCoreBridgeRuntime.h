/*
 * Declares a bridge object without fields: page commands name their page by id on each call, so
 * one object can serve them all. Element trees enter in two forms, as a platform value or as JSON
 * text, with matching pairs of calls for the body and for added elements. The calls without a page
 * id, such as the device size, core settings, affine types and converter switches, are not tied to
 * one page.
 */
#pragma once
// The core bridge as the runtime reaches it (VLCoreBridgeInterface), forwarding to VLCoreBridge's class
// operations, and the one call that puts the components' bridges and converters into the runtime's
// slots: the host calls installIntoRuntime() once at start-up, before the engine starts.

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"

// Each method but the static one overrides the interface, so a signature changed there stops this
// class from compiling instead of leaving a call unconnected.
class VLCoreBridgeRuntime : public VLCoreBridgeInterface {
public:
    // Installs this bridge, VLCustomPageBridge, VLConvert and VLRuleManager in their runtime slots.
    static void installIntoRuntime();

    void install() override;
    void callCreateBody(const std::string& pageId, const platform::Value& data) override;
    void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                        int64_t index) override;
    void callCreateBodyJSON(const std::string& pageId, const std::string& json) override;
    void callAddElementJSON(const std::string& pageId, const std::string& parentRef, const std::string& json,
                            int64_t index) override;
    void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callRemoveElement(const std::string& pageId, const std::string& ref) override;
    void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                         int64_t index) override;
    void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    void callCreateFinish(const std::string& pageId) override;
    void callRefreshFinish(const std::string& pageId) override;
    void callUpdateFinish(const std::string& pageId) override;
    void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) override;
    bool isKeepingRawCssStyles(const std::string& pageId) override;
    void reloadPageLayout(const std::string& pageId) override;
    void closePage(const std::string& pageId) override;
    void setViewportWidth(const std::string& pageId, double width) override;
    void setPageRequired(const std::string& pageId, double width, double height) override;
    void setDeviceSize(const platform::Size& size) override;
    platform::Size getDeviceSize() override;
    double getLayoutTime(const std::string& pageId) override;
    void registerCoreEnv(const std::string& key, const std::string& value) override;
    void registerComponentAffineType(const std::string& type, const std::string& asType) override;
    bool isComponentAffineType(const std::string& type, const std::string& asType) override;
    // The three flags stand in the same order as the parameters of ConvertSwitches in the
    // converters. Neighbouring bools swap without a compiler error, so keep both lists in step.
    void convertSwitches(bool isSystemVersion13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC) override;
    // The argument array is passed as a bare pointer, so argCount is the only record of its
    // length. Its items are untyped, and caller and receiver must agree on what each one points
    // to.
    void callFerrulRenderAction(const std::string& instanceId, const std::string& module, const std::string& method,
                                const void* context, const void* const* args, size_t argCount) override;
};
