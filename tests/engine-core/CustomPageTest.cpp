// Custom pages forward to their render target; without one they accept and drop tree commands and
// leave module and component calls to the platform side.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/page/RenderPageCustom.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/vson/VsonBuffer.h"
#include "tests/engine-core/RecordingPlatformSide.h"

namespace {

using namespace VellCore;
using Calls = std::vector<std::string>;

// Turns a map into text so that a whole call can be compared as one string. A null map reads
// "none" and an empty one "{}", so a test can tell an absent map from an empty one.
std::string describe(const RenderTarget::Map* map) {
    if (map == nullptr) {
        return "none";
    }
    std::string out = "{";
    for (const auto& [key, value] : *map) {
        // The separator is added once out holds more than its opening brace, so two entries read
        // "{color: blue, width: 10}" with no leading comma. Entries keep the map's own iteration
        // order.
        out += (out.size() > 1 ? ", " : "") + key + ": " + value;
    }
    return out + "}";
}

// Stands in for a real render target: tree, module and component calls each append one line to
// calls, in the order they arrive, and the tests compare those lines. The two flags decide how far
// a module call gets before the page turns to the platform.
class RecordingTarget : public RenderTarget {
public:
    using RenderTarget::RenderTarget;
    Calls calls;
    // The answer of AcceptsModuleCall. When it is false the page must not reach CallNativeModule
    // on this target.
    bool accepts = true;
    // Copied into the handled out-parameter of CallNativeModule. When it is false the target was
    // asked, but its result must not be used.
    bool handles = true;

    void CreatePage(const std::string& pageId, const RenderPageOptions& options) override {
        // std::to_string writes a floating-point width with six decimals, which is why a width of
        // 640 is expected as "640.000000".
        calls.push_back("CreatePage(" + pageId + ", " + std::to_string(options.viewport_width) + ")");
    }
    void ClosePage(const std::string& pageId) override { calls.push_back("ClosePage(" + pageId + ")"); }
    // The events argument is left unnamed and out of the line, so the expected text ends with the
    // styles and then the attributes.
    void CreateBody(const std::string& pageId, const std::string& ref, const std::string& type,
                    std::unique_ptr<Map> styles, std::unique_ptr<Map> attributes, std::unique_ptr<Events>) override {
        calls.push_back("CreateBody(" + pageId + ", " + ref + ", " + type + ", " + describe(styles.get()) + ", " +
                        describe(attributes.get()) + ")");
    }
    // Only the styles are written out; attributes and events leave no trace in the line, so a test
    // cannot check them through calls.
    void AddRenderObject(const std::string& pageId, const std::string& ref, const std::string& type,
                         const std::string& parentRef, int index, std::unique_ptr<Map> styles, std::unique_ptr<Map>,
                         std::unique_ptr<Events>) override {
        calls.push_back("AddRenderObject(" + pageId + ", " + ref + ", " + type + ", " + parentRef + ", " +
                        std::to_string(index) + ", " + describe(styles.get()) + ")");
    }
    void RemoveRenderObject(const std::string& pageId, const std::string& ref) override {
        calls.push_back("RemoveRenderObject(" + pageId + ", " + ref + ")");
    }
    void MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                          int index) override {
        calls.push_back("MoveRenderObject(" + pageId + ", " + ref + ", " + parentRef + ", " + std::to_string(index) +
                        ")");
    }
    void UpdateStyle(const std::string& pageId, const std::string& ref, std::unique_ptr<Map> styles) override {
        calls.push_back("UpdateStyle(" + pageId + ", " + ref + ", " + describe(styles.get()) + ")");
    }
    void UpdateAttr(const std::string& pageId, const std::string& ref, std::unique_ptr<Map> attributes) override {
        calls.push_back("UpdateAttr(" + pageId + ", " + ref + ", " + describe(attributes.get()) + ")");
    }
    void AddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        calls.push_back("AddEvent(" + pageId + ", " + ref + ", " + event + ")");
    }
    void RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        calls.push_back("RemoveEvent(" + pageId + ", " + ref + ", " + event + ")");
    }
    void CreateFinish(const std::string& pageId) override { calls.push_back("CreateFinish(" + pageId + ")"); }
    // Leaves no line in calls, so an unchanged size after a module call shows that
    // CallNativeModule was not reached.
    bool AcceptsModuleCall(const std::string&, const std::string&) override { return accepts; }
    // Texts are quoted in the line so that an empty one stays visible as ''. A result holding 7 is
    // returned whatever handled says, which lets a test see whether the page uses or drops it.
    std::unique_ptr<ValueWithType> CallNativeModule(const std::string& pageId, const std::string& module,
                                                    const std::string& method, const std::string& arguments,
                                                    int argumentsLength, const std::string& options, int optionsLength,
                                                    bool& handled) override {
        calls.push_back("CallNativeModule(" + pageId + ", " + module + ", " + method + ", '" + arguments + "', " +
                        std::to_string(argumentsLength) + ", '" + options + "', " + std::to_string(optionsLength) +
                        ")");
        handled = handles;
        auto result = std::make_unique<ValueWithType>();
        result->type = ValueWithType::kInt32;
        result->value.int32Value = 7;
        return result;
    }
    // The options text is left out and only its length is logged, unlike CallNativeModule, which
    // logs both.
    void CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                             const std::string& arguments, int argumentsLength, const std::string&,
                             int optionsLength) override {
        calls.push_back("CallNativeComponent(" + pageId + ", " + ref + ", " + method + ", '" + arguments + "', " +
                        std::to_string(argumentsLength) + ", " + std::to_string(optionsLength) + ")");
    }
};

