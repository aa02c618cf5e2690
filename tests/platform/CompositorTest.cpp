/*
 * Draws small layer trees into bitmaps and compares single pixels with the expected colours. Most
 * tests hang their layers under root_, call draw() and change the same layers between draws, so
 * later expectations depend on properties set earlier in the test. A sublayer's frame is given in
 * its parent's space: a child at (0, 0) of a layer framed at (10, 10) starts at root point (10,
 * 10). At scale 1 pixel numbers equal root points; at other scales the point is multiplied by the
 * scale first.
 */
#include "platform/ui/Compositor.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace platform {
namespace {

// The channels are red, green, blue and alpha, with colour premultiplied by alpha: half
// transparent red is about {128, 0, 0, 128}, not {255, 0, 0, 128}.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

// The frame is in the space of the layer that the box will be added to. Passing Color() gives a
// layer with no visible background.
std::shared_ptr<Layer> box(const Rect& frame, const Color& background) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(background);
    return layer;
}

// A root of 60×60 points the tests draw their layers on, at scale 1 unless a test says otherwise.
class CompositorTest : public ::testing::Test {
protected:
    // Takes a fresh snapshot on each call, so changes made since the last draw show up. A failure
    // is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // an empty bitmap is returned.
    Bitmap draw(double scale = 1) {
        auto context = Compositor::snapshot(*root_, {60, 60}, scale);
        EXPECT_TRUE(context);
        return context ? context->bitmap() : Bitmap();
    }

    // GoogleTest builds a new fixture for each test, so every test starts with an empty root.
    std::shared_ptr<Layer> root_ = [] {
        auto root = Layer::create();
        root->setFrame({0, 0, 60, 60});
        return root;
    }();
};

TEST_F(CompositorTest, RoundedBackgroundLeavesTheCornersClear) {
    auto layer = box({10, 10, 40, 40}, Color::rgba(1, 0, 0, 1));
    layer->setCornerRadius(12);
    root_->addSublayer(layer);
    for (double scale : {1.0, 3.0}) {
        const Bitmap bitmap = draw(scale);
        // The cast cuts down to the pixel that holds the point: (30, 10.5) is pixel (30, 10) at
        // scale 1 and (90, 31) at scale 3.
        auto at = [&](double x, double y) { return bitmap.pixel(int(x * scale), int(y * scale)); };
        // The corner's circle has its centre at (22, 22). The middle of pixel (11, 11) is 10.5
        // points away on both axes, about 14.8 in all, which is beyond the radius of 12.
        EXPECT_EQ(at(11, 11), kClear) << "corner at scale " << scale;
        EXPECT_EQ(at(48.5, 48.5), kClear) << "corner at scale " << scale;
        EXPECT_EQ(at(30, 30), kRed);
        EXPECT_EQ(at(30, 10.5), kRed) << "the middle of an edge is filled";
        EXPECT_EQ(at(5, 30), kClear);
    }
}

TEST_F(CompositorTest, BorderLiesOverContentsAndSublayersInsideTheBounds) {
    auto parent = box({10, 10, 40, 40}, Color::rgba(1, 0, 0, 1));
    parent->setBorderWidth(4);
    parent->setBorderColor(Color::rgba(0, 0, 1, 1));
    // In root points this child spans x from 5 to 55, so it sticks out 5 points on either side of
    // the parent's 10 to 50.
    parent->addSublayer(box({-5, 0, 50, 40}, Color::rgba(0, 1, 0, 1)));
    root_->addSublayer(parent);
    Bitmap bitmap = draw();
    EXPECT_EQ(bitmap.pixel(11, 30), kBlue) << "the border covers the sublayer";
    EXPECT_EQ(bitmap.pixel(48, 30), kBlue);
    // The left border covers x from 10 to 14, so pixel 14 is the first one past it.
    EXPECT_EQ(bitmap.pixel(14, 30), kGreen) << "the border is 4 points wide, inside the bounds";
    EXPECT_EQ(bitmap.pixel(7, 30), kGreen) << "a sublayer reaches past unclipped bounds";
    EXPECT_EQ(bitmap.pixel(9, 5), kClear);

    // Masking to the bounds clips the sublayer, rounded by the corner radius; the border follows the corners.
    parent->setMasksToBounds(true);
    parent->setCornerRadius(10);
    bitmap = draw();
    EXPECT_EQ(bitmap.pixel(7, 30), kClear);
    EXPECT_EQ(bitmap.pixel(10, 10), kClear) << "the rounded corner";
    EXPECT_EQ(bitmap.pixel(12, 30), kBlue);
    EXPECT_EQ(bitmap.pixel(30, 30), kGreen);
}

