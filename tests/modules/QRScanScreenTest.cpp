// The QR scan screen on the platform's scripted camera and picker, with real code reading (zxing-cpp),
// its pictures from the CPQRCode.bundle the build draws, window snapshots and virtual time.
#include "core/facade/ZEVSingleClass.h"
#include "modules/qrcode/CPQRCoderViewController.h"
#include "modules/qrcode/CPQRScreenMetrics.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/CaptureMetadataOutput.h"
#include "platform/device/CodeScanner.h"
#include "platform/device/ImagePickerController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using platform::CaptureDevice;
using platform::Image;
using platform::ImagePickerController;
using platform::Point;
using platform::Rect;
using platform::Size;

// A picture the camera sees, upright as the phone's screen (portrait): white paper with the pictures
// drawn at their rectangles (pixels).
std::shared_ptr<const Image> paper(Size size, const std::vector<std::pair<std::shared_ptr<const Image>, Rect>>& codes) {
    // At scale 1 a unit of the context is one pixel, so the rectangles are camera pixels.
    auto context = platform::BitmapContext::create(size, 1);
    context->setFillColor(platform::Color::white());
    context->fillRect(Rect(0, 0, size.width, size.height));
    for (const auto& [code, where] : codes) {
        context->drawImage(*code, where);
    }
    return context->takeImage();
}

std::shared_ptr<const Image> qr(const std::string& text, int side) {
    return ZEVSingleClass::getInstance()->generateQRCodeWithSide(text, side);
}
// The 400 × 120 matches the rectangles the tests draw it into, so the bars are not rescaled.
std::shared_ptr<const Image> bar(const std::string& text) {
    return ZEVSingleClass::getInstance()->generateBarCodeWithStr(text, 400, 120);
}

// The camera frame of the 375 × 812 screen at 720 × 1280 pixels: the scan window covers about x 120 to
// 600 and y 394 to 788 of it.
constexpr Size kFrame(720, 1280);

// What the block was given, with the state of the screen at that moment. The defaults are the
// opposite of what the tests expect, so a block that runs while screen_ is still null fails the
// checks instead of passing them by accident.
struct Outcome {
    std::string text;
    bool success = false;
    // What the screen looked like when the block ran.
    bool sessionRunning = true;
    // A count no session here reaches; the tests expect 0 once the output has been removed.
    size_t outputs = 99;
    bool stillPresented = true;
};

// Runs the screen without the module: a plain host controller presents it, the scripted camera
// feeds it, and its result block fills outcomes_. A test sets the camera script first, then makes
// or presents the screen, then pumps virtual time until an outcome or an alert appears.
class QRScanScreenTest : public modtest::ModulesTest {
protected:
    void SetUp() override {
        ModulesTest::SetUp();
        // The screen's pictures lie under the main bundle, where the build's drawing is copied.
        app_ = std::make_unique<zevtest::TempDir>("qr-app");
        // Copied into a temporary directory that stands as the main bundle for the test, so the
        // pictures are found by the same lookup as in an app.
        std::filesystem::copy(std::filesystem::path(CP_QRCODE_BUNDLE_DIR) / "CPQRCode.bundle",
                              app_->path() / "CPQRCode.bundle", std::filesystem::copy_options::recursive);
        platform::Bundle::setMainPath(app_->path().string());
        // A phone with a 44-point status bar.
        window_->setSafeAreaInsets(platform::EdgeInsets(44, 0, 34, 0));
        host_ = std::make_shared<platform::ViewController>();
        window_->setRootViewController(host_);
        settle();
    }
    // Screen and host go first and settle() lets what they left pending run out while the bundle
    // path still holds. The directory is removed last, when the main path no longer points into
    // it.
    void TearDown() override {
        screen_.reset();
        host_.reset();
        settle();
        platform::Bundle::setMainPath("");
        ModulesTest::TearDown();
        app_.reset();
    }

    // Replaces the whole script of the capture device. Call it before makeScreen(): the screen
    // builds its session while it is initialised, so a later script would not change what that
    // screen was built with.
    static void camera(std::vector<CaptureDevice::Frame> frames = {},
                       CaptureDevice::AuthorizationStatus status = CaptureDevice::AuthorizationStatus::Authorized,
                       bool hasTorch = true) {
        CaptureDevice::Script script;
        script.present = true;
        script.hasTorch = hasTorch;
        script.status = status;
        script.frames = std::move(frames);
        CaptureDevice::setScript(script);
    }

