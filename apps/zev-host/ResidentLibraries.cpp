#include "apps/zev-host/ResidentLibraries.h"

#include "platform/web/WebKitGtkModule.h"

#include <thread>

namespace zevhost {

void ResidentLibraries::start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    std::thread([] { platform::WebKitGtkModule::load(); }).detach();
}

bool ResidentLibraries::startWebProcess() {
    return platform::WebKitGtkModule::prewarm();
}

} // namespace zevhost
