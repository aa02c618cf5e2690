/*
 * Assembles still and animated images and derives resized and grey copies from them. The factories
 * and resized return null for input they cannot use, while the constructor checks nothing. Frames,
 * delays and duration are filled in after construction, before the image is handed out as const.
 * resized gives a still image even from an animated one, whereas grey converts the frames as well.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/internal/CairoAccess.h"

#include <cmath>

namespace platform {

Image::Image(Bitmap bitmap, double scale) : bitmap_(std::move(bitmap)), scale_(scale) {}

std::shared_ptr<const Image> Image::fromBitmap(Bitmap bitmap, double scale) {
    // Written as !(scale > 0) so that NaN is refused too.
    if (bitmap.isEmpty() || !(scale > 0) || !std::isfinite(scale)) {
        return nullptr;
    }
    return std::make_shared<const Image>(std::move(bitmap), scale);
}

std::shared_ptr<const Image> Image::animated(std::vector<std::shared_ptr<const Image>> frames, double duration,
                                             std::vector<double> frameDelays) {
    if (frames.empty() || !frames.front()) {
        return nullptr;
    }
    for (const auto& frame : frames) {
        if (!frame) {
            return nullptr;
        }
    }
    // The first frame's bitmap and scale are read here because the next line moves the vector
    // away.
    auto image = std::make_shared<Image>(frames.front()->bitmap_, frames.front()->scale_);
    image->frames_ = std::move(frames);
    image->duration_ = duration;
    image->delays_ = std::move(frameDelays);
    return image;
}

Size Image::size() const {
    return Size(bitmap_.width() / scale_, bitmap_.height() / scale_);
}

std::shared_ptr<const Image> Image::resized(int width, int height, InterpolationQuality quality, double scale) const {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !(scale > 0)) {
        return nullptr;
    }
    // The context is asked for in points, so 100 pixels at scale 3 become 33.33… points; the check
    // below refuses a context whose pixel size did not come back exactly.
    auto context = BitmapContext::create(Size(width / scale, height / scale), scale, bitmap_.format());
    if (!context || context->pixelWidth() != width || context->pixelHeight() != height) {
        return nullptr;
    }
    context->setInterpolationQuality(quality);
    context->drawImage(*this, Rect(0, 0, width / scale, height / scale));
    return Image::fromBitmap(context->bitmap(), scale);
}

namespace {

Bitmap greyBitmap(const Bitmap& source) {
    // These formats have one channel and no colour to remove.
    if (source.format() == PixelFormat::Grey8 || source.format() == PixelFormat::A8) {
        return source;
    }
    Bitmap out(source.width(), source.height(), source.format());
    for (int y = 0; y < source.height(); ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(source.row(y));
        uint32_t* dst = reinterpret_cast<uint32_t*>(out.row(y));
        for (int x = 0; x < source.width(); ++x) {
            const uint32_t w = src[x];
            // Premultiplied channels give a premultiplied luma, so alpha stays as it was.
            const double luma = 0.2126 * ((w >> 16) & 0xff) + 0.7152 * ((w >> 8) & 0xff) + 0.0722 * (w & 0xff);
            // Opaque red, 0xffff0000, has luma 54.213, so v is 54 and the pixel becomes
            // 0xff363636.
            const uint32_t v = static_cast<uint32_t>(std::lround(std::min(255.0, luma)));
            dst[x] = (w & 0xff000000u) | (v << 16) | (v << 8) | v;
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const Image> Image::grey() const {
    auto image = std::make_shared<Image>(greyBitmap(bitmap_), 1.0);
    for (const auto& frame : frames_) {
        // animated refuses null frames, so each can be dereferenced here.
        image->frames_.push_back(std::make_shared<const Image>(greyBitmap(frame->bitmap_), 1.0));
    }
    image->delays_ = delays_;
    image->duration_ = duration_;
    return image;
}

} // namespace platform
