#pragma once
// One exception report of a page: which page, bundle, code and function, the full message, extra entries,
// and the engine's and the framework script's versions stamped when it is made. Fields are read and
// written under the record's lock, as the record passes from the reporting thread to the component thread.

#include "platform/foundation/Value.h"

#include <mutex>
#include <string>

class VLJSExceptionInfo {
public:
    VLJSExceptionInfo();
    // Sets the six fields and stamps the two versions; a nil user info becomes an empty dictionary.
    VLJSExceptionInfo(std::string instanceId, std::string bundleUrl, std::string errorCode, std::string functionName,
                      std::string exception, platform::Value userInfo);

    std::string instanceId() const;
    void setInstanceId(std::string value);
    std::string bundleUrl() const;
    void setBundleUrl(std::string value);
    std::string errorCode() const;
    void setErrorCode(std::string value);
    std::string functionName() const;
    void setFunctionName(std::string value);
    std::string exception() const;
    void setException(std::string value);
    // A mutable dictionary.
    platform::Value userInfo() const;
    void setUserInfo(platform::Value value);
    // "1.0.0".
    std::string sdkVersion() const;
    void setSdkVersion(std::string value);
    std::string jsfmVersion() const;
    void setJsfmVersion(std::string value);

    // "instanceId:%@ bundleUrl:%@ errorCode:%@ functionName:%@ exception:%@ userInfo:%@ jsfmVersion:%@
    // sdkVersion:%@"; a missing field prints as the empty text.
    std::string description() const;

private:
    mutable std::mutex mutex_;
    std::string instanceId_;
    std::string bundleUrl_;
    std::string errorCode_;
    std::string functionName_;
    std::string exception_;
    platform::Value userInfo_;
    std::string sdkVersion_;
    std::string jsfmVersion_;
};
