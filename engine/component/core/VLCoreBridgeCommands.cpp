// The element commands of ordinary pages and the other class operations of VLCoreBridge that reach the
// render core directly: render objects built from element dictionaries, pair lists for updates, the
// script-side commands, page settings and sizes, detached layout of list cells, copies of render
// objects, and the alternative render plug-in.

#include "engine/component/core/VLCoreBridge.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCarriedContainers.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/CoreSideInPlatform.h"
#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/ScriptBridge.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderPage.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/TreeLimits.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/ClassRegistry.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

using platform::Value;
using VellCore::RenderObject;

// Hands the value's text form for the core to `use`; nothing when it has none. A plain text is its own
// form and is handed over without a copy.
template <typename Use> void withEncoded(const Value& value, Use&& use) {
    // A text holding a zero character takes the general path below, whose result is a C string and
    // so cannot carry a zero in its middle.
    if (value.isString() && value.string().find('\0') == std::string::npos) {
        use(value.string());
        return;
    }
    // When the conversion yields no text the lambda does not run, so callers leave out that
    // attribute, style, event or pair instead of storing an empty text.
    ConvertToCString(value, [&](const char* encoded) { use(std::string(encoded)); });
}

// Null while no script bridge is set. The element commands below test for it and then do nothing,
// without telling their caller.
VellCore::CoreSideInScript* scriptCoreSide() {
    VellCore::ScriptBridge* bridge = VLCoreBridge::jsBridge();
    return bridge != nullptr ? bridge->coreSide() : nullptr;
}

VellCore::CoreSideInPlatform* platformCoreSide() {
    VellCore::PlatformBridge* bridge = VLCoreBridge::platformBridge();
    return bridge != nullptr ? bridge->coreSide() : nullptr;
}

// The frame the platform side's Layout gives a node: position and size rounded up to the pixel grid,
// not-a-number as 0.
double pixelCeil(float value) {
    const double rounded = VLCeilPixelValue(static_cast<double>(value));
    return std::isnan(rounded) ? 0 : rounded;
}

// Passes the frame the core computed for a node on to the component behind it. A node without a
// component, or a page without a live instance, is skipped silently.
void layoutComponentOfNode(VellCore::VLCoreLayoutNode* node, const std::string& pageId) {
    // The static_cast checks nothing, so a node's context must be either null or a pointer to a
    // VLComponent.
    auto* component = static_cast<VLComponent*>(node->context);
    if (component == nullptr) {
        return;
    }
    std::shared_ptr<VLSDKInstance> instance = VLSDKManager::instanceForID(pageId);
    // An instance whose manager implements only the interface and is not a VLComponentManager
    // gives null here, and its components get no frame.
    auto manager = instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
    if (!manager) {
        return;
    }
    const VellCore::VLCorePosition& position = node->frame();
    const platform::Rect frame(pixelCeil(position.left), pixelCeil(position.top), pixelCeil(node->layoutWidth()),
                               pixelCeil(node->layoutHeight()));
    // The content's extent along the main axis, with the node's own padding and border on that
    // axis added: a longest line of 300 with 10 of padding on both sides gives 320. Unlike the
    // frame, it is not rounded to the pixel grid.
    const double innerMainSize = static_cast<double>(node->largestFlexLineMainSize()) +
                                 static_cast<double>(VellCore::sumPaddingBorderAlongAxis(node, node->isRow()));
    const bool rightToLeft = node->getLayoutDirectionFromPathNode() == VellCore::VLCoreDirection::RTL;
    // shared_from_this() needs the component to be owned by a shared_ptr already; it throws
    // otherwise.
    manager->layoutComponent(component->shared_from_this(), frame, rightToLeft, innerMainSize);
}

// Null both for an unknown page and for a page of another kind than RenderPage, so callers cannot
// tell the two apart and treat them alike.
VellCore::RenderPage* ordinaryPage(const std::string& pageId) {
    return dynamic_cast<VellCore::RenderPage*>(VellCore::RenderManager::GetInstance().GetPage(pageId));
}

// Gives a fixed-point text, never an exponent, for finite values: 375 becomes "375.000000".
// snprintf cuts a text that would exceed the buffer.
std::string sixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6f", value);
    return text;
}

