/*
 * Keeps one JsonPage per page id and builds its tree during CreatePage.
 */
#include "engine/core/json/JsonRenderManager.h"

namespace VellCore {

JsonRenderManager& JsonRenderManager::GetInstance() {
    static JsonRenderManager instance;
    return instance;
}

void JsonRenderManager::CreatePage(const std::string& jsonText, const std::string& pageId, const std::string&) {
    auto page = std::make_unique<JsonPage>(pageId);
    page->parseJson(jsonText);
    // Stored only after parsing, so GetPage still finds the earlier page until then. Replacing or
    // closing a page invalidates pointers obtained from GetPage.
    pages_[pageId] = std::move(page);
}

bool JsonRenderManager::RefreshPage(const std::string& pageId, const std::string&) {
    return pages_.count(pageId) > 0;
}

bool JsonRenderManager::ClosePage(const std::string& pageId) {
    return pages_.erase(pageId) > 0;
}

JsonPage* JsonRenderManager::GetPage(const std::string& pageId) const {
    const auto found = pages_.find(pageId);
    return found == pages_.end() ? nullptr : found->second.get();
}

} // namespace VellCore
