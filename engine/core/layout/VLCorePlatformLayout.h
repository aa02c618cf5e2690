// The scroller's own layout of its subtree ("platform layout"): the subtree is laid out on its own with
// the main axis unbounded, so the content size can be read, and the scroller keeps the frame the page
// gave it.
#pragma once

#include "engine/core/layout/VLCoreLayoutNode.h"

namespace VellCore {

enum class VLCoreScrollAxis {
    Vertical,   // content grows downwards: a column as wide as the scroller
    Horizontal, // content grows sideways: a row as tall as the scroller (also for "none")
};

// Lays out `node`'s subtree detached from its parent with `renderSize` as the available size, then
// re-attaches it, empties the formatting-context list the pass filled and restores the node's frame and
// size. Clears the node's needsPlatformLayout flag.
void layoutScrollerSubtree(VLCoreLayoutNode& node, VLCoreScrollAxis axis, const VLCoreRenderSize& renderSize);

} // namespace VellCore
