/*
 * Formats values through a string stream and reads a float back when the number fills the text to
 * its end.
 */
#include "engine/core/render/RenderUtils.h"

#include <cstdlib>
#include <sstream>

namespace VellCore {

std::string to_string(int value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string to_string(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string to_string(const std::string& value) {
    return value;
}

bool ReadWholeFloat(const std::string& text, float& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it cannot use: "12px" stops after "12" and fails,
    // leaving out untouched.
    if (end == text.c_str() || end != text.c_str() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

} // namespace VellCore
