// The identity of a node of a page's render tree: its page, its ref (unique within the page) and its
// component type. Every render object is a layout node.
#pragma once

#include <string>

#include "engine/core/layout/VLCoreLayoutNode.h"

namespace VellCore {

class IRenderObject : public VLCoreLayoutNode {
public:
    std::string page_id;
    std::string ref;
    std::string type;
};

} // namespace VellCore
