// The render-time record's view accounting (first-screen time by position, interaction time) and the root
// view's appearance changes with their debounce.

#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/Device.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Label.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Rect;

class RenderTimeTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        bridge_ = vltest::FakeBridgeManager::install();
        instance_ = VLSDKInstance::create();
        root_ = VLRootView::create(Rect(0, 0, 375, 600));
        root_->setInstance(instance_);
        instance_->setRootView(root_);
        performance_ = instance_->performance();
        performance_->setRenderTimeOrigin(now() * 1000);
    }
    void TearDown() override {
        settle();
        instance_.reset();
        vltest::resetRuntimeForTesting();
    }

    // A component whose view (a label for a leaf, else a plain view) sits in the root view at the frame.
    std::shared_ptr<vltest::FakeComponent> component(const std::string& type, Rect frame, bool leaf = false) {
        auto made = std::make_shared<vltest::FakeComponent>(std::to_string(++refs_), type);
        std::shared_ptr<platform::View> view =
            leaf ? std::static_pointer_cast<platform::View>(platform::Label::create(frame))
                 : platform::View::create(frame);
        root_->addSubview(view);
        made->setView(view);
        made->setInstance(instance_);
        return made;
    }
    void loadAfter(double seconds, const std::shared_ptr<vltest::FakeComponent>& loaded) {
        advanceBy(seconds);
        performance_->onViewLoad(loaded);
        settle();
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::shared_ptr<VLRootView> root_;
    std::shared_ptr<VLPerformance> performance_;
    int refs_ = 0;
};

TEST_F(RenderTimeTest, AViewOnScreenMovesTheInteractionTimeAndIsCountedOnce) {
    auto box = component("div", Rect(0, 0, 100, 100));
    loadAfter(0.25, box);
    performance_->onViewLoad(box);
    settle();
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 250);
    EXPECT_DOUBLE_EQ(performance_->interactionLimitAddOpCount(), 1);
    EXPECT_DOUBLE_EQ(performance_->interactionAddCount(), 1);
    EXPECT_TRUE(box->hasAdd());
}

TEST_F(RenderTimeTest, LateViewsTheRootsOwnViewAndIgnoredComponentsNeverCount) {
    auto rootComponent = component("_root", Rect(0, 0, 375, 600));
    loadAfter(0.1, rootComponent);
    auto late = component("div", Rect(0, 0, 10, 10));
    loadAfter(8.5, late);
    auto ignored = component("div", Rect(0, 0, 10, 10));
    ignored->setIgnoreInteraction(true);
    loadAfter(0.1, ignored);
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 0);
    EXPECT_DOUBLE_EQ(performance_->interactionLimitAddOpCount(), 0);
    EXPECT_FALSE(ignored->hasAdd());
}

TEST_F(RenderTimeTest, AfterARootTouchInteractionStopsButTheFirstScreenIsStillFixedByPosition) {
    root_->hitTest(platform::Point(10, 10), nullptr);
    ASSERT_TRUE(root_->isHasEvent());
    auto onScreen = component("div", Rect(0, 0, 50, 50));
    loadAfter(0.1, onScreen);
    // A leaf reaching below the root view's bottom fixes the first-screen time.
    auto below = component("text", Rect(0, 580, 100, 40), true);
    loadAfter(0.2, below);
    EXPECT_DOUBLE_EQ(performance_->interactionLimitAddOpCount(), 0);
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 0);
    EXPECT_TRUE(performance_->hasRecordFsRenderTimeByPosition());
    EXPECT_NEAR(performance_->newFsRenderTime(), 300, 1e-6);
    // The render's success no longer moves it.
    advanceBy(1);
    performance_->onInstanceRenderSuccess(instance_);
    EXPECT_NEAR(performance_->newFsRenderTime(), 300, 1e-6);
}

TEST_F(RenderTimeTest, AViewGroupBelowTheScreenDoesNotFixTheFirstScreen) {
    auto group = component("div", Rect(0, 580, 100, 40));
    loadAfter(0.1, group);
    EXPECT_FALSE(performance_->hasRecordFsRenderTimeByPosition());
    // It still intersects the root view, so it counts for interaction.
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 100);
}

TEST_F(RenderTimeTest, AViewOutsideTheRootViewIsNotCounted) {
    auto detached = std::make_shared<vltest::FakeComponent>("x", "div");
    detached->setView(platform::View::create(Rect(0, 0, 10, 10)));
    detached->setInstance(instance_);
    loadAfter(0.1, detached);
    EXPECT_DOUBLE_EQ(performance_->interactionAddCountRecord(), 0);
}

