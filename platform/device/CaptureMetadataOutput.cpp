/*
 * Reads codes in frames and reports them to a delegate. captureFrame copies the settings under the
 * mutex, scans with it released, and posts what it found to the callback queue. Settings changed
 * during a scan therefore count from the next frame, while the delegate is looked up again just
 * before it is called.
 */
#include "platform/device/CaptureMetadataOutput.h"

#include "platform/device/CodeScanner.h"

namespace platform {

std::shared_ptr<CaptureMetadataOutput> CaptureMetadataOutput::make() {
    return std::make_shared<CaptureMetadataOutput>();
}

std::vector<CodeSymbology> CaptureMetadataOutput::availableMetadataObjectTypes() const {
    return {CodeSymbology::QR, CodeSymbology::Code128, CodeSymbology::EAN13};
}

std::vector<CodeSymbology> CaptureMetadataOutput::metadataObjectTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void CaptureMetadataOutput::setMetadataObjectTypes(std::vector<CodeSymbology> types) {
    std::lock_guard lock(mutex_);
    types_ = std::move(types);
}

Rect CaptureMetadataOutput::rectOfInterest() const {
    std::lock_guard lock(mutex_);
    return rectOfInterest_;
}

void CaptureMetadataOutput::setRectOfInterest(const Rect& rect) {
    std::lock_guard lock(mutex_);
    rectOfInterest_ = rect;
}

void CaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                                       std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<CaptureMetadataOutputObjectsDelegate> CaptureMetadataOutput::metadataObjectsDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<DispatchQueue> CaptureMetadataOutput::metadataObjectsCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

void CaptureMetadataOutput::captureFrame(const std::shared_ptr<const Image>& frame,
                                         const std::function<bool()>& stillCurrent) {
    std::vector<CodeSymbology> types;
    Rect interest;
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        // With no types or no living delegate nobody could receive a result, so the scan is
        // skipped.
        if (types_.empty() || delegate_.expired()) {
            return;
        }
        types = types_;
        interest = rectOfInterest_;
        queue = queue_ ? queue_ : DispatchQueue::main();
    }
    // For example, a rect of interest (0.1, 0.2, 0.3, 0.4) becomes the region x 0.2, y 0.1, width
    // 0.4, height 0.3 of the upright frame.
    CodeScanner::Options options;
    // The output's coordinates are turned against the upright frame: swap the axes back.
    options.region = Rect(interest.origin.y, interest.origin.x, interest.size.height, interest.size.width);
    std::vector<MetadataObject> objects;
    for (CodeScanner::Code& code : CodeScanner::scan(*frame, types, options)) {
        objects.push_back({code.symbology, std::move(code.text)});
    }
    if (objects.empty()) {
        return;
    }
    // The block owns the output, since the delegate receives it by reference later; this needs an
    // output held by a shared_ptr, as make() gives.
    auto self = std::static_pointer_cast<CaptureMetadataOutput>(shared_from_this());
    queue->async([self, objects = std::move(objects), stillCurrent] {
        // Asked on the callback queue, because the session may have stopped or dropped this output
        // since the scan.
        if (!stillCurrent()) {
            return;
        }
        // The getter releases the mutex before the call, so the delegate may use this output's
        // setters without deadlock.
        if (auto delegate = self->metadataObjectsDelegate()) {
            delegate->didOutputMetadataObjects(*self, objects);
        }
    });
}

} // namespace platform
