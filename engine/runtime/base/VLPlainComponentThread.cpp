#include "engine/runtime/base/VLPlainComponentThread.h"

#include "platform/foundation/RunLoop.h"

std::shared_ptr<platform::Thread> VLPlainComponentThread::componentThread() {
    std::call_once(once_, [this] {
        thread_ = platform::Thread::create([] {
            // A port keeps the loop alive while no work is posted; the thread runs for the process.
            auto loop = platform::RunLoop::current();
            auto port = loop->addPort();
            while (true) {
                loop->run();
            }
        });
        thread_->setName(kThreadName);
        thread_->setQualityOfService(platform::Thread::QualityOfService::UserInteractive);
        thread_->start();
    });
    return thread_;
}
