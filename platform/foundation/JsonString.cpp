/*
 * Quotes and escapes text as JSON string literals, from UTF-8 or from UTF-16. The UTF-8 path looks
 * bytes up in a table built at compile time, copies runs of plain bytes in one go and passes the
 * rest to appendAscii or, after decoding, to appendWide. The UTF-16 path goes unit by unit, joins
 * surrogate pairs and uses the same two helpers, so well-formed text gets the same escapes either
 * way. Output is appended to the caller's string, after what it already holds.
 */
#include "platform/foundation/JsonString.h"

namespace platform {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the low 16 bits as four lower-case hex digits, so a code point above U+FFFF must be split
// into surrogates first. 0x2028 gives 2, 0, 2, 8.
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
    // Backspace and form feed that got no short form above are escaped here even when
    // escapeOtherControls is false; that option decides only for the remaining controls.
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
            // For U+1F600, subtracting 0x10000 leaves 0xF600, whose upper bits 0x3D give D83D and
            // whose lower ten bits 0x200 give DE00.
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

// Whether a byte is written as it stands under these settings; runs of such bytes are appended at once.
constexpr bool isPlainByte(unsigned char c, bool copyWide, bool escapeSlash, bool escapeHtml) {
    if (c >= 0x80) {
        return copyWide;
    }
    // Controls count as not plain even when they end up copied; appendAscii makes that choice,
    // which keeps its option out of the table.
    if (c < 0x20 || c == '"' || c == '\\') {
        return false;
    }
    if (c == '/') {
        return !escapeSlash;
    }
    if (c == '<' || c == '>' || c == '&') {
        return !escapeHtml;
    }
    return true;
}

// The answer for every byte under each of the eight settings that decide it, looked up instead of
// worked out byte by byte.
struct PlainBytes {
    // The first index packs three flags: 1 for copyWide, 2 for escapeSlash, 4 for escapeHtml.
    // appendJsonString builds the same number, so the bits must agree in both places.
    bool plain[8][256] = {};
    constexpr PlainBytes() {
        for (int setting = 0; setting < 8; ++setting) {
            for (int c = 0; c < 256; ++c) {
                plain[setting][c] = isPlainByte(static_cast<unsigned char>(c), (setting & 1) != 0, (setting & 2) != 0,
                                                (setting & 4) != 0);
            }
        }
    }
};
constexpr PlainBytes kPlainBytes;

} // namespace

void appendJsonString(std::string& out, std::string_view text, const JsonStringOptions& options) {
    // Bytes from 0x80 up can pass undecoded only when no option needs to know which character they
    // form.
    const bool copyWide = !options.asciiOnly && !options.escapeLineSeparators;
    const bool* plain =
        kPlainBytes.plain[(copyWide ? 1 : 0) | (options.escapeSlash ? 2 : 0) | (options.escapeHtml ? 4 : 0)];
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t end = 0;
    while (end < text.size() && plain[bytes[end]]) {
        ++end;
    }
    if (end == text.size()) {
        // The usual text, written as it stands: quoted in one step.
        const size_t at = out.size();
        // Growing the string may move its buffer, so text must not point into out.
        out.resize(at + text.size() + 2);
        out[at] = '"';
        text.copy(out.data() + at + 1, text.size());
        out[at + text.size() + 1] = '"';
        return;
    }
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        if (plain[c]) {
            end = i + 1;
            while (end < text.size() && plain[bytes[end]]) {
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
            // decodeUTF8 advances i past the bytes it used, so the span from start to i is the
            // source of this character.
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
        // The length test comes before the next unit is read, so a high surrogate at the very end
        // counts as unpaired. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
    // Exact when nothing needs escaping: the text plus two quotes.
    out.reserve(text.size() + 2);
    appendJsonString(out, text, options);
    return out;
}

} // namespace platform