    // Makes the screen with a block that records each call, the way the module uses it.
    void makeScreen() {
        // The block captures the fixture and not the screen, so it does not keep the screen alive;
        // the dealloc check in a later test depends on that. Without a camera the result is null,
        // so callers check screen_ before using it.
        screen_ = CPQRCoderViewController::initWithResult([this](const std::string& text, bool success) {
            Outcome outcome{text, success};
            if (screen_) {
                outcome.sessionRunning = screen_->captureSession() && screen_->captureSession()->isRunning();
                // A screen without a session reports 0 outputs here and a session that is not
                // running, the same as one that was shut down properly.
                outcome.outputs = screen_->captureSession() ? screen_->captureSession()->outputs().size() : 0;
                outcome.stillPresented = screen_->presentingViewController() != nullptr;
            }
            outcomes_.push_back(outcome);
        });
    }
    // An ASSERT that fails in here leaves this helper but not the calling test, which then runs on
    // with whatever state was reached.
    void presentScreen() {
        makeScreen();
        ASSERT_TRUE(screen_);
        screen_->setModalPresentationStyle(platform::ViewController::ModalPresentationStyle::FullScreen);
        host_->present(screen_, true);
        ASSERT_TRUE(pumpUntil([&] { return screen_->isVisible(); }, 5));
        settle();
    }
    // Sends a real touch to the middle of the view in window coordinates, so a view covering the
    // control would be noticed. The back button at (20, 44, 35, 35), for instance, is touched at
    // (37.5, 61.5). The null check matters for the lamp button, which a camera without a torch
    // does not get.
    void tap(const std::shared_ptr<platform::View>& view) {
        ASSERT_TRUE(view);
        const Rect frame = view->convertRectTo(view->bounds(), nullptr);
        touches_->tap(Point(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2));
        settle();
    }
    // The alert in front of the window, if one is shown.
    std::shared_ptr<platform::AlertController> shownAlert() const {
        return std::dynamic_pointer_cast<platform::AlertController>(host_->frontmostController());
    }

    // Holds the copied bundle and deletes it with the fixture's TearDown, so it has to outlive the
    // screen that reads pictures from it.
    std::unique_ptr<zevtest::TempDir> app_;
    std::shared_ptr<platform::ViewController> host_;
    std::shared_ptr<CPQRCoderViewController> screen_;
    // Grows by one entry per call of the block. Tests that run several screens clear it in
    // between, so that a size of 1 means exactly one call.
    std::vector<Outcome> outcomes_;
};

// With the status bar hidden the height comes from a table by screen size; with it shown, from the
// window. Both are checked, and then the scan window that is computed from them.
TEST_F(QRScanScreenTest, ScreenMetricsFollowTheExactScreenSize) {
    struct Case {
        Size size;
        bool notch;
        double hiddenStatusBar;
    };
    const Case cases[] = {
        {{375, 812}, true, 44},
        {{812, 375}, true, 44},
        {{414, 896}, true, 44},
        {{896, 414}, true, 44},
        {{390, 844}, true, 44},
        {{844, 390}, true, 44},
        {{428, 926}, true, 44},
        {{926, 428}, true, 44},
        {{393, 852}, true, 54},
        {{852, 393}, true, 54},
        {{430, 932}, true, 54},
        {{932, 430}, true, 54},
        // Near misses are no notch: sizes must match exactly.
        {{375, 667}, false, 20},
        {{375.5, 812}, false, 20},
        {{414, 736}, false, 20},
        {{812, 812}, false, 20},
    };
    // Hidden first, because a shown bar would hide the values that depend on the size.
    platform::Application::shared().setStatusBarHidden(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_EQ(CPQRScreenMetrics::isNotchSize(c.size), c.notch);
        // The 34 points at the bottom go with the notch sizes; the remaining sizes get 0.
        EXPECT_EQ(CPQRScreenMetrics::screenBottomSafeMargin(c.size), c.notch ? 34 : 0);
        EXPECT_EQ(CPQRScreenMetrics::statusBarHeight(c.size), c.hiddenStatusBar);
        EXPECT_EQ(CPQRScreenMetrics::statusNaviTotalHeight(c.size), c.hiddenStatusBar + 44);
    }
    // A shown status bar gives its own frame's height, whatever the size.
    platform::Application::shared().setStatusBarHidden(false);
    // 47 differs from the 20, 44 and 54 of the hidden bar, so the value can only have come from
    // the window.
    window_->setSafeAreaInsets(platform::EdgeInsets(47, 0, 34, 0));
    EXPECT_EQ(CPQRScreenMetrics::statusBarHeight({375, 667}), 47);
    EXPECT_EQ(CPQRScreenMetrics::statusBarHeight({393, 852}), 47);

    // The window: (812 − 91 − 34 − 250) / 2 + 30 with a 47-point bar; a fixed 64 before system 7.
    const Rect window = CPQRScreenMetrics::scanWindow({375, 812});
    EXPECT_EQ(window.origin.x, 62.5);
    // 91 is the 47-point bar plus the 44-point navigation bar: 812 − 91 − 34 − 250 leaves 437,
    // half of it is 218.5, and 30 more gives 248.5.
    EXPECT_EQ(window.origin.y, (812.0 - 91 - 34 - 250) / 2 + 30);
    EXPECT_EQ(window.size, Size(250, 250));
    // From here on the device reports an older system, so the checks that need the computed
    // position have to come before this line.
    platform::Device::current().setSystemVersion("6.1");
    EXPECT_EQ(CPQRScreenMetrics::scanWindow({375, 812}).origin.y, 64);
    // The side is the screen's width divided by 1.5: 375 gives the 250 used elsewhere, 320 gives
    // about 213.3 with about 53.3 left on either side.
    EXPECT_EQ(CPQRScreenMetrics::scanWindow({320, 480}), Rect((320 - 320 / 1.5) / 2, 64, 320 / 1.5, 320 / 1.5));
}

