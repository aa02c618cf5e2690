// The page-engine container on the engine's own page factory takes over a page the prerender manager
// has finished: no second instance and no second render, the finished root view shown, the page's held
// module calls released in order, and its end of loading reported once.

#include "core/facade/ZEVSingleClass.h"
#include "core/page/VellPageInstance.h"
#include "core/page/VellViewController.h"
#include "core/router/ZEVCoreObjects.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "platform/testing/VirtualTime.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The fixture sets the engine's shared objects up afresh, with recording doubles for the core
// bridge and the components, and writes a small page to a temporary file. The test queues that
// file's URL, waits for the prerender task to be ready and only then opens a container on the same
// URL. The page calls a native module at three points, and the notes it leaves show which calls
// have got through: none while the page is held, three after the takeover.
std::mutex gNotesMutex;
std::vector<std::string> gNotes;

class TakeOverNoteModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note:", &TakeOverNoteModule::note); }
    int note(std::string text) {
        std::lock_guard<std::mutex> guard(gNotesMutex);
        gNotes.push_back(text);
        return 0;
    }
};

// Returns a copy taken under the lock, so a test can compare or print it while the module goes on
// adding notes.
std::vector<std::string> notes() {
    std::lock_guard<std::mutex> guard(gNotesMutex);
    return gNotes;
}

// The calls stand before the mount, inside the render function and after the mount, so their order
// shows that mounting renders at once. Each further run of the render function would add another
// "render".
constexpr const char* kPage = R"(const { createApp, h } = Vue;
const notes = requireModule('takeovernote');
notes.note('first');
createApp({
  render: () => { notes.note('render'); return h('div', { style: { width: 750, height: 200 } }); },
}).mount();
notes.note('last');
)";

class PrerenderedPageTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // The list is global and outlives a fixture, so notes of an earlier case would upset the
        // count of three.
        gNotes.clear();
        VellInstanceFactory::setShared(nullptr);
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
        auto side = std::make_unique<vltest::RecordingCorePlatformSide>();
        core_ = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
        VLCoreBridgeInterface::setShared(core_);
        core_->setDeviceSize({375, 812});
        vltest::RecordingComponentManager::installFactory();
        bridge_ = VLBridgeManager::sharedManager();
        bridge_->resetForTesting();
        VLBridgeManagerInterface::setShared(bridge_);
        VLSDKEngine::initSDKEnvironment();
        VLClassObject::registerClass<TakeOverNoteModule>("TakeOverNoteModule");
        VLSDKEngine::registerModule("takeovernote", VLClassObject::named("TakeOverNoteModule"));
        time_.settle();
        // The page is loaded through a file URL, so its directory has to be among the loader's
        // allowed roots.
        VLResourceLoader::addAllowedFileRoot(dir_.path().string());
        prerender_ = VLPrerenderManager::sharedInstance();
        prerender_->resetForTesting();
        // This one string is the key for everything that follows: the configuration, the prerender
        // task, the lookups in the manager and the container's own URL.
        url_ = platform::URL::fileURL(dir_.write("page.js", kPage).string()).absoluteString();
        // The configuration lists the page for prerendering.
        auto config = std::make_shared<vltest::FakeConfigCenter>();
        // The list is given as JSON text, a one-element array with the URL in quotes, and not as
        // an array value.
        config->set("iOS_vell_prerender_config.urls", platform::Value("[\"" + url_ + "\"]"));
        VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(config);
        ZEVSingleClass::getInstance()->setCustomerLoadingEnd(
            [this](const std::shared_ptr<ZEVContext>&, const std::string&, bool status,
                   const std::optional<platform::Error>&) { ends_.push_back(status); });
    }
    void TearDown() override {
        // The callback holds this fixture's pointer while the object it is set on is shared, so it
        // is removed before the fixture goes.
        ZEVSingleClass::getInstance()->setCustomerLoadingEnd(nullptr);
        // The manager may hold no instance for the URL by now, hence the check. One that it still
        // holds is destroyed before the manager is reset.
        if (auto instance = prerender_->instanceFromUrl(url_)) {
            instance->destroyInstance();
        }
        prerender_->resetForTesting();
        time_.settle();
        bridge_->resetForTesting();
        time_.settle();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    platform::VirtualTime time_;
    zevtest::TempDir dir_{"prerendered-page"};
    std::shared_ptr<vltest::DictionaryCoreBridge> core_;
    std::shared_ptr<VLBridgeManager> bridge_;
    std::shared_ptr<VLPrerenderManager> prerender_;
    std::string url_;
    std::vector<bool> ends_;
};

TEST_F(PrerenderedPageTest, TheContainerTakesOverAFinishedPrerenderedPage) {
    VLPrerenderManager::addTask(url_, "", nullptr);
    ASSERT_TRUE(time_.runUntil([&] { return prerender_->isTaskReady(url_); }, 30));
    // Instance and view are fetched before the container exists, so that the checks below can
    // compare identities.
    std::shared_ptr<VLSDKInstance> prerendered = prerender_->instanceFromUrl(url_);
    ASSERT_TRUE(prerendered);
    std::shared_ptr<platform::View> finished = prerender_->viewFromUrl(url_);
    // The task is ready, yet even the call made before the mount has not arrived. This is what
    // makes the notes seen later released calls.
    EXPECT_TRUE(notes().empty()) << ::testing::PrintToString(notes());
    // From here the log covers the container's opening only, so lines from the prerendering cannot
    // affect the two absence checks at the end.
    log().clear();

    auto page = std::make_shared<VellViewController>();
    page->initWithRouterParams(ZEVCoreObjects::extraParams(zevcoretest::contextWith({}), "page", url_, "S1"));
    // Loading the view is enough for the takeover: no window is shown, and the instance and root
    // view are checked without moving virtual time.
    page->loadViewIfNeeded();

    ASSERT_TRUE(page->instance());
    EXPECT_EQ(page->instance()->instanceId(), prerendered->instanceId());
    // The finished root view is the container's page, and the page's calls held back while it was
    // prerendered run now, in its order.
    EXPECT_EQ(page->vellView(), finished);
    EXPECT_EQ(page->vellView()->superview(), page->view());
    // The released calls arrive later than the view, so time has to run until all three are in.
    ASSERT_TRUE(time_.runUntil([&] { return notes().size() == 3; }, 30));
    EXPECT_THAT(notes(), ::testing::ElementsAre("first", "render", "last"));
    EXPECT_FALSE(prerendered->needPrerender());
    // The page is loaded: overlays gone, the host told once, and the instance was not rendered again.
    EXPECT_EQ(ends_, std::vector<bool>{true});
    EXPECT_FALSE(page->loadingView()->superview());
    EXPECT_EQ(prerendered->state(), 100);
    EXPECT_FALSE(log().contains("instance is rendered twice"));
    EXPECT_FALSE(log().contains("renderWithURL: " + url_));
}

} // namespace