TEST_F(CompositorTest, MaskMultipliesTheLayerAndItsSublayersByTheMaskAlpha) {
    auto layer = box({10, 10, 40, 40}, Color::rgba(1, 0, 0, 1));
    layer->addSublayer(box({20, 0, 20, 40}, Color::rgba(0, 1, 0, 1)));
    auto mask = Layer::create();
    mask->setFrame({0, 0, 30, 40});
    mask->setBackgroundColor(Color::rgba(0, 0, 0, 1));
    // Lies at the bottom of the mask, over root rows 40 to 49, where the probe at (15, 45) looks.
    mask->addSublayer(box({0, 30, 30, 10}, Color::rgba(0, 0, 0, 0.5)));
    layer->setMask(mask);
    root_->addSublayer(layer);
    const Bitmap bitmap = draw();
    EXPECT_EQ(bitmap.pixel(15, 20), kRed);
    EXPECT_EQ(bitmap.pixel(35, 20), kGreen) << "the sublayer is masked too";
    // The mask's frame is in the masked layer's space, so it ends at root x = 40 while the layer
    // goes on to 50.
    EXPECT_EQ(bitmap.pixel(45, 20), kClear) << "outside the mask";
    EXPECT_EQ(bitmap.pixel(5, 20), kClear);
    // The mask's own sublayer, half transparent over its opaque background, leaves full alpha.
    EXPECT_EQ(bitmap.pixel(15, 45), kRed);

    mask->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    mask->sublayers().front()->removeFromSuperlayer();
    const Pixel half = draw().pixel(15, 20);
    // Half of 255 is 127.5, so the tolerance of 1 allows for rounding either way.
    EXPECT_NEAR(half.alpha, 128, 1);
    EXPECT_NEAR(half.red, 128, 1) << "premultiplied";
}

TEST_F(CompositorTest, ShadowFollowsItsPathElseTheRoundedBoundsAndIsClippedByMasking) {
    auto layer = box({20, 20, 20, 20}, Color::rgba(1, 1, 1, 1));
    layer->setShadowOpacity(1);
    layer->setShadowRadius(0);
    layer->setShadowOffset({10, 10});
    root_->addSublayer(layer);
    Bitmap bitmap = draw();
    // The layer covers 20 to 40 and its shadow 30 to 50, so (45, 45) sees the shadow alone, while
    // (25, 25) sees the layer alone.
    EXPECT_EQ(bitmap.pixel(45, 45), kBlack) << "the bounds' shadow, moved down and right";
    EXPECT_EQ(bitmap.pixel(25, 25), kWhite) << "the layer lies over its shadow";
    EXPECT_EQ(bitmap.pixel(15, 15), kClear);

    // Without a background the shadow still shows under the layer's shape.
    layer->setBackgroundColor(Color());
    // This point is inside both the layer and the shadow; with the background gone nothing covers
    // the shadow there.
    EXPECT_EQ(draw().pixel(35, 35), kBlack);
    layer->setBackgroundColor(Color::rgba(1, 1, 1, 1));

    // The shadow's opacity and colour alpha multiply.
    layer->setShadowColor(Color::rgba(0, 0, 1, 0.5));
    layer->setShadowOpacity(0.5);
    // 0.5 × 0.5 × 255 is 63.75, hence 64.
    EXPECT_NEAR(draw().pixel(45, 45).alpha, 64, 1);
    layer->setShadowColor(Color::rgba(0, 0, 0, 1));
    layer->setShadowOpacity(1);

    // A path gives the shadow its shape; it lies in the layer's space.
    layer->setShadowPath(Path::rect({0, 0, 5, 5}));
    // The path covers root points 20 to 25 on both axes; the offset moves it to x from 50 to 55.
    // The probe at (45, 45) then checks that the shape of the bounds is no longer used.
    layer->setShadowOffset({30, 0});
    bitmap = draw();
    EXPECT_EQ(bitmap.pixel(52, 22), kBlack);
    EXPECT_EQ(bitmap.pixel(45, 45), kClear);
    // Without a path the shadow takes its shape from the bounds again, which the blur checks below
    // rely on.
    layer->setShadowPath(std::nullopt);

    // A blurred shadow fades across its edge.
    layer->setShadowOffset({10, 10});
    layer->setShadowRadius(6);
    bitmap = draw();
    // Unblurred, the shadow would end at 50. Pixel 41 is well inside it, yet past the layer's own
    // edge at 40, so it is nearly opaque; pixel 51 is just outside and partly faded; pixel 58 is
    // out of the blur's reach.
    EXPECT_GT(bitmap.pixel(41, 41).alpha, 245);
    EXPECT_GT(bitmap.pixel(51, 45).alpha, 40);
    EXPECT_LT(bitmap.pixel(51, 45).alpha, 215);
    EXPECT_EQ(bitmap.pixel(58, 45).alpha, 0);

    // Masking to the bounds clips the shadow away.
    layer->setMasksToBounds(true);
    EXPECT_EQ(draw().pixel(45, 45), kClear);
}

