/*
 * Keeps values in a list ordered by last use, with an index from key to list position, both in a
 * state guarded by one mutex. Reads move an entry to the front, and eviction takes from the back.
 * The list, the index and totalCost have to change together. Removed entries are spliced into a
 * local list that is destroyed after the mutex is released.
 */
#include "platform/foundation/Cache.h"

namespace platform {

Cache::Cache() : state_(std::make_shared<State>()) {
    // The handler holds only a weak reference, so the notification center does not keep the state
    // alive. Once locked, the state lives until the handler ends, even if the cache is destroyed
    // meanwhile.
    std::weak_ptr<State> weak = state_;
    observer_ = NotificationCenter::defaultCenter().addObserver(kMemoryWarningNotification, Value(),
                                                                [weak](const Notification&) {
                                                                    if (auto state = weak.lock()) {
                                                                        std::list<Entry> released;
                                                                        std::lock_guard lock(state->mutex);
                                                                        state->clear(released);
                                                                    }
                                                                });
}

Cache::~Cache() {
    NotificationCenter::defaultCenter().removeObserver(observer_);
}

void Cache::State::clear(std::list<Entry>& released) {
    // Splicing moves the nodes without copying or destroying a value.
    released.splice(released.end(), entries);
    index.clear();
    totalCost = 0;
}

void Cache::State::evict(std::list<Entry>& released) {
    while (!entries.empty() &&
           ((countLimit > 0 && entries.size() > countLimit) || (costLimit > 0 && totalCost > costLimit))) {
        // The cost and key are read before the splice, after which back() is another entry. With a
        // cost limit of 10 and costs 4, 5, 6 from newest to oldest, dropping the 6 brings 15 down
        // to 9 and the loop stops.
        totalCost -= entries.back().cost;
        index.erase(entries.back().key);
        released.splice(released.end(), entries, std::prev(entries.end()));
    }
}

void Cache::setTotalCostLimit(size_t limit) {
    // Declared before the lock, so destroyed after it; the same order matters in each method that
    // removes entries.
    std::list<Entry> released;
    std::lock_guard lock(state_->mutex);
    state_->costLimit = limit;
    state_->evict(released);
}

void Cache::setCountLimit(size_t limit) {
    std::list<Entry> released;
    std::lock_guard lock(state_->mutex);
    state_->countLimit = limit;
    state_->evict(released);
}

size_t Cache::totalCostLimit() const {
    std::lock_guard lock(state_->mutex);
    return state_->costLimit;
}

size_t Cache::countLimit() const {
    std::lock_guard lock(state_->mutex);
    return state_->countLimit;
}

Value Cache::objectForKey(std::string_view key) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->index.find(std::string(key));
    if (it == state_->index.end()) {
        return Value();
    }
    // Moving a node within its list keeps its iterator valid, so the index needs no update.
    state_->entries.splice(state_->entries.begin(), state_->entries, it->second);
    return it->second->value;
}

void Cache::setObject(const Value& value, std::string_view key, size_t cost) {
    if (value.isNil()) {
        // Called before the lock is taken, since it locks the same mutex itself.
        removeObjectForKey(key);
        return;
    }
    std::list<Entry> released;
    std::lock_guard lock(state_->mutex);
    std::string name(key);
    if (auto it = state_->index.find(name); it != state_->index.end()) {
        // The old entry goes before the new cost is checked, so a refused value leaves the key
        // empty and not with its outdated value.
        state_->totalCost -= it->second->cost;
        released.splice(released.end(), state_->entries, it->second);
        state_->index.erase(it);
    }
    if (state_->costLimit > 0 && cost > state_->costLimit) {
        // Keeping it would push out everything else and then itself.
        return;
    }
    state_->entries.push_front(Entry{name, value, cost});
    state_->index[name] = state_->entries.begin();
    state_->totalCost += cost;
    state_->evict(released);
}

void Cache::removeObjectForKey(std::string_view key) {
    std::list<Entry> released;
    std::lock_guard lock(state_->mutex);
    auto it = state_->index.find(std::string(key));
    if (it == state_->index.end()) {
        return;
    }
    state_->totalCost -= it->second->cost;
    released.splice(released.end(), state_->entries, it->second);
    state_->index.erase(it);
}

void Cache::removeAllObjects() {
    std::list<Entry> released;
    std::lock_guard lock(state_->mutex);
    state_->clear(released);
}

size_t Cache::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

size_t Cache::totalCost() const {
    std::lock_guard lock(state_->mutex);
    return state_->totalCost;
}

} // namespace platform
