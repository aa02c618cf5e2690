/*
 * Keeps a process-wide list of the sounds played, in the order the calls take the lock, and hands
 * out copies of it.
 */
#include "platform/device/SystemSound.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct SoundState {
    std::mutex mutex;
    std::vector<SystemSound::Played> played;
};

SoundState& sounds() {
    static Immortal<SoundState> state;
    return state.get();
}

} // namespace

void SystemSound::play(uint32_t soundID) {
    // Read before locking, so the clock is not called with the mutex held; calls racing on two
    // threads may be listed out of time order.
    const double time = Clock::current()->mediaTime();
    std::lock_guard lock(sounds().mutex);
    sounds().played.push_back({soundID, time});
}

std::vector<SystemSound::Played> SystemSound::played() {
    std::lock_guard lock(sounds().mutex);
    return sounds().played;
}

void SystemSound::clearRecords() {
    std::lock_guard lock(sounds().mutex);
    sounds().played.clear();
}

} // namespace platform