// The styles that other keys refine: applied first, so "marginLeft" and the like win over them.
constexpr const char* kShorthands[] = {"margin", "padding", "borderWidth"};

// Builds one element and, by recursion, its subtree. The result owns the object only if no parent
// took it: a root comes back owned, an attached child comes back as an empty pointer, the same as
// an element that could not be built. `built` tells these cases apart, but it is written only on
// success, so the caller must set it to null first. `depth` is 1 for the root.
std::unique_ptr<RenderObject> build(const Value& data, RenderObject* parent, int index, const std::string& pageId,
                                    bool reserveStyles, int depth, RenderObject** built) {
    std::shared_ptr<platform::Dictionary> element = data.asDictionary();
    if (!element) {
        return nullptr;
    }
    // One pass over the element's members (a handful) instead of a look-up for each key.
    const std::vector<std::pair<std::string, Value>> members = element->allEntries();
    // These point into `members`, which must therefore stay alive and unchanged until the children
    // have been built.
    const Value* type = nullptr;
    const Value* ref = nullptr;
    const Value* attributes = nullptr;
    const Value* styles = nullptr;
    const Value* events = nullptr;
    const Value* children = nullptr;
    for (const auto& [key, value] : members) {
        if (key == "type") {
            type = &value;
        } else if (key == "ref") {
            ref = &value;
        } else if (key == "attr") {
            attributes = &value;
        } else if (key == "style") {
            styles = &value;
        } else if (key == "event") {
            events = &value;
        } else if (key == "children") {
            children = &value;
        }
    }
    // An element whose type or ref is missing or is not a text is dropped together with everything
    // below it, as its children are never visited.
    if (type == nullptr || ref == nullptr || !type->isString() || !ref->isString()) {
        return nullptr;
    }
    // Deeper than any page keeps: the page cuts off and reports this element's ancestor one level up.
    if (depth > VellCore::kMaxBuiltTreeDepth) {
        return nullptr;
    }
    std::unique_ptr<RenderObject> object =
        VellCore::RenderCreator::Instance().CreateRender(type->string(), ref->string());
    // The raw pointer is kept because AddRenderObject may empty `object`, while the attributes,
    // styles, events and children are still to be set on the render object.
    RenderObject* render = object.get();
    render->page_id = pageId;
    if (parent != nullptr) {
        parent->AddRenderObject(index, object); // takes the object unless it refuses it
    }
    // A member that is absent or not a dictionary only skips this step; the element itself is
    // still built.
    if (auto dictionary = attributes != nullptr ? attributes->asDictionary() : nullptr) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            withEncoded(value, [&](const std::string& text) { render->AddAttr(key, text); });
        }
    }
    if (auto dictionary = styles != nullptr ? styles->asDictionary() : nullptr) {
        const std::vector<std::pair<std::string, Value>> entries = dictionary->allEntries();
        // One slot for each shorthand, in the order of kShorthands; a slot stays null when the
        // element does not use that key. The pointers refer to `entries`.
        const Value* shorthands[std::size(kShorthands)] = {};
        for (const auto& [key, value] : entries) {
            for (size_t i = 0; i < std::size(kShorthands); ++i) {
                if (key == kShorthands[i]) {
                    shorthands[i] = &value;
                }
            }
        }
        // With {"marginLeft": 5, "margin": 20} the margin of 20 is applied here and the left
        // margin of 5 in the loop after it, so 5 wins on the left whatever order the dictionary
        // yields.
        for (size_t i = 0; i < std::size(kShorthands); ++i) {
            if (shorthands[i] != nullptr) {
                withEncoded(*shorthands[i],
                            [&](const std::string& text) { render->AddStyle(kShorthands[i], text, reserveStyles); });
            }
        }
        for (const auto& [key, value] : entries) {
            // These names must match kShorthands. One added only to the array would be applied a
            // second time here, possibly over its refinements; one added only here would never be
            // applied at all.
            if (key == "margin" || key == "padding" || key == "borderWidth") {
                continue;
            }
            withEncoded(value, [&](const std::string& text) { render->AddStyle(key, text, reserveStyles); });
        }
    }
    if (auto list = events != nullptr ? events->asArray() : nullptr) {
        for (const Value& event : list->allObjects()) {
            withEncoded(event, [&](const std::string& text) { render->AddEvent(text); });
        }
    }
    if (auto list = children != nullptr ? children->asArray() : nullptr) {
        int position = 0;
        // The position advances for every entry, even one that gives no object: in a list whose
        // second entry is malformed, the third is still added with index 2.
        for (const Value& child : list->allObjects()) {
            RenderObject* ignored = nullptr;
            // The returned pointer is dropped on purpose. It is empty for a child the parent took;
            // a child the parent refused is destroyed here along with its subtree.
            build(child, render, position++, pageId, reserveStyles, depth + 1, &ignored);
        }
    }
    // The defaults come after the element's own styles and attributes and after its children have
    // been built. JSONBuilder::leave() keeps the same order.
    render->ApplyDefaultStyle(reserveStyles);
    render->ApplyDefaultAttr();
    if (built != nullptr) {
        *built = render;
    }
    return object;
}

