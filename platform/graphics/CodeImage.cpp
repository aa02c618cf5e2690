#include "platform/graphics/CodeImage.h"

#include <qrencode.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

QRecLevel qrLevel(CodeImage::QRLevel level) {
    switch (level) {
    case CodeImage::QRLevel::L:
        return QR_ECLEVEL_L;
    case CodeImage::QRLevel::M:
        return QR_ECLEVEL_M;
    case CodeImage::QRLevel::H:
        return QR_ECLEVEL_H;
    case CodeImage::QRLevel::Q:
        break;
    }
    return QR_ECLEVEL_Q;
}

// Widths of bar, space, bar, space, bar, space (and a final bar for the stop) of each Code 128 value.
const char* const kCode128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartB = 104, kStartC = 105, kCodeB = 100, kCodeC = 99, kStop = 106;

bool inSetB(unsigned char c) {
    return c >= 32 && c <= 127;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The number of digits from position i on.
size_t digitRun(const std::string& text, size_t i) {
    size_t n = 0;
    while (i + n < text.size() && isDigit(static_cast<unsigned char>(text[i + n]))) {
        ++n;
    }
    return n;
}

} // namespace

std::shared_ptr<const Image> CodeImage::qr(const std::string& text, QRLevel level) {
    if (text.empty()) {
        return nullptr;
    }
    std::unique_ptr<QRcode, QRcodeDeleter> code;
    if (std::memchr(text.data(), 0, text.size()) == nullptr) {
        code.reset(QRcode_encodeString(text.c_str(), 0, qrLevel(level), QR_MODE_8, 1));
    } else {
        // A text holding NUL bytes goes as one 8-bit segment.
        code.reset(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, qrLevel(level)));
    }
    if (!code) {
        return nullptr;
    }
    const int n = code->width;
    const int side = n + 2 * kQRQuietZone;
    Bitmap bitmap(side, side, PixelFormat::Grey8);
    for (int y = 0; y < side; ++y) {
        std::memset(bitmap.row(y), 255, static_cast<size_t>(side));
    }
    for (int y = 0; y < n; ++y) {
        uint8_t* row = bitmap.row(y + kQRQuietZone) + kQRQuietZone;
        for (int x = 0; x < n; ++x) {
            // The lowest bit of each byte tells a dark module.
            if (code->data[y * n + x] & 1) {
                row[x] = 0;
            }
        }
    }
    return Image::fromBitmap(std::move(bitmap), 1);
}

std::shared_ptr<const Image> CodeImage::code128(const std::string& text) {
    if (text.empty()) {
        return nullptr;
    }
    for (unsigned char c : text) {
        if (!inSetB(c)) {
            return nullptr;
        }
    }
    // The symbology's rules for the shortest symbol, with sets B and C: start in C for data that is two
    // digits or begins with four; in B, a run of four or more digits switches to C (after its first digit
    // when the run is odd); in C, anything but a digit pair switches back to B.
    std::vector<int> values;
    const size_t n = text.size();
    bool setC = (n == 2 && digitRun(text, 0) == 2) || digitRun(text, 0) >= 4;
    values.push_back(setC ? kStartC : kStartB);
    for (size_t i = 0; i < n;) {
        if (setC) {
            if (digitRun(text, i) >= 2) {
                values.push_back((text[i] - '0') * 10 + (text[i + 1] - '0'));
                i += 2;
            } else {
                values.push_back(kCodeB);
                setC = false;
            }
            continue;
        }
        const size_t run = digitRun(text, i);
        if (run >= 4) {
            if (run % 2 == 1) {
                values.push_back(static_cast<unsigned char>(text[i]) - 32);
                ++i;
            }
            values.push_back(kCodeC);
            setC = true;
            continue;
        }
        values.push_back(static_cast<unsigned char>(text[i]) - 32);
        ++i;
    }
    int checksum = values.front();
    for (size_t k = 1; k < values.size(); ++k) {
        checksum += values[k] * static_cast<int>(k);
    }
    values.push_back(checksum % 103);
    values.push_back(kStop);

    std::vector<uint8_t> modules;
    for (int value : values) {
        bool bar = true;
        for (const char* p = kCode128Patterns[value]; *p; ++p) {
            modules.insert(modules.end(), static_cast<size_t>(*p - '0'), bar ? 0 : 255);
            bar = !bar;
        }
    }
    Bitmap bitmap(static_cast<int>(modules.size()), kCode128BarHeight, PixelFormat::Grey8);
    for (int y = 0; y < bitmap.height(); ++y) {
        std::memcpy(bitmap.row(y), modules.data(), modules.size());
    }
    return Image::fromBitmap(std::move(bitmap), 1);
}

} // namespace platform
