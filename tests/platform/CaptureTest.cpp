// The scripted camera: the device, its authorisation and torch, inputs, and a running capture session
// reading codes from the camera's frames into its outputs' delegates.

#include "DeviceTestSupport.h"

#include "platform/device/CaptureDevice.h"
#include "platform/device/CaptureDeviceInput.h"
#include "platform/device/CaptureMetadataOutput.h"
#include "platform/device/CaptureSession.h"
#include "platform/device/CaptureVideoDataOutput.h"
#include "platform/device/CaptureVideoPreviewLayer.h"
#include "platform/device/ImagePickerController.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/CodeImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;
using devicetest::stamp;
using devicetest::whitePage;

// A 400 × 600 upright frame with a QR code of `text` at (x, y), and a Code 128 symbol below it when
// `bar` is given.
std::shared_ptr<const Image> frame(const std::string& text, int x = 40, int y = 40, const std::string& bar = "") {
    Bitmap page = whitePage(400, 600);
    if (!text.empty()) {
        stamp(page, *CodeImage::qr(text), x, y, 5);
    }
    if (!bar.empty()) {
        stamp(page, *CodeImage::code128(bar), 40, 400, 2);
    }
    return Image::fromBitmap(std::move(page));
}

struct Call {
    double time;
    bool onMain;
    std::vector<MetadataObject> objects;
};

class RecordingDelegate : public CaptureMetadataOutputObjectsDelegate {
public:
    void didOutputMetadataObjects(CaptureMetadataOutput& output, const std::vector<MetadataObject>& objects) override {
        calls.push_back({Clock::current()->mediaTime(), Thread::isMainThread(), objects});
        if (onCall) {
            onCall(output);
        }
    }
    std::vector<Call> calls;
    std::function<void(CaptureMetadataOutput&)> onCall;
};

class CaptureTest : public ScriptedDeviceTest {
protected:
    void scriptCamera(std::vector<CaptureDevice::Frame> frames, bool hasTorch = true) {
        CaptureDevice::Script camera;
        camera.present = true;
        camera.hasTorch = hasTorch;
        camera.status = CaptureDevice::AuthorizationStatus::Authorized;
        camera.frames = std::move(frames);
        CaptureDevice::setScript(camera);
    }
    // A session with the camera's input and a metadata output for the types, reporting on main.
    std::shared_ptr<CaptureSession> session(const std::vector<CodeSymbology>& types,
                                            const Rect& interest = Rect(0, 0, 1, 1)) {
        auto session = CaptureSession::make();
        auto input = CaptureDeviceInput::make(CaptureDevice::defaultVideoDevice());
        EXPECT_TRUE(input);
        session->beginConfiguration();
        session->addInput(input);
        output = CaptureMetadataOutput::make();
        output->setMetadataObjectsDelegate(delegate, DispatchQueue::main());
        output->setRectOfInterest(interest);
        session->addOutput(output);
        output->setMetadataObjectTypes(types);
        session->commitConfiguration();
        return session;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CaptureMetadataOutput> output;
};

// Without a scripted camera there is no device, no input and no camera source for the picker.
TEST_F(CaptureTest, NoCameraNoDeviceNoInput) {
    EXPECT_FALSE(CaptureDevice::defaultVideoDevice());
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::Camera));
    Error error;
    EXPECT_FALSE(CaptureDeviceInput::make(CaptureDevice::defaultVideoDevice(), &error));
    EXPECT_EQ(error.code(), CaptureDeviceInput::kDeviceNotAvailable);
}

// An input needs the app's authorisation: anything else fails with the not-authorised error.
TEST_F(CaptureTest, InputNeedsAuthorisation) {
    using Status = CaptureDevice::AuthorizationStatus;
    for (Status status : {Status::NotDetermined, Status::Restricted, Status::Denied, Status::Authorized}) {
        CaptureDevice::Script camera;
        camera.present = true;
        camera.status = status;
        CaptureDevice::setScript(camera);
        Error error;
        auto input = CaptureDeviceInput::make(CaptureDevice::defaultVideoDevice(), &error);
        SCOPED_TRACE(static_cast<int>(status));
        EXPECT_EQ(static_cast<bool>(input), status == Status::Authorized);
        EXPECT_EQ(error.code(), status == Status::Authorized ? 0 : CaptureDeviceInput::kApplicationNotAuthorized);
    }
}

