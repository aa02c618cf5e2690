/*
 * Holds the process-wide slot for the container facade and implements the fallback that the slot's
 * factory builds. The static accessors of the interface only forward to that slot, so they share
 * one state. The fallback sends nothing over the network: its downloads post an empty answer to
 * the main queue, while its two JSON helpers do real work in static functions.
 */
#include "engine/runtime/base/VLContainerFacadeInterface.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"

namespace {

VLSlot<VLContainerFacadeInterface>& slot() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. The cast gives the factory lambda the interface pointer as its return type.
    static platform::Immortal<VLSlot<VLContainerFacadeInterface>> instance([] {
        return std::static_pointer_cast<VLContainerFacadeInterface>(std::make_shared<VLPlainContainerFacade>());
    });
    return instance.get();
}

} // namespace

std::shared_ptr<VLContainerFacadeInterface> VLContainerFacadeInterface::shared() {
    return slot().shared();
}

void VLContainerFacadeInterface::setShared(std::shared_ptr<VLContainerFacadeInterface> object) {
    slot().setShared(std::move(object));
}

void VLContainerFacadeInterface::resetForTesting() {
    slot().resetForTesting();
}

void VLPlainContainerFacade::setStageTypeForHTTPHeaderField(platform::URLRequest& request, const std::string& type) {
    request.setValue(type, "stage-type");
}

void VLPlainContainerFacade::setAuthTokenForHTTPHeaderField(platform::URLRequest& request) {
    // Without a worker there is no local token, and a stale one must not travel.
    request.setValue(std::nullopt, "X-AuthToken-Local");
    request.setValue(std::string("no-store"), "Cache-Control");
}

void VLPlainContainerFacade::downLoadResource(const std::shared_ptr<platform::URLRequest>&, DownloadCallback callback) {
    // Calling an empty std::function throws, so a missing callback ends here, before anything is
    // queued.
    if (!callback) {
        return;
    }
    // Posting keeps the callback from running inside this call, even when the caller is on the
    // main thread. Status 0 is neither 200 nor 304, so it reads as a failure.
    platform::DispatchQueue::main()->async([callback = std::move(callback)] { callback({}, "", "", 0); });
}

void VLPlainContainerFacade::downLoadResourceWithBlock(const std::shared_ptr<platform::URLRequest>& request,
                                                       DownloadCallback callback) {
    downLoadResource(request, std::move(callback));
}

void VLPlainContainerFacade::downLoadImg(const std::string&, const std::string&, ImageCallback callBack) {
    if (!callBack) {
        return;
    }
    platform::DispatchQueue::main()->async([callBack = std::move(callBack)] { callBack(nullptr, 0); });
}

platform::Value VLPlainContainerFacade::parseJSONStringToNSDictionary(const platform::Value& value) {
    return parseJSONText(value);
}

platform::Value VLPlainContainerFacade::stringWithArr(const platform::Value& list) {
    return joinList(list);
}

platform::Value VLPlainContainerFacade::parseJSONText(const platform::Value& value) {
    if (value.isDictionary()) {
        return value;
    }
    // Arrays, numbers and nil end here without a log line; only text that fails to parse is
    // logged.
    if (!value.isString()) {
        return platform::Value();
    }
    platform::Error error;
    platform::Value parsed = platform::Json::parse(value.string(), {}, &error);
    if (parsed.isNil()) {
        VL_LOG_INFO("json解析失败：%@", error.localizedDescription());
    }
    return parsed;
}

platform::Value VLPlainContainerFacade::joinList(const platform::Value& list) {
    // A value that is no array counts as an empty list, so both give nil.
    const size_t count = list.isArray() ? list.count() : 0;
    if (count == 0) {
        return platform::Value();
    }
    // A single member keeps its own type: [7] gives the number 7, not a text.
    if (count == 1) {
        return list[size_t{0}];
    }
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        // The comma goes before each member but the first, so ["a", "b"] gives "a,b".
        if (i > 0) {
            joined += ',';
        }
        joined += list[i].stringValue();
    }
    return platform::Value(joined);
}
