#pragma once
// The JSON string literal of a text, for every writer of JSON in the system. The defaults are the plain
// JSON form (quote, backslash and controls escaped, everything else copied); the options give the forms
// stored files, pages and scripts expect of their writers.

#include <string>
#include <string_view>

#include "platform/foundation/UtfCodec.h"

namespace platform {

struct JsonStringOptions {
    bool escapeSlash = false;           // "/" as "\/"
    bool escapeHtml = false;            // '<', '>', '&' as \u003c \u003e \u0026, safe inside HTML
    bool escapeLineSeparators = false;  // U+2028 and U+2029 as \u2028 \u2029, which end script lines
    bool asciiOnly = false;             // every other character as \uXXXX (a pair above U+FFFF)
    bool shortBackspaceFormFeed = true; // "\b" "\f" rather than \u0008 \u000c
    bool escapeOtherControls = true;    // the other bytes below 0x20 as \u00XX; false copies them
};

// Appends text (UTF-8) quoted and escaped. Bytes that are no UTF-8 are copied, or written as \ufffd
// when asciiOnly.
void appendJsonString(std::string& out, std::string_view text, const JsonStringOptions& options = {});
// Appends UTF-16 text quoted and escaped, unpaired surrogates following policy.
void appendJsonString(std::string& out, std::u16string_view text, LoneSurrogate policy,
                      const JsonStringOptions& options = {});

std::string jsonString(std::string_view text, const JsonStringOptions& options = {});

} // namespace platform
