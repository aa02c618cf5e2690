/*
 * Feeds the script side's elements into the render core. Both input forms end as a tree of
 * RenderObjects: dictionaries go through the recursive buildObject(), while texts go first through
 * JSONBuilder and fall back to buildObject() when the text reader declines them. The finished root
 * is handed over to RenderManager, which finds pages by id; attribute and style updates reach it
 * as flat PairLists. The bridge's platform side becomes known to the core only through install(),
 * and the destructor withdraws it.
 */
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/TreeLimits.h"
#include "engine/core/vson/VsonText.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "platform/foundation/Json.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"

#include <cmath>

namespace vltest {

using namespace VellCore;

namespace {

// A member of an element record as the core's text, as the vson reader gives it.
std::string textOf(const platform::Value& value) {
    if (value.isString()) {
        return value.string();
    }
    if (value.isBool()) {
        return value.boolValue() ? "true" : "false";
    }
    std::string out;
    if (value.isInteger()) {
        vson::str_append_number(out, value.integerValue());
        return out;
    }
    if (value.isDouble()) {
        vson::str_append_number(out, value.doubleValue());
        return out;
    }
    if (value.isContainer()) {
        platform::JsonWriteOptions options;
        // Keeps a path such as "a/b" as it is instead of "a\/b", since the core takes this text as
        // a plain attribute or style value.
        options.escapeSlashes = false;
        return platform::Json::write(value, options).value_or("");
    }
    // A value of none of the kinds above becomes empty text, which the event loops below take as
    // no event.
    return out;
}

// Builds one object and, by recursion, its subtree. Null comes back for a record that is no
// dictionary or lies too deep, and the caller then skips that subtree. The root has depth 0, so
// with a limit of 3 the depths 0, 1 and 2 are built and anything below is left out, which also
// bounds the recursion.
std::unique_ptr<RenderObject> buildObject(const platform::Value& record, const std::string& pageId, bool reserve,
                                          int depth) {
    if (!record.isDictionary() || depth >= kMaxBuiltTreeDepth) {
        return nullptr;
    }
    std::unique_ptr<RenderObject> object =
        RenderCreator::Instance().CreateRender(textOf(record["type"]), textOf(record["ref"]));
    object->page_id = pageId;
    if (auto attributes = record["attr"].asDictionary()) {
        for (const auto& [key, value] : attributes->allEntries()) {
            object->AddAttr(key, textOf(value));
        }
    }
    if (auto styles = record["style"].asDictionary()) {
        for (const auto& [key, value] : styles->allEntries()) {
            object->AddStyle(key, textOf(value), reserve);
        }
    }
    if (auto events = record["event"].asArray()) {
        for (const auto& event : events->allObjects()) {
            // An event may be a plain name or a dictionary with a "type": "click" and {"type":
            // "click"} both add click. Other members of the dictionary are not used.
            std::string name = event.isDictionary() ? textOf(event["type"]) : textOf(event);
            if (!name.empty()) {
                object->AddEvent(name);
            }
        }
    }
    if (auto children = record["children"].asArray()) {
        // Counts the children built, not the places in the array. For [A, 5, B] the number builds
        // nothing, so A gets index 0 and B gets 1, with no gap.
        int index = 0;
        for (const auto& child : children->allObjects()) {
            if (auto built = buildObject(child, pageId, reserve, depth + 1)) {
                object->AddRenderObject(index++, built);
            }
        }
    }
    // Defaults come after the record's own values and its children. leave() keeps the same order,
    // so both ways of building give the same tree.
    object->ApplyDefaultStyle(reserve);
    object->ApplyDefaultAttr();
    return object;
}

// The render objects of an element text, made as buildObject() makes them of the element dictionary the
// text reads as: a child is added to its parent once it is complete, in the order of the ones built.
class JSONBuilder : public VLElementJSON::Builder {
public:
    JSONBuilder(const std::string& pageId, bool reserve) : pageId_(pageId), reserve_(reserve) {}

    // Starts an element, with its attributes, styles and events but without children. A refused
    // element puts nothing on open_, so leave() must be called only for elements accepted here.
    bool enter(const VLElementJSON::Element& element, int, int depth) override {
        // Depth counts from 1 here and from 0 in buildObject(); taking 1 off makes both stop at
        // the same level.
        if (!element.isDictionary || depth - 1 >= kMaxBuiltTreeDepth) {
            return false;
        }
        std::unique_ptr<RenderObject> object =
            RenderCreator::Instance().CreateRender(textOf(element.type), textOf(element.ref));
        object->page_id = pageId_;
        if (element.hasAttributes) {
            for (const auto& [key, value] : element.attributes) {
                object->AddAttr(key, textOf(value));
            }
        }
        if (element.hasStyles) {
            for (const auto& [key, value] : element.styles) {
                object->AddStyle(key, textOf(value), reserve_);
            }
        }
        if (element.hasEvents) {
            for (const auto& event : element.events) {
                std::string name = event.isDictionary() ? textOf(event["type"]) : textOf(event);
                if (!name.empty()) {
                    object->AddEvent(name);
                }
            }
        }
        // The object stays on the stack until leave(), so that children entered in the meantime
        // find their parent below them.
        open_.push_back({std::move(object), 0});
        return true;
    }

