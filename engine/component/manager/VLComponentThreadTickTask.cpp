/*
 * Builds a periodic task through its setters, so a tick count of 0 passed to the factory is stored
 * as 1.
 */
#include "engine/component/manager/VLComponentThreadTickTask.h"

std::shared_ptr<VLComponentThreadTickTask> VLComponentThreadTickTask::taskWithBlock(std::function<void()> block,
                                                                                    uint64_t tickCount) {
    auto task = std::make_shared<VLComponentThreadTickTask>();
    task->setBlock(std::move(block));
    task->setDisplayTickCount(tickCount);
    return task;
}
