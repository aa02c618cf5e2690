#pragma once
// The blur of shadows: three box-blur passes per direction over an alpha mask, approximating a Gaussian
// of σ = blur / 2 (a CSS blur radius), with box sizes as CSS filter effects choose them. Pixels outside the
// mask count as transparent, so callers leave a margin of shadowBlurMargin pixels around the shape.

#include "platform/graphics/Bitmap.h"

namespace platform {

// Blurs an A8 bitmap in place; `blurPixels` is the blur radius in pixels. Other formats are left alone.
void blurAlphaMask(Bitmap& mask, double blurPixels);
// Blurs 8-bit alpha rows in place.
void blurAlphaMask(uint8_t* data, int width, int height, size_t bytesPerRow, double blurPixels);
// How far the blur of that radius reaches beyond a shape, in whole pixels.
int shadowBlurMargin(double blurPixels);

} // namespace platform
