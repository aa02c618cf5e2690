/*
 * Slots nest on each thread as a stack linked by previous_; answer() consults only the innermost
 * one, sharing the bytes if it accepts and copying them otherwise, so slots must end in reverse
 * order on their own thread.
 */
#include "worker/proxy/SharedBodySlot.h"

namespace worker {

namespace {

thread_local SharedBodySlot* tSlot = nullptr;
thread_local bool tAccept = false;

} // namespace

SharedBodySlot::SharedBodySlot(bool accept) : previous_(tSlot), previousAccept_(tAccept) {
    tSlot = this;
    tAccept = accept;
}

SharedBodySlot::~SharedBodySlot() {
    tSlot = previous_;
    tAccept = previousAccept_;
}

std::shared_ptr<const Bytes> SharedBodySlot::take() {
    return std::move(body_);
}

void SharedBodySlot::answer(httplib::Response& res, std::shared_ptr<const Bytes> bytes) {
    if (tSlot && tAccept) {
        res.body.clear();
        tSlot->body_ = std::move(bytes);
        return;
    }
    res.body.assign(AsText(*bytes));
}

} // namespace worker
