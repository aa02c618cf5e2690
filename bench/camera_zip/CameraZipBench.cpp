// The camera module and the QR scan screen, medians of alternated rounds (each side taking turns to run
// first):
// - zipImageWithImage of a 4000 × 3000 synthetic photo (gradients and noise, so that its JPEG at 0.7 lies
//   far above the 409,600-byte limit), against one JPEG encode of the same photo at 0.7;
// - a 1280 × 720 camera frame holding a QR code, from the start of the scan screen's capture session to
//   its result block (the frame read inside the scan window, the session torn down, the screen dismissed).
// The headline line comes last: camera_zip_vs_single_encode_ratio (the compression's time ÷ one encode).

#include "bench/support/BenchTiming.h"
#include "core/facade/ZEVSingleClass.h"
#include "modules/camera/VellCameraModule.h"
#include "modules/qrcode/CPQRCoderViewController.h"
#include "platform/device/CaptureDevice.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/testing/DeviceScript.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kZipRounds = 7;
constexpr int kScanRounds = 15;

size_t sink = 0;

std::shared_ptr<const Image> syntheticPhoto(int width, int height) {
    Bitmap bitmap(width, height, PixelFormat::ARGB32);
    uint32_t seed = 2026;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t noise = seed >> 26;
            const uint32_t red = (static_cast<uint32_t>(x) * 255 / width + noise) & 0xFF;
            const uint32_t green = (static_cast<uint32_t>(y) * 255 / height + noise * 2) & 0xFF;
            const uint32_t blue = (static_cast<uint32_t>(x + y) * 128 / (width + height) + noise * 3) & 0xFF;
            row[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return Image::fromBitmap(std::move(bitmap));
}

double zipRound(const std::shared_ptr<const Image>& photo, std::vector<size_t>& steps) {
    steps.clear();
    const auto start = benchtiming::Clock::now();
    const std::vector<uint8_t> data = VellCameraModule::zipImageWithImage(photo, &steps);
    const double micros = benchtiming::microsSince(start);
    sink += data.size();
    return micros;
}

double encodeRound(const std::shared_ptr<const Image>& photo) {
    const auto start = benchtiming::Clock::now();
    const std::vector<uint8_t> data = photo->jpegData(0.7);
    const double micros = benchtiming::microsSince(start);
    sink += data.size();
    return micros;
}

// One scan: the screen shown with a camera that sees nothing yet, then the frame scripted and the session
// started again; timed until the block hears the code.
double scanRound(const std::shared_ptr<Window>& window, const std::shared_ptr<const Image>& frame, VirtualTime& time) {
    CaptureDevice::Script script;
    script.present = true;
    script.status = CaptureDevice::AuthorizationStatus::Authorized;
    CaptureDevice::setScript(script);
    std::string result;
    bool done = false;
    auto screen = CPQRCoderViewController::initWithResult([&](const std::string& text, bool) {
        result = text;
        done = true;
    });
    if (!screen) {
        return 0;
    }
    screen->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    window->rootViewController()->present(screen, false);
    time.runUntil([&] { return screen->isVisible(); }, 5);
    time.settle();
    script.frames = {{0, frame}};
    CaptureDevice::setScript(script);
    screen->captureSession()->stopRunning();
    const auto start = benchtiming::Clock::now();
    screen->captureSession()->startRunning();
    time.runUntil([&] { return done; }, 5);
    const double micros = benchtiming::microsSince(start);
    sink += result.size();
    if (!done) {
        std::fprintf(stderr, "the scan screen did not read the frame\n");
        std::exit(1);
    }
    time.settle();
    return micros;
}

} // namespace

int main() {
    Device::current().setSystemVersion("16.0");
    Screen::main().setBounds({375, 812});
    Screen::main().setScale(3);

    // The compression against a single encode.
    const std::shared_ptr<const Image> photo = syntheticPhoto(4000, 3000);
    std::vector<double> zips;
    std::vector<double> encodes;
    std::vector<size_t> steps;
    for (int round = 0; round < kZipRounds; ++round) {
        if (round % 2 == 0) {
            zips.push_back(zipRound(photo, steps));
            encodes.push_back(encodeRound(photo));
        } else {
            encodes.push_back(encodeRound(photo));
            zips.push_back(zipRound(photo, steps));
        }
    }

    // The scan screen.
    VirtualTime time;
    DeviceScript::reset();
    auto window = Window::create(Rect(0, 0, 375, 812));
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    time.settle();
    auto context = BitmapContext::create({1280, 720}, 1);
    context->setFillColor(Color::white());
    context->fillRect({0, 0, 1280, 720});
    // Inside the scan window, which covers about x 213 to 1067 and y 250 to 470 of the frame.
    context->drawImage(*ZEVSingleClass::getInstance()->generateQRCodeWithSide("https://example.test/pay?id=42", 200),
                       {540, 240, 200, 200});
    const std::shared_ptr<const Image> frame = context->takeImage();
    std::vector<double> scans;
    for (int round = 0; round < kScanRounds; ++round) {
        scans.push_back(scanRound(window, frame, time));
    }
    window.reset();
    time.settle();
    DeviceScript::reset();

    const double zip = benchtiming::median(zips);
    const double encode = benchtiming::median(encodes);
    std::printf("(checksum %zu)\n", sink);
    std::printf("camera_zip_steps: %zu\n", steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        std::printf("camera_zip_step_%zu_bytes: %zu\n", i, steps[i]);
    }
    std::printf("single_encode_ms: %.1f\n", encode / 1000);
    std::printf("scan_frame_to_result_ms: %.2f\n", benchtiming::median(scans) / 1000);
    std::printf("camera_zip_ms: %.1f\n", zip / 1000);
    std::printf("camera_zip_vs_single_encode_ratio: %.2f\n", zip / encode);
    return 0;
}
