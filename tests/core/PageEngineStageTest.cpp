// A page-engine stage on the real engine, worker and platform-server double: a small packed app's page
// is fetched through the worker, run by the framework script and drawn into the page-engine container's
// window; its "viewappear" listener reaches a native module once. The worker lives for the process:
// each case runs on its own.
#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/VellViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "core/startup/ZEVEngine.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/devserver/PackedApp.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace {

namespace fs = std::filesystem;

std::mutex gCallsMutex;
std::vector<std::string> gCalls;

std::vector<std::string> probeCalls() {
    std::lock_guard<std::mutex> lock(gCallsMutex);
    return gCalls;
}

// The module the page calls, recording each call.
class ProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("seen:", &ProbeModule::seen); }
    int seen(std::string what) {
        std::lock_guard<std::mutex> lock(gCallsMutex);
        gCalls.push_back(what);
        return 0;
    }
};

// A red block 750 units across and 200 high at the page's top; "viewappear" calls the probe.
constexpr const char* kPage = R"(const { createApp, h } = Vue;
const probe = requireModule('probe');
onPageEvent('viewappear', () => probe.seen('viewappear'));
createApp({
  render: () => h('div', {}, [h('div', { style: { width: 750, height: 200, backgroundColor: '#FF0000' } })]),
}).mount();
)";

// The sample app with its first page replaced by kPage.
fs::path appWithPage(const zevtest::TempDir& dir) {
    fs::path source = dir / "source";
    fs::copy(zevtest::PackedApp::sampleAppSource(), source, fs::copy_options::recursive);
    std::ofstream(source / "repos/main/files/home.js", std::ios::binary | std::ios::trunc) << kPage;
    return source;
}

class PageEngineStageTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        coretest::endWithoutStaticDestructors();
        app_ = std::make_unique<zevtest::PackedApp>(appWithPage(source_));
        coretest::makeMainBundle(app_->bundleDir(), "com.example.sample");
        ZEVEngineSeams seams;
        seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
            coretest::EventRecorder::shared().run();
        };
        ZEVEngine::setSeams(seams);
        ZEVSingleClass::getInstance()->setCustomerLoadingEnd(
            [this](const std::shared_ptr<ZEVContext>&, const std::string&, bool status,
                   const std::optional<platform::Error>&) { ends_.push_back(status); });
        ZEVEngine::initEnvironmentWithLogLevel(0, false, "", false, nullptr);
        VLClassObject::registerClass<ProbeModule>("ProbeModule");
        VLSDKEngine::registerModule("probe", VLClassObject::named("ProbeModule"));
        ASSERT_TRUE(time_.pumpUntil([] { return ZEVEngine::worker() != nullptr; }));
    }
    void TearDown() override {
        ZEVSingleClass::getInstance()->setCustomerLoadingEnd(nullptr);
        coretest::CoreTest::TearDown();
    }

    // The bundle comes from the worker, outside virtual time, and the page is then drawn on the
    // component thread's display ticks, which need virtual time to move: both, in turns, until the
    // condition holds or a minute of virtual time has gone.
    bool waitFor(const std::function<bool()>& condition) {
        const double until = now() + 60;
        while (!condition() && now() < until) {
            time_.pumpUntil(condition, 0.05);
            time_.advanceToNextDue(0.1);
        }
        return condition();
    }

    zevtest::TempDir source_{"zev-source"};
    std::unique_ptr<zevtest::PackedApp> app_;
    std::vector<bool> ends_;
};

TEST_F(PageEngineStageTest, APackedPageRendersAndItsAppearListenerCallsAModuleOnce) {
    // The worker exists before its repository's proxy listens: the mapped URL names the proxy's port
    // only from then on.
    std::string url;
    ASSERT_TRUE(waitFor([&] {
        url = ZEVEngine::getMappedUrlWithPath("./home.js");
        return url.rfind("http://127.0.0.1:", 0) == 0;
    })) << url;
    auto page = std::make_shared<VellViewController>();
    page->initWithRouterParams(ZEVCoreObjects::extraParams(ZEVContext::initWithWorkerContext(WorkerContext({}, {}, "")),
                                                           "首页", url, "main.home"));
    auto window = platform::Window::create();
    window->setRootViewController(platform::NavigationController::create(page));
    window->makeKeyAndVisible();

    ASSERT_TRUE(waitFor([&] { return !ends_.empty() && !probeCalls().empty(); }));
    EXPECT_EQ(ends_.front(), true);
    // The listener ran on the page's first appearance only, however long the page then stays.
    advanceBy(5);
    EXPECT_EQ(probeCalls(), std::vector<std::string>{"viewappear"});
    EXPECT_FALSE(page->errorView());

    // The block lies at the instance's top, below the status bar, across the screen.
    std::shared_ptr<const platform::Image> shot = platform::WindowSnapshot::image(window);
    ASSERT_TRUE(shot);
    const double scale = shot->scale();
    const double top = page->instance()->frame().origin.y;
    platform::Pixel inside = shot->bitmap().pixel(static_cast<int>(300 * scale), static_cast<int>((top + 50) * scale));
    platform::Pixel below = shot->bitmap().pixel(static_cast<int>(300 * scale), static_cast<int>((top + 110) * scale));
    EXPECT_EQ(inside, (platform::Pixel{255, 0, 0, 255}));
    EXPECT_NE(below, (platform::Pixel{255, 0, 0, 255}));
}

} // namespace
