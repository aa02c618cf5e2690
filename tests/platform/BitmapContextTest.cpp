/*
 * Draws small scenes into bitmap contexts and reads pixels back to pin down sizes, colours,
 * clipping, shadows and threading. Drawing is given in points while the probes are in pixels, so a
 * probe's position is the point times the context's scale. State such as fill colour, shadow, clip
 * and transform has to be set before the drawing it should affect, and the bitmap is taken after
 * it. The last tests cover what threads share: the current-context stack is per thread, and the
 * same scene must come out byte for byte alike on each.
 */
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ShadowBlur.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace platform {
namespace {

TEST(BitmapContextTest, PixelSizeIsPointsTimesScaleRoundedUpAndAtLeastOne) {
    // Each side is rounded up by itself: 10.2 × 3 = 30.6 gives 31 and 3.34 × 3 = 10.02 gives 11. A
    // zero or tiny side still gets one pixel.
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
        // A row may be padded, so its length is at least four bytes per pixel and need not be
        // exactly that.
        EXPECT_GE(bitmap.bytesPerRow(), static_cast<size_t>(c.width) * 4);
    }
    // A size that is too large, here 3,000,000 pixels wide, or not a number yields no context
    // instead of a clamped one.
    EXPECT_FALSE(BitmapContext::create({1e6, 1}, 3));
    EXPECT_FALSE(BitmapContext::create({NAN, 1}, 3));
}

TEST(BitmapContextTest, FillsInPointsAtScaleAndReadsBackPremultipliedBGRA) {
    auto context = BitmapContext::create({10, 10}, 2);
    context->setFillColor(Color::rgba(1, 0, 0, 1));
    // At scale 2 this covers pixels 2 to 5 both ways, so (5, 5) is the last painted pixel, and (1,
    // 1) and (6, 6) lie just outside.
    context->fillRect({1, 1, 2, 2});
    context->setFillColor(Color::rgba(0, 0, 1, 0.5));
    context->fillRect({5, 5, 1, 1});
    const Bitmap bitmap = context->bitmap();
    EXPECT_EQ(bitmap.pixel(2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(5, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(6, 6), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(bitmap.pixel(1, 1), (Pixel{0, 0, 0, 0}));
    // Point (5, 5) starts at pixel 10. Blue is stored multiplied by its alpha, so both read 0.5 ×
    // 255, rounded to 128.
    const Pixel half = bitmap.pixel(10, 10);
    EXPECT_EQ(half.blue, 128);
    EXPECT_EQ(half.alpha, 128);
    // The byte order is the machine's 32-bit word: blue first on little-endian machines.
    const uint8_t* p = bitmap.row(2) + 2 * 4;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
}

TEST(BitmapContextTest, ADoneContextHandsItsPixelsOverAndThenDrawsNowhere) {
    for (PixelFormat format : {PixelFormat::ARGB32, PixelFormat::RGB24, PixelFormat::A8}) {
        SCOPED_TRACE(static_cast<int>(format));
        auto context = BitmapContext::create({7, 5}, 3, format);
        context->setFillColor(Color::rgba(1, 0, 0, 1));
        context->fillRect({1, 1, 2, 2});
        // Taken before the image is, as the reference for the comparisons below.
        const Bitmap drawn = context->bitmap();
        std::shared_ptr<const Image> picture = context->takeImage();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->scale(), 3);
        ASSERT_EQ(picture->pixelWidth(), 21);
        ASSERT_EQ(picture->pixelHeight(), 15);
        // Compares whole rows, padding included, so the picture must keep the context's row layout
        // as well as its pixels.
        EXPECT_EQ(std::memcmp(picture->bitmap().bytes(), drawn.bytes(), drawn.byteCount()), 0);
        // Later drawing leaves the picture as it was.
        context->fillRect({0, 0, 7, 5});
        EXPECT_EQ(picture->bitmap().pixel(0, 0), drawn.pixel(0, 0));
        EXPECT_EQ(std::memcmp(picture->bitmap().bytes(), drawn.bytes(), drawn.byteCount()), 0);
    }
}

TEST(BitmapContextTest, GreyContextsKeepLumaBytesAndOpaqueOnesStartBlack) {
    auto grey = BitmapContext::create({4, 4}, 1, PixelFormat::Grey8);
    grey->setFillColor(Color::rgba(0, 1, 0, 1));
    // Covers the two left columns, so column 0 holds the luma and column 3 stays 0.
    grey->fillRect({0, 0, 2, 4});
    const Bitmap bitmap = grey->bitmap();
    EXPECT_EQ(bitmap.bitsPerPixel(), 8);
    EXPECT_EQ(bitmap.row(0)[0], 182); // 0.7152 × 255
    EXPECT_EQ(bitmap.row(0)[3], 0);
    auto opaque = BitmapContext::create({2, 2}, 1, PixelFormat::RGB24);
    // Nothing has been drawn, so a context without alpha must read as opaque black, not as
    // transparent.
    EXPECT_EQ(opaque->bitmap().pixel(0, 0), (Pixel{0, 0, 0, 255}));
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Counts the pixels with any alpha at all from the given row down to the last, so even a faint
// antialiased edge counts. A start row at or beyond the height gives 0.
int paintedBelow(const Bitmap& bitmap, int fromRow) {
    int count = 0;
    for (int y = fromRow; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            count += bitmap.pixel(x, y).alpha > 0;
        }
    }
    return count;
}

TEST(BitmapContextTest, TopBorderWithRadiiIsTheLineAndTwoQuarterArcsOnly) {
    // The box drawing's top side: width 1, radii 8, no neighbouring borders, on a 40×30 box at scale 2.
    const double W = 40, w = 1, tl = 8, tr = 8;
    auto context = BitmapContext::create({W, 30}, 2);
    context->setStrokeColor(Color::rgba(1, 0, 0, 1));
    context->setLineWidth(w);
    // The radius runs along the middle of the stroke, 8 − 0.5 = 7.5. With y pointing down, the arc
    // goes from (39.5, 8) on the right side up to (32, 0.5) on the top.
    context->addArc(W - tr, tr, tr - w / 2, 0, -M_PI / 2, 1);
    // Starts the line as a new subpath exactly where the arc ended, so the two strokes meet.
    context->moveTo(W - tr, w / 2);
    context->lineTo(tl, w / 2);
    context->addArc(tl, tl, tl - w / 2, -M_PI / 2, -M_PI, 1);
    context->strokePath();
    const Bitmap b = context->bitmap();
    // The line along the top.
    EXPECT_EQ(b.pixel(40, 0), (Pixel{255, 0, 0, 255}));
    // The line is one point thick, which is pixel rows 0 and 1 at scale 2; row 2 must be clear.
    EXPECT_EQ(b.pixel(40, 2).alpha, 0);
    // Both quarter arcs, down to their ends at the sides' middle height.
    const double d = (tr - w / 2) * std::sqrt(0.5);
    // The probe is the arc's 45° point: d is about 5.3, which gives point (37.3, 2.7) and pixel
    // (74, 5). The left arc is probed at the mirrored place.
    EXPECT_GT(b.pixel(static_cast<int>((W - tr + d) * 2), static_cast<int>((tr - d) * 2)).alpha, 100);
    EXPECT_GT(b.pixel(static_cast<int>((tl - d) * 2), static_cast<int>((tl - d) * 2)).alpha, 100);
    EXPECT_GT(b.pixel(79, 15).alpha, 100);
    EXPECT_GT(b.pixel(0, 15).alpha, 100);
    // Nothing else: the arcs end at height tr (pixel row 16), the inside stays clear.
    EXPECT_EQ(paintedBelow(b, 17), 0);
    EXPECT_EQ(b.pixel(40, 10).alpha, 0);
    // Stroking uses up the path, so the next drawing starts from an empty one.
    EXPECT_TRUE(context->isPathEmpty());
}

TEST(BitmapContextTest, InsetShadowLeavesTheInsideClearButShadedAtItsRim) {
    // The inset shadow drawing: clip to the rounded box, fill the band outside it even-odd with a
    // shadow, so that only the shadow shows inside.
    const Rect bounds(0, 0, 60, 40);
    const double r = 10;
    auto context = BitmapContext::create(bounds.size, 2);
    context->setShouldAntialias(true);
    context->setInterpolationQuality(InterpolationQuality::High);
    // The clip has to be in place before the fill, as it is what hides the band and leaves just
    // its shadow.
    context->clipToPath(Path::roundedRect(bounds, r, r, r, r));
    // The negative inset grows the box by its own size on each side, to x −60 to 120 and y −40 to
    // 80, so the band's outer edge is too far away to affect the shadow inside.
    Path band = Path::rect(bounds.insetBy(-bounds.width(), -bounds.height()));
    // Under the even-odd rule the second outline cuts a hole, so the band surrounds the box
    // without covering it.
    band.append(Path::roundedRect(bounds, r, r, r, r));
    band.close();
    const Color colour = Color::deviceRGB(0, 0, 0, 1);
    context->setFillColor(colour);
    context->setShadow(Size(0, 0), 10, colour);
    context->addPath(band);
    context->eoFillPath();
    const Bitmap b = context->bitmap();
    // The band itself is clipped away: the centre is clear, the rim dark, fading in between.
    EXPECT_LT(b.pixel(60, 40).alpha, 8);
    EXPECT_GT(b.pixel(60, 1).alpha, 100);
    EXPECT_GT(b.pixel(1, 40).alpha, 100);
    EXPECT_GT(b.pixel(60, 6).alpha, b.pixel(60, 16).alpha);
    EXPECT_GT(b.pixel(60, 16).alpha, b.pixel(60, 30).alpha);
    // Outside the rounded clip (the very corner) nothing is drawn.
    EXPECT_EQ(b.pixel(0, 0).alpha, 0);
    // Symmetric about the box's middle.
    for (int y : {2, 10, 20, 39}) {
        // The picture is 120 pixels wide, so column 10 mirrors column 119 − 10 = 109; one step of
        // rounding is allowed.
        EXPECT_NEAR(b.pixel(10, y).alpha, b.pixel(109, y).alpha, 1) << y;
    }
}

TEST(BitmapContextTest, BlurIsSymmetricAndFadesOverAboutThreeSigma) {
    // Blur 20 px: σ = 10 px.
    Bitmap mask(200, 40, PixelFormat::A8);
    for (int y = 0; y < 40; ++y) {
        for (int x = 90; x < 110; ++x) {
            mask.row(y)[x] = 255;
        }
    }
    // The blur value is twice the standard deviation, so 20 gives σ = 10 and the bar from 90 to
    // 109 is 2σ wide.
    blurAlphaMask(mask, 20);
    const uint8_t* row = mask.row(20);
    for (int x = 0; x < 100; ++x) {
        EXPECT_NEAR(row[x], row[199 - x], 1) << x;
    }
    // A 2σ-wide bar: its middle keeps Φ(1) − Φ(−1) ≈ 68 %, its edge about half of that, and 3σ out
    // almost nothing is left.
    EXPECT_NEAR(row[100], 0.68 * 255, 12);
    EXPECT_NEAR(row[90], 0.48 * 255, 12);
    // One σ outside the bar's edge, where Φ(3) − Φ(1) ≈ 0.16 of the full value remains.
    EXPECT_NEAR(row[80], 0.16 * 255, 10);
    EXPECT_LT(row[60], 5);
    EXPECT_LE(row[50], 1);
}

TEST(BitmapContextTest, ShadowsMoveByTheOffsetInPointsAndIgnoreTheTransform) {
    auto context = BitmapContext::create({60, 60}, 2);
    context->translate(10, 10);
    context->scaleBy(2, 2);
    context->setFillColor(Color::deviceRGB(0, 0, 1, 1));
    // With a blur of 0 the shadow has hard edges, so its pixels can be compared exactly.
    context->setShadow(Size(0, 20), 0, Color::deviceRGB(1, 0, 0, 1));
    context->fillRect({0, 0, 10, 5}); // points 10..30 × 10..20, its shadow 10..30 × 30..40
    const Bitmap b = context->bitmap();
    EXPECT_EQ(b.pixel(40, 30), (Pixel{0, 0, 255, 255}));
    // Pixel row 70 is point 35, inside the shadow. Had the offset been doubled by the transform,
    // the shadow would lie at 50 to 60 and this pixel would be empty.
    EXPECT_EQ(b.pixel(40, 70), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(b.pixel(40, 50).alpha, 0);
    EXPECT_EQ(b.pixel(40, 85).alpha, 0);
}

TEST(BitmapContextTest, StateSavesAndRestoresAsAWholeAndClipsNarrow) {
    auto context = BitmapContext::create({20, 20}, 1);
    context->setFillColor(Color::deviceRGB(1, 0, 0, 1));
    // Saves the red fill, full alpha, identity transform and open clip; the restore has to bring
    // all of them back together.
    context->saveState();
    context->setFillColor(Color::deviceRGB(0, 1, 0, 1));
    context->setAlpha(0.5);
    context->translate(10, 0);
    context->clipToRect({0, 0, 5, 5});
    // The box is reported in the translated coordinates, hence x 0 although the clip lies at x 10
    // to 15 in the picture.
    EXPECT_EQ(context->clipBoundingBox(), Rect(0, 0, 5, 5));
    context->fillRect({0, 0, 10, 10});
    context->restoreState();
    context->restoreState(); // unmatched: nothing happens
    EXPECT_TRUE(context->transform().isIdentity());
    // No colour is set here: the red has to come back with the restored state, at full alpha and
    // without the clip.
    context->fillRect({0, 15, 5, 5});
    // Even-odd clip of a frame.
    context->saveState();
    Path frame = Path::rect(Rect(0, 10, 20, 10));
    // Cuts a hole at x 5 to 15 and y 12 to 18, so under the even-odd rule the fill reaches the
    // frame around it but not its inside.
    frame.addRect(Rect(5, 12, 10, 6));
    context->clipToPath(frame, true);
    context->setFillColor(Color::deviceRGB(0, 0, 1, 1));
    context->fillRect({0, 0, 20, 20});
    context->restoreState();
    const Bitmap b = context->bitmap();
    EXPECT_EQ(b.pixel(12, 2), (Pixel{0, 128, 0, 128})); // green at half alpha, premultiplied
    EXPECT_EQ(b.pixel(16, 2).alpha, 0);                 // clipped away
    EXPECT_EQ(b.pixel(10, 15).alpha, 0);                // the frame's hole
    EXPECT_EQ(b.pixel(2, 17), (Pixel{0, 0, 255, 255})); // red was painted, then the frame over it
}

TEST(BitmapContextTest, DashesGradientsImagesAndPatternColours) {
    auto context = BitmapContext::create({30, 10}, 1);
    context->setStrokeColor(Color::deviceRGB(0, 0, 0, 1));
    context->setLineWidth(2);
    context->setLineDash(0, {3, 3});
    context->moveTo(0, 1);
    context->lineTo(30, 1);
    context->strokePath();
    Bitmap b = context->bitmap();
    for (int x = 0; x < 30; ++x) {
        // Three pixels on, three off: columns 0 to 2 are painted, 3 to 5 clear. The line is two
        // wide and centred on y 1, so it fills rows 0 and 1 completely.
        EXPECT_EQ(b.pixel(x, 1).alpha, (x / 3) % 2 == 0 ? 255 : 0) << x;
    }

    auto gradient = BitmapContext::create({100, 1}, 1);
    gradient->drawLinearGradient(Gradient({Color::deviceRGB(1, 0, 0, 1), Color::deviceRGB(0, 0, 1, 1)}), Point(0, 0),
                                 Point(100, 0));
    b = gradient->bitmap();
    EXPECT_GT(b.pixel(2, 0).red, 240);
    // Halfway along, red has dropped to about half; the tolerance leaves room for sampling at
    // pixel centres.
    EXPECT_NEAR(b.pixel(50, 0).red, 128, 4);
    EXPECT_GT(b.pixel(97, 0).blue, 240);

    // A 2×1 picture stretched without interpolation keeps hard halves.
    Bitmap two(2, 1, PixelFormat::ARGB32);
    // The pixels are written as whole 32-bit words, alpha in the top byte, so the values do not
    // depend on the machine's byte order.
    reinterpret_cast<uint32_t*>(two.row(0))[0] = 0xffff0000u;
    reinterpret_cast<uint32_t*>(two.row(0))[1] = 0xff0000ffu;
    auto picture = Image::fromBitmap(two, 1);
    auto canvas = BitmapContext::create({20, 4}, 1);
    canvas->setInterpolationQuality(InterpolationQuality::None);
    canvas->drawImage(*picture, {0, 0, 20, 4});
    b = canvas->bitmap();
    // Each source pixel is stretched to ten columns, so the colours must change between columns 9
    // and 10 with no blend.
    EXPECT_EQ(b.pixel(9, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(b.pixel(10, 2), (Pixel{0, 0, 255, 255}));
    // As a pattern colour the picture tiles from the origin, in points of its own scale.
    auto tiles = BitmapContext::create({8, 2}, 1);
    tiles->setFillColor(Color::pattern(picture));
    tiles->fillRect({0, 0, 8, 2});
    b = tiles->bitmap();
    for (int x = 0; x < 8; ++x) {
        // The tile is 2 × 1 points at scale 1: even columns are red, odd ones blue, and row 1
        // shows that it repeats downwards as well.
        EXPECT_EQ(b.pixel(x, 1), x % 2 == 0 ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 0, 255, 255})) << x;
    }
    auto snapshot = canvas->image();
    EXPECT_EQ(snapshot->size(), Size(20, 4));
    EXPECT_EQ(snapshot->bitmap().pixel(0, 0), (Pixel{255, 0, 0, 255}));
}

TEST(BitmapContextTest, EachThreadHasItsOwnCurrentContextStack) {
    auto a = BitmapContext::create({1, 1}, 1);
    auto b = BitmapContext::create({1, 1}, 1);
    EXPECT_EQ(BitmapContext::current(), nullptr);
    BitmapContext::push(a);
    BitmapContext::push(b);
    EXPECT_EQ(BitmapContext::current(), b);
    // Starts as a real context, so a null afterwards proves that the other thread wrote its own
    // empty answer. The join comes before the read.
    std::shared_ptr<BitmapContext> elsewhere = a;
    std::thread([&] { elsewhere = BitmapContext::current(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    BitmapContext::pop();
    EXPECT_EQ(BitmapContext::current(), a);
    BitmapContext::pop();
    // Two contexts were pushed and this is the third pop, so popping an empty stack must do
    // nothing.
    BitmapContext::pop();
    EXPECT_EQ(BitmapContext::current(), nullptr);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// A scene with a shadow, a gradient, a picture and a dash: the same on any thread.
Bitmap drawScene() {
    auto context = BitmapContext::create({40, 30}, 2);
    context->setShadow(Size(1, 2), 4, Color::deviceRGB(0, 0, 0, 0.5));
    context->setFillColor(Color::deviceRGB(0.2, 0.4, 0.8, 1));
    context->fill(Path::roundedRect(Rect(5, 5, 20, 15), 2, 4, 6, 8));
    // The shadow would otherwise also apply to the gradient, the dashes and the picture that
    // follow.
    context->clearShadow();
    context->drawLinearGradient(Gradient({Color::deviceRGB(1, 0, 0, 0.3), Color::deviceRGB(0, 1, 0, 0.3)}), Point(0, 0),
                                Point(40, 30));
    context->setLineDash(1, {2, 1});
    context->stroke(Path::oval(Rect(10, 10, 20, 10)));
    // Draws the context's own contents into itself, scaled down: the image is taken first and so
    // holds everything drawn up to here.
    context->drawImage(*context->image(), Rect(30, 20, 10, 10));
    return context->bitmap();
}

TEST(BitmapContextTest, ContextsOnSeveralThreadsDrawAsOnOne) {
    const Bitmap expected = drawScene();
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves while they run.
    std::vector<Bitmap> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            // Repeating the scene lets the threads overlap for longer; each round overwrites the
            // last, so the final one is compared.
            for (int round = 0; round < 5; ++round) {
                results[i] = drawScene();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Bitmap& result : results) {
        // The sizes must agree before the bytes are compared, as the comparison reads the expected
        // length from both.
        ASSERT_EQ(result.byteCount(), expected.byteCount());
        EXPECT_EQ(std::memcmp(result.bytes(), expected.bytes(), expected.byteCount()), 0);
    }
}

} // namespace
} // namespace platform