// Views loaded while the main queue is busy are looked at together: the records come out as when the
// queue ran after each view.
TEST_F(RenderTimeTest, ViewsLoadedTogetherGiveTheRecordsOfViewsLoadedOneByOne) {
    struct Load {
        double at; // seconds after the render start
        const char* type;
        Rect frame;
        bool leaf = false;
        bool inRoot = true;
        bool ignored = false;
    };
    const std::vector<Load> loads = {
        {0.10, "div", Rect(0, 0, 100, 100)},
        {0.15, "_root", Rect(0, 0, 375, 600)},
        {0.20, "text", Rect(0, 590, 100, 40), true}, // a leaf past the bottom fixes the first screen
        {0.25, "div", Rect(0, 0, 10, 10), false, false},
        {0.30, "div", Rect(0, 0, 10, 10), false, true, true},
        {0.35, "div", Rect(0, 700, 10, 10)}, // outside the root view's frame: counted, no interaction
        {0.40, "text", Rect(0, 590, 100, 40), true},
        {9.00, "div", Rect(0, 0, 10, 10)}, // past the interaction window
    };
    struct Records {
        std::vector<double> figures;
        std::vector<bool> added;
    };
    auto run = [&](bool settleEach) {
        instance_ = VLSDKInstance::create();
        root_ = VLRootView::create(Rect(0, 0, 375, 600));
        root_->setInstance(instance_);
        instance_->setRootView(root_);
        performance_ = instance_->performance();
        const double origin = now();
        performance_->setRenderTimeOrigin(origin * 1000);
        std::vector<std::shared_ptr<vltest::FakeComponent>> made;
        for (const Load& load : loads) {
            auto loaded = component(load.type, load.frame, load.leaf);
            if (!load.inRoot) {
                loaded->view()->removeFromSuperview();
            }
            loaded->setIgnoreInteraction(load.ignored);
            time_.clock().advanceTo(origin + load.at);
            performance_->onViewLoad(loaded);
            // A second load of the same view is not counted again.
            performance_->onViewLoad(loaded);
            if (settleEach) {
                settle();
            }
            made.push_back(loaded);
        }
        settle();
        Records records;
        auto& p = *performance_;
        records.figures = {
            p.interactionTime(),     p.interactionAddCountRecord(), p.interactionLimitAddOpCount(),
            p.interactionAddCount(), p.newFsRenderTime(),           p.hasRecordFsRenderTimeByPosition() ? 1.0 : 0.0};
        for (const auto& loaded : made) {
            records.added.push_back(loaded->hasAdd());
        }
        return records;
    };
    const Records oneByOne = run(true);
    const Records together = run(false);
    EXPECT_EQ(together.figures, oneByOne.figures);
    EXPECT_EQ(together.added, oneByOne.added);
    // The reference itself: the on-screen views up to 0.4 s moved the interaction time, the first leaf
    // below the screen fixed the first screen.
    EXPECT_NEAR(oneByOne.figures[0], 400, 1e-6);
    EXPECT_NEAR(oneByOne.figures[4], 200, 1e-6);
    EXPECT_DOUBLE_EQ(oneByOne.figures[1], 6);
}

TEST_F(RenderTimeTest, AComponentGoneBeforeTheQueueRunsIsNotCountedAndTheNextLoadIsLookedAtAgain) {
    auto kept = component("div", Rect(0, 0, 10, 10));
    {
        auto gone = component("div", Rect(0, 0, 20, 20));
        advanceBy(0.1);
        performance_->onViewLoad(gone);
        performance_->onViewLoad(kept);
    }
    settle();
    EXPECT_DOUBLE_EQ(performance_->interactionAddCountRecord(), 1);
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 100);
    // After the queue has run, a later view is looked at by a block of its own.
    auto later = component("div", Rect(0, 0, 10, 10));
    loadAfter(0.1, later);
    EXPECT_DOUBLE_EQ(performance_->interactionAddCountRecord(), 2);
    EXPECT_DOUBLE_EQ(performance_->interactionTime(), 200);
}

class RootViewAppearanceTest : public RenderTimeTest {
protected:
    void change(platform::Device::InterfaceStyle from, platform::Device::InterfaceStyle to) {
        platform::Device::current().setInterfaceStyle(to);
        platform::TraitCollection previous;
        previous.userInterfaceStyle = from;
        root_->traitCollectionDidChange(previous);
    }
    std::vector<std::string> schemeEvents() const {
        std::vector<std::string> schemes;
        for (const auto& event : bridge_->events()) {
            if (event["type"].stringValue() == "schemechange") {
                schemes.push_back(event["params"]["scheme"].stringValue());
            }
        }
        return schemes;
    }
};

TEST_F(RootViewAppearanceTest, TheFirstChangeWaitsAFifthOfASecond) {
    using Style = platform::Device::InterfaceStyle;
    change(Style::Light, Style::Dark);
    advanceBy(0.19);
    EXPECT_EQ(instance_->currentSchemeName(), "light");
    advanceBy(0.02);
    EXPECT_EQ(instance_->currentSchemeName(), "dark");
    EXPECT_THAT(schemeEvents(), ::testing::ElementsAre("dark"));
    // The environment was built light: it is rebuilt and reset on the bridge.
    EXPECT_THAT(bridge_->callNames(), ::testing::Contains("resetEnvironment"));
}

TEST_F(RootViewAppearanceTest, ASecondChangeInsideTheDebounceIsAppliedAtOnceAndTheFirstIsDropped) {
    using Style = platform::Device::InterfaceStyle;
    change(Style::Light, Style::Dark);
    advanceBy(0.1);
    change(Style::Dark, Style::Light);
    // Applied at once: light is the current scheme, so nothing changes and no event is fired.
    EXPECT_EQ(instance_->currentSchemeName(), "light");
    advanceBy(0.5);
    EXPECT_EQ(instance_->currentSchemeName(), "light");
    EXPECT_TRUE(schemeEvents().empty());

    // A burst ending dark: the delayed first (dark) is dropped, the second (dark) applied at once.
    change(Style::Light, Style::Dark);
    advanceBy(0.05);
    change(Style::Dark, Style::Light);
    change(Style::Light, Style::Dark);
    EXPECT_EQ(instance_->currentSchemeName(), "dark");
    advanceBy(0.5);
    EXPECT_THAT(schemeEvents(), ::testing::ElementsAre("dark"));
}

TEST_F(RootViewAppearanceTest, AnUnchangedStyleOrAnOldSystemChangesNothing) {
    using Style = platform::Device::InterfaceStyle;
    change(Style::Dark, Style::Dark);
    platform::Device::current().setSystemVersion("12.4");
    change(Style::Light, Style::Dark);
    advanceBy(1);
    EXPECT_EQ(instance_->currentSchemeName(), "light");
    EXPECT_TRUE(schemeEvents().empty());
}

} // namespace
