// A page given to the core as one JSON text: its node tree is walked once into render objects handed to
// the render manager (or into a custom page of a render target), then the creation is finished.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace VellCore {

class RenderPageCustom;

class JsonPage {
public:
    explicit JsonPage(std::string pageId);

    // A parse error is logged and gives a page with one root of empty type.
    void parseJson(const std::string& jsonText);
    // False when the node could not be given to the page; its subtree is then not sent either.
    bool sendChildren(const nlohmann::json& node, const std::string& parentRef, int index, bool isRoot);

    const std::string& page_id() const { return pageId_; }
    RenderPageCustom* custom_page() const { return customPage_; }

private:
    bool send(const nlohmann::json& node, const std::string& parentRef, int index, bool isRoot, int depth);

    std::string pageId_;
    RenderPageCustom* customPage_ = nullptr;
};

} // namespace VellCore
