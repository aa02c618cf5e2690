// Makes the keyboards' embedded assets and writes them, as Base64 texts, into the C++ source named by
// the only argument: the click clip (its samples computed here) and the brand picture (drawn with the
// platform's graphics). Run by the build, so that no binary is kept in the sources.

#include "platform/foundation/Base64.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/graphics/TextLayout.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v >> 32));
    putU32(out, static_cast<uint32_t>(v));
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// A short tick: a 2.4 kHz tone under a fast exponential decay, faded in over the first 16 frames so
// that it starts without a pop; both channels alike.
std::vector<uint8_t> clickClip() {
    constexpr double kRate = 44100;
    constexpr uint32_t kFrames = 1104; // 4,416 bytes of 2 x 16-bit frames
    constexpr double kPi = 3.14159265358979323846;
    std::vector<uint8_t> caf;
    putTag(caf, "caff");
    putU16(caf, 1);
    putU16(caf, 0);

    putTag(caf, "desc");
    putU64(caf, 32);
    uint64_t rateBits;
    const double rate = kRate;
    std::memcpy(&rateBits, &rate, sizeof rateBits);
    putU64(caf, rateBits);
    putTag(caf, "lpcm");
    putU32(caf, 2);  // little-endian integers
    putU32(caf, 4);  // bytes per packet
    putU32(caf, 1);  // frames per packet
    putU32(caf, 2);  // channels
    putU32(caf, 16); // bits per channel

    putTag(caf, "data");
    putU64(caf, 4 + kFrames * 4);
    putU32(caf, 0); // edit count
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double t = i / kRate;
        const double fade = std::min(1.0, i / 16.0);
        const double s = 0.6 * fade * std::exp(-t / 0.004) * std::sin(2 * kPi * 2400 * t);
        const auto v = static_cast<int16_t>(std::lround(s * 32767));
        for (int channel = 0; channel < 2; ++channel) {
            caf.push_back(static_cast<uint8_t>(v & 0xFF));
            caf.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
        }
    }
    return caf;
}

// The brand picture: a shield with a keyhole and the words "ZEV 安全键盘" beside it, on a clear ground.
std::vector<uint8_t> logo() {
    auto context = BitmapContext::create(Size(1297, 257), 1);
    const Color blue = Color::rgba(0.11, 0.42, 0.85);

    Path shield;
    shield.moveTo(Point(128, 18));
    shield.lineTo(Point(224, 52));
    shield.curveTo(Point(224, 150), Point(190, 210), Point(128, 240));
    shield.curveTo(Point(66, 210), Point(32, 150), Point(32, 52));
    shield.close();
    context->setFillColor(blue);
    context->fill(shield);
    context->setFillColor(Color::white());
    context->fill(Path::oval(Rect(103, 80, 50, 50)));
    Path stem;
    stem.moveTo(Point(118, 118));
    stem.lineTo(Point(138, 118));
    stem.lineTo(Point(146, 180));
    stem.lineTo(Point(110, 180));
    stem.close();
    context->fill(stem);

    TextAttributes attributes;
    std::optional<Font> font = Font::named("WenQuanYi Micro Hei", 150);
    attributes.font = font ? *font : Font::systemFont(150);
    attributes.foregroundColor = Color::rgba(0.25, 0.27, 0.31);
    TextLayout text(AttributedString("ZEV 安全键盘", attributes), Size(TextLayout::kUnbounded, TextLayout::kUnbounded),
                    1);
    const Size used = text.usedSize();
    text.draw(*context, Point(272, (257 - used.height) / 2));

    auto image = context->image();
    return image ? image->pngData() : std::vector<uint8_t>();
}

struct Asset {
    const char* function;
    std::vector<uint8_t> bytes;
};

// The Base64 text as adjacent literals of 100 characters.
void writeLiteral(std::ofstream& out, const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 100) {
        out << "\n    \"" << text.substr(at, 100) << "\"";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zev_field_assets OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<Asset> assets = {{"clickSound", clickClip()}, {"logo", logo()}};
    const std::filesystem::path path(argv[1]);
    const std::filesystem::path partial = path.string() + ".partial";
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "// Made by security/field/assets/maker at build time.\n"
               "#include \"security/field/FieldAssets.h\"\n\n"
               "namespace fieldassets {\n";
        for (const Asset& asset : assets) {
            if (asset.bytes.empty()) {
                std::fprintf(stderr, "zev_field_assets: %s could not be made\n", asset.function);
                return 1;
            }
            out << "\nconst char* " << asset.function << "() {\n    return";
            writeLiteral(out, base64Encode(asset.bytes));
            out << ";\n}\n";
        }
        out << "\n} // namespace fieldassets\n";
        if (!out) {
            std::fprintf(stderr, "zev_field_assets: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::fprintf(stderr, "zev_field_assets: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
