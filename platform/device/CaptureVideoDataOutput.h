#pragma once
// The output that hands a running session's frames, as they come, to a sample-buffer delegate on its queue.
// The delegate is held weakly and can be cleared.

#include "platform/device/CaptureOutput.h"
#include "platform/foundation/DispatchQueue.h"

#include <memory>

namespace platform {

class CaptureVideoDataOutput;

class CaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void didOutputSampleBuffer(CaptureVideoDataOutput& output, const std::shared_ptr<const Image>& frame) = 0;
};

class CaptureVideoDataOutput : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> make();

    // An empty delegate clears it; no queue means the main queue.
    void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                 std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;

protected:
    void captureFrame(const std::shared_ptr<const Image>& frame, const std::function<bool()>& stillCurrent) override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
    std::shared_ptr<DispatchQueue> queue_;
};

} // namespace platform
