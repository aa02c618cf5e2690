#include "platform/device/CodeScanner.h"

// zxing-cpp 1.4 answers UTF-8 texts only under this switch (its wide-text default is on its way out).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

ZXing::BarcodeFormat formatOf(CodeSymbology symbology) {
    switch (symbology) {
    case CodeSymbology::QR:
        return ZXing::BarcodeFormat::QRCode;
    case CodeSymbology::Code128:
        return ZXing::BarcodeFormat::Code128;
    case CodeSymbology::EAN13:
        return ZXing::BarcodeFormat::EAN13;
    }
    return ZXing::BarcodeFormat::None;
}

bool symbologyOf(ZXing::BarcodeFormat format, CodeSymbology& out) {
    switch (format) {
    case ZXing::BarcodeFormat::QRCode:
        out = CodeSymbology::QR;
        return true;
    case ZXing::BarcodeFormat::Code128:
        out = CodeSymbology::Code128;
        return true;
    case ZXing::BarcodeFormat::EAN13:
        out = CodeSymbology::EAN13;
        return true;
    default:
        return false;
    }
}

// The luma weights zxing-cpp itself uses (ITU-R BT.601 in 10-bit fixed point), so that a picture read here
// and grey bytes handed to the reader directly give the same result.
inline uint8_t luma(unsigned red, unsigned green, unsigned blue) {
    return static_cast<uint8_t>((306 * red + 601 * green + 117 * blue + 0x200) >> 10);
}

// The grey bytes of a pixel rectangle of the bitmap, one byte per pixel, rows packed.
std::vector<uint8_t> greyBytes(const Bitmap& bitmap, int left, int top, int width, int height) {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint8_t* out = grey.data();
    for (int y = top; y < top + height; ++y) {
        const uint8_t* row = bitmap.row(y);
        switch (bitmap.format()) {
        case PixelFormat::ARGB32:
            // Premultiplied: a pixel over white paper is its colour plus (255 − alpha) in every channel.
            for (int x = left; x < left + width; ++x) {
                uint32_t word;
                std::memcpy(&word, row + 4 * static_cast<size_t>(x), 4);
                const unsigned paper = 255 - (word >> 24);
                *out++ = luma(((word >> 16) & 0xff) + paper, ((word >> 8) & 0xff) + paper, (word & 0xff) + paper);
            }
            break;
        case PixelFormat::RGB24:
            for (int x = left; x < left + width; ++x) {
                uint32_t word;
                std::memcpy(&word, row + 4 * static_cast<size_t>(x), 4);
                *out++ = luma((word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff);
            }
            break;
        case PixelFormat::A8:
            // Alpha only: black ink at that coverage on white paper.
            for (int x = left; x < left + width; ++x) {
                *out++ = static_cast<uint8_t>(255 - row[x]);
            }
            break;
        case PixelFormat::Grey8:
            std::memcpy(out, row + left, static_cast<size_t>(width));
            out += width;
            break;
        }
    }
    return grey;
}

} // namespace

std::vector<CodeScanner::Code> CodeScanner::scan(const Image& image, const std::vector<CodeSymbology>& symbologies,
                                                 const Options& options) {
    std::vector<Code> codes;
    const Bitmap& bitmap = image.bitmap();
    if (bitmap.isEmpty() || symbologies.empty()) {
        return codes;
    }
    const Rect& region = options.region;
    if (!std::isfinite(region.origin.x) || !std::isfinite(region.origin.y) || !std::isfinite(region.size.width) ||
        !std::isfinite(region.size.height)) {
        return codes;
    }
    // The region in whole pixels, rounded outwards and clipped to the bitmap.
    const double w = bitmap.width();
    const double h = bitmap.height();
    const Rect unit = region.standardized();
    const int left = static_cast<int>(std::clamp(std::floor(unit.minX() * w), 0.0, w));
    const int top = static_cast<int>(std::clamp(std::floor(unit.minY() * h), 0.0, h));
    const int right = static_cast<int>(std::clamp(std::ceil(unit.maxX() * w), 0.0, w));
    const int bottom = static_cast<int>(std::clamp(std::ceil(unit.maxY() * h), 0.0, h));
    if (right <= left || bottom <= top) {
        return codes;
    }

    ZXing::BarcodeFormats formats;
    for (CodeSymbology symbology : symbologies) {
        formats |= formatOf(symbology);
    }
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(options.tryHarder);

    const int width = right - left;
    const int height = bottom - top;
    ZXing::Results results;
    if (bitmap.format() == PixelFormat::Grey8) {
        // Grey pictures are read in place.
        ZXing::ImageView view(bitmap.row(top) + left, width, height, ZXing::ImageFormat::Lum,
                              static_cast<int>(bitmap.bytesPerRow()));
        results = ZXing::ReadBarcodes(view, hints);
    } else {
        std::vector<uint8_t> grey = greyBytes(bitmap, left, top, width, height);
        results = ZXing::ReadBarcodes(ZXing::ImageView(grey.data(), width, height, ZXing::ImageFormat::Lum), hints);
    }

    const double scale = image.scale();
    for (const ZXing::Result& result : results) {
        Code code;
        if (!result.isValid() || !symbologyOf(result.format(), code.symbology)) {
            continue;
        }
        code.text = result.text();
        const auto& position = result.position();
        for (size_t i = 0; i < 4; ++i) {
            code.corners[i] = Point((position[i].x + left) / scale, (position[i].y + top) / scale);
        }
        codes.push_back(std::move(code));
    }
    return codes;
}

} // namespace platform
