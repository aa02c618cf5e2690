/*
 * Holds one replaceable converter and runs buffers through it.
 */
#include "engine/core/page/VsonText.h"

namespace VellCore {

namespace {

VsonToJsonText& converter() {
    static VsonToJsonText installed;
    return installed;
}

} // namespace

void SetVsonToJsonText(VsonToJsonText value) {
    converter() = std::move(value);
}

std::string ConvertVsonToJsonText(const char* data, int length) {
    // Calling an empty std::function would throw, so a missing converter yields an empty text
    // instead.
    if (data == nullptr || !converter()) {
        return std::string();
    }
    return converter()(data, length);
}

} // namespace VellCore
