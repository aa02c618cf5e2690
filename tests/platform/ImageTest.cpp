/*
 * Draws pictures in code, runs them through the PNG, JPEG and GIF codecs, and checks pixels,
 * scale, frames and error codes. Small builders make the inputs: two fill a bitmap, and one has
 * giflib append a GIF to a byte vector through a callback. The tests hand those bytes to
 * Image::decode and compare the result with the source bitmap or with values worked out by hand.
 * The oversize checks patch finished files, which is why a CRC and a big-endian writer are needed.
 * Lookup by name depends on the shared Screen::main(), so its scale is set before each lookup.
 */
#include "platform/graphics/Image.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "tests/support/TempDir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace platform {
namespace {

// A picture with a transparent corner, a half-transparent band and colour, drawn by code.
std::shared_ptr<const Image> samplePicture(int width = 24, int height = 16) {
    auto context = BitmapContext::create(Size(width, height), 1);
    context->setFillColor(Color::deviceRGB(1, 0.5, 0, 1));
    context->fillRect({0, 0, width / 2.0, static_cast<double>(height)});
    context->setFillColor(Color::deviceRGB(0, 0, 1, 0.5));
    // The band is a quarter of the width and the rest stays clear. At width 24, columns 0–11 are
    // orange, 12–17 half-transparent blue and 18–23 untouched; the tests choose their sample
    // points by these bounds.
    context->fillRect({width / 2.0, 0, width / 4.0, static_cast<double>(height)});
    return context->image();
}

// A noisy picture, so that JPEG sizes depend on the quality.
std::shared_ptr<const Image> noisyPicture() {
    Bitmap bitmap(64, 64, PixelFormat::RGB24);
    // A fixed seed gives the same noise on every run, so the JPEG sizes compared later are
    // repeatable.
    uint32_t seed = 12345;
    for (int y = 0; y < 64; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < 64; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Red and green are smooth ramps that reach 63 * 4 = 252 and so stay within their
            // byte. The noise goes into the low six bits of blue only.
            row[x] = 0xff000000u | ((x * 4) << 16) | ((y * 4) << 8) | ((seed >> 16) & 0x3f);
        }
    }
    return Image::fromBitmap(bitmap, 1);
}

// One GIF frame filled with a single palette index. Its rectangle must lie within the 4×4 screen.
// A transparentIndex of -1 means no transparency; otherwise the first pixel of every row takes
// that index.
struct GifFrameSpec {
    int left, top, width, height;
    int colourIndex;
    int delayHundredths;
    int disposal;
    int transparentIndex;
};

