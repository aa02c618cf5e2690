#pragma once
// Pixel bytes of a bitmap, as drawing code and image consumers read them. Rows are `bytesPerRow` apart
// (a multiple of 4). ARGB32 and RGB24 pixels are 32-bit words in the machine's own byte order with alpha
// (RGB24: unused, read as opaque) in the top byte, so on little-endian machines the bytes of a pixel are
// blue, green, red, alpha; ARGB32 colours are premultiplied by alpha. A8 holds alpha only, Grey8 one luma
// byte per pixel (opaque).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

enum class PixelFormat {
    ARGB32, // 32 bits, premultiplied alpha
    RGB24,  // 32 bits, opaque
    A8,     // 8 bits of alpha
    Grey8,  // 8 bits of luma, opaque
};

struct Pixel {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Pixel&) const = default;
};

class Bitmap {
public:
    Bitmap() = default;
    // A cleared bitmap (all bytes 0); sides below 1 give an empty bitmap.
    Bitmap(int width, int height, PixelFormat format);
    // A bitmap whose bytes are left as they come, for a caller that writes every one of them at once.
    static Bitmap forOverwrite(int width, int height, PixelFormat format);

    static int bitsPerPixel(PixelFormat format);
    static size_t bytesPerRowFor(int width, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    int bitsPerPixel() const { return bitsPerPixel(format_); }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    // True when no pixel can be transparent (RGB24, Grey8).
    bool isOpaque() const { return format_ == PixelFormat::RGB24 || format_ == PixelFormat::Grey8; }

    const uint8_t* bytes() const { return bytes_.data(); }
    uint8_t* bytes() { return bytes_.data(); }
    size_t byteCount() const { return bytes_.size(); }
    const uint8_t* row(int y) const { return bytes_.data() + static_cast<size_t>(y) * bytesPerRow_; }
    uint8_t* row(int y) { return bytes_.data() + static_cast<size_t>(y) * bytesPerRow_; }

    // The stored pixel (premultiplied for ARGB32; A8 gives black at its alpha, Grey8 its luma opaque).
    // Outside the bitmap: a clear pixel.
    Pixel pixel(int x, int y) const;

private:
    // Makes its elements without a value, so that a bitmap to be overwritten is not cleared first.
    template <typename T> struct UnclearedAllocator : std::allocator<T> {
        template <typename U> struct rebind { using other = UnclearedAllocator<U>; };
        UnclearedAllocator() = default;
        template <typename U> UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
        template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
        template <typename U, typename... Args> void construct(U* at, Args&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::ARGB32;
    size_t bytesPerRow_ = 0;
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> bytes_;
};

} // namespace platform
