#pragma once
// The host's script-exception handler: it receives every finished exception record.

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <memory>

class VLJSExceptionProtocol {
public:
    static constexpr const char* kProtocolName = "VLJSExceptionProtocol";
    enum class Operation { OnJSException };

    virtual ~VLJSExceptionProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // Optional: one exception record.
    virtual void onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) { (void)exception; }
};
