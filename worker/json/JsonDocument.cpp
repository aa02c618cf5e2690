/*
 * Edits JSON as text. setRaw and remove use the node index to find a byte range, splice a new text
 * and give it to replaceText, which parses the whole result again and installs a fresh tree. An
 * installed tree is not altered, so a JsonValue taken before an edit goes on reading the old text;
 * fetch it again from root() to see the change.
 */
#include "worker/json/JsonDocument.h"

#include "worker/json/JsonTree.h"

namespace worker {
namespace {

// The member text that creates path[from..] below an object, ending in rawJson.
std::string nested(const std::vector<std::string>& path, size_t from, std::string_view rawJson) {
    std::string out(rawJson);
    // Wraps from the innermost name outwards and leaves path[from] to the caller. For the path a,
    // b, c with from 0 and rawJson 1, out becomes {"c":1} and then {"b":{"c":1}}.
    for (size_t i = path.size(); i-- > from + 1;) {
        out = "{" + jsonQuote(path[i]) + ":" + out + "}";
    }
    return out;
}

// Parses the text on its own before it is spliced in. Text such as 1,"x":2 would still parse once
// inside an object, but would add a second member.
bool isOneValue(std::string_view rawJson) {
    json_detail::Tree tree;
    std::string error;
    return json_detail::parseTree(std::string(rawJson), tree, error, JsonDocument::kMaxDepth);
}

} // namespace

JsonDocument::JsonDocument() : tree_(std::make_shared<json_detail::Tree>()), error_("empty document") {}

JsonDocument JsonDocument::parse(std::string text) {
    JsonDocument doc;
    doc.replaceText(std::move(text));
    return doc;
}

bool JsonDocument::replaceText(std::string text) {
    auto tree = std::make_shared<json_detail::Tree>();
    std::string error;
    bool ok = json_detail::parseTree(std::move(text), *tree, error, kMaxDepth);
    // The new tree is installed even when parsing failed; it then has the text but no nodes, which
    // is what valid() tests.
    tree_ = std::move(tree);
    error_ = ok ? std::string() : error;
    return ok;
}

bool JsonDocument::valid() const {
    return !tree_->nodes.empty();
}

const std::string& JsonDocument::text() const {
    return tree_->text;
}

JsonValue JsonDocument::root() const {
    return valid() ? JsonValue(tree_, 0) : JsonValue();
}

bool JsonDocument::setRaw(const std::vector<std::string>& path, std::string_view rawJson) {
    if (!valid() || !isOneValue(rawJson)) {
        return false;
    }
    const std::string& text = tree_->text;
    JsonValue cur = root();
    for (size_t i = 0; i < path.size(); ++i) {
        JsonValue next = cur.get(path[i]);
        if (next.exists()) {
            cur = next;
            continue;
        }
        std::string insert;
        if (cur.isObject()) {
            insert = jsonQuote(path[i]) + ":" + nested(path, i, rawJson);
        } else if (cur.isArray() && path[i] == std::to_string(cur.size())) {
            insert = nested(path, i, rawJson);
        } else {
            return false;
        }
        if (cur.size() > 0) {
            insert.insert(0, ",");
        }
        // For {"a":1} and a new member b of 2, the closing brace is at offset 6, and ,"b":2 goes
        // in just before it.
        size_t at = cur.end() - 1; // the closing bracket
        return replaceText(text.substr(0, at) + insert + text.substr(at));
    }
    // With an empty path cur is still the root, so the whole value is replaced and the space
    // around it stays.
    return replaceText(text.substr(0, cur.begin()) + std::string(rawJson) + text.substr(cur.end()));
}

bool JsonDocument::setString(const std::vector<std::string>& path, std::string_view value) {
    return setRaw(path, jsonQuote(value));
}

bool JsonDocument::remove(const std::vector<std::string>& path) {
    if (path.empty()) {
        return false;
    }
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    JsonValue parent = root().find(parentPath);
    JsonValue target = parent.get(path.back());
    if (!target.exists()) {
        return false;
    }
    const auto& nodes = tree_->nodes;
    int32_t previous = -1;
    // Nodes link only forwards, so the sibling before the target has to be found by walking from
    // the first child.
    int32_t c = nodes[parent.node_].firstChild;
    while (c >= 0 && c != target.node_) {
        previous = c;
        c = nodes[c].nextSibling;
    }
    size_t from = target.memberBegin();
    size_t to = target.end();
    int32_t following = nodes[target.node_].nextSibling;
    // Exactly one comma must go with the member. In {"a":1, "b":2}, removing a cuts up to the name
    // of b and leaves {"b":2}; removing b cuts from the end of 1 and leaves {"a":1}. An only child
    // has no comma to take.
    if (following >= 0) {
        to = nodes[following].memberBegin; // the comma after it and the space before the next member
    } else if (previous >= 0) {
        from = nodes[previous].end; // the comma before it
    }
    const std::string& text = tree_->text;
    return replaceText(text.substr(0, from) + text.substr(to));
}

} // namespace worker
