#pragma once
// The page module "instanceWrap": lets a page's script report a fatal page error to the native side (the
// page's failure block) and ask for its page to be loaded again by whatever hosts it: the embed component
// of an embedded page, else the page's view controller when that can reload.
// The methods run on the main thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"

#include <cstdint>
#include <string>

class VLInstanceWrap : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // Hands the page's failure block an error of domain "<type>", the code, and the info as its localized
    // description; nothing without a failure block.
    void error(int64_t type, int64_t code, std::string info);
    void refresh();
};
