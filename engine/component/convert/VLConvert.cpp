/*
 * Turns loosely typed style and attribute values into numbers, lengths, colours, enum values and
 * timing functions. Small scanners at the top read number prefixes from text, and the version,
 * colour, bezier and real-number checks are built on them. Length functions cut the unit or look
 * up a safe-area inset before the number is read, and the pixel variants then scale it. Colours go
 * through a shared cache in front of the parser, and keywords through one table lookup with a
 * fallback. The runtime reaches a few of these conversions through an adapter that has to be
 * installed first.
 */
#include "engine/component/convert/VLConvert.h"

#include "engine/component/display/VLBoxShadow.h"

#include "engine/component/convert/VLColorCache.h"
#include "engine/component/convert/VLColorNames.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/view/VLPageSafeArea.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

using platform::Value;

// The size is tested first because the subtraction would wrap for a text shorter than the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ---- Scanning, as the platform's scanner and scanf read numbers ----

// Skips white space from `pos`.
size_t skipSpace(std::string_view text, size_t pos) {
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// An optionally signed decimal integer after white space; the end of it, or npos when there is none.
size_t scanInteger(std::string_view text, size_t pos, long long* out) {
    pos = skipSpace(text, pos);
    size_t digits = pos;
    bool negative = false;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
        negative = text[digits] == '-';
        ++digits;
    }
    size_t end = digits;
    long long value = 0;
    bool overflow = false;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        // Tested before multiplying, so the signed value never overflows. An overflow is
        // remembered while the digits are still consumed, so the end position stays right;
        // "-9223372036854775808" counts as one, and the limit it gets is exactly that number.
        if (value > (LLONG_MAX - (text[end] - '0')) / 10) {
            overflow = true;
        } else {
            value = value * 10 + (text[end] - '0');
        }
        ++end;
    }
    if (end == digits) {
        return std::string_view::npos;
    }
    if (out != nullptr) {
        *out = overflow ? (negative ? LLONG_MIN : LLONG_MAX) : (negative ? -value : value);
    }
    return end;
}

// A decimal number (digits, an optional fraction, an optional exponent) after white space; its end, or npos.
size_t scanDecimal(std::string_view text, size_t pos, double* out) {
    pos = skipSpace(text, pos);
    size_t end = pos;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
        ++end;
    }
    // Counts digits on both sides of the point, so "5." and ".5" are numbers and "." is not.
    size_t mantissaDigits = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end, ++mantissaDigits;
    }
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end, ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) {
        return std::string_view::npos;
    }
    // The exponent is taken only when digits follow it; "2em" ends after the 2 and leaves "em"
    // unread.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        size_t exponentDigits = exponent;
        while (exponentDigits < text.size() && text[exponentDigits] >= '0' && text[exponentDigits] <= '9') {
            ++exponentDigits;
        }
        if (exponentDigits > exponent) {
            end = exponentDigits;
        }
    }
    if (out != nullptr) {
        size_t first = pos;
        // from_chars accepts a leading minus but not a plus.
        if (text[first] == '+') {
            ++first;
        }
        double value = 0;
        std::from_chars(text.data() + first, text.data() + end, value);
        *out = value;
    }
    return end;
}

// Reads `text` against a scanf pattern of literal characters and the conversions %d and %f (%lf): a
// conversion skips white space first, a literal must match exactly. Stops at the first mismatch; the
// outputs not reached keep their values. Answers the number of conversions made.
int scanPattern(std::string_view text, std::string_view pattern, std::initializer_list<double*> outputs) {
    auto output = outputs.begin();
    size_t pos = 0;
    int made = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        // White space before a literal stops the scan: "rgb(1 ,2,3)" makes one conversion, while
        // "rgb(1, 2,3)" makes three.
        if (pattern[p] != '%') {
            if (pos >= text.size() || text[pos] != pattern[p]) {
                return made;
            }
            ++pos;
            continue;
        }
        ++p;
        if (p < pattern.size() && pattern[p] == 'l') {
            ++p;
        }
        if (p >= pattern.size() || output == outputs.end()) {
            return made;
        }
        if (pattern[p] == 'd') {
            long long value = 0;
            size_t end = scanInteger(text, pos, &value);
            if (end == std::string_view::npos) {
                return made;
            }
            value = std::clamp<long long>(value, INT_MIN, INT_MAX);
            **output = static_cast<double>(value);
            pos = end;
        } else {
            double value = 0;
            size_t end = scanDecimal(text, pos, &value);
            if (end == std::string_view::npos) {
                return made;
            }
            **output = value;
            pos = end;
        }
        ++output;
        ++made;
    }
    return made;
}

