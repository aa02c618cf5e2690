#pragma once
// The engine's resource bundle: the folder that ships the framework script ("vell-main-jsfm.js") and its
// add-on scripts, registered under the name "VellSDK" (platform::Bundle::registerNamed, or a
// "VellSDK.bundle" folder in the main bundle).

#include "platform/foundation/Bundle.h"

#include <memory>

namespace VLEngineBundle {

inline constexpr const char* kName = "VellSDK";

// The bundle, or none when the host ships no such folder.
inline std::shared_ptr<platform::Bundle> bundle() {
    return platform::Bundle::named(kName);
}

} // namespace VLEngineBundle
