/*
 * Turns element commands given as platform values into calls on a core page looked up by id.
 * callCreateBody has to come first, as nothing else puts a page in the table; later commands are
 * dropped when the page is missing or no longer valid. Element trees go through flatten, which
 * encodes attributes, styles and events to text and emits one record per element, while updates go
 * through parseMapValuePairs. One mutex guards the table and the last page found, and it is
 * released before a page is closed or a render target is called.
 */
#include "engine/component/core/VLCustomPageBridge.h"

#include "engine/component/core/VLCoreConverters.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/render/TreeLimits.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UtfCodec.h"

namespace {

using platform::Value;
using VellCore::RenderPageCustom;

// The text form of a value for the core, or none when it has none.
std::optional<std::string> encode(const Value& value) {
    // Stays empty when ConvertToCString does not call back. The callback runs before that call
    // returns, so capturing by reference is fine, and the copy is needed because the encoded
    // pointer does not outlive it.
    std::optional<std::string> text;
    ConvertToCString(value, [&](const char* encoded) { text = std::string(encoded); });
    return text;
}

// May return null, either because no script bridge is set or because the bridge has no core side,
// so callers test the result.
VellCore::CoreSideInScript* scriptCoreSide() {
    VellCore::ScriptBridge* bridge = VellCore::VellCoreManager::Instance().scriptBridge();
    return bridge != nullptr ? bridge->coreSide() : nullptr;
}

// False if the instance, its component manager or the manager's validity is missing. Only
// callCreateBody asks this; the later commands rely on the page's own valid flag.
bool managerIsValid(const std::string& pageId) {
    std::shared_ptr<VLSDKInstance> instance = VLSDKManager::instanceForID(pageId);
    if (!instance) {
        return false;
    }
    std::shared_ptr<VLComponentManagerInterface> manager = instance->componentManager();
    return manager && manager->isValid();
}

double decimal(const std::string& text) {
    return Value(text).doubleValue();
}

// Walks the tree parent first, so a parent's record is out before any child names it. A root r
// with children a and b gives (r, parentRef, index), (a, r, 0) and (b, r, 1).
void flatten(const Value& data, const std::string& parentRef, int index, int depth,
             const VLCustomPageBridge::RecordCallback& genObject) {
    const Value type = data["type"];
    const Value ref = data["ref"];
    // Tested before the depth so that the log below has a string ref to print. Returning here also
    // leaves out the children, which would have no parent to attach to.
    if (!type.isString() || !ref.isString()) {
        return;
    }
    // Depth starts at 1 for the element handed in, not for the page's root, so exactly
    // kMaxRenderTreeDepth levels of one call are built. This also bounds the recursion and with it
    // the stack use.
    if (depth > VellCore::kMaxRenderTreeDepth) {
        VL_LOG_ERROR("the element %@ is nested deeper than %d levels and is not built", ref,
                     VellCore::kMaxRenderTreeDepth);
        return;
    }
    // Gives an empty map, not a null pointer, when the entry is no dictionary. Values without a
    // text form are left out, but a null value has one, the bare marker, and is kept.
    auto toMap = [](const Value& dictionary) {
        auto map = std::make_unique<VellCore::StyleMap>();
        if (auto entries = dictionary.asDictionary()) {
            for (const auto& [key, value] : entries->allEntries()) {
                if (std::optional<std::string> text = encode(value)) {
                    (*map)[key] = std::move(*text);
                }
            }
        }
        return map;
    };
    std::unique_ptr<VellCore::StyleMap> attributes = toMap(data["attr"]);
    // The target receives every style key at once, so no shorthand ordering applies here.
    std::unique_ptr<VellCore::StyleMap> styles = toMap(data["style"]);
    auto events = std::make_unique<VellCore::EventSet>();
    if (auto list = data["event"].asArray()) {
        // An event may be a plain string, which passes unchanged, or a container, which is carried
        // in its encoded form.
        for (const Value& event : list->allObjects()) {
            if (std::optional<std::string> text = encode(event)) {
                events->insert(std::move(*text));
            }
        }
    }
    // Ownership of the three containers passes to the receiver with this call; they are empty
    // pointers afterwards.
    genObject(ref.string(), type.string(), parentRef, std::move(styles), std::move(attributes), std::move(events),
              index);
    if (auto children = data["children"].asArray()) {
        int position = 0;
        for (const Value& child : children->allObjects()) {
            // The position advances for a skipped child too, so its later siblings keep their list
            // index: in a list of three whose second has no ref, the third is still emitted with
            // index 2.
            flatten(child, ref.string(), position++, depth + 1, genObject);
        }
    }
}

// The result of a target's module method as the script gets it.
void convertResult(const VellCore::ValueWithType& result, Value* returnValue) {
    using VellCore::ValueWithType;
    // Keeps its default value for a result type without a case below, and that default is then
    // what the caller gets.
    Value converted;
    switch (result.type) {
    case ValueWithType::kInt32:
        converted = Value(result.value.int32Value);
        break;
    case ValueWithType::kInt64:
        // The cast fixes which Value constructor is chosen, whichever built-in type int64_t stands
        // for on the platform.
        converted = Value(static_cast<long long>(result.value.int64Value));
        break;
    case ValueWithType::kFloat:
        converted = Value(static_cast<double>(result.value.floatValue));
        break;
    case ValueWithType::kDouble:
        converted = Value(result.value.doubleValue);
        break;
    case ValueWithType::kJsonUtf16: {
        platform::Error error;
        // Unpaired surrogates are replaced, because they have no valid UTF-8 form and the parser
        // needs UTF-8 text.
        Value parsed = platform::Json::parse(platform::utf8FromUTF16(result.utf16, platform::LoneSurrogate::Replace),
                                             platform::JsonReadOptions{}, &error);
        // Leaves before the assignment at the end, so the caller's value stays as it was.
        if (error) {
            // The call still counts as handled; the script gets no value from it.
            VL_LOG_ERROR("%@", error.description());
            return;
        }
        converted = parsed;
        break;
    }
    case ValueWithType::kStringUtf16:
        converted = Value(platform::utf8FromUTF16(result.utf16, platform::LoneSurrogate::Replace));
        break;
    default:
        break;
    }
    // A caller that does not want the result passes null.
    if (returnValue != nullptr) {
        *returnValue = converted;
    }
}

} // namespace

