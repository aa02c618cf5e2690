#pragma once
// A render subtree written out with everything the element commands set: kind, ref, styles, attributes
// and events, the layout style's edges and sizes, and the children in order (rich-text children and a
// list's cell slots too). Two subtrees were built alike exactly when their texts are equal.

#include <string>

namespace VellCore {
class RenderObject;
}

namespace vltest {

std::string renderTreeText(const VellCore::RenderObject* object);

} // namespace vltest
