/*
 * Builds message texts from printf-like formats in the style of Go's fmt package. Sprintf parses
 * each directive, takes the next argument in order and hands both to FormatOne, which makes the
 * text and lets Pad apply the width. A verb that does not fit, a missing argument or a surplus one
 * does not fail the call but shows up in the output as a "%!" marker. ErrorfArgs scans the same
 * format by itself to find the cause behind "%w", so its way of counting arguments must stay in
 * step with Sprintf.
 */
#include "worker/base/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace worker {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 for an invalid sequence.
size_t DecodeRune(std::string_view s, size_t i, char32_t& out) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t n = 0;
    char32_t r = 0;
    // The smallest code point that needs a sequence of this length; a lower result means an
    // overlong encoding.
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        // The lead byte gives its payload bits, and each further byte adds six: 0xC3 0xA9 starts
        // with r = 3 and ends as 3 << 6 | 0x29 = 0xE9.
        n = 2, r = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, r = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, r = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        r = (r << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms such as 0xC0 0x80, values above the Unicode range and the surrogates,
    // which UTF-8 may not carry.
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
        return 0;
    }
    out = r;
    return n;
}

// Uses a short fixed list instead of Unicode tables: a code point outside these ranges counts as
// printable and Quote copies it unchanged.
bool IsPrintableRune(char32_t r) {
    if (r < 0x20 || r == 0x7F) {
        return false;
    }
    if (r >= 0x80 && r <= 0x9F) {
        return false;
    }
    // Format characters and separators that Go's quoting escapes.
    if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF || (r >= 0x200B && r <= 0x200F) ||
        (r >= 0xFFF9 && r <= 0xFFFB) || r == 0xFFFE || r == 0xFFFF) {
        return false;
    }
    return true;
}

void AppendHexByte(std::string& out, unsigned char c) {
    out += kHexLower[c >> 4];
    out += kHexLower[c & 0xF];
}

// Go's shortest %v form of a float: %g with the exponent form below 1e-4 and from 1e21 up.
std::string ShortestFloat(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isinf(v)) {
        return v > 0 ? "+Inf" : "-Inf";
    }
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // The scientific form always has one digit before the point, so digits and exponent can be
    // split and laid out anew below.
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = !sci.empty() && sci[0] == '-';
    if (negative) {
        sci.erase(0, 1);
    }
    size_t e = sci.find('e');
    std::string mant = sci.substr(0, e);
    // Reads from the string copy because to_chars does not terminate buf.
    int exp = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (char c : mant) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string out = negative ? "-" : "";
    // The value is its digits with the point after the first one, moved by exp places. Outside
    // this range the exponent form is kept.
    if (exp < -4 || exp >= 21) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        // The exponent has at least two digits, as in "1e-07".
        if (a < 10) {
            out += '0';
        }
        out += std::to_string(a);
        return out;
    }
    if (exp < 0) {
        out += "0.";
        // 0.00012 has the digits "12" and exp -4, so three zeros follow "0.".
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
        return out;
    }
    size_t intLen = static_cast<size_t>(exp) + 1;
    // 1500 has the digits "15" and exp 3, so intLen is 4 and two zeros are added. For 1234.5 the
    // digits "12345" are longer than intLen and the point goes in after the fourth.
    if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
    } else {
        out += digits.substr(0, intLen);
        out += '.';
        out += digits.substr(intLen);
    }
    return out;
}

std::string HexOf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        AppendHexByte(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string IntHex(const FormatArg& a) {
    char buf[32];
    if (a.kind() == FormatArg::Kind::Int) {
        std::int64_t v = a.intValue();
        // Negating as unsigned gives the right magnitude even for the smallest 64-bit integer,
        // where signed negation would overflow. The sign is put in front, so -255 becomes "-ff".
        std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        auto r = std::to_chars(buf, buf + sizeof(buf), mag, 16);
        return (v < 0 ? "-" : "") + std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), a.uintValue(), 16);
    return std::string(buf, r.ptr);
}

// The parsed parts of one directive. A width or precision of -1 means none was given, which
// differs from 0: "%.0s" prints nothing, "%s" the whole text.
struct Directive {
    bool minus = false;
    bool zero = false;
    bool plus = false;
    int width = -1;
    int precision = -1;
    char verb = 0;
};

// The marker for a verb that does not fit: "%d" with the text abc gives "%!d(", the type name,
// "=abc)". A nil error is shown without a type name.
std::string BadVerb(char verb, const FormatArg& a) {
    std::string out = "%!";
    out += verb;
    out += '(';
    if (a.isNilError()) {
        out += "<nil>";
    } else {
        out += a.typeName();
        out += '=';
        out += a.DefaultText();
    }
    out += ')';
    return out;
}

bool IsNumeric(const FormatArg& a) {
    return a.kind() == FormatArg::Kind::Int || a.kind() == FormatArg::Kind::Uint || a.kind() == FormatArg::Kind::Float;
}

