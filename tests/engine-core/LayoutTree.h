// A small owner of layout nodes for tests: nodes are created under a parent and configured in place.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/layout/VLCoreLayoutNode.h"

namespace zevtest {

class LayoutTree {
public:
    using Configure = std::function<void(VellCore::VLCoreCSSStyle&)>;

    // Adds a node under `parent` (none for a root) and returns it; nodes live as long as the tree.
    VellCore::VLCoreLayoutNode* add(VellCore::VLCoreLayoutNode* parent, const Configure& configure = {}) {
        nodes_.push_back(std::make_unique<VellCore::VLCoreLayoutNode>());
        VellCore::VLCoreLayoutNode* node = nodes_.back().get();
        if (configure) {
            configure(node->style);
        }
        if (parent != nullptr) {
            node->parent = parent;
            parent->childList.push_back(node);
        }
        return node;
    }

    VellCore::VLCoreLayoutNode* at(size_t index) const { return nodes_.at(index).get(); }
    size_t size() const { return nodes_.size(); }

private:
    std::vector<std::unique_ptr<VellCore::VLCoreLayoutNode>> nodes_;
};

} // namespace zevtest
