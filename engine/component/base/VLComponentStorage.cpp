#include "engine/component/base/VLComponentStorage.h"

#include "platform/foundation/Immortal.h"

#include <mutex>
#include <vector>

namespace {

// Sizes are rounded up to steps of 256 bytes; blocks past the largest class go to the general allocator.
constexpr size_t kStep = 256;
constexpr size_t kClasses = 64;
// Kept blocks per class: enough for a large page's components between two pages, bounded so that a
// burst does not pin its memory for good.
constexpr size_t kKeptPerClass = 4096;

struct Store {
    std::mutex mutex;
    std::vector<void*> kept[kClasses];
};

[[maybe_unused]] Store& store() {
    // Components may still be dropped while static destructors run.
    static platform::Immortal<Store> instance;
    return instance.get();
}

// Small blocks: steps of 16 bytes up to 256 (classes 1 to 16), in a store of their own.
constexpr size_t kSmallStep = 16;
constexpr size_t kSmallClasses = 17;

[[maybe_unused]] Store& smallStore() {
    static platform::Immortal<Store> instance;
    return instance.get();
}

size_t classOf(size_t bytes) {
    return (bytes + kStep - 1) / kStep;
}

// A kept block of the class, or null when the store has none (or the address sanitizer watches: it sees
// every block come and go, and a kept block would hide a late use).
[[maybe_unused]] void* takeKept(Store& s, size_t index) {
#if !defined(__SANITIZE_ADDRESS__)
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.kept[index].empty()) {
        void* block = s.kept[index].back();
        s.kept[index].pop_back();
        return block;
    }
#endif
    return nullptr;
}

// Whether the store kept the block for the next one of its class.
[[maybe_unused]] bool keep(Store& s, size_t index, void* block) {
#if !defined(__SANITIZE_ADDRESS__)
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.kept[index].size() < kKeptPerClass) {
        s.kept[index].push_back(block);
        return true;
    }
#endif
    return false;
}

} // namespace

void* VLComponentStorage::allocate(size_t bytes) {
    const size_t index = classOf(bytes);
    if (index >= kClasses) {
        return ::operator new(bytes);
    }
    if (void* block = takeKept(store(), index)) {
        return block;
    }
    return ::operator new(index* kStep);
}

void VLComponentStorage::deallocate(void* block, size_t bytes) {
    if (block == nullptr) {
        return;
    }
    const size_t index = classOf(bytes);
    if (index < kClasses && keep(store(), index, block)) {
        return;
    }
    ::operator delete(block);
}

void* VLComponentStorage::allocateSmall(size_t bytes) {
    const size_t index = (bytes + kSmallStep - 1) / kSmallStep;
    if (index == 0 || index >= kSmallClasses) {
        return ::operator new(bytes);
    }
    if (void* block = takeKept(smallStore(), index)) {
        return block;
    }
    return ::operator new(index* kSmallStep);
}

void VLComponentStorage::deallocateSmall(void* block, size_t bytes) {
    if (block == nullptr) {
        return;
    }
    const size_t index = (bytes + kSmallStep - 1) / kSmallStep;
    if (index != 0 && index < kSmallClasses && keep(smallStore(), index, block)) {
        return;
    }
    ::operator delete(block);
}
