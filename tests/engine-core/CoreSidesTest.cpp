// The core sides: the script side's door (create-finish detection, module calls, element adds, the
// interval id) and the platform's door (style values, layout ticks, environment, copies, instance
// routing), plus their helpers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/CoreSideHelpers.h"
#include "engine/core/bridge/CoreSideInPlatform.h"
#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/InstanceRouting.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/render/RenderList.h"
#include "tests/engine-core/RecordingPlatformSide.h"
#include "tests/engine-core/VsonWriter.h"

namespace {

using namespace VellCore;
using Calls = std::vector<std::string>;
using zevtest::VsonWriter;

// Drives both doors against a recording platform side. `installed` is declared first and so is
// destroyed last, after the two doors. The destructor's body runs before any member goes, so pages
// are dropped while the platform side is still installed.
class CoreSides : public testing::Test {
protected:
    // The device size is set before a test opens a page, so each layout starts from the same 375
    // by 812 screen.
    CoreSides() { VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812); }
    ~CoreSides() override {
        RenderManager::GetInstance().resetForTesting();
        VLCoreEnvironment::getInstance().resetForTesting();
    }
    // Builds a page whose root "r0" holds the div "a" and the recycle-list "list", which in turn
    // holds "cell0". The calls made while building are cleared, so a test sees only those it
    // causes itself.
    void openPage(const char* id) {
        const std::string body = VsonWriter()
                                     .node("r0", "div", 1)
                                     .key("children")
                                     .array(2)
                                     .node("a", "div")
                                     .node("list", "recycle-list", 1)
                                     .key("children")
                                     .array(1)
                                     .node("cell0", "cell")
                                     .bytes();
        script.CreateBody(id, body.data(), static_cast<int>(body.size()));
        calls().clear();
    }
    std::vector<std::string>& calls() { return installed.side().calls; }

    zevtest::InstalledPlatformSide installed;
    CoreSideInScript script;
    CoreSideInPlatform platform;
};

