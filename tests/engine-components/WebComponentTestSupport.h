#pragma once
// The fixture of the web component's tests, over the scroller tests' page fixture (the real core,
// component manager and views in a window): a fake container facade installed for the test, web views on
// the recording backend unless a test names WebKitGTK, the page's controller as the window's root, pages
// holding one "web" element, and readers of what reached the web view and the page.

#include "engine/components/web/VLWebComponent.h"
#include "engine/components/web/VLWebView.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "platform/web/RecordingWebBackend.h"
#include "tests/engine-components/ScrollerTestSupport.h"
#include "tests/support/engine-runtime/FakeContainerFacade.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

// The fake facade, which also puts a mark into the user agent it is asked to mark, so that a test sees
// which view got the marks.
class WebFacade : public vltest::FakeContainerFacade {
public:
    static constexpr const char* kMark = "zev-marks/1";
    void setCustomUserAgentForWKWebViewConfig(platform::WebViewConfiguration& config,
                                              const std::string& pageUrl) override;
};

// A URL-rewrite handler that records each call and answers from its table (the text itself when the
// table has no entry; none for an entry without a value).
class RecordingRewrite : public VLURLRewriteProtocol {
public:
    struct Call {
        std::string url;
        unsigned resourceType;
        std::shared_ptr<VLSDKInstance> instance;
    };
    std::optional<std::string> rewriteURL(const std::string& url, unsigned resourceType,
                                          const std::shared_ptr<VLSDKInstance>& instance) override;
    std::vector<Call> calls() const;
    void answer(const std::string& url, std::optional<std::string> rewritten);

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::pair<std::string, std::optional<std::string>>> table_;
};

class WebComponentTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct WebPage {
        Page page;
        std::shared_ptr<VLWebComponent> web;
    };
    // A page of one "web" element, ref "web", 375 × 400 points at the top, with the attributes and
    // listeners given; its instance's controller is `controller_` unless the test passes another (or
    // none, with `withController` false).
    WebPage showWeb(const platform::Value& attributes, std::vector<std::string> events = {},
                    bool withController = true);
    // The recording backend of the element's view (none before the view exists).
    static platform::RecordingWebBackend* backendOf(const WebPage& page);
    // The recorded lines that start with one of the prefixes.
    static std::vector<std::string> recordsStarting(const WebPage& page, const std::vector<std::string>& prefixes);
    // The loads and HTML texts the view was asked for.
    static std::vector<std::string> loads(const WebPage& page) { return recordsStarting(page, {"load ", "html "}); }

    std::shared_ptr<WebFacade> facade_ = std::make_shared<WebFacade>();
    std::shared_ptr<platform::ViewController> controller_;
};

} // namespace webtest
