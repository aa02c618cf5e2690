// Runs the registered graphics sections and prints their figures last.
#include "bench/graphics/GraphicsBench.h"

#include <cstdio>
#include <tuple>

namespace zevbench {

namespace {

// Collects the benchmark's sections and runs them. Each GraphicsBenchSection constructor appends
// an entry to one list, which main later sorts, runs and prints. The list is a local static,
// created on first use, so section objects in other source files can register during start-up
// whatever the order of initialisation.
std::vector<std::tuple<int, std::string, std::function<Figures()>>>& sections() {
    static std::vector<std::tuple<int, std::string, std::function<Figures()>>> list;
    return list;
}

} // namespace

GraphicsBenchSection::GraphicsBenchSection(int order, std::string name, std::function<Figures()> run) {
    sections().emplace_back(order, std::move(name), std::move(run));
}

} // namespace zevbench

int main() {
    auto& list = zevbench::sections();
    // Sections with equal order keep their order of registration.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    zevbench::Figures all;
    for (auto& [order, name, run] : list) {
        std::printf("section %s\n", name.c_str());
        std::fflush(stdout);
        for (auto& figure : run()) {
            std::printf("  %s = %.3f\n", figure.name.c_str(), figure.value);
            if (figure.headline) {
                all.push_back(figure);
            }
        }
    }
    for (const auto& figure : all) {
        std::printf("%s: %.2f\n", figure.name.c_str(), figure.value);
    }
    return 0;
}
