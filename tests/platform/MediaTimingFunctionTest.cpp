/*
 * Checks cubic timing curves from two sides: the control points and names they report, and the
 * progress they return for a given time. Both tests run tables of cases against curves built by
 * the named factories, by name lookup or from custom control points. Expected progress values come
 * from working the cubic by hand, so they do not depend on the solver being tested.
 */
#include "platform/ui/MediaTimingFunction.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

TEST(MediaTimingFunctionTest, NamedCurvesHaveTheirControlPointsAndNames) {
    struct Case {
        MediaTimingFunction function;
        std::string name;
        Point p1, p2;
    };
    // The "bouncy" row covers an unknown name: the lookup falls back to the linear curve, and the
    // result also reports itself as "linear".
    const std::vector<Case> cases = {
        {MediaTimingFunction::linear(), "linear", {0, 0}, {1, 1}},
        {MediaTimingFunction::easeIn(), "easeIn", {0.42, 0}, {1, 1}},
        {MediaTimingFunction::easeOut(), "easeOut", {0, 0}, {0.58, 1}},
        {MediaTimingFunction::easeInEaseOut(), "easeInEaseOut", {0.42, 0}, {0.58, 1}},
        {MediaTimingFunction::defaultCurve(), "default", {0.25, 0.1}, {0.25, 1}},
        {MediaTimingFunction::named("bouncy"), "linear", {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.function.name(), c.name);
        EXPECT_EQ(c.function.controlPoint(0), Point(0, 0));
        EXPECT_EQ(c.function.controlPoint(1), c.p1);
        EXPECT_EQ(c.function.controlPoint(2), c.p2);
        EXPECT_EQ(c.function.controlPoint(3), Point(1, 1));
        // Valid indices run from 0 to 3; one past the end gives the zero point.
        EXPECT_EQ(c.function.controlPoint(4), Point(0, 0));
    }
    const auto custom = MediaTimingFunction::withControlPoints(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(custom.name(), "");
    EXPECT_EQ(custom.controlPoint(1), Point(0.1, 0.2));
    EXPECT_EQ(custom.controlPoint(2), Point(0.3, 0.4));
    EXPECT_NE(custom.name(), MediaTimingFunction::kLinear);
}

TEST(MediaTimingFunctionTest, EvaluationSolvesTheCurveForX) {
    struct Case {
        const char* what;
        MediaTimingFunction function;
        double t, expected;
    };
    // Hand-computed points: pick the curve parameter s, then x(s) is the time and y(s) the progress.
    const auto smoothstep = MediaTimingFunction::withControlPoints(1.0 / 3, 0, 2.0 / 3, 1); // x = s, y = 3s² − 2s³
    const auto overshoot = MediaTimingFunction::withControlPoints(0.5, -0.5, 0.5, 1.5);
    // For ease in at s = 0.5, x = 0.375 · 0.42 + 0.375 + 0.125 = 0.6575 and y = 0.375 + 0.125 =
    // 0.5. The overshooting curve at s = 0.25 has y terms −0.2109375 and +0.2109375 that cancel,
    // leaving s³ = 0.015625.
    const std::vector<Case> cases = {
        {"linear gives t", MediaTimingFunction::linear(), 0.37, 0.37},
        {"linear at the start", MediaTimingFunction::linear(), 0, 0},
        {"ease in-out is symmetric", MediaTimingFunction::easeInEaseOut(), 0.5, 0.5},
        {"ease in at s = 0.5", MediaTimingFunction::easeIn(), 0.6575, 0.5},
        {"smoothstep at 0.25", smoothstep, 0.25, 0.15625},
        {"smoothstep at 0.75", smoothstep, 0.75, 0.84375},
        {"overshooting curve at s = 0.25", overshoot, 0.296875, 0.015625},
        {"every curve ends at 1", MediaTimingFunction::defaultCurve(), 1, 1},
        {"time before the start is the start", MediaTimingFunction::easeOut(), -0.5, 0},
        {"time past the end is the end", MediaTimingFunction::easeOut(), 1.5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.function.evaluate(c.t, 1e-9), c.expected, 1e-6) << c.what;
    }
    // A curve that is flat in x where the solve starts falls back to bisection and still lands on it.
    const auto flat = MediaTimingFunction::withControlPoints(1, 0, 0, 1);
    // Here x'(s) = 3(1 − 2s)², which is zero at s = 0.5, where x is also 0.5; 0.49 probes close to
    // that point. Since y = 3s² − 2s³ stays within 0 and 1 and rises with s, range and order can
    // be checked without exact values.
    for (double t : {0.1, 0.3, 0.49, 0.7, 0.95}) {
        const double y = flat.evaluate(t, 1e-9);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 1);
    }
    EXPECT_LT(flat.evaluate(0.3, 1e-9), flat.evaluate(0.7, 1e-9));
}

} // namespace
} // namespace platform
