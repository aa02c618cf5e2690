/*
 * Takes the script side's calls as C strings and hands each to the part of the core that serves
 * it. Page commands are checked for missing ids and go to RenderManager, which finds the page by
 * its id. Timers, messages, exceptions and finish notices go to the platform side, looked up on
 * each call and skipped if there is none. Component data goes to InstanceRouting and log lines to
 * the core's own log. The methods keep nothing between calls.
 */
#include "engine/core/bridge/CoreSideInScript.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/base/LogImplement.h"
#include "engine/core/base/TimeCalculator.h"
#include "engine/core/bridge/InstanceRouting.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"

namespace VellCore {

namespace {

// Compared as text by CallNative, so spacing and key order have to match exactly what the script
// side sends.
constexpr const char* kCreateFinishTask = "[{\"module\":\"dom\",\"method\":\"createFinish\",\"args\":[]}]";

// May be null, in which case callers drop the message or return their fallback value.
PlatformSide* side() {
    return VellCoreManager::Instance().platformSide();
}

// A negative length becomes 0. Cast directly, -1 would turn into the largest size_t and the
// payload would be read far past its end.
size_t lengthOf(int length) {
    return length < 0 ? 0 : static_cast<size_t>(length);
}

// Building a std::string from a null pointer is undefined, so null becomes empty text here.
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

} // namespace

// A task that contains the createFinish text is completed inside the core: RenderManager is told,
// and neither the platform side nor `callback` is involved. Other tasks go to the platform side
// unchanged.
void CoreSideInScript::CallNative(const char* pageId, const char* task, const char* callback) {
    // Has to come first, since strstr may not be given a null task.
    if (pageId == nullptr || task == nullptr) {
        return;
    }
    if (std::strstr(task, kCreateFinishTask) != nullptr) {
        RenderManager::GetInstance().CreateFinish(pageId);
        return;
    }
    if (PlatformSide* s = side()) {
        s->CallNative(pageId, task, callback);
    }
}

// Only the page id, module and method are required. Arguments and options are passed on as they
// came, null or not, with their lengths unclamped.
std::unique_ptr<ValueWithType> CoreSideInScript::CallNativeModule(const char* pageId, const char* module,
                                                                  const char* method, const char* arguments,
                                                                  int argumentsLength, const char* options,
                                                                  int optionsLength) {
    if (pageId == nullptr || module == nullptr || method == nullptr) {
        auto missing = std::make_unique<ValueWithType>();
        missing->type = ValueWithType::kInt32;
        missing->value.int32Value = -1;
        return missing;
    }
    return RenderManager::GetInstance().CallNativeModule(pageId, module, method, arguments, argumentsLength, options,
                                                         optionsLength);
}

void CoreSideInScript::CallNativeComponent(const char* pageId, const char* ref, const char* method,
                                           const char* arguments, int argumentsLength, const char* options,
                                           int optionsLength) {
    if (pageId != nullptr && ref != nullptr && method != nullptr) {
        RenderManager::GetInstance().CallNativeComponent(pageId, ref, method, arguments, argumentsLength, options,
                                                         optionsLength);
    }
}

// `index` is read with atoi, so "3" gives 3 and text without a leading number gives 0. "-1" is let
// through to RenderManager, while "-2" is refused.
void CoreSideInScript::AddElement(const char* pageId, const char* parentRef, const char* domData, int domLength,
                                  const char* index) {
    // Built before the null checks below, which is why the page id goes through text().
    vell::base::TimeCalculator timer(0, "AddElement", text(pageId), 2);
    const int at = index != nullptr ? std::atoi(index) : 0;
    if (pageId == nullptr || parentRef == nullptr || domData == nullptr || at < -1) {
        return;
    }
    RenderManager::GetInstance().AddRenderObject(pageId, parentRef, at, domData, lengthOf(domLength));
}

void CoreSideInScript::SetTimeout(const char* callbackId, const char* time) {
    if (PlatformSide* s = side()) {
        s->SetTimeout(callbackId, time);
    }
}

void CoreSideInScript::NativeLog(const char* value) {
    if (PlatformSide* s = side()) {
        s->NativeLog(value);
    }
}

// Only the page id is checked. `domData` may reach CreatePage as null, and a negative length
// arrives there as 0.
void CoreSideInScript::CreateBody(const char* pageId, const char* domData, int domLength) {
    if (pageId != nullptr) {
        RenderManager::GetInstance().CreatePage(pageId, domData, lengthOf(domLength));
    }
}

// The ids and lengths go to the platform side unchecked. A 0 may be its own answer or mean that
// there is none.
int CoreSideInScript::UpdateFinish(const char* pageId, const char* task, int taskLength, const char* callback,
                                   int callbackLength) {
    PlatformSide* s = side();
    return s != nullptr ? s->UpdateFinish(pageId, task, taskLength, callback, callbackLength) : 0;
}

void CoreSideInScript::CreateFinish(const char* pageId) {
    if (pageId != nullptr) {
        RenderManager::GetInstance().CreateFinish(pageId);
    }
}

// Two failures can be told apart: -1 for a missing page id and 0 for a missing platform side.
int CoreSideInScript::RefreshFinish(const char* pageId, const char* task, const char* callback) {
    if (pageId == nullptr) {
        return -1;
    }
    PlatformSide* s = side();
    return s != nullptr ? s->RefreshFinish(pageId, task, callback) : 0;
}

// Null `data` is not refused here, only a null page id or ref, so RenderManager may receive it
// together with the clamped length.
void CoreSideInScript::UpdateAttrs(const char* pageId, const char* ref, const char* data, int length) {
    if (pageId != nullptr && ref != nullptr) {
        RenderManager::GetInstance().UpdateAttr(pageId, ref, data, lengthOf(length));
    }
}

void CoreSideInScript::UpdateStyle(const char* pageId, const char* ref, const char* data, int length) {
    if (pageId != nullptr && ref != nullptr) {
        RenderManager::GetInstance().UpdateStyle(pageId, ref, data, lengthOf(length));
    }
}

void CoreSideInScript::RemoveElement(const char* pageId, const char* ref) {
    if (pageId != nullptr && ref != nullptr) {
        RenderManager::GetInstance().RemoveRenderObject(pageId, ref);
    }
}

// The index is already a number, so it goes on as it is, without the text conversion and lower
// limit of AddElement.
void CoreSideInScript::MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) {
    if (pageId != nullptr && ref != nullptr && parentRef != nullptr) {
        RenderManager::GetInstance().MoveRenderObject(pageId, ref, parentRef, index);
    }
}

