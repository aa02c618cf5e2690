// Writes the container's resource bundle "ZEVCoreSource.bundle": the close button ("cancel"), the
// navigation back button ("navback") and the picture of the error page ("whiteError@2x.png"), each
// drawn here from simple shapes at scale 2.
//
// zev-core-source <folder>: makes <folder>/ZEVCoreSource.bundle with the three pictures.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

namespace {

using platform::BitmapContext;
using platform::Color;

bool writePicture(const std::filesystem::path& file, platform::Size size,
                  const std::function<void(BitmapContext&)>& draw) {
    auto context = BitmapContext::create(size, 2);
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

// A dark translucent disc with a white cross: the loading layer's close button, 40 by 40 points.
void drawCancel(BitmapContext& context) {
    context.setFillColor(Color::deviceRGB(0, 0, 0, 0.35));
    context.fill(platform::Path::oval(platform::Rect{{4, 4}, {32, 32}}));
    context.setStrokeColor(Color::deviceRGB(1, 1, 1, 1));
    context.setLineWidth(2.5);
    context.setLineCap(platform::LineCap::Round);
    platform::Path cross;
    cross.moveTo({14, 14});
    cross.lineTo({26, 26});
    cross.moveTo({26, 14});
    cross.lineTo({14, 26});
    context.stroke(cross);
}

// A dark chevron pointing left: the navigation back button, 24 by 24 points.
void drawNavBack(BitmapContext& context) {
    context.setStrokeColor(Color::deviceRGB(0.2, 0.2, 0.2, 1));
    context.setLineWidth(2.5);
    context.setLineCap(platform::LineCap::Round);
    context.setLineJoin(platform::LineJoin::Round);
    platform::Path chevron;
    chevron.moveTo({15, 5});
    chevron.lineTo({8, 12});
    chevron.lineTo({15, 19});
    context.stroke(chevron);
}

// A grey cloud with a broken link under it on white: the error page's picture, 335 by 200 points.
void drawWhiteError(BitmapContext& context) {
    context.setFillColor(Color::deviceRGB(1, 1, 1, 1));
    context.fillRect(platform::Rect{{0, 0}, {335, 200}});
    context.setFillColor(Color::deviceRGB(0.82, 0.84, 0.87, 1));
    context.fill(platform::Path::oval(platform::Rect{{112, 60}, {60, 60}}));
    context.fill(platform::Path::oval(platform::Rect{{142, 40}, {70, 70}}));
    context.fill(platform::Path::oval(platform::Rect{{182, 66}, {48, 48}}));
    context.fill(platform::Path::roundedRect(platform::Rect{{112, 88}, {118, 32}}, 16));
    context.setStrokeColor(Color::deviceRGB(0.62, 0.65, 0.70, 1));
    context.setLineWidth(4);
    context.setLineCap(platform::LineCap::Round);
    platform::Path link;
    link.moveTo({150, 140});
    link.lineTo({162, 152});
    link.moveTo({174, 164});
    link.lineTo({186, 176});
    context.stroke(link);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zev-core-source <folder>\n");
        return 2;
    }
    const std::filesystem::path bundle = std::filesystem::path(argv[1]) / "ZEVCoreSource.bundle";
    std::error_code error;
    std::filesystem::create_directories(bundle, error);
    if (error) {
        std::fprintf(stderr, "zev-core-source: cannot make %s: %s\n", bundle.c_str(), error.message().c_str());
        return 1;
    }
    const bool ok = writePicture(bundle / "cancel@2x.png", {40, 40}, drawCancel) &&
                    writePicture(bundle / "navback@2x.png", {24, 24}, drawNavBack) &&
                    writePicture(bundle / "whiteError@2x.png", {335, 200}, drawWhiteError);
    if (!ok) {
        std::fprintf(stderr, "zev-core-source: cannot write the pictures into %s\n", bundle.c_str());
        return 1;
    }
    return 0;
}
