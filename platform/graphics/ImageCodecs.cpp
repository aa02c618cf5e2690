// The image codecs: PNG through libpng (its simplified interface to read, its full one to write, so that
// the deflate level can be chosen), JPEG through libjpeg-turbo, GIF through
// giflib's record interface (so that every frame is checked against the bounds before pixels are read).
// Decoded pixels are stored as Cairo lays them out: premultiplied 32-bit words in the machine's order.

#include "platform/graphics/Image.h"

#include "platform/foundation/Screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace platform {

namespace {

// Selects the byte order in which libpng and libjpeg write pixels. A pixel is the word 0xAARRGGBB,
// which lies in memory as B, G, R, A on a little-endian machine and as A, R, G, B on a big-endian
// one.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

constexpr int kCorrupt = Image::kCorrupt;
constexpr int kTooLarge = Image::kTooLarge;

// Callers may pass a null error when they care about the result alone; the text is then dropped.
void fail(Error* error, int code, const std::string& text) {
    if (error) {
        *error = Error::withDescription(Image::kErrorDomain, code, text);
    }
}

// The sides are tested before the product, so the multiplication runs on two values already known
// to be small and positive. The 64-bit parameters keep a large unsigned width from turning
// negative on its way in.
bool withinBounds(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= Image::kMaxSide && height <= Image::kMaxSide &&
           width * height <= Image::kMaxPixels;
}

// Adding 127 before the division rounds to the nearest value: r = 200 at a = 128 gives (25600 +
// 127) / 255 = 100. Full alpha would leave the channels as they are, so the divisions are skipped
// for it.
uint32_t premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// ---- PNG ----

std::shared_ptr<const Image> decodePng(const uint8_t* data, size_t size, double scale, Error* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // This reads the header alone, so the size is known and can be refused before memory is taken
    // for the pixels.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        fail(error, kCorrupt, std::string("PNG: ") + image.message);
        return nullptr;
    }
    if (!withinBounds(image.width, image.height)) {
        // The reading has not been finished on this path, so what libpng holds for the image has
        // to be released by hand.
        png_image_free(&image);
        fail(error, kTooLarge, "PNG: picture beyond the size bounds");
        return nullptr;
    }
    image.format = kLittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    Bitmap bitmap(static_cast<int>(image.width), static_cast<int>(image.height), PixelFormat::ARGB32);
    // The stride is counted in components, which are single bytes in these 8-bit formats, so
    // bytesPerRow fits as it is. No background is given because alpha is kept, and no colour map
    // because the format is not a mapped one.
    if (!png_image_finish_read(&image, nullptr, bitmap.bytes(), static_cast<png_int_32>(bitmap.bytesPerRow()),
                               nullptr)) {
        fail(error, kCorrupt, std::string("PNG: ") + image.message);
        png_image_free(&image);
        return nullptr;
    }
    // The rows hold straight alpha in the word layout; Cairo wants it premultiplied.
    for (int y = 0; y < bitmap.height(); ++y) {
        uint32_t* words = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            const uint32_t w = words[x];
            words[x] = premultiplied((w >> 16) & 0xff, (w >> 8) & 0xff, w & 0xff, w >> 24);
        }
    }
    return Image::fromBitmap(std::move(bitmap), scale);
}

// ---- JPEG ----

struct JpegErrorManager {
    // Has to stay the first member: libjpeg hands back a pointer to this base, and the handlers
    // cast it to the whole JpegErrorManager to reach jump and message.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error_exit does not return. The text is formatted first, while the
// library's parameters for it are still in place, and the jump then makes the caller's setjmp
// return 1.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (premature end of data, corrupt segments) mean the picture is not whole: fail on them too.
void jpegEmitMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for a warning and zero or more for trace messages; the trace messages are
    // ignored.
    if (level < 0) {
        jpegErrorExit(info);
    }
}

// Replaces the standard handler, which prints to stderr.
void jpegSilent(j_common_ptr) {}

