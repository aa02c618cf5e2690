// JSON pages, reactor pages, the data-render bridge and its conversions, the bundle download callback
// and the core's JSON text form.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/base/CoreLog.h"
#include "engine/core/base/Utf.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/CoreSideInPlatform.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/json/JsonRenderManager.h"
#include "engine/core/json/JsonText.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/core/skiel/ModuleResultText.h"
#include "engine/core/skiel/ReactorPage.h"
#include "engine/core/skiel/SkielBridge.h"
#include "engine/core/skiel/SkielExt.h"
#include "engine/core/skiel/SkielRenderObject.h"
#include "engine/core/skiel/VellCoreHandler.h"
#include "tests/engine-core/RecordingPlatformSide.h"

namespace {

using namespace VellCore;
using Calls = std::vector<std::string>;

// Keeps each log message as "file:line text" and drops the first two arguments. The tests compare
// these strings, so the file name and number that the code passes to the log are part of what is
// checked.
struct MessageSink : vell::base::LogBase {
    std::vector<std::string> messages;
    bool log(int32_t, const char*, const char* file, unsigned long line, const char* message) override {
        messages.push_back(std::string(file) + ":" + std::to_string(line) + " " + message);
        return true;
    }
};

// Fixture for tests that create pages through the shared managers. It routes platform calls and
// log messages into lists, and clears the managers afterwards, because their pages would otherwise
// carry over into the next test.
class JsonPages : public testing::Test {
protected:
    JsonPages() {
        // Style widths depend on the device width: with 375 here, a style width of 750 comes out
        // as 375.
        VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
        vell::base::LogImplement::getLog().setSink(&sink);
    }
    ~JsonPages() override {
        // The log was given a pointer to a member of this fixture, so it is detached first; the
        // resets that follow then cannot write to the sink.
        vell::base::LogImplement::getLog().setSink(nullptr);
        JsonRenderManager::GetInstance().resetForTesting();
        RenderManager::GetInstance().resetForTesting();
        SkielBridge::GetInstance().resetForTesting();
        VLCoreEnvironment::getInstance().resetForTesting();
    }
    std::vector<std::string>& calls() { return installed.side().calls; }
    // Null can mean either that the page is unknown or that it has no such ref. Tests that need to
    // tell them apart check the page first.
    RenderObject* object(const std::string& pageId, const std::string& ref) {
        RenderPageBase* page = RenderManager::GetInstance().GetPage(pageId);
        return page != nullptr ? page->GetRenderObject(ref) : nullptr;
    }

    MessageSink sink;
    zevtest::InstalledPlatformSide installed;
    CoreSideInPlatform platform;
};

TEST_F(JsonPages, ActionStreamOfASmallPage) {
    const std::string text = R"({"type":"div","ref":"r1","style":{"width":750,"flex":true},
        "children":[{"type":"text","ref":"t1","attr":{"value":"hi","data":{"k":[1,2]}},"event":["click","click","appear"]},
                    {"type":"div","ref":"d2"}]})";
    // The last argument selects the JSON path; elsewhere in this fixture the same position names a
    // data-render handler.
    EXPECT_EQ(platform.CreateInstance("2", "", text, "", "", "", {}, "JSON_RENDER"), 1);
    // Layout lines are left out so that the order of tree commands can be compared without listing
    // frames. Searching backwards from position 0 can match only at the start, which makes rfind a
    // prefix test.
    const Calls tree = [&] {
        Calls out;
        for (const std::string& call : calls()) {
            if (call.rfind("Layout(", 0) != 0) {
                out.push_back(call);
            }
        }
        return out;
    }();
    // Children arrive one by one with index -1, each followed by a vsync, and one more vsync comes
    // before CreateFinish. The width and flex of the root do not appear in its CreateBody line,
    // though the object holds them, as checked below.
    EXPECT_EQ(tree, (Calls{"CreateBody(2, div, r1, {}, {})", "AddElement(2, text, t1, -1, r1, layout)",
                           "TriggerVSync(2)", "AddElement(2, div, d2, -1, r1, layout)", "TriggerVSync(2)",
                           "TriggerVSync(2)", "CreateFinish(2)", "RenderSuccess(2)"}));
    RenderObject* root = object("2", "r1");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->style.styleWidth, 375) << "750.000000 page units";
    EXPECT_EQ(root->style.flex, 1) << "true reads as 1";
    RenderObject* t1 = object("2", "t1");
    // Attributes are held as text, so a nested object is stored in the core's JSON form, with a
    // space after each colon and comma.
    EXPECT_EQ(t1->GetAttr("data"), "{\"k\": [1, 2]}");
    // The events form a set: the repeated "click" is kept once.
    EXPECT_EQ(t1->events, (EventSet{"appear", "click"}));
    EXPECT_EQ(sink.messages.back(), "JsonPage:144 JsonPage::parseJson success");
}

