#pragma once
// How a scripted device answers: once, on the queue the caller's platform names, after the delay the script
// sets in seconds of the platform clock (0 or less: the next turn of that queue, never inline).

#include "platform/foundation/DispatchQueue.h"

#include <memory>

namespace platform {

void answerLater(const std::shared_ptr<DispatchQueue>& queue, double delay, DispatchQueue::Block block);

} // namespace platform
