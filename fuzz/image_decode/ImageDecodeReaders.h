// Runs the picture decoders over one input: the fuzz target's body, also replayed over the seeds by the
// platform's tests. The seeds are made by code: a PNG and a JPEG from the encoders, an animated GIF from
// giflib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gif_lib.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace zevfuzz {

inline void DecodeImage(const uint8_t* data, size_t size) {
    platform::Error error;
    auto image = platform::Image::decode(data, size, 2, &error);
    if (!image) {
        return;
    }
    // Touch every decoded pixel, so that a wrong size shows as an out-of-bounds read.
    uint32_t sum = 0;
    auto touch = [&](const platform::Image& picture) {
        const platform::Bitmap& b = picture.bitmap();
        for (int y = 0; y < b.height(); ++y) {
            const uint8_t* row = b.row(y);
            for (size_t x = 0; x < b.bytesPerRow(); ++x) {
                sum += row[x];
            }
        }
    };
    touch(*image);
    for (const auto& frame : image->frames()) {
        touch(*frame);
    }
    volatile uint32_t sink = sum;
    (void)sink;
}

inline int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// Three 6×5 frames with each disposal method, a transparent index, an interlaced frame and a local colour
// table. The local table goes on the last frame: giflib's encoder drops a local table unfreed when a
// later frame has none.
inline std::vector<uint8_t> MakeGifSeed() {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
    if (gif == nullptr) {
        return out;
    }
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 6, 5, 2, 0, map);
    const int disposals[3] = {DISPOSE_DO_NOT, DISPOSE_PREVIOUS, DISPOSE_BACKGROUND};
    for (int frame = 0; frame < 3; ++frame) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = disposals[frame];
        gcb.DelayTime = frame * 10;
        gcb.TransparentColor = frame == 1 ? 3 : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
        EGifPutImageDesc(gif, frame, 0, 6 - frame, 5, frame == 2, frame == 2 ? map : nullptr);
        for (int y = 0; y < 5; ++y) {
            GifPixelType line[6];
            for (int x = 0; x < 6; ++x) {
                line[x] = static_cast<GifPixelType>((x + y + frame) % 4);
            }
            EGifPutLine(gif, line, 6 - frame);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

inline std::vector<std::vector<uint8_t>> ImageDecodeSeeds() {
    auto context = platform::BitmapContext::create(platform::Size(7, 5), 1);
    context->setFillColor(platform::Color::deviceRGB(1, 0.5, 0, 0.75));
    context->fillRect(platform::Rect(1, 1, 4, 3));
    auto picture = context->image();
    return {picture->pngData(), picture->jpegData(0.8), MakeGifSeed()};
}

} // namespace zevfuzz
