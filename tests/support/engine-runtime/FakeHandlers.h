/*
 * Supplies two host handlers whose answers a test controls. Through answers() a handler tells
 * which operations it supports, and the other overrides give the values. Both can be changed by
 * the test while the runtime reads them from another thread, one through a mutex and the other
 * through an atomic.
 */
#pragma once
// Host handlers for runtime tests: a configuration centre answering from a table, and a dark-scheme
// handler whose application answer the test sets.

#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace vltest {

class FakeConfigCenter : public VLConfigCenterProtocol {
public:
    void set(const std::string& key, platform::Value value);
    bool answers(Operation operation) const override { return operation == Operation::ConfigForKey; }
    platform::Value configForKey(const std::string& key, const platform::Value& defaultValue, bool* isDefault) override;

private:
    std::mutex mutex_;
    std::map<std::string, platform::Value> values_;
};

class FakeDarkScheme : public VLDarkSchemeProtocol {
public:
    explicit FakeDarkScheme(bool answersApplication) : answersApplication_(answersApplication) {}
    void setApplicationDark(bool dark) { dark_.store(dark); }

    bool answers(Operation operation) const override {
        // With answersApplication_ false the operation is reported as unsupported, yet
        // isApplicationUsingDarkScheme() would still return the stored flag if called directly.
        return operation == Operation::IsApplicationUsingDarkScheme && answersApplication_;
    }
    bool defaultInvertValueForRootComponent() override { return false; }
    void configureView(const std::shared_ptr<platform::View>&, const std::shared_ptr<VLComponent>&) override {}
    platform::Value getInvertedColorFor(const platform::Value&, int64_t, const platform::Value& defaultColor) override {
        // Hands the default back unchanged, so no colour is inverted here.
        return defaultColor;
    }
    bool isApplicationUsingDarkScheme() override { return dark_.load(); }

private:
    // Fixed at construction; a test needing the other case makes a second handler.
    const bool answersApplication_;
    std::atomic<bool> dark_{false};
};

} // namespace vltest