// Output callback for giflib, which passes back the pointer given to EGifOpen in UserData. The
// full length has to be returned, since giflib takes a smaller count as a failed write.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF made with giflib: a 4×4 screen, palette red, green, blue, white.
std::vector<uint8_t> makeGif(const std::vector<GifFrameSpec>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    EXPECT_TRUE(gif);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The version goes into the file header, which EGifPutScreenDesc writes, so it must be chosen
    // before that call.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 4, 2, 0, map);
    for (const GifFrameSpec& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delayHundredths;
        gcb.TransparentColor = f.transparentIndex;
        GifByteType ext[4];
        const size_t length = EGifGCBToExtension(&gcb, ext);
        // A graphics control block applies to the image that follows it, so it is written before
        // the frame's descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), ext);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(f.width), static_cast<GifPixelType>(f.colourIndex));
        // A 2-wide frame with colour 1 and transparent index 3 gets the row {3, 1}: its left
        // column lets the frame below show through.
        if (f.transparentIndex >= 0) {
            line[0] = static_cast<GifPixelType>(f.transparentIndex);
        }
        for (int y = 0; y < f.height; ++y) {
            EGifPutLine(gif, line.data(), f.width);
        }
    }
    // Closing writes the GIF trailer through the callback, so the bytes are complete only after
    // this call and `out` must still be alive here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Bitwise CRC-32 in the reflected form that PNG chunks use. It lets a test change a chunk and
// still present a valid checksum.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out is 1.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// Writes the four bytes most significant first, as PNG stores its integers: 20000 becomes 00 00 4e
// 20.
void putBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

TEST(ImageTest, PngAndJpegRoundTripThroughTheCodecs) {
    auto picture = samplePicture();
    const std::vector<uint8_t> png = picture->pngData();
    ASSERT_FALSE(png.empty());
    Error error;
    // The scale comes from the caller and changes only the size in points: 24×16 pixels at scale 2
    // measure 12×8.
    auto decoded = Image::decode(png, 2, &error);
    ASSERT_TRUE(decoded) << error.localizedDescription();
    EXPECT_EQ(decoded->pixelWidth(), 24);
    EXPECT_EQ(decoded->scale(), 2);
    EXPECT_EQ(decoded->size(), Size(12, 8));
    // One point in each region: opaque orange, half-transparent blue and clear. Colours may move
    // by one step because PNG stores them without premultiplied alpha; alpha itself must match
    // exactly.
    for (auto [x, y] : {std::pair{1, 1}, {13, 3}, {20, 5}}) {
        const Pixel a = picture->bitmap().pixel(x, y), b = decoded->bitmap().pixel(x, y);
        EXPECT_NEAR(a.red, b.red, 1);
        EXPECT_NEAR(a.blue, b.blue, 1);
        EXPECT_EQ(a.alpha, b.alpha);
    }

    const std::vector<uint8_t> jpeg = picture->jpegData(0.9);
    auto fromJpeg = Image::decode(jpeg, 1, &error);
    ASSERT_TRUE(fromJpeg) << error.localizedDescription();
    EXPECT_EQ(fromJpeg->bitmap().format(), PixelFormat::RGB24);
    // JPEG is lossy, so the sample lies well inside the orange area, away from the edge at column
    // 12, and is compared with some tolerance.
    const Pixel orange = fromJpeg->bitmap().pixel(3, 8);
    EXPECT_NEAR(orange.red, 255, 8);
    EXPECT_NEAR(orange.green, 128, 8);
    // Transparent pixels are composed on black.
    EXPECT_LT(fromJpeg->bitmap().pixel(22, 8).red + fromJpeg->bitmap().pixel(22, 8).blue, 24);
}

// A drawn picture of every pixel format, at every kind of deflate level, is encoded in one pass and reads
// back pixel for pixel as its surface held it; the rows' padding bytes of the copied surface are cleared.
TEST(ImageTest, PngsOfEveryFormatAndLevelReadBackEqualToTheirSurface) {
    struct Case {
        const char* name;
        PixelFormat format;
    };
    const Case formats[] = {
        {"premultiplied colour", PixelFormat::ARGB32},
        {"opaque colour", PixelFormat::RGB24},
        {"alpha only", PixelFormat::A8},
        {"grey", PixelFormat::Grey8},
    };
    // An odd width, so that one-byte rows carry padding.
    constexpr int kWidth = 61, kHeight = 23;
    for (const Case& c : formats) {
        auto context = BitmapContext::create(Size(kWidth, kHeight), 1, c.format);
        context->setFillColor(Color::deviceRGB(1, 0.5, 0, 1));
        context->fillRect({0, 0, 20, kHeight});
        context->setFillColor(Color::deviceRGB(0.2, 0.4, 1, 0.37));
        context->fillRect({20, 0, 21, kHeight});
        // The last 20 columns step through alphas from 0.05 at x = 41 to 1 at x = 60, so many
        // partly transparent values are tried. They cover only the upper half, which leaves clear
        // pixels below.
        for (int x = 41; x < kWidth; ++x) {
            context->setFillColor(Color::deviceRGB(x / 60.0, 0.1, 0.9, (x - 40) / 20.0));
            context->fillRect({static_cast<double>(x), 0, 1, kHeight / 2.0});
        }
        std::shared_ptr<const Image> picture = context->image();
        ASSERT_TRUE(picture) << c.name;
        const Bitmap& surface = picture->bitmap();
        // Bytes of a row that hold pixels: 61 for the one-byte formats, 244 for four-byte ones.
        // Whatever follows up to bytesPerRow is padding.
        const size_t used = static_cast<size_t>(kWidth) * static_cast<size_t>(surface.bitsPerPixel() / 8);
        for (int y = 0; y < kHeight; ++y) {
            for (size_t i = used; i < surface.bytesPerRow(); ++i) {
                ASSERT_EQ(surface.row(y)[i], 0) << c.name << " row " << y << " padding byte " << i;
            }
        }
        for (int level : {Image::kDefaultPNGCompression, 0, 1, 9}) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const std::vector<uint8_t> png = picture->pngData(level);
            Error error;
            auto decoded = Image::decode(png, 1, &error);
            ASSERT_TRUE(decoded) << error.localizedDescription();
            ASSERT_EQ(decoded->pixelWidth(), kWidth);
            ASSERT_EQ(decoded->pixelHeight(), kHeight);
            // Mismatches are counted so that a broken codec reports one number instead of up to 61
            // * 23 = 1403 failures. No tolerance is allowed here.
            int differing = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    differing += decoded->bitmap().pixel(x, y) == surface.pixel(x, y) ? 0 : 1;
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(ImageTest, JpegSizeFallsWithQuality) {
    auto picture = noisyPicture();
    // Starting at the largest value lets the first quality pass; after that each size must be
    // strictly smaller than the one before.
    size_t previous = SIZE_MAX;
    for (double q : {1.0, 0.9, 0.6, 0.3, 0.0}) {
        const size_t size = picture->jpegData(q).size();
        EXPECT_LT(size, previous) << q;
        previous = size;
    }
}

TEST(ImageTest, GifFramesAreCompositedByDisposalWithThePlatformsDelayRule) {
    const auto gif = makeGif({
        {0, 0, 4, 4, 0, 0, DISPOSE_DO_NOT, -1},    // red screen, delay 0
        {1, 1, 2, 2, 1, 1, DISPOSE_BACKGROUND, 3}, // green square with a transparent pixel, 0.01 s
        {0, 0, 1, 1, 2, 20, DISPOSE_DO_NOT, -1},   // blue corner, 0.2 s
    });
    Error error;
    auto image = Image::decode(gif, 3, &error);
    ASSERT_TRUE(image) << error.localizedDescription();
    ASSERT_TRUE(image->isAnimated());
    ASSERT_EQ(image->frames().size(), 3u);
    // Delays of 0 and 0.01 s are both read as 0.1 s, while 0.2 s is kept, so the total is 0.4 s.
    EXPECT_EQ(image->frameDelays(), (std::vector<double>{0.1, 0.1, 0.2}));
    EXPECT_NEAR(image->duration(), 0.4, 1e-9);
    EXPECT_EQ(image->frames()[0]->scale(), 3);
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{};
    const Bitmap& second = image->frames()[1]->bitmap();
    EXPECT_EQ(second.pixel(1, 1), red); // the transparent pixel shows the frame below
    EXPECT_EQ(second.pixel(2, 1), green);
    // Outside the second frame's 2×2 area the first frame is still there, because its disposal
    // leaves it in place.
    EXPECT_EQ(second.pixel(0, 0), red);
    // The second frame's area went back to the background (transparent) before the third.
    const Bitmap& third = image->frames()[2]->bitmap();
    EXPECT_EQ(third.pixel(0, 0), blue);
    EXPECT_EQ(third.pixel(2, 2), clear);
    // Only the area covering (1, 1) to (2, 2) was cleared; this corner lies outside it and keeps
    // the first frame's red.
    EXPECT_EQ(third.pixel(3, 3), red);

    // One frame gives a still picture.
    auto still = Image::decode(makeGif({{0, 0, 4, 4, 2, 0, DISPOSE_DO_NOT, -1}}));
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->isAnimated());
    EXPECT_EQ(still->bitmap().pixel(3, 3), blue);
}

TEST(ImageTest, TruncatedCorruptAndOversizedInputsFail) {
    auto picture = samplePicture();
    const std::vector<std::vector<uint8_t>> files = {picture->pngData(), picture->jpegData(0.8),
                                                     makeGif({{0, 0, 4, 4, 0, 0, DISPOSE_DO_NOT, -1}})};
    for (const auto& file : files) {
        // The whole file must decode first, so that the failures below can only come from the cut.
        ASSERT_TRUE(Image::decode(file));
        // Cuts inside the picture data (a PNG without its end chunk still holds a whole picture).
        for (size_t cut : {file.size() / 2, file.size() - 16, size_t{12}}) {
            const std::vector<uint8_t> truncated(file.begin(), file.begin() + static_cast<long>(cut));
            Error error;
            EXPECT_FALSE(Image::decode(truncated, 1, &error)) << cut;
            EXPECT_EQ(error.code(), Image::kCorrupt);
        }
    }
    Error error;
    EXPECT_FALSE(Image::decode(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, 1, &error));
    EXPECT_EQ(error.code(), Image::kUnknownFormat);

    // Sides beyond 16,384 px are refused before any pixel is read.
    std::vector<uint8_t> png = files[0];
    putBigEndian(&png[16], 20000); // IHDR width
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, and
    // sits at offset 29. It is computed after the width is changed; with a stale one the file
    // could be refused as corrupt instead of too large.
    putBigEndian(&png[29], crc32(&png[12], 17));
    std::vector<uint8_t> jpeg = files[1];
    // Looks for the baseline (c0) or progressive (c2) frame header. The height follows the two
    // marker bytes, a two-byte length and one precision byte, hence offsets 5 and 6, which the
    // loop's bound keeps inside the file.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = 0x4e; // height 20,000
            jpeg[i + 6] = 0x20;
            break;
        }
    }
    std::vector<uint8_t> gif = files[2];
    // GIF stores its sizes low byte first, so 20,000 = 0x4e20 is written as 20 4e.
    gif[6] = 0x20; // screen width 20,000
    gif[7] = 0x4e;
    for (const auto& oversized : {png, jpeg, gif}) {
        Error tooLarge;
        EXPECT_FALSE(Image::decode(oversized, 1, &tooLarge));
        EXPECT_EQ(tooLarge.code(), Image::kTooLarge) << tooLarge.localizedDescription();
    }
}

