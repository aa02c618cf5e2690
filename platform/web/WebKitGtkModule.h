#pragma once
// The WebKitGTK backend lives in a module of its own, built with the tree and opened the first time it is
// needed: WebKitGTK, GTK and the libraries under them (most of a process's load time when linked in) are
// loaded and started only by a process that shows a web page. The module resolves the platform's own
// functions from the executable, which exports them for it.
//
// Main thread only, but for load().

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
    // Opens the module (once), on any thread: a process that will show pages can load WebKitGTK and the
    // libraries under it while it does other work. A view or question on the main thread meanwhile waits
    // for this open to end instead of opening the module again.
    static void load();
    // Brings up what the first view needs before it is made: GTK and a hidden view whose web process (and
    // the network process under it) start at once; the first view made after it takes that process, so
    // that its page loads in a process already running. False, and nothing started, when web views cannot
    // show pages (no module or no display). Once per process; opens the module when needed.
    static bool prewarm();
    // Whether this process has opened the module.
    static bool isLoaded();
    // Why the module could not be opened; empty when it was, or has not been tried.
    static std::string loadError();
};

} // namespace platform
