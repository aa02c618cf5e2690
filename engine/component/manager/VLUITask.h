#pragma once
// A UI task: a piece of view work queued on the component thread and run on the main thread in the
// next batch. Tasks are objects with identity; the two batch markers are process-wide tasks that do
// nothing and are recognised by identity alone.

#include "engine/component/base/VLComponentStorage.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class VLUITask {
public:
    virtual ~VLUITask() = default;
    virtual void run() const = 0;

    // A task running the callable; the task and the callable share one allocation.
    template <typename F> static std::shared_ptr<const VLUITask> make(F&& block);
};

template <typename F> class VLBlockUITask final : public VLUITask {
public:
    explicit VLBlockUITask(F block) : block_(std::move(block)) {}
    void run() const override {
        if constexpr (std::is_same_v<F, std::function<void()>>) {
            if (!block_) {
                return;
            }
        }
        block_();
    }

private:
    F block_;
};

template <typename F> std::shared_ptr<const VLUITask> VLUITask::make(F&& block) {
    // Tasks are made by the thousand on the component thread and dropped on the main thread once run:
    // their blocks are kept for the next ones.
    using Task = const VLBlockUITask<std::decay_t<F>>;
    return std::allocate_shared<Task>(VLSmallBlockAllocator<std::remove_const_t<Task>>(), std::forward<F>(block));
}

using VLUITaskRef = std::shared_ptr<const VLUITask>;

// Opens a batch: tasks queued after it wait until the matching end marker is queued.
const VLUITaskRef& VLPerformUITaskBatchBeginBlock();
// Closes a batch.
const VLUITaskRef& VLPerformUITaskBatchEndBlock();
