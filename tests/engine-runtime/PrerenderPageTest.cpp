// A real page prerendered end to end: the engine starts with the shipped framework, the Vue page renders
// with its module calls held back, and handing it over runs them in the page's order on the bridge thread.

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/prerender/VLPrerenderManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/DictionaryCoreBridge.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace {

// Takes one page from a file through prerendering to its hand-over and checks when, where and in
// which order its module calls run. The page calls a module that appends to gNotes together with
// the thread it ran on. The fixture builds the engine with recording platform sides, and the test
// drives it on virtual time by waiting for conditions. The notes must still be empty when the page
// is ready and hold three entries after the hand-over. They are written on the bridge thread and
// read by the test, so this mutex guards them.
std::mutex gNotesMutex;
std::vector<std::string> gNotes;

class PageNoteModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("note:", &PageNoteModule::note); }
    int note(std::string text) {
        std::lock_guard<std::mutex> guard(gNotesMutex);
        gNotes.push_back(text + (VLBridgeManager::jsThread()->isCurrent() ? " @bridge" : " @elsewhere"));
        return 0;
    }
};

// Hands out a copy made under the lock, so a caller can compare it while the module goes on
// writing.
std::vector<std::string> notes() {
    std::lock_guard<std::mutex> guard(gNotesMutex);
    return gNotes;
}

// Mounting calls the render function, so its note falls between the other two: first, render,
// last. An order other than this would mean that held calls were shuffled.
constexpr const char* kPage = R"(const { createApp, h } = Vue;
const notes = requireModule('pagenote');
notes.note('first');
createApp({
  render: () => { notes.note('render'); return h('div', { style: { width: 750 } }, [h('text', {}, 'a')]); },
}).mount();
notes.note('last');
)";

class PrerenderPageTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        gNotes.clear();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
        auto side = std::make_unique<vltest::RecordingCorePlatformSide>();
        // Ownership moves into the core bridge on the next line, so this plain pointer is kept for
        // reading the recorded calls and is good only while core_ lives.
        side_ = side.get();
        core_ = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
        VLCoreBridgeInterface::setShared(core_);
        core_->setDeviceSize({375, 812});
        vltest::RecordingComponentManager::installFactory();
        bridge_ = VLBridgeManager::sharedManager();
        bridge_->resetForTesting();
        VLBridgeManagerInterface::setShared(bridge_);
        // The engine starts only after the core bridge, the component factory and the script
        // bridge are in place, as it is started against them.
        VLSDKEngine::initSDKEnvironment();
        // The class has to be known by name before the next line looks it up to register the
        // module.
        VLClassObject::registerClass<PageNoteModule>("PageNoteModule");
        VLSDKEngine::registerModule("pagenote", VLClassObject::named("PageNoteModule"));
        // Lets the start-up and the module registration finish before a page asks for pagenote.
        time_.settle();
        // The page is written to a temporary directory, which has to be allowed before the loader
        // reads from it.
        VLResourceLoader::addAllowedFileRoot(dir_.path().string());
        prerender_ = VLPrerenderManager::sharedInstance();
        prerender_->resetForTesting();
    }
    void TearDown() override {
        // The instance can be found only while the manager still knows the URL, so it is destroyed
        // before the manager is reset. The settling in between lets work queued by one step run
        // before the next part is taken down.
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
    bool created(const std::string& id) const {
        // One copy is taken, so that begin and end belong to the same vector.
        auto calls = side_->calls();
        return std::find(calls.begin(), calls.end(), "CreateFinish(" + id + ")") != calls.end();
    }

    // Members are initialised in the order of declaration, so this call is made before the virtual
    // clock below exists. Moving it after time_ would change which clock it first sees.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    platform::VirtualTime time_;
    zevtest::TempDir dir_{"prerender"};
    vltest::RecordingCorePlatformSide* side_ = nullptr;
    std::shared_ptr<vltest::DictionaryCoreBridge> core_;
    std::shared_ptr<VLBridgeManager> bridge_;
    std::shared_ptr<VLPrerenderManager> prerender_;
    std::string url_;
};

TEST_F(PrerenderPageTest, APrerenderingPagesModuleCallsWaitForTheHandOverAndThenRunInOrder) {
    url_ = platform::URL::fileURL(dir_.write("page.js", kPage).string()).absoluteString();
    VLPrerenderManager::addTask(url_, "2", nullptr);
    std::shared_ptr<VLSDKInstance> instance;
    ASSERT_TRUE(time_.runUntil(
        [&] {
            // The instance may not exist during the first rounds, and the null test in front keeps
            // its id from being read then. Creation in the core and readiness of the task are both
            // required, since the hand-over needs a finished page.
            instance = prerender_->instanceFromUrl(url_);
            return instance && created(instance->instanceId()) && prerender_->isTaskReady(url_);
        },
        30));
    // The page's elements reached the core while its module calls were held back.
    EXPECT_TRUE(notes().empty()) << ::testing::PrintToString(notes());
    EXPECT_TRUE(instance->needPrerender());

    // The callback is set before the hand-over, so it is in place when the cached page is
    // delivered.
    instance->setOnCreate([](const std::shared_ptr<platform::View>&) {});
    prerender_->renderFromCache(url_);
    // The held calls run later on another thread, so the test waits for their number and only then
    // compares order and thread.
    ASSERT_TRUE(time_.runUntil([&] { return notes().size() == 3; }, 30));
    EXPECT_THAT(notes(), ::testing::ElementsAre("first @bridge", "render @bridge", "last @bridge"));
    EXPECT_FALSE(instance->needPrerender());
}

} // namespace
