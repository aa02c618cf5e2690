// The engine's "web" component on WebKitGTK, under Xvfb, with the container's facade and a real worker on
// the packed sample app: a page-engine page holding a web element whose "src" is the sample's web page on
// the local service. With the port service off the component loads it under "zevhttp", its scheme handler
// hands every request through the facade to the worker in process, and the style sheet's header block
// shows in the view's snapshot. The worker lives for the process: each case runs on its own.
#include "core/facade/ZEVSingleClass.h"
#include "core/startup/ZEVEngine.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/web/VLWebComponent.h"
#include "engine/components/web/VLWebView.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/Directories.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Window.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/devserver/PackedApp.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// The home folder and the packed app are shared by the whole process, because the worker is made
// once and goes on using them after the test that made it.
struct ProcessStage {
    zevtest::TempDir home{"zev-web-component"};
    zevtest::PackedApp app{zevtest::PackedApp::sampleAppSource()};
};

ProcessStage& processStage() {
    // Built at the first call, so the folders exist only once a test asks for them, and later
    // calls get the same ones.
    static ProcessStage stage;
    return stage;
}

// Builds one node of the tree that callCreateBody takes. The event list stays empty, and the
// children are nodes made by this same function.
Value element(const std::string& type, const std::string& ref, const Value& style, const Value& attr,
              std::vector<Value> children = {}) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", attr},
                              {"event", Value::array()},
                              {"children", Value::array(std::move(children))}});
}

class WebComponentStageTest : public coretest::CoreTest {
protected:
    // The home, the keychain folder, the bundle and the seams are set before the environment
    // starts, since the worker is made from then on. The wait at the end is an ASSERT: if no
    // worker comes, gtest skips the test body.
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

    std::shared_ptr<platform::Window> window_;
};

TEST_F(WebComponentStageTest, TheSamplesWebPageShowsInAWebComponentThroughTheWorkersScheme) {
    // With the port service off, the component has to rewrite the plain url it is given, which the
    // check of the view's url below confirms.
    ZEVSingleClass::getInstance()->setIsUsePortService_web(false);
    const std::string url = ZEVEngine::getMappedUrlWithPath("./about.html");
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    instance->storeScreenSize(platform::Size(375, 812));
    instance->setViewportWidth(375);
    // The test needs the concrete manager to drive the display link by hand and to look up
    // components by ref.
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    ASSERT_TRUE(manager);
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(root);
    window_->addSubview(root);
    const std::string id = instance->instanceId();
    // The tree is built on the component thread. The call blocks until the block has run, so
    // capturing locals by reference is sound.
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(
            id, element("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(),
                        {element("web", "web", Value::dictionary({{"width", 375}, {"height", 812}}),
                                 Value::dictionary({{"src", url}}))}));
        VLCoreBridge::callCreateFinish(id);
        manager->handleDisplayLink();
        manager->handleDisplayLink();
    });
    std::shared_ptr<VLWebComponent> web;
    ASSERT_TRUE(time_.pumpUntil([&] {
        // The component and its web view appear at different times, so each poll looks the
        // component up again on its own thread and then asks for the view.
        VLPerformBlockSyncOnComponentThread(
            [&] { web = std::dynamic_pointer_cast<VLWebComponent>(manager->vlComponentForRef("web")); });
        return web && web->webview();
    }));
    std::shared_ptr<VLWebView> view = web->webview();
    // isLoading is also false before a load begins, so the url and the full progress are required
    // as well.
    ASSERT_TRUE(time_.pumpUntil([&] { return view->url() && !view->isLoading() && view->estimatedProgress() == 1; }));
    EXPECT_EQ(view->url()->absoluteString(), "zev" + url);

    std::shared_ptr<const platform::Image> shot;
    bool done = false;
    view->takeSnapshot(std::nullopt, [&](std::shared_ptr<const platform::Image> image, const platform::Error&) {
        shot = std::move(image);
        done = true;
    });
    ASSERT_TRUE(time_.pumpUntil([&] { return done; }));
    ASSERT_TRUE(shot);
    // Samples the middle column at row 20 of the bitmap, inside the header block. The colour
    // expected is 50, 150, 250 in decimal; comparing vectors of int makes a failure print the
    // three numbers.
    platform::Pixel p = shot->bitmap().pixel(shot->bitmap().width() / 2, 20);
    EXPECT_EQ((std::vector<int>{p.red, p.green, p.blue}), (std::vector<int>{0x32, 0x96, 0xFA}))
        << "the style sheet's header block";

    // The components are unloaded and the page is closed on the component thread, and settle then
    // lets the work this leaves behind run before the fixture goes.
    VLPerformBlockSyncOnComponentThread([&] {
        manager->unload();
        VellCore::RenderManager::GetInstance().ClosePage(id);
    });
    settle();
}

} // namespace
