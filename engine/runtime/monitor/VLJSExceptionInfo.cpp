/*
 * Holds the data of one exception report and renders it as a line of text. The main constructor
 * takes the page's fields and reads both versions itself, and the accessors, generated by one
 * macro, copy values in and out under a single mutex. Each call locks on its own, so reading two
 * fields in turn is not one atomic snapshot, whereas description() reads them all under one lock.
 */
#include "engine/runtime/monitor/VLJSExceptionInfo.h"

#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/utility/VLAppConfiguration.h"

// Delegates with empty fields, so even a blank record has its versions and an empty dictionary as
// user info.
VLJSExceptionInfo::VLJSExceptionInfo()
    : VLJSExceptionInfo(std::string(), std::string(), std::string(), std::string(), std::string(), platform::Value()) {}

// Any user info that is not a dictionary, not just nil, is replaced by an empty one.
VLJSExceptionInfo::VLJSExceptionInfo(std::string instanceId, std::string bundleUrl, std::string errorCode,
                                     std::string functionName, std::string exception, platform::Value userInfo)
    : instanceId_(std::move(instanceId)), bundleUrl_(std::move(bundleUrl)), errorCode_(std::move(errorCode)),
      functionName_(std::move(functionName)), exception_(std::move(exception)),
      userInfo_(userInfo.isDictionary() ? std::move(userInfo) : platform::Value::dictionary()),
      sdkVersion_(GetVellSDKVersion()), jsfmVersion_(VLAppConfiguration::JSFrameworkVersion()) {}

// The getter copies while the lock is held. The setter swaps, so the old value leaves in the
// parameter and is destroyed after the guard has released the lock.
#define VL_EXCEPTION_FIELD(Type, getter, setter, member)                                                               \
    Type VLJSExceptionInfo::getter() const {                                                                           \
        std::lock_guard<std::mutex> guard(mutex_);                                                                     \
        return member;                                                                                                 \
    }                                                                                                                  \
    void VLJSExceptionInfo::setter(Type value) {                                                                       \
        std::lock_guard<std::mutex> guard(mutex_);                                                                     \
        std::swap(member, value);                                                                                      \
    }

VL_EXCEPTION_FIELD(std::string, instanceId, setInstanceId, instanceId_)
VL_EXCEPTION_FIELD(std::string, bundleUrl, setBundleUrl, bundleUrl_)
VL_EXCEPTION_FIELD(std::string, errorCode, setErrorCode, errorCode_)
VL_EXCEPTION_FIELD(std::string, functionName, setFunctionName, functionName_)
VL_EXCEPTION_FIELD(std::string, exception, setException, exception_)
VL_EXCEPTION_FIELD(platform::Value, userInfo, setUserInfo, userInfo_)
VL_EXCEPTION_FIELD(std::string, sdkVersion, setSdkVersion, sdkVersion_)
VL_EXCEPTION_FIELD(std::string, jsfmVersion, setJsfmVersion, jsfmVersion_)

#undef VL_EXCEPTION_FIELD

std::string VLJSExceptionInfo::description() const {
    // The members are read directly because the mutex is not recursive: calling a getter from here
    // would lock it twice.
    std::lock_guard<std::mutex> guard(mutex_);
    // The constructor never leaves this nil, but setUserInfo stores what it is given.
    std::string info = userInfo_.isNil() ? std::string() : userInfo_.description();
    return "instanceId:" + instanceId_ + " bundleUrl:" + bundleUrl_ + " errorCode:" + errorCode_ +
           " functionName:" + functionName_ + " exception:" + exception_ + " userInfo:" + info +
           " jsfmVersion:" + jsfmVersion_ + " sdkVersion:" + sdkVersion_;
}