TEST(ImageTest, NamedPicksTheVariantOfTheScreensScale) {
    zevtest::TempDir dir("images");
    for (auto [name, side] : {std::pair{"icon.png", 10}, {"icon@2x.png", 20}, {"icon@3x.png", 30}, {"only.png", 7}}) {
        const auto bytes = samplePicture(side, side)->pngData();
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
    const std::string bundle = dir.path().string();
    struct Case {
        double screen;
        std::string name;
        int pixels;
        double scale;
    } cases[] = {
        {3, "icon", 30, 3}, {2, "icon", 20, 2}, {1, "icon.png", 10, 1}, {3, "only", 7, 1}, {3, "icon@2x.png", 20, 2},
    };
    // A bare name takes the file made for the screen's scale and falls back to the unsuffixed one
    // at scale 1, as "only" does. A name that already carries @2x gets that file at scale 2, even
    // on a 3x screen.
    for (const Case& c : cases) {
        Screen::main().setScale(c.screen);
        auto image = Image::named(c.name, bundle);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelWidth(), c.pixels) << c.name;
        EXPECT_EQ(image->scale(), c.scale) << c.name;
        // Every icon variant measures 10 points, for example 30 pixels at scale 3. The 7-pixel
        // picture at scale 1 measures 7.
        EXPECT_EQ(image->size(), Size(10 * (c.pixels == 7 ? 0.7 : 1), 10 * (c.pixels == 7 ? 0.7 : 1)));
    }
    Screen::main().setScale(3);
    EXPECT_FALSE(Image::named("missing", bundle));
}

