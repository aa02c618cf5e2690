/*
 * Runs a camera scan screen from setup to a single result. initWithResult builds the capture
 * session and then the views on top of it; the appearance hooks start and stop the session, the
 * scan line and the torch. A code arrives either from the metadata output or from a picked photo,
 * and both paths, like the back button, stop the session and end in close, which lets just the
 * first caller through. captureSession_ stays null when the camera could not be set up, so code
 * outside the setup checks it before use. Callbacks hold the screen weakly.
 */
#include "modules/qrcode/CPQRCoderViewController.h"

#include "engine/runtime/log/VLLog.h"
#include "modules/common/VellAlert.h"
#include "modules/qrcode/CPQRScreenMetrics.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/CaptureDeviceInput.h"
#include "platform/device/CaptureVideoDataOutput.h"
#include "platform/device/CodeDetector.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <sstream>

namespace {

using platform::CaptureDevice;
using platform::Rect;

// A rectangle as the platform's logs write one: "{{x, y}, {w, h}}".
std::string describeRect(const Rect& rect) {
    // Whole numbers print without decimals, so Rect(0, 0, 375, 667) gives "{{0, 0}, {375, 667}}".
    std::ostringstream text;
    text << "{{" << rect.origin.x << ", " << rect.origin.y << "}, {" << rect.size.width << ", " << rect.size.height
         << "}}";
    return text.str();
}

// The camera's torch can be switched only when the device supports the mode it is in.
std::shared_ptr<CaptureDevice> torchDevice() {
    std::shared_ptr<CaptureDevice> device = CaptureDevice::defaultVideoDevice();
    // A null answer covers both no camera and no usable torch, so callers need one check.
    if (!device || !device->isTorchModeSupported(device->torchMode())) {
        return nullptr;
    }
    return device;
}

std::shared_ptr<platform::Button> imageButton(const Rect& frame, const std::string& image) {
    auto button = platform::Button::create(frame);
    button->setImage(CPQRCoderViewController::bundleImage(image));
    return button;
}

} // namespace

// The screen is made shared before anything is set up, because the setup steps call weakSelf,
// which needs an owning shared_ptr. That is why this work is not in a constructor.
std::shared_ptr<CPQRCoderViewController> CPQRCoderViewController::initWithResult(ResultBlock block) {
    auto screen = std::make_shared<CPQRCoderViewController>();
    VL_LOG_INFO("%s, self.view.bounds=%@", "-[CPQRCoderViewController initWithResult:]",
                describeRect(screen->view()->bounds()));
    screen->isPhoto_ = false;
    screen->scanResult_ = std::move(block);
    screen->cornerLineWidth_ = 20;
    screen->cornerBoarder_ = 2;
    // The window has to be known before the steps below: the capture setup derives its detection
    // area from it, and the overlay, the hint and the scan line are placed by it.
    screen->codeRect_ = CPQRScreenMetrics::scanWindow(CPQRScreenMetrics::mainScreenSize());
    if (!platform::ImagePickerController::isSourceTypeAvailable(platform::ImagePickerController::SourceType::Camera)) {
        VellAlert::show(nullptr, kAlertTitle, kNoCameraSource, kAlertButton);
        // The block goes away with the unfinished screen and is not called on this path, so
        // callers must check for a null screen.
        return nullptr;
    }
    screen->settingSystemCapture();
    // The overlay goes in before the controls and the scan line, so that these lie above its dark
    // masks.
    screen->createView();
    screen->setLampButtonAttribute();
    screen->setAbstractLabelAttribute();
    screen->setCaptureButtonAttribute();
    screen->setBackButtonAttribute();
    screen->setScanLineViewAttribute();
    if (screen->captureVideoPreviewLayer_) {
        // The platform puts a first subview's layer below the layers already there: the camera's picture
        // goes back under everything.
        screen->view()->layer()->insertSublayer(screen->captureVideoPreviewLayer_, 0);
    }
    return screen;
}

