#pragma once
// The page module "system-share": the system share sheet with a text, a picture and a link taken from
// a JSON object ({"title", "image" as Base64, "url"}), over the page's view controller. The sheet leaves
// out printing, copying, assigning to a contact and saving to the camera roll.
//
// Threads: the methods and the sheet's completion on the main thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/ActivityViewController.h"

#include <string>
#include <vector>

class VellSystemShareModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    void share(std::string json);
    // Answers "" once the sheet is closed, whatever the user did; at once when there is nothing to show.
    void shareWithCallback(std::string json, VLModuleCallback callback);

    // The sheet's items from the page's JSON object, in the order title, picture, link; an item that
    // cannot be made is left out.
    static std::vector<platform::ActivityItem> itemsOf(const std::string& json);
    // The activity types the sheet leaves out, in order.
    static std::vector<std::string> excludedActivityTypes();

private:
    void showSheet(const std::string& json, VLModuleCallback callback);
};
