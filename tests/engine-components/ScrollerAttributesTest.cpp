// The scroller's set-up: its registration by start-up, the attribute table with its defaults and bad
// values, updates that keep absent keys and reach the view, the configuration switches, and what creation
// tells the instance.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/components/VLEngineComponents.h"
#include "engine/components/scroller/VLScrollSnapData.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Value;

TEST_F(ScrollerTest, StartUpRegistersTheScrollerAndItsChildrenUnderTheirNames) {
    auto scrollerClass = VLComponentFactory::classWithComponentName("scroller");
    ASSERT_TRUE(scrollerClass);
    EXPECT_EQ(scrollerClass->name(), "VLScrollerComponent");
    // These two are looked up by class name only; their component names are not checked here.
    ASSERT_TRUE(VLClassObject::named("VLRefreshComponent"));
    ASSERT_TRUE(VLClassObject::named("VLLoadingComponent"));
    // The page script heard of "scroller" with its one exported method.
    bool announced = false;
    // Looks through all registration calls, since "scroller" may stand in any of them and at any
    // position in its list.
    for (const Value& call : bridge_->callsNamed("registerComponents")) {
        const Value components = call["components"];
        for (size_t i = 0; i < components.count(); ++i) {
            if (components[i]["type"].stringValue() == "scroller") {
                EXPECT_EQ(components[i]["methods"], Value::array({"resetLoadmore"}));
                announced = true;
            }
        }
    }
    // Without this flag the test would pass when no call mentions "scroller", because the check in
    // the loop would never run. A failure prints the calls that were made.
    EXPECT_TRUE(announced) << ::testing::PrintToString(bridge_->callNames());
    // Installing again keeps the class objects.
    VLEngineComponents::install();
    // Compares the object itself, not its name, so a second class object under the same name would
    // fail.
    EXPECT_EQ(VLClassObject::named("VLScrollerComponent"), scrollerClass);
}

TEST_F(ScrollerTest, WithoutAttributesTheDefaultsApplyAndTheScrollerFillsItsParent) {
    Page page = makePage();
    // The scroller is given no height: the root's 812 less the 200 of "top" leaves it 612,
    // starting at 200.
    render(page, node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                      {node("div", "top", Value::dictionary({{"height", 200}})), node("scroller", "s")}));
    auto s = scroller(page, "s");
    ASSERT_TRUE(s);
    float flex = 0;
    // The style is read on the component thread. The lambda writes to a local variable that the
    // next line reads, so the helper has to return only after it has run.
    onComponentThread([&] { flex = s->flexCssNode()->style.flex; });
    EXPECT_EQ(flex, 1);
    EXPECT_EQ(s->calculatedFrame(), platform::Rect(0, 200, 375, 612)) << "it takes the space left";
    EXPECT_EQ(s->scrollDirection(), 0u);
    EXPECT_EQ(s->refreshType(), "refreshForWholeVisible");
    EXPECT_EQ(s->pageSize(), 0);
    EXPECT_EQ(s->loadMoreOffset(), 0);
    EXPECT_EQ(s->offsetAccuracy(), 0);
    EXPECT_EQ(s->loadmoreretry(), 0u);
    EXPECT_FALSE(s->pagingEnabled());
    auto view = viewOf(s);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->showsVerticalScrollIndicator());
    EXPECT_TRUE(view->showsHorizontalScrollIndicator());
    EXPECT_TRUE(view->bounces());
    EXPECT_TRUE(view->isScrollEnabled());
    EXPECT_FALSE(view->isPagingEnabled());
    EXPECT_FALSE(view->alwaysBounceVertical());
    EXPECT_EQ(view->decelerationRate(), platform::ScrollView::kDecelerationRateNormal);
    // The platform adds no insets of its own, so the content inset is only what is set explicitly.
    EXPECT_EQ(view->contentInsetAdjustmentBehavior(), platform::ContentInsetAdjustmentBehavior::Never);
    EXPECT_TRUE(view->scrollsToTop());
    EXPECT_TRUE(view->isExclusiveTouch());
    EXPECT_TRUE(view->clipsToBounds());
    // The cast gives the address of the scroller's delegate base, which is what the view's
    // delegate pointer holds.
    EXPECT_EQ(view->delegate().get(), static_cast<platform::ScrollViewDelegate*>(s.get()));
}