CPQRCoderViewController::~CPQRCoderViewController() {
    VL_LOG_INFO("%@,  dealloc", "CPQRCoderViewController");
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<const platform::Image> CPQRCoderViewController::bundleImage(const std::string& name) {
    return platform::Image::named("images/" + name, platform::Bundle::main()->bundlePath() + "/" + kBundleName);
}

// Needs a live shared owner, so it cannot be used in the constructor or the destructor. The
// buttons belong to the screen and keep their actions; a strong pointer in those actions would
// form a cycle and the screen would never be freed.
std::weak_ptr<CPQRCoderViewController> CPQRCoderViewController::weakSelf() {
    return std::static_pointer_cast<CPQRCoderViewController>(shared_from_this());
}

// ---- Building ----

void CPQRCoderViewController::viewDidLoad() {
    setTitle(kTitle);
    view()->setBackgroundColor(platform::Color::white());
}

// Builds session, input, metadata output and preview layer. Trouble with the camera is stored in
// pendingAlert_ instead of shown, as the screen is not visible yet; viewDidAppear shows it.
void CPQRCoderViewController::settingSystemCapture() {
    std::shared_ptr<CaptureDevice> device = CaptureDevice::defaultVideoDevice();
    if (!device) {
        pendingAlert_ = kNoVideoDevice;
        return;
    }
    platform::Error error;
    std::shared_ptr<platform::CaptureDeviceInput> input = platform::CaptureDeviceInput::make(device, &error);
    // Returning before the session is made leaves captureSession_ and the preview layer null, and
    // the rest of the screen is then built without a picture.
    if (!input) {
        pendingAlert_ = kNoPermission;
        return;
    }
    captureSession_ = platform::CaptureSession::make();
    captureSession_->beginConfiguration();
    if (captureSession_->canAddInput(input)) {
        captureSession_->addInput(input);
    }
    if (!platform::Device::current().isSystemVersionAtLeast("7")) {
        return;
    }
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    auto output = platform::CaptureMetadataOutput::make();
    // The main queue lets didOutputMetadataObjects change views and close the screen directly.
    output->setMetadataObjectsDelegate(weakSelf(), platform::DispatchQueue::main());
    // The output's coordinates are turned against the screen's: x and y, width and height swap.
    output->setRectOfInterest(Rect(codeRect_.origin.y / screen.height, codeRect_.origin.x / screen.width,
                                   codeRect_.size.height / screen.height, codeRect_.size.width / screen.width));
    captureSession_->setSessionPreset(platform::CaptureSession::kPresetHigh);
    if (captureSession_->canAddOutput(output)) {
        captureSession_->addOutput(output);
    }
    // This has to follow addOutput: the platform accepts only types the output reports as
    // available, and it reports none until it belongs to a session with a camera input.
    output->setMetadataObjectTypes(
        {platform::CodeSymbology::QR, platform::CodeSymbology::Code128, platform::CodeSymbology::EAN13});
    captureSession_->commitConfiguration();
    if (!captureVideoPreviewLayer_) {
        captureVideoPreviewLayer_ = platform::CaptureVideoPreviewLayer::make(captureSession_);
        // The picture keeps its proportions and covers the whole layer, so its edges may be
        // cropped.
        captureVideoPreviewLayer_->setVideoGravity(platform::CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill);
        captureVideoPreviewLayer_->setFrame(Rect(0, 0, screen.width, screen.height));
        view()->layer()->insertSublayer(captureVideoPreviewLayer_, 0);
    }
}

void CPQRCoderViewController::createView() {
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    qrCoderView_ = CPQRCoderView::create(Rect(0, 0, screen.width, screen.height));
    qrCoderView_->setBackgroundColor(platform::Color::clear());
    qrCoderView_->setAlpha(1);
    // Size and rectangle both come from codeRect_, which keeps the green corner marks on the white
    // outline.
    qrCoderView_->captureWidth = codeRect_.size.width;
    qrCoderView_->captureHeight = codeRect_.size.height;
    qrCoderView_->cornerBoarder = cornerBoarder_;
    qrCoderView_->cornerLineWidth = cornerLineWidth_;
    qrCoderView_->codeViewRect = codeRect_;
    view()->addSubview(qrCoderView_);

    const double width = qrCoderView_->bounds().size.width;
    const double height = qrCoderView_->bounds().size.height;
    const double x = codeRect_.origin.x;
    const double y = codeRect_.origin.y;
    const double h = codeRect_.size.height;
    const double maxX = codeRect_.maxX();
    const double maxY = codeRect_.maxY();
    // Four masks surround the window without overlapping, since an overlap would look darker than
    // the rest. On a 400 by 800 screen with the window at (100, 200) of 200 by 200 they are: above
    // (0, 0, 400, 200), below (0, 400, 400, 400), left (0, 200, 100, 200) and right (300, 200,
    // 100, 200).
    for (const Rect& frame : {Rect(0, 0, width, y), Rect(0, maxY, width, height - maxY), Rect(0, y, x, h),
                              Rect(maxX, y, width - maxX, h)}) {
        auto mask = platform::View::create(frame);
        mask->setBackgroundColor(platform::Color::black());
        mask->setAlpha(0.5);
        qrCoderView_->addSubview(mask);
    }
}

void CPQRCoderViewController::setLampButtonAttribute() {
    std::shared_ptr<CaptureDevice> device = torchDevice();
    // Without a usable torch there is no button, and lampButton_ stays null; closeFlashLight
    // checks for that.
    if (!device) {
        return;
    }
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    // An offset of 55 with a width of 35 leaves a margin of 20 at the right, matching the back
    // button's 20 at the left.
    lampButton_ = platform::Button::create(Rect(screen.width - 55, CPQRScreenMetrics::statusBarHeight(screen), 35, 35));
    lampButton_->setImage(bundleImage("light_off"), platform::Control::Normal);
    lampButton_->setImage(bundleImage("light_on"), platform::Control::Selected);
    // The torch may already be on, so the button starts from the device's state.
    lampButton_->setSelected(device->torchMode() == CaptureDevice::TorchMode::On);
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    lampButton_->addAction(
        [weak](platform::Button& sender) {
            if (auto screen = weak.lock()) {
                screen->flashLightClick(sender);
            }
        },
        platform::Control::TouchUpInside);
    view()->addSubview(lampButton_);
}

void CPQRCoderViewController::setAbstractLabelAttribute() {
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    abstractLabel_ = platform::Label::create(Rect(0, codeRect_.maxY(), screen.width, 40));
    abstractLabel_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    abstractLabel_->setFont(platform::Font::systemFont(14));
    abstractLabel_->setTextColor(platform::Color::white());
    abstractLabel_->setBackgroundColor(platform::Color::clear());
    abstractLabel_->setText(kHint);
    view()->addSubview(abstractLabel_);
}

void CPQRCoderViewController::setCaptureButtonAttribute() {
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    // 17.5 is half the button's width, which centers it: a center at 187.5 puts its left edge at
    // 170.
    captureButton_ =
        imageButton(Rect(view()->center().x - 17.5, CPQRScreenMetrics::statusBarHeight(screen), 35, 35), "code_btn");
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    captureButton_->addAction(
        [weak](platform::Button&) {
            if (auto screen = weak.lock()) {
                screen->phoneImageButton();
            }
        },
        platform::Control::TouchUpInside);
    view()->addSubview(captureButton_);
}

void CPQRCoderViewController::setBackButtonAttribute() {
    const platform::Size screen = CPQRScreenMetrics::mainScreenSize();
    backButton_ = imageButton(Rect(20, CPQRScreenMetrics::statusBarHeight(screen), 35, 35), "back_info");
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    backButton_->addAction(
        [weak](platform::Button&) {
            if (auto screen = weak.lock()) {
                screen->backButtonAction();
            }
        },
        platform::Control::TouchUpInside);
    view()->addSubview(backButton_);
}

void CPQRCoderViewController::setScanLineViewAttribute() {
    scanLineView_ = platform::ImageView::create(bundleImage("code_line"));
    // The line rests on the window's top edge. Its height of 2 is also what animationStart
    // subtracts from the travel.
    scanLineView_->setFrame(Rect(codeRect_.origin.x, codeRect_.origin.y, codeRect_.size.width, 2));
    view()->addSubview(scanLineView_);
}

// ---- Appearance ----

void CPQRCoderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    VL_LOG_INFO("%s, self.view.bounds=%@", "-[CPQRCoderViewController viewWillAppear:]",
                describeRect(view()->bounds()));
    // The bar exists only when the screen sits in a navigation stack. Its button and the one drawn
    // on the screen lead to the same backButtonAction.
    if (std::shared_ptr<platform::NavigationController> navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, true);
        auto back = platform::Button::create(Rect(0, 0, 45, 44));
        back->setBackgroundColor(platform::Color::clear());
        back->setImage(bundleImage("back_button"));
        std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
        back->addAction(
            [weak](platform::Button&) {
                if (auto screen = weak.lock()) {
                    screen->backButtonAction();
                }
            },
            platform::Control::TouchUpInside);
        navigationItem().setLeftBarButtonItem(platform::BarButtonItem::withCustomView(back));
        navigationItem().setRightBarButtonItem(nullptr);
    }
    observeDidBecomeActive();
    // Each appearance resumes scanning, including the return from another full-screen view,
    // because viewDidDisappear stopped the session.
    isScanning_ = true;
    startSessionIfStopped();
}

void CPQRCoderViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    animationStart();
    if (pendingAlert_) {
        const std::string message = *pendingAlert_;
        // Cleared before showing, so a later appearance does not repeat the message.
        pendingAlert_.reset();
        VellAlert::show(shared_from_this(), kAlertTitle, message, kAlertButton);
    }
}

// Undoes what the appearance hooks started: the session, the observation and the torch. The screen
// may come back, so outputs, delegates and the result block stay in place; taking those apart
// belongs to the closing paths.
void CPQRCoderViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    isScanning_ = false;
    if (captureSession_) {
        captureSession_->stopRunning();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(
        this, platform::Application::kDidBecomeActiveNotification, platform::Value());
    closeFlashLight();
}

void CPQRCoderViewController::observeDidBecomeActive() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // One observation however often the screen appears.
    center.removeObserver(this, platform::Application::kDidBecomeActiveNotification, platform::Value());
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    // Returning to the foreground restarts the scan line, since the platform drops running layer
    // animations when the app goes to the background. The last argument marks the observation as
    // this screen's, which is what the removals match on.
    center.addObserver(
        platform::Application::kDidBecomeActiveNotification, platform::Value(),
        [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) {
                screen->animationStart();
            }
        },
        nullptr, this);
}

void CPQRCoderViewController::startSessionIfStopped() {
    // Safe to call from several places, as a running session is left alone and a missing one is
    // skipped.
    if (captureSession_ && !captureSession_->isRunning()) {
        captureSession_->startRunning();
    }
}