// The render objects of an element text, made as build() makes them of the element dictionary the text
// reads as: each object is made and added to its parent when its own members are read, its children
// follow, and its defaults are applied after them.
class JSONBuilder : public VLElementJSON::Builder {
public:
    JSONBuilder(const std::string& pageId, bool reserveStyles) : pageId_(pageId), reserveStyles_(reserveStyles) {}

    // Makes the object for an element and opens it, so that elements entered next become its
    // children. On false nothing is pushed, so leave() must be called only for an enter() that
    // returned true; otherwise it would close the parent instead.
    bool enter(const VLElementJSON::Element& element, int index, int depth) override {
        if (!element.isDictionary || !element.type.isString() || !element.ref.isString()) {
            return false;
        }
        // Deeper than any page keeps: the page cuts off and reports this element's ancestor one level up.
        if (depth > VellCore::kMaxBuiltTreeDepth) {
            return false;
        }
        std::unique_ptr<RenderObject> object =
            VellCore::RenderCreator::Instance().CreateRender(element.type.string(), element.ref.string());
        RenderObject* render = object.get();
        render->page_id = pageId_;
        // An empty stack means this element is the root, which has no parent to join and stays
        // owned by its own entry.
        if (!open_.empty()) {
            open_.back().render->AddRenderObject(index, object); // takes the object unless it refuses it
        }
        if (element.hasAttributes) {
            for (const auto& [key, value] : element.attributes) {
                withEncoded(value, [&](const std::string& text) { render->AddAttr(key, text); });
            }
        }
        // Follows the same two passes as build(), shorthands first. The two must be changed
        // together, or an element would look different depending on whether it came as text or as
        // a dictionary.
        if (element.hasStyles) {
            const Value* shorthands[std::size(kShorthands)] = {};
            for (const auto& [key, value] : element.styles) {
                for (size_t i = 0; i < std::size(kShorthands); ++i) {
                    if (key == kShorthands[i]) {
                        shorthands[i] = &value;
                    }
                }
            }
            for (size_t i = 0; i < std::size(kShorthands); ++i) {
                if (shorthands[i] != nullptr) {
                    withEncoded(*shorthands[i], [&](const std::string& text) {
                        render->AddStyle(kShorthands[i], text, reserveStyles_);
                    });
                }
            }
            for (const auto& [key, value] : element.styles) {
                // Here too the names must match kShorthands, for the reasons given in build().
                if (key == "margin" || key == "padding" || key == "borderWidth") {
                    continue;
                }
                withEncoded(value, [&](const std::string& text) { render->AddStyle(key, text, reserveStyles_); });
            }
        }
        if (element.hasEvents) {
            for (const Value& event : element.events) {
                withEncoded(event, [&](const std::string& text) { render->AddEvent(text); });
            }
        }
        // Pushed only after the element's own members are set. `object` is empty by now if the
        // parent took it, and the raw pointer then refers to the object the parent holds.
        open_.push_back({render, std::move(object)});
        return true;
    }

    // Closes the innermost open element. Its entry is moved off the stack first, so an empty stack
    // afterwards marks it as the root. A child its parent refused is destroyed with `done` at the
    // end, after its own subtree was built.
    void leave() override {
        Open done = std::move(open_.back());
        open_.pop_back();
        done.render->ApplyDefaultStyle(reserveStyles_);
        done.render->ApplyDefaultAttr();
        if (open_.empty()) {
            root_ = std::move(done.owned);
        }
    }

