#pragma once
// The page module "meta": the page sets, synchronously, its viewport width, the device size it was
// designed for and the page argument that keeps raw CSS styles. Runs on the bridge thread; the
// instance's setters move their render-core work to the component thread themselves.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

class VLMetaModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    // Options {"width", "deviceWidth", "deviceHeight", "reserveCssStyles"}.
    void setViewport(platform::Value options);
};
