/*
 * Gives data-render plug-ins one entry point to the core and holds no state of its own. Page and
 * tree operations go to the render manager, native calls, tasks, logs and exceptions to the
 * platform side, script calls to the script side, and downloads to the HTTP module. A plug-in
 * makes objects here, fills them in, and gives them up by passing them to CreatePage or
 * AddRenderObject. Where the platform or script side is missing, a call does nothing or returns
 * false or empty text.
 */
#include "engine/core/skiel/VellCoreHandler.h"

#include "engine/core/bridge/CoreSideInPlatform.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/skiel/ModuleResultText.h"

namespace VellCore {

namespace {

// Fetched anew for each call and possibly null, so each user tests the pointer first.
PlatformSide* side() {
    return VellCoreManager::Instance().platformSide();
}

} // namespace

// The new object belongs to no page yet; the caller owns it until it is moved into a page or a
// parent.
std::unique_ptr<RenderObject> VellCoreHandler::GetSkielRenderObject(const std::string& type, const std::string& ref) {
    return RenderCreator::Instance().CreateRender(type, ref);
}

bool VellCoreHandler::CreatePage(const std::string& pageId, std::unique_ptr<RenderObject> root) {
    // The root is moved in, so the caller has given it up even when the result is false.
    return RenderManager::GetInstance().CreatePage(pageId, std::move(root));
}

bool VellCoreHandler::HavePage(const std::string& pageId) {
    return RenderManager::GetInstance().GetPage(pageId) != nullptr;
}

void VellCoreHandler::CreateFinish(const std::string& pageId) {
    RenderManager::GetInstance().CreateFinish(pageId);
}

void VellCoreHandler::ClosePage(const std::string& pageId) {
    RenderManager::GetInstance().ClosePage(pageId);
}

// The child is passed by value and nothing is returned: the caller cannot get it back or learn
// here whether the parent was found.
void VellCoreHandler::AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                                      std::unique_ptr<RenderObject> child) {
    RenderManager::GetInstance().AddRenderObject(pageId, parentRef, index, std::move(child));
}

void VellCoreHandler::RemoveRenderObject(const std::string& pageId, const std::string& ref) {
    RenderManager::GetInstance().RemoveRenderObject(pageId, ref);
}

void VellCoreHandler::MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                       int index) {
    RenderManager::GetInstance().MoveRenderObject(pageId, ref, parentRef, index);
}

void VellCoreHandler::AddEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    RenderManager::GetInstance().AddEvent(pageId, ref, event);
}

void VellCoreHandler::RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) {
    RenderManager::GetInstance().RemoveEvent(pageId, ref, event);
}

// This form takes encoded vson with its length in bytes counted by the caller; the overload below
// takes pairs that are already parsed. UpdateStyle has the same two forms.
void VellCoreHandler::UpdateAttr(const std::string& pageId, const std::string& ref, const char* vson, size_t length) {
    RenderManager::GetInstance().UpdateAttr(pageId, ref, vson, length);
}

void VellCoreHandler::UpdateStyle(const std::string& pageId, const std::string& ref, const char* vson, size_t length) {
    RenderManager::GetInstance().UpdateStyle(pageId, ref, vson, length);
}

void VellCoreHandler::UpdateAttr(const std::string& pageId, const std::string& ref, PairList& pairs) {
    // The pairs go on as a non-const reference, so the caller should not count on the list being
    // unchanged afterwards.
    RenderManager::GetInstance().UpdateAttr(pageId, ref, pairs);
}

void VellCoreHandler::UpdateStyle(const std::string& pageId, const std::string& ref, PairList& pairs) {
    RenderManager::GetInstance().UpdateStyle(pageId, ref, pairs);
}

