#pragma once
// A window drawn to a PNG file as the screen would show it: the pending update runs first (layout,
// displays), then the compositor draws the window's layer tree at the screen's scale. Free of any test
// framework, so that the host app writes its snapshots with it too.

#include "platform/foundation/Error.h"

#include <memory>
#include <string>

namespace platform {

class Window;

class WindowSnapshot {
public:
    // False, with `error` set when given, when the picture cannot be made or written.
    static bool png(const std::shared_ptr<Window>& window, const std::string& path, Error* error = nullptr);
};

} // namespace platform