    // Gives the root away, so a second call returns null. It is set only once the outermost
    // element has been left.
    std::unique_ptr<RenderObject> root() { return std::move(root_); }

private:
    // An element that was entered and not yet left. `render` is valid as long as either the parent
    // or `owned` holds the object.
    struct Open {
        RenderObject* render;
        // The object while no parent holds it: the root, or a child its parent refused.
        std::unique_ptr<RenderObject> owned;
    };
    // Only a reference, so the page id passed to the constructor must outlive the builder;
    // buildFromJSON() keeps both within one call.
    const std::string& pageId_;
    bool reserveStyles_;
    // The path from the root to the element being read, innermost last; its size is the nesting
    // level reached.
    std::vector<Open> open_;
    std::unique_ptr<RenderObject> root_;
};

// The root of the subtree an element text gives; any text that is not in the framework's member order is
// read into the element dictionary and built from that.
std::unique_ptr<RenderObject> buildFromJSON(const std::string& json, const std::string& pageId, bool reserveStyles) {
    JSONBuilder builder(pageId, reserveStyles);
    // On false, anything the builder has made so far is not used and goes away with it; the whole
    // text is then read again from the start.
    if (VLElementJSON::build(json, builder)) {
        return builder.root();
    }
    return build(VLElementJSON::toValue(json), nullptr, 0, pageId, reserveStyles, 1, nullptr);
}

// The render function of the alternative plug-in, looked up once it can be found.
std::atomic<VLFerrulRenderFunction>& cachedRenderFunction() {
    // Atomic because look-ups may come from several threads. Two that miss at once both ask the
    // plug-in and store what they got, which needs no lock.
    static std::atomic<VLFerrulRenderFunction> function{nullptr};
    return function;
}

VLFerrulRenderFunction lookUpRenderFunction() {
    if (VLFerrulRenderFunction function = cachedRenderFunction().load()) {
        return function;
    }
    // The plug-in object is released when this function returns while its function pointer stays
    // cached, so the function must not depend on that object staying alive.
    std::shared_ptr<VLFerrulRender> plugin = platform::ClassRegistry<VLFerrulRender>::shared().create("FerrulRender");
    VLFerrulRenderFunction function = plugin ? plugin->getRenderFunc() : nullptr;
    // A miss is not stored, so a plug-in registered later is still found by the next call.
    if (function != nullptr) {
        cachedRenderFunction().store(function);
    }
    return function;
}

} // namespace

// ---- Render objects from element dictionaries ----

void VLCoreBridge::_parseStyleBeforehand(const Value& styles, const std::string& key, RenderObject* render,
                                         bool reserveStyles) {
    // A key the styles do not have reads as nil, and the render object's style is then left as it
    // is.
    const Value value = styles[key];
    if (value.isNil() || render == nullptr) {
        return;
    }
    withEncoded(value, [&](const std::string& text) { render->AddStyle(key, text, reserveStyles); });
}

// Starts a tree at depth 1. With a parent given, an empty result can mean either that the parent
// took the object or that the data could not be built.
std::unique_ptr<RenderObject> VLCoreBridge::_parseRenderObject(const Value& data, RenderObject* parent, int index,
                                                               const std::string& pageId, bool reserveStyles) {
    return build(data, parent, index, pageId, reserveStyles, 1, nullptr);
}

// Never returns null: data that is not a dictionary gives an empty list, and a value without a
// text form is left out. `carried` is optional; without it the pairs hold nothing but texts.
std::unique_ptr<VellCore::PairList> VLCoreBridge::_parseMapValuePairs(const Value& data, VLCarriedContainers* carried) {
    auto pairs = std::make_unique<VellCore::PairList>();
    if (auto entries = data.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            if (carried != nullptr) {
                // prepare() sees every value before its conversion, whereas carry() below gets
                // only containers, and only once their text exists.
                carried->prepare(value);
            }
            withEncoded(value, [&](const std::string& text) {
                pairs->emplace_back(key, text);
                // The container is filed under the very text put into the pair, which is what lets
                // a reader holding that text find the container again.
                if (carried != nullptr && value.isContainer()) {
                    carried->carry(text, value);
                }
            });
        }
    }
    return pairs;
}

// ---- Element commands ----

