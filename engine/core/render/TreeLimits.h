// Bounds of render trees built from outside input (vson and JSON pages).
#pragma once

namespace VellCore {

// Nodes nested deeper than this are dropped with their subtrees; layout and teardown recurse per level.
inline constexpr int kMaxRenderTreeDepth = 200;

} // namespace VellCore
