// The render manager: page arguments and metrics, pages from vson, custom pages by render type,
// duplicate ids, the meta module's setViewport and closing pages.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "tests/engine-core/RecordingPlatformSide.h"
#include "tests/engine-core/VsonWriter.h"

namespace {

using namespace VellCore;
using Calls = std::vector<std::string>;
using zevtest::VsonWriter;

// Shared setup for the manager tests. The manager and the environment are singletons that outlive
// a test, so the destructor clears both; otherwise pages, arguments and options would leak into
// the next test. The recording platform side is a member, so it exists before the constructor body
// runs and outlasts the destructor body.
class RenderManagerTest : public testing::Test {
protected:
    // With a device width of 375 and the default viewport of 750, one page unit is half a device
    // unit; the converted widths below rest on these numbers.
    RenderManagerTest() { VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812); }
    ~RenderManagerTest() override {
        // The manager is reset while the recording platform side is still installed, because
        // members are destroyed only after this body ends.
        manager.resetForTesting();
        VLCoreEnvironment::getInstance().resetForTesting();
    }
    // Encodes a div r0 with one text child a of width 100. Each count handed to node, array or map
    // equals the number of entries written after it, so adding a key means raising the count in
    // front of it.
    static std::string page() {
        return VsonWriter()
            .node("r0", "div", 1)
            .key("children")
            .array(1)
            .node("a", "text", 1)
            .key("style")
            .map(1)
            .key("width")
            .i(100)
            .bytes();
    }
    RenderManager& manager = RenderManager::GetInstance();
    zevtest::InstalledPlatformSide installed;
};

// Runs each pair of texts through setPageArgument and CreatePage, then reads the settings back
// from the page. The arguments go in first because the page takes them up when it is created.
TEST_F(RenderManagerTest, PageArgumentsBecomePageSettings) {
    struct Case {
        const char* viewport;
        const char* roundOff;
        float viewportWidth;
        bool roundOffDeviation;
    };
    // A viewport with a unit suffix gives an undefined width, a leading blank is accepted, and an
    // empty text gives the default of 750. Rounding is on for exactly "true" or an empty text;
    // "TRUE" and "yes" turn it off.
    const Case cases[] = {
        {"375px", "TRUE", kVLCoreUndefined, false},
        {"375", "true", 375, true},
        {"", "", 750, true},
        {" 640", "yes", 640, false},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewport);
        // The ids run 12, 14, 16, 18. Each case needs its own, since a second page under a used id
        // is refused.
        const std::string pageId = std::to_string(id += 2);
        manager.setPageArgument(pageId, "viewportwidth", c.viewport);
        manager.setPageArgument(pageId, "roundoffdeviation", c.roundOff);
        const std::string body = page();
        ASSERT_TRUE(manager.CreatePage(pageId, body.data(), body.size()));
        RenderPageBase* created = manager.GetPage(pageId);
        // NaN is not equal to itself, so an undefined width has to be tested with isnan instead of
        // EXPECT_EQ.
        if (std::isnan(c.viewportWidth)) {
            EXPECT_TRUE(std::isnan(created->GetViewportWidth()));
        } else {
            EXPECT_EQ(created->GetViewportWidth(), c.viewportWidth);
        }
        EXPECT_EQ(created->GetRoundOffDeviation(), c.roundOffDeviation);
    }
    manager.setPageArgument("", "viewportwidth", "1");
    // An empty key leaves nothing to read back: the lookup gives the empty string, as it does for
    // an argument that was not set.
    manager.setPageArgument("30", "", "1");
    EXPECT_EQ(manager.getPageArgument("30", ""), "");
}

// The setters behave in two ways. Without a page they store text arguments that the page picks up
// when it is created; with a page they change the page itself.
TEST_F(RenderManagerTest, MetricSettersWithoutAPageStoreArguments) {
    manager.set_viewport_width("40", 750);
    manager.setDeviceWidth("40", 320.5f);
    manager.set_round_off_deviation("40", false);
    // Floats are stored in the six-decimal form of std::to_string, so 750 reads back as
    // "750.000000".
    EXPECT_EQ(manager.getPageArgument("40", "viewportwidth"), "750.000000");
    EXPECT_EQ(manager.getPageArgument("40", "devicewidth"), "320.500000");
    EXPECT_EQ(manager.getPageArgument("40", "roundoffdeviation"), "false");
    EXPECT_EQ(manager.viewport_width("40"), 750) << "no page: the default";
    // The stored 320.5 is not consulted yet: without a page the getter answers with the
    // environment's device width. The same getter gives 320.5 once the page exists.
    EXPECT_EQ(manager.device_width("40"), 375);
    const std::string body = page();
    ASSERT_TRUE(manager.CreatePage("40", body.data(), body.size()));
    EXPECT_EQ(manager.viewport_width("40"), 750);
    EXPECT_EQ(manager.device_width("40"), 320.5f);
    EXPECT_FALSE(manager.round_off_deviation("40"));
    manager.set_viewport_width("40", 375);
    EXPECT_EQ(manager.viewport_width("40"), 375);
}

