#pragma once
// The layer that shows what a capture session sees: the latest frame of the running session becomes its
// contents (set on the main thread), placed by the video gravity. It keeps its session.

#include "platform/device/CaptureSession.h"
#include "platform/ui/Layer.h"

#include <memory>

namespace platform {

class CaptureVideoPreviewLayer : public Layer {
public:
    enum class VideoGravity {
        ResizeAspect,     // the whole frame inside the bounds (the default)
        ResizeAspectFill, // the bounds covered, the frame cropped
        Resize,           // stretched
    };

    static std::shared_ptr<CaptureVideoPreviewLayer> make(std::shared_ptr<CaptureSession> session);

    const std::shared_ptr<CaptureSession>& session() const { return session_; }
    VideoGravity videoGravity() const;
    void setVideoGravity(VideoGravity gravity);

    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);

private:
    std::shared_ptr<CaptureSession> session_;
};

} // namespace platform