// Hexadecimal digits after white space and an optional "0x", as one unsigned 32-bit number; an overflow
// gives the largest number, no digits 0.
uint32_t scanHex(std::string_view text) {
    size_t pos = skipSpace(text, 0);
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
    }
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // Capping at 2^32 after each digit keeps the product far inside 64 bits and still marks
        // the overflow, as the next digit can only reach the cap again. The nine digits
        // "123456789" come out as 0xffffffff.
        value = std::min<uint64_t>(value * 16 + digit, UINT32_MAX + 1ull);
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// ---- Process-wide state ----

struct ConvertState {
    // Does its own synchronising, so the mutex below guards only the parser.
    VLColorCache colorCache;
    std::mutex shadowMutex;
    VLConvert::BoxShadowParser shadowParser;
};

// One state for the process, built on the first call; if threads race there, one builds it and the
// others wait.
ConvertState& state() {
    static platform::Immortal<ConvertState> instance;
    return instance.get();
}

constexpr std::string_view kSafeAreaPrefix = "env(safe-area-inset-";

double versionNumber(const std::string& version) {
    double major = 0;
    double minor = 0;
    scanPattern(version, "%d.%d", {&major, &minor});
    return major + minor / 100;
}

// The converter as the runtime reaches it.
class VLConvertRuntimeAdapter : public VLConvertInterface {
public:
    double CGFloat(const Value& value) override { return VLConvert::CGFloat(value); }
    int64_t NSInteger(const Value& value) override { return VLConvert::NSInteger(value); }
    int VLVisibility(const Value& value) override { return static_cast<int>(VLConvert::VLVisibility(value)); }
    int gradientType(const Value& value) override { return static_cast<int>(VLConvert::gradientType(value)); }
    Value UIColor(const Value& value) override {
        std::optional<platform::Color> color = VLConvert::UIColor(value);
        // The colour is copied to shared storage because the optional ends with this call; no
        // colour gives a default Value.
        return color ? Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : Value();
    }
};

// Looks a text up in a small table by exact, case-sensitive comparison; a value that isn't a
// string gives the fallback without a search. Result is deduced from both the table and the
// fallback, so the two must have the same type, which is why the uint64_t tables cast their
// fallback.
template <typename Result, size_t N>
Result keyword(const Value& value, const std::pair<std::string_view, Result> (&table)[N], Result fallback) {
    if (!value.isString()) {
        return fallback;
    }
    for (const auto& [name, result] : table) {
        if (value.string() == name) {
            return result;
        }
    }
    return fallback;
}

} // namespace

// ---- Scalars ----

uint64_t VLConvert::uint64_t_(const Value& value) {
    // Reads leading digits only: "12abc" gives 12, "-5" gives 0 because no sign is accepted, and a
    // number too large gives UINT64_MAX. The other scalar conversions come here for values that
    // are neither numbers nor strings, which are read through their description.
    const std::string text = value.isString() ? value.string() : value.description();
    size_t pos = skipSpace(text, 0);
    uint64_t result = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        if (result > (UINT64_MAX - digit) / 10) {
            return UINT64_MAX;
        }
        result = result * 10 + digit;
    }
    return result;
}

bool VLConvert::BOOL(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return value.boolValue();
    }
    return uint64_t_(value) != 0;
}

// Clamps a number, so 3000000000 gives 2147483647; short_ and the unsigned conversions keep the
// low bits instead.
int32_t VLConvert::int_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<int32_t>(std::clamp<int64_t>(value.integerValue(), INT32_MIN, INT32_MAX));
    }
    return static_cast<int32_t>(uint64_t_(value));
}

// Keeps the low 16 bits: 70000 gives 4464.
int16_t VLConvert::short_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<int16_t>(value.integerValue());
    }
    return static_cast<int16_t>(uint64_t_(value));
}

int64_t VLConvert::int64_t_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return value.integerValue();
    }
    return static_cast<int64_t>(uint64_t_(value));
}

