#pragma once
// An extension reachable from the script global "extendCallNative": it checks the whole parameter
// dictionary, then carries the call out.

#include "platform/foundation/Value.h"

class VLExtendCallNativeProtocol {
public:
    static constexpr const char* kProtocolName = "VLExtendCallNativeProtocol";

    virtual ~VLExtendCallNativeProtocol() = default;
    virtual bool checkParameters(const platform::Value& parameters) = 0;
    virtual platform::Value excuteCallNative(const platform::Value& parameters) = 0;
};
