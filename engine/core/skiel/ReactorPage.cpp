/*
 * Builds and changes one page for a script runtime, with the stored page id naming the target of
 * each call. Creation and updates go to the render manager, which calls back for the new object so
 * that it can follow the page's own style setting. Finishing a page and removing elements go
 * through the script bridge's core side; module calls, component calls and error reports go to the
 * platform side. Both sides are looked up per call, and without one the call does nothing or
 * returns empty text.
 */
#include "engine/core/skiel/ReactorPage.h"

#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/skiel/ModuleResultText.h"

namespace VellCore {

namespace {

// Null while there is no script bridge, and possibly with one, so callers test the result before
// use.
CoreSideInScript* scriptCoreSide() {
    ScriptBridge* bridge = VellCoreManager::Instance().scriptBridge();
    return bridge != nullptr ? bridge->coreSide() : nullptr;
}

} // namespace

std::unique_ptr<RenderObject> ReactorPage::CreateRenderObject(const std::string& ref, const std::string& type,
                                                              int index, const StyleMap& styles,
                                                              const StyleMap& attributes,
                                                              const std::vector<std::string>& events,
                                                              bool reserveStyles, RenderObject* parent) {
    if (ref.empty() || type.empty()) {
        return nullptr;
    }
    std::unique_ptr<RenderObject> object = RenderCreator::Instance().CreateRender(type, ref);
    object->page_id = pageId_;
    // The parent may take the object out of the unique_ptr below, so the remaining steps work
    // through this raw pointer. Once a parent has taken it, the returned pointer is empty and the
    // parent is the owner.
    RenderObject* raw = object.get();
    if (parent != nullptr) {
        parent->AddRenderObject(index, object);
    }
    for (const auto& [key, value] : attributes) {
        raw->AddAttr(key, value);
    }
    for (const auto& [key, value] : styles) {
        raw->AddStyle(key, value, reserveStyles);
    }
    for (const std::string& event : events) {
        raw->AddEvent(event);
    }
    // Defaults come last, when the given attributes, styles and events are already on the object.
    raw->ApplyDefaultStyle(reserveStyles);
    raw->ApplyDefaultAttr();
    return object;
}

void ReactorPage::CreateBody(const std::string& ref, const std::string& type, const StyleMap& styles,
                             const StyleMap& attributes, const std::vector<std::string>& events) {
    // The layout switches are set inside the callback, before the root object is built and handed
    // back. An empty ref or type hands back a null root.
    RenderManager::GetInstance().CreatePage(pageId_, [&](RenderPage& page) {
        page.set_run_layout_before_hooks(false);
        page.set_run_layout_after_hooks(false);
        page.set_run_layout_platform_hooks(true);
        return CreateRenderObject(ref, type, 0, styles, attributes, events, page.reserve_css_styles(), nullptr);
    });
}

void ReactorPage::AddElement(const std::string& ref, const std::string& type, const StyleMap& styles,
                             const StyleMap& attributes, const std::vector<std::string>& events,
                             const std::string& parentRef, int index) {
    RenderManager::GetInstance().AddRenderObject(pageId_, parentRef, index, [&](RenderPage& page) {
        // The manager gets the real parent ref and index; the 0 and the null parent here make
        // CreateRenderObject skip insertion and return the object still owned by the pointer.
        return CreateRenderObject(ref, type, 0, styles, attributes, events, page.reserve_css_styles(), nullptr);
    });
}

void ReactorPage::UpdateStyles(const std::string& ref, PairList& pairs) {
    RenderManager::GetInstance().UpdateStyle(pageId_, ref, pairs);
}

void ReactorPage::UpdateAttrs(const std::string& ref, PairList& pairs) {
    RenderManager::GetInstance().UpdateAttr(pageId_, ref, pairs);
}

void ReactorPage::CreateFinish() {
    if (CoreSideInScript* core = scriptCoreSide()) {
        core->CreateFinish(pageId_.c_str());
    }
}

void ReactorPage::RemoveElement(const std::string& ref) {
    if (CoreSideInScript* core = scriptCoreSide()) {
        core->RemoveElement(pageId_.c_str(), ref.c_str());
    }
}

std::string ReactorPage::CallNativeModule(const std::string& module, const std::string& method, const char* arguments,
                                          int argumentsLength, const char* options, int optionsLength) {
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    if (side == nullptr) {
        return std::string();
    }
    // The unique_ptr keeps the result alive until its text has been made. The two numbers after
    // the file label are the log lines for a UTF-16 and a UTF-8 JSON result that fails to parse.
    const std::unique_ptr<ValueWithType> result = side->CallNativeModule(
        pageId_.c_str(), module.c_str(), method.c_str(), arguments, argumentsLength, options, optionsLength);
    return ModuleResultText(result.get(), "reactor_page", 88, 107);
}

void ReactorPage::CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                                      int argumentsLength, const char* options, int optionsLength) {
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->CallNativeComponent(pageId_.c_str(), ref.c_str(), method.c_str(), arguments, argumentsLength, options,
                                  optionsLength);
    }
}

void ReactorPage::ReportJSException(const std::string& message) {
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->ReportException(pageId_.c_str(), "ReactorException", message.c_str());
    }
}

// Without a platform side the task is dropped, not run on the calling thread.
void PostTaskOnComponentThread(const std::function<void()>& task) {
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->PostTaskOnComponentThread(task);
    }
}

} // namespace VellCore
