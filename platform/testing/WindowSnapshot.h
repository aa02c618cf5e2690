#pragma once
// A window drawn to a PNG file as the screen would show it: the pending update runs first (layout,
// displays), then the compositor draws the window's layer tree at the screen's scale, and the keyboard's
// window over it while the keyboard is shown (or still sliding away). Free of any test framework, so
// that the host app writes its snapshots with it too.

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <string>

namespace platform {

class Window;

class WindowSnapshot {
public:
    // The window as the screen shows it; null, with `error` set when given, when it cannot be drawn.
    static std::shared_ptr<const Image> image(const std::shared_ptr<Window>& window, Error* error = nullptr);
    // False, with `error` set when given, when the picture cannot be made or written.
    static bool png(const std::shared_ptr<Window>& window, const std::string& path, Error* error = nullptr);
    // The picture written to `path` as PNG, deflated at the snapshots' level; false, with `error` set when
    // given, when it cannot be.
    static bool writePNG(const Image& image, const std::string& path, Error* error = nullptr);

    // zlib's level for the PNG files of snapshots (see Image::pngData): 1 unless set, the fastest, since a
    // snapshot is written while its user waits and read back once.
    static int pngCompressionLevel();
    static void setPNGCompressionLevel(int level);
};

} // namespace platform
