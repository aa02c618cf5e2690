#pragma once
// The view of the "web" component: a platform web view of its own class, so that the component's views
// are told apart from other web views; it adds nothing to the platform's.

#include "platform/web/WebView.h"

#include <memory>

class VLWebView : public platform::WebView {
public:
    // A view of the default backend.
    static std::shared_ptr<VLWebView> create(const platform::Rect& frame,
                                             std::shared_ptr<platform::WebViewConfiguration> configuration);

    VLWebView(Key key, std::shared_ptr<platform::WebViewConfiguration> configuration);
};