// Checks the screen as it is built, before it is presented: the session, layers and subviews exist
// as soon as initWithResult() returns.
TEST_F(QRScanScreenTest, TheScreenIsBuiltAroundTheScanWindow) {
    camera();
    makeScreen();
    ASSERT_TRUE(screen_);
    EXPECT_TRUE(logged("-[CPQRCoderViewController initWithResult:], self.view.bounds={{0, 0}, {375, 812}}"));
    EXPECT_FALSE(screen_->isPhoto());
    EXPECT_EQ(screen_->cornerLineWidth(), 20);
    EXPECT_EQ(screen_->cornerBoarder(), 2);
    // With the 44-point bar: 812 − 88 − 34 − 250 leaves 440, half of it is 220, and 30 more puts
    // the top edge at 250. The positions below build on this rectangle.
    EXPECT_EQ(screen_->codeRect(), Rect(62.5, 250, 250, 250));
    EXPECT_EQ(screen_->title(), "二维码扫描");
    EXPECT_EQ(screen_->preferredStatusBarStyle(), platform::ViewController::StatusBarStyle::LightContent);

    // The capture: the preview under everything, a metadata output reading the window only.
    const auto session = screen_->captureSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sessionPreset(), platform::CaptureSession::kPresetHigh);
    ASSERT_EQ(session->inputs().size(), 1u);
    ASSERT_EQ(session->outputs().size(), 1u);
    auto output = std::dynamic_pointer_cast<platform::CaptureMetadataOutput>(session->outputs()[0]);
    ASSERT_TRUE(output);
    // The region is given in fractions with the axes exchanged, as the capture output counts in
    // the sensor's landscape direction: y and height over 812 come first in their pairs, x and
    // width over 375 second. That gives about (0.308, 0.167, 0.308, 0.667).
    EXPECT_EQ(output->rectOfInterest(), Rect(250.0 / 812, 62.5 / 375, 250.0 / 812, 250.0 / 375));
    EXPECT_EQ(output->metadataObjectTypes(),
              (std::vector<platform::CodeSymbology>{platform::CodeSymbology::QR, platform::CodeSymbology::Code128,
                                                    platform::CodeSymbology::EAN13}));
    // Compares at the delegate base, because a base part of an object can have another address
    // than the object itself.
    EXPECT_EQ(output->metadataObjectsDelegate().get(),
              static_cast<platform::CaptureMetadataOutputObjectsDelegate*>(screen_.get()));
    const auto preview = screen_->captureVideoPreviewLayer();
    ASSERT_TRUE(preview);
    const auto layers = screen_->view()->layer()->sublayers();
    const auto previewAt = std::find(layers.begin(), layers.end(), preview);
    ASSERT_NE(previewAt, layers.end());
    // Sublayers are drawn from first to last, so the smaller index is the lower layer.
    EXPECT_LT(previewAt - layers.begin(),
              std::find(layers.begin(), layers.end(), screen_->qrCoderView()->layer()) - layers.begin())
        << "the picture lies under the overlay";
    EXPECT_EQ(preview->videoGravity(), platform::CaptureVideoPreviewLayer::VideoGravity::ResizeAspectFill);
    EXPECT_EQ(preview->frame(), Rect(0, 0, 375, 812));

    // The overlay and its four half-black masks around the window.
    const auto overlay = screen_->qrCoderView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->frame(), Rect(0, 0, 375, 812));
    EXPECT_EQ(overlay->codeViewRect, Rect(62.5, 250, 250, 250));
    EXPECT_EQ(overlay->captureWidth, 250);
    EXPECT_EQ(overlay->captureHeight, 250);
    EXPECT_EQ(overlay->cornerLineWidth, 20);
    ASSERT_EQ(overlay->subviews().size(), 4u);
    // Top, bottom, left and right. They meet without overlapping, since two half-black layers on
    // one spot would make it darker than the rest: the bottom mask takes the 312 points from 500
    // to 812, the side masks just the 250 beside the window.
    const Rect masks[] = {Rect(0, 0, 375, 250), Rect(0, 500, 375, 312), Rect(0, 250, 62.5, 250),
                          Rect(312.5, 250, 62.5, 250)};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(overlay->subviews()[i]->frame(), masks[i]) << "mask " << i;
        EXPECT_EQ(overlay->subviews()[i]->alpha(), 0.5);
    }

    // The controls under the status bar, the hint under the window, the scan line on its top edge; all
    // in the order they were added, over the overlay.
    EXPECT_EQ(screen_->lampButton()->frame(), Rect(320, 44, 35, 35));
    EXPECT_EQ(screen_->captureButton()->frame(), Rect(170, 44, 35, 35));
    EXPECT_EQ(screen_->backButton()->frame(), Rect(20, 44, 35, 35));
    EXPECT_EQ(screen_->abstractLabel()->frame(), Rect(0, 500, 375, 40));
    EXPECT_EQ(screen_->abstractLabel()->text(), "请将扫描框对准二维码，即可自动扫描");
    EXPECT_EQ(screen_->scanLineView()->frame(), Rect(62.5, 250, 250, 2));
    const std::vector<std::shared_ptr<platform::View>> order = {overlay,
                                                                screen_->lampButton(),
                                                                screen_->abstractLabel(),
                                                                screen_->captureButton(),
                                                                screen_->backButton(),
                                                                screen_->scanLineView()};
    // Comparing the whole list also shows that no further view was added.
    EXPECT_EQ(screen_->view()->subviews(), order);

    // The pictures of the bundle.
    EXPECT_TRUE(screen_->lampButton()->image(platform::Control::Normal));
    EXPECT_TRUE(screen_->lampButton()->image(platform::Control::Selected));
    // Two different pictures are needed, or the lamp would look the same on and off.
    EXPECT_NE(screen_->lampButton()->image(platform::Control::Normal),
              screen_->lampButton()->image(platform::Control::Selected));
    EXPECT_TRUE(screen_->captureButton()->image(platform::Control::Normal));
    EXPECT_TRUE(screen_->backButton()->image(platform::Control::Normal));
    EXPECT_TRUE(screen_->scanLineView()->image());
    for (const char* name : {"back_info", "back_button", "code_btn", "light_off", "light_on", "code_line"}) {
        EXPECT_TRUE(CPQRCoderViewController::bundleImage(name)) << name;
    }

    // A camera without a torch gets no lamp button.
    screen_.reset();
    camera({}, CaptureDevice::AuthorizationStatus::Authorized, false);
    makeScreen();
    ASSERT_TRUE(screen_);
    EXPECT_FALSE(screen_->lampButton());
}

