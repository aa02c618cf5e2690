// Builds vson documents for tests with the codec's own writer: keys and "s" strings from ASCII text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vson/VsonBuffer.h"

namespace zevtest {

// Chains calls that append values to one vson buffer, each returning the writer, so a document
// reads as one expression. Containers are written as a header holding a count, with nothing to
// close them: the caller must then write exactly that many array items, or key and value pairs for
// a map. The result is taken with bytes(), which copies what has been written so far.
class VsonWriter {
public:
    VsonWriter() : buffer_(vson_buffer_new()) {}

    VsonWriter& map(uint32_t count) {
        vson_push_type_map(buffer_.get(), count);
        return *this;
    }
    VsonWriter& array(uint32_t count) {
        vson_push_type_array(buffer_.get(), count);
        return *this;
    }
    VsonWriter& key(const std::string& ascii) {
        const std::u16string units = widen(ascii);
        // The length passed is in bytes, two per UTF-16 unit, so "ref" goes in as 6.
        vson_push_property(buffer_.get(), units.data(), static_cast<uint32_t>(units.size() * 2));
        return *this;
    }
    VsonWriter& str(const std::string& ascii) { return units(widen(ascii)); }
    VsonWriter& units(const std::u16string& units) {
        vson_push_type_string(buffer_.get(), units.data(), static_cast<uint32_t>(units.size() * 2));
        return *this;
    }
    VsonWriter& utf8(const std::string& text) {
        vson_push_type_uint8_string(buffer_.get(), text.data(), static_cast<uint32_t>(text.size()));
        return *this;
    }
    VsonWriter& i(int32_t value) {
        vson_push_type_int(buffer_.get(), value);
        return *this;
    }
    VsonWriter& d(double value) {
        vson_push_type_double(buffer_.get(), value);
        return *this;
    }
    VsonWriter& null() {
        vson_push_type_null(buffer_.get());
        return *this;
    }
    VsonWriter& boolean(bool value) {
        vson_push_type_boolean(buffer_.get(), value ? 1 : 0);
        return *this;
    }
    // A node map: "ref" and "type" strings plus `extra` entries the caller writes next.
    VsonWriter& node(const std::string& ref, const std::string& type, uint32_t extra = 0) {
        // The count covers the two entries written here plus the caller's: with extra = 1 the
        // header says 3, and one more key and value must follow.
        map(2 + extra).key("ref").str(ref).key("type").str(type);
        return *this;
    }

    std::string bytes() const { return std::string(reinterpret_cast<const char*>(buffer_->data), buffer_->position); }

private:
    static std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
    std::unique_ptr<vson_buffer> buffer_;
};

// "0a 0b" style hex of bytes.
inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte of 0x80 or more stays positive and both indexes stay within 0 to
    // 15: 0xAF gives digits 10 and 15, "AF".
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace zevtest
