/*
 * Tells development builds from others and renders the runtime clock as milliseconds.
 */
#include "worker/crypto/BuildInfo.h"

#include <chrono>

#include "worker/runtime/Runtime.h"

namespace worker {

bool isDebugBuild() {
    if (Runtime::Get().buildType() == "debug") {
        return true;
    }
    std::string id = Runtime::Get().appID();
    // The size test comes first because size() - 4 would wrap for an id under four characters.
    return id.find(".dev.") != std::string::npos || (id.size() >= 4 && id.compare(id.size() - 4, 4, ".dev") == 0);
}

std::string getTimestamp() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    return std::to_string(ms);
}

} // namespace worker
