/*
 * Turns a hexadecimal text into a colour in steps that depend on their order: trim, upper-case,
 * strip the prefix, check the length, then read three pairs of digits. The way back scales each
 * component to 255 and prints two digits for it.
 */
#include "core/extension/UIColorHex.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A pair of hexadecimal digits; a pair that does not start with a digit reads 0, as the platform's
// scanner stops at the first character it cannot take.
unsigned readPair(const std::string& pair) {
    unsigned value = 0;
    for (char c : pair) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // "1A" gives 1, then 1 * 16 + 10 = 26; "1G" stops at the G and stays 1.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

} // namespace

platform::Color UIColorHex::colorWithHexString(const std::string& text, double alpha) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && isBlank(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::string digits = text.substr(begin, end - begin);
    for (char& c : digits) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Counted with the prefix still on: "#12345" passes here with six characters and fails the
    // check below with five digits.
    if (digits.size() < 6) {
        return platform::Color::clear();
    }
    if (digits.starts_with("0X")) {
        digits.erase(0, 2);
    }
    if (digits.starts_with("#")) {
        digits.erase(0, 1);
    }
    if (digits.size() != 6) {
        return platform::Color::clear();
    }
    return platform::Color::rgba(readPair(digits.substr(0, 2)) / 255.0, readPair(digits.substr(2, 2)) / 255.0,
                                 readPair(digits.substr(4, 2)) / 255.0, alpha);
}

std::string UIColorHex::hexStringFromColor(const platform::Color& color) {
    auto rgba = color.rgba();
    // Exactly seven characters and the terminator, which holds for components from 0 to 1; 0.5
    // gives 127.5, rounded to 128 and printed as "80".
    char out[8];
    std::snprintf(out, sizeof out, "#%02lX%02lX%02lX", std::lround(rgba[0] * 255), std::lround(rgba[1] * 255),
                  std::lround(rgba[2] * 255));
    return out;
}
