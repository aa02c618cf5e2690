#include "engine/core/vson/VsonText.h"

#include <cinttypes>
#include <cstdio>

namespace vson {

namespace {

void appendCodePoint(uint32_t cp, std::string& out) {
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls `emit` with each code point: a high surrogate followed by a low one forms one; any other unit,
// an unpaired surrogate included, stands for itself.
template <typename Emit> void forEachCodePoint(const char16_t* units, size_t count, Emit&& emit) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            emit((unit << 10) + units[i + 1] - 0x35FDC00);
            ++i;
        } else {
            emit(unit);
        }
    }
}

bool appendEscape(uint32_t c, std::string& out) {
    switch (c) {
    case '"':
        out += "\\\"";
        return true;
    case '\\':
        out += "\\\\";
        return true;
    case 0x08:
        out += "\\b";
        return true;
    case 0x09:
        out += "\\t";
        return true;
    case 0x0A:
        out += "\\n";
        return true;
    case 0x0C:
        out += "\\f";
        return true;
    case 0x0D:
        out += "\\r";
        return true;
    default:
        return false;
    }
}

} // namespace

void utf16_convert_to_utf8_string(const char16_t* units, size_t count, std::string& out) {
    forEachCodePoint(units, count, [&out](uint32_t cp) { appendCodePoint(cp, out); });
}

void utf16_convert_to_utf8_quote_string(const char16_t* units, size_t count, std::string& out) {
    out += '"';
    forEachCodePoint(units, count, [&out](uint32_t cp) {
        if (!appendEscape(cp, out)) {
            appendCodePoint(cp, out);
        }
    });
    out += '"';
}

void utf8_append_quoted(const char* bytes, size_t length, std::string& out) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        if (!appendEscape(static_cast<unsigned char>(bytes[i]), out)) {
            out += bytes[i];
        }
    }
    out += '"';
}

void str_append_number(std::string& out, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    out += text;
}

void str_append_number(std::string& out, int64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRId64, value);
    out += text;
}

void str_append_number(std::string& out, double value) {
    // Cut at 63 characters, as the fixed form of a huge double would run on.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    out += text;
}

} // namespace vson
