#pragma once
// One node of a rich text: a span of text, an image, a link container or the root, with the styles it
// shows (its own or taken from its parent) and its link. A plain record of the rich-text component,
// which makes and changes nodes on the component thread only.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLRichNode {
public:
    VLRichNode() = default;

    // "root", "span", "image", "a" or another type name.
    std::string type;
    // The child element's ref in child-node mode ("_root" for the root made there); none in value mode.
    std::optional<std::string> ref;
    // Span text.
    std::optional<std::string> text;
    std::optional<platform::Color> color;
    std::optional<platform::Color> darkSchemeColor;
    std::optional<platform::Color> lightSchemeColor;
    std::optional<platform::Color> backgroundColor;
    std::optional<platform::Color> darkSchemeBackgroundColor;
    std::optional<platform::Color> lightSchemeBackgroundColor;
    std::optional<std::string> fontFamily;
    // Points; 0 stands for the default size.
    double fontSize = 0;
    double fontWeight = 0;
    // 0 normal, 1 italic.
    unsigned fontStyle = 0;
    // 0 none, 1 underline, 2 line-through.
    int textDecoration = 0;
    std::optional<std::string> pseudoRef;
    // Image size in points.
    double width = 0;
    double height = 0;
    // The link; "click://" marks a pseudo-reference link.
    std::optional<platform::URL> href;
    std::optional<platform::URL> src;
    // Children in child-node mode only.
    std::vector<std::shared_ptr<VLRichNode>> childNodes;
    // The styles given to this node itself, merged over its updates, so that an update of some styles
    // leaves the node's own values of the others in place.
    platform::Value ownStyles = platform::Value::dictionary();
};