// Precision counts code points, so a multi-byte character is never cut in half. An invalid byte
// counts as one, and a negative precision keeps the whole text.
std::string TruncateRunes(std::string_view s, int precision) {
    if (precision < 0) {
        return std::string(s);
    }
    size_t i = 0;
    for (int n = 0; n < precision && i < s.size(); ++n) {
        char32_t r;
        size_t len = DecodeRune(s, i, r);
        i += len == 0 ? 1 : len;
    }
    return std::string(s.substr(0, i));
}

// Counts in the same way as TruncateRunes, so width and precision use one measure.
size_t RuneCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        char32_t r;
        size_t len = DecodeRune(s, i, r);
        i += len == 0 ? 1 : len;
    }
    return n;
}

void Pad(std::string& out, std::string body, const Directive& dir, bool numeric) {
    size_t len = RuneCount(body);
    // The width is a minimum; a longer body is never cut.
    if (dir.width < 0 || len >= static_cast<size_t>(dir.width)) {
        out += body;
        return;
    }
    size_t fill = static_cast<size_t>(dir.width) - len;
    // Left alignment wins over the zero flag, since zeros after a number would change its value.
    if (dir.minus) {
        out += body;
        out.append(fill, ' ');
    } else if (dir.zero && numeric) {
        // Zeros go between the sign and the digits: -42 in "%06d" has a fill of 3 and becomes
        // "-00042".
        size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(fill, '0');
        out += body.substr(signLen);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// Formats one argument by its verb; returns false when the verb does not fit the argument.
bool FormatOne(std::string& out, const Directive& dir, const FormatArg& a) {
    using K = FormatArg::Kind;
    std::string body;
    // Tells Pad whether the zero flag may apply; text is filled with blanks even with that flag.
    bool numeric = false;
    switch (dir.verb) {
    case 'v':
        if (a.kind() == K::Float && dir.precision >= 0) {
            char buf[512];
            std::snprintf(buf, sizeof(buf), "%.*g", dir.precision, a.floatValue());
            body = buf;
        } else {
            body = a.DefaultText();
        }
        numeric = IsNumeric(a);
        break;
    case 's':
        // A nil error has no text to print, so it is refused here and ends up as a BadVerb marker.
        if (a.kind() != K::Text && a.kind() != K::Bytes && !(a.kind() == K::Error && !a.isNilError())) {
            return false;
        }
        body = TruncateRunes(a.text(), dir.precision);
        break;
    case 'q':
        if (a.kind() != K::Text && a.kind() != K::Bytes && !(a.kind() == K::Error && !a.isNilError())) {
            return false;
        }
        body = Quote(a.text());
        break;
    case 'w':
        // Unlike "%s", this verb takes a nil error too and prints its default text.
        if (a.kind() != K::Error) {
            return false;
        }
        body = a.DefaultText();
        break;
    case 'd':
        if (a.kind() != K::Int && a.kind() != K::Uint) {
            return false;
        }
        body = a.DefaultText();
        // A negative number already carries its sign. Testing for Uint first means intValue is
        // read only for an Int.
        if (dir.plus && (a.kind() == K::Uint || a.intValue() >= 0)) {
            body = "+" + body;
        }
        numeric = true;
        break;
    case 'x':
        if (a.kind() == K::Int || a.kind() == K::Uint) {
            body = IntHex(a);
            numeric = true;
        } else if (a.kind() == K::Text || a.kind() == K::Bytes || (a.kind() == K::Error && !a.isNilError())) {
            // Text and bytes are dumped byte by byte: "ab" gives "6162".
            body = HexOf(a.text());
        } else {
            return false;
        }
        break;
    case 'f':
    case 'e':
    case 'g': {
        if (a.kind() != K::Float) {
            return false;
        }
        // Builds a C format such as "%.*f" from the verb; the star takes the precision as an int
        // argument.
        char fmt[8] = {'%', '.', '*', dir.verb, 0};
        // The largest double has 309 digits before the point, so "%f" with the default precision
        // of 6 fits.
        char buf[512];
        int precision = dir.precision >= 0 ? dir.precision : 6;
        // "%g" without a precision means the shortest form, not C's default of six digits.
        if (dir.verb == 'g' && dir.precision < 0) {
            body = ShortestFloat(a.floatValue());
        } else {
            std::snprintf(buf, sizeof(buf), fmt, precision, a.floatValue());
            body = buf;
        }
        if (dir.plus && a.floatValue() >= 0) {
            body = "+" + body;
        }
        numeric = true;
        break;
    }
    case 't':
        if (a.kind() != K::Bool) {
            return false;
        }
        body = a.DefaultText();
        break;
    case 'T':
        body = std::string(a.typeName());
        break;
    default:
        return false;
    }
    // Nothing has been written to out before this point, so after a false return Sprintf can
    // append the marker cleanly.
    Pad(out, std::move(body), dir, numeric);
    return true;
}

} // namespace

// The "%v" form of an argument, also used by JoinValues and inside the "%!" markers.
std::string FormatArg::DefaultText() const {
    switch (kind_) {
    case Kind::Text:
        return std::string(text_);
    case Kind::Bytes: {
        // Bytes print as a list of numbers in their default form, as the worker's texts show them.
        std::string out = "[";
        for (size_t i = 0; i < text_.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            // The cast makes byte 0xFF print as 255 and not as a negative number where char is
            // signed.
            out += std::to_string(static_cast<unsigned char>(text_[i]));
        }
        out += ']';
        return out;
    }
    case Kind::Int:
        return std::to_string(i_);
    case Kind::Uint:
        return std::to_string(u_);
    case Kind::Float:
        return ShortestFloat(d_);
    case Kind::Bool:
        return b_ ? "true" : "false";
    case Kind::Error:
        return nil_ ? "<nil>" : std::string(text_);
    }
    return {};
}

// Quotes in Go's manner: named escapes where they exist, numeric ones for other unprintable
// characters, and printable UTF-8 left as it is.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        char32_t r;
        size_t len = DecodeRune(text, i, r);
        // Escapes just one byte of an invalid sequence and tries again at the next, so a valid
        // character right behind it survives.
        if (len == 0) {
            out += "\\x";
            AppendHexByte(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (r) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (IsPrintableRune(r)) {
                out.append(text.substr(i, len));
            } else if (r < 0x80) {
                // Remaining ASCII controls get two hex digits, as in "\x1b".
                out += "\\x";
                AppendHexByte(out, static_cast<unsigned char>(r));
            } else {
                char buf[16];
                if (r < 0x10000) {
                    std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(r));
                } else {
                    std::snprintf(buf, sizeof(buf), "\\U%08x", static_cast<unsigned>(r));
                }
                out += buf;
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string Sprintf(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    const FormatArg* next = args.begin();
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        // Only a directly doubled "%" is literal; with flags or a width between them the second
        // one is read as a verb and takes an argument.
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Directive dir;
        // Flags may come in any order and are read before the width, so in "%08d" the 0 is the
        // fill flag and 8 the width.
        for (; i < format.size(); ++i) {
            char f = format[i];
            if (f == '-') {
                dir.minus = true;
            } else if (f == '0') {
                dir.zero = true;
            } else if (f == '+') {
                dir.plus = true;
            } else if (f == ' ' || f == '#') {
                // Accepted and ignored: the worker's texts do not use these flags.
            } else {
                break;
            }
        }
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            dir.width = (dir.width < 0 ? 0 : dir.width) * 10 + (format[i] - '0');
            ++i;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A "." without digits means precision 0.
            dir.precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                dir.precision = dir.precision * 10 + (format[i] - '0');
                ++i;
            }
        }
        if (i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        dir.verb = format[i++];
        // next stays at the end, so each further directive that needs an argument gets this marker
        // too.
        if (next == args.end()) {
            out += "%!";
            out += dir.verb;
            out += "(MISSING)";
            continue;
        }
        // The argument is used up even when the verb does not fit, so later directives keep their
        // own arguments.
        const FormatArg& a = *next++;
        if (!FormatOne(out, dir, a)) {
            out += BadVerb(dir.verb, a);
        }
    }
    // Surplus arguments are listed with type and value, so they are not lost from the message.
    if (next != args.end()) {
        out += "%!(EXTRA ";
        for (const FormatArg* a = next; a != args.end(); ++a) {
            if (a != next) {
                out += ", ";
            }
            out += a->typeName();
            out += '=';
            out += a->DefaultText();
        }
        out += ')';
    }
    return out;
}

std::string JoinValues(std::initializer_list<FormatArg> args) {
    std::string out;
    bool first = true;
    for (const FormatArg& a : args) {
        if (!first) {
            out += ' ';
        }
        first = false;
        out += a.DefaultText();
    }
    return out;
}

Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
    // Find the argument that the first %w consumes: every verb takes one argument in order.
    const Error* cause = nullptr;
    const FormatArg* next = args.begin();
    for (size_t i = 0; i < format.size() && next != args.end(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            continue;
        }
        // Skips flags, width and precision as one run of characters, which is enough to reach the
        // verb of a well-formed directive.
        while (i < format.size() && std::string_view("-0+ #.0123456789").find(format[i]) != std::string_view::npos) {
            ++i;
        }
        if (i >= format.size()) {
            break;
        }
        const FormatArg& a = *next++;
        // A nil error under "%w" is passed over, so a later "%w" can still supply the cause.
        if (format[i] == 'w' && a.kind() == FormatArg::Kind::Error && !a.isNilError()) {
            cause = a.error();
            break;
        }
    }
    std::string message = Sprintf(format, args);
    // cause points at the caller's error, and Wrap receives a copy that shares its node, so
    // Error::Is finds it later. Without a cause the result has only its text.
    return cause ? Error::Wrap(std::move(message), *cause) : Error::New(std::move(message));
}

} // namespace worker
