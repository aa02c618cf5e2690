#pragma once
// A handler of a custom URL scheme: the view hands it each request of its pages to that scheme, and tells
// it when a task is stopped (the page went away, the load was stopped, or the view was released).

#include "platform/web/URLSchemeTask.h"

#include <memory>

namespace platform {

class WebView;

class URLSchemeHandler {
public:
    virtual ~URLSchemeHandler() = default;
    virtual void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
    virtual void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
};

} // namespace platform
