#pragma once
// The page module "navigator": forwards every call to the navigation handler registered in the engine
// (looked up afresh at each call) with the calling page's view controller as the container. Callbacks
// hear the result code alone ("VL_SUCCESS", "VL_PARAM_ERR", "VL_FAILED"); without a handler nothing
// happens and no callback runs.
//
// Threads: main thread (the module names no queue or thread).

#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <memory>

class VLNavigatorModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    void open(platform::Value options, VLModuleCallback success, VLModuleCallback failure);
    void close(platform::Value options, VLModuleCallback success, VLModuleCallback failure);
    void push(platform::Value param, VLModuleCallback callback);
    void pop(platform::Value param, VLModuleCallback callback);
    void setNavBarBackgroundColor(platform::Value param, VLModuleCallback callback);
    void setNavBarLeftItem(platform::Value param, VLModuleCallback callback);
    void clearNavBarLeftItem(platform::Value param, VLModuleCallback callback);
    void setNavBarRightItem(platform::Value param, VLModuleCallback callback);
    void clearNavBarRightItem(platform::Value param, VLModuleCallback callback);
    void setNavBarMoreItem(platform::Value param, VLModuleCallback callback);
    void clearNavBarMoreItem(platform::Value param, VLModuleCallback callback);
    void setNavBarTitle(platform::Value param, VLModuleCallback callback);
    void clearNavBarTitle(platform::Value param, VLModuleCallback callback);
    void setNavBarHidden(platform::Value param, VLModuleCallback callback);

    // The handler registered for the navigation protocol, now.
    static std::shared_ptr<VLNavigationProtocol> navigator();

private:
    VLNavigationProtocol::Container container() const;
    void setItem(const platform::Value& param, int64_t position, VLModuleCallback callback);
    void clearItem(const platform::Value& param, int64_t position, VLModuleCallback callback);
};