TEST_F(ScrollerTest, UnknownValuesTakeTheDefaults) {
    struct Case {
        const char* name;
        Value attr;
        std::function<void(VLScrollerComponent&)> check;
    } cases[] = {
        {"a direction that is no keyword is vertical", Value::dictionary({{"scrollDirection", "diagonal"}}),
         [](VLScrollerComponent& s) {
             // Direction 0 is vertical, and the main size is then the height of the content: 20
             // blocks of 100 make 2000.
             EXPECT_EQ(s.scrollDirection(), 0u);
             EXPECT_EQ(s._getInnerContentMainSize(), 2000);
         }},
        {"none has no content size from layout and never loads more",
         Value::dictionary({{"scrollDirection", "none"}, {"loadmoreoffset", 5000}}),
         [](VLScrollerComponent& s) {
             EXPECT_EQ(s.scrollDirection(), 2u);
             // Here -1 stands for "no size from layout". The offset of 5000 exceeds the whole
             // content of 2000, so a threshold that is too small cannot be why nothing loads.
             EXPECT_EQ(s._getInnerContentMainSize(), -1);
             EXPECT_FALSE(s.isNeedLoadMore());
         }},
        {"a negative page size is 0", Value::dictionary({{"pageSize", -10}, {"pagingEnabled", true}}),
         [](VLScrollerComponent& s) {
             // The negative size becomes 0, which also decides who pages: custom paging needs a
             // page size, so the view's own paging is turned on instead.
             EXPECT_EQ(s.pageSize(), 0);
             // Without a page size the view pages by itself.
             EXPECT_TRUE(
                 viewOf(std::static_pointer_cast<VLScrollerComponent>(s.shared_from_this()))->isPagingEnabled());
         }},
        {"an unknown alignment and curve",
         Value::dictionary({{"scrollSnapAlign", "middle"}, {"scrollAnimateFunc", "bounce"}}),
         [](VLScrollerComponent& s) {
             EXPECT_EQ(s.snapData()->alignment(), VLScrollSnapData::kAlignOther);
             EXPECT_EQ(s.snapData()->timingFunction(), 0u);
         }},
    };
    // Each case gets its own page and passes its attributes at creation, so no value left from
    // another case can hide a missing default.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makePage();
        render(page, node("scroller", "_root", Value::dictionary({{"height", 812}}), c.attr, {}, blocks("b", 20, 100)));
        auto s = scroller(page, "_root");
        // Stops here on a missing scroller, because the check below dereferences the pointer.
        ASSERT_TRUE(s);
        c.check(*s);
    }
}

TEST_F(ScrollerTest, AnUpdateKeepsAbsentKeysAndTheViewFollowsIt) {
    Page page = makePage();
    // The values differ from the defaults, so a key that an update wrongly reset would show.
    // "alwaysScrollableVertical" is given as the string "true" and still counts as on.
    render(page, node("scroller", "_root", Value::dictionary({{"height", 812}}),
                      Value::dictionary({{"showScrollbar", false},
                                         {"bounce", false},
                                         {"pagingEnabled", true},
                                         {"pageSize", 100},
                                         {"offsetAccuracy", 10},
                                         {"alwaysScrollableVertical", "true"},
                                         {"refreshType", "refreshForAppear"}}),
                      {}, blocks("b", 20, 100)));
    auto s = scroller(page, "_root");
    auto view = viewOf(s);
    ASSERT_TRUE(view);
    // Custom paging replaces the view's own and decelerates fast.
    EXPECT_FALSE(view->isPagingEnabled());
    EXPECT_EQ(view->decelerationRate(), platform::ScrollView::kDecelerationRateFast);
    EXPECT_TRUE(view->alwaysBounceVertical());

    // The update names one key only. Everything checked after the first line is therefore a value
    // from creation that has to survive: no bounce, no scroll bar, custom paging with its fast
    // deceleration, and the three plain attributes.
    updateAttributes(page, "_root", Value::dictionary({{"scrollable", false}}));
    EXPECT_FALSE(view->isScrollEnabled());
    EXPECT_FALSE(view->bounces());
    EXPECT_FALSE(view->showsVerticalScrollIndicator());
    EXPECT_FALSE(view->isPagingEnabled());
    EXPECT_EQ(view->decelerationRate(), platform::ScrollView::kDecelerationRateFast);
    EXPECT_EQ(s->pageSize(), 100);
    EXPECT_EQ(s->offsetAccuracy(), 10);
    EXPECT_EQ(s->refreshType(), "refreshForAppear");

    // Paging off: the view decelerates normally again.
    updateAttributes(page, "_root", Value::dictionary({{"pagingEnabled", false}, {"bounce", true}}));
    EXPECT_EQ(view->decelerationRate(), platform::ScrollView::kDecelerationRateNormal);
    EXPECT_TRUE(view->bounces());
    // Turning paging off does not clear the page size, so a later update could turn it on again
    // without repeating the size.
    EXPECT_EQ(s->pageSize(), 100);
}