// A progressive JPEG may hold any number of scans, each a pass over the whole picture: beyond this many
// the data is refused, so that decoding time stays bounded.
constexpr int kMaxJpegScans = 500;

// libjpeg calls this repeatedly during long work. Scans are counted from 1, so the 500th is still
// decoded and the 501st jumps out with the same effect as a decoding error. The cast is valid
// because the common struct's fields open the decompressor's struct as well.
void jpegProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        std::snprintf(manager->message, sizeof manager->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(manager->jump, 1);
    }
}

// Lives on the heap so that a longjmp cannot leave its contents indeterminate, as it may with
// locals changed after setjmp. The pointer to it is set before setjmp and not changed later, so
// the error branch can rely on it, and the bitmap and row are released by the ordinary return.
struct JpegDecodeState {
    jpeg_decompress_struct info;
    JpegErrorManager error;
    jpeg_progress_mgr progress;
    Bitmap bitmap;
    std::vector<uint8_t> row;
};

std::shared_ptr<const Image> decodeJpeg(const uint8_t* data, size_t size, double scale, Error* error) {
    // make_unique zeroes the libjpeg structs too, so destroying info is harmless even if creating
    // it fails.
    auto state = std::make_unique<JpegDecodeState>();
    jpeg_decompress_struct& info = state->info;
    info.err = jpeg_std_error(&state->error.base);
    state->error.base.error_exit = jpegErrorExit;
    state->error.base.emit_message = jpegEmitMessage;
    state->error.base.output_message = jpegSilent;
    state->error.message[0] = 0;
    // The first pass returns 0 and goes on; a later error, warning or scan overrun comes back here
    // with 1. It must stand after the handlers are installed and before the first libjpeg call
    // that can fail, since a jump through an unset buffer is undefined.
    if (setjmp(state->error.jump)) {
        fail(error, kCorrupt, std::string("JPEG: ") + state->error.message);
        jpeg_destroy_decompress(&state->info);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // A progressive picture keeps all its coefficients in memory; more than this fails instead.
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    // jpeg_create_decompress clears the struct apart from err and client_data, so the progress
    // hook, like the memory limit, has to be set after it.
    state->progress.progress_monitor = jpegProgress;
    info.progress = &state->progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // TRUE demands a picture: a stream holding just tables is an error instead of a header without
    // a size.
    jpeg_read_header(&info, TRUE);
    // Tested before jpeg_start_decompress and the bitmap, which are what take memory in proportion
    // to the picture.
    if (!withinBounds(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        fail(error, kTooLarge, "JPEG: picture beyond the size bounds");
        return nullptr;
    }
    // libjpeg turns YCCK into CMYK but neither of them into RGB, so these pictures are asked for
    // as CMYK and converted in the row loop below.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : (kLittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    jpeg_start_decompress(&info);
    state->bitmap =
        Bitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height), PixelFormat::RGB24);
    if (cmyk) {
        state->row.resize(static_cast<size_t>(info.output_width) * 4);
    }
    // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop. The target
    // row therefore has to be fetched before the call, while the counter still names the row about
    // to be read.
    while (info.output_scanline < info.output_height) {
        uint8_t* target = state->bitmap.row(static_cast<int>(info.output_scanline));
        JSAMPROW rows[1] = {cmyk ? state->row.data() : target};
        jpeg_read_scanlines(&info, rows, 1);
        if (cmyk) {
            // Adobe's CMYK JPEGs store inverted values: each channel times K gives the colour.
            uint32_t* words = reinterpret_cast<uint32_t*>(target);
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const uint8_t* p = &state->row[x * 4];
                const uint32_t k = p[3];
                // With p = (255, 128, 0) and k = 128 the channels become 128, 64 and 0, so the
                // word is 0xff804000.
                words[x] = 0xff000000u | ((p[0] * k / 255) << 16) | ((p[1] * k / 255) << 8) | (p[2] * k / 255);
            }
        } else {
            uint32_t* words = reinterpret_cast<uint32_t*>(target);
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                // The X byte of the extended formats has no promised value, so the top byte is set
                // to 255 and the colour is left alone.
                words[x] |= 0xff000000u;
            }
        }
    }
    // Finishing reads on to the end of the data and can still jump to the error branch, so the
    // bitmap is moved out of the state only after it.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Image::fromBitmap(std::move(state->bitmap), scale);
}

