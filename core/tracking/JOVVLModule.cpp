/*
 * Hands page scripts' calls to JOVProcessor and sends all three answers through callbackToVell,
 * which turns the result into text. The two getters answer before they return; the send answers
 * later from a lambda.
 */
#include "core/tracking/JOVVLModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "core/tracking/JOVProcessor.h"

void JOVVLModule::vl_exports(VLExportTable& table) {
    table.async("sendTrackingData::", &JOVVLModule::sendTrackingData)
        .async("getTrackingData:", &JOVVLModule::getTrackingData)
        .async("getFingerPrint:", &JOVVLModule::getFingerPrint);
}

void JOVVLModule::sendTrackingData(std::string request, VLModuleCallback callback) {
    std::optional<std::string> text;
    if (!request.empty()) {
        text = std::move(request);
    }
    // An empty request goes on as no text, together with the message for that case. The lambda
    // captures only the script's callback, not this module, so the answer does not depend on the
    // module still existing.
    JOVProcessor::getInstance()->sendTrackingData(
        text, "requestJson不能为空",
        [callback](const platform::Value& result) { JOVVLModule().callbackToVell(result, callback); });
}

void JOVVLModule::getTrackingData(VLModuleCallback callback) {
    callbackToVell(JOVProcessor::trackingDataResult(), callback);
}

void JOVVLModule::getFingerPrint(VLModuleCallback callback) {
    callbackToVell(JOVProcessor::getInstance()->fingerprintResult(), callback);
}

void JOVVLModule::callbackToVell(const platform::Value& result, const VLModuleCallback& callback) {
    if (!callback) {
        return;
    }
    // A result that has no JSON text still answers, with an empty value.
    std::optional<std::string> json = ZEVSingleClass::getInstance()->dictionaryToJson(result);
    callback(json ? platform::Value(*json) : platform::Value(), false);
}
