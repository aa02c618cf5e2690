/*
 * Turns an embedded Base64 text into a shared image in two steps, text to bytes and bytes to
 * image, and lets a failure of either end in the same empty pointer and log line.
 */
#include "security/field/KeyboardPicture.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "security/field/OCBase64.h"
#include "security/field/SecureFieldLog.h"

std::shared_ptr<const platform::Image> KeyboardPicture::make(fieldassets::Picture picture) {
    return decode(fieldassets::picture(picture), fieldassets::pictureName(picture));
}

std::shared_ptr<const platform::Image> KeyboardPicture::decode(const char* base64, std::string_view name) {
    std::shared_ptr<const platform::Image> image;
    // Must come first: a string_view cannot be built from a null pointer.
    if (base64 != nullptr) {
        if (std::optional<std::vector<uint8_t>> png = OCBase64::decode(std::string_view(base64))) {
            image = platform::Image::decode(*png);
        }
    }
    if (!image) {
        SecureFieldLog::error("The keyboard picture \"" + std::string(name) +
                              "\" could not be decoded; its view stays empty.");
    }
    return image;
}