// Follows one encoded body from CreatePage to the platform calls, then sends a style update and
// the finish command through the manager by page id.
TEST_F(RenderManagerTest, PageFromVsonReachesThePlatform) {
    const std::string body = page();
    ASSERT_TRUE(manager.CreatePage("2", body.data(), body.size()));
    EXPECT_EQ(installed.side().calls,
              (Calls{"CreateBody(2, div, r0, {}, {})", "AddElement(2, text, a, 0, r0, layout)"}));
    RenderObject* a = manager.GetPage("2")->GetRenderObject("a");
    ASSERT_NE(a, nullptr);
    // 100 page units * 375 device width / 750 viewport = 50.
    EXPECT_EQ(a->style.styleWidth, 50) << "converted with the page's widths";
    // The viewport is set for page 14 alone, so the same bytes give 100 * 375 / 375 = 100 there,
    // while page 2 keeps its own conversion.
    manager.setPageArgument("14", "viewportwidth", "375");
    ASSERT_TRUE(manager.CreatePage("14", body.data(), body.size()));
    EXPECT_EQ(manager.GetPage("14")->GetRenderObject("a")->style.styleWidth, 100) << "this page's own viewport";

    // The creation calls are dropped so that front() below is the first call of the style update.
    installed.side().calls.clear();
    const std::string style = VsonWriter().map(1).key("color").str("red").bytes();
    EXPECT_TRUE(manager.UpdateStyle("2", "a", style.data(), style.size()));
    // The platform is asked about transitions before the update is applied, and it sees the pairs
    // as they were sent.
    EXPECT_EQ(installed.side().calls.front(), "HasTransitionPros(2, a, [(color, red)])");
    EXPECT_FALSE(manager.UpdateStyle("missing", "a", style.data(), style.size()));
    EXPECT_TRUE(manager.CreateFinish("2"));
    EXPECT_EQ(installed.side().calls.back(), "RenderSuccess(2)");
}

// Both CreatePage overloads, from bytes and from a ready object, must refuse an id in use before
// anything reaches the platform.
TEST_F(RenderManagerTest, DuplicateIdBuildsAndSendsNothing) {
    const std::string body = page();
    ASSERT_TRUE(manager.CreatePage("6", body.data(), body.size()));
    RenderPageBase* first = manager.GetPage("6");
    installed.side().calls.clear();
    EXPECT_FALSE(manager.CreatePage("6", body.data(), body.size()));
    EXPECT_FALSE(manager.CreatePage("6", std::make_unique<RenderObject>()));
    EXPECT_TRUE(installed.side().calls.empty());
    // Comparing addresses shows that the first page was kept, not replaced by an equal one.
    EXPECT_EQ(manager.GetPage("6"), first);
    EXPECT_NE(first->GetRenderObject("a"), nullptr) << "later commands reach the first page";
}

// The manager reads setViewport's options into page arguments and still passes the call on to the
// platform. No page 8 exists, so the values wait as arguments.
TEST_F(RenderManagerTest, MetaSetViewportStoresArgumentsAndStillForwards) {
    // The arguments are an array of two: a number, then the map with the options. The width is
    // stored under another key, viewportwidth, and deviceHeight leaves no page argument behind.
    const std::string args = VsonWriter()
                                 .array(2)
                                 .i(1)
                                 .map(3)
                                 .key("width")
                                 .i(640)
                                 .key("deviceHeight")
                                 .i(800)
                                 .key("reserveCssStyles")
                                 .boolean(true)
                                 .bytes();
    manager.CallNativeModule("8", "meta", "setViewport", args.data(), static_cast<int>(args.size()), nullptr, 0);
    EXPECT_EQ(manager.getPageArgument("8", "viewportwidth"), "640");
    EXPECT_EQ(manager.getPageArgument("8", "reserveCssStyles"), "true");
    // Taking the arguments out also empties the store for page 8. The last check depends on that:
    // a leftover 640 would hide whether the truncated call stored anything.
    EXPECT_EQ(manager.removePageArguments("8"),
              (std::map<std::string, std::string>{{"reserveCssStyles", "true"}, {"viewportwidth", "640"}}));
    EXPECT_EQ(installed.side().calls,
              (Calls{"CallNativeModule(8, meta, setViewport, " + std::to_string(args.size()) + ", 0)"}));
    // Six bytes end inside the encoded value, so decoding has to stop at the given length and
    // leave the arguments alone.
    const std::string truncated = args.substr(0, 6);
    manager.CallNativeModule("8", "meta", "setViewport", truncated.data(), static_cast<int>(truncated.size()), nullptr,
                             0);
    EXPECT_EQ(manager.getPageArgument("8", "viewportwidth"), "") << "a value cut short is not stored";
}

