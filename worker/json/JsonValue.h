// A read-only view of one value inside a parsed JSON document. The worker reads its configuration
// member by member: a missing member, or one of another JSON type, reads as empty text, 0 or false.
// Members keep document order and every value keeps its raw text exactly as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace worker {

enum class JsonType {
    Missing, // the value does not exist (absent member, index out of range, unparsable document)
    Null,
    Boolean,
    Number,
    String,
    Object,
    Array,
};

namespace json_detail {
struct Tree;
}

class JsonValue {
public:
    // A missing value.
    JsonValue() = default;

    JsonType type() const;
    bool exists() const { return type() != JsonType::Missing; }
    bool isObject() const { return type() == JsonType::Object; }
    bool isArray() const { return type() == JsonType::Array; }
    bool isString() const { return type() == JsonType::String; }

    // The value's text exactly as written in the document (strings with their quotes and escapes);
    // empty for a missing value.
    std::string_view raw() const;
    // A string's content between its quotes with escapes as written; empty for any other type.
    std::string_view rawString() const;

    // A string's decoded text; empty for any other type.
    std::string getString() const;
    // A number written as an integer that fits 64 bits; 0 for fractions, exponents and other types.
    int64_t getInt() const;
    // Any number; 0 for other types.
    double getNumber() const;
    // The literal true; false for everything else.
    bool getBool() const;

    // The member of an object (the first one when a name repeats) or, on an array, the element
    // whose decimal index is given. Anything else is missing.
    JsonValue get(std::string_view key) const;
    // Follows a path of member names (and decimal indexes through arrays).
    JsonValue find(std::initializer_list<std::string_view> path) const;
    JsonValue find(const std::vector<std::string>& path) const;

    // Number of members or elements; 0 for scalars.
    size_t size() const;
    // Members of an object in document order (repeated names included).
    std::vector<std::pair<std::string, JsonValue>> members() const;
    // Elements of an array in order.
    std::vector<JsonValue> elements() const;

    // Offsets of the value's raw text in the document, and of the member (name included) that holds it.
    size_t begin() const;
    size_t end() const;
    size_t memberBegin() const;

private:
    friend class JsonDocument;
    JsonValue(std::shared_ptr<const json_detail::Tree> tree, int32_t node) : tree_(std::move(tree)), node_(node) {}
    template <typename Path> JsonValue findPath(const Path& path) const;

    std::shared_ptr<const json_detail::Tree> tree_;
    int32_t node_ = -1;
};

// Encodes text as a JSON string literal (quotes included).
std::string jsonQuote(std::string_view text);
// Decodes the content of a JSON string literal (without its quotes); false when an escape is malformed.
bool jsonUnescape(std::string_view content, std::string& out);

} // namespace worker
