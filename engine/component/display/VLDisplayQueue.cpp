#include "engine/component/display/VLDisplayQueue.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/Semaphore.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::mutex& submitterMutex() {
    static std::mutex mutex;
    return mutex;
}

VLDisplayQueue::Submitter& submitter() {
    static VLDisplayQueue::Submitter value;
    return value;
}

std::atomic<size_t>& inFlight() {
    static std::atomic<size_t> count{0};
    return count;
}

} // namespace

long VLDisplayQueue::concurrentLimit() {
    const long processors = std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
    return std::min(processors, 8L);
}

std::shared_ptr<platform::DispatchQueue> VLDisplayQueue::displayQueue() {
    // Made once and kept for the process, as the renderings of every page share it.
    static platform::Immortal<std::shared_ptr<platform::DispatchQueue>> queue(platform::DispatchQueue::concurrent(
        "com.tarvik.vell.displayQueue", platform::Thread::QualityOfService::UserInitiated));
    return queue.get();
}

platform::Semaphore& VLDisplayQueue::concurrentSemaphore() {
    // VLDisplayConcurrentSemaphore: never destroyed, since drawing threads may still signal it at exit.
    static platform::Immortal<platform::Semaphore> semaphore(concurrentLimit());
    return semaphore.get();
}

void VLDisplayQueue::addBlock(Block block) {
    if (!block) {
        return;
    }
    Submitter custom;
    {
        std::lock_guard<std::mutex> lock(submitterMutex());
        custom = submitter();
    }
    inFlight().fetch_add(1);
    auto work = [block = std::move(block)] {
        platform::Semaphore& slots = concurrentSemaphore();
        slots.wait();
        block();
        slots.signal();
        // After the block: what it posted to the main thread is there before the count drops.
        inFlight().fetch_sub(1);
    };
    if (custom) {
        custom(std::move(work));
        return;
    }
    displayQueue()->async(std::move(work));
}

size_t VLDisplayQueue::renderingsInFlight() {
    return inFlight().load();
}

void VLDisplayQueue::setSubmitterForTesting(Submitter value) {
    std::lock_guard<std::mutex> lock(submitterMutex());
    submitter() = std::move(value);
}
