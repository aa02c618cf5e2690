// Corner radii reduced to fit their rectangle, and the rounded-rectangle path built from them.

#include "engine/runtime/geometry/VLBezierPath.h"
#include "engine/runtime/geometry/VLRadii.h"
#include "engine/runtime/geometry/VLRoundedRect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using platform::PathElement;
using platform::Point;
using platform::Rect;

// NaN is unequal to everything, itself included, so the cases that pass it in check for an empty
// path and never compare a point.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each side gives its length divided by the sum of the two radii on it, and the smallest of these,
// capped at 1, multiplies all four radii. In the last row the right side gives 60 / (100 + 20) =
// 0.5, so 50, 100, 0, 20 become 25, 50, 0, 10.
TEST(RoundedRectTest, RadiiShrinkByTheSmallestRatioOfTheSidesTheyOverrun) {
    struct Row {
        Rect rect;
        double tl, tr, bl, br;
        // Held as float because the shrinking works in single precision. A double 2/3 differs from
        // the float one in the eighth digit, more than EXPECT_DOUBLE_EQ lets pass.
        float factor;
    };
    const Row rows[] = {
        // Left and right give 40 / 60, held in single precision.
        {{0, 0, 100, 40}, 30, 30, 30, 30, static_cast<float>(40.0 / 60.0)},
        // Radii that fit are left as they are.
        {{0, 0, 100, 40}, 10, 20, 15, 5, 1.0f},
        {{0, 0, 100, 70}, 50, 50, 20, 20, 1.0f}, // sums equal to the sides still fit
        // Only the bottom overruns.
        {{0, 0, 100, 200}, 10, 10, 80, 120, 0.5f},
        // Top 100 / 150; right 60 / 120 is smaller and wins.
        {{0, 0, 100, 60}, 50, 100, 0, 20, 0.5f},
    };
    for (const Row& row : rows) {
        VLRoundedRect rounded(row.rect, row.tl, row.tr, row.bl, row.br);
        const VLRadii& radii = rounded.radii();
        EXPECT_DOUBLE_EQ(radii.topLeft, row.tl * row.factor) << row.rect.size.height << " " << row.tl;
        EXPECT_DOUBLE_EQ(radii.topRight, row.tr * row.factor);
        EXPECT_DOUBLE_EQ(radii.bottomLeft, row.bl * row.factor);
        EXPECT_DOUBLE_EQ(radii.bottomRight, row.br * row.factor);
        EXPECT_EQ(rounded.rect(), row.rect);
    }
    VLRoundedRect box({0, 0, 100, 40}, 30, 30, 30, 30);
    EXPECT_EQ(0.6666667f, static_cast<float>(box.radii().topLeft / 30));
    // 30 times the float nearest 2/3 is about 20.0000006, so 20 can only be expected within a
    // tolerance.
    EXPECT_NEAR(box.radii().topLeft, 20, 1e-5);
}

TEST(RoundedRectTest, RadiiFlagsAndScaling) {
    // A corner of 0.001 still counts as square and 0.0011 does not; one corner above the threshold
    // is enough.
    EXPECT_FALSE(VLRadii(0.001, 0.001, 0, 0).hasBorderRadius());
    EXPECT_TRUE(VLRadii(0, 0, 0, 0.0011).hasBorderRadius());
    EXPECT_FALSE(VLRadii().hasBorderRadius());
    EXPECT_TRUE(VLRadii(4, 4, 4, 4).radiusesAreEqual());
    // The comparison is exact and in double: as floats, 4.0000001 and 4 would be the same number.
    EXPECT_FALSE(VLRadii(4, 4, 4, 4.0000001).radiusesAreEqual());

    VLRadii radii(0.1, 0.2, 0.3, 0.7);
    // A factor of 1 must leave every bit alone, hence EXPECT_EQ here and the looser comparison
    // after halving.
    radii.scale(1.0f);
    EXPECT_EQ(radii.topLeft, 0.1);
    EXPECT_EQ(radii.bottomRight, 0.7);
    radii.scale(0.5f);
    EXPECT_DOUBLE_EQ(radii.topLeft, 0.05);
    EXPECT_DOUBLE_EQ(radii.bottomRight, 0.35);
}

