// VLUtility: the host's own entries of a page's monitor record.

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"

void VLUtility::customMonitorInfo(const std::shared_ptr<VLSDKInstance>& instance, const std::string& key,
                                  const platform::Value& value) {
    // A nil value is ignored, so an entry cannot be removed through this call.
    if (!instance || value.isNil() || isBlankString(platform::Value(key))) {
        return;
    }
    platform::Value userInfo = instance->userInfo();
    // An immutable dictionary is copied with its entries and anything else is replaced by an empty
    // one. The new dictionary is handed back to the instance, or the entry would be lost.
    if (!userInfo.isDictionary() || !userInfo.asDictionary()->isMutable()) {
        userInfo = userInfo.isDictionary() ? userInfo.mutableCopy() : platform::Value::dictionary();
        instance->setUserInfo(userInfo);
    }
    platform::Value custom = userInfo["customMonitorInfo"];
    if (!custom.isDictionary() || !custom.asDictionary()->isMutable()) {
        custom = custom.isDictionary() ? custom.mutableCopy() : platform::Value::dictionary();
        // The same step one level down: the nested dictionary is attached before it is written to.
        userInfo.asDictionary()->setObject(custom, "customMonitorInfo");
    }
    custom.asDictionary()->setObject(value, key);
}
