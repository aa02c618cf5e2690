/*
 * Shows the system share sheet for a page's JSON and reports when it is over. Both script methods
 * meet in showSheet, which builds the items, finds the page's view controller and presents the
 * sheet. Each way out of showSheet, the two early ones and the sheet's completion, answers the
 * same empty string, so a page learns that sharing ended but not how.
 */
#include "modules/share/VellSystemShareModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace {

using platform::Value;

// The callback is empty when the request came through share, and then nothing is sent.
void answer(const VLModuleCallback& callback) {
    if (callback) {
        callback(Value(""), false);
    }
}

} // namespace

void VellSystemShareModule::vl_exports(VLExportTable& table) {
    table.async("share:", &VellSystemShareModule::share)
        .async("shareWithCallback::", &VellSystemShareModule::shareWithCallback);
}

std::vector<std::string> VellSystemShareModule::excludedActivityTypes() {
    using Sheet = platform::ActivityViewController;
    return {Sheet::kActivityTypePrint, Sheet::kActivityTypeCopyToPasteboard, Sheet::kActivityTypeAssignToContact,
            Sheet::kActivityTypeSaveToCameraRoll};
}

std::vector<platform::ActivityItem> VellSystemShareModule::itemsOf(const std::string& json) {
    std::vector<platform::ActivityItem> items;
    const Value object = ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(Value(json));
    // Text that does not parse to a dictionary gives no items, which showSheet treats as nothing
    // to share.
    if (!object.isDictionary()) {
        return items;
    }
    // Only the type is tested, so an empty title still counts as an item and is enough to bring up
    // the sheet.
    if (const Value title = object["title"]; title.isString()) {
        items.emplace_back(title.string());
    }
    if (const Value image = object["image"]; image.isString()) {
        // Base64 as pages write it, line breaks and blanks included.
        if (auto bytes = platform::base64Decode(image.string(), true)) {
            // Valid Base64 of something other than a picture is dropped here, without affecting
            // the title or the link. A title, a broken image and a good link thus give two items.
            if (auto picture = platform::Image::decode(*bytes)) {
                items.emplace_back(picture);
            }
        }
    }
    if (const Value url = object["url"]; url.isString()) {
        if (auto link = platform::URL::make(url.string())) {
            items.emplace_back(*link);
        }
    }
    return items;
}

void VellSystemShareModule::share(std::string json) {
    // No callback is passed, so the outcome of this variant shows up in the log alone.
    showSheet(json, nullptr);
}

void VellSystemShareModule::shareWithCallback(std::string json, VLModuleCallback callback) {
    showSheet(json, std::move(callback));
}

void VellSystemShareModule::showSheet(const std::string& json, VLModuleCallback callback) {
    std::vector<platform::ActivityItem> items = itemsOf(json);
    if (items.empty()) {
        // Nothing to share is no sheet; the page still hears that the share is over.
        VL_LOG_WARN("system share: no title, picture or link to share");
        answer(callback);
        return;
    }
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    // A page without an instance and an instance without a view controller both end as a null
    // presenter, so one check below covers the two.
    const std::shared_ptr<platform::ViewController> presenter = instance ? instance->viewController() : nullptr;
    if (!presenter) {
        VL_LOG_WARN("system share: the page has no view controller to show the sheet over");
        answer(callback);
        return;
    }
    auto sheet = platform::ActivityViewController::make(std::move(items));
    sheet->setExcludedActivityTypes(excludedActivityTypes());
    // Must be set before the sheet is presented. The handler holds a copy of the callback and not
    // the module, so the answer does not depend on the module still being there. The chosen
    // activity and the error are ignored; completion or cancelling changes only the log line.
    sheet->setCompletionWithItemsHandler(
        [callback](const std::optional<std::string>&, bool completed, const platform::Error&) {
            VL_LOG_INFO("%@", completed ? "success" : "failed");
            answer(callback);
        });
    presenter->present(sheet, true);
}
