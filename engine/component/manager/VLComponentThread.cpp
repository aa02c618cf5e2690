/*
 * Makes one thread on first use and keeps its run loop going. shared() builds the object and puts
 * it in the runtime's slot, and componentThread() creates and starts the thread once for callers
 * on any thread. requestFrame() goes through that thread to reach the display link manager.
 */
#include "engine/component/manager/VLComponentThread.h"

#include "engine/component/manager/VLDisplayLinkManager.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace {

thread_local bool tIsComponentThread = false;

} // namespace

bool VLComponentThread::isCurrent() {
    return tIsComponentThread;
}

const std::shared_ptr<VLComponentThread>& VLComponentThread::shared() {
    // Kept for the process: the thread never ends.
    static platform::Immortal<std::shared_ptr<VLComponentThread>> object(std::make_shared<VLComponentThread>());
    // The flag is spent after the first call, so a slot that is reset later is filled again by
    // install(), not by shared().
    static std::once_flag installed;
    std::call_once(installed, [] { VLComponentThreadInterface::setShared(object.get()); });
    return object.get();
}

void VLComponentThread::install() {
    VLComponentThreadInterface::setShared(shared());
}

std::shared_ptr<platform::Thread> VLComponentThread::componentThread() {
    std::call_once(once_, [this] {
        thread_ = platform::Thread::create([] {
            tIsComponentThread = true;
            // A port keeps the loop waiting while nothing is posted; nothing ever stops it.
            auto loop = platform::RunLoop::current();
            auto port = loop->addPort();
            while (true) {
                loop->run();
            }
        });
        thread_->setName(kThreadName);
        thread_->setQualityOfService(platform::Thread::main()->qualityOfService());
        // Started last, so the name and quality of service are set before the loop runs.
        thread_->start();
    });
    return thread_;
}

void VLComponentThread::requestFrame(std::function<void(double timestamp)> frame) {
    if (!frame) {
        return;
    }
    // The manager is reached inside the block because sharedInstance() adds the link to the
    // current run loop, which has to be this thread's.
    VLPerformBlockOnComponentThread([frame = std::move(frame)]() mutable {
        VLDisplayLinkManager::sharedInstance().requestFrame(std::move(frame));
    });
}