// Asking for access answers off the main thread at the script's time and decides the status; a later
// request answers at once without asking again.
TEST_F(CaptureTest, AccessRequestAnswersOffMain) {
    CaptureDevice::Script camera;
    camera.present = true;
    camera.grantsAccess = false;
    camera.accessAnswerDelay = 0.5;
    CaptureDevice::setScript(camera);

    std::mutex mutex;
    std::vector<std::pair<bool, bool>> answers; // (granted, on main)
    double answeredAt = 0;
    const double start = now();
    auto handler = [&](bool granted) {
        std::lock_guard lock(mutex);
        answers.push_back({granted, Thread::isMainThread()});
        answeredAt = Clock::current()->mediaTime();
    };
    CaptureDevice::requestAccess(handler);
    advanceBy(0.4);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(CaptureDevice::authorizationStatus(), CaptureDevice::AuthorizationStatus::NotDetermined);
    advanceBy(0.2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(false, false));
    EXPECT_NEAR(answeredAt - start, 0.5, 1e-9);
    EXPECT_EQ(CaptureDevice::authorizationStatus(), CaptureDevice::AuthorizationStatus::Denied);

    CaptureDevice::requestAccess(handler);
    settle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(false, false));
    EXPECT_EQ(CaptureDevice::accessRequestCount(), 2);
}

// The torch changes only while the configuration is locked, and never on a camera without one.
TEST_F(CaptureTest, TorchOnlyUnderTheLock) {
    scriptCamera({});
    auto device = CaptureDevice::defaultVideoDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isTorchModeSupported(device->torchMode()));
    EXPECT_FALSE(device->setTorchMode(CaptureDevice::TorchMode::On));
    EXPECT_EQ(device->torchMode(), CaptureDevice::TorchMode::Off);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_TRUE(device->setTorchMode(CaptureDevice::TorchMode::On));
    device->unlockForConfiguration();
    EXPECT_FALSE(device->setTorchMode(CaptureDevice::TorchMode::Off));
    EXPECT_EQ(CaptureDevice::defaultVideoDevice()->torchMode(), CaptureDevice::TorchMode::On);
    EXPECT_EQ(CaptureDevice::torchChanges(), std::vector<CaptureDevice::TorchMode>{CaptureDevice::TorchMode::On});

    scriptCamera({}, false);
    auto dark = CaptureDevice::defaultVideoDevice();
    EXPECT_FALSE(dark->isTorchModeSupported(dark->torchMode()));
    ASSERT_TRUE(dark->lockForConfiguration());
    EXPECT_FALSE(dark->setTorchMode(CaptureDevice::TorchMode::On));
    dark->unlockForConfiguration();
}