TEST_F(CoreSides, CallNativeFindsCreateFinishInsideABatch) {
    openPage("2");
    // The finish call sits in an array nested inside the batch, behind an updateStyle call.
    // Finding it turns the whole batch into RenderSuccess, and the updateStyle entry is not
    // forwarded either.
    const std::string batch = "[{\"module\":\"dom\",\"method\":\"updateStyle\",\"args\":[]},"
                              "[{\"module\":\"dom\",\"method\":\"createFinish\",\"args\":[]}]]";
    script.CallNative("2", batch.c_str(), "-1");
    EXPECT_EQ(calls().back(), "RenderSuccess(2)");
    EXPECT_TRUE(installed.side().callsStartingWith("CallNative").empty()) << "not passed to the platform";
    calls().clear();
    // Without a finish call the text goes to the platform unchanged, together with the page id and
    // the callback id.
    script.CallNative("2", "[{\"module\":\"modal\",\"method\":\"toast\"}]", "7");
    EXPECT_EQ(calls(), (Calls{"CallNative(2, [{\"module\":\"modal\",\"method\":\"toast\"}], 7)"}));
    // A null page id is ignored, so the count stays at the one call above.
    script.CallNative(nullptr, "x", "y");
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(CoreSides, ScriptDoorChecksItsArguments) {
    // A null method yields an int32 value of -1 and not a null pointer, so the script side has a
    // result to read.
    std::unique_ptr<ValueWithType> missing = script.CallNativeModule("2", "m", nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->type, ValueWithType::kInt32);
    EXPECT_EQ(missing->value.int32Value, -1);
    // The page id goes above the low 16 bits and the second argument into them: 3 * 65536 + 5 =
    // 196613. The interval's "100" has no part in the id.
    EXPECT_EQ(script.SetInterval("3", "5", "100"), 3 * 65536 + 5);
    EXPECT_EQ(script.RefreshFinish(nullptr, "t", "c"), -1);

    openPage("4");
    const std::string element = VsonWriter().node("b", "div").bytes();
    const int length = static_cast<int>(element.size());
    script.AddElement("4", "r0", element.data(), length, "-2");
    EXPECT_TRUE(calls().empty()) << "an index below -1 adds nothing";
    script.AddElement("4", "r0", element.data(), length, nullptr);
    EXPECT_EQ(calls().front(), "AddElement(4, div, b, 0, r0, layout)") << "a missing index reads as 0";
    calls().clear();
    const std::string other = VsonWriter().node("c", "div").bytes();
    // -1 is the lowest index accepted, and it reaches the platform as -1 and is not turned into a
    // position.
    script.AddElement("4", "r0", other.data(), static_cast<int>(other.size()), "-1");
    EXPECT_EQ(calls().front(), "AddElement(4, div, c, -1, r0, layout)");
    calls().clear();
    // Three bytes are missing while the length passed matches the shortened text, so it is the
    // parser that has to notice the early end.
    const std::string cut = other.substr(0, other.size() - 3);
    script.AddElement("4", "r0", cut.data(), static_cast<int>(cut.size()), "0");
    EXPECT_TRUE(calls().empty()) << "a payload cut short builds nothing";
}

TEST_F(CoreSides, NotifyAndForceLayout) {
    openPage("6");
    RenderPage* page = static_cast<RenderPage*>(RenderManager::GetInstance().GetPage("6"));
    // A newly opened page is dirty because it has not been laid out yet; the first NotifyLayout
    // below depends on that.
    ASSERT_TRUE(page->is_dirty());
    // True asks the caller to run a layout, and it is given once: the repeat returns false until
    // ForceLayout has cleared the pending mark.
    EXPECT_TRUE(platform.NotifyLayout("6"));
    EXPECT_FALSE(platform.NotifyLayout("6")) << "a forced layout is already pending";
    platform.ForceLayout("6");
    EXPECT_FALSE(page->forced_layout_pending());
    EXPECT_FALSE(page->is_dirty());
    EXPECT_FALSE(installed.side().callsStartingWith("Layout").empty());
    // No forced layout is due on a clean page, yet the request is remembered, as layout_requested
    // shows.
    EXPECT_FALSE(platform.NotifyLayout("6")) << "a clean page";
    EXPECT_TRUE(page->layout_requested());
    EXPECT_FALSE(platform.NotifyLayout("missing"));
}

TEST_F(CoreSides, PlatformStyleValuesMarkThePage) {
    openPage("8");
    // The new page starts dirty, so it is laid out first. The second ForceLayout, after the width
    // is set, cleans it again, so that the repeated 120 is judged from a clean state.
    platform.ForceLayout("8");
    RenderPage* page = static_cast<RenderPage*>(RenderManager::GetInstance().GetPage("8"));
    RenderObject* a = page->GetRenderObject("a");
    platform.SetStyleWidth("8", "a", 120);
    platform.ForceLayout("8");
    platform.SetStyleWidth("8", "a", 120);
    EXPECT_FALSE(a->dirty) << "the same width leaves the node clean";
    EXPECT_TRUE(page->is_dirty()) << "but the page is marked";
    EXPECT_EQ(a->style.widthLevel, 1);
    // A width that differs from the stored one marks the node and also its ancestors up to the
    // root.
    platform.SetStyleWidth("8", "a", 130);
    EXPECT_TRUE(a->dirty);
    EXPECT_TRUE(page->render_root()->dirty);

    // The second argument picks the edge: 0 is top, 2 is left, 3 is right, and 4 sets all edges at
    // once. After the 4 below, the top, right and bottom margins are 3.
    platform.SetMargin("8", "a", 2, 5);
    EXPECT_EQ(a->style.margin.left, 5);
    platform.SetMargin("8", "a", 4, 3);
    EXPECT_EQ(a->style.margin.top, 3);
    EXPECT_EQ(a->style.margin.right, 3);
    platform.SetPadding("8", "a", 0, 7);
    EXPECT_EQ(a->style.padding.top, 7);
    platform.SetPosition("8", "a", 3, 9);
    EXPECT_EQ(a->style.stylePosition.right, 9);
    // 9 names no edge, so the bottom margin keeps the 3 that edge 4 gave it.
    platform.SetMargin("8", "a", 9, 1);
    EXPECT_EQ(a->style.margin.bottom, 3) << "an unknown edge changes nothing";
}

TEST_F(CoreSides, EnvironmentThroughThePlatformDoor) {
    // One call writes to two places: the environment gets the size and the "scale" option, and
    // page "10" gets its own arguments. No page was opened, so page arguments can be set before
    // the page exists. Numbers stored as text have six decimals, as in "3.000000".
    platform.SetDeviceDisplay("10", 414, 896, 3);
    EXPECT_EQ(VLCoreEnvironment::getInstance().DeviceWidth(), 414);
    EXPECT_EQ(VLCoreEnvironment::getInstance().DeviceHeight(), 896);
    EXPECT_EQ(VLCoreEnvironment::getInstance().GetOption("scale"), "3.000000");
    EXPECT_EQ(RenderManager::GetInstance().getPageArgument("10", "devicewidth"), "414.000000");
    // This reaches the same interaction switch that AddOption sets on the environment.
    EXPECT_TRUE(platform.RegisterCoreEnv("switchInteractionLog", "true"));
    EXPECT_TRUE(VLCoreEnvironment::getInstance().interactionLogSwitch());
    EXPECT_TRUE(platform.SetPlatform("iOS"));
    platform.SetPageRenderType("10", "custom");
    EXPECT_EQ(RenderManager::GetInstance().getPageArgument("10", "renderType"), "custom");
}

TEST_F(CoreSides, CopiesHaveOneOwner) {
    openPage("12");
    auto* list = dynamic_cast<RenderList*>(platform.GetRenderObject("12", "list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->cell_slots.size(), 1u);
    // The copy of a cell is stored in its list's cell_slots_copys, and the caller gets a plain
    // pointer to it. The caller must not delete it, and it is valid only as long as the list keeps
    // it.
    RenderObject* cellCopy = platform.CopyRenderObject(list->cell_slots[0].get());
    ASSERT_EQ(list->cell_slots_copys.size(), 1u);
    EXPECT_EQ(list->cell_slots_copys[0].get(), cellCopy) << "the list owns a cell's copy";
    EXPECT_EQ(cellCopy->ref, "cell0");
    // A node that is not a cell can be copied too, and a null node gives null.
    RenderObject* divCopy = platform.CopyRenderObject(platform.GetRenderObject("12", "a"));
    ASSERT_NE(divCopy, nullptr);
    EXPECT_EQ(divCopy->type, "div");
    EXPECT_EQ(platform.CopyRenderObject(nullptr), nullptr);

    RenderObject* a = platform.GetRenderObject("12", "a");
    // Emptied first, so that a function found later can only have come from the binding.
    a->measureFunc = nullptr;
    // Binding before an adapter is set does nothing and is not made up for later: the node has to
    // be bound again once the adapter is there.
    platform.BindMeasurementToRenderObject(a);
    EXPECT_FALSE(a->measureFunc) << "no adapter yet";
    platform.SetMeasureFunctionAdapter();
    platform.BindMeasurementToRenderObject(a);
    EXPECT_TRUE(a->measureFunc);
}

// Stands in for the two other renderers. It records each request, and its two fields decide
// whether a page counts as theirs: jsonHasPage stops a destroy at the JSON step, and a non-zero
// dataRenderAnswer stops it at the data-render step.
struct RecordingRouting : InstanceRouting {
    std::vector<std::string> calls;
    bool jsonHasPage = false;
    int dataRenderAnswer = 0;
    bool JsonCreatePage(const std::string&, const std::string& id, const std::string&) override {
        calls.push_back("json create " + id);
        return true;
    }
    bool JsonClosePage(const std::string& id) override {
        calls.push_back("json close " + id);
        return jsonHasPage;
    }
    void DataRenderCreatePage(const std::string& strategy, const std::string& id, const std::string&,
                              const std::string&, const std::string&, const std::string&, const std::string&) override {
        calls.push_back("data create " + strategy + " " + id);
    }
    int DataRenderDestroyPage(const std::string& id) override {
        calls.push_back("data destroy " + id);
        return dataRenderAnswer;
    }
};

// A script side in which only CreateInstance and DestroyInstance do anything. They write to a
// vector owned by the caller, which must outlive this object, and their answers 5 and 7 let a test
// tell a script result from the 1 of the other routes.
struct CountingScriptSide : ScriptSide {
    std::vector<std::string>* calls;
    explicit CountingScriptSide(std::vector<std::string>* c) : calls(c) {}
    int InitFramework(const char*, const PairList&) override { return 0; }
    int InitAppFramework(const char*, const char*, const PairList&) override { return 0; }
    int CreateAppContext(const char*, const char*) override { return 0; }
    std::unique_ptr<VellJSResult> ExecJSOnAppWithResult(const char*, const char*) override { return nullptr; }
    int CallJSOnAppContext(const char*, const char*, const PairList&) override { return 0; }
    int DestroyAppContext(const char*) override { return 0; }
    int ExecJsService(const char*) override { return 0; }
    int ExecTimeCallback(const char*) override { return 0; }
    int ExecJS(const char*, const char*, const char*, const PairList&) override { return 0; }
    std::unique_ptr<VellJSResult> ExecJSWithResult(const char*, const char*, const char*, const PairList&) override {
        return nullptr;
    }
    int ExecJSWithCallback(const char*, const char*, const char*, const PairList&, int64_t) override { return 0; }
    int CreateInstance(const char* id, const char*, const char*, const char*, const char*, const char*, const PairList&,
                       const char*) override {
        calls->push_back(std::string("script create ") + id);
        return 5;
    }
    std::unique_ptr<VellJSResult> ExecJSOnInstance(const char*, const char*, int) override { return nullptr; }
    int DestroyInstance(const char* id) override {
        calls->push_back(std::string("script destroy ") + id);
        return 7;
    }
    int UpdateGlobalConfig(const char*) override { return 0; }
    int UpdateInitFrameworkParams(const char*, const char*, const char*) override { return 0; }
    void SetLogType(int, bool) override {}
    int64_t JsAction(int64_t, int, const char*) override { return 0; }
};

TEST_F(CoreSides, InstancesRouteByRenderStrategy) {
    RecordingRouting routing;
    InstanceRouting::Install(&routing);
    // The script side writes into the routing's own list, so one sequence shows the order of calls
    // across all the routes.
    ScriptBridge bridge(std::make_unique<CoreSideInScript>(), std::make_unique<CountingScriptSide>(&routing.calls));
    VellCoreManager::Instance().setScriptBridge(&bridge);

    // The last argument chooses the route: "JSON_RENDER" goes to the JSON renderer, "plugin" to
    // data render, and an empty strategy to the script side, whose own answer 5 is returned.
    EXPECT_EQ(platform.CreateInstance("1", "f", "{}", "", "", "", {}, "JSON_RENDER"), 1);
    EXPECT_EQ(platform.CreateInstance("3", "f", "src", "", "", "", {}, "plugin"), 1);
    EXPECT_EQ(platform.CreateInstance("5", "f", "src", "", "", "", {}, ""), 5);
    // A destroy has no strategy to go by, so it asks the JSON renderer, then data render, then the
    // script side. Neither of the first two owns "9", so the script side's 7 comes back.
    EXPECT_EQ(platform.DestroyInstance("9"), 7);
    // With data render claiming the page the script side is not asked, and with the JSON renderer
    // claiming it data render is not asked either. The list below ends with that single "json
    // close 1".
    routing.dataRenderAnswer = 1;
    EXPECT_EQ(platform.DestroyInstance("3"), 1);
    routing.jsonHasPage = true;
    EXPECT_EQ(platform.DestroyInstance("1"), 1);
    EXPECT_EQ(routing.calls, (std::vector<std::string>{"json create 1", "data create plugin 3", "script create 5",
                                                       "json close 9", "data destroy 9", "script destroy 9",
                                                       "json close 3", "data destroy 3", "json close 1"}));

    // The manager and the routing hold plain pointers to locals of this test, so both are taken
    // out before it returns. The checks are EXPECTs, which do not leave the test early, so this
    // code is reached even after a failure.
    VellCoreManager::Instance().setScriptBridge(nullptr);
    // Both answers go back to "not mine"; otherwise the destroy below would stop before it got to
    // the absent script side.
    routing.jsonHasPage = false;
    routing.dataRenderAnswer = 0;
    EXPECT_EQ(platform.DestroyInstance("11"), 1) << "without a script side";
    // With no script side a create answers 0, while the destroy above answers 1.
    EXPECT_EQ(platform.CreateInstance("13", "f", "src", "", "", "", {}, ""), 0);
    InstanceRouting::Install(nullptr);
}

TEST(CoreSideHelpers, CreateFinishTextAndBase64) {
    const char* compact = "[{\"module\":\"dom\",\"method\":\"createFinish\",\"args\":[]}]";
    EXPECT_EQ(std::string(compact).size(), 52u);
    // The length of the text counts as well as its content: this is the same call as the next one,
    // but without the five spaces, so 52 characters fail where 52 + 5 = 57 pass.
    EXPECT_FALSE(isCallNativeToFinish(compact)) << "52 characters";
    EXPECT_TRUE(isCallNativeToFinish("[{\"module\": \"dom\", \"method\": \"createFinish\", \"args\": []}]"))
        << "the same with five spaces: 57 characters";
    // Each of these is off by one detail: a space before the closing brace, an argument in "args",
    // and a missing closing bracket.
    EXPECT_FALSE(isCallNativeToFinish("[{\"module\": \"dom\", \"method\": \"createFinish\", \"args\": [] }]"));
    EXPECT_FALSE(isCallNativeToFinish("[{\"module\": \"dom\", \"method\": \"createFinish\", \"args\": [1]}]"));
    EXPECT_FALSE(isCallNativeToFinish("[{\"module\": \"dom\", \"method\": \"createFinish\", \"args\": [] }"));
    EXPECT_FALSE(isCallNativeToFinish(nullptr));

    std::string out = "kept";
    // The result replaces the old text and is not appended to it. Seven bytes make two full groups
    // of three, eight characters, and the one byte left over gives two characters and "==", twelve
    // in all.
    EXPECT_TRUE(Base64Encode("hello!?", out));
    EXPECT_EQ(out, "aGVsbG8hPw==");
    EXPECT_TRUE(Base64Decode("aGVsbG8hPw==", out));
    EXPECT_EQ(out, "hello!?");
    out = "kept";
    // "*" is outside the Base64 alphabet. A failed decode leaves the output as it was, so a caller
    // can keep its old value.
    EXPECT_FALSE(Base64Decode("aGVs*G8h", out));
    EXPECT_EQ(out, "kept");
    // Three characters are not a whole group of four, and in the next case the "=" stands before
    // the end.
    EXPECT_FALSE(Base64Decode("aGV", out));
    EXPECT_FALSE(Base64Decode("a=bc", out));
    // Empty input is a success and not an error, and it clears the old text.
    EXPECT_TRUE(Base64Encode("", out));
    EXPECT_EQ(out, "");
}

} // namespace
