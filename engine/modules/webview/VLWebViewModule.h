#pragma once
// The page module "webview": a page script drives a web component of its own page by the component's
// ref (a notification or a message for its content, reload, back, forward). It is a "dom" module too, so
// that every "dom" method also answers under this name for the same page. Methods arrive on the
// component thread, where the ref is looked up; the web component acts later on the main thread, in the
// order the calls came.

#include "engine/modules/dom/VLDomModule.h"
#include "engine/runtime/module/VLExportTable.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>

class VLWebComponent;

class VLWebViewModule : public VLDomModule {
public:
    static void vl_exports(VLExportTable& table);

    void notifyWebview(platform::Value ref, platform::Value data);
    void postMessage(platform::Value ref, platform::Value data);
    void reload(platform::Value ref);
    void goBack(platform::Value ref);
    void goForward(platform::Value ref);

    // Finds the web component of the ref in the module's page on the component thread and runs the block
    // with it on the main thread, without waiting. Nothing for a nil ref, an unknown ref, a page or module
    // that is gone, or a component that is no web component (a debug line says so).
    void performBlockWithWebView(platform::Value ref,
                                 std::function<void(const std::shared_ptr<VLWebComponent>&)> block);
    // Runs a block (the main-thread half of the above).
    static void doBlock(const std::function<void()>& block);
};