void VLCoreBridge::callCreateBody(const std::string& pageId, const Value& data) {
    std::shared_ptr<VLSDKInstance> instance = VLSDKManager::instanceForID(pageId);
    std::shared_ptr<VLComponentManagerInterface> manager = instance ? instance->componentManager() : nullptr;
    // Without a live instance and a valid component manager no page is created, so later commands
    // for this id find none made here.
    if (!manager || !manager->isValid()) {
        return;
    }
    // Set before CreatePage because the values are converted to text inside its callback.
    SetConvertCurrentPage(pageId);
    VellCore::RenderManager::GetInstance().CreatePage(pageId, [&](VellCore::RenderPage& page) {
        // Components lay themselves out from the platform hook; the before and after hooks stay off.
        page.set_run_layout_before_hooks(false);
        page.set_run_layout_after_hooks(false);
        page.set_run_layout_platform_hooks(true);
        // The root is built without a parent and returned owned, handing it to CreatePage. The
        // callback reads the page's setting for raw styles, so it can only run once the page
        // object exists.
        return _parseRenderObject(data, nullptr, 0, pageId, page.reserve_css_styles());
    });
}

// The counterpart of callCreateBody for an element that arrives as text. The manager check and the
// three hook settings must stay the same in both, so that a page behaves alike whichever way it
// was created.
void VLCoreBridge::callCreateBodyJSON(const std::string& pageId, const std::string& json) {
    std::shared_ptr<VLSDKInstance> instance = VLSDKManager::instanceForID(pageId);
    std::shared_ptr<VLComponentManagerInterface> manager = instance ? instance->componentManager() : nullptr;
    if (!manager || !manager->isValid()) {
        return;
    }
    SetConvertCurrentPage(pageId);
    VellCore::RenderManager::GetInstance().CreatePage(pageId, [&](VellCore::RenderPage& page) {
        page.set_run_layout_before_hooks(false);
        page.set_run_layout_after_hooks(false);
        page.set_run_layout_platform_hooks(true);
        return buildFromJSON(json, pageId, page.reserve_css_styles());
    });
}

void VLCoreBridge::callAddElementJSON(const std::string& pageId, const std::string& parentRef, const std::string& json,
                                      int32_t index) {
    // The subtree is built detached, with no parent; the core receives it from the callback
    // together with `parentRef` and `index`. The lambda captures by reference and must not be kept
    // beyond this call.
    VellCore::RenderManager::GetInstance().AddRenderObject(pageId, parentRef, index, [&](VellCore::RenderPage& page) {
        return buildFromJSON(json, pageId, page.reserve_css_styles());
    });
}

void VLCoreBridge::callAddElement(const std::string& pageId, const std::string& parentRef, const Value& data,
                                  int32_t index) {
    // Index 0 here belongs to the detached build and has no effect without a parent; the real
    // position is the `index` given to AddRenderObject.
    VellCore::RenderManager::GetInstance().AddRenderObject(pageId, parentRef, index, [&](VellCore::RenderPage& page) {
        return _parseRenderObject(data, nullptr, 0, pageId, page.reserve_css_styles());
    });
}

void VLCoreBridge::callUpdateAttrs(const std::string& pageId, const std::string& ref, const Value& data) {
    SetConvertCurrentPage(pageId);
    // The core keeps the texts; the platform side, handed them within this call, reads a container's
    // text back from the container itself (a list's "listData" of thousands of rows is not parsed again).
    VLCarriedContainers carried;
    // `carried` is declared before the pairs and lives until UpdateAttr has returned, which covers
    // the time in which the platform side may look containers up.
    std::unique_ptr<VellCore::PairList> pairs = _parseMapValuePairs(data, &carried);
    VellCore::RenderManager::GetInstance().UpdateAttr(pageId, ref, *pairs);
}

void VLCoreBridge::callUpdateStyle(const std::string& pageId, const std::string& ref, const Value& data) {
    SetConvertCurrentPage(pageId);
    // No containers are carried for styles, so a style value that is a container reaches the core
    // as text only.
    std::unique_ptr<VellCore::PairList> pairs = _parseMapValuePairs(data);
    VellCore::RenderManager::GetInstance().UpdateStyle(pageId, ref, *pairs);
}

