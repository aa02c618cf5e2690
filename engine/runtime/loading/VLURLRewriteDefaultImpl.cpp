/*
 * Turns a resource address into the absolute URL text to load, or none when it cannot be resolved.
 * The text is parsed once, and the first matching rule decides: file, then local, then completion
 * by the instance. A local name has to pass a check on its text and then one on its real path
 * before it becomes a file URL.
 */
#include "engine/runtime/loading/VLURLRewriteDefaultImpl.h"

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PercentEncoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

// Compares whole segments, so "a/../b" is caught at its second segment while "a..b" passes.
bool hasParentSegment(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The main bundle's file for the resource name, only when its real path stays inside the bundle.
std::optional<std::string> bundleFile(const std::string& name) {
    if (name.empty() || hasParentSegment(name)) {
        return std::nullopt;
    }
    auto bundle = platform::Bundle::main();
    auto path = bundle->pathForResource(name, "");
    if (!path) {
        return std::nullopt;
    }
    std::error_code error;
    auto real = std::filesystem::canonical(*path, error);
    auto root = std::filesystem::canonical(bundle->bundlePath(), error);
    if (error) {
        return std::nullopt;
    }
    const std::string realText = real.string();
    const std::string rootText = root.string();
    // The slash added to the root keeps a sibling out: with root "/x/App", "/x/App2/f" does not
    // match "/x/App/". An empty real path, left when its canonical call fails, is refused here
    // too.
    if (realText != rootText && !realText.starts_with(rootText.back() == '/' ? rootText : rootText + "/")) {
        return std::nullopt;
    }
    return realText;
}

} // namespace

bool VLURLRewriteDefaultImpl::isLocalURL(const platform::URL& url) {
    std::string scheme = url.scheme();
    // The unsigned char parameter matters, since tolower is undefined for negative values other
    // than EOF.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "local";
}

std::optional<std::string> VLURLRewriteDefaultImpl::rewriteURL(const std::string& text, unsigned,
                                                               const std::shared_ptr<VLSDKInstance>& instance) {
    auto url = platform::URL::make(text);
    if (url && url->isFileURL()) {
        return url->absoluteString();
    }
    if (url && isLocalURL(*url)) {
        // The name is decoded once (the URL's parts are decoded), and must stay inside the bundle.
        auto host = platform::percentDecodeUTF8(url->host().value_or(""));
        const std::string name = host ? *host + url->path() : std::string();
        if (auto file = bundleFile(name)) {
            return platform::URL::fileURL(*file).absoluteString();
        }
        VL_LOG_ERROR("Invalid local resource URL:%@, no resouce found.", VLLoadingLog::shortURL(*url));
        return std::nullopt;
    }
    // Without an instance there is nothing to complete against, so only text that parsed by itself
    // is answered.
    if (!instance) {
        return url ? std::optional<std::string>(url->absoluteString()) : std::nullopt;
    }
    auto completed = instance->completeURL(text);
    return completed ? std::optional<std::string>(completed->absoluteString()) : std::nullopt;
}