// Nobody gets an answer in this case: initWithResult() returns null, the block is not run, and the
// alert is shown from the controller that is in front, as there is no screen to show it.
TEST_F(QRScanScreenTest, WithoutACameraSourceThereIsNoScreenOnlyTheAlert) {
    // The default script has no camera.
    makeScreen();
    EXPECT_FALSE(screen_);
    settle();
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "没有可用的相机");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "确定");
    EXPECT_TRUE(outcomes_.empty());
}

// Unlike a missing camera, a refused one still gives a screen, but one without session and
// preview. The alert sits on that screen, and backing out must work without a session to stop.
TEST_F(QRScanScreenTest, ACameraWithoutPermissionShowsTheScreenWithoutAPictureAndTellsTheUser) {
    camera({{0.2, paper(kFrame, {{qr("never read", 300), Rect(210, 440, 300, 300)}})}},
           CaptureDevice::AuthorizationStatus::Denied);
    presentScreen();
    EXPECT_FALSE(screen_->captureSession());
    EXPECT_FALSE(screen_->captureVideoPreviewLayer());
    ASSERT_TRUE(pumpUntil([&] { return shownAlert() != nullptr; }, 5));
    EXPECT_EQ(shownAlert()->title(), "提示");
    EXPECT_EQ(shownAlert()->message(), "此应用程序没有权限来访问您的相机，您可以在手机“设置->隐私->相机”中启用访问。");
    // Presented by the screen and not by the host, so closing the alert leaves the screen in
    // place.
    EXPECT_EQ(shownAlert()->presentingViewController(), screen_);
    ASSERT_TRUE(platform::pressAlertAction("确定"));
    // Goes well past the 0.2 seconds of the scripted frame, so a session running after all would
    // have read its code by now.
    advanceBy(2);
    EXPECT_TRUE(outcomes_.empty());
    // The user can still back out.
    tap(screen_->backButton());
    ASSERT_TRUE(pumpUntil([&] { return !outcomes_.empty(); }, 5));
    EXPECT_EQ(outcomes_[0].text, "");
    EXPECT_FALSE(outcomes_[0].success);
}

