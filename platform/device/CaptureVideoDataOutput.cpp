/*
 * Forwards frames to a delegate, sharing the image rather than copying its pixels. captureFrame
 * picks the queue under the mutex and posts a block, which checks the run and the delegate again
 * before calling.
 */
#include "platform/device/CaptureVideoDataOutput.h"

namespace platform {

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::make() {
    return std::make_shared<CaptureVideoDataOutput>();
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                                     std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> CaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void CaptureVideoDataOutput::captureFrame(const std::shared_ptr<const Image>& frame,
                                          const std::function<bool()>& stillCurrent) {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (delegate_.expired()) {
            return;
        }
        queue = queue_ ? queue_ : DispatchQueue::main();
    }
    // The block keeps the output alive for the delegate, which gets it by reference.
    auto self = std::static_pointer_cast<CaptureVideoDataOutput>(shared_from_this());
    queue->async([self, frame, stillCurrent] {
        if (!stillCurrent()) {
            return;
        }
        // Looked up anew: a delegate set in the meantime receives this frame, though still on the
        // queue chosen earlier.
        if (auto delegate = self->sampleBufferDelegate()) {
            delegate->didOutputSampleBuffer(*self, frame);
        }
    });
}

} // namespace platform
