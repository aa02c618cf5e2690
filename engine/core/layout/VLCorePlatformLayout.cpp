#include "engine/core/layout/VLCorePlatformLayout.h"

namespace VellCore {

namespace {

void setStyleLength(VLCoreLayoutNode& node, float& field, float value) {
    const bool same = field == value || (isUndefined(field) && isUndefined(value));
    if (!same) {
        field = value;
        node.markDirty();
    }
}

} // namespace

void layoutScrollerSubtree(VLCoreLayoutNode& node, VLCoreScrollAxis axis, const VLCoreRenderSize& renderSize) {
    node.needsPlatformLayout = false;

    const float savedLeft = node.layoutResult.layoutPosition.left;
    const float savedTop = node.layoutResult.layoutPosition.top;
    const float savedWidth = node.layoutResult.layoutSize.width;
    const float savedHeight = node.layoutResult.layoutSize.height;

    // Style changes mark the node and its ancestors while it is still attached, so the page's next pass
    // sees them.
    const VLCoreFlexDirection direction =
        axis == VLCoreScrollAxis::Vertical ? VLCoreFlexDirection::Column : VLCoreFlexDirection::Row;
    if (node.style.flexDirection != direction) {
        node.style.flexDirection = direction;
        node.markDirty();
    }
    if (axis == VLCoreScrollAxis::Vertical) {
        setStyleLength(node, node.style.styleWidth, savedWidth);
        setStyleLength(node, node.style.styleHeight, kVLCoreUndefined);
    } else {
        setStyleLength(node, node.style.styleHeight, savedHeight);
        setStyleLength(node, node.style.styleWidth, kVLCoreUndefined);
    }

    node.markAllDirty();
    node.determineChildLayoutDirection(node.getLayoutDirectionFromPathNode());

    // Detached, the subtree is a layout root: nothing above it is read or marked during the pass.
    VLCoreLayoutNode* parent = node.parent;
    node.parent = nullptr;
    node.calculateLayout(renderSize);
    node.parent = parent;

    node.bfcList().clear();

    VLCorePosition& frame = node.layoutResult.layoutPosition;
    frame.left = savedLeft;
    frame.top = savedTop;
    frame.right = savedLeft + savedWidth;
    frame.bottom = savedTop + savedHeight;
    node.layoutResult.layoutSize.width = savedWidth;
    node.layoutResult.layoutSize.height = savedHeight;
}

} // namespace VellCore
