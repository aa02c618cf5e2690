// Build step: draws the worker's three built-in pictures into a folder, so the repository carries
// no image files: "arrow-left.png" (36 x 36, RGBA, a thin dark grey back chevron),
// "no-network.png" (160 x 160, palette colour, a pale blue disc with a satellite dish and signal
// arcs) and "loading.gif" (32 x 32, 12 frames, a looping spinner of twelve fading spokes).
//
//   zev_asset_images OUT-FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

struct Point {
    double x, y;
};

// Distance from p to the segment a-b.
double segmentDistance(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// The colour of one sample point; alpha 0 where nothing is drawn.
using Shader = std::function<Rgba(Point)>;

// Renders with 4 x 4 samples per pixel (averaged with premultiplied alpha): RGBA bytes, rows top down.
std::vector<std::uint8_t> render(int w, int h, const Shader& shade) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<size_t>(w) * h * 4);
    constexpr int n = 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba sum;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    Rgba c = shade({x + (sx + 0.5) / n, y + (sy + 0.5) / n});
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            }
            double a = sum.a / (n * n);
            auto channel = [&](double premultiplied) {
                return static_cast<std::uint8_t>(std::lround(sum.a > 0 ? premultiplied / sum.a * 255 : 0));
            };
            out.push_back(channel(sum.r));
            out.push_back(channel(sum.g));
            out.push_back(channel(sum.b));
            out.push_back(static_cast<std::uint8_t>(std::lround(a * 255)));
        }
    }
    return out;
}

Rgba hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1};
}

// PNG.

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

void pngChunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of 8-bit samples; pixels holds rows of channels bytes per pixel.
std::string png(int w, int h, int colourType, int channels, const std::vector<std::uint8_t>& pixels,
                const std::string& palette = {}, const std::string& transparency = {}) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        auto row = pixels.begin() + static_cast<long>(y) * w * channels;
        raw.append(row, row + static_cast<long>(w) * channels);
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
              Z_BEST_COMPRESSION);
    packed.resize(size);
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(w));
    put32(ihdr, static_cast<std::uint32_t>(h));
    ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    std::string out = "\x89PNG\r\n\x1a\n";
    pngChunk(out, "IHDR", ihdr);
    if (!palette.empty()) {
        pngChunk(out, "PLTE", palette);
    }
    if (!transparency.empty()) {
        pngChunk(out, "tRNS", transparency);
    }
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", "");
    return out;
}

std::string arrowLeft() {
    const Point a{22.5, 8}, b{12.5, 18}, c{22.5, 28};
    const Rgba grey = hex(0x333333);
    auto pixels = render(36, 36, [&](Point p) {
        double d = std::min(segmentDistance(p, a, b), segmentDistance(p, b, c));
        Rgba out = grey;
        out.a = d <= 1.25 ? 1 : 0;
        return out;
    });
    return png(36, 36, 6, 4, pixels);
}

std::string noNetwork() {
    const Point centre{80, 80};
    const Point dish{70, 90};
    const Point feed{dish.x + 20, dish.y - 20};
    const Rgba disc = hex(0xe6f0fa), bowl = hex(0xa9c8ee), line = hex(0x6f9bd8);
    auto pixels = render(160, 160, [&](Point p) {
        Rgba out;
        double dx = p.x - centre.x, dy = p.y - centre.y;
        if (dx * dx + dy * dy <= 72.0 * 72.0) {
            out = disc;
        }
        // The bowl: the half of a disc below the line through its centre at 45 degrees, opening up and right.
        double bx = p.x - dish.x, by = p.y - dish.y;
        if (bx * bx + by * by <= 30.0 * 30.0 && by - bx >= 0) {
            out = bowl;
        }
        // Stand, base, feed arm and the feed itself.
        if (segmentDistance(p, dish, {62, 122}) <= 2.5 || segmentDistance(p, {48, 122}, {78, 122}) <= 2.5 ||
            segmentDistance(p, dish, feed) <= 1.5) {
            out = line;
        }
        double fx = p.x - feed.x, fy = p.y - feed.y;
        double fr = std::sqrt(fx * fx + fy * fy);
        if (fr <= 4) {
            out = line;
        }
        // Two signal arcs around the feed, in its upper right quarter.
        if (fx >= 0 && fy <= 0 && (std::abs(fr - 14) <= 2 || std::abs(fr - 24) <= 2)) {
            out = line;
        }
        return out;
    });
    // The palette: every colour the drawing uses (few, as edges mix only neighbouring shapes).
    std::map<std::uint32_t, std::uint8_t> index;
    std::string palette, transparency;
    std::vector<std::uint8_t> indexed;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        std::uint32_t key = pixels[i + 3] == 0 ? 0
                                               : (std::uint32_t(pixels[i]) << 24 | std::uint32_t(pixels[i + 1]) << 16 |
                                                  std::uint32_t(pixels[i + 2]) << 8 | pixels[i + 3]);
        auto it = index.find(key);
        if (it == index.end()) {
            if (index.size() == 256) {
                std::fprintf(stderr, "zev_asset_images: no-network.png needs more than 256 colours\n");
                std::exit(1);
            }
            it = index.emplace(key, static_cast<std::uint8_t>(index.size())).first;
            palette +=
                std::string{static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8)};
            transparency.push_back(static_cast<char>(key & 0xff));
        }
        indexed.push_back(it->second);
    }
    return png(160, 160, 3, 1, indexed, palette, transparency);
}