TEST(RoundedRectTest, ZeroRadiiGiveFourLinesWithoutAClose) {
    platform::Path path = vl_bezierPathWithRoundedRect({10, 20, 100, 40}, 0, 0, 0, 0);
    const auto& elements = path.elements();
    // One move and four lines. The count is asserted first because the loops below index up to
    // element 4.
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(elements[0].type, PathElement::Type::MoveTo);
    EXPECT_EQ(elements[0].points[0], Point(10, 20));
    const Point corners[] = {{110, 20}, {110, 60}, {10, 60}, {10, 20}};
    for (size_t i = 1; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].type, PathElement::Type::LineTo) << i;
    }
    // Clockwise round the corners, the last line ending where the path started.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(elements[i + 1].points[0], corners[i]) << i;
    }
}

TEST(RoundedRectTest, EachCornerIsACurveWithControlPointsOnTheEdges) {
    // The distance of a control point from the rectangle's corner, as a fraction of the radius:
    // for radius 20 it is about 8.95, which puts the first control point at x = 91.05.
    const double k = 0.44771501421928406;
    platform::Path path = vl_bezierPathWithRoundedRect({0, 0, 100, 40}, 10, 20, 0, 5);
    std::vector<PathElement::Type> types;
    for (const auto& element : path.elements()) {
        types.push_back(element.type);
    }
    using T = PathElement::Type;
    // The radii are given as top left, top right, bottom left, bottom right. The zero at the
    // bottom left yields no curve, which is why two lines follow each other there.
    EXPECT_EQ(types, (std::vector<T>{T::MoveTo, T::LineTo, T::CurveTo, T::LineTo, T::CurveTo, T::LineTo, T::LineTo,
                                     T::CurveTo}));
    const auto& topRight = path.elements()[2];
    EXPECT_EQ(topRight.points[0], Point(100 - 20 * k, 0));
    EXPECT_EQ(topRight.points[1], Point(100, 20 * k));
    EXPECT_EQ(topRight.points[2], Point(100, 20));
    const auto& topLeft = path.elements()[7];
    EXPECT_EQ(topLeft.points[0], Point(0, 10 * k));
    EXPECT_EQ(topLeft.points[1], Point(10 * k, 0));
    EXPECT_EQ(topLeft.points[2], Point(10, 0));
    // The last curve lands exactly on the opening point, so the outline meets without a closing
    // element.
    EXPECT_EQ(*path.currentPoint(), path.elements()[0].points[0]);
}

TEST(RoundedRectTest, NaNAndInvalidPointsEndThePathEarly) {
    EXPECT_TRUE(vl_bezierPathWithRoundedRect({0, 0, 100, 40}, kNaN, 0, 0, 0).isEmpty());
    EXPECT_TRUE(vl_bezierPathWithRoundedRect({0, 0, 100, 40}, 0, 0, 0, kNaN).isEmpty());
    EXPECT_TRUE(vl_bezierPathWithRoundedRect({kNaN, 0, 100, 40}, 0, 0, 0, 0).isEmpty());
    // The start point (0, 0) does not depend on the height, yet a NaN height still leaves not even
    // the opening move.
    EXPECT_TRUE(vl_bezierPathWithRoundedRect({0, 0, 100, kNaN}, 0, 0, 0, 0).isEmpty());
    // The first point is -inf + inf: nothing is drawn.
    EXPECT_TRUE(vl_bezierPathWithRoundedRect({-kInf, 0, 100, 40}, kInf, 0, 0, 0).isEmpty());
    // The top edge's end is inf - inf: the path keeps its single point.
    platform::Path single = vl_bezierPathWithRoundedRect({0, 0, kInf, 40}, 0, kInf, 0, 0);
    ASSERT_EQ(single.elements().size(), 1u);
    EXPECT_EQ(single.elements()[0].type, PathElement::Type::MoveTo);
}

} // namespace
