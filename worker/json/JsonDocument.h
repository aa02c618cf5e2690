// A JSON document kept as its text plus an index of every value's position, so reads see members in
// document order and raw texts as written, and edits (set, delete by path) change only the bytes of
// the member they touch.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "worker/json/JsonValue.h"

namespace worker {

class JsonDocument {
public:
    // Nesting deeper than this is refused: documents come from servers and files.
    static constexpr size_t kMaxDepth = 512;

    // An empty document: not valid, every read is missing.
    JsonDocument();
    // Parses text as one JSON value (RFC 8259, surrounding white space allowed). A document that
    // fails to parse keeps its text, reports the error and reads as missing everywhere.
    static JsonDocument parse(std::string text);

    bool valid() const;
    const std::string& error() const { return error_; }
    const std::string& text() const;
    JsonValue root() const;

    // Shorthands for root().find(path).
    JsonValue find(std::initializer_list<std::string_view> path) const { return root().find(path); }
    std::string getString(std::initializer_list<std::string_view> path) const { return find(path).getString(); }
    int64_t getInt(std::initializer_list<std::string_view> path) const { return find(path).getInt(); }
    bool getBool(std::initializer_list<std::string_view> path) const { return find(path).getBool(); }

    // Writes rawJson (one valid JSON value) at path: replaces an existing value in place, or adds
    // the member at the end of its object, creating missing objects on the way; an array index may
    // name an element or the position just after the last. False (nothing changed) when the
    // document is not valid, rawJson is not one JSON value, or the path runs through a scalar.
    bool setRaw(const std::vector<std::string>& path, std::string_view rawJson);
    // Writes text as a JSON string at path.
    bool setString(const std::vector<std::string>& path, std::string_view text);
    // Deletes the member or element at path, with its separating comma. False when it is missing.
    bool remove(const std::vector<std::string>& path);

private:
    bool replaceText(std::string text);

    std::shared_ptr<const json_detail::Tree> tree_;
    std::string error_;
};

} // namespace worker
