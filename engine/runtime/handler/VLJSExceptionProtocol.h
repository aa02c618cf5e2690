#pragma once
// The host's script-exception handler: it receives every finished exception record, and the page's
// run-time checks (a page rendered without a name).

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <memory>

class VLJSExceptionProtocol {
public:
    static constexpr const char* kProtocolName = "VLJSExceptionProtocol";
    enum class Operation { OnJSException, OnRuntimeCheckException };

    virtual ~VLJSExceptionProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // Optional: one exception record.
    virtual void onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) { (void)exception; }
    // Optional: a check of the page's set-up failed.
    virtual void onRuntimeCheckException(const std::shared_ptr<VLJSExceptionInfo>& exception) { (void)exception; }
};
