// The "webview" module on the real engine: a page that mounts nothing builds its tree through "webview"
// itself (its "dom" half), with a web component on the recording web backend and a text component, then
// drives the web component by its ref. What the web view was asked shows what reached the content.
#include "engine/components/web/VLWebComponent.h"
#include "engine/components/web/VLWebView.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/foundation/URL.h"
#include "platform/ui/View.h"
#include "platform/web/RecordingWebBackend.h"
#include "platform/web/WebView.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

Value element(const char* ref, const char* type) {
    return Value::dictionary(
        {{"ref", ref}, {"type", type}, {"style", Value::dictionary({{"width", 750}, {"height", 400}})}});
}

class WebViewModuleTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::Recording);
        openBarePage();
        callModule("webview", "createBody",
                   {Value::dictionary({{"ref", "_root"},
                                       {"type", "div"},
                                       {"style", Value::dictionary({{"width", 750}, {"height", 1624}})}})});
        callModule("webview", "addElement", {"_root", element("w1", "web"), -1});
        callModule("webview", "addElement", {"_root", element("t1", "text"), -1});
        callModule("webview", "createFinish", {});
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30))
            << "the page built through webview did not appear";
        flushPage();
        web_ = std::dynamic_pointer_cast<VLWebComponent>(component("w1"));
        ASSERT_TRUE(web_);
        ASSERT_TRUE(pumpUntil([&] { return backend() != nullptr; }, 30)) << "the web view was not made";
        backend()->clearRecords();
    }
    void TearDown() override {
        web_.reset();
        EngineModulesPageTest::TearDown();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
    }

    std::shared_ptr<VLComponentInterface> component(const std::string& ref) {
        std::shared_ptr<VLComponentInterface> found;
        VLPerformBlockSyncOnComponentThread([&] { found = instance_->componentForRef(ref); });
        return found;
    }
    platform::RecordingWebBackend* backend() const {
        return web_->webview() ? web_->webview()->recordingBackend() : nullptr;
    }
    // The operations the content was asked for: "evaluate …" lines shortened to their kind.
    std::vector<std::string> reached() const {
        std::vector<std::string> lines;
        for (const auto& line : backend()->records()) {
            if (line.rfind("evaluate ", 0) == 0) {
                lines.push_back(line.find("'notify'") != std::string::npos ||
                                        line.find("\"notify\"") != std::string::npos
                                    ? "notify"
                                : line.find("MessageEvent") != std::string::npos ? "message"
                                                                                 : line);
            } else {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::shared_ptr<VLWebComponent> web_;
};

TEST_F(WebViewModuleTest, ItsDomHalfBuildsThatPagesTree) {
    // Both children were made by "webview" calls, in the page of this instance.
    EXPECT_TRUE(component("t1"));
    EXPECT_FALSE(std::dynamic_pointer_cast<VLWebComponent>(component("t1")));
    callModule("webview", "removeElement", {"t1"});
    flushPage();
    EXPECT_FALSE(component("t1"));
}

TEST_F(WebViewModuleTest, CallsReachTheWebComponentInOrderAndOnlyWhatItCanDo) {
    // One page shown: nothing to go back or forward to, so those two do nothing.
    backend()->injectNavigation(*platform::URL::make("https://127.0.0.1/a"));
    backend()->clearRecords();
    callModule("webview", "goBack", {"w1"});
    callModule("webview", "goForward", {"w1"});
    callModule("webview", "notifyWebview", {"w1", Value::dictionary({{"n", 1}})});
    callModule("webview", "postMessage", {"w1", "hi"});
    callModule("webview", "reload", {"w1"});
    flushPage();
    EXPECT_EQ(reached(), (std::vector<std::string>{"notify", "message", "reload"}));

    backend()->injectNavigation(*platform::URL::make("https://127.0.0.1/b"));
    backend()->clearRecords();
    callModule("webview", "goBack", {"w1"});
    callModule("webview", "goForward", {"w1"});
    flushPage();
    EXPECT_EQ(reached(), (std::vector<std::string>{"back", "forward"}));
}

TEST_F(WebViewModuleTest, RefsOfNoWebComponentDoNothing) {
    for (const Value& ref : {Value("t1"), Value("nowhere"), Value(), Value(7)}) {
        callModule("webview", "reload", {ref});
        callModule("webview", "postMessage", {ref, "hi"});
    }
    flushPage();
    EXPECT_TRUE(backend()->records().empty());
    EXPECT_TRUE(logged("the component of ref t1 is no web component"));
    EXPECT_FALSE(logged("ref nowhere"));
}

} // namespace
