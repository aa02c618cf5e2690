// The callback that turns a downloaded page bundle into a script-side instance, for data-render
// plug-ins.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace VellCore {

// Options, init data and the extra API are kept; the script arrives with the bundle.
class SkielExt {
public:
    static std::function<void(const std::string& script, const std::string& bundleType)>
    CreatePageDownloadExec(const std::string& instanceId, const std::string& func, const std::string& script,
                           size_t scriptLength, const std::string& opts, const std::string& initData,
                           const std::string& extendsApi);
};

} // namespace VellCore
