#pragma once
// The rich-node operations of the rich-text component, as the platform side of the core hands them on
// (component thread). An empty parent ref means the root node "_root", made with the component's own
// styles on first use.

#include "platform/foundation/Value.h"

#include <string>

class VLRichTextInterface {
public:
    virtual ~VLRichTextInterface() = default;

    virtual void addChildNode(const std::string& nodeType, const std::string& ref, const platform::Value& styles,
                              const platform::Value& attributes, const std::string& superNodeRef) = 0;
    virtual void updateChildNodeStyles(const platform::Value& styles, const std::string& ref,
                                       const std::string& parentRef) = 0;
    virtual void updateChildNodeAttributes(const platform::Value& attributes, const std::string& ref,
                                           const std::string& parentRef) = 0;
    // Removes the node from its parent (or from the root) and lays the text out again.
    virtual void removeChildNode(const std::string& ref, const std::string& superNodeRef) = 0;
};
