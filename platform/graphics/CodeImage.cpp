#include "platform/graphics/CodeImage.h"

#include <qrencode.h>

#include <algorithm>
#include <climits>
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

// The shortest value sequence (without start, checksum and stop) for text[i..] when the symbol is in
// set B (0) or set C (1) before position i; ties keep the current set.
struct Code128Plan {
    const std::string& text;
    std::vector<int> cost[2];

    explicit Code128Plan(const std::string& t) : text(t) {
        const size_t n = text.size();
        cost[0].assign(n + 1, INT_MAX / 2);
        cost[1].assign(n + 1, INT_MAX / 2);
        cost[0][n] = cost[1][n] = 0;
        for (size_t k = n; k-- > 0;) {
            cost[0][k] = std::min(encodeB(k), 1 + encodeC(k));
            cost[1][k] = std::min(encodeC(k), 1 + encodeB(k));
        }
    }
    int encodeB(size_t i) const {
        return inSetB(static_cast<unsigned char>(text[i])) ? 1 + cost[0][i + 1] : INT_MAX / 2;
    }
    int encodeC(size_t i) const {
        if (i + 1 < text.size() && isDigit(static_cast<unsigned char>(text[i])) &&
            isDigit(static_cast<unsigned char>(text[i + 1]))) {
            return 1 + cost[1][i + 2];
        }
        return INT_MAX / 2;
    }
};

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
    const Code128Plan plan(text);
    const int viaB = plan.cost[0][0], viaC = plan.cost[1][0];
    if (std::min(viaB, viaC) >= INT_MAX / 2) {
        return nullptr;
    }
    std::vector<int> values;
    int set = viaC < viaB ? 1 : 0;
    values.push_back(set == 1 ? kStartC : kStartB);
    for (size_t i = 0; i < text.size();) {
        const int stay = set == 0 ? plan.encodeB(i) : plan.encodeC(i);
        if (stay > plan.cost[set][i]) {
            set = 1 - set;
            values.push_back(set == 1 ? kCodeC : kCodeB);
        }
        if (set == 0) {
            values.push_back(static_cast<unsigned char>(text[i]) - 32);
            i += 1;
        } else {
            values.push_back((text[i] - '0') * 10 + (text[i + 1] - '0'));
            i += 2;
        }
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