// GIF.

// LZW codes packed least significant bit first, in sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    void put(int code, int size) {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<char>(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    std::string finish() {
        if (count_ > 0) {
            bytes_.push_back(static_cast<char>(bits_ & 0xff));
        }
        std::string out;
        for (size_t i = 0; i < bytes_.size(); i += 255) {
            std::string block = bytes_.substr(i, 255);
            out.push_back(static_cast<char>(block.size()));
            out += block;
        }
        out.push_back(0);
        return out;
    }

private:
    std::string bytes_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// The image data of one frame of 8-bit indices.
std::string lzw(const std::vector<std::uint8_t>& pixels) {
    constexpr int kClear = 256, kEnd = 257, kMaxCodes = 4096;
    CodeWriter w;
    std::unordered_map<int, int> table;
    int size = 9, next = kEnd + 1;
    w.put(kClear, size);
    int prefix = pixels.front();
    for (size_t i = 1; i < pixels.size(); ++i) {
        int key = prefix << 8 | pixels[i];
        auto it = table.find(key);
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        w.put(prefix, size);
        if (next < kMaxCodes) {
            if (next == 1 << size) {
                ++size;
            }
            table[key] = next++;
        } else {
            w.put(kClear, size);
            table.clear();
            size = 9;
            next = kEnd + 1;
        }
        prefix = pixels[i];
    }
    w.put(prefix, size);
    w.put(kEnd, size);
    return std::string(1, 8) + w.finish();
}

void put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

std::string loading() {
    constexpr int kSize = 32, kFrames = 12;
    std::string out = "GIF89a";
    put16(out, kSize);
    put16(out, kSize);
    out += std::string{static_cast<char>(0xf7), 0, 0}; // a global table of 256 colours
    // Index 0 is the transparent background; index v > 0 is the grey of level v.
    for (int v = 0; v < 256; ++v) {
        int g = v == 0 ? 255 : v;
        out += std::string(3, static_cast<char>(g));
    }
    out += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int f = 0; f < kFrames; ++f) {
        auto pixels = render(kSize, kSize, [f](Point p) {
            Rgba out;
            for (int k = 0; k < kFrames; ++k) {
                double angle = k * 2 * kPi / kFrames - kPi / 2;
                Point inner{16 + 7 * std::cos(angle), 16 + 7 * std::sin(angle)};
                Point outer{16 + 12.5 * std::cos(angle), 16 + 12.5 * std::sin(angle)};
                if (segmentDistance(p, inner, outer) <= 1.5) {
                    // The leading spoke is darkest; the ones behind it fade out.
                    int age = (f - k + kFrames) % kFrames;
                    double grey = (0x50 + age * (0xd8 - 0x50) / (kFrames - 1)) / 255.0;
                    out = {grey, grey, grey, 1};
                }
            }
            return out;
        });
        std::vector<std::uint8_t> indexed;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // Edges are blended into white, the background a light page shows under them.
            double a = pixels[i + 3] / 255.0;
            double grey = pixels[i] * a + 255 * (1 - a);
            indexed.push_back(a < 0.25 ? 0 : static_cast<std::uint8_t>(std::clamp(std::lround(grey), 1L, 255L)));
        }
        out += std::string("\x21\xf9\x04\x09", 4); // restore to background, transparent index
        put16(out, 8);                             // 80 ms a frame
        out += std::string("\x00\x00", 2);
        out += "\x2c";
        put16(out, 0);
        put16(out, 0);
        put16(out, kSize);
        put16(out, kSize);
        out.push_back(0);
        out += lzw(indexed);
    }
    out += "\x3b";
    return out;
}

bool writeFile(const std::string& path, const std::string& data) {
    std::string temp = path + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        o << data;
        if (!o.flush()) {
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zev_asset_images OUT-FOLDER\n");
        return 1;
    }
    const std::string dir = argv[1];
    const std::pair<const char*, std::string> images[] = {
        {"arrow-left.png", arrowLeft()},
        {"no-network.png", noNetwork()},
        {"loading.gif", loading()},
    };
    for (const auto& [name, data] : images) {
        if (!writeFile(dir + "/" + name, data)) {
            std::fprintf(stderr, "zev_asset_images: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
