#pragma once
// Code images as the platform's code generators make them: grey pictures (scale 1) with one pixel per
// module, dark modules 0 and light ones 255. QR codes come from libqrencode with a quiet zone of one
// module on every side; Code 128 is our own, in sets B and C, with no quiet space and bars 32 pixels high.

#include "platform/graphics/Image.h"

#include <memory>
#include <string>

namespace platform {

class CodeImage {
public:
    enum class QRLevel { L, M, Q, H };
    static constexpr int kQRQuietZone = 1;
    static constexpr int kCode128BarHeight = 32;

    // The QR code of the text's bytes (the encoder picks numeric, alphanumeric and 8-bit segments, never
    // Kanji) at the smallest version that holds them. None for an empty text or one too long for a code.
    static std::shared_ptr<const Image> qr(const std::string& text, QRLevel level = QRLevel::Q);
    // The Code 128 symbol of the text: the shortest sequence of set B characters and set C digit pairs
    // (chosen by the symbology's rules for minimal length), its checksum (start value plus each value
    // times its position, modulo 103) and the stop pattern.
    // None for an empty text or one with a character neither set can encode (only ASCII 32–127 can).
    static std::shared_ptr<const Image> code128(const std::string& text);
};

} // namespace platform
