#include "engine/runtime/log/VLLogFormat.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// One printf conversion: the flags, width and precision as written, and its letter.
struct Conversion {
    std::string_view modifiers; // flags, width and precision, without the "%" and the length modifier
    char letter = 0;
    bool plain() const { return modifiers.empty(); }
};

bool isFlagOrWidth(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || (c >= '1' && c <= '9') || c == '.';
}

bool isLength(char c) {
    return c == 'h' || c == 'l' || c == 'q' || c == 'z' || c == 't' || c == 'j' || c == 'L';
}

// Reads the conversion after a "%" at `p`; answers the position after it.
const char* readConversion(const char* p, Conversion& conversion) {
    const char* start = p;
    while (*p != '\0' && isFlagOrWidth(*p)) {
        ++p;
    }
    conversion.modifiers = std::string_view(start, static_cast<size_t>(p - start));
    while (*p != '\0' && isLength(*p)) {
        ++p;
    }
    conversion.letter = *p;
    return *p == '\0' ? p : p + 1;
}

// Gathers the formatted pieces in room on the stack and appends them to the text in one go: a line then
// costs one append instead of a capacity check and a length update per piece. What does not fit goes to
// the text in chunks. The rare conversions that go through snprintf or a description close the cursor
// (its pieces reach the text first), append to the text as before, and the cursor goes on after them.
class Cursor {
public:
    explicit Cursor(std::string& out) : out_(out) {}
    ~Cursor() { close(); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void put(const char* data, size_t length) {
        if (static_cast<size_t>(std::end(room_) - at_) < length) {
            close();
            if (length > sizeof(room_)) {
                out_.append(data, length);
                return;
            }
        }
        std::memcpy(at_, data, length);
        at_ += length;
    }
    void put(char c) {
        if (at_ == std::end(room_)) {
            close();
        }
        *at_++ = c;
    }
    template <typename T> void putNumber(T value) {
        constexpr size_t kDigits = 24;
        if (static_cast<size_t>(std::end(room_) - at_) < kDigits) {
            close();
        }
        at_ = std::to_chars(at_, std::end(room_), value).ptr;
    }
    // The text with all that was put so far, for appending to it directly.
    std::string& close() {
        if (at_ != room_) {
            out_.append(room_, static_cast<size_t>(at_ - room_));
            at_ = room_;
        }
        return out_;
    }

private:
    std::string& out_;
    char room_[256];
    char* at_ = room_;
};

void appendInteger(std::string& out, long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, unsigned long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// snprintf of one conversion with its modifiers and a C length suited to the argument.
template <typename T> void appendPrintf(std::string& out, const Conversion& conversion, const char* length, T value) {
    char format[48];
    std::string_view modifiers = conversion.modifiers.substr(0, 32);
    std::snprintf(format, sizeof(format), "%%%.*s%s%c", static_cast<int>(modifiers.size()), modifiers.data(), length,
                  conversion.letter);
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int written = std::snprintf(buffer, sizeof(buffer), format, value);
    if (written < 0) {
        return;
    }
    if (static_cast<size_t>(written) < sizeof(buffer)) {
        out.append(buffer, static_cast<size_t>(written));
        return;
    }
    std::string large(static_cast<size_t>(written) + 1, '\0');
    std::snprintf(large.data(), large.size(), format, value);
#pragma GCC diagnostic pop
    large.resize(static_cast<size_t>(written));
    out += large;
}

void appendText(std::string& out, const Conversion& conversion, const std::string& text) {
    if (conversion.plain()) {
        out += text;
    } else {
        appendPrintf(out, Conversion{conversion.modifiers, 's'}, "", text.c_str());
    }
}

// A text argument printed without flags or width goes straight in, without a temporary copy.
bool appendPlainText(Cursor& out, const Conversion& conversion, const VLFormatArg& arg) {
    if (!conversion.plain()) {
        return false;
    }
    if (arg.kind() == VLFormatArg::Kind::Text) {
        const std::string_view text = arg.text();
        out.put(text.data(), text.size());
        return true;
    }
    if (arg.kind() == VLFormatArg::Kind::CString && arg.cstring() != nullptr) {
        out.put(arg.cstring(), std::strlen(arg.cstring()));
        return true;
    }
    return false;
}

void appendConversion(Cursor& cursor, const Conversion& conversion, const VLFormatArg* arg) {
    switch (conversion.letter) {
    case '@':
        if (arg != nullptr && !appendPlainText(cursor, conversion, *arg)) {
            appendText(cursor.close(), Conversion{conversion.modifiers, 's'}, arg->describe());
        }
        return;
    case 'd':
    case 'i':
        if (arg == nullptr) {
            return;
        }
        if (conversion.plain()) {
            cursor.putNumber(arg->asSigned());
        } else {
            appendPrintf(cursor.close(), conversion, "ll", arg->asSigned());
        }
        return;
    case 'u':
        if (arg == nullptr) {
            return;
        }
        if (conversion.plain()) {
            cursor.putNumber(arg->asUnsigned());
        } else {
            appendPrintf(cursor.close(), conversion, "ll", arg->asUnsigned());
        }
        return;
    case 'x':
    case 'X':
    case 'o':
        if (arg != nullptr) {
            appendPrintf(cursor.close(), conversion, "ll", arg->asUnsigned());
        }
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (arg != nullptr) {
            appendPrintf(cursor.close(), conversion, "", arg->asDouble());
        }
        return;
    case 's':
        if (arg != nullptr && !appendPlainText(cursor, conversion, *arg)) {
            appendText(cursor.close(), conversion, arg->asText());
        }
        return;
    case 'c':
        if (arg != nullptr) {
            appendPrintf(cursor.close(), conversion, "", static_cast<int>(arg->asSigned()));
        }
        return;
    case 'p':
        if (arg != nullptr) {
            appendPrintf(cursor.close(), conversion, "",
                         arg->kind() == VLFormatArg::Kind::Pointer || arg->kind() == VLFormatArg::Kind::Described
                             ? arg->pointer()
                             : static_cast<const void*>(arg->value()));
        }
        return;
    default:
        return;
    }
}

} // namespace

long long VLFormatArg::convertToSigned() const {
    switch (kind_) {
    case Kind::Signed:
        return signed_;
    case Kind::Unsigned:
        return static_cast<long long>(unsigned_);
    case Kind::Double:
        return static_cast<long long>(double_);
    case Kind::Value:
        return value_->integerValue();
    case Kind::Text:
    case Kind::CString:
        return platform::Value(asText()).integerValue();
    case Kind::Pointer:
    case Kind::Described:
        return static_cast<long long>(reinterpret_cast<intptr_t>(pointer_));
    }
    return 0;
}

unsigned long long VLFormatArg::asUnsigned() const {
    return kind_ == Kind::Unsigned ? unsigned_ : static_cast<unsigned long long>(asSigned());
}

double VLFormatArg::asDouble() const {
    switch (kind_) {
    case Kind::Double:
        return double_;
    case Kind::Signed:
        return static_cast<double>(signed_);
    case Kind::Unsigned:
        return static_cast<double>(unsigned_);
    case Kind::Value:
        return value_->doubleValue();
    case Kind::Text:
    case Kind::CString:
        return platform::Value(asText()).doubleValue();
    default:
        return 0;
    }
}

std::string VLFormatArg::asText() const {
    switch (kind_) {
    case Kind::CString:
        return cstring_ == nullptr ? std::string("(null)") : std::string(cstring_);
    case Kind::Text:
        return std::string(text_);
    default:
        return describe();
    }
}

std::string VLFormatArg::describe() const {
    switch (kind_) {
    case Kind::Signed: {
        std::string out;
        appendInteger(out, signed_);
        return out;
    }
    case Kind::Unsigned: {
        std::string out;
        appendUnsigned(out, unsigned_);
        return out;
    }
    case Kind::Double:
        return platform::Value(double_).description();
    case Kind::CString:
    case Kind::Text:
        return asText();
    case Kind::Value:
        return value_->description();
    case Kind::Pointer: {
        if (pointer_ == nullptr) {
            return "(null)";
        }
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%p", pointer_);
        return buffer;
    }
    case Kind::Described:
        return describe_(pointer_);
    }
    return std::string();
}

namespace {

// A conversion letter with no flags, width or length before it, for the argument kinds whose output is
// plain: answers whether it printed, exactly as appendConversion would.
inline bool putPlain(Cursor& cursor, char letter, const VLFormatArg& arg) {
    switch (letter) {
    case 'd':
    case 'i':
        if (arg.kind() == VLFormatArg::Kind::Signed) {
            cursor.putNumber(arg.asSigned());
            return true;
        }
        return false;
    case '@':
    case 's':
        if (arg.kind() == VLFormatArg::Kind::Text) {
            const std::string_view text = arg.text();
            cursor.put(text.data(), text.size());
            return true;
        }
        if (arg.kind() == VLFormatArg::Kind::CString && arg.cstring() != nullptr) {
            cursor.put(arg.cstring(), std::strlen(arg.cstring()));
            return true;
        }
        return false;
    default:
        return false;
    }
}

void formatInto(Cursor& cursor, const char* format, const VLFormatArg* args, size_t count) {
    size_t next = 0;
    const char* p = format;
    while (*p != '\0') {
        // The C library's scan finds the next conversion (or the end) many bytes at a time.
        const char* percent = ::strchrnul(p, '%');
        cursor.put(p, static_cast<size_t>(percent - p));
        if (*percent == '\0') {
            return;
        }
        if (percent[1] == '%') {
            cursor.put('%');
            p = percent + 2;
            continue;
        }
        const VLFormatArg* arg = next < count ? &args[next] : nullptr;
        // The usual conversions, a plain "%d" of an integer or "%@" / "%s" of a text, go straight in.
        if (arg != nullptr && putPlain(cursor, percent[1], *arg)) {
            ++next;
            p = percent + 2;
            continue;
        }
        Conversion conversion;
        p = readConversion(percent + 1, conversion);
        if (conversion.letter == '\0') {
            return;
        }
        ++next;
        appendConversion(cursor, conversion, arg);
    }
}

} // namespace

void VLLogFormat::append(std::string& out, const char* format, const VLFormatArg* args, size_t count) {
    if (format == nullptr) {
        return;
    }
    Cursor cursor(out);
    formatInto(cursor, format, args, count);
}

void VLLogFormat::assign(std::string& out, std::string_view head, const char* format, const VLFormatArg* args,
                         size_t count) {
    out.clear();
    Cursor cursor(out);
    cursor.put(head.data(), head.size());
    if (format != nullptr) {
        formatInto(cursor, format, args, count);
    }
}

std::string VLLogFormat::formatList(const char* format, const VLFormatArg* args, size_t count) {
    std::string out;
    out.reserve(64);
    append(out, format, args, count);
    return out;
}