TEST_F(CompositorTest, ShapeStrokeRunsFromStrokeStartToStrokeEndAlongThePath) {
    auto shape = ShapeLayer::create();
    shape->setFrame({0, 0, 60, 60});
    Path square = Path::rect({10, 10, 40, 40});
    shape->setPath(square);
    // A shape fills with black unless told otherwise, which would hide the clear middle checked
    // below.
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(Color::rgba(1, 0, 0, 1));
    // The stroke lies 2 points to either side of the path, so pixels on the path itself are fully
    // covered.
    shape->setLineWidth(4);
    root_->addSublayer(shape);
    Bitmap bitmap = draw();
    for (Point p : {Point{30, 10}, Point{50, 30}, Point{30, 50}, Point{10, 30}}) {
        EXPECT_EQ(bitmap.pixel(int(p.x), int(p.y)), kRed) << "the whole square at " << p.x << "," << p.y;
    }
    EXPECT_EQ(bitmap.pixel(30, 30), kClear) << "no fill";

    // Half of the perimeter from the top-left corner clockwise: the top and the right edges.
    shape->setStrokeEnd(0.5);
    // The perimeter is 160, so 0.5 stops after 80 points: 40 along the top and 40 down the right
    // edge.
    bitmap = draw();
    EXPECT_EQ(bitmap.pixel(30, 10), kRed);
    EXPECT_EQ(bitmap.pixel(50, 30), kRed);
    EXPECT_EQ(bitmap.pixel(49, 47), kRed) << "up to the bottom-right corner";
    EXPECT_EQ(bitmap.pixel(30, 50), kClear);
    EXPECT_EQ(bitmap.pixel(10, 30), kClear);

    // From 0.25 to 0.75: the right and the bottom edges; a start past the end strokes nothing.
    shape->setStrokeStart(0.25);
    shape->setStrokeEnd(0.75);
    // The stroke now runs from 40 to 120 points along the path, which leaves out the top and the
    // left edge.
    bitmap = draw();
    EXPECT_EQ(bitmap.pixel(30, 10), kClear);
    EXPECT_EQ(bitmap.pixel(50, 30), kRed);
    EXPECT_EQ(bitmap.pixel(30, 50), kRed);
    shape->setStrokeStart(0.8);
    EXPECT_EQ(draw().pixel(50, 30), kClear);

    // A cut through a curve lands on the curve: half a circle's stroke ends at its far side.
    const Path half = ShapeLayer::trimmed(Path::oval({0, 0, 20, 20}), 0, 0.5);
    // The circle has its centre at (10, 10) and a radius of 10, so the far side is (0, 10). The
    // point is optional, hence the ASSERT before it is read.
    ASSERT_TRUE(half.currentPoint());
    EXPECT_NEAR(half.currentPoint()->x, 0, 0.05);
    EXPECT_NEAR(half.currentPoint()->y, 10, 0.05);
}

