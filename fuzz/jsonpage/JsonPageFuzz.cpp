// libFuzzer entry for JSON pages: any text becomes a page (or the empty page of a parse error) whose
// node tree is walked, laid out and closed without a fault, however deep or odd its nodes are.
#include <string>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/json/JsonRenderManager.h"
#include "engine/core/manager/RenderManager.h"
#include "fuzz/support/FuzzTarget.h"
#include "tests/engine-core/RecordingPlatformSide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sized = [] {
        VellCore::VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
        return true;
    }();
    (void)sized;
    static zevtest::InstalledPlatformSide installed;
    installed.side().calls.clear();
    const std::string text(reinterpret_cast<const char*>(data), size);
    VellCore::JsonRenderManager::GetInstance().CreatePage(text, "1", "JSON_RENDER");
    VellCore::JsonRenderManager::GetInstance().resetForTesting();
    VellCore::RenderManager::GetInstance().resetForTesting();
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    return {
        R"({"type":"div","ref":"r1","style":{"width":750,"flex":true,"flexDirection":"row","padding":"10px"},
            "children":[{"type":"text","ref":"t1","attr":{"value":"hi","data":{"k":[1,2]}},"event":["click","appear"]},
                        {"type":"div","ref":"d2","style":{"height":"50%","position":"absolute","left":-3}}]})",
        R"({"type":"div","children":[{"type":"list","children":[{"type":"text","ref":"g"}]}]})",
        R"({"type":"scroller","ref":"s","children":[{"type":"cell","ref":"s"},{"ref":5,"type":[]}]})",
        R"([1,2,{"type":"div"}])",
        R"({"type":"div","children":[[[[[[[[{"type":"div"}]]]]]]]]})",
        "{not json",
    };
}
