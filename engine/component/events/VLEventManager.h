#pragma once
// The shared object that asks a page script a question synchronously: whether a component's
// "stopPropagation" listener stops a touch. The question is posted to the page's bridge thread, where the
// bridge manager's result form runs inline, and the asking (main) thread waits on a platform semaphore for
// at most kStopPropagationTimeout seconds of the platform clock: a script that does not answer in time,
// or answers nothing, does not stop the touch, and the main thread is never held longer than that.

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VLEventManager {
public:
    // The longest the main thread waits for the script's answer, in seconds of the platform clock.
    static constexpr double kStopPropagationTimeout = 0.5;

    static std::shared_ptr<VLEventManager> sharedManager();

    // True when the text of the script's result is "true".
    bool stopPropagation(const std::string& instanceId, const std::string& ref, const std::string& type,
                         const platform::Value& params);
};
