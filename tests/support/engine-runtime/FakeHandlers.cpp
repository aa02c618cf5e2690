/*
 * Answers configuration lookups from a table the test fills, falling back to the caller's default.
 */
#include "tests/support/engine-runtime/FakeHandlers.h"

namespace vltest {

void FakeConfigCenter::set(const std::string& key, platform::Value value) {
    std::lock_guard<std::mutex> guard(mutex_);
    values_[key] = std::move(value);
}

platform::Value FakeConfigCenter::configForKey(const std::string& key, const platform::Value& defaultValue,
                                               bool* isDefault) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = values_.find(key);
    // Callers may pass null when they don't need the flag. It reports a missing key, so a stored
    // value equal to the default still gives false.
    if (isDefault != nullptr) {
        *isDefault = it == values_.end();
    }
    return it == values_.end() ? defaultValue : it->second;
}

} // namespace vltest
