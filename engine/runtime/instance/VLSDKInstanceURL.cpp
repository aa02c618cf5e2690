// VLSDKInstance: completing the URLs a page writes.

#include "engine/runtime/instance/VLSDKInstance.h"

#include "platform/foundation/PercentEncoding.h"

std::optional<platform::URL> VLSDKInstance::completeURL(const std::optional<std::string>& text) const {
    if (!text) {
        return std::nullopt;
    }
    auto base = scriptURL();
    // A protocol-relative address has no scheme to borrow from a file page: it names its host itself.
    if (!base || (text->starts_with("//") && base->isFileURL())) {
        return platform::URL::make(*text);
    }
    if (auto resolved = platform::URL::make(*text, *base)) {
        return resolved;
    }
    return platform::URL::make(platform::percentEncode(*text, platform::PercentEncodingSet::kQueryAllowed), *base);
}
