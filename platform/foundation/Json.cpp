/*
 * Turns JSON text into Value trees and back. On reading, nlohmann's parser fires events at a
 * ValueBuilder, which keeps one frame per open container and files each finished value into the
 * frame on top; the value finished with no frame open becomes the root. On writing, a Writer
 * descends the tree recursively and appends to a single string, giving up at the first value it
 * cannot express. Both signal failure by returning false and leaving a message, which Json::parse
 * and Json::write turn into an Error. isValid repeats the Writer's acceptance rules without
 * producing text, so the two must change together.
 */
#include "platform/foundation/Json.h"

#include "platform/foundation/JsonString.h"
#include "platform/foundation/NumberText.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform {

namespace {

constexpr int64_t kReadErrorCode = 3840;
constexpr int64_t kWriteErrorCode = 3851;
// Depth counts from 0 at the top-level value, so a value at depth 512 is still written and one at
// 513 is refused.
constexpr int kMaxWriteDepth = 512;

// Builds values straight from nlohmann's parse events, so no intermediate document is made and the
// nesting depth is checked as it grows.
class ValueBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The options are kept by reference and have to outlive the builder, as they do inside
    // Json::parse.
    explicit ValueBuilder(const JsonReadOptions& options) : options_(options) {}

    // The result of each event tells nlohmann whether to go on; false ends the parse at once.
    bool null() { return add(Value::null()); }
    bool boolean(bool value) { return add(Value(value)); }
    bool number_integer(number_integer_t value) { return add(Value(static_cast<long long>(value))); }
    bool number_unsigned(number_unsigned_t value) { return add(Value(static_cast<unsigned long long>(value))); }
    bool number_float(number_float_t value, const string_t&) { return add(Value(static_cast<double>(value))); }
    // nlohmann passes the parsed text by mutable reference, so it can be moved out instead of
    // copied.
    bool string(string_t& value) { return add(Value(std::move(value))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& value) {
        // The key waits in the object's frame until its value is complete. For {"a":[1]} it stays
        // there while the array's frame sits on top, and add() picks it up once end_array has
        // popped that frame.
        frames_.back().key = std::move(value);
        return true;
    }
    bool end_object() {
        // The frame is popped before add() runs, so the finished dictionary goes to its parent, or
        // becomes the root when no frame is left.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(Value(makeDictionary(std::move(frame.entries), options_.mutableContainers)));
    }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(Value(makeArray(std::move(frame.members), options_.mutableContainers)));
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        if (message_.empty()) {
            message_ = "Invalid JSON at byte " + std::to_string(position) + ": " + ex.what();
        }
        return false;
    }

    // Moves the root out, so it can be taken once, and only after a successful parse: text such as
    // [1] x sets the root before the error is found.
    Value result() { return std::move(root_); }
    const std::string& message() const { return message_; }

private:
    // A container still being read. An object uses key and fills entries, an array fills members;
    // the fields of the other kind stay empty.
    struct Frame {
        bool isObject;
        std::string key;
        std::vector<Value> members;
        std::vector<std::pair<std::string, Value>> entries;
    };

    bool open(bool isObject) {
        // Tested before the push, so maxDepth containers may be open at once: with a limit of 2,
        // [[1]] is read and [[[1]]] fails at the third bracket.
        if (frames_.size() >= options_.maxDepth) {
            return fail("JSON nesting deeper than " + std::to_string(options_.maxDepth));
        }
        frames_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    bool add(Value value) {
        if (frames_.empty()) {
            root_ = std::move(value);
        } else if (frames_.back().isObject) {
            frames_.back().entries.emplace_back(std::move(frames_.back().key), std::move(value));
        } else {
            frames_.back().members.push_back(std::move(value));
        }
        return true;
    }

    bool fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    const JsonReadOptions& options_;
    std::vector<Frame> frames_;
    Value root_;
    std::string message_;
};

// One Writer serves one write: the text grows in out_, and after a failure it holds a broken-off
// piece that must not be taken.
class Writer {
public:
    Writer(const JsonWriteOptions& options) : options_(options) {}

    bool write(const Value& value, int depth) {
        // A container that holds itself would never end; the depth limit turns it into an error.
        if (depth > kMaxWriteDepth) {
            return fail("JSON nesting too deep in JSON write");
        }
        switch (value.kind()) {
        case Value::Kind::Null:
            out_ += "null";
            return true;
        case Value::Kind::Bool:
            out_ += value.boolValue() ? "true" : "false";
            return true;
        case Value::Kind::Integer:
            out_ += formatInteger(value.integerValue());
            return true;
        case Value::Kind::Double: {
            double number = value.doubleValue();
            // JSON has no form for NaN or infinity, so they fail here before formatDouble sees
            // them.
            if (!std::isfinite(number)) {
                return fail(std::string("Invalid number value (") + (std::isnan(number) ? "NaN" : "infinite") +
                            ") in JSON write");
            }
            out_ += formatDouble(number);
            return true;
        }
        case Value::Kind::String:
            writeString(value.string());
            return true;
        case Value::Kind::Array:
            return writeArray(*value.asArray(), depth);
        case Value::Kind::Dictionary:
            return writeDictionary(*value.asDictionary(), depth);
        default:
            return fail(std::string("Invalid type in JSON write (") + Value::kindName(value.kind()) + ")");
        }
    }

