// What a data-render plug-in calls on the core: render objects and pages through the render manager,
// native calls and messages through the platform side, downloads through the HTTP module.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/skiel/RequestHandler.h"
#include "engine/core/skiel/SkielRenderObject.h"

namespace VellCore {

// Gives a plug-in one object through which it edits pages and reaches the platform. The class
// declares no data members, so an instance keeps no state between calls, and page calls name their
// page by id each time. Building starts with a root from GetSkielRenderObject that is moved into
// CreatePage. Later edits find nodes by ref inside that page, and CreateFinish and RefreshFinish
// are separate calls from the edits themselves. Calls outside the tree carry arguments as raw
// bytes with lengths, strings or pair lists.
class VellCoreHandler {
public:
    // A new render object, the caller's until a page takes it.
    std::unique_ptr<RenderObject> GetSkielRenderObject(const std::string& type, const std::string& ref);
    // The root is taken by value, so the caller's pointer is empty after the call even when the
    // result is false.
    bool CreatePage(const std::string& pageId, std::unique_ptr<RenderObject> root);
    bool HavePage(const std::string& pageId);
    void CreateFinish(const std::string& pageId);
    void ClosePage(const std::string& pageId);
    // Ownership of the child moves in here as with the root; keep the ref, not the pointer, to
    // address the node later.
    void AddRenderObject(const std::string& pageId, const std::string& parentRef, int index,
                         std::unique_ptr<RenderObject> child);
    void RemoveRenderObject(const std::string& pageId, const std::string& ref);
    void MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef, int index);
    void AddEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    void RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    // The length travels with the pointer because vson is binary: a zero byte can occur inside a
    // value and does not end it.
    void UpdateAttr(const std::string& pageId, const std::string& ref, const char* vson, size_t length);
    void UpdateStyle(const std::string& pageId, const std::string& ref, const char* vson, size_t length);
    // The list is passed by non-const reference, so do not count on it being unchanged afterwards.
    void UpdateAttr(const std::string& pageId, const std::string& ref, PairList& pairs);
    void UpdateStyle(const std::string& pageId, const std::string& ref, PairList& pairs);
    bool RefreshFinish(const std::string& pageId, const char* task, const char* callback);
    std::string CallNativeModule(const std::string& pageId, const std::string& module, const std::string& method,
                                 const char* arguments, int argumentsLength, const char* options, int optionsLength);
    void CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                             const char* arguments, int argumentsLength, const char* options, int optionsLength);
    void PostTaskOnComponentThread(const std::function<void()>& task);
    void PostTaskToMsgLoop(const std::function<void()>& task);
    void ReportException(const std::string& pageId, const std::string& function, const std::string& exception);
    void NativeLog(const std::string& text);
    void ExecJS(const std::string& instanceId, const std::string& nameSpace, const std::string& function,
                const PairList& params);
    const char* CallVellTaskFromSkiel(const std::string& pageId, const std::string& task, const std::string& options);
    void Send(const std::string& instanceId, const std::string& url,
              const vell::core::network::RequestCallback& callback);
    void GetBundleType(const std::string& instanceId, const std::string& content,
                       const vell::core::network::RequestCallback& callback);
};

} // namespace VellCore
