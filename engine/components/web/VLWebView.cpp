/*
 * Creates the component's web view through the platform's createAs and passes the configuration
 * unchanged to the base class, adding no behaviour.
 */
#include "engine/components/web/VLWebView.h"

std::shared_ptr<VLWebView> VLWebView::create(const platform::Rect& frame,
                                             std::shared_ptr<platform::WebViewConfiguration> configuration) {
    return createAs<VLWebView>(frame, std::move(configuration));
}

VLWebView::VLWebView(Key key, std::shared_ptr<platform::WebViewConfiguration> configuration)
    : platform::WebView(key, std::move(configuration)) {}
