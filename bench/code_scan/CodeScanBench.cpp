// Code reading figures on a 1280×720 camera frame with one version-4 QR code away from the centre:
// CodeScanner on the frame's pixels against ZXing::ReadBarcodes on the same grey bytes (the difference is
// the grey conversion), and a running capture session whose metadata output has a rect of interest
// around the code against CodeScanner on the whole frame; then mapPointsDistance over 10,000 pairs.
// Medians of alternated rounds; the headline figures come last.

#include "bench/support/BenchTiming.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/CaptureDeviceInput.h"
#include "platform/device/CaptureMetadataOutput.h"
#include "platform/device/CaptureSession.h"
#include "platform/device/CodeScanner.h"
#include "platform/device/MapGeometry.h"
#include "platform/graphics/CodeImage.h"
#include "platform/testing/VirtualTime.h"

// This must come before the ZXing include: it makes text() return a UTF-8 std::string, which can
// be compared with kMessage.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace platform;
using Steady = benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

// kModule, kLeft and kTop are in pixels. The code with its quiet zone must fit to the right of and
// below (900, 420); the height is the tighter limit, at (720 - 420) / 5 = 60 modules.
constexpr int kWidth = 1280, kHeight = 720, kModule = 5, kLeft = 900, kTop = 420, kRounds = 21;
// The length decides the QR version, so a longer message can need more modules and make makeFrame
// exit.
const char* const kMessage = "https://example.com/stage?id=0123456789";

struct Frame {
    std::shared_ptr<const Image> image;
    // One byte for each pixel, row after row without padding, which is the layout the ZXing view
    // in main assumes.
    std::vector<uint8_t> grey;
    Rect code; // in unit coordinates of the frame
};

Frame makeFrame() {
    auto code = CodeImage::qr(kMessage);
    // A QR code of version n has 17 + 4n modules on a side, so version 4 has 33, plus the quiet
    // zone on both sides.
    if (!code || code->pixelWidth() != 33 + 2 * CodeImage::kQRQuietZone) {
        std::fprintf(stderr, "code_scan: the message is not a version-4 code\n");
        std::exit(1);
    }
    // A camera's frame: 32-bit pixels, a light grey scene with the code printed on it.
    Bitmap pixels(kWidth, kHeight, PixelFormat::RGB24);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels.row(y));
        for (int x = 0; x < kWidth; ++x) {
            // The background varies between 200 and 223, so it is not flat yet stays far from the
            // dark modules' 20. At x = 10, y = 5 the value is 200 + 85 % 24 = 213.
            const uint32_t v = 200 + static_cast<uint32_t>((x * 7 + y * 3) % 24);
            row[x] = 0xff000000u | v << 16 | v << 8 | v;
        }
    }
    const Bitmap& modules = code->bitmap();
    for (int my = 0; my < modules.height(); ++my) {
        for (int mx = 0; mx < modules.width(); ++mx) {
            // Each pixel of the code image is one module. Dark becomes 20 and light 250, which
            // leaves strong contrast without pure black or white.
            const uint32_t v = modules.pixel(mx, my).red == 0 ? 20 : 250;
            for (int dy = 0; dy < kModule; ++dy) {
                auto* row = reinterpret_cast<uint32_t*>(pixels.row(kTop + my * kModule + dy));
                for (int dx = 0; dx < kModule; ++dx) {
                    row[kLeft + mx * kModule + dx] = 0xff000000u | v << 16 | v << 8 | v;
                }
            }
        }
    }
    Frame frame;
    frame.grey.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels.row(y));
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = row[x];
            // The weights add up to 306 + 601 + 117 = 1024, so the shift by 10 divides by their
            // sum, and 0x200 rounds to nearest. Since the three channels are equal here, a pixel
            // of 213 stays 213.
            frame.grey[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(
                (306 * ((p >> 16) & 0xff) + 601 * ((p >> 8) & 0xff) + 117 * (p & 0xff) + 0x200) >> 10);
        }
    }
    // A double, so that the divisions below are not integer ones. It includes the quiet zone. A
    // side of 180 pixels, for example, would give a window 300 wide starting at x = 900 - 60 =
    // 840.
    const double side = modules.width() * kModule;
    // The scan window: the code with a margin of a third of its side.
    frame.code =
        Rect((kLeft - side / 3) / kWidth, (kTop - side / 3) / kHeight, side * 5 / 3 / kWidth, side * 5 / 3 / kHeight);
    // The pixels are moved away here, so the grey copy has to be made before this line.
    frame.image = Image::fromBitmap(std::move(pixels));
    return frame;
}

// Ends the run when a read fails, since the time of a failed read would distort the medians. It is
// called after the time has been taken, so the check itself is not measured.
void expect(bool found, const char* what) {
    if (!found) {
        std::fprintf(stderr, "code_scan: %s did not read the code\n", what);
        std::exit(1);
    }
}

