// The canvas's draw actions on a real OpenGL ES 2 context (Mesa, surfaceless), frames sent through the
// engine's "canvas" module to a canvas of a page built by the real core: where each action's pixels
// fall, what blending does before and after the first image, and what is skipped.

#include "tests/engine-components/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <tuple>

namespace mediatest {
namespace {

using platform::Pixel;
using platform::Value;

// Adds nothing to CanvasTest except a suite name of its own.
class CanvasDrawingTest : public CanvasTest {};

// The fill is 100 units high, so 50 points, on a canvas of 120 units or 60 points. Rows 0 to 49
// must be red and rows 50 to 59 untouched; the probes sit on both sides of that edge and in the
// outermost columns, 0 and 374.
TEST_F(CanvasDrawingTest, ARedFillAsWideAsThePageFillsTheCanvasFromItsTop) {
    // 750 page units across a 375-point screen: 0.5 points per unit.
    CanvasPage page = showCanvas(750, 120, 0.5);
    ASSERT_TRUE(page.canvas);
    frame(page, Value::array({action("setFillStyle", {Value("red")}), action("fillRect", {0, 0, 750, 100})}));
    ASSERT_TRUE(hasContents(page));
    EXPECT_EQ(page.canvas->glkview()->drawableWidth(), 375);
    for (auto [x, y] : {std::pair{0, 0}, {374, 0}, {0, 49}, {374, 49}, {187, 25}}) {
        EXPECT_EQ(pixel(page, x, y), kRed) << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{0, 50}, {374, 50}, {187, 59}}) {
        EXPECT_EQ(pixel(page, x, y), kClear) << x << ", " << y << ": 100 units high, no more";
    }
}

// Each row draws one frame on a canvas 40 points square and probes single pixels inside and just
// outside the expected shape. Rows that set no style expect white, the starting colour for fills
// and strokes alike.
TEST_F(CanvasDrawingTest, EachActionLeavesItsPixelsWhereItsGeometrySays) {
    const std::string image = writeImage("quadrants.png", *quadrantImage(16, kRed, kGreen, kBlue, kWhite));
    // An image no texture can be made of: a picture outside the folders pages may read.
    zevtest::TempDir elsewhere("zev-canvas-elsewhere");
    // The file is a real red picture and its draw covers the whole canvas, so if it were drawn
    // after all, the probes expected clear would show red.
    const std::string outside =
        platform::URL::fileURL(elsewhere.write("red.png", pngBytes(*solidImage(4, 4, kRed))).string()).absoluteString();
    // Coordinates are drawable pixels counted from the top left, not points: at screen scale 3, x
    // = 60 is point 20.
    struct Probe {
        int x, y;
        Pixel expected;
    };
    struct Case {
        const char* name;
        double unitScale;   // points per page unit
        double screenScale; // pixels per point
        Value actions;
        std::vector<Probe> probes;
    };
    const Value wholeRed = Value::array({action("setFillStyle", {"#ff0000"}), action("fillRect", {0, 0, 40, 40})});
    // Appends to a mutable copy, so the shared wholeRed list stays as it was for any other row
    // that starts from it.
    auto then = [](Value first, std::vector<Value> more) {
        Value all = first.mutableCopy();
        for (Value& v : more) {
            all.asArray()->addObject(v);
        }
        return all;
    };
    // Half coordinates such as 5.5 run lines through pixel centres, so the covered pixel is
    // unambiguous. At screen scale 3 the line at y = 10.5 is centred on pixel 31.5 and its width
    // of 3 covers rows 30 to 32: the width is not multiplied by the scale. In the alpha row, red
    // adds about 128 while blue stays at 255. The matrix row maps x to 2x + 20 and y to y + 10 in
    // units, so the 20-unit square covers units 20 to 60 by 10 to 30, which are points 10 to 30 by
    // 5 to 15.
    const Case cases[] = {
        {"clearRect leaves transparent black",
         1,
         1,
         then(wholeRed, {action("clearRect", {10, 10, 10, 10})}),
         {{15, 15, kClear}, {10, 10, kClear}, {19, 19, kClear}, {5, 5, kRed}, {25, 25, kRed}}},
        {"a move after a move replaces the start: one segment from (10, 10)",
         1,
         1,
         Value::array({action("strokeLines", {"M", 0, 0, "M", 10, 10, "L", 20, 20})}),
         {{15, 15, kWhite}, {12, 12, kWhite}, {5, 5, kClear}, {2, 2, kClear}, {25, 25, kClear}}},
        {"move a, line b, line c, move d, line e draws a-b, b-c and d-e",
         1,
         1,
         Value::array({action("strokeLines", {"M", 5.5,  5.5, "L",  30.5, 5.5, "L",  30.5, 30.5, "M",
                                              5.5, 20.5, "L", 20.5, 20.5, "M", 35.5, 35.5, "L",  1})}),
         {{15, 5, kWhite},
          {30, 15, kWhite},
          {12, 20, kWhite},
          {18, 25, kClear}, // c-d
          {5, 12, kClear},  // a-d
          {35, 35, kClear}}},
        {"strokeRect outlines the rectangle",
         1,
         1,
         Value::array({action("strokeRect", {5.5, 5.5, 20, 20})}),
         {{15, 5, kWhite}, {5, 15, kWhite}, {25, 15, kWhite}, {15, 25, kWhite}, {15, 15, kClear}}},
        {"a line width of 3 at screen scale 3 covers 3 pixels",
         1,
         3,
         Value::array({action("setLineWidth", {3}), action("strokeLines", {"M", 0, 10.5, "L", 40, 10.5})}),
         {{60, 29, kClear}, {60, 30, kWhite}, {60, 31, kWhite}, {60, 32, kWhite}, {60, 33, kClear}}},
        {"an image lands in its rectangle the right way up",
         1,
         1,
         Value::array({action("drawImages", {Value(image), Value::array({numbers({0, 0, 16, 16, 0, 0, 20, 20})})})}),
         {{5, 5, kRed}, {15, 5, kGreen}, {5, 15, kBlue}, {15, 15, kWhite}, {25, 25, kClear}}},
        {"the source rectangle picks a part of the image",
         1,
         1,
         Value::array({action("drawImages", {Value(image), Value::array({numbers({8, 8, 8, 8, 0, 0, 10, 10})})})}),
         {{5, 5, kWhite}, {2, 8, kWhite}, {15, 15, kClear}}},
        {"an item of seven numbers is skipped while the others draw",
         1,
         1,
         Value::array({action("drawImages", {Value(image), Value::array({numbers({0, 0, 16, 16, 0, 0, 10}),
                                                                         numbers({0, 0, 8, 8, 20, 20, 10, 10})})})}),
         {{5, 5, kClear}, {25, 25, kRed}}},
        {"global alpha 0.5 adds the image at half strength",
         1,
         1,
         Value::array({action("setFillStyle", {"#0000ff"}), action("fillRect", {0, 0, 40, 40}),
                       action("setGlobalAlpha", {0.5}),
                       action("drawImages", {Value(image), Value::array({numbers({0, 0, 8, 8, 0, 0, 20, 20})})})}),
         {{10, 10, Pixel{128, 0, 255, 255}}, {30, 30, kBlue}}},
        {"a matrix item lands where its matrix puts it, its third column in page units",
         0.5,
         1,
         // (0, 0, 20, 20) units is (0, 0, 10, 10) points; x doubled, then moved by (20, 10) units.
         Value::array({action("drawImages", {Value(image), Value::array({numbers({0, 0, 8, 8, 0, 0, 20, 20, 2, 0, 0, 0,
                                                                                  1, 0, 20, 10, 1})})})}),
         {{11, 6, kRed}, {26, 12, kRed}, {8, 7, kClear}, {31, 7, kClear}, {12, 16, kClear}, {12, 3, kClear}}},
        {"what cannot be drawn is skipped and the frame goes on",
         1,
         1,
         Value::array({action("drawImages", {Value(outside), Value::array({numbers({0, 0, 4, 4, 0, 0, 40, 40})})}),
                       action("bogus", {0, 0, 40, 40}), Value::array({Value("fillRect")}),
                       Value::array({Value("fillRect"), Value("0,0,40,40")}), action("fillRect", {0, 0, 40}),
                       Value::array({Value(7), numbers({0, 0, 40, 40})}), action("fillRect", {20, 20, 10, 10})}),
         {{5, 5, kClear}, {35, 35, kClear}, {25, 25, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the canvas is shown, so the canvas starts out at this row's scale. Each row
        // gets a new canvas because styles, line width and alpha outlast a frame and would
        // otherwise leak into the next row.
        setScreenScale(c.screenScale);
        // Dividing by the unit scale keeps the canvas at 40 points: at 0.5 it is 80 units wide,
        // and 80 * 0.5 = 40.
        CanvasPage page = showCanvas(40 / c.unitScale, 40 / c.unitScale, c.unitScale);
        ASSERT_TRUE(page.canvas);
        frame(page, c.actions);
        ASSERT_TRUE(hasContents(page));
        // Fatal on purpose, since the probes mean nothing on a drawable of another size.
        ASSERT_EQ(page.canvas->glkview()->drawableWidth(), static_cast<int>(40 * c.screenScale));
        for (const Probe& p : c.probes) {
            const Pixel got = pixel(page, p.x, p.y);
            // Compared with a tolerance because half strength is 127.5, which may round either
            // way.
            EXPECT_TRUE(nearPixel(got, p.expected))
                << "at " << p.x << ", " << p.y << ": " << testing::PrintToString(got) << " instead of "
                << testing::PrintToString(p.expected);
        }
    }
}

TEST_F(CanvasDrawingTest, BlendingStaysOffUntilTheFirstImageAndStateLastsAcrossFrames) {
    const std::string image = writeImage("red.png", *solidImage(4, 4, kRed));
    CanvasPage page = showCanvas(40, 40);
    ASSERT_TRUE(page.canvas);
    // The second fill is half transparent. With blending off it overwrites the red with its own
    // colour and alpha, 0.5 * 255 being about 128, instead of mixing with it.
    frame(page, Value::array({action("setFillStyle", {"#ff0000"}), action("fillRect", {0, 0, 40, 40}),
                              action("setFillStyle", {"rgba(0, 0, 255, 0.5)"}), action("fillRect", {0, 0, 20, 40})}));
    EXPECT_TRUE(nearPixel(pixel(page, 10, 10), Pixel{0, 0, 255, 128})) << "replaced, not blended";
    EXPECT_EQ(pixel(page, 30, 10), kRed);

    // An image draw turns blending on for good; the fill colour is still the page's last.
    frame(page, Value::array({action("drawImages", {Value(image), Value::array()})}));
    // The item list of that draw was empty, so the action changed the blend state without touching
    // a pixel.
    EXPECT_EQ(pixel(page, 30, 10), kRed) << "the framebuffer keeps its pixels between frames";
    // Sets no style, so it uses the half-transparent blue of the first frame, now blended over
    // red: red and blue are each 255 * 0.5, about 128, and alpha is 0.5 * 0.5 + 1 * 0.5 = 0.75,
    // about 191.
    frame(page, Value::array({action("fillRect", {20, 0, 20, 40})}));
    EXPECT_TRUE(nearPixel(pixel(page, 30, 10), Pixel{128, 0, 128, 191})) << testing::PrintToString(pixel(page, 30, 10));
    // The left half lies outside the last fill and still holds its unblended value.
    EXPECT_TRUE(nearPixel(pixel(page, 10, 10), Pixel{0, 0, 255, 128}));
}

TEST_F(CanvasDrawingTest, TheProjectionOfTheLoadedSizeStretchesOverANewSize) {
    CanvasPage page = showCanvas(40, 40);
    ASSERT_TRUE(page.canvas);
    frame(page, Value::array({action("setFillStyle", {"#ff0000"}), action("fillRect", {0, 0, 40, 40})}));
    // The first frame has to be drawn before the resize, because it is the 40-point size that the
    // projection keeps.
    ASSERT_EQ(page.canvas->glkview()->drawableWidth(), 40);

    // Twice as wide: a new framebuffer, cleared, with the first size's coordinates spread over it.
    page.canvas->glkview()->setFrame(platform::Rect(0, 0, 80, 40));
    // Coordinates still span 0 to 40 across the 80 pixels, so a fill 20 wide ends at 20 / 40 * 80
    // = 40. Pixel 39 is green and pixel 40 clear, which also shows that the red of the first frame
    // did not survive.
    frame(page, Value::array({action("setFillStyle", {"#00ff00"}), action("fillRect", {0, 0, 20, 40})}));
    ASSERT_EQ(page.canvas->glkview()->drawableWidth(), 80);
    for (auto [x, y, expected] : {std::tuple{0, 20, kGreen}, {39, 20, kGreen}, {40, 20, kClear}, {79, 39, kClear}}) {
        EXPECT_EQ(pixel(page, x, y), expected) << x << ", " << y;
    }
}

} // namespace
} // namespace mediatest