TEST(ImageTest, ResizeByNearestPixelAndTheGreyFilterKeepAlpha) {
    auto picture = samplePicture(4, 2); // orange | half blue | clear
    auto big = picture->resized(8, 4, InterpolationQuality::None);
    ASSERT_TRUE(big);
    // Doubling maps target pixel x to source x / 2, so columns 3 and 4 fall on source columns 1
    // and 2, on either side of the orange and blue edge.
    EXPECT_EQ(big->bitmap().pixel(3, 3), picture->bitmap().pixel(1, 1));
    EXPECT_EQ(big->bitmap().pixel(4, 0), picture->bitmap().pixel(2, 0));
    EXPECT_FALSE(picture->resized(0, 4, InterpolationQuality::None));

    auto grey = picture->grey();
    EXPECT_EQ(grey->scale(), 1);
    const Pixel orange = grey->bitmap().pixel(0, 0);
    EXPECT_EQ(orange.red, orange.blue);
    // Luminance weights applied to orange (255, 128, 0) give about 145.8.
    EXPECT_NEAR(orange.red, 0.2126 * 255 + 0.7152 * 128, 1);
    const Pixel halfBlue = grey->bitmap().pixel(2, 0);
    EXPECT_EQ(halfBlue.alpha, picture->bitmap().pixel(2, 0).alpha);
    // Colours are premultiplied, so half-transparent blue is held as 128 and gives about 9.2, not
    // the 18.4 of opaque blue.
    EXPECT_NEAR(halfBlue.green, 0.0722 * 128, 1);
}

} // namespace
} // namespace platform
