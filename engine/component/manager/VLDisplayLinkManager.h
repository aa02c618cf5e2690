#pragma once
// The one display link of the process, on the component thread's run loop: each frame it ticks every
// registered client that is not suspended, in registration order, then answers the frames asked for.
// The link stops with the last client and request, and is made again for the next. While every client is
// suspended and no frame is asked for, a tick would do nothing: the link is idle then (its frames keep
// their times on the clock, but the component thread is not woken for them), and ticks again at the next
// of its frames once a client wakes or a frame is asked for. Ticks that every awake client knows would only
// count are skipped the same way, and made up, in order and with their frames' times, at the start of the
// component thread's next turn that has work, before that work runs. Everything here runs on the
// component thread.

#include "engine/component/manager/VLDisplayLinkClient.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class DisplayLink;
}

class VLDisplayLinkManager {
public:
    // The process-wide manager; every call also starts the link when none runs.
    static VLDisplayLinkManager& sharedInstance();

    // Appends the client unless it is already registered.
    void registerDisplayClient(const std::shared_ptr<VLDisplayLinkClient>& client);
    // Removes it; the link stops when no client and no frame request remains.
    void unregisterDisplayClient(const std::shared_ptr<VLDisplayLinkClient>& client);
    // Calls `frame` once, after the clients' tick of the next frame, with that frame's media time.
    void requestFrame(std::function<void(double timestamp)> frame);
    // A registered client's suspension has ended (from any thread): its next tick comes at the next frame.
    static void clientDidAwake();

    // Whether a link runs and how many clients are registered, without starting one (for tests).
    static bool hasDisplayLinkForTesting();
    static size_t clientCountForTesting();
    // Whether the link is idle because no tick would find work.
    static bool isIdleForTesting();
    // Turns idling and skipping off (on by default), for comparing against a link that ticks every frame.
    static void setIdlesWhenNothingToDoForTesting(bool idles);
    // Whether the link is skipping ticks that would only count.
    static bool isSkippingForTesting();
    // One frame, as the link delivers it.
    void _handleDisplayLink();

    struct Key {
        explicit Key() = default;
    };
    explicit VLDisplayLinkManager(Key) {}

private:
    static VLDisplayLinkManager& made();
    void _startDisplayLink();
    void _stopDisplayLink();
    // Makes the link idle while no tick would find work, and ticking otherwise.
    void _updateIdle();
    // One frame's tick of each of `clients` that is not suspended.
    void _tickClients(const std::vector<std::shared_ptr<VLDisplayLinkClient>>& clients);
    // How many of the next ticks every awake client would only count (0: tick them).
    int _ticksThatOnlyCount() const;
    // Around each turn of the component thread's loop that has work: the skipped ticks are made up at its
    // start; at its end, a turn that ran only the tick lets the link skip what the tick judged.
    void _turn(bool starting, size_t items);

    std::shared_ptr<platform::DisplayLink> displayLink_;
    std::vector<std::shared_ptr<VLDisplayLinkClient>> displayArray_;
    std::vector<std::function<void(double)>> frameRequests_;
    bool idlesWhenNothingToDo_ = true;
    bool observesTurns_ = false;
    // What the current turn's tick judged skippable.
    int skipAfterTurn_ = 0;
    // The clients the skipped frames are made up for.
    std::vector<std::shared_ptr<VLDisplayLinkClient>> skippedFor_;
};
