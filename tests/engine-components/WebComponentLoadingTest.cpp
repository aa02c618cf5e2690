// What the web component loads: local worker URLs under the worker's schemes with the token headers and
// user-agent marks (and only those: the host must be exactly 127.0.0.1), the same "src" once, an HTML
// text only while no URL is set, the URL-rewrite handler's answer, and its registration with its
// script methods.
#include "tests/engine-components/WebComponentTestSupport.h"

#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Device.h"

#include <gmock/gmock.h>

namespace webtest {
namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(WebComponentTest, StartUpRegistersTheWebComponentWithItsScriptMethods) {
    auto webClass = VLComponentFactory::classWithComponentName("web");
    ASSERT_TRUE(webClass);
    EXPECT_EQ(webClass->name(), "VLWebComponent");
    bool announced = false;
    for (const Value& call : bridge_->callsNamed("registerComponents")) {
        const Value components = call["components"];
        for (size_t i = 0; i < components.count(); ++i) {
            if (components[i]["type"].stringValue() == "web") {
                EXPECT_EQ(components[i]["methods"], Value::array({"postMessage", "goBack", "reload", "goForward"}));
                announced = true;
            }
        }
    }
    EXPECT_TRUE(announced);
}

TEST_F(WebComponentTest, LocalWorkerUrlsGetTheWorkersSchemeHeadersAndMarksAndNoOtherUrlDoes) {
    facade_->setToken("tok");
    const std::string headers = " [X-AuthToken-Local: tok] [Cache-Control: no-store]";
    struct Case {
        std::string src;
        bool portService;
        std::string load;
        bool marked;
    } cases[] = {
        {"http://127.0.0.1:8123/a/b?q=1", false, "load GET zevhttp://127.0.0.1:8123/a/b?q=1" + headers, true},
        {"http://127.0.0.1:8123/a/b?q=1", true, "load GET http://127.0.0.1:8123/a/b?q=1" + headers, true},
        {"https://127.0.0.1:8443/a", false, "load GET zevhttps://127.0.0.1:8443/a" + headers, true},
        {"http://127.0.0.1.evil.example/", false, "load GET http://127.0.0.1.evil.example/", false},
        {"https://evil.example/?x=127.0.0.1", false, "load GET https://evil.example/?x=127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src + (c.portService ? " (port service on)" : " (port service off)"));
        facade_->setUsePortService(c.portService);
        const size_t marksBefore = facade_->userAgentPages().size();
        WebPage shown = showWeb(Value::dictionary({{"src", c.src}}));
        ASSERT_TRUE(backendOf(shown));
        EXPECT_THAT(loads(shown), ElementsAre(c.load));
        const bool schemes = !recordsStarting(shown, {"scheme zevhttp cors", "scheme zevhttps cors secure"}).empty();
        EXPECT_EQ(schemes, !c.portService);
        EXPECT_EQ(recordsStarting(shown, {"scheme "}).size(), c.portService ? 0u : 2u);
        EXPECT_EQ(shown.web->webview()->userAgent().find(WebFacade::kMark) != std::string::npos, c.marked);
        EXPECT_EQ(facade_->userAgentPages().size() - marksBefore, c.marked ? 1u : 0u);
    }
    // Before system version 13 the schemes do not exist: local pages go to the port service.
    platform::Device::current().setSystemVersion("12.4");
    facade_->setUsePortService(false);
    WebPage old = showWeb(Value::dictionary({{"src", "http://127.0.0.1:8123/a"}}));
    EXPECT_THAT(loads(old), ElementsAre("load GET http://127.0.0.1:8123/a" + headers));
    EXPECT_THAT(recordsStarting(old, {"scheme "}), IsEmpty());
}

TEST_F(WebComponentTest, LoadLinesNameTheUrlWithoutItsQuery) {
    VLLog::setLogLevel(VLLogLevelInfo);
    showWeb(Value::dictionary({{"src", "https://example.test/page?token=secret"}}));
    EXPECT_TRUE(log().contains("VLWebComponent, WKWebView, loadURL = https://example.test/page"));
    for (const std::string& line : log().lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(WebComponentTest, TheSameSrcLoadsOnceAndASourceUnderASrcIsNeverShown) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/one"}, {"source", "<p>hidden</p>"}}));
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/one"));
    updateAttributes(shown.page, "web", Value::dictionary({{"src", "https://example.test/one"}}));
    updateAttributes(shown.page, "web", Value::dictionary({{"source", "<p>also hidden</p>"}}));
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/one"));
    EXPECT_EQ(shown.web->inInitsource(), "<p>also hidden</p>");
    EXPECT_FALSE(shown.web->source());
    updateAttributes(shown.page, "web", Value::dictionary({{"src", "https://example.test/two"}}));
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/one", "load GET https://example.test/two"));

    // Without a URL the text is shown with no base URL, once per new text.
    WebPage text = showWeb(Value::dictionary({{"source", "<p>hi</p>"}}));
    EXPECT_THAT(loads(text), ElementsAre("html 9 -"));
    updateAttributes(text.page, "web", Value::dictionary({{"source", "<p>hi</p>"}}));
    updateAttributes(text.page, "web", Value::dictionary({{"source", "<p>bye</p>"}}));
    EXPECT_THAT(loads(text), ElementsAre("html 9 -", "html 10 -"));
    // A URL given later wins, and texts after it are not shown.
    updateAttributes(text.page, "web", Value::dictionary({{"src", "https://example.test/three"}}));
    updateAttributes(text.page, "web", Value::dictionary({{"source", "<p>later</p>"}}));
    EXPECT_THAT(loads(text), ElementsAre("html 9 -", "html 10 -", "load GET https://example.test/three"));
}

TEST_F(WebComponentTest, TheRewriteHandlerIsAskedWithTheLinkTypeAndItsAnswerIsLoaded) {
    auto rewrite = std::make_shared<RecordingRewrite>();
    rewrite->answer("page.html", "https://example.test/app/page.html");
    rewrite->answer("nowhere", std::nullopt);
    VLSDKEngine::registerHandler<VLURLRewriteProtocol>(rewrite);

    WebPage shown = showWeb(Value::dictionary({{"src", "page.html"}}));
    ASSERT_EQ(rewrite->calls().size(), 1u);
    EXPECT_EQ(rewrite->calls()[0].url, "page.html");
    EXPECT_EQ(rewrite->calls()[0].resourceType, 5u);
    EXPECT_EQ(rewrite->calls()[0].instance, shown.page.instance);
    EXPECT_EQ(shown.web->url(), "https://example.test/app/page.html");
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/app/page.html"));

    // No answer: nothing is stored or loaded, the page shown stays.
    updateAttributes(shown.page, "web", Value::dictionary({{"src", "nowhere"}}));
    EXPECT_EQ(shown.web->url(), "https://example.test/app/page.html");
    EXPECT_THAT(loads(shown), ElementsAre("load GET https://example.test/app/page.html"));
}

// A page's teardown unloads the views on the main thread, while the component may be held longer
// elsewhere (a task on the component thread) and released there last: the web view goes with the unload,
// on the main thread, not with the component.
TEST_F(WebComponentTest, TheWebViewGoesWithTheUnloadNotWithTheComponent) {
    WebPage shown = showWeb(Value::dictionary({{"src", "https://example.test/page"}}));
    ASSERT_TRUE(shown.web && shown.web->webview());
    std::weak_ptr<VLWebView> view = shown.web->webview();
    std::shared_ptr<VLWebComponent> held = shown.web;
    shown.web.reset();
    onComponentThread([&] { shown.page.manager->unload(); });
    settle();
    EXPECT_TRUE(view.expired()) << "the unloaded component still holds its web view";
    EXPECT_FALSE(held->webview());
    // Released on the component thread, the component has no view left to tear down there.
    onComponentThread([&] { held.reset(); });
    EXPECT_FALSE(held);
}

} // namespace
} // namespace webtest
