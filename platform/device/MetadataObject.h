#pragma once
// One code a capture session's metadata output found in a frame: its symbology and its message.

#include "platform/device/CodeScanner.h"

#include <string>

namespace platform {

struct MetadataObject {
    CodeSymbology type;
    // The message as UTF-8 text.
    std::string stringValue;
};

} // namespace platform
