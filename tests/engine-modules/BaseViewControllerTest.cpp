// The engine page controller and the "a" link on the real engine: Vue pages from file URLs, their states
// and root events as the controller appears, goes to the background and back, renders again or fails,
// and links that push pages through the navigation handler when tapped.
#include "engine/modules/navigator/VLBaseViewController.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/view/VLRootViewController.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// The page notes its root events besides what the bare page notes.
const char* kRootEvents = R"(
onPageEvent('viewappear', () => note('root', 'viewappear'));
onPageEvent('viewdisappear', () => note('root', 'viewdisappear'));
)";

// Runs a controller from the class registry inside a navigation controller in the test window,
// with pages written as scripts into a temporary folder. A test calls show() with a URL, pumps
// until the page has rendered or failed, then compares the controller's view and instance state
// with the root events noted by the script. Notes and log lines are read after flushPage(), which
// lets the script side catch up. Failures are gathered from the log and from a recording exception
// handler.
class BaseViewControllerTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        folder_ = std::make_unique<zevtest::TempDir>("base-controller-pages");
        // File pages load only from allowed roots, so the folder is added before a test shows a
        // page from it.
        VLResourceLoader::addAllowedFileRoot(folder_->path().string());
        exceptions_ = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions_);
    }
    void TearDown() override {
        // The window gives up the navigation controller first; otherwise it would keep the
        // controllers alive past the two resets. settle() then runs what their release left
        // pending, while the base fixture is still set up.
        window_->setRootViewController(host_);
        navigation_.reset();
        controller_.reset();
        settle();
        EngineModulesPageTest::TearDown();
    }

    platform::URL writePage(const std::string& name, const std::string& script) {
        return platform::URL::fileURL(folder_->write(name, script).string());
    }
    // A controller made by name, as the navigation handler makes it, shown in a navigation controller.
    void show(const platform::URL& url, bool rendersFirst = false) {
        auto made = platform::ClassRegistry<platform::ViewController>::shared().create(
            VLRootViewController::kBaseViewControllerClass);
        controller_ = std::dynamic_pointer_cast<VLBaseViewController>(made);
        ASSERT_TRUE(controller_);
        controller_->initWithSourceURL(url);
        navigation_ = platform::NavigationController::create(controller_);
        // Loading the view by hand starts the render while the controller is still outside the
        // window. Waiting for state 100 here fixes the order, render first and appearance second,
        // which a test that counts "viewappear" depends on.
        if (rendersFirst) {
            controller_->loadViewIfNeeded();
            ASSERT_TRUE(
                pumpUntil([&] { return controller_->instance() && controller_->instance()->state() == 100; }, 30));
            flushPage();
        }
        window_->setRootViewController(navigation_);
    }
    size_t rootEvents(const std::string& name) const {
        size_t count = 0;
        for (const auto& text : notesNamed("root")) {
            // Notes hold their argument as JSON text, so the name is compared with its quotes:
            // viewappear matches the note "viewappear", quotes included. Each match adds 1 to the
            // count.
            count += text == "\"" + name + "\"";
        }
        return count;
    }

    std::unique_ptr<zevtest::TempDir> folder_;
    std::shared_ptr<vltest::RecordingExceptionHandler> exceptions_;
    std::shared_ptr<VLBaseViewController> controller_;
    std::shared_ptr<platform::NavigationController> navigation_;
};

TEST_F(BaseViewControllerTest, StatesFollowTheControllerAndTheApplication) {
    // Rendered before it appears: the render's end sets 100 and fires "viewappear"; appearing then
    // finds 100 and fires nothing more.
    show(writePage("states.js", vuePageScript("h('div', { style: { height: '100px' } })") + kRootEvents), true);
    ASSERT_TRUE(pumpUntil([&] { return controller_->vellView() != nullptr; }, 30));
    flushPage();
    advanceBy(1);
    EXPECT_TRUE(controller_->hidesBottomBarWhenPushed());
    EXPECT_TRUE(controller_->isVisible());
    EXPECT_EQ(controller_->instance()->state(), 100);
    EXPECT_EQ(controller_->vellView()->superview(), controller_->view());
    EXPECT_EQ(rootEvents("viewappear"), 1u);

    auto& application = platform::Application::shared();
    // Going to the background, coming back and a memory warning change only the instance's state,
    // to 103, 102 and 104. The counts below stay at 1 and 0, because none of the three is an
    // appearance or disappearance for the page.
    application.enterBackground();
    EXPECT_EQ(controller_->instance()->state(), 103);
    application.enterForeground();
    EXPECT_EQ(controller_->instance()->state(), 102);
    controller_->didReceiveMemoryWarning();
    EXPECT_EQ(controller_->instance()->state(), 104);
    flushPage();
    EXPECT_EQ(rootEvents("viewappear"), 1u);
    EXPECT_EQ(rootEvents("viewdisappear"), 0u);

    // Another page on top: this one disappears.
    navigation_->pushViewController(std::make_shared<platform::ViewController>(), false);
    settle();
    flushPage();
    // Being covered by another controller is what sets 101, and it brings the first
    // "viewdisappear".
    EXPECT_EQ(controller_->instance()->state(), 101);
    EXPECT_EQ(rootEvents("viewdisappear"), 1u);
}

TEST_F(BaseViewControllerTest, RefreshReplacesThePage) {
    show(writePage("refresh.js", barePageScript()));
    ASSERT_TRUE(pumpUntil([&] { return controller_->vellView() != nullptr; }, 30));
    // The old view and instance are kept to compare with the new ones: a refresh must build a new
    // instance and take the old view out of its parent, not draw again into the same one.
    auto firstView = controller_->vellView();
    auto firstInstance = controller_->instance();
    controller_->refreshVell();
    ASSERT_TRUE(pumpUntil([&] { return controller_->vellView() != firstView; }, 30));
    EXPECT_NE(controller_->instance(), firstInstance);
    EXPECT_EQ(firstView->superview(), nullptr);
    EXPECT_EQ(controller_->vellView()->superview(), controller_->view());
}

TEST_F(BaseViewControllerTest, AFailingBundleIsLoggedAndReported) {
    // No such file is ever written, so the load must fail. The query is there to show that it is
    // cut off wherever the failure is told.
    show(*platform::URL::make("file://" + folder_->path().string() + "/missing.js?secret=1"));
    ASSERT_TRUE(pumpUntil([&] { return logged("Render failed for"); }, 30));
    flushPage();
    bool found = false;
    // Each matching line is checked, not just the first: it must name the file, so that the
    // failure can be traced, and leave out the query.
    for (const auto& line : logLines()) {
        if (line.find("Render failed for") != std::string::npos) {
            found = true;
            EXPECT_NE(line.find("missing.js"), std::string::npos) << line;
            EXPECT_EQ(line.find("secret=1"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(found);
    bool reported = false;
    for (const auto& exception : exceptions_->exceptions()) {
        // Other exceptions may have been recorded too, so the render's own report is picked out by
        // its function name.
        if (exception->functionName() == "_renderWithURL") {
            reported = true;
            EXPECT_EQ(exception->exception().find("secret=1"), std::string::npos);
        }
    }
    EXPECT_TRUE(reported);
}

} // namespace
