// Draws the page engine's load-error picture "vl_load_error@3x.png" (135 x 130 points at scale 3): a
// grey page with a folded corner and a circled exclamation mark, written to the path given as the only
// argument. Run by the build into the engine's resource bundle, so no binary is kept in the sources.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vl-error-image OUTPUT.png\n");
        return 2;
    }
    using namespace platform;
    auto context = BitmapContext::create(Size(135, 130), 3);
    const Color line = Color::white(0.72);
    const Color paper = Color::white(0.95);

    // The page, its corner folded down at the top right.
    Path page;
    page.moveTo(Point(37, 14));
    page.lineTo(Point(84, 14));
    page.lineTo(Point(100, 30));
    page.lineTo(Point(100, 106));
    page.lineTo(Point(37, 106));
    page.close();
    context->setFillColor(paper);
    context->fill(page);
    context->setStrokeColor(line);
    context->setLineWidth(3);
    context->setLineJoin(LineJoin::Round);
    context->stroke(page);
    Path fold;
    fold.moveTo(Point(84, 14));
    fold.lineTo(Point(84, 30));
    fold.lineTo(Point(100, 30));
    context->stroke(fold);

    // The exclamation mark in a circle over the page's lower half.
    context->setFillColor(line);
    context->fill(Path::oval(Rect(50, 52, 37, 37)));
    context->setFillColor(Color::white());
    context->fill(Path::roundedRect(Rect(66.5, 59, 4, 16), 2));
    context->fill(Path::oval(Rect(66, 78, 5, 5)));

    auto image = context->image();
    const std::vector<uint8_t> png = image ? image->pngData() : std::vector<uint8_t>();
    if (png.empty()) {
        std::fprintf(stderr, "vl-error-image: the picture could not be encoded\n");
        return 1;
    }
    const std::filesystem::path out(argv[1]);
    const std::filesystem::path partial = out.string() + ".partial";
    std::error_code error;
    std::filesystem::create_directories(out.parent_path(), error);
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!file) {
            std::fprintf(stderr, "vl-error-image: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    std::filesystem::rename(partial, out, error);
    if (error) {
        std::fprintf(stderr, "vl-error-image: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
