/*
 * Draws a window to an image and encodes it as a PNG file. A snapshot first forces the pending
 * layout pass, then draws the window's layer tree and, when it shows, the keyboard's into one
 * bitmap, whose image is handed back. Failures come back as null or false, with a message when the
 * caller passed an error to fill. The only state kept between calls is the compression level used
 * for encoding.
 */
#include "platform/testing/WindowSnapshot.h"

#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <fstream>

namespace platform {

namespace {

// Atomic, so that one thread may set the level while another encodes.
std::atomic<int> gPngCompressionLevel{1};

// Callers may pass a null error; the failure then shows only in the return value.
void setError(Error* error, const std::string& message) {
    if (error) {
        *error = Error::withDescription("platform.snapshot", 1, message);
    }
}

} // namespace

std::shared_ptr<const Image> WindowSnapshot::image(const std::shared_ptr<Window>& window, Error* error) {
    if (!window) {
        setError(error, "no window to snapshot");
        return nullptr;
    }
    // The keyboard's container takes its place for the current input views before the update runs.
    std::shared_ptr<Window> keyboard = KeyboardService::shared().window();
    // Must come before the bitmap is made and drawn, or the picture would show stale layout and
    // the old bounds.
    ViewLayoutPass::runNow();
    std::shared_ptr<BitmapContext> context = BitmapContext::create(window->bounds().size, Screen::main().scale());
    if (context) {
        Compositor::drawTree(*window->layer(), *context);
        // Drawn second, so that the keyboard covers the window. When the snapshot is of the
        // keyboard's own window, it is not drawn twice.
        if (!keyboard->isHidden() && keyboard != window) {
            Compositor::drawTree(*keyboard->layer(), *context);
        }
    }
    // One null test below covers both failures: no bitmap context, or a context that gives no
    // image.
    std::shared_ptr<const Image> picture = context ? context->image() : nullptr;
    if (!picture) {
        setError(error, "the snapshot's bitmap cannot be made");
    }
    return picture;
}

bool WindowSnapshot::writePNG(const Image& image, const std::string& path, Error* error) {
    const std::vector<uint8_t> png = image.pngData(gPngCompressionLevel.load());
    if (png.empty()) {
        setError(error, "the snapshot cannot be encoded as PNG");
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    // Tested only after the close, which flushes the buffer: a failed open, write or flush each
    // leaves the stream in a failed state.
    if (!out) {
        setError(error, "the snapshot cannot be written to " + path);
        return false;
    }
    return true;
}

int WindowSnapshot::pngCompressionLevel() {
    return gPngCompressionLevel.load();
}

void WindowSnapshot::setPNGCompressionLevel(int level) {
    gPngCompressionLevel.store(level);
}

bool WindowSnapshot::png(const std::shared_ptr<Window>& window, const std::string& path, Error* error) {
    std::shared_ptr<const Image> picture = image(window, error);
    // The file step is skipped when there is no picture, so `error` keeps the message of the step
    // that failed.
    return picture && writePNG(*picture, path, error);
}

} // namespace platform