// The bridge has to be owned by a shared pointer: callCreateFinish takes a weak reference to
// itself, which would be empty for an object made any other way. The local static is set up once,
// even when several threads arrive together.
std::shared_ptr<VLCustomPageBridge> VLCustomPageBridge::sharedInstance() {
    static platform::Immortal<std::shared_ptr<VLCustomPageBridge>> instance(std::make_shared<VLCustomPageBridge>());
    return instance.get();
}

// The returned reference keeps the page alive after the lock is gone, even if it is removed
// meanwhile. Callers must still check is_valid, because an invalidated page is found like any
// other.
std::shared_ptr<RenderPageCustom> VLCustomPageBridge::getPage(const std::string& pageId) {
    std::lock_guard<std::mutex> guard(customPageLock_);
    if (lastPage_ && lastPage_->page_id() == pageId) {
        return lastPage_;
    }
    auto it = customPages_.find(pageId);
    // A failed search clears the kept page as well. Since the kept page is a strong reference and
    // is tried before the table, code that takes a page out of the table must also reset it.
    lastPage_ = it == customPages_.end() ? nullptr : it->second;
    return lastPage_;
}

// Only marks the page; it stays in the table until removePage. The kept last page needs no reset,
// since it points to the same object and shows the new flag too.
void VLCustomPageBridge::invalidatePage(const std::string& pageId) {
    std::lock_guard<std::mutex> guard(customPageLock_);
    if (auto it = customPages_.find(pageId); it != customPages_.end()) {
        it->second->set_is_valid(false);
    }
}

