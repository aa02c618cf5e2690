/*
 * Packs the arguments of a page creation into a callback that creates the instance once its bundle
 * has arrived. The script side is looked up when the callback runs, not when it is made, and
 * without one the bundle is dropped.
 */
#include "engine/core/skiel/SkielExt.h"

#include <nlohmann/json.hpp>

#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/json/JsonText.h"

namespace VellCore {

std::function<void(const std::string&, const std::string&)>
SkielExt::CreatePageDownloadExec(const std::string& instanceId, const std::string& func, const std::string&, size_t,
                                 const std::string& opts, const std::string& initData, const std::string& extendsApi) {
    // The captures are copies, as the caller's strings may be gone by the time the download ends.
    return [instanceId, func, opts, initData, extendsApi](const std::string& script, const std::string& bundleType) {
        ScriptSide* side = VellCoreManager::Instance().scriptSide();
        if (side == nullptr) {
            return;
        }
        // Options that are not a JSON object start from an empty object: the bundle type is always sent.
        nlohmann::json parsed;
        std::string error;
        if (!ParseJsonText(opts, parsed, error) || !parsed.is_object()) {
            parsed = nlohmann::json::object();
        }
        // Overwrites a bundle type already in the options: {"a":1,"bundleType":"x"} with a "Vue"
        // bundle keeps a and sends "Vue".
        parsed["bundleType"] = bundleType;
        const std::string options = DumpJsonText(parsed);
        // Bundles of other types get an empty API text even when one was given.
        const std::string api = bundleType == "Quor" ? extendsApi : std::string();
        side->CreateInstance(instanceId.c_str(), func.c_str(), script.c_str(), options.c_str(), initData.c_str(),
                             api.c_str(), PairList{}, nullptr);
    };
}

} // namespace VellCore