TEST_F(ScrollerTest, TheSwitchesAreOffWithoutAConfigurationHandlerAndOnByDefaultWithOne) {
    struct Case {
        const char* name;
        std::shared_ptr<VLConfigCenterProtocol> handler;
        bool notify, remove;
    };
    auto answering = std::make_shared<FakeConfigCenter>();
    auto oneOff = std::make_shared<FakeConfigCenter>();
    // Only this key is answered with false; the other switch keeps the fake's default, which shows
    // that the two are read separately.
    oneOff->values["iOS_vell_ext_config.shouldRemoveScrollerListener"] = Value(false);
    // A handler that answers nothing counts as none.
    auto silent = std::make_shared<VLConfigCenterProtocol>();
    const Case cases[] = {
        {"no handler", nullptr, false, false},
        {"a silent handler", silent, false, false},
        {"a handler with the defaults", answering, true, true},
        {"a handler turning one off", oneOff, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Handlers are registered globally, so the one from the case before must go first, or "no
        // handler" would depend on the order of the cases.
        VLHandlerFactory::resetForTesting();
        // A null handler means that nothing is registered at all, unlike the silent handler, which
        // is registered but gives no answer.
        if (c.handler) {
            VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(c.handler);
        }
        // The page comes after the registration, so its scroller is created with the case's
        // handler in place.
        Page page = makePage();
        render(page, node("scroller", "_root", Value::dictionary({{"height", 812}})));
        auto s = scroller(page, "_root");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->shouldNotifiAppearDescendantView(), c.notify);
        EXPECT_EQ(s->shouldRemoveScrollerListener(), c.remove);
    }
}

TEST_F(ScrollerTest, CreationCountsPlainScrollersAndTellsTheInstance) {
    auto apm = std::make_shared<vltest::RecordingApmGenerator>();
    // Registered before the page is made, so the page's instance gets its recorder from this
    // generator.
    VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(apm);
    // A subclass's own type is not counted as a scroller.
    class OtherScroller : public VLScrollerComponent {};
    // The subclass adds nothing of its own, so only its type can set it apart from a plain
    // scroller.
    VLClassObject::registerClass<OtherScroller>("OtherScroller", "VLScrollerComponent");
    VLComponentFactory::registerComponent("other-scroller", "OtherScroller", Value::dictionary());

    Page page = makePage();
    std::vector<std::string> told;
    // Set before render(), because the scrollers are created during it and would otherwise go
    // unreported.
    page.instance->setInstanceCallback([&](const std::shared_ptr<VLSDKInstance>& instance, int64_t number,
                                           const std::shared_ptr<VLComponentInterface>& made) {
        // Each line holds the number passed, the component's ref and whether the instance is the
        // page's own.
        told.push_back(std::to_string(number) + " " + made->ref() + (instance == page.instance ? " same" : " other"));
    });
    render(page, node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                      {node("scroller", "a", Value::dictionary({{"height", 100}})),
                       node("other-scroller", "b", Value::dictionary({{"height", 100}})),
                       node("scroller", "c", Value::dictionary({{"height", 100}}))}));
    // The subclass "b" is reported like the others, in creation order; only the count below leaves
    // it out.
    EXPECT_THAT(told, ::testing::ElementsAre("0 a same", "0 b same", "0 c same"));
    // One recorder for the one page, so both counts below belong to the same instance.
    ASSERT_EQ(apm->made().size(), 1u);
    std::vector<std::string> counts;
    for (const auto& line : apm->made()[0]->calls()) {
        // A search from the end limited to position 0 can match only at the start of the line, so
        // this is a prefix test.
        if (line.rfind("statistic vlScrollerCount", 0) == 0) {
            counts.push_back(line);
        }
    }
    // The statistic carries a running total: "a" makes it 1 and "c" makes it 2, with nothing sent
    // for "b".
    EXPECT_THAT(counts, ::testing::ElementsAre("statistic vlScrollerCount 1", "statistic vlScrollerCount 2"));
}

} // namespace
} // namespace scrolltest