bool VellCoreHandler::RefreshFinish(const std::string& pageId, const char* task, const char* callback) {
    // Layout is forced before the platform side hears that the refresh is finished, so that it is
    // told after the layout request and not before. A missing bridge or core side skips the layout
    // but not the notice.
    if (PlatformBridge* bridge = VellCoreManager::Instance().platformBridge(); bridge && bridge->coreSide()) {
        bridge->coreSide()->ForceLayout(pageId);
    }
    PlatformSide* s = side();
    // The platform's integer answer becomes a bool: 0, like a missing platform side, gives false,
    // and other values give true.
    return s != nullptr && s->RefreshFinish(pageId.c_str(), task, callback) != 0;
}

std::string VellCoreHandler::CallNativeModule(const std::string& pageId, const std::string& module,
                                              const std::string& method, const char* arguments, int argumentsLength,
                                              const char* options, int optionsLength) {
    PlatformSide* s = side();
    if (s == nullptr) {
        return std::string();
    }
    // The result is owned here until its text is made; a null result gives empty text, the same as
    // a missing platform side. The label and the two numbers are used when a JSON result fails to
    // parse.
    const std::unique_ptr<ValueWithType> result = s->CallNativeModule(
        pageId.c_str(), module.c_str(), method.c_str(), arguments, argumentsLength, options, optionsLength);
    return ModuleResultText(result.get(), "skiel_bridge", 353, 372);
}

void VellCoreHandler::CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                                          const char* arguments, int argumentsLength, const char* options,
                                          int optionsLength) {
    if (PlatformSide* s = side()) {
        s->CallNativeComponent(pageId.c_str(), ref.c_str(), method.c_str(), arguments, argumentsLength, options,
                               optionsLength);
    }
}

void VellCoreHandler::PostTaskOnComponentThread(const std::function<void()>& task) {
    if (PlatformSide* s = side()) {
        s->PostTaskOnComponentThread(task);
    }
}

// The task is not run or stored. The call reports an exception under an empty page id, so work
// that must run belongs in PostTaskOnComponentThread.
void VellCoreHandler::PostTaskToMsgLoop(const std::function<void()>&) {
    if (PlatformSide* s = side()) {
        s->ReportException("", "PostTaskToMsgLoop",
                           "PostTaskToMsgLoop is not supported anymore, please update to the latest version of Vell.");
    }
}

void VellCoreHandler::ReportException(const std::string& pageId, const std::string& function,
                                      const std::string& exception) {
    if (PlatformSide* s = side()) {
        s->ReportException(pageId.c_str(), function.c_str(), exception.c_str());
    }
}

void VellCoreHandler::NativeLog(const std::string& text) {
    if (PlatformSide* s = side()) {
        s->NativeLog(text.c_str());
    }
}

// Goes straight to the script side without checking that the instance exists as a page here.
void VellCoreHandler::ExecJS(const std::string& instanceId, const std::string& nameSpace, const std::string& function,
                             const PairList& params) {
    if (ScriptSide* script = VellCoreManager::Instance().scriptSide()) {
        script->ExecJS(instanceId.c_str(), nameSpace.c_str(), function.c_str(), params);
    }
}

// The arguments are ignored and the answer is null, so callers must test it before reading it as
// text.
const char* VellCoreHandler::CallVellTaskFromSkiel(const std::string&, const std::string&, const std::string&) {
    return nullptr;
}

void VellCoreHandler::Send(const std::string& instanceId, const std::string& url,
                           const vell::core::network::RequestCallback& callback) {
    // The temporary module and its handler are gone when this statement ends. A download that
    // finishes later still works, because the default handler's completion function holds its own
    // copy of the callback and nothing of the handler.
    vell::core::network::HttpModule().Send(instanceId, url, callback);
}

void VellCoreHandler::GetBundleType(const std::string& instanceId, const std::string& content,
                                    const vell::core::network::RequestCallback& callback) {
    // With the default handler the callback runs before this returns, so the caller must be ready
    // for it at once.
    vell::core::network::HttpModule().GetBundleType(instanceId, content, callback);
}

} // namespace VellCore
