#include "apps/zev-host/PageQuiescence.h"

#include "engine/component/image/VLImageComponent.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace zevhost {

namespace {

// One turn of the main loop of at most `seconds`; true when it ran something.
bool turn(double seconds) {
    auto result = platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                                     platform::Clock::current()->mediaTime() + seconds);
    return result == platform::RunLoop::RunResult::HandledSource;
}

// Whether every image component of the tree has ended its load. The tree is the component thread's:
// the count is made there while the main loop turns; an image's load ends on the main thread. The count
// comes back as a block on the main queue, so the turn that runs it ends the wait at once.
bool imagesLoaded(const std::shared_ptr<VLComponentManager>& manager, std::chrono::steady_clock::time_point limit) {
    auto pending = std::make_shared<int>(-1);
    VLComponentManager::_performBlockOnComponentThread([manager, pending] {
        int count = 0;
        manager->enumerateComponents([&count](const std::shared_ptr<VLComponent>& component, bool*) {
            auto image = std::dynamic_pointer_cast<VLImageComponent>(component);
            count += image && !image->imageDownloadFinish() ? 1 : 0;
        });
        platform::DispatchQueue::main()->async([pending, count] { *pending = count; });
    });
    while (*pending < 0 && std::chrono::steady_clock::now() < limit) {
        turn(0.01);
    }
    return *pending == 0;
}

} // namespace

bool waitPageQuiescent(const std::shared_ptr<VLSDKInstance>& instance, std::chrono::steady_clock::time_point limit) {
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    if (!manager) {
        return true;
    }
    while (!imagesLoaded(manager, limit)) {
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        turn(0.01);
    }
    // The manager is asked before the turn, so that what it hands on meanwhile is in the turn. While it is
    // busy the turn waits for work; once it is quiescent the turn only runs what the main queue already
    // holds, and a turn that finds nothing there ends the wait.
    for (;;) {
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        const bool quiet = manager->isQuiescent();
        if (!turn(quiet ? 0 : 0.005) && quiet) {
            break;
        }
    }
    return true;
}

} // namespace zevhost
