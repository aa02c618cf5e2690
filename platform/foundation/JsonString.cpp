#include "platform/foundation/JsonString.h"

namespace platform {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendUnitEscape(std::string& out, char32_t unit) {
    out += "\\u";
    out += kHexDigits[(unit >> 12) & 15];
    out += kHexDigits[(unit >> 8) & 15];
    out += kHexDigits[(unit >> 4) & 15];
    out += kHexDigits[unit & 15];
}

// Appends the escape of an ASCII character, or the character itself.
void appendAscii(std::string& out, unsigned char c, const JsonStringOptions& options) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '/':
        out += options.escapeSlash ? "\\/" : "/";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\b':
    case '\f':
        if (options.shortBackspaceFormFeed) {
            out += c == '\b' ? "\\b" : "\\f";
            return;
        }
        break;
    case '<':
    case '>':
    case '&':
        if (options.escapeHtml) {
            appendUnitEscape(out, c);
            return;
        }
        break;
    default:
        break;
    }
    if (c < 0x20 && (options.escapeOtherControls || c == '\b' || c == '\f')) {
        appendUnitEscape(out, c);
    } else {
        out += static_cast<char>(c);
    }
}

// Appends a code point above ASCII.
void appendWide(std::string& out, char32_t cp, const JsonStringOptions& options) {
    if (options.asciiOnly) {
        if (cp >= 0x10000) {
            appendUnitEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnitEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUnitEscape(out, cp);
        }
    } else if ((cp == 0x2028 || cp == 0x2029) && options.escapeLineSeparators) {
        appendUnitEscape(out, cp);
    } else {
        appendUTF8(out, cp);
    }
}

} // namespace

void appendJsonString(std::string& out, std::string_view text, const JsonStringOptions& options) {
    const bool copyWide = !options.asciiOnly && !options.escapeLineSeparators;
    // Whether a byte is written as it stands under every setting of these options; runs of such bytes
    // are appended at once.
    auto plain = [&](unsigned char c) {
        if (c >= 0x80) {
            return copyWide;
        }
        if (c < 0x20 || c == '"' || c == '\\') {
            return false;
        }
        if (c == '/') {
            return !options.escapeSlash;
        }
        if (c == '<' || c == '>' || c == '&') {
            return !options.escapeHtml;
        }
        return true;
    };
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (plain(c)) {
            size_t end = i + 1;
            while (end < text.size() && plain(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            out.append(text.data() + i, end - i);
            i = end;
        } else if (c < 0x80) {
            appendAscii(out, c, options);
            ++i;
        } else if (copyWide) {
            out += static_cast<char>(c);
            ++i;
        } else {
            const size_t start = i;
            const char32_t cp = decodeUTF8(text, i);
            if (cp == kReplacementCharacter && !options.asciiOnly) {
                // Bytes that are no UTF-8 (or U+FFFD itself) are copied as they stand.
                out.append(text.substr(start, i - start));
            } else {
                appendWide(out, cp, options);
            }
        }
    }
    out += '"';
}

void appendJsonString(std::string& out, std::u16string_view text, LoneSurrogate policy,
                      const JsonStringOptions& options) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            appendAscii(out, static_cast<unsigned char>(cp), options);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (policy == LoneSurrogate::Replace) {
                cp = kReplacementCharacter;
            } else if (options.asciiOnly) {
                // The unit itself, escaped: the reader gets it back as it was.
                appendUnitEscape(out, cp);
                continue;
            }
        }
        appendWide(out, cp, options);
    }
    out += '"';
}

std::string jsonString(std::string_view text, const JsonStringOptions& options) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJsonString(out, text, options);
    return out;
}

} // namespace platform