void VLCoreBridge::callRemoveElement(const std::string& pageId, const std::string& ref) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        // The core gets plain C strings that are valid only during this call; the same goes for
        // the other script-side commands below.
        core->RemoveElement(pageId.c_str(), ref.c_str());
    }
}

void VLCoreBridge::callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                   int32_t index) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->MoveElement(pageId.c_str(), ref.c_str(), parentRef.c_str(), index);
    }
}

void VLCoreBridge::callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->AddEvent(pageId.c_str(), ref.c_str(), event.c_str());
    }
}

void VLCoreBridge::callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->RemoveEvent(pageId.c_str(), ref.c_str(), event.c_str());
    }
}

void VLCoreBridge::callCreateFinish(const std::string& pageId) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        core->CreateFinish(pageId.c_str());
    }
}

void VLCoreBridge::callRefreshFinish(const std::string& pageId) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        // Only the page id carries information here; the other arguments are left null.
        core->RefreshFinish(pageId.c_str(), nullptr, nullptr);
    }
}

void VLCoreBridge::callUpdateFinish(const std::string& pageId) {
    if (VellCore::CoreSideInScript* core = scriptCoreSide()) {
        // Both pointer arguments are null with a length of 0, so only the page id is passed on.
        core->UpdateFinish(pageId.c_str(), nullptr, 0, nullptr, 0);
    }
}

// ---- Page settings, sizes, environment ----

void VLCoreBridge::registerComponentAffineType(const std::string& type, const std::string& asType) {
    VellCore::RenderCreator::Instance().RegisterAffineType(type, asType);
}

bool VLCoreBridge::isComponentAffineType(const std::string& type, const std::string& asType) {
    return VellCore::RenderCreator::Instance().IsAffineType(type, asType);
}

// The environment takes its sizes as text, so a width of 375.5 is stored as "375.500000". Digits
// beyond the sixth decimal are rounded off.
void VLCoreBridge::setDeviceSize(const platform::Size& size) {
    install();
    VellCore::VLCoreEnvironment& environment = VellCore::VLCoreEnvironment::getInstance();
    environment.SetDeviceWidth(sixDecimals(size.width));
    environment.SetDeviceHeight(sixDecimals(size.height));
}

platform::Size VLCoreBridge::getDeviceSize() {
    install();
    const VellCore::VLCoreEnvironment& environment = VellCore::VLCoreEnvironment::getInstance();
    return platform::Size(environment.DeviceWidth(), environment.DeviceHeight());
}

void VLCoreBridge::setViewportWidth(const std::string& pageId, double width) {
    install();
    if (VellCore::CoreSideInPlatform* core = platformCoreSide()) {
        // The core works in float, so a width with more digits than a float holds is rounded.
        core->SetViewPortWidth(pageId, static_cast<float>(width));
    }
}

void VLCoreBridge::setPageRequired(const std::string& pageId, double width, double height) {
    install();
    if (VellCore::CoreSideInPlatform* core = platformCoreSide()) {
        core->SetDeviceDisplayOfPage(pageId, static_cast<float>(width), static_cast<float>(height));
    }
}

// Also 0 when there is no platform core side, so a 0 does not prove that a layout took no time.
double VLCoreBridge::getLayoutTime(const std::string& pageId) {
    VellCore::CoreSideInPlatform* core = platformCoreSide();
    return core != nullptr ? core->GetLayoutTime(pageId) : 0;
}

// True means only that the request was passed to the core, not that the page exists or was laid
// out again.
bool VLCoreBridge::reloadPageLayout(const std::string& pageId) {
    VellCore::CoreSideInPlatform* core = platformCoreSide();
    if (core == nullptr) {
        return false;
    }
    core->RelayoutUsingRawCssStyles(pageId);
    return true;
}

// Does not install the bridge itself, unlike the size setters above: with no platform core side
// the pair is dropped, so install() has to come first.
void VLCoreBridge::registerCoreEnv(const std::string& key, const std::string& value) {
    if (VellCore::CoreSideInPlatform* core = platformCoreSide()) {
        core->RegisterCoreEnv(key, value);
    }
}

void VLCoreBridge::setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) {
    VellCore::RenderManager::GetInstance().setPageArgument(pageId, key, value);
}

