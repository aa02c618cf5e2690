#pragma once
// Number texts shared by descriptions and the JSON writer: integers in decimal, doubles in their shortest
// form that reads back to the same double, without a trailing ".0" for whole numbers.

#include <cstdint>
#include <string>

namespace platform {

std::string formatInteger(int64_t value);
// NaN and infinities give "nan", "inf" and "-inf"; the JSON writer refuses them before it gets here.
std::string formatDouble(double value);
// The value of a hexadecimal digit in either case, or -1 for any other character.
int hexDigitValue(char c);

} // namespace platform