// ---- The scan line ----

void CPQRCoderViewController::animationStart() {
    // Both an appearance and a return to the foreground lead here; stopping first keeps a single
    // animation on the line.
    animationStop();
    if (!scanLineView_) {
        return;
    }
    auto animation = platform::BasicAnimation::create(kScanLineKey);
    animation->setFromValue(platform::AnimationValue(0.0));
    // The travel is a shift from the resting place, less the line's own height: in a window 200
    // high it goes from 0 to 198, and the line's lower edge ends on the window's edge.
    animation->setToValue(platform::AnimationValue(codeRect_.size.height - 2));
    animation->setDuration(3);
    // 1000 sweeps of 3 seconds last 50 minutes; the next appearance or return to the foreground
    // starts the count again.
    animation->setRepeatCount(1000);
    animation->setRemovedOnCompletion(true);
    animation->setFillMode(platform::FillMode::Forwards);
    scanLineView_->layer()->addAnimation(animation, kScanLineKey);
    scanLineAnimation_ = animation;
    scanLineView_->startAnimating();
}

void CPQRCoderViewController::animationStop() {
    // scanLineAnimation_ doubles as the running flag. It is set only after animationStart has
    // found a scan line view, so the view can be used below without a check.
    if (!scanLineAnimation_) {
        return;
    }
    if (scanLineView_->isAnimating()) {
        scanLineView_->stopAnimating();
    }
    scanLineView_->layer()->removeAllAnimations();
    scanLineAnimation_.reset();
}