    std::string take() { return std::move(out_); }
    const std::string& message() const { return message_; }

private:
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<size_t>(depth) * 2, ' ');
    }

    // Containers are walked in place: a copy of every member (texts included) only to read it once would
    // cost as much as the writing itself.
    bool writeArray(const Array& array, int depth) {
        return writeMembers('[', ']', depth, [&](auto&& writeMember) {
            array.enumerateObjects(
                [&](const Value& member, size_t, bool& stop) { stop = !writeMember(member, nullptr); });
        });
    }

    bool writeDictionary(const Dictionary& dictionary, int depth) {
        return writeMembers('{', '}', depth, [&](auto&& writeMember) {
            dictionary.enumerateKeysAndObjects(
                [&](const std::string& key, const Value& member, bool& stop) { stop = !writeMember(member, &key); });
        });
    }

    // One container's members between its brackets: `walk` hands each member (with its key, for a
    // dictionary) to the writer it is given, and stops when that writer fails.
    template <typename Walk> bool writeMembers(char open, char close, int depth, Walk&& walk) {
        // The pretty form of [1,2] at depth 0 is the bracket, a line break and two blanks before
        // 1, a comma directly after it, the same break and blanks before 2, then a line break and
        // the closing bracket.
        out_ += open;
        bool any = false;
        bool written = true;
        walk([&](const Value& member, const std::string* key) {
            if (any) {
                out_ += ',';
            }
            any = true;
            if (options_.pretty) {
                newline(depth + 1);
            }
            if (key) {
                writeString(*key);
                out_ += options_.pretty ? " : " : ":";
            }
            // The outcome is kept outside the lambda because the walk itself returns nothing.
            written = write(member, depth + 1);
            return written;
        });
        if (!written) {
            return false;
        }
        if (options_.pretty) {
            // The newline(depth) below gives one break; an empty container needs this second one
            // to get its blank line between the brackets.
            if (!any) {
                out_ += '\n';
            }
            newline(depth);
        }
        out_ += close;
        return true;
    }

    void writeString(const std::string& text) {
        JsonStringOptions form;
        // Only the slash option is passed on; the other settings keep their defaults, so text
        // beyond ASCII is written as UTF-8 rather than escaped.
        form.escapeSlash = options_.escapeSlashes;
        appendJsonString(out_, text, form);
    }

    bool fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    const JsonWriteOptions& options_;
    std::string out_;
    std::string message_;
};

// The depth limit also ends the recursion for a container that holds itself.
bool isValid(const Value& value, int depth) {
    if (depth > kMaxWriteDepth) {
        return false;
    }
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::String:
        return true;
    case Value::Kind::Double:
        return std::isfinite(value.doubleValue());
    case Value::Kind::Array:
        for (const Value& member : value.asArray()->allObjects()) {
            if (!isValid(member, depth + 1)) {
                return false;
            }
        }
        return true;
    case Value::Kind::Dictionary:
        for (const auto& entry : value.asDictionary()->allEntries()) {
            if (!isValid(entry.second, depth + 1)) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

} // namespace

Value Json::parse(std::string_view text, const JsonReadOptions& options, Error* error) {
    ValueBuilder builder(options);
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    std::string message = builder.message();
    Value result = ok ? builder.result() : Value();
    // The fragment rule is applied after the parse, so malformed text reports its syntax error,
    // while a well-formed lone 5 gets this message.
    if (ok && !options.allowFragments && !result.isContainer()) {
        ok = false;
        message = "JSON text did not start with array or object and option to allow fragments not set.";
        result = Value();
    }
    if (!ok && error) {
        *error = Error::withDescription(Error::kCocoaErrorDomain, kReadErrorCode,
                                        message.empty() ? "The data couldn\u2019t be read." : message);
    }
    return result;
}

std::optional<std::string> Json::write(const Value& value, const JsonWriteOptions& options, Error* error) {
    // The rule concerns only the top value; scalars inside containers are unaffected.
    if (!options.allowFragments && !value.isContainer()) {
        if (error) {
            *error = Error::withDescription(Error::kCocoaErrorDomain, kWriteErrorCode,
                                            "Invalid top-level type in JSON write");
        }
        return std::nullopt;
    }
    Writer writer(options);
    if (!writer.write(value, 0)) {
        if (error) {
            *error = Error::withDescription(Error::kCocoaErrorDomain, kWriteErrorCode, writer.message());
        }
        return std::nullopt;
    }
    return writer.take();
}

bool Json::isValidObject(const Value& value, bool allowFragments) {
    if (!allowFragments && !value.isContainer()) {
        return false;
    }
    return isValid(value, 0);
}

} // namespace platform