// Fixture with two targets of the same name, registered in a known order, and a recording platform
// side. Together their logs show where each page call ended up.
class CustomPage : public testing::Test {
protected:
    // The order of registration matters: target goes in first, and the tests expect it to win over
    // sameName.
    CustomPage() {
        RenderTargetManager::sharedInstance().registerRenderTarget(&target);
        RenderTargetManager::sharedInstance().registerRenderTarget(&sameName);
    }
    // The manager is a shared instance that was given pointers to members of this fixture. The
    // destructor body runs before the members are destroyed, so the manager forgets them while
    // they still exist.
    ~CustomPage() override { RenderTargetManager::sharedInstance().resetForTesting(); }
    RecordingTarget target{"canvas"};
    RecordingTarget sameName{"canvas"};
    zevtest::InstalledPlatformSide installed;
};

TEST_F(CustomPage, TreeCommandsGoToTheFirstTargetOfTheName) {
    RenderPageOptions options;
    options.viewport_width = 640;
    // Constructing the page already sends CreatePage to the target, so that line comes first in
    // the expected log without a call for it below.
    RenderPageCustom page("7", "canvas", options);
    EXPECT_FALSE(page.is_platform_page());
    EXPECT_EQ(page.render_target(), &target);
    auto styles = std::make_unique<StyleMap>(StyleMap{{"color", "red"}});
    EXPECT_TRUE(page.CreateBody("root", "div", std::move(styles), nullptr, nullptr));
    // The index -1 reaches the target unchanged; the page does not turn it into a position.
    EXPECT_TRUE(page.AddRenderObject("c1", "text", "root", -1, nullptr, nullptr, nullptr));
    // A pair list may repeat a key while the target receives a map. The later value wins, so the
    // three pairs become two entries: color blue and width 10.
    PairList pairs{{"color", "red"}, {"width", "10"}, {"color", "blue"}};
    EXPECT_TRUE(page.UpdateStyle("c1", pairs));
    EXPECT_TRUE(pairs.empty()) << "the page took the list over";
    PairList attrs{{"value", "a"}};
    EXPECT_TRUE(page.UpdateAttr("c1", attrs));
    EXPECT_TRUE(page.MoveRenderObject("c1", "root", 0));
    EXPECT_TRUE(page.AddEvent("c1", "click"));
    EXPECT_TRUE(page.RemoveEvent("c1", "click"));
    EXPECT_TRUE(page.RemoveRenderObject("c1"));
    EXPECT_TRUE(page.CreateFinish());
    // Closing the page is what produces the final ClosePage line on the target.
    page.OnRenderPageClose();
    EXPECT_EQ(target.calls, (Calls{
                                "CreatePage(7, 640.000000)",
                                "CreateBody(7, root, div, {color: red}, none)",
                                "AddRenderObject(7, c1, text, root, -1, none)",
                                "UpdateStyle(7, c1, {color: blue, width: 10})",
                                "UpdateAttr(7, c1, {value: a})",
                                "MoveRenderObject(7, c1, root, 0)",
                                "AddEvent(7, c1, click)",
                                "RemoveEvent(7, c1, click)",
                                "RemoveRenderObject(7, c1)",
                                "CreateFinish(7)",
                                "ClosePage(7)",
                            }));
    // The second target named "canvas" must get nothing: a page talks to one target, not to all of
    // the same name.
    EXPECT_TRUE(sameName.calls.empty());
    // CreateFinish is the one tree command here that also reaches the platform side, followed by
    // RenderSuccess. The others stay with the target.
    EXPECT_EQ(installed.side().calls, (Calls{"CreateFinish(7)", "RenderSuccess(7)"}));
    // The page reports a width of 0 even though its options carried 640; that value went to the
    // target.
    EXPECT_EQ(page.GetViewportWidth(), 0);
    EXPECT_TRUE(page.GetRoundOffDeviation());
    EXPECT_FALSE(page.ReapplyStyles());
    EXPECT_EQ(page.GetRenderObject("c1"), nullptr);
}

