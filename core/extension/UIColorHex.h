#pragma once
// Colours from hexadecimal texts ("#RRGGBB", "0XRRGGBB" or bare digits, any case) and back, as the
// containers and their widgets write colours in stage parameters and drawings.

#include "platform/graphics/Color.h"

#include <string>

class UIColorHex {
public:
    // Six hexadecimal digits after trimming blanks and an optional "0X" or "#"; any other text gives the
    // clear colour. A pair that is not hexadecimal counts 0.
    static platform::Color colorWithHexString(const std::string& text, double alpha);
    static platform::Color colorWithHexString(const std::string& text) { return colorWithHexString(text, 1); }
    // "#" and six upper-case digits of the colour's red, green and blue, each rounded from 0…255.
    static std::string hexStringFromColor(const platform::Color& color);
};
