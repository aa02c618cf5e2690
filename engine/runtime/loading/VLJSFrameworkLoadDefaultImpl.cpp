/*
 * Finds an add-on script by name, reads it and hands path and text to the completion before the
 * call returns. Both loaders differ only in the name they pass to loadJSFramework.
 */
#include "engine/runtime/loading/VLJSFrameworkLoadDefaultImpl.h"

#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"

void VLJSFrameworkLoadDefaultImpl::loadQuorFramework(Completion completion) {
    loadJSFramework("vell-quor-api", completion);
}

void VLJSFrameworkLoadDefaultImpl::loadPolyfillFramework(Completion completion) {
    loadJSFramework("vell-polyfill", completion);
}

void VLJSFrameworkLoadDefaultImpl::loadJSFramework(const std::string& name, const Completion& completion) {
    std::optional<std::string> path;
    if (auto engine = VLFrameworkBundle::engineBundle()) {
        path = engine->pathForResource(name, "js");
    }
    if (!path) {
        path = platform::Bundle::main()->pathForResource(name, "js");
    }
    // A path whose file cannot be read is logged like a missing one, but the completion still gets
    // that path, with an empty text.
    std::optional<std::string> script = path ? VLUtility::stringWithContentsOfFile(*path) : std::nullopt;
    if (!script) {
        VL_LOG_ERROR("%@ js can not found", name);
    }
    if (completion) {
        completion(path.value_or(""), script.value_or(""));
    }
}
