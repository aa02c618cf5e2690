/*
 * Guards the output's weak link to its session; session() gives null once the link is cleared or
 * the session gone.
 */
#include "platform/device/CaptureOutput.h"

namespace platform {

std::shared_ptr<CaptureSession> CaptureOutput::session() const {
    std::lock_guard lock(sessionMutex_);
    return session_.lock();
}

void CaptureOutput::setSession(const std::shared_ptr<CaptureSession>& session) {
    std::lock_guard lock(sessionMutex_);
    session_ = session;
}

} // namespace platform
