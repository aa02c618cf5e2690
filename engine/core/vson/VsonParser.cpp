/*
 * Decodes tagged values from the caller's bytes with one forward cursor. A tag is read first by
 * nextType and handed to the method that reads the payload, so such a method must be called with
 * the cursor just behind that tag. Payload bytes pass through take, the central bounds check. Any
 * failure is sticky and moves the cursor to the end, which lets loops and nested calls unwind
 * without error codes; callers ask failed() afterwards. Rendering to JSON and skipping recurse
 * into arrays and maps and share one depth counter.
 */
#include "engine/core/vson/VsonParser.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/vson/VsonText.h"

namespace {

// Tracks nesting for the duration of one array or map.
class DepthGuard {
public:
    // Counting in the constructor and destructor keeps the depth right on every return, including
    // the early one for a value nested too deep.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    // The level being entered is already counted, so 512 nested levels pass and the 513th is
    // refused.
    bool tooDeep() const { return depth_ > vson_parser::kMaxDepth; }

private:
    int& depth_;
};

} // namespace

vson_parser::vson_parser(const char* bytes, size_t length) {
    // No copy is made: the bytes must outlive the parser. A null pointer gets length 0 and so
    // reads as exhausted.
    buffer_.data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes));
    // Lengths beyond 4 GiB cannot be addressed by the buffer's 32-bit positions; the rest is not read.
    buffer_.length = bytes == nullptr ? 0 : static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
}

void vson_parser::setPosition(size_t position) {
    // A position past the end is ignored, and so is any move after a failure, so seeking cannot
    // revive a stopped parser. The end itself is allowed.
    if (!failed_ && position <= buffer_.length) {
        buffer_.position = static_cast<uint32_t>(position);
    }
}

void vson_parser::fail() {
    failed_ = true;
    buffer_.position = buffer_.length;
}

bool vson_parser::take(size_t n, const uint8_t*& at) {
    // Comparing n with the bytes left, instead of adding it to the position, cannot overflow for a
    // huge declared length. The subtraction cannot wrap because the position never passes the
    // length. Taking zero bytes succeeds even at the end.
    if (failed_ || n > static_cast<size_t>(buffer_.length - buffer_.position)) {
        fail();
        return false;
    }
    at = buffer_.data + buffer_.position;
    buffer_.position += static_cast<uint32_t>(n);
    return true;
}

uint8_t vson_parser::nextType() {
    // A tag wanted past the end means the value that asked for it was cut short.
    if (exhausted()) {
        fail();
        return vson_tag::kNull;
    }
    return buffer_.data[buffer_.position++];
}

uint32_t vson_parser::nextUint() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t* at = nullptr;
        if (!take(1, at)) {
            // A varint cut short gives 0, not the bits gathered so far.
            return 0;
        }
        // A fifth byte gives only bits 28 to 31, and its continuation bit is ignored.
        value |= static_cast<uint32_t>(*at & (shift == 28 ? 0x0F : 0x7F)) << shift;
        if ((*at & 0x80) == 0 || shift == 28) {
            break;
        }
    }
    return value;
}