// Follows one code from the camera to the block and checks the order: session stopped, output
// removed, screen dismissed, and then the block, once.
TEST_F(QRScanScreenTest, TheFirstCodeSeenIsHandedOverOnceAfterTheScreenHasGone) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::shared_ptr<const Image>, Rect>> codes;
    };
    // Both QR codes, at x 140 to 340 and 380 to 580, and the bar code, at x 160 to 560, lie inside
    // the window's 120 to 600, so the region rules none of them out.
    const Case cases[] = {
        {"two QR codes",
         {{qr("left code", 200), Rect(140, 480, 200, 200)}, {qr("right code", 200), Rect(380, 480, 200, 200)}}},
        {"a Code 128 bar code", {{bar("ABC-123"), Rect(160, 520, 400, 120)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes_.clear();
        const std::shared_ptr<const Image> frame = paper(kFrame, c.codes);
        // What the camera's reader reports first in the window.
        platform::CodeScanner::Options options;
        // Fractions of the upright picture as x, y, width and height, so not exchanged like the
        // output's rectOfInterest, though they describe the same window.
        options.region = Rect(62.5 / 375, 250.0 / 812, 250.0 / 375, 250.0 / 812);
        // With two codes in view the reader decides which comes first, so the expected text is
        // taken from a scan with the same types in the same order and is not written down.
        const auto found = platform::CodeScanner::scan(
            *frame, {platform::CodeSymbology::QR, platform::CodeSymbology::Code128, platform::CodeSymbology::EAN13},
            options);
        ASSERT_FALSE(found.empty());
        // A code outside the window is never read.
        const std::shared_ptr<const Image> outside = paper(kFrame, {{qr("outside", 200), Rect(260, 60, 200, 200)}});
        // The outside code ends at y 260, above the window's 394, and comes first, so reading it
        // would give the wrong text. The good frame comes twice, at 0.5 and 0.8 seconds, so a
        // session left running would answer again.
        camera({{0.2, outside}, {0.5, frame}, {0.8, frame}});
        presentScreen();
        EXPECT_TRUE(screen_->isScanning());
        EXPECT_TRUE(screen_->scanLineAnimation());
        ASSERT_TRUE(pumpUntil([&] { return !outcomes_.empty(); }, 5));
        // Time for the frame at 0.8 seconds and for a second call of the block to show up.
        advanceBy(2);
        ASSERT_EQ(outcomes_.size(), 1u);
        EXPECT_EQ(outcomes_[0].text, found[0].text);
        EXPECT_TRUE(outcomes_[0].success);
        EXPECT_FALSE(outcomes_[0].sessionRunning) << "stopped before the block";
        EXPECT_EQ(outcomes_[0].outputs, 0u) << "its output removed before the block";
        EXPECT_FALSE(outcomes_[0].stillPresented) << "the block runs once the screen has gone";
        EXPECT_FALSE(screen_->isScanning());
        EXPECT_FALSE(screen_->isPhoto());
        EXPECT_FALSE(screen_->scanLineAnimation());
        EXPECT_TRUE(logged("captureOutput:didOutputMetadataObjects:"));
        EXPECT_FALSE(host_->presentedViewController());
        EXPECT_TRUE(logged("-[CPQRCoderViewController viewWillAppear:], self.view.bounds={{0, 0}, {375, 812}}"));
        // With the test's own reference gone the screen must be destroyed, which shows that
        // session, animation, notification observer and block hold no cycle on it.
        screen_.reset();
        settle();
        EXPECT_TRUE(logged("CPQRCoderViewController,  dealloc"));
    }
}

// Covers both ways the screen can be shown: presented, where the answer waits for the dismissal,
// and pushed, where it comes at once.
TEST_F(QRScanScreenTest, BackingOutHandsOverAnEmptyTextAndFalse) {
    camera({{5, paper(kFrame, {{qr("too late", 300), Rect(210, 440, 300, 300)}})}});
    presentScreen();
    tap(screen_->backButton());
    // tap() settles but does not run the dismissal to its end, so the screen is still on its way
    // out here.
    EXPECT_TRUE(outcomes_.empty()) << "not before the screen has gone";
    ASSERT_TRUE(pumpUntil([&] { return !outcomes_.empty(); }, 5));
    // Carries the clock past the frame at 5 seconds: its code must not reach the block after the
    // user has backed out.
    advanceBy(6);
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].text, "");
    EXPECT_FALSE(outcomes_[0].success);
    EXPECT_FALSE(outcomes_[0].sessionRunning);
    EXPECT_EQ(outcomes_[0].outputs, 0u);
    EXPECT_FALSE(host_->presentedViewController());

    // Pushed on a navigation controller: the bar shows its own back item, and backing out pops at once.
    outcomes_.clear();
    auto root = std::make_shared<platform::ViewController>();
    auto navigation = platform::NavigationController::create(root);
    // Hidden beforehand, so that the bar seen later has been brought out by the screen itself.
    navigation->setNavigationBarHidden(true, false);
    window_->setRootViewController(navigation);
    settle();
    makeScreen();
    ASSERT_TRUE(screen_);
    navigation->pushViewController(screen_, false);
    ASSERT_TRUE(pumpUntil([&] { return screen_->isVisible(); }, 5));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    const auto item = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(item);
    auto button = std::dynamic_pointer_cast<platform::Button>(item->customView);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().size, Size(45, 44));
    EXPECT_TRUE(button->image(platform::Control::Normal));
    EXPECT_FALSE(screen_->navigationItem().rightBarButtonItem());
    // Triggers the button's action without a touch, and nothing is pumped before the next check,
    // so the answer must come within this call.
    button->sendActions(platform::Control::TouchUpInside);
    ASSERT_EQ(outcomes_.size(), 1u) << "a popped screen hands over at once";
    EXPECT_EQ(outcomes_[0].text, "");
    EXPECT_FALSE(outcomes_[0].success);
    settle();
    advanceBy(1);
    EXPECT_EQ(navigation->topViewController(), root);
    // The pop also makes the screen disappear; that must not hand over a second time.
    EXPECT_EQ(outcomes_.size(), 1u);
}

