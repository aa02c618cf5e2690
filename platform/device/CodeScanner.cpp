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

// The conversion of a frame's worth of pixels is a good part of a live scan's cost: where the compiler
// can, the row loops are also built for AVX2 and the processor's best is chosen at load time. Not under
// ThreadSanitizer: it instruments the choosing function, which the loader runs before its runtime is up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZEV_PIXEL_LOOP __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#else
#define ZEV_PIXEL_LOOP
#endif

// The luma weights zxing-cpp itself uses (ITU-R BT.601 in 10-bit fixed point, summing to 1024), so that a
// picture read here and grey bytes handed to the reader directly give the same result. Pixels are 32-bit
// words with alpha in the top byte, then red, green and blue.
ZEV_PIXEL_LOOP void greyRowOpaque(const uint8_t* __restrict pixels, uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, pixels + 4 * static_cast<size_t>(x), 4);
        out[x] = static_cast<uint8_t>(
            (306u * ((word >> 16) & 0xffu) + 601u * ((word >> 8) & 0xffu) + 117u * (word & 0xffu) + 0x200u) >> 10);
    }
}

// Premultiplied pixels over white paper: each channel gains 255 − alpha.
ZEV_PIXEL_LOOP void greyRowOverPaper(const uint8_t* __restrict pixels, uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, pixels + 4 * static_cast<size_t>(x), 4);
        out[x] = static_cast<uint8_t>((306u * ((word >> 16) & 0xffu) + 601u * ((word >> 8) & 0xffu) +
                                       117u * (word & 0xffu) + 0x200u + 1024u * (255u - (word >> 24))) >>
                                      10);
    }
}

// The grey bytes of a pixel rectangle of the bitmap, one byte per pixel, rows packed, into `grey`.
void greyBytes(const Bitmap& bitmap, int left, int top, int width, int height, std::vector<uint8_t>& grey) {
    grey.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint8_t* out = grey.data();
    for (int y = top; y < top + height; ++y) {
        const uint8_t* row = bitmap.row(y);
        switch (bitmap.format()) {
        case PixelFormat::ARGB32:
            greyRowOverPaper(row + 4 * static_cast<size_t>(left), out, width);
            break;
        case PixelFormat::RGB24:
            greyRowOpaque(row + 4 * static_cast<size_t>(left), out, width);
            break;
        case PixelFormat::A8:
            // Alpha only: black ink at that coverage on white paper.
            for (int x = 0; x < width; ++x) {
                out[x] = static_cast<uint8_t>(255 - row[left + x]);
            }
            break;
        case PixelFormat::Grey8:
            std::memcpy(out, row + left, static_cast<size_t>(width));
            break;
        }
        out += width;
    }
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
        // Live frames come one after another: each thread keeps its grey buffer for the next.
        thread_local std::vector<uint8_t> grey;
        greyBytes(bitmap, left, top, width, height, grey);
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