void CoreSideInScript::AddEvent(const char* pageId, const char* ref, const char* event) {
    if (pageId != nullptr && ref != nullptr && event != nullptr) {
        RenderManager::GetInstance().AddEvent(pageId, ref, event);
    }
}

void CoreSideInScript::RemoveEvent(const char* pageId, const char* ref, const char* event) {
    if (pageId != nullptr && ref != nullptr && event != nullptr) {
        RenderManager::GetInstance().RemoveEvent(pageId, ref, event);
    }
}

const char* CoreSideInScript::CallCanvasLink(const char*, const char*, const char*) {
    return nullptr;
}

// The result is worked out from the two ids alone: page "2" and callback "7" give 131072 + 7 =
// 131079. The page id can be read back from the upper bits as long as the callback id fits in the
// lower 16. A null id counts as 0.
int CoreSideInScript::SetInterval(const char* pageId, const char* callbackId, const char*) {
    const int page = pageId != nullptr ? std::atoi(pageId) : 0;
    const int callback = callbackId != nullptr ? std::atoi(callbackId) : 0;
    // Shifted as unsigned: a large page id wraps instead of overflowing.
    return static_cast<int>((static_cast<unsigned>(page) << 16) | static_cast<unsigned>(callback));
}

void CoreSideInScript::ClearInterval(const char*, const char*) {}

const char* CoreSideInScript::CallT3dLink(int, const char*) {
    return nullptr;
}

void CoreSideInScript::PostMessage(const char* vmId, const char* data, int dataLength) {
    if (PlatformSide* s = side()) {
        s->PostMessage(vmId, data, dataLength);
    }
}

void CoreSideInScript::DispatchMessage(const char* clientId, const char* data, int dataLength, const char* callback,
                                       const char* vmId) {
    if (PlatformSide* s = side()) {
        s->DispatchMessage(clientId, data, dataLength, callback, vmId);
    }
}

// The caller receives ownership of the answer and must expect null, which is what comes back
// without a platform side.
std::unique_ptr<VellJSResult> CoreSideInScript::DispatchMessageSync(const char* clientId, const char* data,
                                                                    int dataLength, const char* vmId) {
    PlatformSide* s = side();
    return s != nullptr ? s->DispatchMessageSync(clientId, data, dataLength, vmId) : nullptr;
}

void CoreSideInScript::ReportException(const char* pageId, const char* function, const char* exception) {
    if (PlatformSide* s = side()) {
        s->ReportException(pageId, function, exception);
    }
}

void CoreSideInScript::SetJSVersion(const char* version) {
    if (PlatformSide* s = side()) {
        s->SetJSVersion(version);
    }
}

// The result is passed by reference, so the platform side may take it over. If there is none, it
// stays untouched with the caller.
void CoreSideInScript::OnReceivedResult(int64_t callbackId, std::unique_ptr<VellJSResult>& result) {
    if (PlatformSide* s = side()) {
        s->OnReceivedResult(callbackId, result);
    }
}

// Nothing is refused here: a null page id, component id or json is passed on as empty text.
void CoreSideInScript::UpdateComponentData(const char* pageId, const char* componentId, const char* json) {
    InstanceRouting::Current().DataRenderUpdateComponentData(text(pageId), text(componentId), text(json));
}

// Writes straight to the core's log and so works without a platform side, which NativeLog needs.
void CoreSideInScript::Log(int level, const char* tag, const char* file, unsigned long line, const char* message) {
    vell::base::LogImplement::getLog().log(level, tag, file, line, message);
}

} // namespace VellCore