// A render target named "custom" that writes down page creation, page closing, the body and each
// add. Its other overrides do nothing or return an empty answer, since these tests only look at
// how pages are routed.
class ClosingTarget : public RenderTarget {
public:
    ClosingTarget() : RenderTarget("custom") {}
    std::vector<std::string> calls;
    // The width is cut to an int so that the recorded text has no decimals.
    void CreatePage(const std::string& id, const RenderPageOptions& o) override {
        calls.push_back("CreatePage " + id + " " + std::to_string(static_cast<int>(o.device_width)));
    }
    void ClosePage(const std::string& id) override { calls.push_back("ClosePage " + id); }
    void CreateBody(const std::string&, const std::string& ref, const std::string&, std::unique_ptr<Map>,
                    std::unique_ptr<Map>, std::unique_ptr<Events>) override {
        calls.push_back("CreateBody " + ref);
    }
    void AddRenderObject(const std::string&, const std::string& ref, const std::string&, const std::string& parent,
                         int index, std::unique_ptr<Map>, std::unique_ptr<Map>, std::unique_ptr<Events>) override {
        calls.push_back("Add " + ref + " under " + parent + " at " + std::to_string(index));
    }
    void RemoveRenderObject(const std::string&, const std::string&) override {}
    void MoveRenderObject(const std::string&, const std::string&, const std::string&, int) override {}
    void UpdateStyle(const std::string&, const std::string&, std::unique_ptr<Map>) override {}
    void UpdateAttr(const std::string&, const std::string&, std::unique_ptr<Map>) override {}
    void AddEvent(const std::string&, const std::string&, const std::string&) override {}
    void RemoveEvent(const std::string&, const std::string&, const std::string&) override {}
    void CreateFinish(const std::string&) override {}
    bool AcceptsModuleCall(const std::string&, const std::string&) override { return false; }
    std::unique_ptr<ValueWithType> CallNativeModule(const std::string&, const std::string&, const std::string&,
                                                    const std::string&, int, const std::string&, int, bool&) override {
        return nullptr;
    }
    void CallNativeComponent(const std::string&, const std::string&, const std::string&, const std::string&, int,
                             const std::string&, int) override {}
};

// The renderType argument decides at creation whether a page goes to a registered target or to the
// platform. The same argument is used again when an id without a page is closed.
TEST_F(RenderManagerTest, RenderTypeSelectsACustomPage) {
    ClosingTarget target;
    RenderTargetManager::sharedInstance().registerRenderTarget(&target);
    // The target receives the device width multiplied by this scale: 375 * 3 = 1125.
    VLCoreEnvironment::getInstance().PutOption("pixel_scale", "3");
    manager.setPageArgument("9", "renderType", "custom");
    const std::string body = page();
    ASSERT_TRUE(manager.CreatePage("9", body.data(), body.size()));
    EXPECT_FALSE(manager.GetPage("9")->is_platform_page());
    EXPECT_EQ(target.calls, (std::vector<std::string>{"CreatePage 9 1125", "CreateBody r0", "Add a under r0 at 0"}));
    // A page drawn by a target must not be sent to the platform side as well.
    EXPECT_TRUE(installed.side().calls.empty());
    EXPECT_TRUE(manager.ClosePage("9"));
    EXPECT_EQ(target.calls.back(), "ClosePage 9");

    manager.setPageArgument("11", "renderType", "unknown-target");
    ASSERT_TRUE(manager.CreatePage("11", body.data(), body.size()));
    EXPECT_TRUE(manager.GetPage("11")->is_platform_page()) << "an unknown target builds an ordinary page";

    // A page the platform routed itself: closing its id asks the target.
    manager.setPageArgument("13", "renderType", "custom");
    // No page 13 was created, so the result is false, yet its renderType still names the target
    // and the target receives the close.
    EXPECT_FALSE(manager.ClosePage("13"));
    EXPECT_EQ(target.calls.back(), "ClosePage 13");
    // The target lives on this test's stack, so the registry has to let go of its address before
    // the test returns.
    RenderTargetManager::sharedInstance().resetForTesting();
}

// Commands for an id without a page report false and send nothing. ClosePage also reports false
// but still drops the arguments stored for that id, so they cannot affect a later page with the
// same id.
TEST_F(RenderManagerTest, ClosingUnknownPagesAndCommandsWithoutPages) {
    manager.setPageArgument("77", "viewportwidth", "640");
    EXPECT_FALSE(manager.ClosePage("77"));
    EXPECT_EQ(manager.getPageArgument("77", "viewportwidth"), "") << "its arguments went";
    EXPECT_FALSE(manager.RemoveRenderObject("77", "a"));
    EXPECT_FALSE(manager.MoveRenderObject("77", "a", "b", 0));
    EXPECT_FALSE(manager.AddEvent("77", "a", "click"));
    EXPECT_FALSE(manager.CreateFinish("77"));
    EXPECT_FALSE(manager.AddRenderObject("77", "r0", 0, std::make_unique<RenderObject>()));
    // Batch gives no result to compare, so the empty call list below is its check.
    manager.Batch("77");
    EXPECT_TRUE(installed.side().calls.empty());
}

} // namespace
