#include "apps/zev-host/ResidentLibraries.h"

#include "platform/device/VideoPlayerItem.h"
#include "platform/graphics/GLContext.h"
#include "platform/web/WebKitGtkModule.h"

#include <thread>

namespace zevhost {

void ResidentLibraries::start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    // One after the other: each opens libraries, and one thread keeps their loaders' locks apart.
    std::thread([] {
        platform::WebKitGtkModule::load();
        platform::VideoPlayerItem::startFramework();
        platform::GLContext::prepareDisplay();
    }).detach();
}

bool ResidentLibraries::startWebProcess() {
    return platform::WebKitGtkModule::prewarm();
}

} // namespace zevhost