// Keeps the low 8 bits, so 300 gives 44 and -1 gives 255; the step over 16 bits doesn't change
// them.
uint8_t VLConvert::uint8_t_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<uint8_t>(static_cast<uint16_t>(value.integerValue()));
    }
    return static_cast<uint8_t>(uint64_t_(value));
}

uint16_t VLConvert::uint16_t_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<uint16_t>(static_cast<uint32_t>(value.integerValue()));
    }
    return static_cast<uint16_t>(uint64_t_(value));
}

// A negative number wraps: -1 gives 4294967295.
uint32_t VLConvert::uint32_t_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<uint32_t>(static_cast<uint64_t>(value.integerValue()));
    }
    return static_cast<uint32_t>(uint64_t_(value));
}

float VLConvert::float_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<float>(value.doubleValue());
    }
    return static_cast<float>(uint64_t_(value));
}

double VLConvert::double_(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return value.doubleValue();
    }
    return static_cast<double>(uint64_t_(value));
}

int64_t VLConvert::NSInteger(const Value& value) {
    return int64_t_(value);
}

uint64_t VLConvert::NSUInteger(const Value& value) {
    if (value.isNumber() || value.isString()) {
        return static_cast<uint64_t>(value.integerValue());
    }
    return uint64_t_(value);
}

// ---- Lengths ----

namespace {

// The text with its unit cut, or the safe-area inset it names (`inset` set).
std::string_view lengthText(std::string_view text, std::optional<double>& inset) {
    // Cuts one unit at most. The result is a view into the caller's text, which has to outlive it.
    if (endsWith(text, "px") || endsWith(text, "vl")) {
        text.remove_suffix(2);
    }
    // The side lies between the prefix and the closing bracket: "env(safe-area-inset-top)" asks
    // for "top". Cutting the unit first lets the same text with "px" behind it match too.
    if (text.starts_with(kSafeAreaPrefix) && endsWith(text, ")")) {
        const size_t close = text.rfind(')');
        inset = VLConvert::safeAreaInset(text.substr(kSafeAreaPrefix.size(), close - kSafeAreaPrefix.size()));
    }
    return text;
}

// True for lengths the scale factor must not touch. It needs the original value, as the number
// CGFloat returns no longer shows the unit.
bool isPointText(const Value& value) {
    return value.isString() && (endsWith(value.string(), "vl") || value.string().starts_with(kSafeAreaPrefix));
}

} // namespace

// A text's unit is dropped, not converted: "12px" and "12vl" give the same number, and callers
// that scale have to test the unit themselves.
double VLConvert::CGFloat(const Value& value) {
    if (!value.isString()) {
        return double_(value);
    }
    std::optional<double> inset;
    std::string_view text = lengthText(value.string(), inset);
    if (inset) {
        return *inset;
    }
    return Value(text).doubleValue();
}

