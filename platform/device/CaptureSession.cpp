/*
 * Plays the camera script's frames to outputs and preview layers. startRunning numbers the run and
 * schedules the frames on the session's serial queue; deliver passes on those whose run is still
 * current, and isCurrent repeats that check later, on the delegates' queues and the main thread.
 * One mutex guards the lists, the flags and the run number, and it is released before outputs or
 * layers are called.
 */
#include "platform/device/CaptureSession.h"

#include "platform/device/CaptureVideoPreviewLayer.h"

#include <algorithm>

namespace platform {

std::shared_ptr<CaptureSession> CaptureSession::make() {
    return std::make_shared<CaptureSession>(Key());
}

CaptureSession::CaptureSession(Key) : queue_(DispatchQueue::serial("platform.capture.session")) {}

CaptureSession::~CaptureSession() {
    for (const auto& output : outputs_) {
        output->setSession(nullptr);
    }
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configuring_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(mutex_);
    // An unmatched commit is ignored; a negative count would make the next begin look like no
    // configuration at all.
    if (configuring_ > 0) {
        --configuring_;
    }
}

bool CaptureSession::isConfiguring() const {
    std::lock_guard lock(mutex_);
    return configuring_ > 0;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    std::lock_guard lock(mutex_);
    return input && inputs_.empty();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard lock(mutex_);
    // Tested again under the lock, so two threads adding at once still leave a single input; a
    // null or second one is silently dropped.
    if (input && inputs_.empty()) {
        inputs_.push_back(input);
    }
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard lock(mutex_);
    std::erase(inputs_, input);
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    // Asked before this session's mutex is taken, so the two locks are not nested. An output
    // already in this session is refused here too.
    if (!output || output->session()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!canAddOutput(output)) {
        return;
    }
    // The link needs a session owned by a shared_ptr, which make() ensures.
    output->setSession(shared_from_this());
    std::lock_guard lock(mutex_);
    outputs_.push_back(output);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = std::erase(outputs_, output) > 0;
    }
    // Only an output found in this list loses its link; one that belongs to another session keeps
    // it.
    if (removed) {
        output->setSession(nullptr);
    }
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

void CaptureSession::setSessionPreset(std::string preset) {
    std::lock_guard lock(mutex_);
    preset_ = std::move(preset);
}

void CaptureSession::startRunning() {
    uint64_t run = 0;
    {
        std::lock_guard lock(mutex_);
        if (running_) {
            return;
        }
        running_ = true;
        // A new number makes blocks left from earlier runs stale. With a frame due at 2 s, a stop
        // and restart at 1 s leave the old block to find run 1 against 2 and drop it; the new run
        // shows the frame at 3 s.
        run = ++run_;
        // Inputs are looked at only when a run starts: one added while running brings no frames
        // until a stop and a new start, and removing one does not end the frames already
        // scheduled.
        if (inputs_.empty()) {
            // Running without a camera: nothing to see.
            return;
        }
    }
    std::weak_ptr<CaptureSession> weakSelf = weak_from_this();
    // The loop binds to a member of the returned temporary, which keeps the whole script alive
    // until the loop ends.
    for (const CaptureDevice::Frame& frame : CaptureDevice::script().frames) {
        if (!frame.image) {
            continue;
        }
        // Negative times count as zero. The weak pointer lets the session be destroyed while
        // frames are still waiting.
        queue_->after(std::max(frame.time, 0.0), [weakSelf, run, image = frame.image] {
            if (auto self = weakSelf.lock()) {
                self->deliver(run, image);
            }
        });
    }
}

void CaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    // Scheduled blocks are not cancelled; they find the flag cleared, or a newer run number, and
    // do nothing.
    running_ = false;
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void CaptureSession::addPreviewLayer(const std::shared_ptr<CaptureVideoPreviewLayer>& layer) {
    std::lock_guard lock(mutex_);
    // Layers are held weakly because each holds its session, and a strong pointer back would keep
    // both alive for good. Expired entries are cleared on each addition, so the list does not pile
    // up.
    std::erase_if(previewLayers_, [](const auto& weak) { return weak.expired(); });
    previewLayers_.push_back(layer);
}

bool CaptureSession::isCurrent(uint64_t run, const CaptureOutput* output) const {
    std::lock_guard lock(mutex_);
    if (!running_ || run != run_) {
        return false;
    }
    // A null output asks about the run alone, as preview layers do. The pointer is only compared,
    // not dereferenced.
    return !output ||
           std::any_of(outputs_.begin(), outputs_.end(), [output](const auto& o) { return o.get() == output; });
}

void CaptureSession::deliver(uint64_t run, const std::shared_ptr<const Image>& frame) {
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> layers;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || run != run_) {
            return;
        }
        // Copied so the outputs run without the mutex: a scan may be slow, and isCurrent takes the
        // same non-recursive mutex.
        outputs = outputs_;
        for (const auto& weak : previewLayers_) {
            if (auto layer = weak.lock()) {
                layers.push_back(std::move(layer));
            }
        }
    }
    std::weak_ptr<CaptureSession> weakSelf = weak_from_this();
    for (const auto& output : outputs) {
        const CaptureOutput* target = output.get();
        output->captureFrame(frame, [weakSelf, run, target] {
            auto self = weakSelf.lock();
            return self && self->isCurrent(run, target);
        });
    }
    if (!layers.empty()) {
        // Layers in a window are changed on the main thread.
        DispatchQueue::main()->async([weakSelf, run, layers = std::move(layers), frame] {
            auto self = weakSelf.lock();
            // The run may have ended while this block waited for the main thread, and then the
            // layers keep their former contents.
            if (!self || !self->isCurrent(run, nullptr)) {
                return;
            }
            for (const auto& layer : layers) {
                layer->setContents(frame);
            }
        });
    }
}

} // namespace platform
