#pragma once
// The drawing queue shared by every page: asynchronous renderings of components run on one concurrent
// queue, at most min(active processors, 8) at a time across the process, bounded by a counting
// semaphore so that drawing never occupies more than eight processors.

#include "platform/foundation/DispatchQueue.h"

#include <functional>
#include <memory>

namespace platform {
class Semaphore;
}

class VLDisplayQueue {
public:
    using Block = std::function<void()>;
    // Where submitted work goes instead of the drawing queue (tests hold renderings and release them in
    // the order they choose). None restores the drawing queue.
    using Submitter = std::function<void(Block)>;

    VLDisplayQueue() = delete;

    // "com.tarvik.vell.displayQueue": concurrent, targeting the high-priority global queue.
    static std::shared_ptr<platform::DispatchQueue> displayQueue();
    // The semaphore bounding concurrent renderings; its count starts at min(active processors, 8).
    static platform::Semaphore& concurrentSemaphore();
    static long concurrentLimit();
    // Queues the block; the submitted work waits for a drawing slot, runs the block and frees the slot.
    static void addBlock(Block block);
    // Renderings queued or running, across every page.
    static size_t renderingsInFlight();

    static void setSubmitterForTesting(Submitter submitter);
};
