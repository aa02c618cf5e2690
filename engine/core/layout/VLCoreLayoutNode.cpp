/*
 * Holds the parts of a layout node that sit around the pass itself: dirty marking, layout
 * direction, the main-axis free-space calculation and upkeep of the out-of-flow lists. Dirtiness
 * travels up through parent links when one node changes and down through childList when a change
 * affects a subtree. Direction is cached in layoutResult, where Inherit means unresolved, so
 * clearing it makes the next lookup climb the parents again.
 */
#include "engine/core/layout/VLCoreLayoutNode.h"

#include <algorithm>

namespace VellCore {

// Shared empty list that the const accessors return by reference when a node has no extras_, so
// reading never allocates.
const std::vector<VLCoreLayoutNode*> VLCoreLayoutNode::kNoNodes;

float VLCoreLayoutNode::largestFlexLineMainSize() const {
    float largest = 0;
    if (extras_) {
        for (const VLCoreFlexLine& line : extras_->flexLines) {
            largest = std::max(largest, line.mainSize);
        }
    }
    return largest;
}

VLCoreLayoutNode::~VLCoreLayoutNode() = default;

float sumPaddingBorderAlongAxis(const VLCoreLayoutNode* node, bool horizontal) {
    const VLCoreCSSStyle& s = node->style;
    if (horizontal) {
        return s.padding.left + s.padding.right + s.borderWidth.left + s.borderWidth.right;
    }
    return s.padding.top + s.padding.bottom + s.borderWidth.top + s.borderWidth.bottom;
}

// With a row width of 100, padding of 10 and a border of 1 on each side, and 50 already used, the
// result is 28. It goes negative once the items overflow.
float VLCoreLayoutNode::CalculateFreeSpaceAlongMainAxis(float width, float height, float currentMainSize) {
    const bool row = isRow();
    const float available = row ? width : height;
    if (isUndefined(available)) {
        return kVLCoreUndefined;
    }
    return available - sumPaddingBorderAlongAxis(this, row) - currentMainSize;
}

void VLCoreLayoutNode::OnLayoutBefore() {}

void VLCoreLayoutNode::OnLayoutAfter(float, float) {}

void VLCoreLayoutNode::set_flex(float value) {
    if (value != style.flex) {
        style.flex = value;
        markDirty();
    }
}

VLCoreDirection VLCoreLayoutNode::getLayoutDirection() {
    return layoutResult.layoutDirection;
}

void VLCoreLayoutNode::markDirty() {
    // A dirty node always has dirty ancestors up to the first one that was already dirty.
    for (VLCoreLayoutNode* node = this; node != nullptr && !node->dirty; node = node->parent) {
        node->dirty = true;
    }
}

void VLCoreLayoutNode::markAllDirty() {
    dirty = true;
    for (VLCoreLayoutNode* child : childList) {
        child->markAllDirty();
    }
}

void VLCoreLayoutNode::markInheritableDirty() {
    // An explicit direction stops the inherited one from reaching this subtree.
    if (style.direction != VLCoreDirection::Inherit) {
        return;
    }
    layoutResult.layoutDirection = VLCoreDirection::Inherit;
    dirty = true;
    for (VLCoreLayoutNode* child : childList) {
        child->markInheritableDirty();
    }
}

// Returns true when a childless node with a measureFunc was reached and marked; each container on
// the way to one is marked as well.
bool VLCoreLayoutNode::markChildrenDirty(bool updatedNode) {
    if (childList.empty()) {
        if (measureFunc) {
            dirty = true;
            return true;
        }
        return false;
    }
    // On the node whose width changed, descend only when its width is now fixed; below it, descend
    // only through auto widths, which depend on the changed available width.
    if (isUndefined(style.styleWidth) == updatedNode) {
        // With updatedNode true an undefined width stops here; with false a defined width does.
        return false;
    }
    bool marked = false;
    for (VLCoreLayoutNode* child : childList) {
        // The call stands left of the || so that short-circuiting cannot skip the siblings after
        // the first marked child.
        marked = child->markChildrenDirty(false) || marked;
    }
    if (marked) {
        dirty = true;
    }
    return marked;
}

VLCoreDirection VLCoreLayoutNode::getLayoutDirectionFromPathNode() {
    if (getLayoutDirection() == VLCoreDirection::Inherit) {
        VLCoreDirection resolved = style.direction;
        if (resolved == VLCoreDirection::Inherit) {
            // The recursion caches the answer on each unresolved ancestor it passes; a root
            // without its own direction becomes LTR.
            resolved = parent != nullptr ? parent->getLayoutDirectionFromPathNode() : VLCoreDirection::LTR;
        }
        layoutResult.layoutDirection = resolved;
    }
    return getLayoutDirection();
}

void VLCoreLayoutNode::determineChildLayoutDirection(VLCoreDirection direction) {
    if (extras_ == nullptr) {
        return;
    }
    for (VLCoreLayoutNode* node : extras_->bfcList) {
        if (node->layoutResult.layoutDirection == VLCoreDirection::Inherit) {
            node->layoutResult.layoutDirection =
                node->style.direction == VLCoreDirection::Inherit ? direction : node->style.direction;
        }
    }
}

// Needs the parent links of the subtree intact, since membership is tested by climbing them; the
// subtree's top node counts as a member too.
void VLCoreLayoutNode::forgetOutOfFlowNodesOf(const VLCoreLayoutNode& subtree) {
    auto inSubtree = [&subtree](const VLCoreLayoutNode* node) {
        for (; node != nullptr; node = node->parent) {
            if (node == &subtree) {
                return true;
            }
        }
        return false;
    };
    for (VLCoreLayoutNode* holder = this; holder != nullptr; holder = holder->parent) {
        if (holder->extras_ != nullptr) {
            std::vector<VLCoreLayoutNode*>& list = holder->extras_->bfcList;
            list.erase(std::remove_if(list.begin(), list.end(), inSubtree), list.end());
        }
    }
}

} // namespace VellCore