TEST_F(CompositorTest, ShapeFillsBlackByDefaultWithItsRule) {
    auto shape = ShapeLayer::create();
    shape->setFrame({0, 0, 60, 60});
    Path ring = Path::rect({10, 10, 40, 40});
    // Both squares wind the same way, so the centre has a winding number of 2: non-zero fills it
    // and even-odd leaves a hole. At (15, 15) the number is 1, which both rules fill.
    ring.addRect({20, 20, 20, 20});
    shape->setPath(ring);
    root_->addSublayer(shape);
    EXPECT_EQ(draw().pixel(30, 30), kBlack) << "non-zero: the inner square of the same winding is filled";
    shape->setFillRule(FillRule::EvenOdd);
    Bitmap bitmap = draw();
    EXPECT_EQ(bitmap.pixel(30, 30), kClear);
    EXPECT_EQ(bitmap.pixel(15, 15), kBlack);
}

TEST_F(CompositorTest, OpacityBelowOneDrawsTheLayerAndItsSublayersAsOneGroup) {
    auto group = box({10, 10, 40, 40}, Color());
    group->addSublayer(box({0, 0, 30, 30}, Color::rgba(1, 0, 0, 1)));
    group->addSublayer(box({10, 10, 30, 30}, Color::rgba(0, 0, 1, 1)));
    // The children overlap from 20 to 40. Were each drawn at half opacity on its own, the overlap
    // would have an alpha of about 191 with red of about 64 showing through; as a group it has 128
    // and no red.
    group->setOpacity(0.5);
    root_->addSublayer(group);
    for (double scale : {1.0, 3.0}) {
        const Bitmap bitmap = draw(scale);
        auto at = [&](double x, double y) { return bitmap.pixel(int(x * scale), int(y * scale)); };
        const Pixel overlap = at(30, 30);
        EXPECT_NEAR(overlap.alpha, 128, 1) << "one layer of alpha, at scale " << scale;
        EXPECT_EQ(overlap.red, 0) << "the red below does not show through the blue";
        EXPECT_NEAR(overlap.blue, 128, 1);
        EXPECT_NEAR(at(15, 15).red, 128, 1);
        EXPECT_EQ(at(5, 5), kClear);
    }
    // A lone layer's opacity applies directly; opacity 0 and hidden draw nothing.
    auto lone = box({0, 0, 5, 5}, Color::rgba(0, 1, 0, 1));
    lone->setOpacity(0.25);
    root_->addSublayer(lone);
    EXPECT_NEAR(draw().pixel(2, 2).alpha, 64, 1);
    group->setOpacity(0);
    lone->setHidden(true);
    const Bitmap empty = draw();
    EXPECT_EQ(empty.pixel(30, 30), kClear);
    EXPECT_EQ(empty.pixel(2, 2), kClear);
}

TEST_F(CompositorTest, SublayersDrawByZPositionThroughTheirTransforms) {
    auto back = box({10, 10, 20, 20}, Color::rgba(1, 0, 0, 1));
    auto front = box({20, 20, 20, 20}, Color::rgba(0, 1, 0, 1));
    root_->addSublayer(back);
    root_->addSublayer(front);
    EXPECT_EQ(draw().pixel(25, 25), kGreen);
    // With equal z positions the layer added later is on top; a higher one overrides that order.
    back->setZPosition(1);
    EXPECT_EQ(draw().pixel(25, 25), kRed);

    // Scaled ×2 about its top-left corner and moved: the green square covers (20, 20)–(60, 60).
    front->setAnchorPoint({0, 0});
    // The position now places the top-left corner, so the doubled square reaches from 20 to 60.
    // Unscaled it would end at 40 and miss the probe at (55, 55).
    front->setPosition({20, 20});
    front->setTransform(Transform3D::scale(2, 2, 1));
    Bitmap bitmap = draw();
    EXPECT_EQ(bitmap.pixel(55, 55), kGreen);
    // A perspective turn is drawn by its affine part.
    Transform3D perspective = Transform3D::scale(2, 2, 1);
    // This entry brings in perspective only; the scale is the same as before, so the same pixel
    // must be green.
    perspective.m34 = -1.0 / 100;
    front->setTransform(perspective);
    EXPECT_EQ(draw().pixel(55, 55), kGreen);
}