// A running session reads each frame at its time: a frame with two codes gives one call with both, a frame
// without any gives no call, and the calls come on the delegate's queue; the preview layer and a video
// data output see every frame until its delegate is cleared.
TEST_F(CaptureTest, RunningSessionReportsEachFrameWithCodes) {
    auto both = frame("first", 40, 40, "BAR-42");
    auto blank = frame("");
    auto second = frame("second");
    scriptCamera({{0.1, both}, {0.2, blank}, {0.3, second}});
    auto capture = session({CodeSymbology::QR, CodeSymbology::Code128});

    class Frames : public CaptureVideoDataOutputSampleBufferDelegate {
    public:
        void didOutputSampleBuffer(CaptureVideoDataOutput&, const std::shared_ptr<const Image>& image) override {
            seen.push_back(image);
        }
        std::vector<std::shared_ptr<const Image>> seen;
    };
    auto frames = std::make_shared<Frames>();
    auto video = CaptureVideoDataOutput::make();
    video->setSampleBufferDelegate(frames, DispatchQueue::main());
    ASSERT_TRUE(capture->canAddOutput(video));
    capture->addOutput(video);
    auto preview = CaptureVideoPreviewLayer::make(capture);

    const double start = now();
    capture->startRunning();
    EXPECT_TRUE(capture->isRunning());
    advanceBy(0.25);
    EXPECT_EQ(preview->contents(), blank);
    video->setSampleBufferDelegate({}, nullptr);
    advanceBy(0.25);

    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_NEAR(delegate->calls[0].time - start, 0.1, 1e-9);
    EXPECT_TRUE(delegate->calls[0].onMain);
    ASSERT_EQ(delegate->calls[0].objects.size(), 2u);
    std::vector<std::pair<CodeSymbology, std::string>> found;
    for (const MetadataObject& object : delegate->calls[0].objects) {
        found.push_back({object.type, object.stringValue});
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<CodeSymbology, std::string>>{{CodeSymbology::QR, "first"},
                                                                         {CodeSymbology::Code128, "BAR-42"}}));
    EXPECT_NEAR(delegate->calls[1].time - start, 0.3, 1e-9);
    ASSERT_EQ(delegate->calls[1].objects.size(), 1u);
    EXPECT_EQ(delegate->calls[1].objects[0].stringValue, "second");
    EXPECT_EQ(frames->seen, (std::vector<std::shared_ptr<const Image>>{both, blank}));
    EXPECT_EQ(preview->contents(), second);
}

// A stopped session reports nothing: not before its start, not after its stop, and not the frames still
// on their way when the delegate stops it; starting again replays the camera.
TEST_F(CaptureTest, StoppedSessionReportsNothing) {
    scriptCamera({{0.1, frame("one")}, {0.1, frame("two")}, {0.5, frame("three")}});
    auto capture = session({CodeSymbology::QR});
    advanceBy(1);
    EXPECT_TRUE(delegate->calls.empty());

    delegate->onCall = [&capture](CaptureMetadataOutput&) { capture->stopRunning(); };
    capture->startRunning();
    advanceBy(1);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].objects[0].stringValue, "one");
    EXPECT_FALSE(capture->isRunning());

    delegate->onCall = nullptr;
    capture->startRunning();
    advanceBy(0.2);
    capture->stopRunning();
    advanceBy(1);
    ASSERT_EQ(delegate->calls.size(), 3u);
    EXPECT_EQ(delegate->calls[1].objects[0].stringValue, "one");
    EXPECT_EQ(delegate->calls[2].objects[0].stringValue, "two");
}

// Only codes of the asked types inside the rect of interest are reported; the rect is in the output's
// turned coordinates, (y, x, h, w) of the upright frame's region.
TEST_F(CaptureTest, RectOfInterestAndTypesFilter) {
    // The QR code spans x 40–155, y 40–155 of the 400 × 600 frame: the turned rect (0, 0, 0.3, 0.5) is
    // the upright region 200 wide and 180 high, which holds it; read unturned it would be 120 wide.
    struct Case {
        const char* name;
        Rect interest;
        std::vector<CodeSymbology> types;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"whole frame", Rect(0, 0, 1, 1), {CodeSymbology::QR}, true},
        {"top left, turned", Rect(0, 0, 0.3, 0.5), {CodeSymbology::QR}, true},
        {"right half, turned", Rect(0, 0.5, 1, 0.5), {CodeSymbology::QR}, false},
        {"bottom half, turned", Rect(0.5, 0, 0.5, 1), {CodeSymbology::QR}, false},
        {"bar codes only", Rect(0, 0, 1, 1), {CodeSymbology::Code128, CodeSymbology::EAN13}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        scriptCamera({{0.1, frame("corner")}});
        auto capture = session(c.types, c.interest);
        capture->startRunning();
        advanceBy(0.5);
        capture->stopRunning();
        EXPECT_EQ(delegate->calls.size(), c.reported ? 1u : 0u);
    }
}

} // namespace
} // namespace platform
