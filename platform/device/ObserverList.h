#pragma once
// The callbacks registered on one observed value of a media object, handed out as Observation tokens.
// notify() runs, in the order they were added, every callback still registered when its turn comes (one
// taken off by an earlier callback does not run, nor does any once the observed object is gone). Main
// thread only.

#include "platform/device/Observation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

template <typename T> class ObserverList {
public:
    using Callback = std::function<void(T)>;

    ObserverList() = default;
    ~ObserverList() { state_->alive = false; }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    std::shared_ptr<Observation> add(Callback callback) {
        const uint64_t id = state_->next++;
        state_->entries.emplace_back(id, std::make_shared<Callback>(std::move(callback)));
        // Weak: the token keeps nothing of the observed object alive.
        std::weak_ptr<State> weak = state_;
        return std::make_shared<Observation>([weak, id] {
            if (auto state = weak.lock()) {
                std::erase_if(state->entries, [id](const auto& entry) { return entry.first == id; });
            }
        });
    }

    void notify(const T& value) {
        // The state outlives this call even when a callback releases the observed object.
        std::shared_ptr<State> state = state_;
        std::vector<std::pair<uint64_t, std::shared_ptr<Callback>>> snapshot = state->entries;
        for (const auto& [id, callback] : snapshot) {
            if (!state->alive) {
                return;
            }
            bool registered = false;
            for (const auto& entry : state->entries) {
                registered = registered || entry.first == id;
            }
            if (registered) {
                (*callback)(value);
            }
        }
    }

    bool empty() const { return state_->entries.empty(); }

private:
    struct State {
        uint64_t next = 1;
        bool alive = true;
        std::vector<std::pair<uint64_t, std::shared_ptr<Callback>>> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace platform
