#pragma once
// The page module "clipboard": writes and reads the text of the system's general pasteboard, on the
// main thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

class VLClipboardModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table);

    bool answers(Operation operation) const override {
        return operation == Operation::TargetExecuteThread || VLModuleProtocol::answers(operation);
    }
    std::shared_ptr<platform::Thread> targetExecuteThread() override { return platform::Thread::main(); }

    // A missing text sets the empty text.
    void setString(platform::Value text);
    // Answers once with {"data": the text or "", "result": "success" | "fail"} (a call without a callback
    // gets one that answers nothing).
    void getString(VLModuleCallback callback);
};
