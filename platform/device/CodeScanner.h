#pragma once
// Reading codes from pictures on zxing-cpp: a picture of any scale and pixel format is turned into grey
// bytes (transparent pixels read as white paper) and searched for the symbologies asked for, inside a
// region of it when one is given. Codes of other symbologies are never reported. Any thread.

#include "platform/graphics/Image.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

#include <array>
#include <string>
#include <vector>

namespace platform {

// The symbologies the platform's readers are asked for.
enum class CodeSymbology {
    QR,      // QR code
    Code128, // Code 128 bar code
    EAN13,   // EAN-13 bar code
};

class CodeScanner {
public:
    struct Code {
        CodeSymbology symbology;
        // The message as UTF-8 text.
        std::string text;
        // Where the symbol lies, in the picture's points: top left, top right, bottom right and bottom left
        // as the symbol is read (a bar code's corners lie on the line it was read along).
        std::array<Point, 4> corners;
    };
    struct Options {
        // The part of the picture searched, in unit coordinates of the picture (x across its width, y
        // down its height); clipped to the picture.
        Rect region = Rect(0, 0, 1, 1);
        // Search more thoroughly (slower): for still pictures rather than live frames.
        bool tryHarder = false;
    };

    // Every code of the symbologies asked for, in the order the reader found them. None for a picture
    // without pixels, an empty set of symbologies or a region outside the picture.
    static std::vector<Code> scan(const Image& image, const std::vector<CodeSymbology>& symbologies,
                                  const Options& options);
    static std::vector<Code> scan(const Image& image, const std::vector<CodeSymbology>& symbologies) {
        return scan(image, symbologies, Options());
    }
};

} // namespace platform