// Works in two steps: the page leaves the table under the lock and is closed after it. The mutex
// is not recursive, so a close that led back into this bridge would deadlock if the lock were
// still held. An unknown id, or a second removal, does nothing.
void VLCustomPageBridge::removePage(const std::string& pageId) {
    std::shared_ptr<RenderPageCustom> page;
    {
        std::lock_guard<std::mutex> guard(customPageLock_);
        auto it = customPages_.find(pageId);
        if (it == customPages_.end()) {
            return;
        }
        page = std::move(it->second);
        customPages_.erase(it);
        // Reset without checking which page it is; at worst the next lookup searches the table
        // once.
        lastPage_.reset();
    }
    // Closed at once; deleted when the last command still holding it lets go.
    page->OnRenderPageClose();
}

void VLCustomPageBridge::callCreateBody(const std::string& pageId, const Value& data) {
    // Checked before anything is changed, so a refused call leaves the page arguments and an
    // existing page untouched.
    if (pageId.empty() || !managerIsValid(pageId)) {
        return;
    }
    VellCore::RenderManager& renderManager = VellCore::RenderManager::GetInstance();
    const VellCore::VLCoreEnvironment& environment = VellCore::VLCoreEnvironment::getInstance();
    std::map<std::string, std::string> arguments = renderManager.removePageArguments(pageId);

    RenderPageCustom::PageOptions options;
    options.round_off_deviation = false;
    const std::string pixelScale = environment.GetOption("pixel_scale");
    // With no option set, the scale is 1.
    options.pixel_scale = pixelScale.empty() ? 1.0f : static_cast<float>(decimal(pixelScale));
    // Reads one page argument as a number and gives none when the key is absent, so each use below
    // supplies its own default.
    auto argument = [&](const char* key) -> std::optional<double> {
        auto it = arguments.find(key);
        return it == arguments.end() ? std::nullopt : std::optional<double>(decimal(it->second));
    };
    options.viewport_width = static_cast<float>(argument("viewportwidth").value_or(750));
    // An explicit argument wins and is used unscaled; otherwise the environment's width is
    // multiplied by the scale. A width of 375 at scale 2 gives 750.
    options.device_width =
        static_cast<float>(argument("devicewidth").value_or(environment.DeviceWidth() * options.pixel_scale));
    // Must follow the lookups above, which read from this map; it is moved from here on.
    options.args = std::move(arguments);

    // A second body for a live id replaces its page: the old one is closed at its target first, so the
    // target never sees the new page closed.
    std::shared_ptr<RenderPageCustom> replaced;
    {
        std::lock_guard<std::mutex> guard(customPageLock_);
        if (auto it = customPages_.find(pageId); it != customPages_.end()) {
            // Moved to a local so that the old page outlives its table entry and can be closed
            // once the lock is released.
            replaced = std::move(it->second);
            customPages_.erase(it);
            lastPage_.reset();
        }
    }
    if (replaced) {
        replaced->OnRenderPageClose();
    }
    auto page = std::make_shared<RenderPageCustom>(pageId, kCustomRenderType, options);
    {
        std::lock_guard<std::mutex> guard(customPageLock_);
        // The page enters the table before any record is applied, so a lookup made while the body
        // is being built already finds it.
        customPages_[pageId] = page;
    }
    // Set before parsing, because containers encoded as handles are tagged with the current page
    // and released by that tag.
    SetConvertCurrentPage(pageId);
    parseRenderObject(data, "", 0,
                      [&](const std::string& ref, const std::string& type, const std::string& parentRef,
                          std::unique_ptr<VellCore::StyleMap> styles, std::unique_ptr<VellCore::StyleMap> attributes,
                          std::unique_ptr<VellCore::EventSet> events, int index) {
                          // The root was passed in with an empty parent and becomes the body; its
                          // descendants carry their parent's ref and are added to it.
                          if (parentRef.empty()) {
                              page->CreateBody(ref, type, std::move(styles), std::move(attributes), std::move(events));
                          } else {
                              page->AddRenderObject(ref, type, parentRef, index, std::move(styles),
                                                    std::move(attributes), std::move(events));
                          }
                      });
}

