/*
 * Keeps the HTTPS switch in one process-wide atomic, off at first, so callers need no lock.
 */
#include "platform/device/MapServices.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> https{false};

} // namespace

bool MapServices::enableHTTPS() {
    return https.load();
}

void MapServices::setEnableHTTPS(bool enable) {
    https.store(enable);
}

} // namespace platform
