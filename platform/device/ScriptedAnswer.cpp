/*
 * Queues the block on either path; a NaN delay fails the comparison and goes to async.
 */
#include "platform/device/ScriptedAnswer.h"

namespace platform {

void answerLater(const std::shared_ptr<DispatchQueue>& queue, double delay, DispatchQueue::Block block) {
    if (delay > 0) {
        queue->after(delay, std::move(block));
    } else {
        queue->async(std::move(block));
    }
}

} // namespace platform
