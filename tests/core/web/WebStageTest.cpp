// The sample app's web stage in the web container on WebKitGTK, under Xvfb, with a real worker on the
// packed sample app: through the "zevhttp" scheme answered in process (port service off), and over
// http://127.0.0.1 from the local proxy with the token (on). Through the scheme, the style sheet's header
// block shows in the view's snapshot. The worker lives for the process: each case runs on its own.
#include "core/web/WebViewController.h"

#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Directories.h"
#include "platform/security/Keychain.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/devserver/PackedApp.h"

#include <gtest/gtest.h>

namespace {

// The worker is made once per process and keeps the folders and the app it was made with, so a later
// case in the same process meets the first case's worker: both are made once for the process, and
// every case runs on them, in any order.
struct ProcessStage {
    zevtest::TempDir home{"zev-web-stage"};
    zevtest::PackedApp app{zevtest::PackedApp::sampleAppSource()};
};

ProcessStage& processStage() {
    static ProcessStage stage;
    return stage;
}

class WebStageTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        coretest::endWithoutStaticDestructors();
        platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
        ProcessStage& stage = processStage();
        platform::Directories::setHome((stage.home / "home").string());
        platform::Keychain::standard().setFolder(stage.home / "home/Library/Keychains");
        coretest::makeMainBundle(stage.app.bundleDir(), "com.example.sample");
        ZEVEngineSeams seams;
        seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
            coretest::EventRecorder::shared().run();
        };
        ZEVEngine::setSeams(seams);
        ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
        ASSERT_TRUE(time_.pumpUntil([] { return ZEVEngine::worker() != nullptr; }));
    }

    // Shows the page in a window and waits (bounded, on the pumped main loop) for its load to finish.
    std::shared_ptr<WebViewController> show(const std::string& url) {
        auto page = std::make_shared<WebViewController>();
        page->initWithRouterParams(ZEVCoreObjects::extraParams(
            ZEVContext::initWithWorkerContext(WorkerContext({{"x-checkWhitePixel", "no"}}, {}, "")), "关于", url,
            "main.about"));
        window_ = platform::Window::create();
        window_->setRootViewController(platform::NavigationController::create(page));
        window_->makeKeyAndVisible();
        EXPECT_TRUE(time_.pumpUntil([&] { return page->loadFinish() || page->errorView(); }));
        return page;
    }

    // The header block's colour at the top of the view's snapshot.
    bool headerIsBlue(WebViewController& page) {
        std::shared_ptr<const platform::Image> shot;
        bool done = false;
        page.webview()->takeSnapshot(std::nullopt,
                                     [&](std::shared_ptr<const platform::Image> image, const platform::Error&) {
                                         shot = std::move(image);
                                         done = true;
                                     });
        EXPECT_TRUE(time_.pumpUntil([&] { return done; }));
        if (!shot) {
            return false;
        }
        platform::Pixel p = shot->bitmap().pixel(shot->bitmap().width() / 2, 20);
        return p.red == 0x32 && p.green == 0x96 && p.blue == 0xFA;
    }

    std::shared_ptr<platform::Window> window_;
};

TEST_F(WebStageTest, TheWebStageLoadsThroughTheWorkerScheme) {
    ZEVSingleClass::getInstance()->setIsUsePortService_web(false);
    std::string url = ZEVEngine::getMappedUrlWithPath("./about.html");
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    auto page = show("zev" + url);
    ASSERT_TRUE(page->loadFinish()) << "the page did not load";
    EXPECT_TRUE(page->schemeHandler(false));
    EXPECT_TRUE(headerIsBlue(*page));
}

TEST_F(WebStageTest, TheWebStageLoadsFromTheLocalProxyWithTheToken) {
    ZEVSingleClass::getInstance()->setIsUsePortService_web(true);
    auto page = show(ZEVEngine::getMappedUrlWithPath("./about.html"));
    ASSERT_TRUE(page->loadFinish()) << "the page did not load";
    EXPECT_FALSE(page->schemeHandler(false));
}

} // namespace
