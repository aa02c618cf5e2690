// The JSON pages by page id. A page is built once, synchronously, when it is created.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/json/JsonPage.h"

namespace VellCore {

class JsonRenderManager {
public:
    static JsonRenderManager& GetInstance();

    // An earlier JSON page of the id is replaced and freed; the render manager's rule for open ids
    // decides whether the new tree is built.
    void CreatePage(const std::string& jsonText, const std::string& pageId, const std::string& renderStrategy);
    bool RefreshPage(const std::string& pageId, const std::string& data);
    bool ClosePage(const std::string& pageId);
    JsonPage* GetPage(const std::string& pageId) const;

    void resetForTesting() { pages_.clear(); }

private:
    JsonRenderManager() = default;
    std::map<std::string, std::unique_ptr<JsonPage>> pages_;
};

} // namespace VellCore
