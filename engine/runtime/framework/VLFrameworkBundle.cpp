/*
 * Locates the engine's bundle and reads the framework script from it; the text is read from disk
 * again on each call.
 */
#include "engine/runtime/framework/VLFrameworkBundle.h"

#include <fstream>
#include <sstream>

std::shared_ptr<platform::Bundle> VLFrameworkBundle::engineBundle() {
    if (auto bundle = platform::Bundle::named(kBundleName)) {
        return bundle;
    }
#ifdef ZEV_ENGINE_BUNDLE_DIR
    return platform::Bundle::atPath(ZEV_ENGINE_BUNDLE_DIR);
#else
    return nullptr;
#endif
}

std::optional<std::string> VLFrameworkBundle::frameworkScript() {
    auto bundle = engineBundle();
    if (!bundle) {
        return std::nullopt;
    }
    auto path = bundle->pathForResource("vell-main-jsfm", "js");
    if (!path) {
        return std::nullopt;
    }
    // Binary mode keeps the bytes free of newline translation. A file that opens but is empty
    // gives an empty string, not none.
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
