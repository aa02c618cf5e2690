#include "engine/core/vson/VsonText.h"

#include <cinttypes>
#include <cstdio>

#include "platform/foundation/JsonString.h"
#include "platform/foundation/UtfCodec.h"

namespace vson {

namespace {

// vson's JSON text escapes only quotes, backslashes and \b \t \n \f \r; other controls are copied.
platform::JsonStringOptions vsonForm() {
    platform::JsonStringOptions form;
    form.escapeOtherControls = false;
    return form;
}

} // namespace

void utf16_convert_to_utf8_string(const char16_t* units, size_t count, std::string& out) {
    platform::appendUTF8(out, std::u16string_view(units, count), platform::LoneSurrogate::Keep);
}

void utf16_convert_to_utf8_quote_string(const char16_t* units, size_t count, std::string& out) {
    platform::appendJsonString(out, std::u16string_view(units, count), platform::LoneSurrogate::Keep, vsonForm());
}

void utf8_append_quoted(const char* bytes, size_t length, std::string& out) {
    platform::appendJsonString(out, std::string_view(bytes, length), vsonForm());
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
