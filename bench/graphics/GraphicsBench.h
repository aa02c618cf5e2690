// The sections of the graphics benchmark. Each source file of bench/graphics registers its sections
// with a static GraphicsBenchSection; the program runs them in order and prints every figure last, one
// per line, as "name: value".
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zevbench {

// A figure of a section; only headline figures are repeated in the closing lines.
struct Figure {
    std::string name;
    double value = 0;
    bool headline = true;
};
using Figures = std::vector<Figure>;

struct GraphicsBenchSection {
    // Sections run by rising order; figures print in the same order.
    GraphicsBenchSection(int order, std::string name, std::function<Figures()> run);
};

// Seconds one call of f takes.
template <typename F> double timeOnce(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace zevbench