// False for an unknown page or one that is not a RenderPage, as well as for a page that does not
// keep its raw styles.
bool VLCoreBridge::isKeepingRawCssStyles(const std::string& pageId) {
    VellCore::RenderPage* page = ordinaryPage(pageId);
    return page != nullptr && page->reserve_css_styles();
}

// ---- Cells and copies ----

void VLCoreBridge::layoutRenderObject(RenderObject* object, const platform::Size& size, const std::string& pageId) {
    if (object == nullptr) {
        return;
    }
    object->calculateLayout(static_cast<float>(size.width), static_cast<float>(size.height));
    _traverseTree(object, 0, pageId);
}

// Visits a node before its children, so a parent component gets its frame ahead of the components
// inside it.
void VLCoreBridge::_traverseTree(VellCore::VLCoreLayoutNode* node, size_t index, const std::string& pageId) {
    if (node == nullptr) {
        return;
    }
    if (node->hasNewLayout) {
        if (VellCore::RenderManager::GetInstance().GetPage(pageId) != nullptr) {
            layoutComponentOfNode(node, pageId);
        }
        // Cleared even if the page is gone and no component was told, so the same layout is not
        // passed on by a later traversal.
        node->hasNewLayout = false;
    }
    (void)index;
    // A copy is walked, so the loop stays valid if laying out a component changes the node's child
    // list. The child nodes themselves must still stay alive. Children are visited even below an
    // unchanged node, since their own layout may be new.
    const std::vector<VellCore::VLCoreLayoutNode*> children = node->childList;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] != nullptr) {
            _traverseTree(children[i], i, pageId);
        }
    }
}

// `object` points to the copy whenever there was a source; `owned` is set only if no list took the
// copy. The caller must keep `owned` as long as it uses `object`.
VLRenderObjectCopy VLCoreBridge::copyRenderObject(RenderObject* source, const std::optional<std::string>& replacedRef) {
    VLRenderObjectCopy result;
    if (source == nullptr) {
        return result;
    }
    std::unique_ptr<RenderObject> copy = VellCore::RenderCreator::Instance().CreateRender(source->type, source->ref);
    copy->CopyFrom(*source);
    // Set after CopyFrom, so that the copy cannot end up with the source's ref again.
    if (replacedRef) {
        copy->ref = *replacedRef;
    }
    result.object = copy.get();
    // The list is looked for above the source, because the new copy has not been added to any
    // parent. A source without a parent gives null here, and its copy goes to the caller.
    auto* list = dynamic_cast<VellCore::RenderList*>(source->LayoutParent());
    if ((source->type == "cell-slot" || source->type == "cell") && list != nullptr) {
        list->AddCellSlotCopyTrack(std::move(copy)); // the list owns the copy from now on
    } else {
        result.owned = std::move(copy);
    }
    return result;
}

// If the parent takes the child, the caller's pointer is empty afterwards; if it refuses, or if
// there is no parent, the caller still owns the child.
void VLCoreBridge::addChildRenderObject(std::unique_ptr<RenderObject>& child, RenderObject* parent) {
    if (parent != nullptr && child) {
        parent->AddRenderObject(-1, child);
    }
}

// Takes the object out of the page's register only; it is not destroyed here, and its owner stays
// responsible for it.
void VLCoreBridge::removeRenderObjectFromMap(const std::string& pageId, RenderObject* object) {
    if (VellCore::RenderPage* page = ordinaryPage(pageId)) {
        page->RemoveRenderFromRegisterMap(object);
    }
}

// ---- The alternative render plug-in ----

void VLCoreBridge::callFerrulRenderAction(const std::string& pageId, const std::string& module,
                                          const std::string& method, const void* context, const void* const* args,
                                          size_t argCount) {
    VLFerrulRenderFunction function = lookUpRenderFunction();
    if (function == nullptr) {
        return;
    }
    // A null `args` counts as no arguments whatever `argCount` says. Only the pointers are copied,
    // so what they point to must stay valid during the call.
    std::vector<const void*> arguments(args, args + (args != nullptr ? argCount : 0));
    // The plug-in is given the global context, not the one of the function being executed; a null
    // context is passed on as null.
    const void* globalContext =
        context != nullptr ? JSContextGetGlobalContext(static_cast<JSContextRef>(const_cast<void*>(context))) : nullptr;
    function(pageId.c_str(), module.c_str(), method.c_str(), globalContext, arguments.data(), arguments.size());
}
