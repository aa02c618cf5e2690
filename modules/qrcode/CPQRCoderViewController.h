#pragma once
// The QR scan screen: the back camera's picture under a darkened overlay with a square scan window, and
// the first QR code, Code 128 or EAN-13 bar code seen inside that window handed to the result block; or a
// QR code read from a photo the user picks from the library. Backing out hands over ("", false). The
// block is called at most once, after the screen has gone (or at once when it was popped).
//
// Made by initWithResult, which answers none when the device has no camera source (after telling the
// user); a camera that cannot be used still gives a screen, without a picture, and the user is told once
// it shows. Images come from "CPQRCode.bundle" in the main bundle.
//
// Main thread only: the metadata output answers on the main queue, the picker and the dismissals finish
// there.

#include "modules/qrcode/CPQRCoderView.h"
#include "platform/device/CaptureMetadataOutput.h"
#include "platform/device/CaptureSession.h"
#include "platform/device/CaptureVideoPreviewLayer.h"
#include "platform/device/ImagePickerController.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CPQRCoderViewController : public platform::ViewController,
                                public platform::CaptureMetadataOutputObjectsDelegate,
                                public platform::ImagePickerControllerDelegate {
public:
    using ResultBlock = std::function<void(const std::string& text, bool success)>;

    static constexpr const char* kBundleName = "CPQRCode.bundle";
    static constexpr const char* kTitle = "二维码扫描";
    static constexpr const char* kHint = "请将扫描框对准二维码，即可自动扫描";
    static constexpr const char* kAlertTitle = "提示";
    static constexpr const char* kAlertButton = "确定";
    static constexpr const char* kNoCameraSource = "没有可用的相机";
    static constexpr const char* kNoVideoDevice = "后置相机不可用。";
    static constexpr const char* kNoPermission =
        "此应用程序没有权限来访问您的相机，您可以在手机“设置->隐私->相机”中启用访问。";
    static constexpr const char* kScanLineKey = "transform.translation.y";

    // The screen, or none (after the alert) when the camera is not an image-picker source.
    static std::shared_ptr<CPQRCoderViewController> initWithResult(ResultBlock block);
    ~CPQRCoderViewController() override;

    // A picture of "CPQRCode.bundle/images/<name>" in the main bundle, none when it is missing.
    static std::shared_ptr<const platform::Image> bundleImage(const std::string& name);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

    // The controls' actions.
    void backButtonAction();
    void phoneImageButton();
    void flashLightClick(platform::Button& sender);
    void closeFlashLight();

    void animationStart();
    void animationStop();

    // The delegates.
    void didOutputMetadataObjects(platform::CaptureMetadataOutput& output,
                                  const std::vector<platform::MetadataObject>& objects) override;
    void didFinishPickingMedia(platform::ImagePickerController& picker,
                               const platform::ImagePickerMediaInfo& info) override;
    void didCancel(platform::ImagePickerController& picker) override;

    void decodeImageWithCIDetector(const std::shared_ptr<const platform::Image>& image);
    void handleImageDecodeResult(const std::optional<std::string>& result);

    // What the screen holds.
    const std::shared_ptr<CPQRCoderView>& qrCoderView() const { return qrCoderView_; }
    bool isPhoto() const { return isPhoto_; }
    bool isScanning() const { return isScanning_; }
    double cornerBoarder() const { return cornerBoarder_; }
    double cornerLineWidth() const { return cornerLineWidth_; }
    const platform::Rect& codeRect() const { return codeRect_; }
    const std::shared_ptr<platform::Label>& abstractLabel() const { return abstractLabel_; }
    const std::shared_ptr<platform::Button>& captureButton() const { return captureButton_; }
    const std::shared_ptr<platform::Button>& lampButton() const { return lampButton_; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::ImageView>& scanLineView() const { return scanLineView_; }
    const std::shared_ptr<platform::BasicAnimation>& scanLineAnimation() const { return scanLineAnimation_; }
    const std::shared_ptr<platform::CaptureSession>& captureSession() const { return captureSession_; }
    const std::shared_ptr<platform::CaptureVideoPreviewLayer>& captureVideoPreviewLayer() const {
        return captureVideoPreviewLayer_;
    }

private:
    void settingSystemCapture();
    void createView();
    void setLampButtonAttribute();
    void setAbstractLabelAttribute();
    void setCaptureButtonAttribute();
    void setBackButtonAttribute();
    void setScanLineViewAttribute();

    void startSessionIfStopped();
    void observeDidBecomeActive();
    void setTorch(platform::CaptureDevice& device, platform::CaptureDevice::TorchMode mode);
    // Closes the screen (dismissed, else popped) and then hands the result over; only the first close
    // does anything.
    void close(const std::string& text, bool success);
    std::weak_ptr<CPQRCoderViewController> weakSelf();

    std::shared_ptr<CPQRCoderView> qrCoderView_;
    bool isPhoto_ = false;
    bool isScanning_ = false;
    double cornerBoarder_ = 0;
    double cornerLineWidth_ = 0;
    std::shared_ptr<platform::Label> abstractLabel_;
    std::shared_ptr<platform::Button> captureButton_;
    ResultBlock scanResult_;
    std::shared_ptr<platform::CaptureVideoPreviewLayer> captureVideoPreviewLayer_;
    std::shared_ptr<platform::CaptureSession> captureSession_;
    std::shared_ptr<platform::ImageView> scanLineView_;
    std::shared_ptr<platform::BasicAnimation> scanLineAnimation_;
    std::shared_ptr<platform::Button> lampButton_;
    std::shared_ptr<platform::Button> backButton_;
    platform::Rect codeRect_;

    // The camera's trouble found while setting up, told once the screen shows (an alert needs a screen
    // to stand on).
    std::optional<std::string> pendingAlert_;
    bool closing_ = false;
};