void VLCustomPageBridge::callAddElement(const std::string& pageId, const std::string& parentRef, const Value& data,
                                        int64_t index) {
    std::shared_ptr<RenderPageCustom> page = getPage(pageId);
    if (!page || !page->is_valid()) {
        return;
    }
    // The first record carries the given parentRef, so the whole subtree hangs below an existing
    // element and there is no body case here.
    parseRenderObject(data, parentRef, static_cast<int>(index),
                      [&](const std::string& ref, const std::string& type, const std::string& parent,
                          std::unique_ptr<VellCore::StyleMap> styles, std::unique_ptr<VellCore::StyleMap> attributes,
                          std::unique_ptr<VellCore::EventSet> events, int position) {
                          page->AddRenderObject(ref, type, parent, position, std::move(styles), std::move(attributes),
                                                std::move(events));
                      });
}

void VLCustomPageBridge::callRemoveElement(const std::string& pageId, const std::string& ref) {
    // The page pointer declared in the condition lives to the end of the block, so the page cannot
    // be destroyed in the middle of the command.
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        page->RemoveRenderObject(ref);
    }
}

void VLCustomPageBridge::callMoveElement(const std::string& pageId, const std::string& ref,
                                         const std::string& parentRef, int64_t index) {
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        page->MoveRenderObject(ref, parentRef, static_cast<int>(index));
    }
}

void VLCustomPageBridge::callUpdateAttrs(const std::string& pageId, const std::string& ref, const Value& data) {
    // The page is checked before the data is encoded, so a dropped update leaves no handles behind
    // that nobody would decode.
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        SetConvertCurrentPage(pageId);
        std::unique_ptr<VellCore::PairList> pairs = parseMapValuePairs(data);
        page->UpdateAttr(ref, *pairs);
    }
}

void VLCustomPageBridge::callUpdateStyle(const std::string& pageId, const std::string& ref, const Value& data) {
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        SetConvertCurrentPage(pageId);
        // The list belongs to this block and is lent to the page by reference for the length of
        // the call.
        std::unique_ptr<VellCore::PairList> pairs = parseMapValuePairs(data);
        page->UpdateStyle(ref, *pairs);
    }
}

void VLCustomPageBridge::callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        // The name is passed as it is. It matches an event given at creation as a plain string,
        // because encoding leaves strings unchanged.
        page->AddEvent(ref, event);
    }
}

void VLCustomPageBridge::callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    if (std::shared_ptr<RenderPageCustom> page = getPage(pageId); page && page->is_valid()) {
        page->RemoveEvent(ref, event);
    }
}

void VLCustomPageBridge::callCreateFinish(const std::string& pageId) {
    // A weak reference, so that a queued block does not keep the bridge alive. The id is captured
    // by value because the caller's string may be gone when the block runs.
    std::weak_ptr<VLCustomPageBridge> weakSelf = weak_from_this();
    VLPerformBlockOnComponentThread([weakSelf, pageId] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Finds whichever page holds the id when the block runs: a page removed in between is
        // skipped, and one that replaced it gets the call.
        if (std::shared_ptr<RenderPageCustom> page = self->getPage(pageId); page && page->is_valid()) {
            page->CreateFinish();
        }
    });
}

// Goes through the core side instead of the page table, so the page's valid flag is not looked at
// here. Without a core side the call is dropped.
void VLCustomPageBridge::callRefreshFinish(const std::string& pageId) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->RefreshFinish(pageId.c_str(), nullptr, nullptr);
    }
}

void VLCustomPageBridge::callUpdateFinish(const std::string& pageId) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->UpdateFinish(pageId.c_str(), nullptr, 0, nullptr, 0);
    }
}

// False means the target did not take the call, and the caller's returnValue is then untouched.
bool VLCustomPageBridge::forwardCallNativeModuleToCustomPage(const std::string& pageId, const std::string& moduleName,
                                                             const std::string& methodName, const Value& arguments,
                                                             const Value& options, Value* returnValue) {
    std::shared_ptr<RenderPageCustom> page = getPage(pageId);
    if (!page || !page->is_valid() || page->render_target() == nullptr) {
        return false;
    }
    VellCore::RenderTarget* target = page->render_target();
    // Asked before the arguments are encoded, so a declined call costs no encoding and creates no
    // handles.
    if (!target->AcceptsModuleCall(moduleName, methodName)) {
        return false;
    }
    SetConvertCurrentPage(pageId);
    const std::optional<std::string> argumentsText = encode(arguments);
    const std::optional<std::string> optionsText = encode(options);
    bool handled = false;
    std::unique_ptr<VellCore::ValueWithType> result =
        target->CallNativeModule(pageId, moduleName, methodName, argumentsText.value_or(""),
                                 argumentsText ? static_cast<int>(argumentsText->size()) : 0, optionsText.value_or(""),
                                 optionsText ? static_cast<int>(optionsText->size()) : 0, handled);
    // Both are needed: a result without the handled flag, or the flag without a result, counts as
    // not handled.
    if (!handled || !result) {
        return false;
    }
    convertResult(*result, returnValue);
    return true;
}

