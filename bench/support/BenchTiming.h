// The timing pieces the component benchmarks share: the steady clock they time with, the microseconds
// since a start, and the median of a run's rounds (the middle one, so that one slow round from a busy
// machine does not move the figure).
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchtiming {

using Clock = std::chrono::steady_clock;

inline double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace benchtiming
