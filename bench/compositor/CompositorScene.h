// The benchmark scene: a tree of 10 bands × 10 columns × 10 boxes (1,000 boxes under 110 containers)
// on a 375×812-point screen. Every node has a background; every third a corner radius and a border,
// every twentieth a blurred shadow, every tenth picture contents. The hit-test half builds its views
// from the same nodes.
#pragma once

#include "platform/graphics/Rect.h"

#include <cstdint>
#include <vector>

namespace zevbench {

struct SceneNode {
    platform::Rect frame; // in the parent's space (the screen for the bands)
    double background[3];
    bool rounded = false; // corner radius 6, border 1.5
    bool shadow = false;  // blur 6, offset (0, 2), black at 0.3
    bool picture = false; // the 30×30-point picture, resized into the bounds
    std::vector<SceneNode> children;
};

constexpr double kSceneWidth = 375, kSceneHeight = 812, kSceneScale = 3;
constexpr double kCornerRadius = 6, kBorderWidth = 1.5, kShadowBlur = 6, kShadowDy = 2, kShadowAlpha = 0.3;

inline std::vector<SceneNode> makeScene() {
    uint32_t seed = 11;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0;
    };
    int counter = 0;
    auto style = [&](SceneNode& node) {
        for (double& c : node.background) {
            c = next(0, 1);
        }
        const int i = counter++;
        node.rounded = i % 3 == 0;
        node.shadow = i % 20 == 7;
        node.picture = i % 10 == 4;
    };
    std::vector<SceneNode> bands;
    const double bandHeight = kSceneHeight / 10, columnWidth = kSceneWidth / 10;
    for (int b = 0; b < 10; ++b) {
        SceneNode band;
        band.frame = {0, b * bandHeight, kSceneWidth, bandHeight};
        style(band);
        for (int c = 0; c < 10; ++c) {
            SceneNode column;
            column.frame = {c * columnWidth, 2, columnWidth, bandHeight - 4};
            style(column);
            for (int i = 0; i < 10; ++i) {
                SceneNode box;
                const double w = next(14, 30), h = next(12, 30);
                box.frame = {next(-4, columnWidth - w + 4), next(0, bandHeight - 4 - h), w, h};
                style(box);
                column.children.push_back(box);
            }
            band.children.push_back(column);
        }
        bands.push_back(band);
    }
    return bands;
}

} // namespace zevbench
