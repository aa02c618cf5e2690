#pragma once
// The output that reads codes in a running session's frames: each frame is searched for the output's
// symbologies inside its rect of interest, and the codes found are handed to the delegate on the
// delegate's queue, in one call per frame that has any. The delegate is held weakly.
//
// The rect of interest is in the output's unit coordinates, which are turned against the screen: a
// region (x, y, w, h) of the upright frame, in units of its width and height, is the rect
// (y, x, h, w). The whole frame, (0, 0, 1, 1), by default.

#include "platform/device/CaptureOutput.h"
#include "platform/device/MetadataObject.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <vector>

namespace platform {

class CaptureMetadataOutput;

class CaptureMetadataOutputObjectsDelegate {
public:
    virtual ~CaptureMetadataOutputObjectsDelegate() = default;
    virtual void didOutputMetadataObjects(CaptureMetadataOutput& output,
                                          const std::vector<MetadataObject>& objects) = 0;
};

class CaptureMetadataOutput : public CaptureOutput {
public:
    static std::shared_ptr<CaptureMetadataOutput> make();

    // QR, Code 128 and EAN-13.
    std::vector<CodeSymbology> availableMetadataObjectTypes() const;
    // None until set: an output without types reads nothing.
    std::vector<CodeSymbology> metadataObjectTypes() const;
    void setMetadataObjectTypes(std::vector<CodeSymbology> types);
    Rect rectOfInterest() const;
    void setRectOfInterest(const Rect& rect);

    // An empty delegate clears it; no queue means the main queue.
    void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                    std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<CaptureMetadataOutputObjectsDelegate> metadataObjectsDelegate() const;
    std::shared_ptr<DispatchQueue> metadataObjectsCallbackQueue() const;

protected:
    void captureFrame(const std::shared_ptr<const Image>& frame, const std::function<bool()>& stillCurrent) override;

private:
    mutable std::mutex mutex_;
    std::vector<CodeSymbology> types_;
    Rect rectOfInterest_ = Rect(0, 0, 1, 1);
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate_;
    std::shared_ptr<DispatchQueue> queue_;
};

} // namespace platform
