#include "platform/graphics/BitmapContext.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(BitmapContextTest, PixelSizeIsPointsTimesScaleRoundedUpAndAtLeastOne) {
    struct Case {
        Size points;
        double scale;
        int width, height;
    } cases[] = {
        {{375, 812}, 3, 1125, 2436},
        {{10.2, 3.34}, 3, 31, 11},
        {{0.0001, 0.0001}, 3, 1, 1},
        {{0, 5}, 2, 1, 10},
    };
    for (const Case& c : cases) {
        auto context = BitmapContext::create(c.points, c.scale);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->pixelWidth(), c.width);
        EXPECT_EQ(context->pixelHeight(), c.height);
        const Bitmap bitmap = context->bitmap();
        EXPECT_EQ(bitmap.width(), c.width);
        EXPECT_EQ(bitmap.bitsPerPixel(), 32);
        EXPECT_GE(bitmap.bytesPerRow(), static_cast<size_t>(c.width) * 4);
    }
    EXPECT_FALSE(BitmapContext::create({1e6, 1}, 3));
    EXPECT_FALSE(BitmapContext::create({NAN, 1}, 3));
}

TEST(BitmapContextTest, FillsInPointsAtScaleAndReadsBackPremultipliedBGRA) {
    auto context = BitmapContext::create({10, 10}, 2);
    context->setFillColor(Color::rgba(1, 0, 0, 1));
    context->fillRect({1, 1, 2, 2});
    context->setFillColor(Color::rgba(0, 0, 1, 0.5));
    context->fillRect({5, 5, 1, 1});
    const Bitmap bitmap = context->bitmap();
    EXPECT_EQ(bitmap.pixel(2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(5, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(6, 6), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(bitmap.pixel(1, 1), (Pixel{0, 0, 0, 0}));
    const Pixel half = bitmap.pixel(10, 10);
    EXPECT_EQ(half.blue, 128);
    EXPECT_EQ(half.alpha, 128);
    // The byte order is the machine's 32-bit word: blue first on little-endian machines.
    const uint8_t* p = bitmap.row(2) + 2 * 4;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
}

TEST(BitmapContextTest, GreyContextsKeepLumaBytesAndOpaqueOnesStartBlack) {
    auto grey = BitmapContext::create({4, 4}, 1, PixelFormat::Grey8);
    grey->setFillColor(Color::rgba(0, 1, 0, 1));
    grey->fillRect({0, 0, 2, 4});
    const Bitmap bitmap = grey->bitmap();
    EXPECT_EQ(bitmap.bitsPerPixel(), 8);
    EXPECT_EQ(bitmap.row(0)[0], 182); // 0.7152 × 255
    EXPECT_EQ(bitmap.row(0)[3], 0);
    auto opaque = BitmapContext::create({2, 2}, 1, PixelFormat::RGB24);
    EXPECT_EQ(opaque->bitmap().pixel(0, 0), (Pixel{0, 0, 0, 255}));
}

} // namespace
} // namespace platform
