// The web component's view on WebKitGTK, under Xvfb: the content's global postMessage reaches the page as
// "message" and a subframe's does not; a page of the local worker, loaded through "zevhttp" and answered
// by the fake facade from memory, shows with its style sheet and image in the window's snapshot. Waits are
// bounded and pump the main loop (WebKit works outside virtual time); nothing sleeps.
#include "tests/engine-components/WebComponentTestSupport.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkModule.h"

#include <gmock/gmock.h>

namespace webtest {
namespace {

using platform::Value;

class WebComponentWebKitTest : public WebComponentTest {
protected:
    void SetUp() override {
        WebComponentTest::SetUp();
        if (!platform::WebKitGtkModule::isAvailable()) {
            GTEST_SKIP() << "no display: run under xvfb-run";
        }
        platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
    }
    bool waitFor(const std::function<bool()>& condition) { return time_.pumpUntil(condition, 30); }
};

std::string pngOf(int side, double red, double green, double blue) {
    auto context = platform::BitmapContext::create(platform::Size(side, side), 1);
    context->setFillColor(platform::Color::rgba(red, green, blue, 1));
    context->fillRect(platform::Rect(0, 0, side, side));
    auto data = context->image()->pngData();
    return std::string(data.begin(), data.end());
}

TEST_F(WebComponentWebKitTest, TheContentsPostMessageReachesThePageAndASubframesDoesNot) {
    // The subframe tries both roads (the handler itself and the global); the main frame posts once the
    // subframe has run, so anything of the subframe's would have come first.
    const std::string html = "<html><body><iframe id=f srcdoc=\"<script>"
                             "try{window.webkit.messageHandlers.vell.postMessage([{from:'sub'},'sub'])}catch(e){}"
                             "try{postMessage([{from:'sub2'},'sub2'],'*')}catch(e){}"
                             "</script>\"></iframe><script>document.getElementById('f').onload=function(){"
                             "postMessage([{from:'main',n:[1,2]},'https://main.test'])};</script></body></html>";
    WebPage shown = showWeb(Value::dictionary({{"source", html}}));
    ASSERT_TRUE(shown.web && shown.web->webview());
    ASSERT_TRUE(waitFor([&] { return !sent("message").empty(); }));
    std::vector<Value> messages = sent("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["params"]["type"], Value("message"));
    EXPECT_EQ(messages[0]["params"]["data"], Value::dictionary({{"from", "main"}, {"n", Value::array({1, 2})}}));
    EXPECT_EQ(messages[0]["params"]["origin"], Value("https://main.test"));
}

TEST_F(WebComponentWebKitTest, AWorkerSchemePageShowsWithItsStyleSheetAndImage) {
    facade_->setUsePortService(false);
    const std::string base = "zevhttp://127.0.0.1:8123/app/";
    facade_->setWorkerAnswer(base + "index.html",
                             {"<html><head><link rel=stylesheet href=style.css></head><body>"
                              "<div id=block></div><img src=a.png width=64 height=64></body></html>",
                              R"({"Content-Type":["text/html; charset=utf-8"]})", "", 200});
    facade_->setWorkerAnswer(base + "style.css",
                             {"body{margin:0;background:#fff}#block{height:100px;background:rgb(10,200,30)}"
                              "img{display:block}",
                              R"({"Content-Type":["text/css"]})", "", 200});
    facade_->setWorkerAnswer(base + "a.png", {pngOf(64, 0, 0, 1), R"({"Content-Type":["image/png"]})", "", 200});

    WebPage shown = showWeb(Value::dictionary({{"src", "http://127.0.0.1:8123/app/index.html"}}), {"pagefinish"});
    ASSERT_TRUE(shown.web && shown.web->webview());
    ASSERT_TRUE(waitFor([&] { return !sent("pagefinish").empty(); }));
    EXPECT_EQ(sent("pagefinish")[0]["params"]["url"], Value(base + "index.html"));

    bool painted = false;
    bool done = false;
    shown.web->webview()->updateLayerFromSnapshot([&](bool ok) {
        painted = ok;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(painted);
    std::shared_ptr<const platform::Image> shot = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(shot);
    const double scale = shot->pixelWidth() / 375.0;
    auto at = [&](double x, double y) {
        platform::Pixel p = shot->bitmap().pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
        return std::vector<int>{p.red, p.green, p.blue};
    };
    EXPECT_EQ(at(200, 50), (std::vector<int>{10, 200, 30})) << "the style sheet's block";
    EXPECT_EQ(at(32, 132), (std::vector<int>{0, 0, 255})) << "the image";
    EXPECT_EQ(at(200, 300), (std::vector<int>{255, 255, 255})) << "the page's background";
    // Every resource went to the worker through the facade, under the scheme.
    std::vector<std::string> asked;
    for (const auto& request : facade_->workerRequests()) {
        asked.push_back(request.url);
    }
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre(base + "index.html", base + "style.css", base + "a.png"));
}

} // namespace
} // namespace webtest
