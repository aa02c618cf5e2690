/*
 * Builds arcs, rounded rectangles, ovals and rectangles and checks the elements they are made of,
 * then the bounds, containment and transforms worked out from those elements. Coordinates have y
 * pointing down, so growing angles turn clockwise on the screen. Computed points are mostly
 * compared within a small tolerance.
 */
#include "platform/graphics/Path.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

using Type = PathElement::Type;

TEST(PathTest, ArcDirectionFollowsTheClockwiseFlagOnTheYDownScreen) {
    struct Case {
        double start, end;
        bool clockwise;
        double sweep; // signed, radians
    } cases[] = {
        {0, M_PI / 2, true, M_PI / 2},             // right → down, short way
        {0, M_PI / 2, false, -3 * M_PI / 2},       // right → up → left → down
        {-M_PI / 2, 3 * M_PI / 2, true, 2 * M_PI}, // a full ring from the top
        {0, -M_PI / 2, true, 3 * M_PI / 2},
        {0, -M_PI / 2, false, -M_PI / 2},
        {1, 1, true, 0},
    };
    for (const Case& c : cases) {
        Path path;
        path.addArc(Point(0, 0), 10, c.start, c.end, c.clockwise);
        const auto& e = path.elements();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.front().type, Type::MoveTo);
        EXPECT_NEAR(e.front().points[0].x, 10 * std::cos(c.start), 1e-9);
        EXPECT_NEAR(e.front().points[0].y, 10 * std::sin(c.start), 1e-9);
        // One curve covers at most a quarter turn: a sweep of 3π/2 needs three curves, so four
        // elements with the move. The small subtraction keeps rounding from turning an exact
        // quarter into two.
        const size_t curves = static_cast<size_t>(std::ceil(std::fabs(c.sweep) / (M_PI / 2) - 1e-9));
        EXPECT_EQ(e.size(), 1 + curves);
        // A zero sweep leaves just the starting move, so there is no curve end to look at.
        if (curves == 0) {
            continue;
        }
        // The short and the long way round end at the same point, so the end alone cannot show the
        // direction. From 0 to π/2 the middle is at π/4 clockwise but at −3π/4 the other way.
        const double half = c.start + c.sweep / 2;
        Path halfway;
        halfway.addArc(Point(0, 0), 10, c.start, half, c.clockwise);
        const Point expected(10 * std::cos(half), 10 * std::sin(half));
        const Point reached = halfway.elements().back().points[2];
        EXPECT_NEAR(reached.x, expected.x, 1e-9) << c.start << " " << c.end << " " << c.clockwise;
        EXPECT_NEAR(reached.y, expected.y, 1e-9);
        // A curve element holds two control points and then its end, at index 2.
        const Point end = e.back().points[2];
        EXPECT_NEAR(end.x, 10 * std::cos(c.start + c.sweep), 1e-9);
        EXPECT_NEAR(end.y, 10 * std::sin(c.start + c.sweep), 1e-9);
    }
    // With a current point, a line joins it to the arc's start.
    Path joined;
    joined.moveTo(Point(-5, -5));
    joined.addArc(Point(0, 0), 10, 0, M_PI / 2, true);
    EXPECT_EQ(joined.elements()[1].type, Type::LineTo);
    EXPECT_EQ(joined.elements()[1].points[0], Point(10, 0));
}

TEST(PathTest, FourRadiusRoundedRectIsLinesAndQuarterCurvesClockwiseFromTheTopLeft) {
    // The radii go top left, top right, bottom left, bottom right. The zero one yields no curve,
    // just a line into the corner at (0, 50).
    const Path path = Path::roundedRect(Rect(0, 0, 100, 50), 10, 20, 0, 5);
    // Distance of a control point from the corner as a share of the radius, for the usual cubic
    // approximation of a quarter circle. With radius 20 it is about 8.95, which puts the first
    // control point near x = 91.05.
    const double k = 1 - 0.5522847498307936;
    const std::vector<PathElement> expected = {
        {Type::MoveTo, {Point(10, 0)}},
        {Type::LineTo, {Point(80, 0)}},
        {Type::CurveTo, {Point(100 - 20 * k, 0), Point(100, 20 * k), Point(100, 20)}},
        {Type::LineTo, {Point(100, 45)}},
        {Type::CurveTo, {Point(100, 50 - 5 * k), Point(100 - 5 * k, 50), Point(95, 50)}},
        {Type::LineTo, {Point(0, 50)}},
        {Type::LineTo, {Point(0, 10)}},
        {Type::CurveTo, {Point(0, 10 * k), Point(10 * k, 0), Point(10, 0)}},
        {Type::CloseSubpath, {}},
    };
    ASSERT_EQ(path.elements().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(path.elements()[i].type, expected[i].type) << i;
        // Lines and moves use fewer than three points, so the unused ones must keep their default
        // on both sides.
        for (int p = 0; p < 3; ++p) {
            EXPECT_NEAR(path.elements()[i].points[p].x, expected[i].points[p].x, 1e-9) << i;
            EXPECT_NEAR(path.elements()[i].points[p].y, expected[i].points[p].y, 1e-9) << i;
        }
    }
    EXPECT_EQ(path.bounds(), Rect(0, 0, 100, 50));
}

TEST(PathTest, BoundsContainmentAndTransformsFollowTheDrawnShape) {
    Path ring = Path::oval(Rect(0, 0, 100, 100));
    ring.append(Path::oval(Rect(25, 25, 50, 50)));
    EXPECT_NEAR(ring.bounds().width(), 100, 1e-9);
    EXPECT_TRUE(ring.contains(Point(50, 50)));        // non-zero: both ovals turn the same way
    EXPECT_FALSE(ring.contains(Point(50, 50), true)); // even-odd: the hole
    // This point is 40 from the centre, between the inner radius of 25 and the outer one of 50.
    EXPECT_TRUE(ring.contains(Point(10, 50), true));
    // Inside the bounding square but about 68 from the centre, so a test against the bounds alone
    // would wrongly accept it.
    EXPECT_FALSE(ring.contains(Point(2, 2)));

    Path arc;
    arc.addArc(Point(0, 0), 10, 0, M_PI, true); // the lower half
    const Rect b = arc.bounds();
    EXPECT_NEAR(b.minY(), 0, 1e-9);
    EXPECT_NEAR(b.maxY(), 10, 1e-6);

    const Path moved = Path::rect(Rect(0, 0, 10, 10)).transformed(AffineTransform::translation(5, 5));
    EXPECT_EQ(moved.bounds(), Rect(5, 5, 10, 10));
    EXPECT_EQ(moved.currentPoint(), Point(5, 5));
    // An empty path has the null rectangle for bounds, which is distinct from an empty one at the
    // origin.
    EXPECT_TRUE(Path().bounds().isNull());
}

} // namespace
} // namespace platform