// Marks a text without a number, such as "", "auto" or "px", as NaN, where a 0 would read as a
// real length.
double VLConvert::flexCGFloat(const Value& value) {
    if (!value.isString()) {
        return double_(value);
    }
    if (value.string().empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::optional<double> inset;
    std::string_view text = lengthText(value.string(), inset);
    if (inset) {
        return *inset;
    }
    if (!checkStringIsRealNum(text)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return Value(text).doubleValue();
}

// Tries an integer first and goes on with a decimal where it stopped: for "12.5" the integer takes
// "12" and the decimal ".5". Text left over after that makes the answer false, as in "12abc".
bool VLConvert::checkStringIsRealNum(std::string_view text) {
    // The scanner skips white space before each read and counts trailing white space as the end.
    auto atEnd = [&](size_t pos) { return skipSpace(text, pos) == text.size(); };
    size_t pos = 0;
    const size_t integerEnd = scanInteger(text, 0, nullptr);
    if (integerEnd != std::string_view::npos) {
        if (atEnd(integerEnd)) {
            return true;
        }
        pos = integerEnd;
    }
    const size_t decimalEnd = scanDecimal(text, pos, nullptr);
    return decimalEnd != std::string_view::npos && atEnd(decimalEnd);
}

double VLConvert::safeAreaInset(std::string_view side) {
    // The order has to match the array of insets below, as one index serves both.
    static constexpr std::string_view kSides[] = {"top", "right", "bottom", "left"};
    size_t index = 0;
    while (index < std::size(kSides) && kSides[index] != side) {
        ++index;
    }
    if (index == std::size(kSides)) {
        return 0;
    }
    if (versionNumber(platform::Device::current().systemVersion()) < 11) {
        return 0;
    }
    // The main thread reads the top page's root view at once; other threads take what the main thread
    // last published for that page, so no thread ever waits here for the main thread.
    platform::EdgeInsets insets;
    if (auto instance = VLSDKEngine::topInstance()) {
        if (platform::Thread::isMainThread()) {
            if (auto root = instance->rootView()) {
                insets = root->safeAreaInsets();
            }
        } else {
            insets = VLPageSafeArea::insetsOf(instance->instanceId());
        }
    }
    const double sides[4] = {insets.top, insets.right, insets.bottom, insets.left};
    return sides[index];
}

// With a factor of 0.5, "750px" gives 375, while "20vl" stays 20 and a safe-area inset stays as
// measured.
double VLConvert::VLPixelType(const Value& value, double scaleFactor) {
    const double points = CGFloat(value);
    return isPointText(value) ? points : points * scaleFactor;
}

// NaN from flexCGFloat stays NaN through the multiplication, so a missing number survives the
// scaling.
double VLConvert::VLFlexPixelType(const Value& value, double scaleFactor) {
    const double points = flexCGFloat(value);
    return isPointText(value) ? points : points * scaleFactor;
}

// The factor of 1 leaves both kinds of length alone, so the screen factor then applies to "vl" and
// safe-area texts too.
double VLConvert::VLPixelType(const Value& value) {
    return VLPixelType(value, 1) * VLScreenResizeRadio();
}

// The leading :: names the type, since inside the class the plain name is this method. The number
// and the type are read separately from the same text, and the factor applies whatever the type
// is. Only nil gives no length.
std::optional<::VLLength> VLConvert::VLLength(const Value& value, bool isFloat, double scaleFactor) {
    if (value.isNil()) {
        return std::nullopt;
    }
    ::VLLength::Type type = ::VLLength::kFixed;
    if (value.isString()) {
        const std::string& text = value.string();
        if (text == "auto") {
            type = ::VLLength::kAuto;
        } else if (text == "normal") {
            type = ::VLLength::kNormal;
        } else if (endsWith(text, "%")) {
            type = ::VLLength::kPercent;
        }
    }
    if (isFloat) {
        return ::VLLength::lengthWithFloat(static_cast<float>(float_(value) * scaleFactor), type);
    }
    // Scales after the conversion to an integer and cuts toward zero: 5 at 0.5 gives 2, and -5
    // gives -2. The clamp comes before the cast because casting a double outside the range of
    // int32_t is undefined.
    const double scaled = std::trunc(static_cast<double>(int_(value)) * scaleFactor);
    return ::VLLength::lengthWithInt(static_cast<int32_t>(std::clamp<double>(scaled, INT32_MIN, INT32_MAX)), type);
}

// ---- Text ----

std::optional<std::string> VLConvert::NSString(const Value& value) {
    if (value.isString()) {
        return value.string();
    }
    if (value.isNumber()) {
        return value.stringValue();
    }
    // Nil gives no text silently; the kinds that remain after it are logged as conversion errors.
    if (value.isNil()) {
        return std::nullopt;
    }
    VL_LOG_ERROR("Convert Error:%@ can not be converted to string", value);
    return std::nullopt;
}

// ---- Colours ----

std::optional<platform::Color> VLConvert::parseColor(const Value& value) {
    // Only nil and null give no colour; anything else gives one, and what isn't recognised stays
    // opaque white because of the defaults below.
    if (value.isNil() || value.isNull()) {
        return std::nullopt;
    }
    double red = 1, green = 1, blue = 1, alpha = 1;
    if (value.isString()) {
        std::string_view text = value.string();
        // A name is swapped for its colour text and then takes the same path as a written one.
        if (std::string_view named = VLColorTextForName(text); !named.empty()) {
            text = named;
        }
        // Declared out here because text becomes a view of it and is read further down; "#f80"
        // turns into "#ff8800".
        std::string doubled;
        if (text.size() == 4 && text[0] == '#') {
            doubled = {'#', text[1], text[1], text[2], text[2], text[3], text[3]};
            text = doubled;
        }
        // Eight digits put alpha first: "#80ff0000" is red at alpha 128/255, about 0.5.
        if (text.size() == 9 && text[0] == '#') {
            const uint32_t argb = scanHex(text.substr(1));
            alpha = ((argb >> 24) & 0xff) / 255.0;
            red = ((argb >> 16) & 0xff) / 255.0;
            green = ((argb >> 8) & 0xff) / 255.0;
            blue = (argb & 0xff) / 255.0;
        } else if (!text.empty() && text[0] == '#') {
            // Alpha stays 1 here. Fewer than six digits fill the number from the right, so "#ff"
            // is pure blue.
            const uint32_t rgb = scanHex(text.substr(1));
            red = ((rgb >> 16) & 0xff) / 255.0;
            green = ((rgb >> 8) & 0xff) / 255.0;
            blue = (rgb & 0xff) / 255.0;
        } else if (text.starts_with("rgb(")) {
            double r = 0, g = 0, b = 0;
            // Channels the scan doesn't reach stay 0, so "rgb(255,128" gives 255, 128 and 0.
            // Values aren't clamped here.
            scanPattern(text, "rgb(%d,%d,%d)", {&r, &g, &b});
            red = r / 255, green = g / 255, blue = b / 255;
        } else if (text.starts_with("rgba(")) {
            double r = 0, g = 0, b = 0, a = 1;
            scanPattern(text, "rgba(%d,%d,%d,%lf)", {&r, &g, &b, &a});
            red = r / 255, green = g / 255, blue = b / 255, alpha = a;
        }
    } else if (value.isNumber()) {
        // Only the low 24 bits count and alpha stays 1: 16711680 is 0xff0000, so pure red.
        const uint64_t rgb = NSUInteger(value);
        red = ((rgb >> 16) & 0xff) / 255.0;
        green = ((rgb >> 8) & 0xff) / 255.0;
        blue = (rgb & 0xff) / 255.0;
    }
    return platform::Color::rgba(red, green, blue, alpha);
}

// Looks in the cache first, parses on a miss and stores the result. Nil and null are turned away
// before either, so they never take an entry.
std::optional<platform::Color> VLConvert::UIColor(const Value& value) {
    if (value.isNil() || value.isNull()) {
        return std::nullopt;
    }
    VLColorCache& cache = state().colorCache;
    // Texts and numbers are kept under their own kind; other values are never read as anything but white.
    std::optional<VLColorCache::KeyKind> kind;
    std::string_view bytes;
    // Declared outside the branch because bytes points into it until the store at the end.
    uint64_t number = 0;
    if (value.isString()) {
        kind = VLColorCache::KeyKind::Text;
        bytes = value.string();
    } else if (value.isNumber()) {
        kind = VLColorCache::KeyKind::Number;
        number = NSUInteger(value);
        // The eight bytes are taken as they lie in memory, which is enough for a key that stays
        // within the process. Numbers equal after NSUInteger share an entry, and parseColor gives
        // them the same colour.
        bytes = std::string_view(reinterpret_cast<const char*>(&number), sizeof(number));
    }
    if (kind) {
        if (std::optional<platform::Color> cached = cache.find(*kind, bytes)) {
            return cached;
        }
    }
    std::optional<platform::Color> color = parseColor(value);
    if (kind && color) {
        cache.store(*kind, bytes, *color);
    }
    return color;
}

std::optional<platform::Color> VLConvert::CGColor(const Value& value) {
    return UIColor(value);
}

// Alpha is dropped. The clamp to 0..255 keeps each channel at two digits, so the text and its
// ending zero fill the eight bytes exactly; 0.5 becomes 127.5, rounds to 128 and prints as "80".
std::string VLConvert::HexWithColor(const platform::Color& color) {
    const std::array<double, 4> rgba = color.rgba();
    char text[8];
    auto channel = [](double unit) {
        const double scaled = std::round(unit * 255);
        // NaN is sorted out first, as clamp would let it through and casting it to an integer is
        // undefined.
        return static_cast<unsigned>(std::isnan(scaled) ? 0 : std::clamp(scaled, 0.0, 255.0));
    };
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", channel(rgba[0]), channel(rgba[1]), channel(rgba[2]));
    return text;
}

// ---- Keywords ----

VLBorderStyleType VLConvert::VLBorderStyle(const Value& value) {
    static constexpr std::pair<std::string_view, VLBorderStyleType> kTable[] = {{"solid", VLBorderStyleType::Solid},
                                                                                {"dotted", VLBorderStyleType::Dotted},
                                                                                {"dashed", VLBorderStyleType::Dashed}};
    return keyword(value, kTable, VLBorderStyleType::Solid);
}

bool VLConvert::VLClipType(const Value& value) {
    static constexpr std::pair<std::string_view, bool> kTable[] = {{"visible", false}, {"hidden", true}};
    return keyword(value, kTable, false);
}

VLPositionTypeKind VLConvert::VLPositionType(const Value& value) {
    static constexpr std::pair<std::string_view, VLPositionTypeKind> kTable[] = {
        {"relative", VLPositionTypeKind::Relative},
        {"absolute", VLPositionTypeKind::Absolute},
        {"sticky", VLPositionTypeKind::Sticky},
        {"fixed", VLPositionTypeKind::Fixed}};
    return keyword(value, kTable, VLPositionTypeKind::Relative);
}

VLTextAlignment VLConvert::NSTextAlignment(const Value& value) {
    static constexpr std::pair<std::string_view, VLTextAlignment> kTable[] = {
        {"left", VLTextAlignment::Left}, {"center", VLTextAlignment::Center}, {"right", VLTextAlignment::Right}};
    return keyword(value, kTable, VLTextAlignment::Natural);
}

VLReturnKeyType VLConvert::UIReturnKeyType(const Value& value) {
    // "defalut" is the keyword pages have always sent; "default" reaches the same key through the default.
    static constexpr std::pair<std::string_view, VLReturnKeyType> kTable[] = {
        {"defalut", VLReturnKeyType::Default}, {"go", VLReturnKeyType::Go},     {"next", VLReturnKeyType::Next},
        {"search", VLReturnKeyType::Search},   {"send", VLReturnKeyType::Send}, {"done", VLReturnKeyType::Done}};
    return keyword(value, kTable, VLReturnKeyType::Default);
}

VLTextStyleType VLConvert::VLTextStyle(const Value& value) {
    static constexpr std::pair<std::string_view, VLTextStyleType> kTable[] = {{"normal", VLTextStyleType::Normal},
                                                                              {"italic", VLTextStyleType::Italic}};
    return keyword(value, kTable, VLTextStyleType::Normal);
}

// Goes through NSString first so that the number 700 finds the entry "700"; the table lookup alone
// would reject it as no string. Values NSString can't convert get the regular weight.
double VLConvert::VLTextWeight(const Value& value) {
    using platform::Font;
    static constexpr std::pair<std::string_view, double> kTable[] = {
        {"normal", Font::kWeightRegular}, {"400", Font::kWeightRegular},    {"bold", Font::kWeightBold},
        {"700", Font::kWeightBold},       {"100", Font::kWeightUltraLight}, {"200", Font::kWeightThin},
        {"300", Font::kWeightLight},      {"500", Font::kWeightMedium},     {"600", Font::kWeightSemibold},
        {"800", Font::kWeightHeavy},      {"900", Font::kWeightBlack}};
    std::optional<std::string> text = NSString(value);
    return text ? keyword(Value(*text), kTable, Font::kWeightRegular) : Font::kWeightRegular;
}

VLTextDecorationType VLConvert::VLTextDecoration(const Value& value) {
    static constexpr std::pair<std::string_view, VLTextDecorationType> kTable[] = {
        {"none", VLTextDecorationType::None},
        {"underline", VLTextDecorationType::Underline},
        {"line-through", VLTextDecorationType::LineThrough}};
    return keyword(value, kTable, VLTextDecorationType::None);
}

VLViewContentMode VLConvert::UIViewContentMode(const Value& value) {
    static constexpr std::pair<std::string_view, VLViewContentMode> kTable[] = {
        {"cover", VLViewContentMode::ScaleAspectFill},
        {"contain", VLViewContentMode::ScaleAspectFit},
        {"stretch", VLViewContentMode::ScaleToFill}};
    return keyword(value, kTable, VLViewContentMode::ScaleToFill);
}

// An unknown word gives Unspecified, which is kept apart from the keyword "normal".
VLImageQualityType VLConvert::VLImageQuality(const Value& value) {
    static constexpr std::pair<std::string_view, VLImageQualityType> kTable[] = {
        {"original", VLImageQualityType::Original},
        {"low", VLImageQualityType::Low},
        {"normal", VLImageQualityType::Normal},
        {"high", VLImageQualityType::High}};
    return keyword(value, kTable, VLImageQualityType::Unspecified);
}

VLImageSharpType VLConvert::VLImageSharp(const Value& value) {
    static constexpr std::pair<std::string_view, VLImageSharpType> kTable[] = {
        {"sharpen", VLImageSharpType::Sharpen}, {"unsharpen", VLImageSharpType::Unsharpen}};
    return keyword(value, kTable, VLImageSharpType::Unsharpen);
}

VLScrollDirectionType VLConvert::VLScrollDirection(const Value& value) {
    static constexpr std::pair<std::string_view, VLScrollDirectionType> kTable[] = {
        {"none", VLScrollDirectionType::None},
        {"vertical", VLScrollDirectionType::Vertical},
        {"horizontal", VLScrollDirectionType::Horizontal}};
    return keyword(value, kTable, VLScrollDirectionType::Vertical);
}

// The word "default" gives Fade, but a missing or unknown word gives None, so the two aren't the
// same.
VLTableViewRowAnimation VLConvert::UITableViewRowAnimation(const Value& value) {
    static constexpr std::pair<std::string_view, VLTableViewRowAnimation> kTable[] = {
        {"none", VLTableViewRowAnimation::None}, {"default", VLTableViewRowAnimation::Fade}};
    return keyword(value, kTable, VLTableViewRowAnimation::None);
}

VLVisibilityType VLConvert::VLVisibility(const Value& value) {
    static constexpr std::pair<std::string_view, VLVisibilityType> kTable[] = {{"visible", VLVisibilityType::Visible},
                                                                               {"hidden", VLVisibilityType::Hidden}};
    return keyword(value, kTable, VLVisibilityType::Visible);
}

// The four sides but only two of the corners have a word; another corner, such as "tobottomleft",
// falls back to ToRight.
VLGradientType VLConvert::gradientType(const Value& value) {
    static constexpr std::pair<std::string_view, VLGradientType> kTable[] = {
        {"totop", VLGradientType::ToTop},         {"tobottom", VLGradientType::ToBottom},
        {"toleft", VLGradientType::ToLeft},       {"toright", VLGradientType::ToRight},
        {"totopleft", VLGradientType::ToTopLeft}, {"tobottomright", VLGradientType::ToBottomRight}};
    return keyword(value, kTable, VLGradientType::ToRight);
}

// The whole text is compared, so it names one trait; two words in one text match no entry and give
// None.
uint64_t VLConvert::VLUIAccessibilityTraits(const Value& value) {
    static constexpr std::pair<std::string_view, uint64_t> kTable[] = {
        {"button", VLAccessibilityTraitButton},
        {"link", VLAccessibilityTraitLink},
        {"img", VLAccessibilityTraitImage},
        {"search", VLAccessibilityTraitSearchField},
        {"frequentUpdates", VLAccessibilityTraitUpdatesFrequently},
        {"startsMedia", VLAccessibilityTraitStartsMediaSession},
        {"allowsDirectInteraction", VLAccessibilityTraitAllowsDirectInteraction},
        {"summary", VLAccessibilityTraitSummaryElement},
        {"header", VLAccessibilityTraitHeader},
        {"keyboardKey", VLAccessibilityTraitKeyboardKey},
        {"disabled", VLAccessibilityTraitNotEnabled},
        {"playSound", VLAccessibilityTraitPlaysSound},
        {"selected", VLAccessibilityTraitSelected},
        {"pageTurn", VLAccessibilityTraitCausesPageTurn},
        {"text", VLAccessibilityTraitStaticText}};
    // Answered ahead of the table because its result depends on the system version, while the
    // table is fixed at compile time.
    if (value.isString() && value.string() == "tab") {
        // The tab-bar trait exists from system version 10.0 on.
        return versionNumber(platform::Device::current().systemVersion()) >= 10 ? VLAccessibilityTraitTabBar
                                                                                : VLAccessibilityTraitNone;
    }
    return keyword(value, kTable, static_cast<uint64_t>(VLAccessibilityTraitNone));
}

// ---- Timing functions ----

uint64_t VLConvert::UIViewAnimationTimingFunction(const Value& value) {
    static constexpr std::pair<std::string_view, uint64_t> kTable[] = {{"ease-in", VLViewAnimationCurveEaseIn},
                                                                       {"ease-out", VLViewAnimationCurveEaseOut},
                                                                       {"ease-in-out", VLViewAnimationCurveEaseInOut},
                                                                       {"linear", VLViewAnimationCurveLinear}};
    // The words "ease" and "cubic-bezier(...)" aren't in this table and end as ease-in-out;
    // CAMediaTimingFunction below handles both.
    return keyword(value, kTable, static_cast<uint64_t>(VLViewAnimationCurveEaseInOut));
}

// Gives none only for a value that isn't a string; an unknown text gives the linear curve, unlike
// the ease-in-out fallback above.
std::optional<platform::MediaTimingFunction> VLConvert::CAMediaTimingFunction(const Value& value) {
    using platform::MediaTimingFunction;
    if (!value.isString()) {
        return std::nullopt;
    }
    const std::string& text = value.string();
    static const std::pair<std::string_view, const std::string*> kNamed[] = {
        {"ease-in", &MediaTimingFunction::kEaseIn},
        {"ease-out", &MediaTimingFunction::kEaseOut},
        {"ease-in-out", &MediaTimingFunction::kEaseInEaseOut},
        {"linear", &MediaTimingFunction::kLinear},
        {"ease", &MediaTimingFunction::kDefault}};
    for (const auto& [name, platformName] : kNamed) {
        if (text == name) {
            return MediaTimingFunction::named(*platformName);
        }
    }
    if (text.starts_with("cubic-bezier")) {
        // Control points the scan doesn't reach stay 0: "cubic-bezier(0.4,0.2" gives 0.4, 0.2, 0
        // and 0.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        scanPattern(text, "cubic-bezier(%f,%f,%f,%f)", {&x1, &y1, &x2, &y2});
        return MediaTimingFunction::withControlPoints(x1, y1, x2, y2);
    }
    return MediaTimingFunction::linear();
}

// ---- Box shadows ----

void VLConvert::setBoxShadowParser(BoxShadowParser parser) {
    // Pairs with the copy made under the same lock in VLBoxShadow, so a parser is never read while
    // it is being replaced.
    std::lock_guard<std::mutex> guard(state().shadowMutex);
    state().shadowParser = std::move(parser);
}

std::shared_ptr<::VLBoxShadow> VLConvert::VLBoxShadow(const Value& value, double scaleFactor) {
    // A nil value leaves this empty and still goes to the parser, which decides what an empty text
    // means; only kinds that are neither text, number nor nil are logged and answered with null
    // here.
    std::string text;
    if (value.isString()) {
        text = value.string();
    } else if (value.isNumber()) {
        text = value.stringValue();
    } else if (!value.isNil()) {
        VL_LOG_ERROR("Convert Error:%@ can not be converted to boxshadow type", value);
        return nullptr;
    }
    BoxShadowParser parser;
    {
        // Copies the parser and releases the lock before calling it, so a parser that installs
        // another one doesn't wait on a mutex its own thread holds, and parsing in one thread
        // doesn't hold up another.
        std::lock_guard<std::mutex> guard(state().shadowMutex);
        parser = state().shadowParser;
    }
    // Without a parser of its own (tests install one) the text goes to the box-shadow parser.
    return parser ? parser(text, scaleFactor) : ::VLBoxShadow::getBoxShadowFromString(text, scaleFactor);
}

// ---- Installation ----

void VLConvert::installIntoRuntime() {
    // The adapter has no state of its own and forwards to the conversions above, so installing a
    // second one changes no result.
    VLConvertInterface::setShared(std::make_shared<VLConvertRuntimeAdapter>());
}

void VLConvert::resetForTesting() {
    state().colorCache.clear();
    // An empty parser sends texts back to the built-in one; the adapter in the runtime stays
    // installed.
    setBoxShadowParser(nullptr);
}
