/*
 * Connects a layer to a session's frames and translates between video gravity and the layer's
 * contents gravity. The contents gravity is the only stored value, so the two cannot disagree.
 */
#include "platform/device/CaptureVideoPreviewLayer.h"

namespace platform {

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::make(std::shared_ptr<CaptureSession> session) {
    auto layer = std::make_shared<CaptureVideoPreviewLayer>(session);
    layer->setContentsGravity(ContentsGravity::ResizeAspect);
    if (session) {
        // Registered here and not in the constructor, because the session needs a weak pointer to
        // a layer that already has a shared owner. A layer built by the constructor alone gets no
        // frames.
        session->addPreviewLayer(layer);
    }
    return layer;
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {}

CaptureVideoPreviewLayer::VideoGravity CaptureVideoPreviewLayer::videoGravity() const {
    switch (contentsGravity()) {
    case ContentsGravity::ResizeAspectFill:
        return VideoGravity::ResizeAspectFill;
    case ContentsGravity::Resize:
        return VideoGravity::Resize;
    // A contents gravity without a video counterpart reads as ResizeAspect.
    default:
        return VideoGravity::ResizeAspect;
    }
}

void CaptureVideoPreviewLayer::setVideoGravity(VideoGravity gravity) {
    switch (gravity) {
    case VideoGravity::ResizeAspect:
        setContentsGravity(ContentsGravity::ResizeAspect);
        break;
    case VideoGravity::ResizeAspectFill:
        setContentsGravity(ContentsGravity::ResizeAspectFill);
        break;
    case VideoGravity::Resize:
        setContentsGravity(ContentsGravity::Resize);
        break;
    }
}

} // namespace platform
