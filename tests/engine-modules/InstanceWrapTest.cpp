// The module "instanceWrap" on a page built through "dom": a script's fatal error handed to the page's
// failure block, and a reload asked of the embed component hosting an embedded page, or of the page's
// view controller when that can reload (a stand-in, and the engine's own page controller).
#include "engine/component/base/VLComponent.h"
#include "engine/modules/navigator/VLBaseViewController.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/view/VLRefreshable.h"
#include "platform/foundation/Error.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::Value;

std::atomic<int> gComponentReloads{0};

// A component that hosts a page and can reload it, as the embed component does.
class ReloadingComponent : public VLComponent, public VLRefreshable {
public:
    void refreshVell() override { ++gComponentReloads; }
};

class ReloadingController : public platform::ViewController, public VLRefreshable {
public:
    void refreshVell() override { ++reloads; }
    int reloads = 0;
};

class InstanceWrapTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        gComponentReloads = 0;
        if (!VLClassObject::named("ReloadingComponent")) {
            VLClassObject::registerClass<ReloadingComponent>("ReloadingComponent", "VLComponent");
        }
        VLComponentFactory::registerComponent("reloading", "ReloadingComponent", Value::dictionary());
        openBarePage();
        callModule("dom", "createBody",
                   {Value::dictionary({{"ref", "_root"},
                                       {"type", "div"},
                                       {"style", Value::dictionary({{"width", 750}, {"height", 1624}})}})});
        callModule("dom", "addElement", {"_root", Value::dictionary({{"ref", "host"}, {"type", "reloading"}}), -1});
        callModule("dom", "createFinish", {});
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30));
        flushPage();
    }
    // Calls a method of "instanceWrap" as a page's script does, on the given page.
    void wrap(const std::shared_ptr<VLSDKInstance>& page, const std::string& method, std::vector<Value> args) {
        VLModuleMethod("instanceWrap", method, Value::array(std::move(args)), Value::dictionary(), page).invoke();
        settle();
    }
};

TEST_F(InstanceWrapTest, ErrorReachesTheFailureBlockWhenThereIsOne) {
    auto page = VLSDKInstance::create();
    wrap(page, "error", {2, -9400, "bundle broken"}); // no failure block: nothing happens
    std::vector<platform::Error> failures;
    page->setOnFailed([&](const platform::Error& error) { failures.push_back(error); });
    wrap(page, "error", {2, -9400, "bundle broken"});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].domain(), "2");
    EXPECT_EQ(failures[0].code(), -9400);
    EXPECT_EQ(failures[0].localizedDescription(), "bundle broken");
}

TEST_F(InstanceWrapTest, RefreshAsksTheHostThatCanReload) {
    auto embedded = VLSDKInstance::create();
    embedded->setParentInstance(instance_);
    embedded->setParentNodeRef("host");
    wrap(embedded, "refresh", {});
    EXPECT_EQ(gComponentReloads.load(), 1) << "an embedded page reloads through its embed component";

    auto reloading = std::make_shared<ReloadingController>();
    auto hosted = VLSDKInstance::create();
    hosted->setViewController(reloading);
    wrap(hosted, "refresh", {});
    EXPECT_EQ(reloading->reloads, 1);

    // A controller that cannot reload, an embed ref that is gone, and no host at all: nothing happens.
    auto plain = std::make_shared<platform::ViewController>();
    auto plainHosted = VLSDKInstance::create();
    plainHosted->setViewController(plain);
    wrap(plainHosted, "refresh", {});
    auto orphan = VLSDKInstance::create();
    orphan->setParentInstance(instance_);
    orphan->setParentNodeRef("gone");
    wrap(orphan, "refresh", {});
    wrap(VLSDKInstance::create(), "refresh", {});
    EXPECT_EQ(gComponentReloads.load(), 1);
    EXPECT_EQ(reloading->reloads, 1);
}

// The page's own script asks for the reload; the engine's page controller renders its URL again in a
// fresh instance.
class InstanceWrapControllerTest : public emtest::EngineModulesPageTest {
protected:
    void TearDown() override {
        window_->setRootViewController(host_);
        navigation_.reset();
        controller_.reset();
        settle();
        EngineModulesPageTest::TearDown();
    }

    zevtest::TempDir folder_{"instance-wrap-pages"};
    std::shared_ptr<VLBaseViewController> controller_;
    std::shared_ptr<platform::NavigationController> navigation_;
};

TEST_F(InstanceWrapControllerTest, RefreshRendersTheControllersPageAgainInAFreshInstance) {
    VLResourceLoader::addAllowedFileRoot(folder_.path().string());
    controller_ = std::make_shared<VLBaseViewController>();
    controller_->initWithSourceURL(platform::URL::fileURL(folder_.write("page.js", barePageScript()).string()));
    navigation_ = platform::NavigationController::create(controller_);
    window_->setRootViewController(navigation_);
    ASSERT_TRUE(pumpUntil([&] { return controller_->vellView() != nullptr; }, 30));
    auto first = controller_->instance();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->viewController().get(), controller_.get());

    VLModuleMethod("instanceWrap", "refresh", Value::array({}), Value::dictionary(), first).invoke();
    ASSERT_TRUE(pumpUntil([&] { return controller_->instance() != first && controller_->vellView(); }, 30));
    EXPECT_NE(controller_->instance()->instanceId(), first->instanceId());
    EXPECT_EQ(controller_->vellView()->superview(), controller_->view());
}

} // namespace
