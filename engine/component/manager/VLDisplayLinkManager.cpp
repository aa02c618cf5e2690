#include "engine/component/manager/VLDisplayLinkManager.h"

#include "engine/component/manager/VLComponentThread.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DisplayLink.h"

#include <algorithm>

VLDisplayLinkManager& VLDisplayLinkManager::made() {
    // The component thread ticks it until the process ends.
    static platform::Immortal<VLDisplayLinkManager> manager{Key()};
    return manager.get();
}

VLDisplayLinkManager& VLDisplayLinkManager::sharedInstance() {
    VLDisplayLinkManager& manager = made();
    manager._startDisplayLink();
    return manager;
}

bool VLDisplayLinkManager::hasDisplayLinkForTesting() {
    return made().displayLink_ != nullptr;
}

size_t VLDisplayLinkManager::clientCountForTesting() {
    return made().displayArray_.size();
}

bool VLDisplayLinkManager::isIdleForTesting() {
    const auto& link = made().displayLink_;
    return link && link->isIdle();
}

void VLDisplayLinkManager::setIdlesWhenNothingToDoForTesting(bool idles) {
    VLDisplayLinkManager& manager = made();
    manager.idlesWhenNothingToDo_ = idles;
    manager._updateIdle();
}

bool VLDisplayLinkManager::isSkippingForTesting() {
    const auto& link = made().displayLink_;
    return link && link->isSkippingForTesting();
}

void VLDisplayLinkManager::clientDidAwake() {
    if (VLComponentThread::isCurrent()) {
        made()._updateIdle();
        return;
    }
    VLPerformBlockOnComponentThread([] { made()._updateIdle(); });
}

void VLDisplayLinkManager::registerDisplayClient(const std::shared_ptr<VLDisplayLinkClient>& client) {
    if (!client || std::find(displayArray_.begin(), displayArray_.end(), client) != displayArray_.end()) {
        return;
    }
    displayArray_.push_back(client);
    _updateIdle();
}

void VLDisplayLinkManager::unregisterDisplayClient(const std::shared_ptr<VLDisplayLinkClient>& client) {
    std::erase(displayArray_, client);
    if (displayArray_.empty() && frameRequests_.empty()) {
        _stopDisplayLink();
    } else {
        _updateIdle();
    }
}

void VLDisplayLinkManager::requestFrame(std::function<void(double timestamp)> frame) {
    if (frame) {
        frameRequests_.push_back(std::move(frame));
        _startDisplayLink();
        _updateIdle();
    }
}

void VLDisplayLinkManager::_startDisplayLink() {
    if (displayLink_) {
        return;
    }
    displayLink_ = platform::DisplayLink::create([this](platform::DisplayLink&) { _handleDisplayLink(); });
    displayLink_->addToRunLoop(platform::RunLoop::current());
    if (!observesTurns_) {
        // The link lives on this loop for the process.
        observesTurns_ = true;
        platform::RunLoop::current()->setTurnObserver(
            [](bool starting, size_t items) { made()._turn(starting, items); });
    }
    _updateIdle();
}

void VLDisplayLinkManager::_turn(bool starting, size_t items) {
    if (starting) {
        skipAfterTurn_ = 0;
        if (displayLink_) {
            displayLink_->takeSkippedFrames([this] { _tickClients(skippedFor_); });
        }
        skippedFor_.clear();
        return;
    }
    const int skip = skipAfterTurn_;
    skipAfterTurn_ = 0;
    // Anything else that ran in the turn may have given a client work the tick did not see.
    if (items == 1 && skip > 0 && displayLink_) {
        // The skipped frames are made up for the clients awake now: a client woken meanwhile (its flag
        // may be set from another thread) was suspended for them.
        for (const auto& client : displayArray_) {
            if (!client->suspend()) {
                skippedFor_.push_back(client);
            }
        }
        displayLink_->skipFrames(skip);
    }
}

void VLDisplayLinkManager::_tickClients(const std::vector<std::shared_ptr<VLDisplayLinkClient>>& clients) {
    for (const auto& client : clients) {
        if (!client->suspend()) {
            client->handleDisplayLink();
        }
    }
}

int VLDisplayLinkManager::_ticksThatOnlyCount() const {
    if (!idlesWhenNothingToDo_ || !frameRequests_.empty() || !displayLink_ || displayLink_->isIdle()) {
        return 0;
    }
    int ticks = 0;
    bool anyAwake = false;
    for (const auto& client : displayArray_) {
        if (client->suspend()) {
            continue;
        }
        const int own = client->ticksThatOnlyCount();
        ticks = anyAwake ? std::min(ticks, own) : own;
        anyAwake = true;
    }
    return anyAwake ? ticks : 0;
}

void VLDisplayLinkManager::_stopDisplayLink() {
    if (displayLink_) {
        displayLink_->invalidate();
        displayLink_.reset();
    }
}

void VLDisplayLinkManager::_handleDisplayLink() {
    // A copy: a client's tick may register or unregister clients.
    _tickClients(std::vector<std::shared_ptr<VLDisplayLinkClient>>(displayArray_));
    if (!frameRequests_.empty()) {
        // Requests made while these are answered wait for the next frame.
        std::vector<std::function<void(double)>> requests;
        requests.swap(frameRequests_);
        const double timestamp = displayLink_ ? displayLink_->timestamp() : 0;
        for (auto& request : requests) {
            request(timestamp);
        }
        if (displayArray_.empty() && frameRequests_.empty()) {
            _stopDisplayLink();
        }
    }
    // A client's tick may have suspended it.
    _updateIdle();
    skipAfterTurn_ = _ticksThatOnlyCount();
}

void VLDisplayLinkManager::_updateIdle() {
    if (!displayLink_) {
        return;
    }
    // A suspended client is skipped by the tick, so a frame with only suspended clients and no request
    // runs nothing. Leaving idle ticks at the frame the running link would have ticked at next: the
    // ticks skipped in between would all have been empty.
    bool idle = idlesWhenNothingToDo_ && frameRequests_.empty();
    for (const auto& client : displayArray_) {
        if (!idle) {
            break;
        }
        idle = client->suspend();
    }
    displayLink_->setIdle(idle);
}