class Reader : public CaptureMetadataOutputObjectsDelegate {
public:
    void didOutputMetadataObjects(CaptureMetadataOutput&, const std::vector<MetadataObject>& objects) override {
        // The emptiness test comes first because objects[0] exists just in a list with entries.
        found = !objects.empty() && objects[0].stringValue == kMessage;
        // Set for a wrong result too, so the waiting loop in main ends and expect can report it.
        done = true;
    }
    bool found = false;
    bool done = false;
};

} // namespace

int main() {
    Frame frame = makeFrame();
    VirtualTime time;

    CaptureDevice::Script camera;
    camera.present = true;
    camera.status = CaptureDevice::AuthorizationStatus::Authorized;
    camera.frames = {{0, frame.image}};
    CaptureDevice::setScript(camera);
    auto session = CaptureSession::make();
    session->addInput(CaptureDeviceInput::make(CaptureDevice::defaultVideoDevice()));
    auto output = CaptureMetadataOutput::make();
    auto reader = std::make_shared<Reader>();
    // Results arrive on the main queue, so the delegate runs while main waits in runUntil.
    output->setMetadataObjectsDelegate(reader, DispatchQueue::main());
    session->addOutput(output);
    output->setMetadataObjectTypes({CodeSymbology::QR});
    // The output's coordinates are turned against the upright frame.
    output->setRectOfInterest(
        Rect(frame.code.origin.y, frame.code.origin.x, frame.code.size.height, frame.code.size.width));

    // The ratio to CodeScanner is read as the cost of the grey conversion, which holds just as
    // long as both sides search with the same settings.
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(false);
    // The view does not copy the bytes, so frame.grey must neither be resized nor destroyed while
    // it is in use.
    const ZXing::ImageView view(frame.grey.data(), kWidth, kHeight, ZXing::ImageFormat::Lum);

    std::vector<double> zxing, scanner, cropped;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Steady::now();
        ZXing::Results direct = ZXing::ReadBarcodes(view, hints);
        zxing.push_back(microsSince(start));
        expect(direct.size() == 1 && direct[0].text() == kMessage, "zxing-cpp");

        start = Steady::now();
        // This starts from the 32-bit image, so the conversion to grey is part of the time.
        std::vector<CodeScanner::Code> whole = CodeScanner::scan(*frame.image, {CodeSymbology::QR});
        scanner.push_back(microsSince(start));
        expect(whole.size() == 1 && whole[0].text == kMessage, "CodeScanner");

        // Cleared before each start; otherwise the wait would end at once on the previous round's
        // flag.
        reader->done = false;
        start = Steady::now();
        session->startRunning();
        // The span runs from the session's start to the delegate's call, so it includes delivery
        // and not just the decoding of the cropped area.
        time.runUntil([&] { return reader->done; });
        cropped.push_back(microsSince(start));
        // Stopped outside the timed span, so that each round measures a fresh start.
        session->stopRunning();
        expect(reader->found, "the session");
    }

    // Distances between places scattered over China.
    constexpr int kPairs = 10000;
    // The coordinates are projected to map points in advance, so the timed loop contains just the
    // distance calculation.
    std::vector<std::pair<MapPoint, MapPoint>> pairs;
    uint32_t seed = 11;
    auto next = [&seed](double lo, double hi) {
        // The fixed seed and the left-to-right evaluation of the braced lists give the same pairs,
        // and so the same checksum, in each run.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int i = 0; i < kPairs; ++i) {
        pairs.push_back({mapPointForCoordinate({next(20, 45), next(100, 125)}),
                         mapPointForCoordinate({next(20, 45), next(100, 125)})});
    }
    std::vector<double> distances;
    double sum = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Steady::now();
        for (const auto& [a, b] : pairs) {
            // The sum is printed at the end, which keeps the compiler from removing the calls as
            // unused.
            sum += mapPointsDistance(a, b);
        }
        // Each entry is the round's average for one pair in microseconds, so it is not divided by
        // 1000 later as the other medians are.
        distances.push_back(microsSince(start) / kPairs);
    }

    const double zxingMs = median(zxing) / 1000;
    const double scannerMs = median(scanner) / 1000;
    const double croppedMs = median(cropped) / 1000;
    std::printf("zxing_read_barcodes_ms = %.3f\n", zxingMs);
    std::printf("code_scanner_whole_frame_ms = %.3f\n", scannerMs);
    std::printf("session_rect_of_interest_ms = %.3f\n", croppedMs);
    // The sum runs over all rounds, 21 × 10,000 = 210,000 distances, so changing either constant
    // changes the checksum.
    std::printf("distance_checksum_km = %.0f\n", sum / 1000);
    // A value below 1 means that reading just the window saves more than the session's own
    // overhead costs.
    std::printf("scan_crop_vs_full_ratio: %.3f\n", croppedMs / scannerMs);
    std::printf("distance_us: %.3f\n", median(distances));
    std::printf("code_scan_vs_zxing_ratio: %.3f\n", scannerMs / zxingMs);
    return 0;
}
