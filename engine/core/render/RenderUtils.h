// Text helpers of the render objects: the stream form of numbers the core writes into styles and
// attributes, and the number readers for page values.
#pragma once

#include <cstdint>
#include <string>

namespace VellCore {

// Standard stream formatting: floats with six significant digits and no trailing zeros.
std::string to_string(int value);
std::string to_string(float value);
std::string to_string(const std::string& value);

// The whole text read as a decimal number; false when it is empty or characters are left over.
bool ReadWholeFloat(const std::string& text, float& out);

} // namespace VellCore
