#pragma once
// A capture session: inputs and outputs (configured between begin and commit, or at any time), a preset,
// and running. While it runs it takes the frames the camera's script holds, each at its time after the
// start, and hands each to every output and to the preview layers showing it. Stopping ends the run:
// frames still on their way reach no delegate. Starting again replays the camera's frames. Any thread.

#include "platform/device/CaptureDeviceInput.h"
#include "platform/device/CaptureOutput.h"
#include "platform/foundation/DispatchQueue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class CaptureVideoPreviewLayer;

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static constexpr const char* kPresetHigh = "AVCaptureSessionPresetHigh";
    static constexpr const char* kPresetMedium = "AVCaptureSessionPresetMedium";
    static constexpr const char* kPresetLow = "AVCaptureSessionPresetLow";
    static constexpr const char* kPresetPhoto = "AVCaptureSessionPresetPhoto";

    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();

    // Brackets of a configuration change; they nest. Changes take effect as they are made.
    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;

    // One camera input at most; an input or output is added once.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    // An output that belongs to another session cannot be added.
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    std::string sessionPreset() const;
    void setSessionPreset(std::string preset);

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    struct Key {
        explicit Key() = default;
    };
    explicit CaptureSession(Key);

private:
    friend class CaptureVideoPreviewLayer;
    void addPreviewLayer(const std::shared_ptr<CaptureVideoPreviewLayer>& layer);
    void deliver(uint64_t run, const std::shared_ptr<const Image>& frame);
    bool isCurrent(uint64_t run, const CaptureOutput* output) const;

    std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    std::vector<std::weak_ptr<CaptureVideoPreviewLayer>> previewLayers_;
    std::string preset_ = kPresetHigh;
    int configuring_ = 0;
    bool running_ = false;
    uint64_t run_ = 0;
};

} // namespace platform