// ---- GIF ----

struct GifSource {
    // The bytes are borrowed and must outlive the GifFileType that reads them. offset stays at or
    // below size, which gifRead relies on when it subtracts the two.
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// Hands giflib the next bytes and returns how many there were; giflib takes a short count as a
// read error. With 10 bytes in all, offset 8 and length 5, it copies 2, returns 2 and leaves
// offset at 10, and a further call returns 0.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) {
        return 0;
    }
    const size_t n = std::min(static_cast<size_t>(length), source->size - source->offset);
    std::memcpy(out, source->data + source->offset, n);
    source->offset += n;
    return static_cast<int>(n);
}

// giflib's text for an error code; it has none for some codes.
std::string gifErrorText(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

// Lets a unique_ptr close the decoder on each early return of decodeGif. The close status is
// dropped because the result has been decided by then.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Holds the whole canvas as it looked when the frame was shown, not just the rectangle that the
// frame changed.
struct GifFrame {
    Bitmap bitmap;
    double delay = 0;
};

// The platform's delay rule: a delay below 0.011 s (0 or 1 hundredths) plays as 0.1 s.
double frameDelay(int hundredths) {
    const double delay = hundredths / 100.0;
    return delay < 0.011 ? 0.1 : delay;
}

// Walks the records in file order and composes the frames on one canvas. A graphics control
// extension sets transparent, disposal and delay for the image after it; the image is drawn over
// the canvas, the canvas is stored as a frame, and disposal then readies it for the next. Damage
// at any point fails the whole picture, with no partial animation returned.
std::shared_ptr<const Image> decodeGif(const uint8_t* data, size_t size, double scale, Error* error) {
    GifSource source{data, size, 0};
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gifRead, &code));
    if (!gif) {
        fail(error, kCorrupt, std::string("GIF: ") + gifErrorText(code));
        return nullptr;
    }
    // DGifOpen has already read the logical screen, so its size can be checked before the canvas
    // is made.
    const int width = gif->SWidth, height = gif->SHeight;
    if (!withinBounds(width, height)) {
        fail(error, kTooLarge, "GIF: picture beyond the size bounds");
        return nullptr;
    }
    const size_t screenPixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<GifFrame> frames;
    // The composited canvas, straight RGBA is not needed: it holds premultiplied words.
    Bitmap canvas(width, height, PixelFormat::ARGB32);
    // The canvas as it was before a frame that asks for DISPOSE_PREVIOUS; empty until such a frame
    // comes.
    Bitmap previous;
    // Pixel indices are bytes, so -1 matches none of them and means that the frame has no
    // transparent colour.
    int transparent = -1, disposal = DISPOSAL_UNSPECIFIED, delay = 0;
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            fail(error, kCorrupt, std::string("GIF: ") + gifErrorText(gif->Error));
            return nullptr;
        }
        // The terminator is the sole way to a successful end: data that stops without one fails in
        // DGifGetRecordType above.
        if (record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &extCode, &ext) == GIF_ERROR) {
                fail(error, kCorrupt, "GIF: corrupt extension");
                return nullptr;
            }
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
                disposal = gcb.DisposalMode;
                delay = gcb.DelayTime;
            }
            // The remaining sub-blocks have to be read until ext becomes null, whatever the
            // extension is. Otherwise the next record type would be taken from the middle of this
            // one.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
                    fail(error, kCorrupt, "GIF: corrupt extension");
                    return nullptr;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            fail(error, kCorrupt, std::string("GIF: ") + gifErrorText(gif->Error));
            return nullptr;
        }
        // Each stored frame costs a full screen, however small its own rectangle, so the bound is
        // on frames times screen pixels with the coming frame counted in. Ten frames on a 1000 by
        // 1000 screen count as 10 million pixels.
        if (frames.size() >= static_cast<size_t>(Image::kMaxFrames) ||
            (frames.size() + 1) * screenPixels > static_cast<size_t>(Image::kMaxPixels)) {
            fail(error, kTooLarge, "GIF: too many frames");
            return nullptr;
        }
        const GifImageDesc& desc = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // Guards the line buffer's size and the colour lookups. The frame's position is not tested
        // here, because rows and columns off the screen are skipped while drawing.
        if (!map || desc.Width < 1 || desc.Height < 1 || desc.Width > Image::kMaxSide ||
            desc.Height > Image::kMaxSide) {
            fail(error, kCorrupt, "GIF: frame without colours or size");
            return nullptr;
        }
        // The snapshot has to be taken before the first row is drawn, or there would be nothing to
        // go back to.
        if (disposal == DISPOSE_PREVIOUS) {
            previous = canvas;
        }
        line.resize(static_cast<size_t>(desc.Width));
        // Interlaced frames arrive in four passes of rows.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            // A 10-row interlaced frame arrives as rows 0 and 8, then 4, then 2 and 6, then 1, 3,
            // 5, 7 and 9.
            const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                // The line is read even when it falls outside the screen: the compressed rows
                // follow one another, and leaving one unread would shift all later ones.
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    fail(error, kCorrupt, std::string("GIF: ") + gifErrorText(gif->Error));
                    return nullptr;
                }
                // Parts of a frame outside the logical screen are not shown.
                const int y = desc.Top + row;
                if (y < 0 || y >= height) {
                    continue;
                }
                uint32_t* out = reinterpret_cast<uint32_t*>(canvas.row(y));
                for (int col = 0; col < desc.Width; ++col) {
                    const int x = desc.Left + col;
                    const int index = line[static_cast<size_t>(col)];
                    // A transparent pixel leaves the canvas word as it is, so the earlier frames
                    // show through.
                    if (x < 0 || x >= width || index == transparent) {
                        continue;
                    }
                    if (index >= map->ColorCount) {
                        out[x] = 0; // an index beyond the colour table shows nothing
                        continue;
                    }
                    const GifColorType& c = map->Colors[index];
                    out[x] = premultiplied(c.Red, c.Green, c.Blue, 255);
                }
            }
        }
        // Stored before disposal, which would otherwise erase what this frame has just drawn.
        frames.push_back({canvas, frameDelay(delay)});
        // Disposal prepares the canvas for the next frame.
        if (disposal == DISPOSE_BACKGROUND) {
            // Clears the frame's rectangle to transparent, not to the file's background colour,
            // and clips it to the screen: on a screen 100 high, a frame with Top 90 and Height 20
            // clears rows 90 to 99.
            for (int row = std::max(0, desc.Top); row < std::min(height, desc.Top + desc.Height); ++row) {
                uint32_t* out = reinterpret_cast<uint32_t*>(canvas.row(row));
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x) {
                    out[x] = 0;
                }
            }
        } else if (disposal == DISPOSE_PREVIOUS && !previous.isEmpty()) {
            canvas = previous;
        }
        // A graphics control applies to a single image, so a frame without one must not inherit
        // these values.
        transparent = -1;
        disposal = DISPOSAL_UNSPECIFIED;
        delay = 0;
    }
    if (frames.empty()) {
        fail(error, kCorrupt, "GIF: no frames");
        return nullptr;
    }
    // One frame makes a still picture, and its delay is dropped.
    if (frames.size() == 1) {
        return Image::fromBitmap(std::move(frames.front().bitmap), scale);
    }
    std::vector<std::shared_ptr<const Image>> images;
    std::vector<double> delays;
    double total = 0;
    for (GifFrame& frame : frames) {
        images.push_back(Image::fromBitmap(std::move(frame.bitmap), scale));
        delays.push_back(frame.delay);
        // Summed after the delay rule has been applied: delays of 0, 5 and 20 hundredths count as
        // 0.1, 0.05 and 0.2 and give 0.35 s.
        total += frame.delay;
    }
    const double duration = total > 0 ? total : 0.1 * static_cast<double>(frames.size());
    return Image::animated(std::move(images), duration, std::move(delays));
}

} // namespace

