// The monochrome mode's cost: colour construction with no hook (the peer, same run), with the hook and
// the mode off (two atomic loads), with the mode on; and one grey pass over a 1024×1024 bitmap.
#include "core/extension/ZEVMonochrome.h"
#include "core/facade/ZEVSingleClass.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Each round's elapsed time is divided by this count, so a round of 20 ms reports 10 ns per
// colour.
constexpr int kColours = 2'000'000;
constexpr int kRounds = 7;

// Takes its own copy, so sorting leaves the caller's vector in order. The vector must not be
// empty; seven rounds give index 3, the true middle, while an even count would give the upper of
// the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per colour, the median of several rounds.
double colourCost() {
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        double sink = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kColours; ++i) {
            // Cycles through 256 inputs so the colour changes on each pass: i = 51 gives v = 0.2
            // and a blue of 0.8.
            double v = (i & 255) / 255.0;
            sink += platform::Color::rgba(v, 0.5, 1 - v, 1).rgba()[0];
        }
        auto end = std::chrono::steady_clock::now();
        // Using the sum after the clock has stopped keeps the optimiser from dropping the timed
        // loop as dead work.
        if (sink < 0) {
            std::printf("%f\n", sink);
        }
        rounds.push_back(std::chrono::duration<double, std::nano>(end - start).count() / kColours);
    }
    return median(rounds);
}

} // namespace

int main() {
    // The plain figure has to be taken before the hook is installed, because the later two runs
    // and the grey pass leave it in place.
    platform::Color::setFactoryHook(nullptr);
    double plain = colourCost();
    platform::Color::setFactoryHook(&ZEVMonochrome::colorHook);
    ZEVSingleClass::getInstance()->setIsMonochromatic(false);
    double off = colourCost();
    ZEVSingleClass::getInstance()->setIsMonochromatic(true);
    double on = colourCost();

    platform::Bitmap bitmap(1024, 1024, platform::PixelFormat::ARGB32);
    for (int y = 0; y < 1024; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < 1024; ++x) {
            // Opaque pixels with red following x, green following y and blue fixed: x = 300, y = 2
            // gives 0xFF2C0240.
            row[x] =
                0xFF000000u | (static_cast<uint32_t>(x & 255) << 16) | (static_cast<uint32_t>(y & 255) << 8) | 0x40;
        }
    }
    std::shared_ptr<const platform::Image> image = platform::Image::fromBitmap(std::move(bitmap), 1);
    std::vector<double> greys;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const platform::Image> grey = ZEVMonochrome::grayImage(image);
        auto end = std::chrono::steady_clock::now();
        // A null result ends the run with exit code 1 before any figure is printed.
        if (!grey) {
            return 1;
        }
        greys.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::printf("colour_plain_ns: %.2f\n", plain);
    std::printf("colour_hook_off_ns: %.2f\n", off);
    std::printf("colour_hook_on_ns: %.2f\n", on);
    std::printf("gray_image_ms_1024: %.2f\n", median(greys));
    std::printf("colour_hook_off_ratio: %.3f\n", off / plain);
    std::printf("colour_gray_vs_plain_ratio: %.3f\n", on / plain);
    return 0;
}
