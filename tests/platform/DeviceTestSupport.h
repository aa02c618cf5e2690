#pragma once
// Shared pieces of the scripted-device tests: a fixture that resets the application and every device
// script and record around each test under virtual time, and the pictures the code readers are shown.

#include "UiTestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/testing/DeviceScript.h"

#include <cstring>
#include <memory>
#include <vector>

namespace platform::devicetest {

class ScriptedDeviceTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        DeviceScript::reset();
    }
    void TearDown() override {
        DeviceScript::reset();
        UiTest::TearDown();
    }
};

// A white grey picture of `width` × `height` pixels.
inline Bitmap whitePage(int width, int height) {
    Bitmap page(width, height, PixelFormat::Grey8);
    for (int y = 0; y < height; ++y) {
        std::memset(page.row(y), 255, page.bytesPerRow());
    }
    return page;
}

// Draws a grey code picture (one pixel per module) onto the page at (x, y), `module` pixels a module.
inline void stamp(Bitmap& page, const Image& code, int x, int y, int module) {
    const Bitmap& source = code.bitmap();
    for (int sy = 0; sy < source.height(); ++sy) {
        for (int sx = 0; sx < source.width(); ++sx) {
            const uint8_t value = source.pixel(sx, sy).red;
            for (int dy = 0; dy < module; ++dy) {
                uint8_t* row = page.row(y + sy * module + dy);
                std::memset(row + x + sx * module, value, static_cast<size_t>(module));
            }
        }
    }
}

// Draws bars from their widths in modules (dark first, then light, alternating) at (x, y), `module`
// pixels a module and `height` pixels high.
inline void stampBars(Bitmap& page, const std::vector<int>& widths, int x, int y, int module, int height) {
    bool dark = true;
    for (int width : widths) {
        if (dark) {
            for (int dy = 0; dy < height; ++dy) {
                std::memset(page.row(y + dy) + x, 0, static_cast<size_t>(width * module));
            }
        }
        x += width * module;
        dark = !dark;
    }
}

} // namespace platform::devicetest