// Picks the decoder by the first bytes, so a wrong file extension does no harm. A length test
// stands before each comparison to keep it inside the data.
std::shared_ptr<const Image> Image::decode(const uint8_t* data, size_t size, double scale, Error* error) {
    // Written as a negated comparison so that NaN is caught along with zero and negative scales;
    // infinity needs its own test. All of them fall back to 1.
    if (!(scale > 0) || !std::isfinite(scale)) {
        scale = 1;
    }
    if (data == nullptr || size == 0) {
        fail(error, kUnknownFormat, "no image data");
        return nullptr;
    }
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) {
        return decodePng(data, size, scale, error);
    }
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
        return decodeJpeg(data, size, scale, error);
    }
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        return decodeGif(data, size, scale, error);
    }
    fail(error, kUnknownFormat, "not a PNG, JPEG or GIF picture");
    return nullptr;
}

namespace {

// The scale a file name states ("icon@2x.png" → 2), else 1.
double scaleInName(const std::string& path) {
    // The folder part is cut off so that an '@' in a directory name does not count.
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t at = base.rfind('@');
    if (at == std::string::npos || at + 2 >= base.size() || base[at + 2] != 'x') {
        return 1;
    }
    const char digit = base[at + 1];
    return digit >= '1' && digit <= '9' ? digit - '0' : 1;
}

// Returns false for a file that cannot be opened, measured or fully read, or is too large. An
// empty file succeeds and leaves out empty.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // A picture file larger than the largest picture's raw pixels is not read.
    if (length < 0 || length > Image::kMaxPixels * 4) {
        return false;
    }
    in.seekg(0);
    out.resize(static_cast<size_t>(length));
    in.read(reinterpret_cast<char*>(out.data()), length);
    return static_cast<bool>(in) || in.gcount() == length;
}

} // namespace

