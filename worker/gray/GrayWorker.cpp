// The service worker's side of gray release: starting a check, handing it the user's answer, and
// the start-up state a check waits for before it shows a prompt.
#include <mutex>

#include "worker/gray/Gray.h"
#include "worker/log/Log.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

// Runs the check on the calling thread and returns true only after it has ended. False means
// grayHandle was never called; the context's task in addGrayParts relies on this to decide whether
// it must free the status flag itself.
bool ServiceWorker::HandleGray(const std::string& userId, std::int64_t callPosition) {
    std::shared_ptr<CentralLink> c = central();
    if (!c) {
        SW_TRACE("Central init is not finish,stop processing grayscale publish.");
        return false;
    }
    if (!c->HasDocument()) {
        SW_TRACE("No central file found,stop processing grayscale publish.");
        return false;
    }
    std::shared_ptr<Registry> reg = registry();
    std::string url = reg ? reg->getString("gray_url") : std::string();
    if (url.empty()) {
        return false;
    }
    SW_TRACE("Found gray url from registry, URL:", url);
    std::shared_ptr<Gray> check = newGray(*this, userId, callPosition);
    {
        // The record is published before the check runs so that GrayChoice can find it, and the
        // lock is released first because gray() needs the same mutex while the check is running.
        std::lock_guard lock(recordsMutex_);
        gray_ = check;
    }
    check->grayHandle();
    return true;
}

void ServiceWorker::GrayChoice(const std::string& answer) {
    std::shared_ptr<Gray> check = gray();
    // HandleGray leaves gray_ set when a check ends, so only the flag tells whether one is
    // running.
    if (!check || grayHandleStatus_.load() == 0) {
        SW_TRACE("GrayChoice: no gray check is running, the answer is dropped.");
        return;
    }
    if (!check->offerChoice(answer)) {
        SW_TRACE("GrayChoice: an answer is waiting already, this one is dropped.");
    }
}

std::shared_ptr<Gray> ServiceWorker::gray() const {
    std::lock_guard lock(recordsMutex_);
    return gray_;
}

bool ServiceWorker::startupFinished() {
    std::lock_guard lock(stageMutex_);
    if (chain_.empty()) {
        return !navigation_.empty();
    }
    // With three stages this holds from position 2 on.
    return chainpos_ >= static_cast<int>(chain_.size()) - 1;
}

} // namespace worker