    // Completes the innermost open element, then attaches it to its parent, or keeps it as the
    // root when no other element is open.
    void leave() override {
        // The entry is moved out before the pop, which would destroy the object. After the pop,
        // back() is the parent.
        Open done = std::move(open_.back());
        open_.pop_back();
        done.object->ApplyDefaultStyle(reserve_);
        done.object->ApplyDefaultAttr();
        if (open_.empty()) {
            root_ = std::move(done.object);
        } else {
            // The count rises only when a finished child is attached, so refused children leave no
            // gap in the indexes, as in buildObject().
            open_.back().object->AddRenderObject(open_.back().built++, done.object);
        }
    }

    // Hands over ownership, so a second call gives null. The result is also null when the root
    // itself was refused.
    std::unique_ptr<RenderObject> root() { return std::move(root_); }

private:
    // An element that has been entered but not left. The stack holds the path from the root to the
    // current element.
    struct Open {
        std::unique_ptr<RenderObject> object;
        int built; // children added so far
    };
    // A reference, not a copy: the string passed in must outlive the builder.
    const std::string& pageId_;
    bool reserve_;
    std::vector<Open> open_;
    std::unique_ptr<RenderObject> root_;
};

// When the reader declines the text, the builder and whatever it holds are discarded, and the text
// is read again as a whole value. A refused root does not lead to this second attempt if the
// reader reports success; the result is then null.
std::unique_ptr<RenderObject> buildFromJSON(const std::string& json, const std::string& pageId, bool reserve) {
    JSONBuilder builder(pageId, reserve);
    if (VLElementJSON::build(json, builder)) {
        return builder.root();
    }
    return buildObject(VLElementJSON::toValue(json), pageId, reserve, 0);
}

// Data that is no dictionary gives an empty list, and the update methods still send that list on.
PairList pairsOf(const platform::Value& data) {
    PairList pairs;
    if (auto dictionary = data.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            pairs.emplace_back(key, textOf(value));
        }
    }
    return pairs;
}

// Null both for an unknown page and for a page of another class, so callers need one check.
RenderPage* ordinaryPage(const std::string& pageId) {
    return dynamic_cast<RenderPage*>(RenderManager::GetInstance().GetPage(pageId));
}

} // namespace

// The size starts with the plain bridge's value, so getDeviceSize() has an answer before
// setDeviceSize() is called.
DictionaryCoreBridge::DictionaryCoreBridge(std::unique_ptr<PlatformSide> platformSide)
    : deviceSize_(VLPlainCoreBridge().getDeviceSize()) {
    if (!platformSide) {
        platformSide = std::make_unique<NullCorePlatformSide>();
    }
    // The raw pointer has to be taken before the move, which leaves platformSide empty.
    // PlatformBridge owns the side from then on, so side_ is valid only as long as bridge_ lives.
    side_ = platformSide.get();
    bridge_ = std::make_unique<PlatformBridge>(std::move(platformSide));
}

// Withdraws the platform bridge only if it is still this one, so a bridge installed later stays in
// place.
DictionaryCoreBridge::~DictionaryCoreBridge() {
    if (VellCoreManager::Instance().platformBridge() == bridge_.get()) {
        VellCoreManager::Instance().setPlatformBridge(nullptr);
    }
}

void DictionaryCoreBridge::install() {
    // Only the first call has an effect. Calling it again does not put this bridge back after
    // another one has replaced it.
    std::call_once(installOnce_, [this] { VellCoreManager::Instance().setPlatformBridge(bridge_.get()); });
}

void DictionaryCoreBridge::callCreateBody(const std::string& pageId, const platform::Value& data) {
    // The page is created from this root, so there is no page yet to ask about raw styles, and
    // false is passed. A null root creates no page.
    if (auto root = buildObject(data, pageId, false, 0)) {
        RenderManager::GetInstance().CreatePage(pageId, std::move(root));
    }
}

void DictionaryCoreBridge::callAddElement(const std::string& pageId, const std::string& parentRef,
                                          const platform::Value& data, int64_t index) {
    // An added subtree follows the page's own raw style setting. The 64-bit index is narrowed to
    // int, so it must fit that range.
    if (auto object = buildObject(data, pageId, isKeepingRawCssStyles(pageId), 0)) {
        RenderManager::GetInstance().AddRenderObject(pageId, parentRef, static_cast<int>(index), std::move(object));
    }
}

void DictionaryCoreBridge::callCreateBodyJSON(const std::string& pageId, const std::string& json) {
    // Counted before the text is read, so texts that build nothing count too.
    ++elementTexts_;
    if (auto root = buildFromJSON(json, pageId, false)) {
        RenderManager::GetInstance().CreatePage(pageId, std::move(root));
    }
}

