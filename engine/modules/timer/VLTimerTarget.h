#pragma once
// What a "timer" module timer calls when it fires: it answers the script's callback into its page (held
// weakly, so a timer never keeps a closed page alive), keeping the callback alive for repeating timers.

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class VLTimerTarget {
public:
    // Stores the three fields and, while the page's script has not signalled create-finish, counts the
    // timer for the page's first screen.
    VLTimerTarget(std::string callbackID, bool shouldRepeat, const std::shared_ptr<VLSDKInstance>& vellInstance);

    // The timer's action: the page's background count (as checkExcuteInBack counts), then the answer (no instance id
    // once the page is gone), keep-alive equal to shouldRepeat.
    void trigger();

    // While the live instance of that id is in state 101, 103 or 106 (hidden, in the background or being
    // destroyed), one more timer ran in the background: "vlTimerInBackCount" of its performance record.
    static void checkExcuteInBack(const std::string& instanceId);

    const std::string& callbackID() const { return callbackID_; }
    bool shouldRepeat() const { return shouldRepeat_; }
    std::shared_ptr<VLSDKInstance> vellInstance() const { return vellInstance_.lock(); }

private:
    const std::string callbackID_;
    std::weak_ptr<VLSDKInstance> vellInstance_;
    const bool shouldRepeat_;
};