// ---- Results ----

void CPQRCoderViewController::didOutputMetadataObjects(platform::CaptureMetadataOutput& output,
                                                       const std::vector<platform::MetadataObject>& objects) {
    VL_LOG_INFO("captureOutput:didOutputMetadataObjects:");
    // An empty report means no code is in sight; the session keeps running.
    if (objects.empty()) {
        return;
    }
    if (captureSession_) {
        captureSession_->stopRunning();
    }
    isScanning_ = false;
    isPhoto_ = false;
    // Detaching the delegate keeps further detections from reaching a screen that is about to
    // close.
    output.setMetadataObjectsDelegate({}, nullptr);
    // The output object is handed over by reference; its session holds it as a shared one.
    std::shared_ptr<platform::CaptureOutput> held = output.shared_from_this();
    if (captureSession_) {
        captureSession_->removeOutput(held);
    }
    // Only the first of several codes seen together is handed over.
    const std::string text = objects.front().stringValue;
    animationStop();
    close(text, true);
}

void CPQRCoderViewController::phoneImageButton() {
    auto picker = platform::ImagePickerController::make();
    picker->setSourceType(platform::ImagePickerController::SourceType::PhotoLibrary);
    // Editing is on because didFinishPickingMedia reads the edited image, not the original one.
    picker->setAllowsEditing(true);
    picker->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    picker->setDelegate(weakSelf());
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    // The state changes once the picker is up. isPhoto_ later tells handleImageDecodeResult to
    // resume live scanning if the photo holds no code.
    present(picker, true, [weak] {
        if (auto screen = weak.lock()) {
            screen->isPhoto_ = true;
            screen->isScanning_ = false;
            if (screen->captureSession_) {
                screen->captureSession_->stopRunning();
            }
        }
    });
}

void CPQRCoderViewController::didFinishPickingMedia(platform::ImagePickerController& picker,
                                                    const platform::ImagePickerMediaInfo& info) {
    std::shared_ptr<const platform::Image> image = info.editedImage;
    isPhoto_ = true;
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    // Decoding waits until the picker is gone, since a found code closes this screen, which would
    // clash with a dismissal still under way. The lambda's copy of the pointer keeps the image
    // alive until then.
    picker.dismiss(true, [weak, image] {
        auto screen = weak.lock();
        if (screen && platform::Device::current().isSystemVersionAtLeast("8")) {
            screen->decodeImageWithCIDetector(image);
        }
    });
}

void CPQRCoderViewController::didCancel(platform::ImagePickerController& picker) {
    std::weak_ptr<CPQRCoderViewController> weak = weakSelf();
    // Scanning resumes after the picker has left; startSessionIfStopped does nothing if the
    // appearance hooks have already restarted the session.
    picker.dismiss(true, [weak] {
        if (auto screen = weak.lock()) {
            screen->isPhoto_ = false;
            screen->isScanning_ = true;
            screen->startSessionIfStopped();
        }
    });
}

// A missing image or one without pixels skips the detector and counts as a photo without a code.
// If the detector finds several, the first is used.
void CPQRCoderViewController::decodeImageWithCIDetector(const std::shared_ptr<const platform::Image>& image) {
    std::optional<std::string> result;
    if (image && image->pixelWidth() > 0 && image->pixelHeight() > 0) {
        const std::vector<std::string> messages = platform::CodeDetector::messages(image);
        if (!messages.empty()) {
            result = messages.front();
        }
    }
    VL_LOG_INFO("decodeResult:%@", result ? *result : std::string("(null)"));
    handleImageDecodeResult(result);
}

