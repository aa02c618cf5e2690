#include "platform/testing/WindowSnapshot.h"

#include "platform/ui/Compositor.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

namespace platform {

bool WindowSnapshot::png(const std::shared_ptr<Window>& window, const std::string& path, Error* error) {
    if (!window) {
        if (error) {
            *error = Error::withDescription("platform.snapshot", 1, "no window to snapshot");
        }
        return false;
    }
    ViewLayoutPass::runNow();
    return Compositor::writePNG(*window->layer(), window->bounds().size, 0, path, error);
}

} // namespace platform
