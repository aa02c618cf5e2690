// Bounds of render trees built from outside input (element records, vson, JSON pages, objects added one by
// one).
#pragma once

namespace VellCore {

// The deepest level of a page's tree, counted from the page's body (level 1): layout and teardown recurse
// per level. A page keeps the levels of a tree that fit and reports, through the platform side's exception
// report, the elements it cuts off below them (each with its subtree).
inline constexpr int kMaxRenderTreeDepth = 200;

// Builders of trees from element records stop one level past that, so that the page itself sees, and
// reports, what it cuts off, while building stays bounded.
inline constexpr int kMaxBuiltTreeDepth = kMaxRenderTreeDepth + 1;

} // namespace VellCore
