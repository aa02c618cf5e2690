// When a quiescent page-engine page has settled: none of its script's timers or animation frames is due
// soon. A page that changes its state from a short timer is composited after the change, not before.
#pragma once

#include <chrono>
#include <memory>

class VLSDKInstance;

namespace zevhost {

// Turns the main loop until the page is quiescent (see waitPageQuiescent) and, asked after that, its
// script has no timer (its own, or one of the framework's, which belong to no page) and no animation frame
// due within `settle`. Script work due sooner is waited for, and the page's quiescence after it. True at
// once for no instance or one without a component manager; false when limit came first (a page that keeps
// asking for frames or runs a short interval is not settled before it).
bool waitPageSettled(const std::shared_ptr<VLSDKInstance>& instance, std::chrono::milliseconds settle,
                     std::chrono::steady_clock::time_point limit);

} // namespace zevhost
