// The hit-test half of the compositor benchmark: the scene's nodes as a view tree in a visible window,
// and 10,000 hit tests at points spread over the screen, timed in alternated rounds.

#include "bench/compositor/CompositorScene.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

void addViews(const std::vector<zevbench::SceneNode>& nodes, platform::View& parent) {
    for (const auto& node : nodes) {
        auto view = platform::View::create(node.frame);
        view->setBackgroundColor(platform::Color::rgba(node.background[0], node.background[1], node.background[2]));
        if (node.rounded) {
            view->layer()->setCornerRadius(zevbench::kCornerRadius);
        }
        parent.addSubview(view);
        addViews(node.children, *view);
    }
}

} // namespace

double hitTestMicroseconds() {
    auto window = platform::Window::create(platform::Rect(0, 0, zevbench::kSceneWidth, zevbench::kSceneHeight));
    window->makeKeyAndVisible();
    addViews(zevbench::makeScene(), *window);

    constexpr int kTests = 10000;
    std::vector<platform::Point> points;
    uint32_t seed = 7;
    for (int i = 0; i < kTests; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double x = (seed >> 8) % 37500 / 100.0;
        seed = seed * 1664525u + 1013904223u;
        double y = (seed >> 8) % 81200 / 100.0;
        points.push_back({x, y});
    }
    size_t sink = 0;
    std::vector<double> rounds;
    for (int round = 0; round < 15; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& p : points) {
            sink += window->hitTest(p, nullptr) != nullptr;
        }
        auto end = std::chrono::steady_clock::now();
        rounds.push_back(std::chrono::duration<double, std::micro>(end - start).count() / kTests);
    }
    std::sort(rounds.begin(), rounds.end());
    // Every point lies in the window, so every test finds a view; the sum keeps the work observable.
    if (sink != static_cast<size_t>(kTests) * rounds.size()) {
        return -1;
    }
    return rounds[rounds.size() / 2];
}
