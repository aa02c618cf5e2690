/*
 * Turns a JSON node tree into a page, walking it depth first so that a parent is handed over
 * before its children. The constructor picks the destination: a custom page if the page's render
 * target is available, otherwise render objects given to the render manager. parseJson parses the
 * text, sends the root through send, which recurses, and finishes the creation only if the root
 * was accepted.
 */
#include "engine/core/json/JsonPage.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/core/base/CoreLog.h"
#include "engine/core/json/JsonText.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/TreeLimits.h"

namespace VellCore {

namespace {

// A value as text: strings unchanged, booleans "1" or "0", numbers "%f", null empty, arrays and
// objects as their JSON text.
std::string textOf(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "1" : "0";
    }
    // "%f" writes six decimals, so 3 becomes "3.000000" and 0.1234567 becomes "0.123457". A
    // numeric ref is changed in the same way: 12 is known as "12.000000".
    if (value.is_number()) {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", value.get<double>());
        return text;
    }
    if (value.is_null()) {
        return std::string();
    }
    return DumpJsonText(value);
}

const nlohmann::json& member(const nlohmann::json& node, const char* key) {
    // Static, so the reference returned for a missing key stays valid after the call. A found
    // member is a reference into node and lives only as long as node does.
    static const nlohmann::json kNull;
    if (!node.is_object()) {
        return kNull;
    }
    const auto found = node.find(key);
    return found == node.end() ? kNull : *found;
}

StyleMap mapOf(const nlohmann::json& value) {
    StyleMap map;
    // Anything but an object, a missing member included, gives an empty map.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            map[it.key()] = textOf(it.value());
        }
    }
    return map;
}

} // namespace

JsonPage::JsonPage(std::string pageId) : pageId_(std::move(pageId)) {
    const std::string target = RenderTargetManager::sharedInstance().getRenderTargetName(pageId_);
    // A target name that is set but not available leaves customPage_ null, and the page then goes
    // to the render manager like one without a target.
    if (!target.empty() && RenderTargetManager::sharedInstance().getAvailableTargetNames().count(target) > 0) {
        customPage_ = RenderManager::GetInstance().CreateCustomPage(pageId_, target);
    }
}

void JsonPage::parseJson(const std::string& jsonText) {
    nlohmann::json root;
    std::string error;
    if (!ParseJsonText(jsonText, root, error)) {
        if (ShouldLog(kLogLevelError)) {
            PrintLog(kLogLevelError, "VellCore", "JsonPage", 142, "JsonPage::parseJson %s", error.c_str());
        }
    } else if (ShouldLog(kLogLevelError)) {
        PrintLog(kLogLevelError, "VellCore", "JsonPage", 144, "JsonPage::parseJson success");
    }
    // A refused root (the id is already open) sends nothing and finishes nothing of the other page.
    if (sendChildren(root, "", 0, true)) {
        RenderManager::GetInstance().CreateFinish(pageId_);
    }
}

bool JsonPage::sendChildren(const nlohmann::json& node, const std::string& parentRef, int index, bool isRoot) {
    // Depth counts from the node given here, whatever its place in the page.
    return send(node, parentRef, index, isRoot, 0);
}

bool JsonPage::send(const nlohmann::json& node, const std::string& parentRef, int index, bool isRoot, int depth) {
    // Bounds the recursion as well as the tree. The first node has depth 0, so the deepest one
    // sent has depth kMaxRenderTreeDepth - 1; a node below that is dropped with its subtree while
    // its siblings' subtrees are still walked.
    if (depth >= kMaxRenderTreeDepth) {
        return false;
    }
    const std::string ref = textOf(member(node, "ref"));
    const std::string type = textOf(member(node, "type"));
    StyleMap attributes = mapOf(member(node, "attr"));
    StyleMap styles = mapOf(member(node, "style"));
    EventSet events;
    const nlohmann::json& eventList = member(node, "event");
    if (eventList.is_array()) {
        for (const nlohmann::json& name : eventList) {
            // A set, so an event listed twice is added once.
            events.insert(textOf(name));
        }
    }
    bool sent = true;
    // On this path sent stays true, since no result of the custom page is looked at. The three
    // collections are moved from and must not be read afterwards.
    if (customPage_ != nullptr) {
        auto s = std::make_unique<StyleMap>(std::move(styles));
        auto a = std::make_unique<StyleMap>(std::move(attributes));
        auto e = std::make_unique<EventSet>(std::move(events));
        if (isRoot) {
            customPage_->CreateBody(ref, type, std::move(s), std::move(a), std::move(e));
        } else {
            customPage_->AddRenderObject(ref, type, parentRef, index, std::move(s), std::move(a), std::move(e));
        }
    } else {
        std::unique_ptr<RenderObject> object = RenderCreator::Instance().CreateRender(type, ref);
        object->page_id = pageId_;
        // Styles before attributes on this path.
        for (const auto& [key, value] : styles) {
            object->AddStyle(key, value, false);
        }
        for (const auto& [key, value] : attributes) {
            object->AddAttr(key, value);
        }
        for (const std::string& name : events) {
            object->AddEvent(name);
        }
        // Defaults are applied after the node's own styles and attributes, and before the manager
        // takes the object over.
        object->ApplyDefaultStyle(false);
        object->ApplyDefaultAttr();
        RenderManager& manager = RenderManager::GetInstance();
        // An object the manager refuses is freed here.
        sent = isRoot ? manager.CreatePage(pageId_, std::move(object))
                      : manager.AddRenderObject(pageId_, parentRef, index, std::move(object));
    }
    // Only a refused root ends the walk here. For a refused child the loop below still runs, with
    // that child's ref as the parent.
    if (isRoot && !sent) {
        return false;
    }
    const nlohmann::json& children = member(node, "children");
    if (children.is_array()) {
        int i = 0;
        for (const nlohmann::json& child : children) {
            // The index is the position in the array and advances even if a child is not accepted:
            // with the second of three refused, the third is still sent with index 2.
            send(child, ref, i++, false, depth + 1);
        }
    }
    return sent;
}

} // namespace VellCore