TEST_F(JsonPages, ChildrenOfARefLessChild) {
    // The ref-less child's children name the parent ref "": the first object registered under "" takes
    // them, which is the root when it has no ref, else the ref-less child itself.
    struct Case {
        const char* name;
        const char* text;
        bool underRoot;
    };
    const Case cases[] = {
        {"EmptyRefRoot", R"({"type":"div","children":[{"type":"list","children":[{"type":"text","ref":"g"}]}]})", true},
        {"NamedRoot",
         R"({"type":"div","ref":"root","children":[{"type":"list","children":[{"type":"text","ref":"g"}]}]})", false},
    };
    int id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a page id of its own, 22 and then 24, because a repeated id would not
        // build the second tree.
        const std::string pageId = std::to_string(id += 2);
        JsonRenderManager::GetInstance().CreatePage(c.text, pageId, "JSON_RENDER");
        RenderObject* grandchild = object(pageId, "g");
        ASSERT_NE(grandchild, nullptr);
        // Checking both the root flag and the type tells the two possible parents apart: the root
        // div in the first case and the ref-less list in the second.
        EXPECT_EQ(grandchild->parent_render->is_root_render, c.underRoot);
        EXPECT_EQ(grandchild->parent_render->type, c.underRoot ? "div" : "list");
    }
}

TEST_F(JsonPages, ParseErrorGivesAnEmptyRootAndPagesCloseOnce) {
    JsonRenderManager& json = JsonRenderManager::GetInstance();
    json.CreatePage("{not json", "4", "JSON_RENDER");
    ASSERT_FALSE(sink.messages.empty());
    // Only the start is compared, since the rest of the message is the parser's own error text.
    EXPECT_EQ(sink.messages.front().rfind("JsonPage:142 JsonPage::parseJson ", 0), 0u) << sink.messages.front();
    // The cast is unchecked. It relies on the JSON path creating a RenderPage and not a custom
    // page under this id.
    RenderPage* page = static_cast<RenderPage*>(RenderManager::GetInstance().GetPage("4"));
    ASSERT_NE(page, nullptr);
    // A parse error does not stop the page: it gets a root with an empty type and still ends with
    // RenderSuccess.
    EXPECT_EQ(page->render_root()->type, "");
    EXPECT_EQ(calls().back(), "RenderSuccess(4)");
    EXPECT_TRUE(json.RefreshPage("4", "{}"));
    EXPECT_TRUE(json.ClosePage("4"));
    // The first close forgets the page, so a second close and a later refresh both answer false.
    EXPECT_FALSE(json.ClosePage("4"));
    EXPECT_FALSE(json.RefreshPage("4", "{}"));

    // A repeated id: the render manager keeps the first page and the second tree is not built.
    calls().clear();
    // Closing in the JSON manager did not remove page "4" from the render manager. The id
    // therefore still counts as taken, and no platform call is made.
    json.CreatePage(R"({"type":"div","ref":"x","children":[{"type":"div","ref":"y"}]})", "4", "JSON_RENDER");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(object("4", "y"), nullptr);
}

