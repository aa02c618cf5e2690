/*
 * Checks the geometry value types against results worked out by hand: how rectangles treat
 * negative sizes, null and touching edges, in which order transform steps compose, and how the 3D
 * matrix relates to the 2D one. The tests share no state, so their order does not matter. Plain
 * products and sums are compared exactly, while rotated points and a round trip through an inverse
 * get a small tolerance or a bound.
 */
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Transform3D.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(GeometryTest, RectRulesStandardiseAndTreatNullAsNothing) {
    // A size of −4 by −6 from (10, 10) reaches back to (6, 4). The edge accessors already answer
    // for that area, 6 and 10, without standardising first.
    const Rect flipped(10, 10, -4, -6);
    EXPECT_EQ(flipped.standardized(), Rect(6, 4, 4, 6));
    EXPECT_EQ(flipped.minX(), 6);
    EXPECT_EQ(flipped.maxY(), 10);

    struct Case {
        Rect a, b, intersection, unionRect;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {20, 20, 1, 1}, Rect::null(), {0, 0, 21, 21}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, {0, 0, 15, 10}}, // touching edges
        {{0, 0, 10, 10}, Rect::null(), Rect::null(), {0, 0, 10, 10}},
        {{10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
    };
    for (const Case& c : cases) {
        const Rect i = c.a.intersection(c.b);
        EXPECT_EQ(i.isNull(), c.intersection.isNull());
        // Two nulls are matched by isNull alone, so the test does not depend on how == compares
        // them.
        if (!i.isNull()) {
            EXPECT_EQ(i, c.intersection);
        }
        EXPECT_EQ(c.a.unionWith(c.b), c.unionRect);
        EXPECT_EQ(c.b.unionWith(c.a), c.unionRect);
    }
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 0, 5).isNull());
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains(Point(0, 0)));
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains(Point(10, 5)));
    // Taking 6 off both sides of a width of 10 would leave −2, which gives null and not a flipped
    // rectangle.
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(Rect(0.5, 0.2, 1, 1).integral(), Rect(0, 0, 2, 2));
    // The insets run top, left, bottom, right: the width is 10 − 2 − 4 = 4 and the height 20 − 1 −
    // 3 = 16.
    EXPECT_EQ(Rect(0, 0, 10, 20).inset(EdgeInsets(1, 2, 3, 4)), Rect(2, 1, 4, 16));
}

TEST(GeometryTest, AffineStepsComeBeforeTheTransformAndConcatAppliesTheFirstFirst) {
    const AffineTransform t = AffineTransform::translation(10, 0).scaled(2, 2);
    // Scaling happens first, then the translation.
    EXPECT_EQ(t.apply(Point(1, 1)), Point(12, 2));
    const AffineTransform c =
        AffineTransform::concat(AffineTransform::scale(2, 2), AffineTransform::translation(10, 0));
    EXPECT_EQ(c, t);
    // A positive angle turns clockwise on the y-down screen: right becomes down.
    const Point down = AffineTransform::rotation(M_PI / 2).apply(Point(1, 0));
    EXPECT_NEAR(down.x, 0, 1e-12);
    EXPECT_NEAR(down.y, 1, 1e-12);
    const AffineTransform inverse = t.inverted();
    const Point back = inverse.apply(t.apply(Point(3, -7)));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, -7, 1e-12);
    // A scale by 0 has no inverse; the transform comes back unchanged.
    EXPECT_EQ(AffineTransform::scale(0, 1).inverted(), AffineTransform::scale(0, 1));
    // The turn maps (x, y) to (−y, x), so the box spans x from −5 to 0 and y from 0 to 10.
    const Rect turned = Rect(0, 0, 10, 5).applying(AffineTransform::rotation(M_PI / 2));
    EXPECT_NEAR(turned.minX(), -5, 1e-9);
    EXPECT_NEAR(turned.maxY(), 10, 1e-9);
}

TEST(GeometryTest, Transform3DMatchesTheAffineFormAndAppliesPerspective) {
    const Transform3D z = Transform3D::rotation(0.3, 0, 0, 1);
    const AffineTransform r = AffineTransform::rotation(0.3);
    EXPECT_NEAR(z.m11, r.a, 1e-12);
    EXPECT_NEAR(z.m12, r.b, 1e-12);
    EXPECT_NEAR(z.m21, r.c, 1e-12);
    EXPECT_NEAR(z.m22, r.d, 1e-12);
    EXPECT_TRUE(z.isAffine());

    const Transform3D t = Transform3D::identity().translated(5, 6, 0).scaled(2, 3, 1);
    EXPECT_EQ(t.toAffine(), AffineTransform::translation(5, 6).scaled(2, 3));
    EXPECT_EQ(Transform3D::fromAffine(t.toAffine()), t);
    EXPECT_EQ(Transform3D::concat(Transform3D::scale(2, 3, 1), Transform3D::translation(5, 6, 0)), t);
    // An axis of length zero gives no direction to turn about, so the angle is ignored.
    EXPECT_EQ(Transform3D::rotation(0.5, 0, 0, 0), Transform3D::identity());

    // A quarter turn about y maps x onto −z (row vectors: x' = x·m11 + z·m31).
    const Transform3D y = Transform3D::rotation(M_PI / 2, 0, 1, 0);
    EXPECT_NEAR(y.m13, -1, 1e-12);
    EXPECT_NEAR(y.m31, 1, 1e-12);
    EXPECT_FALSE(y.isAffine());

    // m34 = −1/d: a point pushed back by a turn shrinks towards the vanishing point.
    Transform3D perspective;
    perspective.m34 = -1.0 / 500;
    const Transform3D turned = Transform3D::concat(Transform3D::rotation(M_PI / 4, 0, 1, 0), perspective);
    // The turn puts the point at x ≈ 70.7, z ≈ −70.7, so w = 1 + 70.7 / 500 ≈ 1.14. Dividing by it
    // gives about (62, 43.8), inside the bounds below.
    const Point p = turned.apply(Point(100, 50));
    EXPECT_LT(p.x, 100 * std::cos(M_PI / 4));
    EXPECT_LT(p.y, 50);
    EXPECT_GT(p.y, 40);
}

} // namespace
} // namespace platform