std::shared_ptr<const Image> Image::fromFile(const std::string& path, Error* error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        fail(error, kUnreadableFile, "cannot read " + path);
        return nullptr;
    }
    return decode(bytes, scaleInName(path), error);
}

// Finds a picture by name in the bundle folder. A name that states its scale is looked up as that
// one file; otherwise the variants are tried in order of fit to the main screen, and null means
// that none could be loaded.
std::shared_ptr<const Image> Image::named(const std::string& name, const std::string& bundle) {
    if (name.empty()) {
        return nullptr;
    }
    const std::string folder = bundle.empty() ? std::string() : bundle + "/";
    std::string stem = name, extension = ".png";
    const size_t dot = name.rfind('.');
    // A dot counts as the start of an extension when it is not the first character and no '/'
    // follows it. "icons.d/pin" therefore keeps its whole name as the stem and gets ".png".
    if (dot != std::string::npos && dot > 0 && name.find('/', dot) == std::string::npos) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    auto exists = [](const std::string& path) { return std::ifstream(path).good(); };
    // scaleInName returns 1 both for "@1x" and for no suffix at all, so an explicit "@1x" needs
    // its own test.
    if (scaleInName(stem) != 1 || (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@1x") == 0)) {
        const std::string path = folder + stem + extension;
        return exists(path) ? fromFile(path) : nullptr;
    }
    // The screen's own scale comes first, then the smaller ones downwards, then the larger ones
    // upwards: a screen at 2 gives 2, 1, 3 and a screen at 1 gives 1, 2, 3.
    const int screen = std::clamp(static_cast<int>(std::lround(Screen::main().scale())), 1, 3);
    std::vector<int> order;
    for (int s = screen; s >= 1; --s) {
        order.push_back(s);
    }
    for (int s = screen + 1; s <= 3; ++s) {
        order.push_back(s);
    }
    for (int s : order) {
        const std::string path = folder + stem + (s == 1 ? "" : "@" + std::to_string(s) + "x") + extension;
        if (exists(path)) {
            auto image = fromFile(path);
            // A file that exists but does not decode does not end the search; the next scale is
            // tried.
            if (image) {
                return image;
            }
        }
    }
    return nullptr;
}

// ---- encoding ----

namespace {

// What a PNG encode keeps where libpng's error jump cannot leave it indeterminate.
struct PngEncodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> out;
    std::vector<uint8_t> row;
};

// libpng must not get control back after an error, so this jumps to the setjmp in pngData. The
// message is dropped, as pngData reports failure by an empty result.
[[noreturn]] void pngEncodeError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngEncodeWarning(png_structp, png_const_charp) {}

// The io pointer is the PngEncodeState that pngData registered with png_set_write_fn, so the
// encoded bytes collect in its out.
void pngAppend(png_structp png, png_bytep data, png_size_t size) {
    auto* state = static_cast<PngEncodeState*>(png_get_io_ptr(png));
    state->out.insert(state->out.end(), data, data + size);
}

void pngFlush(png_structp) {}

// One row of the bitmap as the PNG's pixels: straight (not premultiplied) RGBA, grey, or grey with alpha.
void pngRow(const Bitmap& b, int y, uint8_t* q) {
    const uint8_t* source = b.row(y);
    const int width = b.width();
    if (b.format() == PixelFormat::Grey8) {
        // Copies the width and not bytesPerRow, which leaves any padding at the row's end behind.
        std::memcpy(q, source, static_cast<size_t>(width));
        return;
    }
    if (b.format() == PixelFormat::A8) {
        for (int x = 0; x < width; ++x) {
            // Alpha alone becomes black with that alpha.
            q[2 * x] = 0;
            q[2 * x + 1] = source[x];
        }
        return;
    }
    const bool opaque = b.format() == PixelFormat::RGB24;
    for (int x = 0; x < width; ++x, q += 4) {
        uint32_t word = 0;
        std::memcpy(&word, source + 4 * static_cast<size_t>(x), 4);
        // The top byte of an RGB24 word is not read as alpha; such pixels count as opaque.
        const uint32_t a = opaque ? 255 : word >> 24;
        const uint32_t r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, bl = word & 0xff;
        // Zero alpha has a branch of its own because the conversion divides by a. At a = 128 a
        // stored 100 becomes (25500 + 64) / 128 = 199, and a stored 130, more than its alpha
        // allows, comes to 259 and is capped at 255.
        if (a == 255) {
            q[0] = static_cast<uint8_t>(r);
            q[1] = static_cast<uint8_t>(g);
            q[2] = static_cast<uint8_t>(bl);
            q[3] = 255;
        } else if (a == 0) {
            q[0] = q[1] = q[2] = q[3] = 0;
        } else {
            // Back from premultiplied to straight alpha.
            q[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (r * 255 + a / 2) / a));
            q[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (g * 255 + a / 2) / a));
            q[2] = static_cast<uint8_t>(std::min<uint32_t>(255, (bl * 255 + a / 2) / a));
            q[3] = static_cast<uint8_t>(a);
        }
    }
}

} // namespace

