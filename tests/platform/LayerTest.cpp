/*
 * Checks a layer's geometry, its tree, its property rules and its copies, and ends with several
 * threads changing one tree. The geometry tests run tables of cases through the setters and
 * compare the resulting frame within a small tolerance, first from bounds to frame and then from
 * frame back to bounds. Point conversion and hit testing share one small tree with a turn, a scale
 * and a shifted bounds origin, so both must undo the same transforms. Most tests build up state
 * step by step, so the order of their lines matters.
 */
#include "platform/ui/Layer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>

namespace platform {
namespace {

// With y pointing down, a positive quarter turn takes an offset (x, y) to (−y, x), which looks
// clockwise. The expected numbers below follow from this.
constexpr double kQuarterTurn = std::numbers::pi / 2;

// The sine and cosine of a rounded quarter turn are not exactly 1 and 0, so turned rectangles are
// compared within 1e-9 instead of for equality.
void expectRectNear(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9) << what;
}

void expectPointNear(Point actual, Point expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

TEST(LayerTest, FrameFollowsBoundsPositionAnchorPointAndTransform) {
    // The frame is the box around the bounds after they are transformed about the anchor, which
    // sits at the position. For the bottom-right anchor that is 10 − 100 = −90 and 20 − 50 = −30.
    // For the scale about the centre, the half size 50×25 doubles to 100×50, so the origin is 50 −
    // 100 = −50 and 25 − 50 = −25. The quarter turn about the centre swaps the half size to 25×50,
    // giving 25 and −25.
    struct Case {
        const char* name;
        Rect bounds;
        Point position;
        Point anchor;
        Transform3D transform;
        Rect frame;
    } cases[] = {
        {"centre anchor", {0, 0, 100, 50}, {50, 25}, {0.5, 0.5}, {}, {0, 0, 100, 50}},
        {"top-left anchor", {0, 0, 100, 50}, {10, 20}, {0, 0}, {}, {10, 20, 100, 50}},
        {"bottom-right anchor", {0, 0, 100, 50}, {10, 20}, {1, 1}, {}, {-90, -30, 100, 50}},
        {"bounds origin does not move the frame", {30, 40, 100, 50}, {50, 25}, {0.5, 0.5}, {}, {0, 0, 100, 50}},
        {"scale about the centre",
         {0, 0, 100, 50},
         {50, 25},
         {0.5, 0.5},
         Transform3D::scale(2, 2, 1),
         {-50, -25, 200, 100}},
        {"scale about the top left", {0, 0, 100, 50}, {0, 0}, {0, 0}, Transform3D::scale(2, 3, 1), {0, 0, 200, 150}},
        {"quarter turn about the top left (clockwise on screen)",
         {0, 0, 100, 50},
         {0, 0},
         {0, 0},
         Transform3D::rotation(kQuarterTurn, 0, 0, 1),
         {-50, 0, 50, 100}},
        {"quarter turn about the centre",
         {0, 0, 100, 50},
         {50, 25},
         {0.5, 0.5},
         Transform3D::rotation(kQuarterTurn, 0, 0, 1),
         {25, -25, 50, 100}},
        {"translation in the transform",
         {0, 0, 10, 10},
         {5, 5},
         {0.5, 0.5},
         Transform3D::translation(7, -3, 0),
         {7, -3, 10, 10}},
        {"perspective is flattened",
         {0, 0, 100, 50},
         {50, 25},
         {0.5, 0.5},
         [] {
             // This entry scales with depth only. The layer's own plane lies at depth 0, so its
             // divisor stays 1 and the frame is unchanged.
             Transform3D t;
             t.m34 = -1.0 / 500;
             return t;
         }(),
         {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        auto layer = Layer::create();
        layer->setBounds(c.bounds);
        layer->setPosition(c.position);
        layer->setAnchorPoint(c.anchor);
        layer->setTransform(c.transform);
        expectRectNear(layer->frame(), c.frame, c.name);
    }
}

TEST(LayerTest, SettingTheFrameKeepsTheTransformAndAnswersTheFrameGiven) {
    // Setting the frame works backwards to the untransformed size: the scaled case gives 100 / 2 =
    // 50 and 40 / 4 = 10, and the quarter turn needs bounds of 60×30 to fill a frame of 30×60. The
    // negative size starts at (110, 70) and runs back to (10, 20).
    struct Case {
        const char* name;
        Point anchor;
        Transform3D transform;
        Rect frame;
        Size boundsSize;
    } cases[] = {
        {"identity", {0.5, 0.5}, {}, {10, 20, 100, 50}, {100, 50}},
        {"top-left anchor", {0, 0}, {}, {10, 20, 100, 50}, {100, 50}},
        {"scaled", {0.5, 0.5}, Transform3D::scale(2, 4, 1), {10, 20, 100, 40}, {50, 10}},
        {"quarter turn", {0.25, 0.75}, Transform3D::rotation(kQuarterTurn, 0, 0, 1), {0, 0, 30, 60}, {60, 30}},
        {"negative size is standardised", {0.5, 0.5}, {}, {110, 70, -100, -50}, {100, 50}},
    };
    for (const Case& c : cases) {
        auto layer = Layer::create();
        // The origin is not zero, so a frame setter that reset it would be caught below.
        layer->setBounds({5, 5, 1, 1});
        layer->setAnchorPoint(c.anchor);
        layer->setTransform(c.transform);
        layer->setFrame(c.frame);
        expectRectNear(layer->frame(), c.frame.standardized(), c.name);
        EXPECT_NEAR(layer->bounds().size.width, c.boundsSize.width, 1e-9) << c.name;
        EXPECT_NEAR(layer->bounds().size.height, c.boundsSize.height, 1e-9) << c.name;
        EXPECT_EQ(layer->bounds().origin, Point(5, 5)) << c.name << ": the bounds origin stays";
        EXPECT_EQ(layer->transform(), c.transform) << c.name;
    }
}

// root ─┬─ turned: 100×100 at (200, 100), a quarter turn about its centre
//       │    └─ scaled: 20×20 at (10, 10) top-left anchored, scaled ×2
//       └─ moved: 50×50 with bounds origin (−10, −10) at (0, 0) top-left anchored
struct Tree {
    std::shared_ptr<Layer> root = Layer::create();
    std::shared_ptr<Layer> turned = Layer::create();
    std::shared_ptr<Layer> scaled = Layer::create();
    std::shared_ptr<Layer> moved = Layer::create();

    Tree() {
        root->setBounds({0, 0, 400, 400});
        // Half of 400 is 200, so the root's frame starts at (0, 0). Its own coordinates and those
        // outside it therefore agree, and the tests can use one set of numbers for both.
        root->setPosition({200, 200});
        turned->setBounds({0, 0, 100, 100});
        turned->setPosition({200, 100});
        turned->setTransform(Transform3D::rotation(kQuarterTurn, 0, 0, 1));
        // With the anchor in the corner, the scale grows the layer right and down only: 20 × 2 =
        // 40, so it covers 10 to 50 in its superlayer.
        scaled->setAnchorPoint({0, 0});
        scaled->setBounds({0, 0, 20, 20});
        scaled->setPosition({10, 10});
        scaled->setTransform(Transform3D::scale(2, 2, 1));
        moved->setAnchorPoint({0, 0});
        moved->setBounds({-10, -10, 50, 50});
        root->addSublayer(turned);
        turned->addSublayer(scaled);
        root->addSublayer(moved);
    }
};

TEST(LayerTest, ConvertsPointsAndRectsBetweenTransformedLayers) {
    Tree t;
    // scaled (1, 0) → turned (12, 10) → root: about turned's centre (50, 50) a quarter turn maps the offset
    // (−38, −40) to (40, −38), and the centre lies at (200, 100).
    expectPointNear(t.scaled->convertPointTo({1, 0}, t.root.get()), {240, 62}, "scaled to root");
    expectPointNear(t.scaled->convertPointTo({1, 0}, nullptr), {240, 62}, "none is the root's space");
    expectPointNear(t.root->convertPointTo({240, 62}, t.scaled.get()), {1, 0}, "root to scaled");
    expectPointNear(t.scaled->convertPointFrom({240, 62}, t.root.get()), {1, 0}, "scaled from root");
    // Across branches: moved's bounds origin (−10, −10) sits at the root's (0, 0).
    expectPointNear(t.scaled->convertPointTo({1, 0}, t.moved.get()), {230, 52}, "scaled to moved");
    expectPointNear(t.moved->convertPointTo({230, 52}, t.scaled.get()), {1, 0}, "moved to scaled");
    // The scaled layer covers (10, 10)–(50, 50) of the turned one, which the turn lays over (200, 60)–(240, 100).
    expectRectNear(t.scaled->convertRectTo({0, 0, 20, 20}, t.root.get()), {200, 60, 40, 40}, "rect to root");
    // A quarter turn keeps the sides parallel to the axes, so the box taken on the way out loses
    // nothing and converting back gives the exact rectangle. Another angle would return a larger
    // one.
    expectRectNear(t.root->convertRectTo({200, 60, 40, 40}, t.scaled.get()), {0, 0, 20, 20}, "rect back");
    expectRectNear(t.scaled->convertRectFrom({200, 60, 40, 40}, t.root.get()), {0, 0, 20, 20}, "rect from");
}

TEST(LayerTest, HitTestFindsTheFrontMostVisibleLayerThroughTransforms) {
    Tree t;
    auto hit = [&](Point p) { return t.root->hitTest(p); };
    // The offset (25, −35) from the turned centre turns back to (−35, −25), which is (15, 25) in
    // the turned layer. Less the position (10, 10) and halved, it is (2.5, 7.5), inside the 20×20
    // bounds.
    EXPECT_EQ(hit({225, 65}), t.scaled) << "inside the scaled layer, through the turn";
    // This one turns back to (90, 90), past the 10 to 50 that the scaled layer covers.
    EXPECT_EQ(hit({160, 140}), t.turned) << "inside the turned layer, outside its sublayer";
    EXPECT_EQ(hit({5, 5}), t.moved);
    EXPECT_EQ(hit({390, 390}), t.root);
    EXPECT_EQ(hit({-5, 200}), nullptr) << "outside everything";

    // A later sibling is in front; a higher z position is in front of later siblings.
    auto front = Layer::create();
    // The new layer covers the whole root, so only the front-to-back order decides the answers
    // that follow.
    front->setFrame({0, 0, 400, 400});
    t.root->addSublayer(front);
    EXPECT_EQ(hit({225, 65}), front);
    // The z position orders siblings and carries the whole subtree along: the scaled layer wins
    // although its own z position was not touched.
    t.turned->setZPosition(1);
    EXPECT_EQ(hit({225, 65}), t.scaled);
    t.turned->setZPosition(0);

    // Hidden layers are skipped, sublayers included.
    front->setHidden(true);
    EXPECT_EQ(hit({225, 65}), t.scaled);
    // The scaled layer is not hidden itself, yet the point falls through to the root because its
    // superlayer is.
    t.turned->setHidden(true);
    EXPECT_EQ(hit({225, 65}), t.root);
    t.turned->setHidden(false);

    // A sublayer outside its superlayer's bounds is hit, unless the superlayer masks to them.
    t.scaled->setPosition({90, 90});
    // The point is (90 + 2 × 15) = 120 on both axes of the turned layer, beyond its 100, and (130,
    // 170) in the root. It is worked out once, so both checks ask about the same place.
    const Point outside = t.scaled->convertPointTo({15, 15}, t.root.get());
    EXPECT_EQ(hit(outside), t.scaled);
    t.turned->setMasksToBounds(true);
    EXPECT_EQ(hit(outside), t.root);

    // A layer squashed to nothing is missed.
    t.moved->setTransform(Transform3D::scale(0, 1, 1));
    EXPECT_EQ(hit({5, 5}), t.root);
}

TEST(LayerTest, SublayersInsertAtIndexAboveBelowReplaceAndRemove) {
    auto parent = Layer::create();
    auto a = Layer::create(), b = Layer::create(), c = Layer::create(), d = Layer::create();
    using List = std::vector<std::shared_ptr<Layer>>;
    parent->addSublayer(a);
    // The list runs from back to front, so index 0 places b behind a.
    parent->insertSublayer(b, 0);
    EXPECT_EQ(parent->sublayers(), (List{b, a}));
    parent->insertSublayerAbove(c, b);
    EXPECT_EQ(parent->sublayers(), (List{b, c, a}));
    parent->insertSublayerBelow(d, b);
    EXPECT_EQ(parent->sublayers(), (List{d, b, c, a}));
    // An index past the end means the end. The layer leaves its old place as it moves, so it is
    // listed once.
    parent->insertSublayer(d, 99);
    EXPECT_EQ(parent->sublayers(), (List{b, c, a, d})) << "moving within the same superlayer";
    // The replacement is already a sublayer here: a moves into the place of c and its old entry
    // goes.
    parent->replaceSublayer(c, a);
    EXPECT_EQ(parent->sublayers(), (List{b, a, d}));
    EXPECT_EQ(c->superlayer(), nullptr);
    parent->replaceSublayer(c, b);
    EXPECT_EQ(parent->sublayers(), (List{b, a, d})) << "replacing a layer that is not a sublayer does nothing";

    // A layer added elsewhere leaves its old superlayer.
    auto other = Layer::create();
    other->addSublayer(a);
    EXPECT_EQ(parent->sublayers(), (List{b, d}));
    EXPECT_EQ(a->superlayer(), other);
    a->removeFromSuperlayer();
    EXPECT_TRUE(other->sublayers().empty());
    EXPECT_EQ(a->superlayer(), nullptr);

    // A layer never becomes a sublayer of itself or of its own sublayer.
    b->addSublayer(other);
    // By now b is under parent and other is under b, so this would close a ring. The refusal must
    // leave both ends unlinked.
    other->addSublayer(parent);
    parent->addSublayer(parent);
    EXPECT_EQ(other->sublayers().size(), 0u);
    EXPECT_EQ(parent->superlayer(), nullptr);

    // The superlayer is weak: the tree is kept by its root.
    std::weak_ptr<Layer> weakParent = parent;
    // The variables still hold b and d, but neither may keep the parent alive. Their superlayer
    // then reads as null instead of pointing to a destroyed layer.
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(b->superlayer(), nullptr);
}

TEST(LayerTest, PropertiesKeepTheirDefaultsAndRefuseValuesOutOfRange) {
    auto layer = Layer::create();
    EXPECT_EQ(layer->anchorPoint(), Point(0.5, 0.5));
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_EQ(layer->borderColor(), Color::deviceGrey(0, 1));
    EXPECT_EQ(layer->backgroundColor().alpha(), 0);
    EXPECT_EQ(layer->shadowOpacity(), 0);
    EXPECT_EQ(layer->shadowOffset(), Size(0, -3));
    EXPECT_EQ(layer->shadowRadius(), 3);
    EXPECT_EQ(layer->contentsGravity(), ContentsGravity::Resize);
    EXPECT_EQ(layer->contentsScale(), 1);
    layer->setOpacity(1.5);
    EXPECT_EQ(layer->opacity(), 1);
    // NaN compares false with both limits, so a plain clamp would let it through; the opacity must
    // stay at 1.
    layer->setOpacity(NAN);
    EXPECT_EQ(layer->opacity(), 1);
    layer->setShadowOpacity(-1);
    EXPECT_EQ(layer->shadowOpacity(), 0);
    layer->setCornerRadius(-4);
    EXPECT_EQ(layer->cornerRadius(), 0);
    layer->setContentsScale(0);
    EXPECT_EQ(layer->contentsScale(), 1);
    layer->setMask(layer);
    EXPECT_EQ(layer->mask(), nullptr) << "a layer cannot mask itself";
}

TEST(LayerTest, PresentationIsACopyOfTheModelWithoutTheTree) {
    auto layer = Layer::create();
    layer->setFrame({1, 2, 3, 4});
    layer->setBackgroundColor(Color::rgba(1, 0, 0, 1));
    layer->setValue("radius", 4.5);
    layer->addSublayer(Layer::create());
    auto copy = layer->presentation();
    ASSERT_NE(copy, layer);
    EXPECT_EQ(copy->frame(), layer->frame());
    EXPECT_EQ(copy->backgroundColor(), layer->backgroundColor());
    EXPECT_EQ(copy->valueAs<double>("radius"), 4.5);
    EXPECT_TRUE(copy->sublayers().empty());
    EXPECT_EQ(copy->modelLayer(), layer);
    EXPECT_EQ(layer->modelLayer(), layer);
    // The model changes only after the copy was taken, so a copy that read through to it would
    // show the new position.
    layer->setPosition({50, 50});
    EXPECT_NE(copy->position(), layer->position()) << "a snapshot, not a view";
}

TEST(LayerTest, AssociatedValuesAreKeptByKeyAndReleasedWithTheLayer) {
    auto layer = Layer::create();
    auto payload = std::make_shared<int>(7);
    layer->setAssociatedValue("component", payload);
    layer->setAssociatedValue("tag", std::string("card"));
    EXPECT_EQ(*layer->associated<std::shared_ptr<int>>("component").value(), 7);
    EXPECT_EQ(layer->associated<std::string>("tag"), "card");
    EXPECT_FALSE(layer->associated<int>("tag")) << "a value of another type is not answered";
    layer->removeAssociatedValue("tag");
    EXPECT_FALSE(layer->associatedValue("tag").has_value());
    std::weak_ptr<int> weak = payload;
    // The layer now holds the one strong reference, so the payload lives exactly as long as the
    // layer does.
    payload.reset();
    EXPECT_FALSE(weak.expired()) << "held strongly";
    layer.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(LayerTest, LayersOutsideAWindowAreSetFromManyThreads) {
    auto parent = Layer::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own shared pointer to the same parent. Adding, removing,
        // setting the opacity and hit testing overlap on that one layer, so its list is read while
        // other threads change it.
        threads.emplace_back([parent, t] {
            for (int i = 0; i < 200; ++i) {
                auto child = Layer::create();
                child->setFrame({double(i), double(t), 10, 10});
                child->setValue("index", i);
                parent->addSublayer(child);
                parent->setOpacity(0.5 + (i % 2) * 0.5);
                (void)parent->hitTest({5, 5});
                if (i % 3 == 0) {
                    child->removeFromSuperlayer();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Of the indices 0 to 199, 67 divide by 3 and their children are removed again, which leaves
    // 200 − 67 = 133 for each thread. A lost or doubled insertion would change the total of 532.
    EXPECT_EQ(parent->sublayers().size(), 4u * 133);
    for (const auto& child : parent->sublayers()) {
        EXPECT_EQ(child->superlayer(), parent);
    }
}

} // namespace
} // namespace platform
