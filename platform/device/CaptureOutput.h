#pragma once
// The base of a capture session's outputs: what a running session hands each frame to. An output belongs
// to one session at a time.

#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class CaptureSession;

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput() = default;

    // The session the output was added to, if it is still in one.
    std::shared_ptr<CaptureSession> session() const;

protected:
    // A frame of the running session, on the session's own queue. `stillCurrent` answers, on any thread,
    // whether the session still runs the same run and still holds this output: a delegate hears the
    // frame only while it does.
    virtual void captureFrame(const std::shared_ptr<const Image>& frame, const std::function<bool()>& stillCurrent) = 0;

private:
    friend class CaptureSession;
    void setSession(const std::shared_ptr<CaptureSession>& session);

    mutable std::mutex sessionMutex_;
    std::weak_ptr<CaptureSession> session_;
};

} // namespace platform
