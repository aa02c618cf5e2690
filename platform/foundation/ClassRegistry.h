#pragma once
// Class name to factory: the system's look-up of a class by its name. One registry per base type; any
// thread may register and create. An unknown name makes nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

template <typename Base> class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Base>()>;

    static ClassRegistry& shared() {
        static ClassRegistry registry;
        return registry;
    }

    // Registers (or replaces) the factory of a name.
    void registerClass(const std::string& name, Factory factory) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (factory) {
            factories_[name] = std::move(factory);
        } else {
            factories_.erase(name);
        }
        generation_.fetch_add(1, std::memory_order_release);
    }
    template <typename Derived> void registerClass(const std::string& name) {
        registerClass(name, [] { return std::static_pointer_cast<Base>(std::make_shared<Derived>()); });
    }

    bool contains(const std::string& name) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return factories_.count(name) != 0;
    }

    // A new object of the named class, or null when the name is unknown. The factory runs without the
    // registry's lock, so it may use the registry.
    std::shared_ptr<Base> create(const std::string& name) const {
        Factory factory;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            auto it = factories_.find(name);
            if (it == factories_.end()) {
                return nullptr;
            }
            factory = it->second;
        }
        return factory();
    }

    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> all;
        for (const auto& entry : factories_) {
            all.push_back(entry.first);
        }
        return all;
    }

    // Changes with every registration: what a caller looked up under an earlier count may be stale.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    std::atomic<uint64_t> generation_{0};
    std::map<std::string, Factory> factories_;
};

} // namespace platform