// Several handlers write into one shared log, each line starting with the handler's name, so a
// test sees both who was asked and in which order. The log is not owned and must outlive the
// handler.
struct RecordingHandler : DataRenderHandler {
    std::vector<std::string>* log;
    std::string name;
    // Returned by DestroyPage and CallSkielTaskFromVell; RefreshPage answers true regardless of
    // it.
    bool answer = false;
    RecordingHandler(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void CreatePage(const std::string& pageId, const std::string& func, const std::string&, size_t, const std::string&,
                    const std::string&, const std::string&, PageCallback) override {
        log->push_back(name + " CreatePage " + pageId + " " + func);
    }
    bool RefreshPage(const std::string& pageId, const std::string& data) override {
        log->push_back(name + " RefreshPage " + pageId + " " + data);
        return true;
    }
    bool DestroyPage(const std::string& pageId) override {
        log->push_back(name + " DestroyPage " + pageId);
        return answer;
    }
    void UpdateComponentData(const std::string& pageId, const std::string& cid, const std::string& json) override {
        log->push_back(name + " UpdateComponentData " + pageId + " " + cid + " " + json);
    }
    bool CallSkielTaskFromVell(const char* pageId, const std::string& task, const std::string&) override {
        // Building a string from a null pointer is undefined, and the tests do pass a null page
        // id, so null is written as "(null)".
        log->push_back(name + " Task " + (pageId != nullptr ? pageId : "(null)") + " " + task);
        return answer;
    }
};

TEST_F(JsonPages, DataRenderHandlersGetTheirPages) {
    std::vector<std::string> log;
    RecordingHandler a(&log, "a"), b(&log, "b"), c(&log, "c");
    SkielBridge& bridge = SkielBridge::GetInstance();
    bridge.set_data_render_handler("a", &a);
    bridge.set_data_render_handler("b", &b);
    bridge.set_data_render_handler("c", &c);

    // The last argument names the handler to use. From here on, calls for page "3" go to b without
    // naming it again.
    EXPECT_EQ(platform.CreateInstance("3", "main", "script", "{}", "", "", {}, "b"), 1);
    // A second creation under the same id does not reach the handler; the only trace is the
    // "ReCreate" message looked up below.
    platform.CreateInstance("3", "again", "script", "{}", "", "", {}, "b");
    EXPECT_TRUE(bridge.RefreshPage("3", "data"));
    bridge.UpdateComponentData("3", "c1", "{}");
    EXPECT_EQ(platform.DestroyInstance("3"), 0 + 1) << "no script side: the fallback answer";
    EXPECT_EQ(bridge.data_render_handler("3"), nullptr) << "forgotten though the handler answered false";
    EXPECT_EQ(log, (std::vector<std::string>{"b CreatePage 3 main", "b RefreshPage 3 data",
                                             "b UpdateComponentData 3 c1 {}", "b DestroyPage 3"}));
    // Searched for anywhere in the list, because other messages may come before or after it.
    EXPECT_NE(std::find(sink.messages.begin(), sink.messages.end(), "skiel_bridge:55 ReCreate Page of InstanceId: 3"),
              sink.messages.end());

    log.clear();
    b.answer = true;
    // With a null page id the handlers are asked in turn until one answers true. Here a says no
    // and b says yes, so c is not asked.
    EXPECT_TRUE(bridge.CallSkielTaskFromVell(nullptr, "t", ""));
    EXPECT_EQ(log, (std::vector<std::string>{"a Task (null) t", "b Task (null) t"})) << "stops at the first yes";
    // With an id the task is not offered around: no page "9" was created, so the answer is false
    // even though b would say yes.
    EXPECT_FALSE(bridge.CallSkielTaskFromVell("9", "t", ""));

    calls().clear();
    // No handler is registered as "custom". Both the creation and the later update are reported to
    // the platform as exceptions.
    platform.CreateInstance("5", "main", "script", "{}", "", "", {}, "custom");
    bridge.UpdateComponentData("5", "c1", "{}");
    EXPECT_EQ(calls(), (Calls{"ReportException(5, CreateInstance, SkielBridge plugin not exist: custom)",
                              "ReportException(5, UpdateComponentData, There is no data_render_handler when "
                              "UpdateComponentData invoked)"}));
}

TEST(ModuleResults, ConversionsByType) {
    auto make = [](int32_t type) {
        ValueWithType v;
        v.type = type;
        return v;
    };
    ValueWithType number = make(ValueWithType::kDouble);
    number.value.doubleValue = 1.5;
    ValueWithType utf16 = make(ValueWithType::kStringUtf16);
    utf16.utf16 = u"a\"b";
    ValueWithType lone = make(ValueWithType::kStringUtf16);
    // The first half of a surrogate pair with no second half cannot be written as UTF-8. It is
    // replaced by U+FFFD, the three bytes expected in the table.
    lone.utf16 = std::u16string(1, char16_t(0xD83D));
    ValueWithType utf8 = make(ValueWithType::kStringUtf8);
    utf8.utf8 = "a\"b";
    // An empty string still gives a pair of quotes, unlike a null value, which gives no text at
    // all.
    ValueWithType emptyUtf8 = make(ValueWithType::kStringUtf8);
    ValueWithType json16 = make(ValueWithType::kJsonUtf16);
    // JSON results are parsed and written again, so the keys come out sorted: "a" moves in front
    // of "b".
    json16.utf16 = u"{\"b\":1,\"a\":[true,null]}";
    ValueWithType json8 = make(ValueWithType::kJsonUtf8);
    json8.utf8 = "[1.25, \"x\"]";
    ValueWithType badJson = make(ValueWithType::kJsonUtf8);
    // Text that does not parse gives an empty result and not the raw text.
    badJson.utf8 = "{oops";
    // Stands for the types that have no conversion here; an integer gives empty text just like a
    // null value.
    ValueWithType other = make(ValueWithType::kInt32);
    struct Case {
        const ValueWithType* value;
        std::string text;
    };
    const Case cases[] = {
        {&number, "1.5"},
        {&utf16, "\"a\\\"b\""},
        {&lone, "\"\xEF\xBF\xBD\""},
        {&utf8, "\"a\\\"b\""},
        {&emptyUtf8, "\"\""},
        {&json16, "{\"a\": [true, null], \"b\": 1}"},
        {&json8, "[1.25, \"x\"]"},
        {&badJson, ""},
        {&other, ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleResultText(c.value, "skiel_bridge", 353, 372), c.text);
    }
    // The two units form one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
    // bytes. The length of 2 counts UTF-16 units, not characters.
    EXPECT_EQ(vell::base::to_utf8(u"\xD83D\xDE00", 2), "\xF0\x9F\x98\x80");
}

TEST(JsonText, TheCoresJsonForm) {
    nlohmann::json value = nlohmann::json::parse(R"({"b": [1, 2.5, "x\ty"], "a": {"z": null, "y": false}})");
    // JSON has no way to write NaN or infinity, so both are expected as null.
    value["n"] = std::nan("");
    value["i"] = std::numeric_limits<double>::infinity();
    // Doubles are written with up to 17 significant digits, which shows the stored value of 0.1,
    // while 2.5 is exact and stays short.
    value["d"] = 0.1;
    EXPECT_EQ(DumpJsonText(value), "{\"a\": {\"y\": false, \"z\": null}, \"b\": [1, 2.5, \"x\\ty\"], "
                                   "\"d\": 0.10000000000000001, \"i\": null, \"n\": null}");
    nlohmann::json parsed;
    std::string error;
    // The nesting limit is inclusive: 200 open brackets still parse, and one more fails with the
    // error text.
    EXPECT_FALSE(ParseJsonText(std::string(201, '[') + std::string(201, ']'), parsed, error));
    EXPECT_EQ(error, "exceeded maximum nesting depth");
    EXPECT_TRUE(ParseJsonText(std::string(200, '[') + std::string(200, ']'), parsed, error));
    // Besides control characters, the line separator U+2028 is escaped as well, although plain
    // JSON would allow it as it is.
    EXPECT_EQ(QuoteJsonString("\x01\xE2\x80\xA8"), "\"\\u0001\\u2028\"");
}

// A script side that does nothing: its methods answer 0 or null, and only CreateInstance keeps a
// record.
struct RecordingScriptSide : ScriptSide {
    std::vector<std::string> creates;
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
    int CreateInstance(const char* id, const char* func, const char* script, const char* opts, const char* initData,
                       const char* extendsApi, const PairList&, const char*) override {
        // Joins six of the arguments with "|", so an empty one shows as two bars next to each
        // other. The pair list and the last argument are not recorded. The pointers must not be
        // null.
        creates.push_back(std::string(id) + "|" + func + "|" + script + "|" + opts + "|" + initData + "|" + extendsApi);
        return 1;
    }
    std::unique_ptr<VellJSResult> ExecJSOnInstance(const char*, const char*, int) override { return nullptr; }
    int DestroyInstance(const char*) override { return 0; }
    int UpdateGlobalConfig(const char*) override { return 0; }
    int UpdateInitFrameworkParams(const char*, const char*, const char*) override { return 0; }
    void SetLogType(int, bool) override {}
    int64_t JsAction(int64_t, int, const char*) override { return 0; }
};

TEST(BundleDownload, CallbackMakesAScriptInstance) {
    auto script = std::make_unique<RecordingScriptSide>();
    // Taken before the move, because the bridge owns the script side from then on. The pointer
    // stays valid for as long as bridge exists, which is the end of this test.
    RecordingScriptSide* side = script.get();
    ScriptBridge bridge(std::make_unique<CoreSideInScript>(), std::move(script));
    VellCoreManager::Instance().setScriptBridge(&bridge);
    // The returned function is run once the bundle has arrived. Its first argument replaces the
    // script text given here, and its second overwrites "bundleType" in the options while other
    // keys such as "x" stay.
    auto exec =
        SkielExt::CreatePageDownloadExec("7", "main", "ignored", 7, R"({"bundleType":"old","x":1})", "init", "api");
    exec("bundle-quor", "Quor");
    // The same function can run again with another type. The api text is passed on for "Quor" but
    // arrives empty for "Vue".
    exec("bundle-vue", "Vue");
    // Options that are not a JSON object are not an error; they are replaced by an object that
    // holds just the bundle type.
    auto broken = SkielExt::CreatePageDownloadExec("8", "main", "", 0, "not an object", "", "api");
    broken("b", "Vue");
    // The manager was given a pointer to a local bridge, so it must be cleared before this test
    // returns.
    VellCoreManager::Instance().setScriptBridge(nullptr);
    EXPECT_EQ(side->creates,
              (std::vector<std::string>{"7|main|bundle-quor|{\"bundleType\": \"Quor\", \"x\": 1}|init|api",
                                        "7|main|bundle-vue|{\"bundleType\": \"Vue\", \"x\": 1}|init|",
                                        "8|main|b|{\"bundleType\": \"Vue\"}||"}));

    std::vector<std::string> answers;
    // No download function has been set in this test yet, so the callback gets two empty texts
    // instead of being left waiting.
    vell::core::network::HttpModule().GetBundleType("7", "content", [&](const std::string& a, const std::string& b) {
        answers.push_back("[" + a + "][" + b + "]");
    });
    // Calls done at once, which is why the answers can be checked without waiting. It supplies
    // only the script; the type "Vue" in the answer is added on the way back.
    vell::core::network::SetBundleDownload(
        [](const std::string& id, const std::string& url, std::function<void(const std::string&)> done) {
            done("script of " + id + " from " + url);
        });
    VellCoreHandler().Send("7", "http://127.0.0.1/b.js",
                           [&](const std::string& a, const std::string& b) { answers.push_back(a + " as " + b); });
    // The download function is global, so it is removed again to keep it from serving later tests.
    vell::core::network::SetBundleDownload({});
    EXPECT_EQ(answers, (std::vector<std::string>{"[][]", "script of 7 from http://127.0.0.1/b.js as Vue"}));
}

TEST_F(JsonPages, ReactorPagesBuildWithAttributesFirst) {
    ReactorPage reactor("30");
    // An empty ref still creates and registers the page, so callers must be ready for a page whose
    // root is null.
    reactor.CreateBody("", "div", {}, {}, {});
    auto* rootless = static_cast<RenderPage*>(RenderManager::GetInstance().GetPage("30"));
    ASSERT_NE(rootless, nullptr);
    EXPECT_EQ(rootless->render_root(), nullptr) << "an empty ref creates no root";
    ReactorPage page("32");
    page.CreateBody("root", "div", {{"width", "750"}}, {}, {"click"});
    page.AddElement("item", "list", {{"width", "300"}}, {{"scrollDirection", "horizontal"}}, {}, "root", 0);
    RenderPage* created = static_cast<RenderPage*>(RenderManager::GetInstance().GetPage("32"));
    ASSERT_NE(created, nullptr);
    // Pages made this way run only the platform layout hooks; the hooks before and after layout
    // are off.
    EXPECT_FALSE(created->run_layout_before_hooks());
    EXPECT_FALSE(created->run_layout_after_hooks());
    EXPECT_TRUE(created->run_layout_platform_hooks());
    RenderObject* item = created->GetRenderObject("item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent_render, created->render_root());
    EXPECT_TRUE(created->render_root()->events.count("click"));
    // Drops the calls made while building, so the exception is the only entry compared.
    calls().clear();
    page.ReportJSException("boom: \"x\"");
    EXPECT_EQ(calls(), (Calls{"ReportException(32, ReactorException, boom: \"x\")"}));
    int ran = 0;
    // The counter is captured by reference and checked on the next line, so the task has to run
    // before the call returns.
    PostTaskOnComponentThread([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);

    SkielRenderObject empty;
    std::unique_ptr<RenderObject> child = std::make_unique<RenderObject>();
    // A refused child gives -1 and stays with the caller: the pointer is passed by reference and
    // must not be emptied on failure.
    EXPECT_EQ(empty.AddRenderObject(0, child), -1);
    EXPECT_NE(child, nullptr);
}

} // namespace
