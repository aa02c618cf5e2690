#pragma once
// An in-memory cache of values by key with a total-cost and a count limit: adding past a limit evicts the
// least recently used entries first. Every cache empties itself when the memory-warning notification is
// posted. Safe to use from any thread.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class Cache {
public:
    // Posted (by the ui part) when the system is short of memory.
    static constexpr const char* kMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

    Cache();
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // 0 means no limit (the default for both).
    void setTotalCostLimit(size_t limit);
    void setCountLimit(size_t limit);
    size_t totalCostLimit() const;
    size_t countLimit() const;

    // The value, or nil; a hit makes the entry the most recently used.
    Value objectForKey(std::string_view key);
    // Adds or replaces the entry, then evicts until both limits hold again. An entry whose cost alone is
    // over the cost limit is not kept.
    void setObject(const Value& value, std::string_view key, size_t cost = 0);
    void removeObjectForKey(std::string_view key);
    void removeAllObjects();

    size_t count() const;
    size_t totalCost() const;

private:
    struct Entry {
        std::string key;
        Value value;
        size_t cost;
    };
    struct State {
        std::mutex mutex;
        std::list<Entry> entries; // most recently used first
        std::unordered_map<std::string, std::list<Entry>::iterator> index;
        size_t totalCost = 0;
        size_t costLimit = 0;
        size_t countLimit = 0;

        // With the mutex held; the entries let go move to `released`, so that their values are destroyed
        // after the lock is let go (a value's destructor may run anything).
        void evict(std::list<Entry>& released);
        void clear(std::list<Entry>& released);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<NotificationCenter::Token> observer_;
};

} // namespace platform
