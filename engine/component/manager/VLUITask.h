#pragma once
// A UI task: a piece of view work queued on the component thread and run on the main thread in the
// next batch. Tasks are objects with identity; the two batch markers are process-wide tasks that do
// nothing and are recognised by identity alone.

#include <functional>
#include <memory>

class VLUITask {
public:
    explicit VLUITask(std::function<void()> block) : block_(std::move(block)) {}
    void run() const {
        if (block_) {
            block_();
        }
    }

private:
    std::function<void()> block_;
};

using VLUITaskRef = std::shared_ptr<const VLUITask>;

// Opens a batch: tasks queued after it wait until the matching end marker is queued.
const VLUITaskRef& VLPerformUITaskBatchBeginBlock();
// Closes a batch.
const VLUITaskRef& VLPerformUITaskBatchEndBlock();
