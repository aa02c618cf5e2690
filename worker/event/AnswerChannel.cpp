/*
 * Hands one value at a time from sender to receiver: the sender posts it, the receiver marks it
 * taken, and the sender then clears both flags for the next one.
 */
#include "worker/event/AnswerChannel.h"

namespace worker {

bool AnswerChannel::Send(int value) {
    std::unique_lock lock(mutex_);
    // One offer at a time: a second sender waits for the first to be taken or refused.
    cv_.wait(lock, [&] { return closed_ || !offered_; });
    if (closed_) {
        return false;
    }
    offered_ = true;
    taken_ = false;
    value_ = value;
    cv_.notify_all();
    cv_.wait(lock, [&] { return taken_ || closed_; });
    // Read before the flags are cleared; a value taken just before Close still counts as
    // delivered.
    bool delivered = taken_;
    offered_ = false;
    taken_ = false;
    cv_.notify_all();
    return delivered;
}

std::optional<int> AnswerChannel::Receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_ || (offered_ && !taken_); });
    if (offered_ && !taken_) {
        taken_ = true;
        cv_.notify_all();
        return value_;
    }
    return std::nullopt;
}

void AnswerChannel::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

bool AnswerChannel::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace worker
