/*
 * Turns script calls into calls on the native side of the page. Both methods start from the
 * module's page and do nothing once it is gone. A reload is asked for through `VLRefreshable`, and
 * a host without that interface is passed over silently.
 */
#include "engine/modules/system/VLInstanceWrap.h"

#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/view/VLRefreshable.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

void VLInstanceWrap::vl_exports(VLExportTable& table) {
    table.async("error:code:info:", &VLInstanceWrap::error).async("refresh", &VLInstanceWrap::refresh);
}

void VLInstanceWrap::error(int64_t type, int64_t code, std::string info) {
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    if (VLSDKInstance::FailedBlock failed = instance->onFailed()) {
        failed(platform::Error::withDescription(std::to_string(type), code, std::move(info)));
    }
}

void VLInstanceWrap::refresh() {
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    if (auto parent = instance->parentInstance()) {
        if (auto host = std::dynamic_pointer_cast<VLRefreshable>(parent->componentForRef(instance->parentNodeRef()))) {
            host->refreshVell();
        }
        // An embedded page ends here even when its component cannot reload, so the view controller
        // is asked only for pages without a parent.
        return;
    }
    if (auto controller = std::dynamic_pointer_cast<VLRefreshable>(instance->viewController())) {
        controller->refreshVell();
    }
}