// A photo with a code ends the screen like a live code does. One without a QR code, or a cancel,
// brings live scanning back without an answer.
TEST_F(QRScanScreenTest, APhotoFromTheLibraryIsReadForQRCodesOnly) {
    struct Case {
        const char* name;
        ImagePickerController::Outcome outcome;
        // The text handed over; none: scanning resumes.
        std::optional<std::string> text;
    };
    ImagePickerController::Outcome qrPhoto{ImagePickerController::Outcome::Kind::Image, nullptr,
                                           paper({600, 600}, {{qr("照片里的码", 300), Rect(150, 150, 300, 300)}})};
    // Holds the same kind of bar code the live camera reads, so an empty result comes from photos
    // being searched for QR codes and not from a picture that cannot be read.
    ImagePickerController::Outcome barPhoto{ImagePickerController::Outcome::Kind::Image, nullptr,
                                            paper({600, 600}, {{bar("ABC-123"), Rect(100, 240, 400, 120)}})};
    ImagePickerController::Outcome cancel{ImagePickerController::Outcome::Kind::Cancel};
    const Case cases[] = {
        {"a photo with a QR code", qrPhoto, "照片里的码"},
        {"a photo with a bar code only", barPhoto, std::nullopt},
        {"a cancel", cancel, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes_.clear();
        ImagePickerController::clearRecords();
        camera();
        ImagePickerController::Script picker;
        picker.outcome = c.outcome;
        // Keeps the picker open for half a second, long enough to see that scanning is paused
        // meanwhile.
        picker.delay = 0.5;
        ImagePickerController::setScript(picker);
        presentScreen();
        tap(screen_->captureButton());
        ASSERT_TRUE(pumpUntil([&] { return ImagePickerController::presentations().size() == 1; }, 5));
        const auto shown = ImagePickerController::presentations()[0];
        EXPECT_EQ(shown.sourceType, ImagePickerController::SourceType::PhotoLibrary);
        EXPECT_TRUE(shown.allowsEditing);
        // isPhoto() is true while the picker is open and false again when it has finished,
        // whatever its result; the waits below are built on both changes.
        ASSERT_TRUE(pumpUntil([&] { return screen_->isPhoto(); }, 5));
        EXPECT_FALSE(screen_->isScanning());
        EXPECT_FALSE(screen_->captureSession()->isRunning()) << "the picker pauses live scanning";
        ASSERT_TRUE(pumpUntil(
            [&] { return !screen_->isPhoto() && !host_->presentedViewController()->presentedViewController(); }, 5));
        // The dismissal and the hand-over need time in the first case; in the other two this shows
        // that nothing is handed over late.
        advanceBy(2);
        if (c.text) {
            ASSERT_EQ(outcomes_.size(), 1u);
            EXPECT_EQ(outcomes_[0].text, *c.text);
            EXPECT_TRUE(outcomes_[0].success);
            EXPECT_EQ(outcomes_[0].outputs, 0u);
            EXPECT_TRUE(logged("decodeResult:照片里的码"));
            EXPECT_FALSE(host_->presentedViewController());
        } else {
            EXPECT_TRUE(outcomes_.empty());
            EXPECT_TRUE(screen_->isScanning());
            EXPECT_TRUE(screen_->captureSession()->isRunning());
            EXPECT_EQ(host_->presentedViewController(), screen_);
            EXPECT_FALSE(shownAlert()) << "nothing is said";
            // The screen is still presented in these cases, so it is backed out of to leave the
            // host free for the next one.
            tap(screen_->backButton());
            ASSERT_TRUE(pumpUntil([&] { return !outcomes_.empty(); }, 5));
        }
        screen_.reset();
        settle();
    }
}

// Switches the lamp on, off and on again, so that it is lit when the user leaves and going away
// has something to switch off.
TEST_F(QRScanScreenTest, TheTorchIsSwitchedUnderTheLockAndOffWhenTheScreenGoes) {
    camera();
    presentScreen();
    // Drops what building the screen may have recorded, so the list at the end starts with the
    // first tap.
    CaptureDevice::clearRecords();
    const auto device = CaptureDevice::defaultVideoDevice();
    tap(screen_->lampButton());
    EXPECT_EQ(device->torchMode(), CaptureDevice::TorchMode::On);
    EXPECT_TRUE(screen_->lampButton()->isSelected());
    tap(screen_->lampButton());
    EXPECT_EQ(device->torchMode(), CaptureDevice::TorchMode::Off);
    EXPECT_FALSE(screen_->lampButton()->isSelected());
    tap(screen_->lampButton());
    EXPECT_FALSE(device->isLockedForConfiguration()) << "the lock is given back after each switch";

    tap(screen_->backButton());
    ASSERT_TRUE(pumpUntil([&] { return !outcomes_.empty(); }, 5));
    EXPECT_EQ(device->torchMode(), CaptureDevice::TorchMode::Off);
    EXPECT_FALSE(screen_->lampButton()->isSelected());
    // Exactly four changes: three from the taps and one from leaving, with no second Off.
    EXPECT_EQ(CaptureDevice::torchChanges(),
              (std::vector<CaptureDevice::TorchMode>{CaptureDevice::TorchMode::On, CaptureDevice::TorchMode::Off,
                                                     CaptureDevice::TorchMode::On, CaptureDevice::TorchMode::Off}));
}

// The line is a layer animation that has to be put back when the app becomes active; the test
// stops it by hand to stand for the loss.
TEST_F(QRScanScreenTest, TheScanLineRunsWhileTheScreenShowsAndAfterTheAppComesBack) {
    camera();
    presentScreen();
    // Looks the animation up afresh on each call, so the same helper tells whether it is there
    // before and after stopping.
    auto running = [&] {
        return std::dynamic_pointer_cast<const platform::BasicAnimation>(
            screen_->scanLineView()->layer()->animationForKey("transform.translation.y"));
    };
    auto animation = running();
    ASSERT_TRUE(animation);
    ASSERT_TRUE(screen_->scanLineAnimation());
    EXPECT_EQ(animation->fromValue(), platform::AnimationValue(0.0));
    // The window's 250 points less the line's own height of 2, so the line ends flush with the
    // lower edge.
    EXPECT_EQ(animation->toValue(), platform::AnimationValue(248.0));
    EXPECT_EQ(animation->duration(), 3);
    // 1000 runs of 3 seconds make 50 minutes before the line would stop by itself.
    EXPECT_EQ(animation->repeatCount(), 1000);
    EXPECT_EQ(animation->fillMode(), platform::FillMode::Forwards);
    EXPECT_TRUE(screen_->captureSession()->isRunning());

    screen_->animationStop();
    EXPECT_FALSE(running());
    EXPECT_FALSE(screen_->scanLineAnimation());
    platform::NotificationCenter::defaultCenter().post(platform::Application::kDidBecomeActiveNotification);
    settle();
    EXPECT_TRUE(running()) << "becoming active starts it again";
}

// Reads single pixels in places where just one thing can give the colour, using a camera picture
// of one even colour as the background.
TEST_F(QRScanScreenTest, ASnapshotShowsTheMasksTheOutlineAndTheGreenCorners) {
    // The camera sees a plain blue wall.
    auto wall = platform::BitmapContext::create(kFrame, 1);
    wall->setFillColor(platform::Color::deviceRGB(0, 0, 1, 1));
    wall->fillRect(Rect(0, 0, kFrame.width, kFrame.height));
    camera({{0.1, wall->takeImage()}});
    presentScreen();
    advanceBy(0.5);
    // The moving scan line would cross the points looked at.
    screen_->scanLineView()->setHidden(true);
    settle();
    const auto picture = snapshot();
    ASSERT_TRUE(picture);
    // The masks darken the camera's picture to half around the window; inside it the picture shows as it is.
    for (const Point point : {Point(187, 100), Point(187, 700), Point(30, 375), Point(345, 375)}) {
        const platform::Pixel pixel = pixelAt(*picture, point);
        EXPECT_TRUE(modtest::isColour(pixel, 0x000080, 12))
            << point.x << "," << point.y << " " << modtest::describe(pixel);
    }
    // These lie well away from the edges, so neither the outline nor a corner arm colours them.
    for (const Point point : {Point(100, 300), Point(187, 375), Point(300, 480)}) {
        const platform::Pixel pixel = pixelAt(*picture, point);
        EXPECT_TRUE(modtest::isColour(pixel, 0x0000ff, 12))
            << point.x << "," << point.y << " " << modtest::describe(pixel);
    }
    // Green corner arms of width 2 and 20 points on the window's corners, and the white outline of width
    // 1 between them; the halves of the lines outside the window lie under the masks.
    for (const Point point : {Point(62.8, 265), Point(62.8, 485), Point(312.2, 265), Point(312.2, 485),
                              Point(75, 250.7), Point(75, 499.3), Point(300, 499.3)}) {
        const platform::Pixel pixel = pixelAt(*picture, point);
        EXPECT_TRUE(modtest::isColour(pixel, 0x00ff00, 40))
            << point.x << "," << point.y << " " << modtest::describe(pixel);
    }
    // Between the arms the outline shows just half a point inside the window, x 62.5 to 63 on the
    // left and y 499.5 to 500 at the bottom, so the points sit closer to the edge than the last of
    // the green ones.
    for (const Point point : {Point(62.8, 375), Point(312.2, 375), Point(187, 499.8)}) {
        const platform::Pixel pixel = pixelAt(*picture, point);
        EXPECT_TRUE(modtest::isColour(pixel, 0xffffff, 40))
            << point.x << "," << point.y << " " << modtest::describe(pixel);
    }
    // x 61.9 lies in the arm's other half, from 61.5 to 62.5, under the left mask: green 255 is
    // halved to 0x80, which shows that the masks are drawn over the overlay's own lines.
    const platform::Pixel outside = pixelAt(*picture, Point(61.9, 265));
    EXPECT_TRUE(modtest::isColour(outside, 0x008000, 12))
        << "the arm's outer half is darkened " << modtest::describe(outside);
}

} // namespace
