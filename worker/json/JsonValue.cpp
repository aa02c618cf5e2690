/*
 * Reads values out of a parsed tree and converts between plain text and JSON string text. A
 * JsonValue is a shared pointer to the tree plus a node index, so it keeps the text and nodes
 * alive after its document has changed. The typed getters check the node's type and convert the
 * raw text on every call, while navigation follows firstChild and nextSibling. A missing value has
 * no tree and type() reports it as Missing, so a chain of calls through an absent member ends in a
 * default.
 */
#include "worker/json/JsonValue.h"

#include <charconv>
#include <cstdlib>

#include "platform/foundation/JsonString.h"
#include "platform/foundation/NumberText.h"
#include "worker/base/Codec.h"
#include "worker/json/JsonTree.h"

namespace worker {
namespace {

// Nine digits at most keep the index within 32 bits. The whole text must be digits, so "1x" is
// refused, while "01" reads as 1.
bool parseIndex(std::string_view text, uint32_t& index) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Reads four hex digits, first digit highest: 0041 gives 0x41. Too few characters left is an
// ordinary failure, so callers may pass a position at the end.
bool readHex4(std::string_view s, size_t at, uint32_t& value) {
    if (at + 4 > s.size()) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        int digit = platform::hexDigitValue(s[i]);
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

} // namespace

// out is cleared first, so s must not be a view of it. On failure out keeps what was decoded up to
// the bad escape. Reserving the input's size is enough, as no escape decodes to more bytes than it
// takes up.
bool jsonUnescape(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= s.size()) {
            return false;
        }
        switch (s[i]) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            uint32_t cp = 0;
            if (!readHex4(s, i + 1, cp)) {
                return false;
            }
            // Moves to the last hex digit; the loop's own step goes past it.
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00) {
                // A high surrogate pairs with a following \u low surrogate; alone it stands for U+FFFD.
                uint32_t low = 0;
                // A second escape would start at i + 1, with its digits at i + 3. If it is not a
                // low surrogate it is not consumed, and the next round decodes it by itself.
                if (s.substr(i + 1, 2) == "\\u" && readHex4(s, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200,
                    // which is 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                // A low surrogate with no high one before it is no character and has no valid
                // UTF-8 form.
                cp = 0xFFFD;
            }
            platform::appendUTF8(out, static_cast<char32_t>(cp));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string jsonQuote(std::string_view text) {
    // The worker's stored form writes \b and \f as \u0008 and \u000c.
    platform::JsonStringOptions form;
    form.shortBackspaceFormFeed = false;
    return platform::jsonString(text, form);
}

JsonType JsonValue::type() const {
    return tree_ ? tree_->nodes[node_].type : JsonType::Missing;
}

// The view points into the tree's text, so it must not outlive the last value or document that
// holds this tree.
std::string_view JsonValue::raw() const {
    if (!tree_) {
        return {};
    }
    const auto& n = tree_->nodes[node_];
    return std::string_view(tree_->text).substr(n.begin, n.end - n.begin);
}

std::string_view JsonValue::rawString() const {
    if (type() != JsonType::String) {
        return {};
    }
    std::string_view r = raw();
    // A parsed string has both its quotes, so the size is at least 2 and the subtraction cannot
    // wrap.
    return r.substr(1, r.size() - 2);
}

std::string JsonValue::getString() const {
    std::string out;
    if (type() == JsonType::String) {
        jsonUnescape(rawString(), out);
    }
    return out;
}

int64_t JsonValue::getInt() const {
    if (type() != JsonType::Number) {
        return 0;
    }
    std::string_view r = raw();
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(r.data(), r.data() + r.size(), value);
    // The whole text must be used: 1.5 stops at the point and 1e3 at the e, and a number too large
    // for 64 bits sets ec. All of these give 0.
    if (ec != std::errc() || ptr != r.data() + r.size()) {
        return 0;
    }
    return value;
}

double JsonValue::getNumber() const {
    if (type() != JsonType::Number) {
        return 0;
    }
    // strtod needs a terminating null, which a view into the middle of the document does not have.
    std::string text(raw());
    return std::strtod(text.c_str(), nullptr);
}

bool JsonValue::getBool() const {
    return type() == JsonType::Boolean && raw() == "true";
}

JsonValue JsonValue::get(std::string_view key) const {
    JsonType t = type();
    if (t == JsonType::Object) {
        // A linear scan in document order, which is why the first of several equal names wins.
        for (int32_t c = tree_->nodes[node_].firstChild; c >= 0; c = tree_->nodes[c].nextSibling) {
            if (tree_->nodes[c].key == key) {
                return JsonValue(tree_, c);
            }
        }
    } else if (t == JsonType::Array) {
        uint32_t index = 0;
        if (!parseIndex(key, index)) {
            return {};
        }
        for (int32_t c = tree_->nodes[node_].firstChild; c >= 0; c = tree_->nodes[c].nextSibling) {
            // Counts down to the wanted element; an index past the end runs out of siblings and
            // falls through to missing.
            if (index-- == 0) {
                return JsonValue(tree_, c);
            }
        }
    }
    return {};
}

// Shared by both find() overloads. An empty path gives this value itself, and the walk stops at
// the first missing step.
template <typename Path> JsonValue JsonValue::findPath(const Path& path) const {
    JsonValue v = *this;
    for (const auto& key : path) {
        v = v.get(key);
        if (!v.exists()) {
            break;
        }
    }
    return v;
}

JsonValue JsonValue::find(std::initializer_list<std::string_view> path) const {
    return findPath(path);
}

JsonValue JsonValue::find(const std::vector<std::string>& path) const {
    return findPath(path);
}

size_t JsonValue::size() const {
    JsonType t = type();
    return (t == JsonType::Object || t == JsonType::Array) ? tree_->nodes[node_].count : 0;
}

std::vector<std::pair<std::string, JsonValue>> JsonValue::members() const {
    std::vector<std::pair<std::string, JsonValue>> out;
    if (type() == JsonType::Object) {
        out.reserve(size());
        for (int32_t c = tree_->nodes[node_].firstChild; c >= 0; c = tree_->nodes[c].nextSibling) {
            out.emplace_back(tree_->nodes[c].key, JsonValue(tree_, c));
        }
    }
    return out;
}

std::vector<JsonValue> JsonValue::elements() const {
    std::vector<JsonValue> out;
    if (type() == JsonType::Array) {
        out.reserve(size());
        for (int32_t c = tree_->nodes[node_].firstChild; c >= 0; c = tree_->nodes[c].nextSibling) {
            out.push_back(JsonValue(tree_, c));
        }
    }
    return out;
}

// A missing value gives 0, which is also a real offset, so check exists() before using it.
size_t JsonValue::begin() const {
    return tree_ ? tree_->nodes[node_].begin : 0;
}

size_t JsonValue::end() const {
    return tree_ ? tree_->nodes[node_].end : 0;
}

// In {"a":1} the value 1 begins at 5 but its member at 1.
size_t JsonValue::memberBegin() const {
    return tree_ ? tree_->nodes[node_].memberBegin : 0;
}

} // namespace worker
