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
    _updateIdle();
}

void VLDisplayLinkManager::_stopDisplayLink() {
    if (displayLink_) {
        displayLink_->invalidate();
        displayLink_.reset();
    }
}

void VLDisplayLinkManager::_handleDisplayLink() {
    // A copy: a client's tick may register or unregister clients.
    const auto clients = displayArray_;
    for (const auto& client : clients) {
        if (!client->suspend()) {
            client->handleDisplayLink();
        }
    }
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
