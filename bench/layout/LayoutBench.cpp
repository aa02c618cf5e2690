// Full layout and one-change relayout of generated trees. Trees: levels of children, each node flex 1
// and 10 x 10 with rows and columns alternating; a wide tree (10,000 children of one node); a deep tree
// (1,000 levels). Times are medians of repeated runs, printed in microseconds per node.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/layout/VLCoreLayoutNode.h"

namespace {

using VellCore::VLCoreLayoutNode;

// Builds trees of layout nodes and times calculateLayout on them, either with everything marked
// dirty or after a change to one leaf. A Tree owns its nodes in order of creation, while parent
// and child links are plain pointers to them. Before its timed runs each figure does one untimed
// layout, and medianMicros then prepares the tree outside the clock ahead of every timed call.
// main takes the full figure of a grid before the one-leaf changes, which can leave that leaf at
// another width.
struct Tree {
    std::vector<std::unique_ptr<VLCoreLayoutNode>> nodes;

    VLCoreLayoutNode* add(VLCoreLayoutNode* parent, bool row) {
        // Each node has its own heap allocation, so the plain pointers to it stay valid when the
        // vector grows or the Tree is moved.
        nodes.push_back(std::make_unique<VLCoreLayoutNode>());
        VLCoreLayoutNode* node = nodes.back().get();
        node->style.flex = 1;
        node->style.styleWidth = 10;
        node->style.styleHeight = 10;
        if (row) {
            node->style.flexDirection = VellCore::VLCoreFlexDirection::Row;
        }
        if (parent != nullptr) {
            node->parent = parent;
            parent->childList.push_back(node);
        }
        return node;
    }
    VLCoreLayoutNode* root() const { return nodes.front().get(); }
    // The node added last. In a tree built by grow it lies on the deepest level, since a child's
    // whole subtree is added before its next sibling.
    VLCoreLayoutNode* lastLeaf() const { return nodes.back().get(); }
};

void grow(Tree& tree, VLCoreLayoutNode* parent, int levels, int fanOut, bool row) {
    for (int i = 0; i < fanOut; ++i) {
        VLCoreLayoutNode* child = tree.add(parent, row);
        if (levels > 1) {
            grow(tree, child, levels - 1, fanOut, !row);
        }
    }
}

// With ten children per node, 3 levels give 1 + 10 + 100 + 1000 = 1111 nodes, 4 give 11111 and 5
// give 111111.
Tree gridTree(int levels) {
    Tree tree;
    grow(tree, tree.add(nullptr, true), levels, 10, false);
    return tree;
}

Tree wideTree() {
    Tree tree;
    VLCoreLayoutNode* root = tree.add(nullptr, true);
    for (int i = 0; i < 10000; ++i) {
        tree.add(root, false);
    }
    return tree;
}

Tree deepTree() {
    Tree tree;
    VLCoreLayoutNode* node = tree.add(nullptr, false);
    // Starts at 1 because the root is the first of the 1,000 levels.
    for (int i = 1; i < 1000; ++i) {
        node = tree.add(node, i % 2 == 0);
    }
    return tree;
}

// Needs at least one value. For an even count it takes the upper of the two middle ones: of 100
// values, the one at index 50.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Prepare> double medianMicros(Tree& tree, int runs, Prepare prepare) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        tree.root()->calculateLayout(10, 10);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return median(times);
}

int runsFor(size_t nodes) {
    // The counts are odd, so the median is a single middle run. The grids of 1111, 11111 and
    // 111111 nodes get 201, 41 and 11 runs.
    return nodes > 100000 ? 11 : nodes > 10000 ? 41 : 201;
}

double fullLayoutPerNode(Tree& tree) {
    tree.root()->calculateLayout(10, 10);
    const double micros = medianMicros(tree, runsFor(tree.nodes.size()), [&] { tree.root()->markAllDirty(); });
    return micros / static_cast<double>(tree.nodes.size());
}

double relayoutPerNode(Tree& tree) {
    tree.root()->calculateLayout(10, 10);
    VLCoreLayoutNode* leaf = tree.lastLeaf();
    bool wide = false;
    const double micros = medianMicros(tree, runsFor(tree.nodes.size()), [&] {
        wide = !wide;
        // Alternates between 12 and 10, starting with 12, so each run changes the width that the
        // previous layout used.
        leaf->style.styleWidth = wide ? 12.0f : 10.0f;
        leaf->markDirty();
    });
    // Divides by all nodes, not by the one changed, so that relayout_fraction compares the times
    // of whole passes over the same tree.
    return micros / static_cast<double>(tree.nodes.size());
}

} // namespace

// The growth figure compares two sizes measured in alternating rounds, so that a change of the
// machine's speed during the run (frequency, neighbours) shifts both alike: each round lays out the
// small tree often enough to take about as long as one layout of the large one, and the figure is the
// median of the rounds' ratios.
double growthRatio(Tree& small, Tree& large, int rounds) {
    small.root()->calculateLayout(10, 10);
    large.root()->calculateLayout(10, 10);
    // For the two grids this is 111111 / 1111, rounded down to 100. The large tree must have at
    // least as many nodes as the small one, or the count is 0 and median gets no values.
    const int smallReps = static_cast<int>(large.nodes.size() / small.nodes.size());
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double smallMicros = medianMicros(small, smallReps, [&] { small.root()->markAllDirty(); });
        const double largeMicros = medianMicros(large, 1, [&] { large.root()->markAllDirty(); });
        ratios.push_back((largeMicros / static_cast<double>(large.nodes.size())) /
                         (smallMicros / static_cast<double>(small.nodes.size())));
    }
    return median(ratios);
}

int main() {
    Tree grid1k = gridTree(3);
    Tree grid10k = gridTree(4);
    Tree grid100k = gridTree(5);
    Tree wide = wideTree();
    Tree deep = deepTree();

    const double full1k = fullLayoutPerNode(grid1k);
    const double full10k = fullLayoutPerNode(grid10k);
    const double full100k = fullLayoutPerNode(grid100k);
    const double fullWide = fullLayoutPerNode(wide);
    const double fullDeep = fullLayoutPerNode(deep);
    const double relayout10k = relayoutPerNode(grid10k);
    const double growth = growthRatio(grid1k, grid100k, 31);

    std::printf("full layout, grid of %zu nodes: %.4f us/node\n", grid1k.nodes.size(), full1k);
    std::printf("full layout, grid of %zu nodes: %.4f us/node\n", grid10k.nodes.size(), full10k);
    std::printf("full layout, grid of %zu nodes: %.4f us/node\n", grid100k.nodes.size(), full100k);
    std::printf("full layout, wide tree of %zu nodes: %.4f us/node\n", wide.nodes.size(), fullWide);
    std::printf("full layout, deep tree of %zu nodes: %.4f us/node\n", deep.nodes.size(), fullDeep);
    std::printf("relayout after one leaf's width changes, grid of %zu nodes: %.4f us/node\n", grid10k.nodes.size(),
                relayout10k);
    std::printf("layout_us_per_node: %.4f\n", full10k);
    std::printf("layout_growth_100k_vs_1k: %.3f\n", growth);
    std::printf("relayout_fraction: %.3f\n", relayout10k / full10k);
    return 0;
}