// Unlike the module call, the target is not asked first and reports nothing back. True means that
// the call was handed to the target, not that the component or method exists.
bool VLCustomPageBridge::forwardCallComponentToCustomPage(const std::string& pageId, const std::string& ref,
                                                          const std::string& methodName, const Value& arguments,
                                                          const Value& options) {
    std::shared_ptr<RenderPageCustom> page = getPage(pageId);
    if (!page || !page->is_valid() || page->render_target() == nullptr) {
        return false;
    }
    SetConvertCurrentPage(pageId);
    const std::optional<std::string> argumentsText = encode(arguments);
    const std::optional<std::string> optionsText = encode(options);
    page->render_target()->CallNativeComponent(pageId, ref, methodName, argumentsText.value_or(""),
                                               argumentsText ? static_cast<int>(argumentsText->size()) : 0,
                                               optionsText.value_or(""),
                                               optionsText ? static_cast<int>(optionsText->size()) : 0);
    return true;
}

std::set<std::string> VLCustomPageBridge::getAvailableCustomRenderTypes() {
    return VellCore::RenderTargetManager::sharedInstance().getAvailableTargetNames();
}

std::shared_ptr<platform::View> VLCustomPageBridge::createPageRootView(const std::string& pageId,
                                                                       const std::string& pageType,
                                                                       const platform::Rect& frame) {
    // Casts across to an interface that a target may implement besides its own base. The result is
    // null both when no target is found for the type and when the target does not make root views.
    auto* maker = dynamic_cast<VLRenderTargetRootViewMaker*>(
        VellCore::RenderTargetManager::sharedInstance().getRenderTarget(pageType));
    if (maker == nullptr) {
        return nullptr;
    }
    return maker->createPageRootView(pageId, static_cast<float>(frame.origin.x), static_cast<float>(frame.origin.y),
                                     static_cast<float>(frame.size.width), static_cast<float>(frame.size.height));
}

void VLCustomPageBridge::parseRenderObject(const Value& data, const std::string& parentRef, int index,
                                           const RecordCallback& genObject) {
    // Calls the receiver before returning and does not keep it, so the callers' lambdas can
    // capture their locals by reference.
    flatten(data, parentRef, index, 1, genObject);
}

// Never returns null: data that is no dictionary gives an empty list, which is why callers
// dereference the result without a test.
std::unique_ptr<VellCore::PairList> VLCustomPageBridge::parseMapValuePairs(const Value& data) {
    auto pairs = std::make_unique<VellCore::PairList>();
    if (auto entries = data.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            // Entries without a text form are left out. A null value is kept as the bare marker,
            // so it still reaches the page as an update.
            if (std::optional<std::string> text = encode(value)) {
                pairs->emplace_back(key, std::move(*text));
            }
        }
    }
    return pairs;
}

void VLCustomPageBridge::installIntoRuntime() {
    VLCustomPageBridgeInterface::setShared(sharedInstance());
}

// Swaps the table out under the lock and lets the pages go after it. Unlike removePage it does not
// call OnRenderPageClose.
void VLCustomPageBridge::resetForTesting() {
    std::map<std::string, std::shared_ptr<RenderPageCustom>> pages;
    {
        std::lock_guard<std::mutex> guard(customPageLock_);
        pages.swap(customPages_);
        // The swapped-out table still holds this page, so the reset does not destroy it while the
        // lock is held.
        lastPage_.reset();
    }
}
