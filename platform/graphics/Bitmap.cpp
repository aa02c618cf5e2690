/*
 * Sets up pixel storage and reads single pixels back as colour values. Both ways of making a
 * bitmap share one row-length rule and differ in whether the bytes start cleared. The pixel reader
 * finds its bytes through that same row length.
 */
#include "platform/graphics/Bitmap.h"

#include <cstring>

namespace platform {

Bitmap::Bitmap(int width, int height, PixelFormat format) : format_(format) {
    if (width < 1 || height < 1) {
        return;
    }
    width_ = width;
    height_ = height;
    bytesPerRow_ = bytesPerRowFor(width, format);
    bytes_.assign(bytesPerRow_ * static_cast<size_t>(height), 0);
}

Bitmap Bitmap::forOverwrite(int width, int height, PixelFormat format) {
    Bitmap bitmap;
    bitmap.format_ = format;
    if (width < 1 || height < 1) {
        return bitmap;
    }
    bitmap.width_ = width;
    bitmap.height_ = height;
    bitmap.bytesPerRow_ = bytesPerRowFor(width, format);
    // The vector's allocator leaves new elements without a value, so this resize sets the size
    // without filling the bytes.
    bitmap.bytes_.resize(bitmap.bytesPerRow_ * static_cast<size_t>(height));
    return bitmap;
}

int Bitmap::bitsPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::ARGB32:
    case PixelFormat::RGB24:
        return 32;
    case PixelFormat::A8:
    case PixelFormat::Grey8:
        break;
    }
    return 8;
}

size_t Bitmap::bytesPerRowFor(int width, PixelFormat format) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel(format) / 8);
    // Rounds up to a multiple of 4: five A8 pixels give (5 + 3) & ~3 = 8 bytes.
    return (bytes + 3) & ~static_cast<size_t>(3);
}

Pixel Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return {};
    }
    const uint8_t* p = row(y);
    switch (format_) {
    case PixelFormat::ARGB32:
    case PixelFormat::RGB24: {
        uint32_t word;
        // The rows are plain bytes, so the word is copied out rather than read through a cast
        // pointer.
        std::memcpy(&word, p + static_cast<size_t>(x) * 4, 4);
        const uint8_t alpha = format_ == PixelFormat::RGB24 ? 255 : static_cast<uint8_t>(word >> 24);
        return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), alpha};
    }
    case PixelFormat::A8:
        return {0, 0, 0, p[x]};
    case PixelFormat::Grey8:
        return {p[x], p[x], p[x], 255};
    }
    return {};
}

} // namespace platform
