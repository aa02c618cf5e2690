// The position index behind JsonDocument and JsonValue: one node per value, with the offsets of its
// raw text in the document. Internal to worker/json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "worker/json/JsonValue.h"

namespace worker::json_detail {

struct Node {
    JsonType type = JsonType::Missing;
    size_t begin = 0;       // first byte of the value's raw text
    size_t end = 0;         // one past its last byte
    size_t memberBegin = 0; // first byte of the member's name for object members, else begin
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    uint32_t count = 0; // members or elements
    std::string key;    // decoded member name
};

struct Tree {
    std::string text;
    std::vector<Node> nodes; // nodes[0] is the root when the text parsed
};

// Parses text into tree (which takes the text); false with a message on the first fault.
bool parseTree(std::string text, Tree& tree, std::string& error, size_t maxDepth);

} // namespace worker::json_detail
