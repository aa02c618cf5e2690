// The graphics benchmark program: runs each part of the folder and prints every headline figure last,
// one per line as "name: value". A part is a function adding its figures; parts another source file of
// the folder may provide are declared weak and run when present.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using Figures = std::vector<std::pair<std::string, double>>;

void runTextBench(Figures& figures);
__attribute__((weak)) void runDrawBench(Figures& figures);
__attribute__((weak)) void runShadowBench(Figures& figures);

int main() {
    Figures figures;
    runTextBench(figures);
    if (runDrawBench) {
        runDrawBench(figures);
    }
    if (runShadowBench) {
        runShadowBench(figures);
    }
    for (const auto& [name, value] : figures) {
        std::printf("%s: %.2f\n", name.c_str(), value);
    }
    return 0;
}
