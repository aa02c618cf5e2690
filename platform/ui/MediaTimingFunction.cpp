#include "platform/ui/MediaTimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform {

const std::string MediaTimingFunction::kLinear = "linear";
const std::string MediaTimingFunction::kEaseIn = "easeIn";
const std::string MediaTimingFunction::kEaseOut = "easeOut";
const std::string MediaTimingFunction::kEaseInEaseOut = "easeInEaseOut";
const std::string MediaTimingFunction::kDefault = "default";

namespace {
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}
} // namespace

MediaTimingFunction::MediaTimingFunction() : MediaTimingFunction(kLinear, 0, 0, 1, 1) {}

MediaTimingFunction::MediaTimingFunction(std::string name, double x1, double y1, double x2, double y2)
    : name_(std::move(name)), x1_(x1), y1_(y1), x2_(x2), y2_(y2) {
    // The polynomial form of the curve: x(s) = ((ax s + bx) s + cx) s, and likewise for y.
    cx_ = 3 * x1;
    bx_ = 3 * (x2 - x1) - cx_;
    ax_ = 1 - cx_ - bx_;
    cy_ = 3 * y1;
    by_ = 3 * (y2 - y1) - cy_;
    ay_ = 1 - cy_ - by_;
    linear_ = name_ == kLinear || (x1 == y1 && x2 == y2);
}

MediaTimingFunction MediaTimingFunction::named(const std::string& name) {
    if (name == kEaseIn) {
        return MediaTimingFunction(kEaseIn, 0.42, 0, 1, 1);
    }
    if (name == kEaseOut) {
        return MediaTimingFunction(kEaseOut, 0, 0, 0.58, 1);
    }
    if (name == kEaseInEaseOut) {
        return MediaTimingFunction(kEaseInEaseOut, 0.42, 0, 0.58, 1);
    }
    if (name == kDefault) {
        return MediaTimingFunction(kDefault, 0.25, 0.1, 0.25, 1);
    }
    return MediaTimingFunction(kLinear, 0, 0, 1, 1);
}

MediaTimingFunction MediaTimingFunction::withControlPoints(double x1, double y1, double x2, double y2) {
    return MediaTimingFunction(std::string(), std::clamp(finiteOrZero(x1), 0.0, 1.0), finiteOrZero(y1),
                               std::clamp(finiteOrZero(x2), 0.0, 1.0), finiteOrZero(y2));
}

Point MediaTimingFunction::controlPoint(size_t index) const {
    switch (index) {
    case 1:
        return {x1_, y1_};
    case 2:
        return {x2_, y2_};
    case 3:
        return {1, 1};
    default:
        return {0, 0};
    }
}

double MediaTimingFunction::solveX(double x, double epsilon) const {
    // Newton's method from s = x converges in a few steps where the curve is not flat in x.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = sampleX(s) - x;
        if (std::abs(error) < epsilon) {
            return s;
        }
        const double slope = sampleDerivativeX(s);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        s -= error / slope;
    }
    // Bisection always converges, since x(s) rises from 0 to 1. Halving a double interval ends within
    // about sixty steps even when the epsilon is below the precision that x has there.
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 64 && lo < hi; ++i) {
        const double value = sampleX(s);
        if (std::abs(value - x) < epsilon) {
            return s;
        }
        if (value < x) {
            lo = s;
        } else {
            hi = s;
        }
        s = lo + (hi - lo) * 0.5;
    }
    return s;
}

double MediaTimingFunction::evaluate(double t, double epsilon) const {
    if (!(t > 0)) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    if (linear_) {
        return t;
    }
    return sampleY(solveX(t, epsilon > 0 ? epsilon : 1e-6));
}

bool MediaTimingFunction::operator==(const MediaTimingFunction& other) const {
    return name_ == other.name_ && x1_ == other.x1_ && y1_ == other.y1_ && x2_ == other.x2_ && y2_ == other.y2_;
}

} // namespace platform
