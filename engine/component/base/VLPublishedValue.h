#pragma once
// A value that one writer at a time replaces and any thread reads without a lock. Readers of a
// component's styles (layout, views, scripts, other threads) far outnumber the changes, and a lock taken
// for each read made every reader and the writer meet on the lock's and the value's cache lines.
//
// The value lives in one of two slots; a change fills the slot that is not current and publishes it. A
// reader announces the slot it is about to copy in its thread's hazard mark and checks that the slot is
// still current, so the writer never refills or empties a slot while a reader copies it. Readers never
// wait; a writer that finds the other slot still being copied waits for that copy (a few instructions,
// longer only when the reader's thread is descheduled there).

#include "platform/foundation/Value.h"

#include <atomic>

class VLPublishedValue {
public:
    VLPublishedValue() = default;
    VLPublishedValue(const VLPublishedValue&) = delete;
    VLPublishedValue& operator=(const VLPublishedValue&) = delete;

    // A copy of the current value (any thread, no lock).
    platform::Value load() const;
    // The current value, for the writer: only while no other thread can change it.
    const platform::Value& current() const { return slots_[currentIndex()].value; }
    // Publishes `next` (writers are serialised by their owner). The value it replaced is handed back when
    // no reader holds its slot any more, so that the caller releases it outside its own lock; otherwise
    // that slot keeps it until the next change, and the nil value is handed back.
    platform::Value store(platform::Value next);
    // How many hazard marks exist (one per thread reading at the same time), for tests.
    static size_t markCountForTesting();

private:
    struct Slot {
        platform::Value value;
    };
    size_t currentIndex() const { return current_.load(std::memory_order_relaxed) == &slots_[0] ? 0 : 1; }
    // Whether some reader's hazard mark names the slot.
    static bool isMarked(const Slot* slot);

    Slot slots_[2];
    std::atomic<const Slot*> current_{&slots_[0]};
};
