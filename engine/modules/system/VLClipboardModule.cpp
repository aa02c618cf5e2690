/*
 * Both methods go straight to the shared pasteboard and keep no state, so a read answers whatever
 * text stands there at that moment.
 */
#include "engine/modules/system/VLClipboardModule.h"

#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/ui/Pasteboard.h"

void VLClipboardModule::vl_exports(VLExportTable& table) {
    table.async("setString:", &VLClipboardModule::setString).async("getString:", &VLClipboardModule::getString);
}

void VLClipboardModule::setString(platform::Value text) {
    platform::Pasteboard::general().setString(text.isString() ? text.string() : std::string());
}

void VLClipboardModule::getString(VLModuleCallback callback) {
    const std::optional<std::string> text = platform::Pasteboard::general().string();
    // An empty text still answers "success"; only a missing one answers "fail", with the same ""
    // as data.
    callback(platform::Value::dictionary({{"data", text.value_or("")}, {"result", text ? "success" : "fail"}}), false);
}
