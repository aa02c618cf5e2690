#include "engine/component/base/VLPublishedValue.h"

#include "platform/foundation/Immortal.h"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One per reading thread: the slot the thread is copying, if any. Marks are linked once and never
// unlinked; a thread that ends leaves its mark to the next thread that starts reading.
struct HazardMark {
    std::atomic<const void*> slot{nullptr};
    std::atomic<bool> taken{false};
    // Set before the mark is linked and never changed.
    HazardMark* next = nullptr;
};

struct Marks {
    std::mutex mutex;
    std::vector<std::unique_ptr<HazardMark>> owned;
    std::atomic<HazardMark*> head{nullptr};
};

Marks& marks() {
    // Threads may still read while static destructors run.
    static platform::Immortal<Marks> instance;
    return instance.get();
}

HazardMark* takeMark() {
    Marks& all = marks();
    for (HazardMark* mark = all.head.load(std::memory_order_acquire); mark != nullptr; mark = mark->next) {
        bool expected = false;
        if (!mark->taken.load(std::memory_order_relaxed) &&
            mark->taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            return mark;
        }
    }
    std::lock_guard<std::mutex> lock(all.mutex);
    auto made = std::make_unique<HazardMark>();
    made->taken.store(true, std::memory_order_relaxed);
    made->next = all.head.load(std::memory_order_relaxed);
    HazardMark* mark = made.get();
    all.owned.push_back(std::move(made));
    all.head.store(mark, std::memory_order_release);
    return mark;
}

void giveBack(HazardMark* mark) {
    mark->slot.store(nullptr, std::memory_order_release);
    mark->taken.store(false, std::memory_order_release);
}

// The fast path reads a plain pointer; the owner with the destructor is touched only on a thread's first
// read, and gives the mark back when the thread ends.
thread_local HazardMark* tMark = nullptr;
thread_local bool tEnded = false;
struct ThreadMark {
    HazardMark* mark = nullptr;
    ~ThreadMark() {
        if (mark != nullptr) {
            tMark = nullptr;
            tEnded = true;
            giveBack(mark);
        }
    }
};
thread_local ThreadMark tOwner;

// The thread's mark, or (for reads from destructors running after the thread's own mark was given back)
// a mark taken for this one read.
class MarkInUse {
public:
    MarkInUse() : mark_(tMark) {
        if (mark_ == nullptr) {
            mark_ = takeMark();
            if (!tEnded) {
                tOwner.mark = mark_;
                tMark = mark_;
            } else {
                temporary_ = true;
            }
        }
    }
    ~MarkInUse() {
        if (temporary_) {
            giveBack(mark_);
        } else {
            mark_->slot.store(nullptr, std::memory_order_release);
        }
    }
    MarkInUse(const MarkInUse&) = delete;
    MarkInUse& operator=(const MarkInUse&) = delete;

    HazardMark& operator*() const { return *mark_; }

private:
    HazardMark* mark_;
    bool temporary_ = false;
};

} // namespace

bool VLPublishedValue::isMarked(const Slot* slot) {
    for (HazardMark* mark = marks().head.load(std::memory_order_acquire); mark != nullptr; mark = mark->next) {
        if (mark->slot.load(std::memory_order_seq_cst) == slot) {
            return true;
        }
    }
    return false;
}

size_t VLPublishedValue::markCountForTesting() {
    size_t count = 0;
    for (HazardMark* mark = marks().head.load(std::memory_order_acquire); mark != nullptr; mark = mark->next) {
        ++count;
    }
    return count;
}

platform::Value VLPublishedValue::load() const {
    MarkInUse mark;
    const Slot* slot = current_.load(std::memory_order_acquire);
    // The mark is set before the slot is checked again: a writer that then looks at the marks sees it, and
    // one that looked earlier had already published another slot, which the second reading catches.
    while (true) {
        (*mark).slot.store(slot, std::memory_order_seq_cst);
        const Slot* again = current_.load(std::memory_order_seq_cst);
        if (again == slot) {
            break;
        }
        slot = again;
    }
    // The mark is cleared when `mark` goes, after the copy (also if the copy throws).
    return slot->value;
}

platform::Value VLPublishedValue::store(platform::Value next) {
    const size_t index = currentIndex();
    Slot& target = slots_[1 - index];
    Slot& previous = slots_[index];
    // The other slot still holds an older value only when a reader was copying it at the last change.
    while (isMarked(&target)) {
        std::this_thread::yield();
    }
    platform::Value older = std::exchange(target.value, std::move(next));
    current_.store(&target, std::memory_order_seq_cst);
    if (isMarked(&previous)) {
        return platform::Value();
    }
    return std::exchange(previous.value, platform::Value());
}
