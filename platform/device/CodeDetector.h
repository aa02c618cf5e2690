#pragma once
// The QR detector for still pictures (the platform's feature detector of QR codes at high accuracy):
// the message texts of every QR code in a picture, searched thoroughly. Any thread.

#include "platform/graphics/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class CodeDetector {
public:
    // The messages of the QR codes found, in the order found; none for no picture or one without pixels.
    // Bar codes are not looked for.
    static std::vector<std::string> messages(const std::shared_ptr<const Image>& image);
};

} // namespace platform
