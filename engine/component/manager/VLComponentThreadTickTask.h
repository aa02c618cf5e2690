#pragma once
// A periodic task of a component manager, run on the display ticks whose count is a multiple of its
// own count.

#include <cstdint>
#include <functional>
#include <memory>

class VLComponentThreadTickTask {
public:
    static std::shared_ptr<VLComponentThreadTickTask> taskWithBlock(std::function<void()> block, uint64_t tickCount);

    // Never below 1.
    uint64_t displayTickCount() const { return displayTickCount_; }
    void setDisplayTickCount(uint64_t count) { displayTickCount_ = count < 1 ? 1 : count; }
    const std::function<void()>& block() const { return block_; }
    void setBlock(std::function<void()> block) { block_ = std::move(block); }

private:
    uint64_t displayTickCount_ = 1;
    std::function<void()> block_;
};