void CPQRCoderViewController::handleImageDecodeResult(const std::optional<std::string>& result) {
    if (!result) {
        // No code in the photo: live scanning goes on, and nothing is said.
        if (isPhoto_) {
            isPhoto_ = false;
            isScanning_ = true;
            startSessionIfStopped();
        }
        return;
    }
    // From here the result is final, so the session is stopped and its outputs are taken off
    // before closing.
    if (captureSession_) {
        captureSession_->stopRunning();
    }
    isScanning_ = false;
    isPhoto_ = false;
    if (captureSession_) {
        for (const std::shared_ptr<platform::CaptureOutput>& output : captureSession_->outputs()) {
            if (auto video = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(output)) {
                video->setSampleBufferDelegate({}, nullptr);
            }
            captureSession_->removeOutput(output);
        }
    }
    animationStop();
    close(*result, true);
}

// The user gives up: the session is taken apart, and the caller gets an empty text with false.
// Clearing the metadata delegate prevents a late detection from arriving while the screen closes.
void CPQRCoderViewController::backButtonAction() {
    if (captureSession_) {
        captureSession_->stopRunning();
    }
    isScanning_ = false;
    if (captureSession_) {
        for (const std::shared_ptr<platform::CaptureOutput>& output : captureSession_->outputs()) {
            if (auto video = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(output)) {
                video->setSampleBufferDelegate({}, nullptr);
            }
            if (auto metadata = std::dynamic_pointer_cast<platform::CaptureMetadataOutput>(output)) {
                metadata->setMetadataObjectsDelegate({}, nullptr);
            }
            captureSession_->removeOutput(output);
        }
    }
    animationStop();
    close("", false);
}

void CPQRCoderViewController::close(const std::string& text, bool success) {
    // A detection, a decoded photo and a tap on back can follow one another while the closing
    // animation runs; the flag makes the first one win.
    if (closing_) {
        return;
    }
    closing_ = true;
    // The block moves into a local so that it outlives the screen. A moved-from function has an
    // unspecified state, hence the explicit reset on the next line.
    ResultBlock block = std::move(scanResult_);
    scanResult_ = nullptr;
    if (presentingViewController()) {
        // The lambda copies the block and the text and does not hold the screen, so the result
        // arrives even if the screen is destroyed by then.
        dismiss(true, [block, text, success] {
            if (block) {
                block(text, success);
            }
        });
        return;
    }
    if (std::shared_ptr<platform::NavigationController> navigation = navigationController()) {
        // The pop may release the last owner of the screen, so only locals and parameters are used
        // after it. Here the block runs right after the call, without waiting for the animation.
        navigation->popViewController(true);
        if (block) {
            block(text, success);
        }
    }
}

// ---- The torch ----

void CPQRCoderViewController::setTorch(CaptureDevice& device, CaptureDevice::TorchMode mode) {
    // The platform requires the configuration lock for changing the mode; if it is refused, the
    // torch stays as it was.
    if (device.lockForConfiguration()) {
        device.setTorchMode(mode);
        device.unlockForConfiguration();
    }
}

void CPQRCoderViewController::flashLightClick(platform::Button& sender) {
    std::shared_ptr<CaptureDevice> device = torchDevice();
    if (!device) {
        return;
    }
    // The device's mode decides, not the button's look, because the torch can change outside this
    // screen. In automatic mode a tap changes nothing.
    switch (device->torchMode()) {
    case CaptureDevice::TorchMode::Off:
        sender.setSelected(true);
        setTorch(*device, CaptureDevice::TorchMode::On);
        break;
    case CaptureDevice::TorchMode::On:
        sender.setSelected(false);
        setTorch(*device, CaptureDevice::TorchMode::Off);
        break;
    default:
        break;
    }
}

void CPQRCoderViewController::closeFlashLight() {
    std::shared_ptr<CaptureDevice> device = torchDevice();
    // A torch that is off or automatic is left alone, and the button is reset only together with a
    // torch that was on.
    if (!device || device->torchMode() != CaptureDevice::TorchMode::On) {
        return;
    }
    if (lampButton_) {
        lampButton_->setSelected(false);
    }
    setTorch(*device, CaptureDevice::TorchMode::Off);
}