// Returns an empty vector for an empty bitmap and for any libpng failure.
std::vector<uint8_t> Image::pngData(int compressionLevel) const {
    const Bitmap& b = bitmap_;
    if (b.isEmpty()) {
        return {};
    }
    auto state = std::make_unique<PngEncodeState>();
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngEncodeError, pngEncodeWarning);
    state->info = state->png ? png_create_info_struct(state->png) : nullptr;
    // One test covers both creations, since info stays null when png does; the destroy call
    // accepts a null png.
    if (!state->info) {
        png_destroy_write_struct(&state->png, nullptr);
        return {};
    }
    // libpng errors from here on return to this branch. What it needs is kept in state, which the
    // jump leaves intact.
    if (setjmp(png_jmpbuf(state->png))) {
        png_destroy_write_struct(&state->png, &state->info);
        return {};
    }
    int colour = PNG_COLOR_TYPE_RGB_ALPHA;
    size_t channels = 4;
    if (b.format() == PixelFormat::Grey8) {
        colour = PNG_COLOR_TYPE_GRAY;
        channels = 1;
    } else if (b.format() == PixelFormat::A8) {
        colour = PNG_COLOR_TYPE_GRAY_ALPHA;
        channels = 2;
    }
    // The bytes are written once, straight into the output as they are made.
    png_set_write_fn(state->png, state.get(), pngAppend, pngFlush);
    // -1 is zlib's own default level and 0 stores without compressing. Values outside are pulled
    // in, so 12 becomes 9.
    const int level = std::clamp(compressionLevel, -1, 9);
    png_set_compression_level(state->png, level);
    if (level >= 0 && level <= 3) {
        // The fast levels filter every row against the one above alone: drawn pictures repeat row after row,
        // so this loses little size against trying every filter per row, at less than half the time.
        png_set_filter(state->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(b.width()), static_cast<png_uint_32>(b.height()), 8,
                 colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(state->png, state->info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the chunks that come before the pixels, so the header, level and filter have to be
    // set by now.
    png_write_info(state->png, state->info);
    state->row.resize(static_cast<size_t>(b.width()) * channels);
    for (int y = 0; y < b.height(); ++y) {
        pngRow(b, y, state->row.data());
        png_write_row(state->png, state->row.data());
    }
    png_write_end(state->png, state->info);
    png_destroy_write_struct(&state->png, &state->info);
    // out is a member, not a local, so without the move the return would copy it.
    return std::move(state->out);
}

namespace {

struct JpegEncodeState {
    jpeg_compress_struct info;
    JpegErrorManager error;
    // Allocated by libjpeg through jpeg_mem_dest but owned by the caller, and released with free
    // because it comes from malloc.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row;
};

} // namespace

// Alpha has no place in a JPEG, so the picture comes out as if laid on black. An empty bitmap or a
// libjpeg error gives an empty vector.
std::vector<uint8_t> Image::jpegData(double quality) const {
    const Bitmap& b = bitmap_;
    if (b.isEmpty()) {
        return {};
    }
    auto state = std::make_unique<JpegEncodeState>();
    jpeg_compress_struct& info = state->info;
    info.err = jpeg_std_error(&state->error.base);
    state->error.base.error_exit = jpegErrorExit;
    state->error.base.output_message = jpegSilent;
    if (setjmp(state->error.jump)) {
        jpeg_destroy_compress(&state->info);
        std::free(state->buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &state->buffer, &state->size);
    info.image_width = static_cast<JDIMENSION>(b.width());
    info.image_height = static_cast<JDIMENSION>(b.height());
    // A8 shares the one-channel path, where its rows are replaced by black.
    const bool grey = b.format() == PixelFormat::Grey8 || b.format() == PixelFormat::A8;
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : (kLittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    // The defaults depend on in_color_space, so that has to be set first, and the quality after,
    // as the defaults would overwrite it.
    jpeg_set_defaults(&info);
    // NaN and infinities count as full quality. The percentage is at least 1, so 0.85 gives 85 and
    // 0 gives 1.
    const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
    jpeg_set_quality(&info, std::max(1, static_cast<int>(std::lround(q * 100))), TRUE);
    jpeg_start_compress(&info, TRUE);
    state->row.resize(static_cast<size_t>(b.width()));
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = b.row(static_cast<int>(info.next_scanline));
        if (b.format() == PixelFormat::A8) {
            // Alpha alone composed on black is black.
            std::fill(state->row.begin(), state->row.end(), 0);
            source = state->row.data();
        }
        // Premultiplied colour is the colour composed on black.
        JSAMPROW rows[1] = {const_cast<uint8_t*>(source)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size hold their final values once jpeg_finish_compress has run, so the copy has
    // to follow it and precede the free.
    std::vector<uint8_t> out(state->buffer, state->buffer + state->size);
    jpeg_destroy_compress(&info);
    std::free(state->buffer);
    return out;
}

} // namespace platform
