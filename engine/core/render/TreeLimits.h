// Bounds of render trees built from outside input (vson, JSON pages, objects added one by one).
#pragma once

namespace VellCore {

// Nodes nested deeper than this are dropped with their subtrees; layout and teardown recurse per level.
inline constexpr int kMaxRenderTreeDepth = 200;

} // namespace VellCore
