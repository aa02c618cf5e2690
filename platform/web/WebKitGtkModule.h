#pragma once
// The WebKitGTK backend lives in a module of its own, built with the tree and opened the first time it is
// needed: WebKitGTK, GTK and the libraries under them (most of a process's load time when linked in) are
// loaded and started only by a process that shows a web page. The module resolves the platform's own
// functions from the executable, which exports them for it.
//
// Main thread only.

#include "platform/web/WebViewBackend.h"

#include <memory>
#include <string>

namespace platform {

class WebView;

class WebKitGtkModule {
public:
    // Opens the module (once) and starts GTK (once): true when web views can show pages, which needs the
    // module and a display.
    static bool isAvailable();
    // A WebKitGTK backend for the view, opening the module first when needed. Without a display its views
    // fail every load; without the module, so do the views it gives.
    static std::unique_ptr<WebViewBackend> makeBackend(WebView& view);
    // Whether this process has opened the module.
    static bool isLoaded();
    // Why the module could not be opened; empty when it was, or has not been tried.
    static std::string loadError();
};

} // namespace platform
