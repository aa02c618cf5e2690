/*
 * Appends call lines under a lock and hands out copies, so tests can read while calls still
 * arrive.
 */
#include "tests/support/engine-runtime/FakeCustomPageBridge.h"

namespace vltest {

void FakeCustomPageBridge::record(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> FakeCustomPageBridge::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

} // namespace vltest
