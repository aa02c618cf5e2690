#pragma once
// Comparing lengths (points in double precision) with a tolerance. The fixed tolerance is the
// single-precision machine epsilon, 2^-23. A difference of exactly the tolerance counts as equal and as
// neither less nor greater; a NaN operand makes every comparison false.

#include <cmath>

inline constexpr double VLFloatTolerance = 1.1920928955078125e-07;

inline bool VLFloatEqualWithPrecision(double a, double b, double precision) {
    return std::fabs(a - b) <= precision;
}
inline bool VLFloatEqual(double a, double b) {
    return VLFloatEqualWithPrecision(a, b, VLFloatTolerance);
}
inline bool VLFloatLessThanWithPrecision(double a, double b, double precision) {
    return a - b < -precision;
}
inline bool VLFloatLessThan(double a, double b) {
    return VLFloatLessThanWithPrecision(a, b, VLFloatTolerance);
}
inline bool VLFloatGreaterThanWithPrecision(double a, double b, double precision) {
    return a - b > precision;
}
inline bool VLFloatGreaterThan(double a, double b) {
    return VLFloatGreaterThanWithPrecision(a, b, VLFloatTolerance);
}