int32_t vson_parser::nextInt() {
    const uint32_t u = nextUint();
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

int64_t vson_parser::nextLong() {
    const uint8_t* at = nullptr;
    if (!take(8, at)) {
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | at[i];
    }
    return static_cast<int64_t>(value);
}

double vson_parser::nextDouble() {
    // A double has the same eight big-endian bytes as a long. If they are cut short, the zero bits
    // read as 0.0.
    const uint64_t bits = static_cast<uint64_t>(nextLong());
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float vson_parser::nextFloat() {
    const uint8_t* at = nullptr;
    if (!take(4, at)) {
        return 0;
    }
    const uint32_t bits = (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
                          (static_cast<uint32_t>(at[2]) << 8) | at[3];
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t vson_parser::nextCount() {
    const uint32_t count = nextUint();
    // This keeps a few bytes of input from starting a loop of billions. A map entry needs at least
    // two bytes, so a map's count can pass here and still run out later; the loops therefore also
    // test failed_.
    if (count > remaining()) {
        fail();
        return 0;
    }
    return count;
}

void vson_parser::appendUnits(const uint8_t* bytes, size_t byteLength, bool quoted, std::string& out) {
    // Units are copied out of the buffer first: the bytes need not be aligned for char16_t.
    std::vector<char16_t> units(byteLength / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
    }
    if (quoted) {
        vson::utf16_convert_to_utf8_quote_string(units.data(), units.size(), out);
    } else {
        vson::utf16_convert_to_utf8_string(units.data(), units.size(), out);
    }
}

std::string vson_parser::nextMapKeyUTF8() {
    const uint32_t length = nextUint();
    const uint8_t* at = nullptr;
    std::string key;
    // A key that does not fit comes back empty, just like a genuinely empty one; only failed()
    // tells them apart.
    if (take(length, at)) {
        appendUnits(at, length, false, key);
    }
    return key;
}

// Turns any known value into plain, unquoted text: null is empty, a double 1.5 is "1.500000", and
// arrays and maps become JSON text. An unknown tag gives empty text and moves the cursor no
// further.
std::string vson_parser::nextStringUTF8(uint8_t tag) {
    std::string out;
    switch (tag) {
    case vson_tag::kNull:
        return out;
    case vson_tag::kTrue:
        return "true";
    case vson_tag::kFalse:
        return "false";
    case vson_tag::kInt:
        vson::str_append_number(out, nextInt());
        return out;
    case vson_tag::kLong:
        vson::str_append_number(out, nextLong());
        return out;
    case vson_tag::kDouble:
        vson::str_append_number(out, nextDouble());
        return out;
    case vson_tag::kFloat:
        vson::str_append_number(out, static_cast<double>(nextFloat()));
        return out;
    case vson_tag::kString:
    case vson_tag::kStringE:
    case vson_tag::kStringG: {
        const uint32_t length = nextUint();
        const uint8_t* at = nullptr;
        if (take(length, at)) {
            appendUnits(at, length, false, out);
        }
        return out;
    }
    case vson_tag::kUtf8: {
        const uint32_t length = nextUint();
        const uint8_t* at = nullptr;
        if (take(length, at)) {
            // UTF-8 payloads are copied as they are, without checking that they are well formed.
            out.assign(reinterpret_cast<const char*>(at), length);
        }
        return out;
    }
    case vson_tag::kArray:
    case vson_tag::kMap:
        appendJSON(tag, out);
        return out;
    default:
        return out;
    }
}

// Appends to out without clearing it. A failure midway leaves the partial text there, so test
// failed() before using it.
void vson_parser::toJSONtring(std::string& out) {
    appendJSON(nextType(), out);
}

void vson_parser::appendJSON(uint8_t tag, std::string& out) {
    switch (tag) {
    case vson_tag::kNull:
        // Null is rendered as an empty string, so an array of 1 and null becomes [1,""].
        out += "\"\"";
        return;
    case vson_tag::kString:
    case vson_tag::kStringE:
    case vson_tag::kStringG: {
        const uint32_t length = nextUint();
        const uint8_t* at = nullptr;
        if (take(length, at)) {
            appendUnits(at, length, true, out);
        }
        return;
    }
    case vson_tag::kUtf8: {
        const uint32_t length = nextUint();
        const uint8_t* at = nullptr;
        if (take(length, at)) {
            vson::utf8_append_quoted(reinterpret_cast<const char*>(at), length, out);
        }
        return;
    }
    case vson_tag::kArray: {
        // The guard lives until this case returns, so the elements rendered below count as one
        // level deeper.
        DepthGuard guard(depth_);
        if (guard.tooDeep()) {
            fail();
            return;
        }
        const uint32_t count = nextCount();
        out += '[';
        // The failure test ends the loop early, yet the closing bracket is still added.
        for (uint32_t i = 0; i < count && !failed_; ++i) {
            if (i > 0) {
                out += ',';
            }
            appendJSON(nextType(), out);
        }
        out += ']';
        return;
    }
    case vson_tag::kMap: {
        DepthGuard guard(depth_);
        if (guard.tooDeep()) {
            fail();
            return;
        }
        const uint32_t count = nextCount();
        out += '{';
        for (uint32_t i = 0; i < count && !failed_; ++i) {
            if (i > 0) {
                out += ',';
            }
            const uint32_t length = nextUint();
            const uint8_t* at = nullptr;
            if (!take(length, at)) {
                break;
            }
            appendUnits(at, length, true, out);
            out += ':';
            // If the input ends after the key, nextType stops the parser and returns null, so the
            // entry reads as {"a":""}.
            appendJSON(nextType(), out);
        }
        out += '}';
        return;
    }
    case vson_tag::kTrue:
    case vson_tag::kFalse:
    case vson_tag::kInt:
    case vson_tag::kLong:
    case vson_tag::kDouble:
    case vson_tag::kFloat:
        // Scalars look the same quoted or not, so the plain form is shared. The two methods call
        // each other, but for separate groups of tags: this one passes on scalars and gets back
        // arrays and maps.
        out += nextStringUTF8(tag);
        return;
    default:
        return;
    }
}

// Moves the cursor past a payload without building text. It has to consume exactly what the
// matching reader would, or the next tag is read from the wrong place.
void vson_parser::skipValue(uint8_t tag) {
    const uint8_t* at = nullptr;
    switch (tag) {
    case vson_tag::kFloat:
        take(4, at);
        return;
    case vson_tag::kDouble:
    case vson_tag::kLong:
        take(8, at);
        return;
    case vson_tag::kInt:
        nextUint();
        return;
    case vson_tag::kString:
    case vson_tag::kStringE:
    case vson_tag::kStringG:
    case vson_tag::kUtf8:
        // If the length itself was cut short, nextUint gives 0, but take still refuses because the
        // parser has failed.
        take(nextUint(), at);
        return;
    case vson_tag::kArray: {
        DepthGuard guard(depth_);
        if (guard.tooDeep()) {
            fail();
            return;
        }
        const uint32_t count = nextCount();
        for (uint32_t i = 0; i < count && !failed_; ++i) {
            skipValue(nextType());
        }
        return;
    }
    case vson_tag::kMap: {
        DepthGuard guard(depth_);
        if (guard.tooDeep()) {
            fail();
            return;
        }
        const uint32_t count = nextCount();
        for (uint32_t i = 0; i < count && !failed_; ++i) {
            // Keys have no tag, so only a length and its bytes are passed over.
            take(nextUint(), at);
            skipValue(nextType());
        }
        return;
    }
    // Null, true and false end here: the tag is the whole value.
    default:
        return;
    }
}

bool vson_parser::nextBool(uint8_t tag) {
    // Only null and false count as false. The content is not looked at, so an int 0, an empty
    // string and the text "false" are all true.
    if (tag == vson_tag::kNull || tag == vson_tag::kFalse) {
        return false;
    }
    // The value is still consumed, leaving the cursor at whatever follows it.
    skipValue(tag);
    return true;
}

double vson_parser::nextNumber(uint8_t tag) {
    switch (tag) {
    case vson_tag::kFloat:
        return static_cast<double>(nextFloat());
    case vson_tag::kDouble:
        return nextDouble();
    case vson_tag::kInt:
        return nextInt();
    case vson_tag::kLong:
        // Longs beyond 2^53 in size may be rounded, as a double cannot hold them all.
        return static_cast<double>(nextLong());
    case vson_tag::kTrue:
        return 1;
    case vson_tag::kNull:
    case vson_tag::kFalse:
        return 0;
    case vson_tag::kString:
    case vson_tag::kStringE:
    case vson_tag::kStringG:
    case vson_tag::kUtf8: {
        const std::string text = nextStringUTF8(tag);
        // strtod takes the leading number and ignores the rest: "12px" gives 12, and text without
        // a number gives 0.
        return std::strtod(text.c_str(), nullptr);
    }
    default:
        // Arrays and maps count as 0 but are skipped whole, so that reading can go on behind them.
        skipValue(tag);
        return 0;
    }
}

// Renders the buffer's first value from position 0, wherever the cursor stands, and then restores
// the cursor and failure flag. It can therefore be called in the middle of parsing, but a failure
// during the rendering does not show in failed().
std::string vson_parser::toStringUTF8() {
    const uint32_t saved = buffer_.position;
    const bool savedFailed = failed_;
    buffer_.position = 0;
    failed_ = false;
    // Empty input is treated as null and gives empty text.
    const uint8_t tag = buffer_.data == nullptr || buffer_.length == 0 ? vson_tag::kNull : nextType();
    std::string text = nextStringUTF8(tag);
    buffer_.position = saved;
    failed_ = savedFailed;
    return text;
}