TEST_F(CompositorTest, AScrolledLayerShowsItsSublayersMovedByItsBoundsOrigin) {
    // A clipping 40×40 layer scrolled down by 20 (the bounds origin, as a scroll view's content offset):
    // of its three 40×20 bands the first lies above it, the second at its top, the third at its bottom.
    auto scrolled = box({10, 10, 40, 40}, Color::rgba(1, 1, 1, 1));
    scrolled->setMasksToBounds(true);
    // A child's y now lands at root 10 + y - 20: the bands start at -10, 10 and 30. The probe at
    // (30, 5) is where the first band would show if it were not clipped.
    scrolled->setBounds({0, 20, 40, 40});
    scrolled->addSublayer(box({0, 0, 40, 20}, Color::rgba(0, 0, 1, 1)));
    scrolled->addSublayer(box({0, 20, 40, 20}, Color::rgba(1, 0, 0, 1)));
    scrolled->addSublayer(box({0, 40, 40, 20}, Color::rgba(0, 1, 0, 1)));
    root_->addSublayer(scrolled);
    for (double scale : {1.0, 3.0}) {
        const Bitmap bitmap = draw(scale);
        auto at = [&](double x, double y) { return bitmap.pixel(int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(30, 5), kClear) << "the first band is clipped away above";
        EXPECT_EQ(at(30, 15), kRed);
        EXPECT_EQ(at(30, 45), kGreen);
        EXPECT_EQ(at(30, 55), kClear);
    }
    // Scrolled back to the top the first band shows again.
    scrolled->setBounds({0, 0, 40, 40});
    EXPECT_EQ(draw().pixel(30, 15), kBlue);
}

TEST_F(CompositorTest, ContentsFollowTheirGravityAndScale) {
    // The picture is 10×10 points at scale 2, so 20×20 pixels. A contents scale of 2 shows it 10
    // points wide, a scale of 1 shows it 20 points wide.
    auto picture = BitmapContext::create({10, 10}, 2);
    picture->setFillColor(Color::rgba(1, 0, 0, 1));
    picture->fillRect({0, 0, 10, 10});
    auto layer = box({10, 10, 40, 40}, Color());
    layer->setContents(picture->image());
    root_->addSublayer(layer);
    // Both points are in root space. For TopLeft at scale 2 the picture covers 10 to 20, so 15 is
    // inside and 25 outside; for Center at scale 2 it covers 25 to 35. Resize ignores the
    // picture's size and fills the layer.
    struct Case {
        ContentsGravity gravity;
        double scale;
        Point inside, outside;
    } cases[] = {
        {ContentsGravity::Resize, 1, {48, 48}, {5, 5}},        {ContentsGravity::TopLeft, 2, {15, 15}, {25, 25}},
        {ContentsGravity::TopLeft, 1, {25, 25}, {35, 35}},     {ContentsGravity::Center, 2, {30, 30}, {20, 20}},
        {ContentsGravity::BottomRight, 2, {45, 45}, {35, 35}}, {ContentsGravity::Bottom, 2, {30, 45}, {30, 35}},
    };
    for (const Case& c : cases) {
        layer->setContentsGravity(c.gravity);
        layer->setContentsScale(c.scale);
        const Bitmap bitmap = draw();
        EXPECT_EQ(bitmap.pixel(int(c.inside.x), int(c.inside.y)), kRed) << int(c.gravity) << " @" << c.scale;
        EXPECT_EQ(bitmap.pixel(int(c.outside.x), int(c.outside.y)), kClear) << int(c.gravity) << " @" << c.scale;
    }
}

TEST_F(CompositorTest, GradientRunsFromItsStartPointToItsEndPoint) {
    auto gradient = GradientLayer::create();
    gradient->setFrame({0, 0, 60, 60});
    gradient->setColors({Color::rgba(1, 0, 0, 1), Color::rgba(0, 0, 1, 1)});
    root_->addSublayer(gradient);
    // With no points or locations set, the gradient runs from top to bottom with its colours at
    // the two ends.
    Bitmap bitmap = draw();
    EXPECT_GT(bitmap.pixel(30, 1).red, 240);
    EXPECT_GT(bitmap.pixel(30, 58).blue, 240);
    EXPECT_NEAR(bitmap.pixel(30, 30).red, 128, 6);
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    // Two stops at the same place leave no room to blend, so the colour switches at x = 30. The
    // points are fractions of the layer's size.
    gradient->setLocations({0.5, 0.5});
    bitmap = draw();
    EXPECT_EQ(bitmap.pixel(20, 5), kRed) << "a hard stop at the middle";
    EXPECT_EQ(bitmap.pixel(40, 5), kBlue);
}

TEST_F(CompositorTest, DrawsATreeThatAnotherThreadIsChanging) {
    auto layer = box({10, 10, 20, 20}, Color::rgba(1, 0, 0, 1));
    root_->addSublayer(layer);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            // The children stay within root rows 10 to 14, just above the probe at (15, 15), so
            // green must never show in it. The corner radius of at most 6 and the mask over root
            // 10 to 20 leave the probe covered too.
            auto child = box({double(i % 10), 0, 5, 5}, Color::rgba(0, 1, 0, 1));
            layer->addSublayer(child);
            layer->setOpacity(i % 2 ? 0.5 : 1);
            layer->setCornerRadius(i % 7);
            layer->setMask(i % 3 ? nullptr : box({0, 0, 10, 10}, Color::rgba(0, 0, 0, 1)));
            // Every fourth child stays, so the tree grows while it is being drawn.
            if (i % 4) {
                child->removeFromSuperlayer();
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        const Bitmap bitmap = draw();
        // Whatever state the drawing saw: the red square at full or half opacity, nothing far from it.
        const Pixel inside = bitmap.pixel(15, 15);
        // Only the opacity can change this pixel, so it is either full red or about 128 in both
        // red and alpha.
        EXPECT_TRUE(inside == kRed ||
                    (inside.red == inside.alpha && inside.green == 0 && inside.alpha > 120 && inside.alpha < 136))
            << int(inside.red) << " " << int(inside.alpha);
        EXPECT_EQ(bitmap.pixel(55, 55), kClear);
    }
    // The flag has to be set before join, or the writer would loop for good. The checks above are
    // EXPECTs because leaving the test early would destroy a thread that is still joinable, which
    // ends the process.
    done = true;
    writer.join();
}

TEST_F(CompositorTest, RenderInContextDrawsTheLayerInItsOwnSpace) {
    auto layer = box({100, 100, 10, 10}, Color::rgba(0, 1, 0, 1));
    auto context = BitmapContext::create({10, 10}, 1);
    // The frame's origin is not applied: at (100, 100) the layer would otherwise miss the 10×10
    // context altogether.
    layer->renderInContext(*context);
    EXPECT_EQ(context->bitmap().pixel(5, 5), kGreen);
}

TEST_F(CompositorTest, WritesThePictureAsPngThatReadsBack) {
    zevtest::TempDir tmp("compositor");
    auto layer = box({10, 10, 20, 20}, Color::rgba(1, 0, 0, 1));
    layer->setCornerRadius(5);
    root_->addSublayer(layer);
    const std::string path = (tmp / "tree.png").string();
    Error error;
    ASSERT_TRUE(Compositor::writePNG(*root_, {60, 60}, 2, path, &error)) << error.localizedDescription();
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 120);
    EXPECT_EQ(image->pixelHeight(), 120);
    // At scale 2, pixel 40 is point 20, inside the square. Pixel 21 is near point 10.5, outside
    // the rounded corner, and pixel 100 is point 50, past the square's end at 30.
    EXPECT_EQ(image->bitmap().pixel(40, 40), kRed);
    EXPECT_EQ(image->bitmap().pixel(21, 21), kClear);
    EXPECT_EQ(image->bitmap().pixel(100, 100), kClear);

    // The folder is not there, so the write must return false and fill in the error.
    EXPECT_FALSE(Compositor::writePNG(*root_, {60, 60}, 2, (tmp / "missing" / "tree.png").string(), &error));
    EXPECT_TRUE(error);
}

} // namespace
} // namespace platform
