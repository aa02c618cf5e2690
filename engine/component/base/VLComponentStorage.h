#pragma once
// Where components and their style records live. Pages make and drop components by the thousand, each
// one block of a few kilobytes and a record of a few hundred bytes; the general allocator serves blocks
// made in such bursts on its slow path (sorting and merging free chunks first), so the blocks of dropped
// ones are kept by size and handed to the next ones.
// Blocks are taken on the component thread and often given back on the main thread: the store is locked.

#include <cstddef>
#include <memory>
#include <new>

class VLComponentStorage {
public:
    // A block of at least `bytes`, aligned as operator new aligns.
    static void* allocate(size_t bytes);
    // Gives back a block that allocate handed out for the same byte count.
    static void deallocate(void* block, size_t bytes);
    // The same for the small objects each component makes and drops with it (its display counter, the UI
    // tasks made for it): sizes up to 256 bytes in steps of 16, larger ones from the general allocator.
    static void* allocateSmall(size_t bytes);
    static void deallocateSmall(void* block, size_t bytes);
};

// The allocator of components' shared blocks (object and counts together).
template <typename T> struct VLComponentAllocator {
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    VLComponentAllocator() = default;
    template <typename U> VLComponentAllocator(const VLComponentAllocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(VLComponentStorage::allocate(count * sizeof(T))); }
    void deallocate(T* block, size_t count) { VLComponentStorage::deallocate(block, count * sizeof(T)); }

    template <typename U> bool operator==(const VLComponentAllocator<U>&) const { return true; }
};

// The allocator of the small shared blocks made per component (object and counts together).
template <typename T> struct VLSmallBlockAllocator {
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    VLSmallBlockAllocator() = default;
    template <typename U> VLSmallBlockAllocator(const VLSmallBlockAllocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(VLComponentStorage::allocateSmall(count * sizeof(T))); }
    void deallocate(T* block, size_t count) { VLComponentStorage::deallocateSmall(block, count * sizeof(T)); }

    template <typename U> bool operator==(const VLSmallBlockAllocator<U>&) const { return true; }
};
