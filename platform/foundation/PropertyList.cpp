/*
 * Converts between XML property-list text and Value trees. Reading lets libxml2 parse the text
 * into a node tree, which Reader then walks recursively, building Values from the leaves up;
 * writing has Writer recurse over a Value and append text to one string. Both helpers report
 * failure by returning false with a message, which read() and write() turn into an Error. The text
 * forms of the two must agree, so a change to how one writes a kind needs a matching change in how
 * the other reads it.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PercentEncoding.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace platform {

namespace {

// Installed during parsing so that libxml2's reports are dropped instead of printed; a failed
// parse shows as a null document.
void ignoreXmlError(void*, xmlErrorPtr) {}

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// Walks the parsed tree. Its methods return false on failure, and callers must then stop and pass
// the false upwards, as the output may be half filled.
struct Reader {
    bool mutableContainers;
    std::string message;

    // Keeps the first message, which comes from the innermost failure, so a caller can add a
    // general message without hiding the precise one.
    bool fail(std::string text) {
        if (message.empty()) {
            message = std::move(text);
        }
        return false;
    }

    // The view points into the node, so it is valid only while the document lives.
    static std::string_view name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

    // The text of an element; fails on anything but text and CDATA inside it (an entity reference
    // included: entities are never expanded).
    bool text(const xmlNode* node, std::string& out) {
        // Comments and processing instructions are skipped and the pieces around them joined:
        // "ab", a comment, then "cd" gives "abcd". Text is appended to out, so callers pass an
        // empty string.
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                if (child->content) {
                    out += reinterpret_cast<const char*>(child->content);
                }
            } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
                return fail("unexpected content in <" + std::string(name(node)) + ">");
            }
        }
        return true;
    }

    // The element children of a container; fails on text that is not white space.
    bool elements(const xmlNode* node, std::vector<const xmlNode*>& out) {
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                out.push_back(child);
            } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                std::string_view content = child->content ? reinterpret_cast<const char*>(child->content) : "";
                if (content.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                    return fail("text between the members of <" + std::string(name(node)) + ">");
                }
            } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
                return fail("unexpected content in <" + std::string(name(node)) + ">");
            }
        }
        return true;
    }

    // Converts one element and, by recursion, what it holds. The outermost value has depth 1 and
    // each container adds one, so with a limit of 256 a value at depth 257 is refused, which also
    // bounds the recursion. Containers and booleans are handled first, because the remaining kinds
    // all start from the element's plain text.
    bool value(const xmlNode* node, size_t depth, Value& out) {
        if (depth > PropertyList::kMaxDepth) {
            return fail("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
        }
        std::string_view kind = name(node);
        if (kind == "dict") {
            std::vector<const xmlNode*> members;
            if (!elements(node, members)) {
                return false;
            }
            // Keys and values are sibling elements that alternate, so four children make two
            // entries and an odd count leaves a key alone.
            if (members.size() % 2 != 0) {
                return fail("a <dict> key without a value");
            }
            // A vector rather than a map, to keep document order. Keys a, b, a with values 1, 2, 3
            // give a=3 and b=2, with a still in first place.
            std::vector<std::pair<std::string, Value>> entries;
            entries.reserve(members.size() / 2);
            for (size_t i = 0; i < members.size(); i += 2) {
                if (name(members[i]) != "key") {
                    return fail("a <dict> member where a <key> belongs");
                }
                std::string key;
                Value member;
                if (!text(members[i], key) || !value(members[i + 1], depth + 1, member)) {
                    return false;
                }
                // A repeated key takes its last value.
                auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
                if (it != entries.end()) {
                    it->second = std::move(member);
                } else {
                    entries.emplace_back(std::move(key), std::move(member));
                }
            }
            out = Value(makeDictionary(std::move(entries), mutableContainers));
            return true;
        }
        if (kind == "array") {
            std::vector<const xmlNode*> members;
            if (!elements(node, members)) {
                return false;
            }
            std::vector<Value> values;
            values.reserve(members.size());
            for (const xmlNode* member : members) {
                Value item;
                if (!value(member, depth + 1, item)) {
                    return false;
                }
                values.push_back(std::move(item));
            }
            out = Value(makeArray(std::move(values), mutableContainers));
            return true;
        }
        if (kind == "true" || kind == "false") {
            std::vector<const xmlNode*> members;
            // White space inside the element is accepted. For stray text the message from
            // elements() stands; a child element gets the one given here.
            if (!elements(node, members) || !members.empty()) {
                return fail("content in <" + std::string(kind) + "/>");
            }
            out = Value(kind == "true");
            return true;
        }
        std::string content;
        if (!text(node, content)) {
            return false;
        }
        if (kind == "string") {
            out = Value(std::move(content));
            return true;
        }
        if (kind == "integer") {
            // from_chars skips no white space and takes no leading "+", so both are removed first:
            // " +42 " is parsed as "42".
            std::string_view digits = content;
            while (!digits.empty() && std::string_view(" \t\r\n").find(digits.front()) != std::string_view::npos) {
                digits.remove_prefix(1);
            }
            while (!digits.empty() && std::string_view(" \t\r\n").find(digits.back()) != std::string_view::npos) {
                digits.remove_suffix(1);
            }
            if (!digits.empty() && digits.front() == '+') {
                digits.remove_prefix(1);
            }
            int64_t number = 0;
            auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // Parsing must use up all the digits: "12x" stops at the x and is refused, as is a
            // number past the 64-bit range.
            if (digits.empty() || status != std::errc() || end != digits.data() + digits.size()) {
                return fail("<integer> that is not a 64-bit integer: " + content);
            }
            out = Value(static_cast<long long>(number));
            return true;
        }
        if (kind == "real") {
            // The special values are matched by their spelling first; from_chars would refuse the
            // leading "+" of "+infinity", which is the form Writer produces.
            if (content == "nan") {
                out = Value(std::nan(""));
                return true;
            }
            if (content == "+infinity" || content == "inf" || content == "+inf") {
                out = Value(HUGE_VAL);
                return true;
            }
            if (content == "-infinity" || content == "-inf") {
                out = Value(-HUGE_VAL);
                return true;
            }
            double number = 0;
            auto [end, status] = std::from_chars(content.data(), content.data() + content.size(), number);
            if (content.empty() || status != std::errc() || end != content.data() + content.size()) {
                return fail("<real> that is not a number: " + content);
            }
            out = Value(number);
            return true;
        }
        if (kind == "date") {
            int year, month, day, hour, minute, second;
            char zone = 0;
            int consumed = 0;
            // The seven conversions are six numbers and the zone letter; %n is not counted in the
            // result. It stores how many characters were read, and comparing that with the size
            // refuses trailing text. A second of 60 is let through for leap seconds, and timegm
            // carries it into the next minute.
            if (std::sscanf(content.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute,
                            &second, &zone, &consumed) != 7 ||
                zone != 'Z' || static_cast<size_t>(consumed) != content.size() || month < 1 || month > 12 || day < 1 ||
                day > 31 || hour > 23 || minute > 59 || second > 60) {
                return fail("<date> not in the form yyyy-MM-ddTHH:mm:ssZ: " + content);
            }
            struct tm parts {};
            // struct tm counts years from 1900 and months from 0, so 2024-03-05 is stored as 124,
            // 2 and 5.
            parts.tm_year = year - 1900;
            parts.tm_mon = month - 1;
            parts.tm_mday = day;
            parts.tm_hour = hour;
            parts.tm_min = minute;
            parts.tm_sec = second;
            // timegm reads the fields as UTC whatever the machine's time zone, which the required
            // "Z" calls for; mktime would shift the result by the local offset.
            out = Value::date(static_cast<double>(timegm(&parts)));
            return true;
        }
        if (kind == "data") {
            // Base64 in property lists is often wrapped and indented, so white space is taken out
            // before decoding: "AQID", a line break and "BA==" become "AQIDBA==".
            std::string compact;
            for (char c : content) {
                if (std::string_view(" \t\r\n").find(c) == std::string_view::npos) {
                    compact += c;
                }
            }
            auto bytes = base64Decode(compact);
            if (!bytes) {
                return fail("<data> that is not Base64");
            }
            out = Value::data(std::move(*bytes));
            return true;
        }
        return fail("unknown element <" + std::string(kind) + ">");
    }
};

// Appends the text of a value to out. After a failure out holds an unfinished document, which
// write() discards.
struct Writer {
    std::string out;
    std::string message;

    bool fail(std::string text) {
        message = std::move(text);
        return false;
    }

    void indent(size_t depth) { out.append(depth, '\t'); }

    // XML 1.0 cannot carry most control characters, not even escaped.
    bool escaped(std::string_view text) {
        // Checked before the loop so that bytes from 0x80 up can be copied as they stand.
        if (!isValidUTF8(text)) {
            return fail("text that is not UTF-8");
        }
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return fail("text with a control character XML cannot carry");
            }
            if (c == '&') {
                out += "&amp;";
            } else if (c == '<') {
                out += "&lt;";
            } else if (c == '>') {
                // Escaped because XML forbids the sequence "]]>" in plain text.
                out += "&gt;";
            } else if (c == '\r') {
                // A parser turns a raw carriage return into a line feed; the character reference
                // survives reading.
                out += "&#13;";
            } else {
                out += c;
            }
        }
        return true;
    }

    // The depth is also the number of tabs. Each value indents its own first line and ends with a
    // line break, so callers add neither.
    bool value(const Value& v, size_t depth) {
        if (depth > PropertyList::kMaxDepth) {
            return fail("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
        }
        indent(depth);
        switch (v.kind()) {
        case Value::Kind::Bool:
            out += v.boolValue() ? "<true/>\n" : "<false/>\n";
            return true;
        case Value::Kind::Integer:
            out += "<integer>" + formatInteger(v.integerValue()) + "</integer>\n";
            return true;
        case Value::Kind::Double: {
            double d = v.doubleValue();
            // Infinities are spelled here because formatDouble would give "inf" without the sign.
            std::string text = std::isnan(d)   ? "nan"
                               : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                                               : formatDouble(d);
            out += "<real>" + text + "</real>\n";
            return true;
        }
        case Value::Kind::String:
            out += "<string>";
            if (!escaped(v.string())) {
                return false;
            }
            out += "</string>\n";
            return true;
        case Value::Kind::Data:
            out += "<data>" + base64Encode(v.bytes()) + "</data>\n";
            return true;
        case Value::Kind::Date: {
            // Fractions of a second are dropped towards the past: -0.5 becomes -1, written as
            // 1969-12-31T23:59:59Z.
            double seconds = std::floor(v.dateValue());
            // Must come before the cast, as converting NaN, an infinity or a too large double to
            // an integer is undefined. The limit of 1e14 seconds, about three million years, also
            // keeps the year within an int.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
                return fail("a date out of range");
            }
            time_t t = static_cast<time_t>(seconds);
            struct tm parts {};
            gmtime_r(&t, &parts);
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                          parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
            out += "<date>";
            out += text;
            out += "</date>\n";
            return true;
        }
        case Value::Kind::Array: {
            auto members = v.asArray()->allObjects();
            if (members.empty()) {
                out += "<array/>\n";
                return true;
            }
            out += "<array>\n";
            for (const auto& member : members) {
                if (!value(member, depth + 1)) {
                    return false;
                }
            }
            indent(depth);
            out += "</array>\n";
            return true;
        }
        case Value::Kind::Dictionary: {
            auto entries = v.asDictionary()->allEntries();
            if (entries.empty()) {
                out += "<dict/>\n";
                return true;
            }
            // Sorts a local copy, so the dictionary itself is untouched, and the same entries give
            // the same text whatever order they are stored in. The comparison is by bytes, so "Z"
            // comes before "a".
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            out += "<dict>\n";
            for (const auto& [key, member] : entries) {
                // The key is indented here, while the value that follows indents itself to the
                // same depth.
                indent(depth + 1);
                out += "<key>";
                if (!escaped(key)) {
                    return false;
                }
                out += "</key>\n";
                if (!value(member, depth + 1)) {
                    return false;
                }
            }
            indent(depth);
            out += "</dict>\n";
            return true;
        }
        default:
            return fail(std::string("a value of kind ") + Value::kindName(v.kind()) + " has no property-list form");
        }
    }
};

} // namespace

// Checks the size, parses, finds the top value and converts it; each failure leaves through the
// lambda below, which fills in the error only if the caller passed one.
std::optional<Value> PropertyList::read(std::string_view xml, Error* error, bool mutableContainers) {
    auto failed = [&](const std::string& message) -> std::optional<Value> {
        if (error) {
            *error =
                Error::withDescription(Error::kCocoaErrorDomain, kReadCorruptError,
                                       "The data couldn’t be read because it isn’t in the correct format: " + message);
        }
        return std::nullopt;
    };
    // Checked before parsing, which also ensures that the size fits the int xmlReadMemory takes.
    if (xml.size() > kMaxBytes) {
        return failed("larger than " + std::to_string(kMaxBytes) + " bytes");
    }
    if (xml.empty()) {
        return failed("empty");
    }
    // No network, no external DTD, no entity substitution; libxml2's own size limits stay on.
    xmlSetStructuredErrorFunc(nullptr, ignoreXmlError);
    // Owns the node tree that Reader points into, so it must stay alive until the conversion below
    // is done. It is freed on every return path.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document) {
        return failed("not well-formed XML");
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) {
        return failed("no root element");
    }
    Reader reader{mutableContainers, {}};
    // The <plist> wrapper is optional: a document whose root is itself a value, such as <dict>, is
    // read too. The wrapper does not count towards the depth.
    const xmlNode* top = root;
    if (Reader::name(root) == "plist") {
        std::vector<const xmlNode*> members;
        if (!reader.elements(root, members)) {
            return failed(reader.message);
        }
        if (members.size() != 1) {
            return failed("a <plist> must hold exactly one value");
        }
        top = members.front();
    }
    Value result;
    if (!reader.value(top, 1, result)) {
        return failed(reader.message);
    }
    return result;
}

// The value starts at depth 0, so it lines up with the <plist> tag instead of being indented under
// it. Text is returned only once the whole value has been written.
std::optional<std::string> PropertyList::write(const Value& value, Error* error) {
    Writer writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!writer.value(value, 0)) {
        if (error) {
            *error = Error::withDescription(Error::kCocoaErrorDomain, kWriteInvalidError,
                                            "Property list invalid for format: " + writer.message);
        }
        return std::nullopt;
    }
    writer.out += "</plist>\n";
    return writer.out;
}

} // namespace platform
