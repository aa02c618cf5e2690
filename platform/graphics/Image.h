#pragma once
// An immutable picture: a bitmap with a scale (pixels per point), or an animated image of frames with a
// total duration. Decodes PNG, JPEG and GIF within fixed bounds, encodes PNG and JPEG, resizes and makes
// the grey version used by the monochrome mode. Safe to share between threads.

#include "platform/foundation/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Size.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class InterpolationQuality {
    Default, // as Medium
    None,    // nearest pixel
    Low,
    Medium,
    High,
};

class Image {
public:
    // Decoders refuse pictures beyond these bounds rather than allocate for them.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;
    static constexpr int kMaxFrames = 1024;
    // Error domain and codes of decoding failures.
    static constexpr const char* kErrorDomain = "platform.image";
    enum ErrorCode {
        kUnknownFormat = 1, // not PNG, JPEG or GIF
        kCorrupt = 2,       // truncated or damaged data
        kTooLarge = 3,      // sides, pixel count or frame count beyond the bounds
        kUnreadableFile = 4,
    };

    // A picture of the bitmap's pixels; none for an empty bitmap or a scale that is not positive.
    static std::shared_ptr<const Image> fromBitmap(Bitmap bitmap, double scale = 1);
    // An animated image: the first frame's size and scale, the given duration in seconds and, when
    // given, each frame's delay.
    static std::shared_ptr<const Image> animated(std::vector<std::shared_ptr<const Image>> frames, double duration,
                                                 std::vector<double> frameDelays = {});

    // PNG, JPEG or GIF bytes, told apart by their signatures, as a picture of the given scale. A GIF of
    // more than one frame gives an animated image: frames composited by their disposal methods, each
    // frame's delay raised to 0.1 s when below 0.011 s (the platform's rule), the duration their sum, or
    // the frame count times 0.1 s when the sum is 0. Truncated, corrupt or oversized input gives none and
    // `error`, when given, says why.
    static std::shared_ptr<const Image> decode(const uint8_t* data, size_t size, double scale = 1,
                                               Error* error = nullptr);
    static std::shared_ptr<const Image> decode(const std::vector<uint8_t>& data, double scale = 1,
                                               Error* error = nullptr) {
        return decode(data.data(), data.size(), scale, error);
    }
    // The file at `path`, decoded at the scale its name says ("name@2x.png" is scale 2, else 1).
    static std::shared_ptr<const Image> fromFile(const std::string& path, Error* error = nullptr);
    // The picture `name` in the folder `bundle`: with the main screen's scale s, the variants "@<s>x",
    // then the other scales from the nearest down, then the plain name, are tried; ".png" is assumed when
    // the name has no extension. A name that carries its own "@2x" or "@3x" is taken as written.
    static std::shared_ptr<const Image> named(const std::string& name, const std::string& bundle);

    // Size in points (pixels divided by the scale).
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const { return bitmap_.width(); }
    int pixelHeight() const { return bitmap_.height(); }
    const Bitmap& bitmap() const { return bitmap_; }

    bool isAnimated() const { return !frames_.empty(); }
    // The frames of an animated image (empty for a still one); the image's own bitmap is the first.
    const std::vector<std::shared_ptr<const Image>>& frames() const { return frames_; }
    // Seconds of one pass through the frames; 0 for a still image.
    double duration() const { return duration_; }
    // Per-frame delays of a decoded GIF after the delay rule (empty otherwise).
    const std::vector<double>& frameDelays() const { return delays_; }

    // zlib's own default deflate level.
    static constexpr int kDefaultPNGCompression = -1;
    // PNG bytes (8-bit RGBA, or grey for Grey8 pictures), deflated at zlib's level `compressionLevel` (1
    // fastest to 9 smallest, 0 stored, kDefaultPNGCompression zlib's default; levels 0 to 3 also filter
    // rows one way only, the cheapest that suits drawn pictures); empty on failure.
    std::vector<uint8_t> pngData(int compressionLevel = kDefaultPNGCompression) const;
    // JPEG bytes at quality 0 (smallest) to 1 (best); transparent pixels are composed on black. Empty on
    // failure.
    std::vector<uint8_t> jpegData(double quality) const;

    // The picture drawn into `pixelWidth`×`pixelHeight` pixels of the same format with the interpolation
    // given, at the given scale; none for sides below 1 or beyond the bounds.
    std::shared_ptr<const Image> resized(int pixelWidth, int pixelHeight, InterpolationQuality quality,
                                         double scale = 1) const;
    // Rec. 709 luma of every pixel (0.2126 R + 0.7152 G + 0.0722 B), alpha kept, at scale 1: the stand-in
    // for the platform's mono photo effect. Frames of an animated image are greyed too.
    std::shared_ptr<const Image> grey() const;

    // Use the factories.
    Image(Bitmap bitmap, double scale);

private:
    Bitmap bitmap_;
    double scale_ = 1;
    std::vector<std::shared_ptr<const Image>> frames_;
    std::vector<double> delays_;
    double duration_ = 0;
};

} // namespace platform
