/*
 * Turns numbers into text and hex digits into values, depending on no locale.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>

namespace platform {

std::string formatInteger(int64_t value) {
    return std::to_string(value);
}

std::string formatDouble(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // The integer path below would lose the sign of negative zero.
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    // Below 1e15 a whole double converts to int64_t exactly; 100000.0 gives "100000" where
    // to_chars would give "1e+05".
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        return std::to_string(static_cast<int64_t>(value));
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace platform
