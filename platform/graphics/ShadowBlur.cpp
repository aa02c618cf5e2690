#include "platform/graphics/ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The box size CSS filter effects give a Gaussian of this σ: three boxes of it approximate the curve.
int boxSize(double sigma) {
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        return 0;
    }
    const double d = std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5);
    return static_cast<int>(std::min(d, 4096.0));
}

// One box pass over `n` values `stride` apart: out[x] = mean of in[x - left .. x + right].
void boxPass(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int n, int left, int right) {
    const int d = left + right + 1;
    const uint32_t recip = (1u << 24) / static_cast<uint32_t>(d);
    uint32_t sum = 0;
    for (int i = 0; i <= std::min(right, n - 1); ++i) {
        sum += in[static_cast<size_t>(i) * inStride];
    }
    for (int x = 0; x < n; ++x) {
        out[static_cast<size_t>(x) * outStride] =
            static_cast<uint8_t>(std::min<uint64_t>(255, (static_cast<uint64_t>(sum) * recip + (1u << 23)) >> 24));
        const int add = x + right + 1;
        const int drop = x - left;
        if (add < n) {
            sum += in[static_cast<size_t>(add) * inStride];
        }
        if (drop >= 0) {
            sum -= in[static_cast<size_t>(drop) * inStride];
        }
    }
}

// Three passes along one line: an odd size d thrice centred; an even d once shifted left, once shifted
// right and once as d + 1 centred, so that the whole stays centred.
void blurLine(uint8_t* line, size_t stride, int n, int d, uint8_t* a, uint8_t* b) {
    if (d % 2 == 1) {
        const int r = d / 2;
        boxPass(line, stride, a, 1, n, r, r);
        boxPass(a, 1, b, 1, n, r, r);
        boxPass(b, 1, line, stride, n, r, r);
    } else {
        const int h = d / 2;
        boxPass(line, stride, a, 1, n, h, h - 1);
        boxPass(a, 1, b, 1, n, h - 1, h);
        boxPass(b, 1, line, stride, n, h, h);
    }
}

} // namespace

int shadowBlurMargin(double blurPixels) {
    const int d = boxSize(blurPixels / 2);
    return d == 0 ? 1 : (3 * d) / 2 + 2;
}

void blurAlphaMask(uint8_t* data, int width, int height, size_t bytesPerRow, double blurPixels) {
    const int d = boxSize(blurPixels / 2);
    if (d < 2 || width < 1 || height < 1) {
        return;
    }
    const int longest = std::max(width, height);
    std::vector<uint8_t> a(static_cast<size_t>(longest)), b(static_cast<size_t>(longest));
    for (int y = 0; y < height; ++y) {
        blurLine(data + static_cast<size_t>(y) * bytesPerRow, 1, width, d, a.data(), b.data());
    }
    // Columns are blurred in blocks copied out as rows, which keeps the passes in the cache.
    constexpr int kBlock = 16;
    std::vector<uint8_t> block(static_cast<size_t>(height) * kBlock);
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int columns = std::min(kBlock, width - x0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = data + static_cast<size_t>(y) * bytesPerRow + x0;
            for (int c = 0; c < columns; ++c) {
                block[static_cast<size_t>(c) * height + y] = src[c];
            }
        }
        for (int c = 0; c < columns; ++c) {
            blurLine(block.data() + static_cast<size_t>(c) * height, 1, height, d, a.data(), b.data());
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* dst = data + static_cast<size_t>(y) * bytesPerRow + x0;
            for (int c = 0; c < columns; ++c) {
                dst[c] = block[static_cast<size_t>(c) * height + y];
            }
        }
    }
}

void blurAlphaMask(Bitmap& mask, double blurPixels) {
    if (mask.format() != PixelFormat::A8 || mask.isEmpty()) {
        return;
    }
    blurAlphaMask(mask.bytes(), mask.width(), mask.height(), mask.bytesPerRow(), blurPixels);
}

} // namespace platform
