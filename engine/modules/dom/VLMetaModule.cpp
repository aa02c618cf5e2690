/*
 * Applies a page's viewport options to its instance. The width, the device size and the style
 * argument are each handled on their own, so a missing or unusable one does not hold back the
 * others.
 */
#include "engine/modules/dom/VLMetaModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"

void VLMetaModule::vl_exports(VLExportTable& table) {
    table.sync("setViewport:", &VLMetaModule::setViewport);
}

void VLMetaModule::setViewport(platform::Value options) {
    auto instance = vellInstance();
    if (!instance || !options.isDictionary()) {
        return;
    }
    if (const platform::Value width = options["width"]; width) {
        double viewport = 0;
        if (width.isString() && width.string() == "device-width") {
            viewport = VLUtility::portraitScreenSize().width;
        } else if (width.isString() && width.string() == "device-height") {
            viewport = VLUtility::portraitScreenSize().height;
        } else {
            viewport = VLConvert::CGFloat(width);
        }
        // Text that converts to no positive number keeps the width the instance already has.
        if (viewport > 0) {
            instance->setViewportWidth(viewport);
        }
    }
    const double deviceWidth = options["deviceWidth"].doubleValue();
    const double deviceHeight = options["deviceHeight"].doubleValue();
    // The width decides alone: a deviceHeight without a deviceWidth has no effect.
    if (deviceWidth > 0) {
        instance->setPageRequiredWidth(deviceWidth, deviceHeight);
    }
    // False leaves an argument set by an earlier call in place.
    if (options["reserveCssStyles"].boolValue()) {
        instance->setPageArgument("reserveCssStyles", "true");
    }
}
