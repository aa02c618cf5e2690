#pragma once
// The engine's resource bundle "VellSDK": the bundle that holds the engine's classes, where the framework
// script "vell-main-jsfm.js" and the framework add-on scripts are looked up.

#include "platform/foundation/Bundle.h"

#include <memory>
#include <optional>
#include <string>

class VLFrameworkBundle {
public:
    static constexpr const char* kBundleName = "VellSDK";

    // The bundle registered under kBundleName or found beside the program ("<main>/VellSDK.bundle", or
    // "<main>/Frameworks/VellSDK.framework"); else the one the build wrote; none when neither exists.
    static std::shared_ptr<platform::Bundle> engineBundle();
    // The text of the bundle's "vell-main-jsfm.js"; none when it cannot be read.
    static std::optional<std::string> frameworkScript();
};
