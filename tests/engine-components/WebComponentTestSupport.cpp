/*
 * Runs web component tests with a fake container facade and recording web views in place, and
 * gives them helpers to build a page and read what its view was asked to do. SetUp installs the
 * facade, the backend kind and the root controller before a test calls showWeb, so whatever that
 * renders finds them there. backendOf and recordsStarting then read the log of the page's view.
 * The default backend is a static setting shared by all web views, which is why TearDown sets it
 * again.
 */
#include "tests/engine-components/WebComponentTestSupport.h"

#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewConfiguration.h"

namespace webtest {

using platform::Value;

void WebFacade::setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                                     const std::string& pageUrl) {
    FakeContainerFacade::setCustomUserAgentForWKWebViewConfig(config, pageUrl);
    const std::string& name = config.applicationNameForUserAgent();
    // The base call may have set a name, so the mark is added to it: an empty name becomes
    // "zev-marks/1", and "App" would become "App zev-marks/1".
    config.setApplicationNameForUserAgent(name.empty() ? kMark : name + " " + kMark);
}

std::optional<std::string> RecordingRewrite::rewriteURL(const std::string& url, unsigned resourceType,
                                                        const std::shared_ptr<VLSDKInstance>& instance) {
    std::lock_guard lock(mutex_);
    calls_.push_back({url, resourceType, instance});
    // Entries are searched in the order answer() added them, so the first one for a URL wins and a
    // later one for the same URL has no effect.
    for (const auto& [from, to] : table_) {
        if (from == url) {
            return to;
        }
    }
    return url;
}

std::vector<RecordingRewrite::Call> RecordingRewrite::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingRewrite::answer(const std::string& url, std::optional<std::string> rewritten) {
    std::lock_guard lock(mutex_);
    table_.emplace_back(url, std::move(rewritten));
}

void WebComponentTest::SetUp() {
    scrolltest::ScrollerTest::SetUp();
    VLContainerFacadeInterface::setShared(facade_);
    platform::WebView::setDefaultBackend(platform::WebBackendKind::Recording);
    controller_ = std::make_shared<platform::ViewController>();
    window_->setRootViewController(controller_);
    settle();
}

void WebComponentTest::TearDown() {
    scrolltest::ScrollerTest::TearDown();
    platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
    controller_.reset();
}

WebComponentTest::WebPage WebComponentTest::showWeb(const Value& attributes, std::vector<std::string> events,
                                                    bool withController) {
    WebPage shown;
    shown.page = makePage();
    if (withController) {
        shown.page.instance->setViewController(controller_);
    }
    render(shown.page,
           node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                {node("web", "web", Value::dictionary({{"width", 375}, {"height", 400}}), attributes, events)}));
    // The cast gives null when the element's component is not a VLWebComponent, so tests check
    // shown.web before using it.
    shown.web = std::dynamic_pointer_cast<VLWebComponent>(component(shown.page, "web"));
    return shown;
}

platform::RecordingWebBackend* WebComponentTest::backendOf(const WebPage& page) {
    return page.web && page.web->webview() ? page.web->webview()->recordingBackend() : nullptr;
}

std::vector<std::string> WebComponentTest::recordsStarting(const WebPage& page,
                                                           const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    platform::RecordingWebBackend* backend = backendOf(page);
    if (!backend) {
        return found;
    }
    for (const std::string& line : backend->records()) {
        for (const std::string& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
                // A line that matches two prefixes is still listed once.
                break;
            }
        }
    }
    return found;
}

} // namespace webtest
