#pragma once
// The base of script modules: a module may name the queue or the thread its asynchronous methods run on
// (both optional), and is told the page instance that owns it (held weakly).

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"

#include <memory>

class VLModuleProtocol : public virtual VLObject {
public:
    enum class Operation { TargetExecuteQueue, TargetExecuteThread, VellInstance };

    virtual bool answers(Operation operation) const { return operation == Operation::VellInstance; }
    // Optional: the queue for asynchronous methods (none: the main queue).
    virtual std::shared_ptr<platform::DispatchQueue> targetExecuteQueue() { return nullptr; }
    // Optional: the thread for asynchronous methods (none: the main thread).
    virtual std::shared_ptr<platform::Thread> targetExecuteThread() { return nullptr; }

    std::shared_ptr<VLSDKInstance> vellInstance() const { return vellInstance_.lock(); }
    void setVellInstance(const std::shared_ptr<VLSDKInstance>& instance) { vellInstance_ = instance; }

private:
    std::weak_ptr<VLSDKInstance> vellInstance_;
};
