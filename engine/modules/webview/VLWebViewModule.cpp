/*
 * Lets a page script operate a web component of its page by ref. The exported methods wrap their
 * operation in a block and pass it to performBlockWithWebView, which finds the component on the
 * component thread and then queues the block on the main thread. Nothing is returned to the
 * script, so a ref that leads nowhere has no visible effect there.
 */
#include "engine/modules/webview/VLWebViewModule.h"

#include "engine/components/web/VLWebComponent.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"

void VLWebViewModule::vl_exports(VLExportTable& table) {
    table.async("notifyWebview:data:", &VLWebViewModule::notifyWebview)
        .async("postMessage:data:", &VLWebViewModule::postMessage)
        .async("reload:", &VLWebViewModule::reload)
        .async("goBack:", &VLWebViewModule::goBack)
        .async("goForward:", &VLWebViewModule::goForward);
}

void VLWebViewModule::notifyWebview(platform::Value ref, platform::Value data) {
    // The data moves into the block because the operation runs after this method may have
    // returned.
    performBlockWithWebView(std::move(ref), [data = std::move(data)](const std::shared_ptr<VLWebComponent>& web) {
        web->notifyWebview(data);
    });
}

void VLWebViewModule::postMessage(platform::Value ref, platform::Value data) {
    performBlockWithWebView(std::move(ref), [data = std::move(data)](const std::shared_ptr<VLWebComponent>& web) {
        web->postMessage(data);
    });
}

void VLWebViewModule::reload(platform::Value ref) {
    performBlockWithWebView(std::move(ref), [](const std::shared_ptr<VLWebComponent>& web) { web->reload(); });
}

void VLWebViewModule::goBack(platform::Value ref) {
    performBlockWithWebView(std::move(ref), [](const std::shared_ptr<VLWebComponent>& web) { web->goBack(); });
}

void VLWebViewModule::goForward(platform::Value ref) {
    performBlockWithWebView(std::move(ref), [](const std::shared_ptr<VLWebComponent>& web) { web->goForward(); });
}

void VLWebViewModule::performBlockWithWebView(platform::Value ref,
                                              std::function<void(const std::shared_ptr<VLWebComponent>&)> block) {
    if (!ref.isString() || !block) {
        return;
    }
    // The module is held weakly, so queued work does not prolong its life; if it or its page is
    // gone by then, the lookup ends with no component.
    std::weak_ptr<VLDomModule> weakSelf = weak_from_this();
    VLPerformBlockOnComponentThread([weakSelf, ref = ref.string(), block = std::move(block)] {
        auto self = weakSelf.lock();
        auto instance = self ? self->vellInstance() : nullptr;
        auto component = instance ? instance->componentForRef(ref) : nullptr;
        if (!component) {
            return;
        }
        // Only web components answer these operations.
        auto web = std::dynamic_pointer_cast<VLWebComponent>(component);
        if (!web) {
            VL_LOG_DEBUG("webview: the component of ref %@ is no web component", ref);
            return;
        }
        // The block holds the component strongly, so it stays alive until the main thread gets to
        // it even if the page drops it meanwhile. The module is no longer needed at this point.
        platform::DispatchQueue::main()->async([web, block] { doBlock([&] { block(web); }); });
    });
}

// The null check serves direct callers; the lambda passed by performBlockWithWebView is always
// callable.
void VLWebViewModule::doBlock(const std::function<void()>& block) {
    if (block) {
        block();
    }
}
