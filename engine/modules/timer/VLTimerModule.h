#pragma once
// The page module "timer": one-shot and repeating timers on the main run loop (in the common modes, so
// they also fire while the user scrolls), known by the script's callback id. Bad intervals are reported
// once per page to the engine's exception reporting (-9402 for NaN, -9403 for a repeat under 100 ms).
//
// A callback id may be scheduled again while its first timer still runs: both timers are kept under the
// id, so both fire and one clear (or the module's end) stops both; none runs on out of reach.
//
// Threads: the methods run on the main thread and the timers fire there; the table is main-thread only.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Timer;
}
class VLTimerTarget;

class VLTimerModule : public VLModuleProtocol {
public:
    // The table is pruned of timers that no longer run once it holds this many callback ids.
    static constexpr size_t kPruneThreshold = 31;
    // Repeats under this period (milliseconds) are reported.
    static constexpr double kShortRepeatMilliseconds = 100;

    static void vl_exports(VLExportTable& table);

    VLTimerModule() = default;
    // Stops every timer the module scheduled.
    ~VLTimerModule() override;

    void setTimeout(std::string callbackID, double milliseconds);
    void clearTimeout(std::string callbackID);
    void setInterval(std::string callbackID, double milliseconds);
    void clearInterval(std::string callbackID);

    // The common entry of the two set methods.
    void createTimerWithCallback(const std::string& callbackID, double milliseconds, bool shouldRepeat);
    // Checks the interval, schedules the timer calling the target's action and records it.
    void createTimerWithCallback(const std::string& callbackID, double milliseconds,
                                 const std::shared_ptr<VLTimerTarget>& target, bool shouldRepeat);

    // The recorded timers by callback id (more than one when an id was scheduled again while running).
    const std::map<std::string, std::vector<std::shared_ptr<platform::Timer>>>& timers() const { return timers_; }

private:
    void clearTimer(const std::string& callbackID);
    std::string instanceId() const;

    bool timeoutNANReported_ = false;
    bool timeoutRepeatReported_ = false;
    std::map<std::string, std::vector<std::shared_ptr<platform::Timer>>> timers_;
    // One-shot timers that fired since the last prune (counted by the timers, main thread).
    std::shared_ptr<size_t> firedOneShots_ = std::make_shared<size_t>(0);
};