TEST_F(CustomPage, ModuleCallsConvertVsonAndFallBackToThePlatform) {
    RenderPageCustom page("9", "canvas", RenderPageOptions{});
    // ["x", 1] as vson: the target gets its JSON text.
    const char args[] = {'[', 2, 'u', 1, 'x', 'i', 2};
    // The options buffer is null while its length says 99. The length must be ignored, so the
    // target sees '' and 0. The vson buffer and its JSON text are both 7 long.
    std::unique_ptr<ValueWithType> result = page.CallNativeModule("m", "go", args, sizeof(args), nullptr, 99);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->value.int32Value, 7);
    EXPECT_EQ(target.calls.back(), "CallNativeModule(9, m, go, '[\"x\",1]', 7, '', 0)")
        << "an absent buffer is an empty text of length 0";
    // A call the target handled must not run a second time on the platform.
    EXPECT_TRUE(installed.side().calls.empty());

    // The target still accepts the call and returns its 7, but says it did not handle it. The page
    // drops that result and asks the platform, whose null answer is what the caller gets.
    target.handles = false;
    EXPECT_EQ(page.CallNativeModule("m", "go", args, sizeof(args), nullptr, 0), nullptr);
    EXPECT_EQ(installed.side().calls, (Calls{"CallNativeModule(9, m, go, 7, 0)"})) << "accepted but not handled";

    target.accepts = false;
    // Cleared so that the count of one below belongs to the next call alone.
    installed.side().calls.clear();
    const size_t before = target.calls.size();
    page.CallNativeModule("m", "go", args, sizeof(args), nullptr, 0);
    EXPECT_EQ(target.calls.size(), before);
    EXPECT_EQ(installed.side().calls.size(), 1u);

    // The target still refuses module calls at this point, yet it receives the component call, so
    // accepts has no say here. The null options again count as length 0 despite the 5.
    page.CallNativeComponent("c1", "focus", args, sizeof(args), nullptr, 5);
    EXPECT_EQ(target.calls.back(), "CallNativeComponent(9, c1, focus, '[\"x\",1]', 7, 0)");
}

// A page whose name matches no target still answers true to tree commands, so callers need no
// special case for it. Component calls are not dropped but go to the platform.
TEST_F(CustomPage, WithoutATargetEverythingIsAcceptedAndDropped) {
    RenderPageCustom page("11", "no-such-target", RenderPageOptions{});
    EXPECT_EQ(page.render_target(), nullptr);
    EXPECT_TRUE(page.CreateBody("root", "div", std::make_unique<StyleMap>(), nullptr, nullptr));
    PairList pairs{{"color", "red"}};
    EXPECT_TRUE(page.UpdateStyle("root", pairs));
    // The list is emptied even though nobody receives the styles, the same as with a target, so a
    // caller must not count on its contents afterwards.
    EXPECT_TRUE(pairs.empty());
    page.CallNativeComponent("root", "focus", nullptr, 0, nullptr, 0);
    EXPECT_EQ(installed.side().calls, (Calls{"CallNativeComponent(11, root, focus, 0, 0)"}));
    // Asking for an unknown name does not register it, and the two targets called "canvas" count
    // as one name in the set.
    EXPECT_EQ(RenderTargetManager::sharedInstance().getAvailableTargetNames(), (std::set<std::string>{"canvas"}));
}

// Runs without the fixture, so these tests register no target. The type text alone decides, and an
// empty type is not a platform page.
TEST(RenderPageBase, PlatformPagesAreTheOnesOfTypePlatform) {
    EXPECT_TRUE(RenderPageCustom("1", "platform", RenderPageOptions{}).is_platform_page());
    EXPECT_FALSE(RenderPageCustom("1", "", RenderPageOptions{}).is_platform_page());
}

} // namespace
