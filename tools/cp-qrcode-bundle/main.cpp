// Writes the QR scan screen's resource bundle "CPQRCode.bundle": under "images" the back buttons
// ("back_info" on the screen, "back_button" in a navigation bar), the album button ("code_btn"), the
// torch switch off and on ("light_off", "light_on") and the scan line ("code_line"), each drawn here from
// simple shapes at scales 2 and 3.
//
// cp-qrcode-bundle <folder>: makes <folder>/CPQRCode.bundle/images with the pictures.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using platform::BitmapContext;
using platform::Color;
using platform::Path;
using platform::Point;
using platform::Rect;

bool writePicture(const std::filesystem::path& file, platform::Size size, double scale,
                  const std::function<void(BitmapContext&)>& draw) {
    auto context = BitmapContext::create(size, scale);
    if (!context) {
        return false;
    }
    draw(*context);
    auto image = context->image();
    std::vector<uint8_t> png = image ? image->pngData() : std::vector<uint8_t>();
    if (png.empty()) {
        return false;
    }
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, file, error);
    return !error;
}

const Color kWhite = Color::deviceRGB(1, 1, 1, 1);
const Color kDisc = Color::deviceRGB(0, 0, 0, 0.35);

void chevron(BitmapContext& context, double left, double top, double height, const Color& colour) {
    context.setStrokeColor(colour);
    context.setLineWidth(2.5);
    context.setLineCap(platform::LineCap::Round);
    context.setLineJoin(platform::LineJoin::Round);
    Path path;
    path.moveTo(Point(left + height / 2, top));
    path.lineTo(Point(left, top + height / 2));
    path.lineTo(Point(left + height / 2, top + height));
    context.stroke(path);
}

// A white chevron on a dark translucent disc, 35 by 35 points: the screen's own back button.
void drawBackInfo(BitmapContext& context) {
    context.setFillColor(kDisc);
    context.fill(Path::oval(Rect(1.5, 1.5, 32, 32)));
    chevron(context, 13, 10, 15, kWhite);
}

// A dark chevron at the left, 24 by 24 points: the back item of a navigation bar.
void drawBackButton(BitmapContext& context) {
    chevron(context, 6, 5, 14, Color::deviceRGB(0.2, 0.2, 0.2, 1));
}

// A small white picture frame with a mountain on a dark disc, 35 by 35 points: the album button.
void drawCodeButton(BitmapContext& context) {
    context.setFillColor(kDisc);
    context.fill(Path::oval(Rect(1.5, 1.5, 32, 32)));
    context.setStrokeColor(kWhite);
    context.setLineWidth(1.5);
    context.setLineJoin(platform::LineJoin::Round);
    context.stroke(Path::roundedRect(Rect(9.5, 11.5, 16, 12), 2));
    Path mountain;
    mountain.moveTo(Point(11, 22));
    mountain.lineTo(Point(16, 16));
    mountain.lineTo(Point(19, 19));
    mountain.lineTo(Point(21, 17));
    mountain.lineTo(Point(24, 22));
    mountain.close();
    context.setFillColor(kWhite);
    context.fill(mountain);
}

// A torch on a dark disc, 35 by 35 points: an outline when off, lit and yellow when on.
void drawLight(BitmapContext& context, bool on) {
    context.setFillColor(kDisc);
    context.fill(Path::oval(Rect(1.5, 1.5, 32, 32)));
    const Color colour = on ? Color::deviceRGB(1, 0.85, 0.2, 1) : kWhite;
    Path torch;
    torch.moveTo(Point(12, 9));
    torch.lineTo(Point(23, 9));
    torch.lineTo(Point(20, 16));
    torch.lineTo(Point(20, 26));
    torch.lineTo(Point(15, 26));
    torch.lineTo(Point(15, 16));
    torch.close();
    if (on) {
        context.setFillColor(colour);
        context.fill(torch);
    } else {
        context.setStrokeColor(colour);
        context.setLineWidth(1.5);
        context.setLineJoin(platform::LineJoin::Round);
        context.stroke(torch);
    }
}

// A green line fading out at both ends, 250 by 2 points: the moving scan line.
void drawCodeLine(BitmapContext& context) {
    const Color clear = Color::deviceRGB(0, 1, 0, 0);
    const Color green = Color::deviceRGB(0, 1, 0, 0.9);
    platform::Gradient gradient({clear, green, clear}, {0, 0.5, 1});
    context.drawLinearGradient(gradient, Point(0, 1), Point(250, 1));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp-qrcode-bundle <folder>\n");
        return 2;
    }
    const std::filesystem::path images = std::filesystem::path(argv[1]) / "CPQRCode.bundle" / "images";
    std::error_code error;
    std::filesystem::create_directories(images, error);
    if (error) {
        std::fprintf(stderr, "cp-qrcode-bundle: cannot make %s: %s\n", images.c_str(), error.message().c_str());
        return 1;
    }
    struct Picture {
        const char* name;
        platform::Size size;
        std::function<void(BitmapContext&)> draw;
    };
    const Picture pictures[] = {
        {"back_info", {35, 35}, drawBackInfo},
        {"back_button", {24, 24}, drawBackButton},
        {"code_btn", {35, 35}, drawCodeButton},
        {"light_off", {35, 35}, [](BitmapContext& context) { drawLight(context, false); }},
        {"light_on", {35, 35}, [](BitmapContext& context) { drawLight(context, true); }},
        {"code_line", {250, 2}, drawCodeLine},
    };
    for (const Picture& picture : pictures) {
        for (int scale : {2, 3}) {
            const std::string file = std::string(picture.name) + "@" + std::to_string(scale) + "x.png";
            if (!writePicture(images / file, picture.size, scale, picture.draw)) {
                std::fprintf(stderr, "cp-qrcode-bundle: cannot write %s into %s\n", file.c_str(), images.c_str());
                return 1;
            }
        }
    }
    return 0;
}
