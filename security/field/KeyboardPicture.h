#pragma once
// The keyboards' pictures, decoded from their embedded Base64 texts (OCBase64, then the platform's
// image decoder) every time a view is given one: nothing is cached. A text that does not decode gives
// no picture, so the view stays empty, and one log line naming the picture.
#include <memory>
#include <string_view>

#include "security/field/FieldAssets.h"

namespace platform {
class Image;
}

class KeyboardPicture {
public:
    static std::shared_ptr<const platform::Image> make(fieldassets::Picture picture);
    static std::shared_ptr<const platform::Image> decode(const char* base64, std::string_view name);
};