void DictionaryCoreBridge::callAddElementJSON(const std::string& pageId, const std::string& parentRef,
                                              const std::string& json, int64_t index) {
    ++elementTexts_;
    if (auto object = buildFromJSON(json, pageId, isKeepingRawCssStyles(pageId))) {
        RenderManager::GetInstance().AddRenderObject(pageId, parentRef, static_cast<int>(index), std::move(object));
    }
}

void DictionaryCoreBridge::callUpdateAttrs(const std::string& pageId, const std::string& ref,
                                           const platform::Value& data) {
    PairList pairs = pairsOf(data);
    RenderManager::GetInstance().UpdateAttr(pageId, ref, pairs);
}

void DictionaryCoreBridge::callUpdateStyle(const std::string& pageId, const std::string& ref,
                                           const platform::Value& data) {
    PairList pairs = pairsOf(data);
    RenderManager::GetInstance().UpdateStyle(pageId, ref, pairs);
}

void DictionaryCoreBridge::callRemoveElement(const std::string& pageId, const std::string& ref) {
    RenderManager::GetInstance().RemoveRenderObject(pageId, ref);
}

void DictionaryCoreBridge::callMoveElement(const std::string& pageId, const std::string& ref,
                                           const std::string& parentRef, int64_t index) {
    RenderManager::GetInstance().MoveRenderObject(pageId, ref, parentRef, static_cast<int>(index));
}

void DictionaryCoreBridge::callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    RenderManager::GetInstance().AddEvent(pageId, ref, event);
}

void DictionaryCoreBridge::callRemoveEvent(const std::string& pageId, const std::string& ref,
                                           const std::string& event) {
    RenderManager::GetInstance().RemoveEvent(pageId, ref, event);
}

void DictionaryCoreBridge::callCreateFinish(const std::string& pageId) {
    RenderManager::GetInstance().CreateFinish(pageId);
}

void DictionaryCoreBridge::callRefreshFinish(const std::string& pageId) {
    // Goes straight to the platform side, not through RenderManager, with empty text for the other
    // arguments.
    side_->RefreshFinish(pageId.c_str(), "", "");
}

void DictionaryCoreBridge::callUpdateFinish(const std::string& pageId) {
    side_->UpdateFinish(pageId.c_str(), "", 0, "", 0);
}

void DictionaryCoreBridge::setPageArgument(const std::string& pageId, const std::string& key,
                                           const std::string& value) {
    RenderManager::GetInstance().setPageArgument(pageId, key, value);
}

// An unknown page, or one that is not a RenderPage, counts as not keeping raw styles.
bool DictionaryCoreBridge::isKeepingRawCssStyles(const std::string& pageId) {
    auto page = ordinaryPage(pageId);
    return page != nullptr && page->reserve_css_styles();
}

void DictionaryCoreBridge::reloadPageLayout(const std::string& pageId) {
    RenderManager::GetInstance().ReloadPageLayout(pageId);
}

void DictionaryCoreBridge::closePage(const std::string& pageId) {
    RenderManager::GetInstance().ClosePage(pageId);
}

void DictionaryCoreBridge::setViewportWidth(const std::string& pageId, double width) {
    RenderManager::GetInstance().set_viewport_width(pageId, static_cast<float>(width));
}

void DictionaryCoreBridge::setPageRequired(const std::string& pageId, double width, double height) {
    if (auto page = RenderManager::GetInstance().GetPage(pageId)) {
        // NaN marks a dimension through its own flag: width 320 with height NaN passes false and
        // true.
        page->SetDefaultHeightAndWidthIntoRootRender(static_cast<float>(width), static_cast<float>(height),
                                                     std::isnan(width), std::isnan(height));
    }
}

void DictionaryCoreBridge::setDeviceSize(const platform::Size& size) {
    {
        // The lock covers only the stored copy and is released before the core is called. The core
        // gets floats, while getDeviceSize() returns the size as it was given.
        std::lock_guard lock(sizeMutex_);
        deviceSize_ = size;
    }
    VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(static_cast<float>(size.width),
                                                             static_cast<float>(size.height));
}

platform::Size DictionaryCoreBridge::getDeviceSize() {
    std::lock_guard lock(sizeMutex_);
    return deviceSize_;
}

double DictionaryCoreBridge::getLayoutTime(const std::string& pageId) {
    auto page = RenderManager::GetInstance().GetPage(pageId);
    // An unknown page gives 0, which looks the same as a layout time of zero.
    return page != nullptr ? static_cast<double>(page->getPerformance().css_layout_time_) : 0;
}

void DictionaryCoreBridge::registerCoreEnv(const std::string& key, const std::string& value) {
    VLCoreEnvironment::getInstance().AddOption(key, value);
}

void DictionaryCoreBridge::registerComponentAffineType(const std::string& type, const std::string& asType) {
    RenderCreator::Instance().RegisterAffineType(type, asType);
}

bool DictionaryCoreBridge::isComponentAffineType(const std::string& type, const std::string& asType) {
    return RenderCreator::Instance().IsAffineType(type, asType);
}

void DictionaryCoreBridge::convertSwitches(bool, bool, bool) {
    // Notes only that the call came; the three values are not kept, and the flag is not reset.
    switchesSet_.store(true);
}

} // namespace vltest
