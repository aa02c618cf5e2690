#include "apps/zev-host/PageSettle.h"

#include "apps/zev-host/PageQuiescence.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <optional>

namespace zevhost {

namespace {

// The least a wait for script work due turns the main loop: a timer whose date has come may not have
// fired yet on the script's thread.
constexpr double kLeastWait = 0.001;

// One turn of the main loop of at most `seconds`; true when it ran something.
bool turn(double seconds) {
    auto result = platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                                     platform::Clock::current()->mediaTime() + seconds);
    return result == platform::RunLoop::RunResult::HandledSource;
}

// An answer from another thread, delivered as a block on the main queue: the turn that runs it ends the
// wait, and nothing of the wait is left queued to make a later turn look busy.
struct Answer {
    bool done = false;
    std::optional<double> date;
};

void answer(const std::shared_ptr<Answer>& answer, std::optional<double> date) {
    platform::DispatchQueue::main()->async([answer, date] {
        answer->date = date;
        answer->done = true;
    });
}

bool await(const Answer& answer, std::chrono::steady_clock::time_point limit) {
    while (!answer.done) {
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        turn(0.05);
    }
    return true;
}

// The media time at which the page's script next has work due (none: nothing waits), asked on its
// script thread after the work posted there before. The answer comes back through the component thread,
// so that what the script handed on before it is in the manager's queue or done by then. False when
// limit came first.
bool nextScriptWork(const std::string& instanceId, std::chrono::steady_clock::time_point limit,
                    std::optional<double>& date) {
    std::shared_ptr<VLBridgeManager> bridge = VLSDKManager::bridgeMgr();
    if (!bridge) {
        date.reset();
        return true;
    }
    auto answered = std::make_shared<Answer>();
    bridge->nextScriptWorkDate(instanceId, [answered](std::optional<double> next) {
        VLComponentManager::_performBlockOnComponentThread([answered, next] { answer(answered, next); });
    });
    if (!await(*answered, limit)) {
        return false;
    }
    date = answered->date;
    return true;
}

} // namespace

bool waitPageSettled(const std::shared_ptr<VLSDKInstance>& instance, std::chrono::milliseconds settle,
                     std::chrono::steady_clock::time_point limit) {
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    if (!manager) {
        return true;
    }
    const double settleSeconds = std::chrono::duration<double>(settle).count();
    for (;;) {
        if (!waitPageQuiescent(instance, limit)) {
            return false;
        }
        // Asked once the page is quiescent: the events its components sent to the script before are
        // handled on the script's thread ahead of the question, with the timers they set.
        std::optional<double> due;
        if (!nextScriptWork(instance->instanceId(), limit, due)) {
            return false;
        }
        const double now = platform::Clock::current()->mediaTime();
        if (!due || *due > now + settleSeconds) {
            // Whatever the script handed on before its answer has reached the manager by now.
            if (manager->isQuiescent() && !turn(0)) {
                return true;
            }
            continue;
        }
        // Script work is due within the settle time: the loop turns until it is, then waits again.
        const double until = std::max(*due, now + kLeastWait);
        for (double left = until - now; left > 0; left = until - platform::Clock::current()->mediaTime()) {
            const double toLimit = std::chrono::duration<double>(limit - std::chrono::steady_clock::now()).count();
            if (toLimit <= 0) {
                return false;
            }
            turn(std::min(left, toLimit));
        }
    }
}

} // namespace zevhost
