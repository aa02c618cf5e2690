#include "worker/gray/GrayParts.h"

#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

void addGrayParts(WorkerParts& parts) {
    // A context's check waits until no check runs, looking once a second, and takes the flag in
    // the same step it sees it free, so two waiting checks never start together.
    parts.handleGray = [](ServiceWorker& sw, const std::string& userId) {
        std::shared_ptr<ServiceWorker> self = sw.shared_from_this();
        Go("sw-gray", [self, userId] {
            for (int idle = 0; !self->grayHandleStatus().compare_exchange_strong(idle, 1); idle = 0) {
                SleepFor(std::chrono::seconds(1));
            }
            // A check that ran freed the flag as it ended, and a check waiting here may hold it
            // by now: only a check that stopped before it ran (no rules URL) leaves it to us.
            if (!self->HandleGray(userId, 1)) {
                self->grayHandleStatus().store(0);
            }
        });
    };
    auto inner = parts.newCentral;
    parts.newCentral = [inner](ServiceWorker& sw) -> std::shared_ptr<CentralLink> {
        CentralHooks hooks = centralHooks();
        std::weak_ptr<ServiceWorker> weak = sw.weak_from_this();
        hooks.startGrayCheck = [weak](const std::shared_ptr<Central>& central, const std::string& uid) {
            std::weak_ptr<Central> record = central;
            Go("sw-gray-startup", [weak, record, uid] {
                // The check reads the central configuration through the worker, which installs
                // the record only once NewCentral has returned. A worker that holds another record
                // already (a hook left from an earlier worker) runs nothing.
                PollUntilDone([&] {
                    std::shared_ptr<ServiceWorker> worker = weak.lock();
                    return !worker || worker->central() != nullptr;
                });
                std::shared_ptr<ServiceWorker> worker = weak.lock();
                std::shared_ptr<Central> c = record.lock();
                if (worker && c && worker->central() == c) {
                    worker->HandleGray(uid, 0);
                }
            });
        };
        setCentralHooks(hooks);
        return inner ? inner(sw) : nullptr;
    };
}

} // namespace worker
