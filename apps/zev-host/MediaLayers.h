#pragma once
// What the compositor cannot draw by itself, brought into the layers before a window is pictured: a
// web view's page reaches its layer only as a snapshot (a web component's as well as a web stage's), and
// a video's layer shows the frame its decoder had reached, which may lag behind the clock. Every web
// view shown in the window is snapshotted once its load has ended, and every video player's layers are
// brought to the frame of the clock's time, so that a picture shows what the page shows and two runs
// on virtual time picture the same frames.
//
// Main thread only.

#include <functional>
#include <memory>

namespace platform {
class Window;
}

namespace zevhost {

class MediaLayers {
public:
    // Runs the main loop until `done` holds, without moving the clock; false when it gave up first.
    using Wait = std::function<bool(const std::function<bool()>& done)>;

    // Readies the window's web views and video players through `wait`; false when a wait gave up (the
    // picture is then taken as it stands).
    static bool ready(const std::shared_ptr<platform::Window>& window, const Wait& wait);
};

} // namespace zevhost
