// The "context" module from a Vue page on the real engine: what each method sends the page's stage
// context and how its answer reaches the script, the narrowed forwards, the module's own heights, the
// status-bar colour and reloading.
#include "modules/context/VellContextModule.h"

#include "core/page/VellViewController.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/web/WebViewController.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/ui/Application.h"
#include "tests/modules/StageModulesTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace stagetest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Calls the context module by method name from a script and checks both ends of the call: what
// reached the stage context and what type and value the script got back. Most tests put a page
// into a stage page holding context_, script answers per selector or leave them to the worker
// record behind it, and then compare the recorded sends. Sends and log lines pile up, so they are
// cleared right before the call that is judged. Other tests run the module without a stage, on
// real container pages, or with no page at all.
const Value kNil;

// An expected answer pairs the script's type name with the value, so a number that arrives as text
// fails even if it reads the same.
Answer text(const std::string& value) {
    return {"string", Value(value)};
}
Answer number(long long value) {
    return {"number", Value(value)};
}
Answer boolean(bool value) {
    return {"boolean", Value(value)};
}
// What a script gets back from a method that answers no value (nil), or runs later on the main thread.
const Answer kNothing{"undefined", Value()};

class ContextModuleTest : public ModulePageTest {
protected:
    // The page in a stage page whose context is the test's.
    void openStagePage() {
        // The module reaches the stage context through the page's controller, so handing context_
        // to the host is what connects the two.
        auto host = std::make_shared<ZEVBaseViewController>();
        host->setCtx(context_);
        openPage(host);
    }
    Answer context(const std::string& method, std::vector<Value> args = {}) {
        return call("context", method, std::move(args));
    }
    // Whether a line the module or the stage context wrote holds the text (the engine's own debug lines
    // name every call with its arguments).
    bool moduleLogged(const std::string& text) const {
        for (const std::string& line : logLines()) {
            // Lines are told apart by the source file name they carry. If either file is renamed,
            // its lines no longer match, and checks that something was not logged would pass
            // without looking at them.
            const bool ours = line.find("VellContextModule.cpp:") != std::string::npos ||
                              line.find("ZEVContext.cpp:") != std::string::npos;
            if (ours && line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // The name may contain folders, so the parents are created first. The temporary stream closes
    // at the end of its statement, which puts the text on disk before the path is returned.
    std::string file(const std::string& name, const std::string& text = "file") {
        const fs::path path = home_ / "pages" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.string();
    }
};

struct Forward {
    const char* method;
    std::vector<Value> args;
    // What reaches the stage context, and what it answers there.
    const char* selector;
    // Set as the answer for exactly this selector; nil for methods that give nothing back.
    Value scripted;
    Answer expected;
};

TEST_F(ContextModuleTest, EachForwardSendsItsOwnSelectorWithTheArgumentsUnchangedAndAnswersInItsKind) {
    openStagePage();
    // getMappedFileUrl forwards only a path that a page may read, so its row needs a real file
    // under the home folder.
    const std::string mapped = file("mapped.txt");
    // 2^32 − 1 read as a 32-bit answer is −1; 2^40 keeps its width.
    const Value wide32(4294967295LL);
    // Read as 32 bits this would be 0, since its low half is empty, so a method that narrows by
    // mistake is caught.
    const Value wide64(1LL << 40);
    // Rows with wide32 pin the methods that answer in 32 bits, rows with wide64 those that keep
    // 64. Arguments go in with different types, such as the number 5 for getParam, because the
    // module must pass them on unconverted. getExtra is sent under the plain selector "extra".
    const Forward forwards[] = {
        {"getParam", {Value(5)}, "getParam:", Value("p"), text("p")},
        {"getParam", {Value::dictionary({{"a", "b"}})}, "getParam:", Value("m"), text("m")},
        {"navigationGetCurrent", {}, "navigationGetCurrent", Value("main.home"), text("main.home")},
        {"secureGetString", {Value("k")}, "secureGetString:", Value("s"), text("s")},
        {"secureSetString", {Value("k"), Value("v")}, "secureSetString:value:", kNil, kNothing},
        {"clearData", {}, "clearData", kNil, kNothing},
        {"clearCache", {}, "clearCache", Value(true), boolean(true)},
        {"getUserGroup", {}, "getUserGroup", Value("g1,g2"), text("g1,g2")},
        {"secureGetSm4", {Value("k")}, "secureGetSm4:", Value("s4"), text("s4")},
        {"secureSetSm4", {Value("k"), Value("v")}, "secureSetSm4:value:", kNil, kNothing},
        {"sessionGetString", {Value("k")}, "sessionGetString:", Value("sv"), text("sv")},
        {"sessionSetString", {Value("k"), Value(7)}, "sessionSetString:value:", kNil, kNothing},
        {"setToken", {Value("t")}, "setToken:", wide32, number(-1)},
        {"clearToken", {}, "clearToken", kNil, kNothing},
        {"checkToken", {}, "checkToken", wide32, number(-1)},
        {"getTokenClaimString", {Value("uid")}, "getTokenClaimString:", Value("c"), text("c")},
        {"getTimestamp", {}, "getTimestamp", Value("1700000000"), text("1700000000")},
        {"setTimestamp", {Value(1700000000)}, "setTimestamp:", kNil, kNothing},
        {"envGet", {Value("OSType")}, "envGet:", Value("iOS"), text("iOS")},
        {"getMappedFileUrl",
         {Value(mapped)},
         "getMappedFileUrl:",
         Value("http://127.0.0.1:1/f"),
         text("http://127.0.0.1:1/f")},
        {"getMappedUrl",
         {Value("./a.js")},
         "getMappedUrl:",
         Value("http://127.0.0.1:2/a.js"),
         text("http://127.0.0.1:2/a.js")},
        {"handleQRCode", {Value("qr")}, "handleQRCode:", wide32, number(-1)},
        {"hashSHA256", {Value("abc")}, "hashSHA256:", Value("ba78"), text("ba78")},
        {"deviceSignature", {}, "deviceSignature", Value("d5"), text("d5")},
        {"getTokenClaimKeys", {}, "getTokenClaimKeys", Value("uid,exp"), text("uid,exp")},
        {"refreshRepo", {Value("")}, "refreshRepo:", wide64, number(1LL << 40)},
        {"isStageAvailable", {Value("main.home")}, "isStageAvailable:", wide64, number(1LL << 40)},
        {"getEnvKeys", {}, "getEnvKeys", Value("sit,uat"), text("sit,uat")},
        {"getRegistryString", {Value("env")}, "getRegistryString:", Value("r"), text("r")},
        {"proxyGetAddress", {}, "proxyGetAddress", Value("127.0.0.1:3"), text("127.0.0.1:3")},
        {"proxyGetHost", {}, "proxyGetHost", Value("127.0.0.1"), text("127.0.0.1")},
        {"proxyGetPort", {}, "proxyGetPort", wide64, number(1LL << 40)},
        {"refreshCentral", {}, "refreshCentral", wide64, number(1LL << 40)},
        {"handleGray", {Value("bob")}, "handleGray:", wide64, number(1LL << 40)},
        {"finishWithReturnValue", {Value("rv")}, "finishWithReturnValue:", kNil, kNothing},
        {"getReturnValue", {}, "getReturnValue", Value("rv"), text("rv")},
        {"getExtra", {}, "extra", Value("x"), text("x")},
        // Asynchronous: nothing comes back to the script.
        {"next", {}, "next", kNil, kNothing},
        {"finish", {}, "finish", kNil, kNothing},
        {"finishTo", {Value("main.home")}, "finishTo:", kNil, kNothing},
        {"launchStage", {Value("main.about")}, "launchStage:", kNil, kNothing},
        {"replaceStage", {Value("https://example.test/")}, "replaceStage:", kNil, kNothing},
        {"shutdown", {}, "shutdown", kNil, kNothing},
    };
    for (const Forward& f : forwards) {
        SCOPED_TRACE(f.method);
        // Only the selector under test has an answer, so a value expected back cannot come from an
        // answer left by an earlier row.
        context_->clearAnswers();
        context_->answer(f.selector, f.scripted);
        context_->clearSent();
        EXPECT_EQ(context(f.method, f.args), f.expected);
        const std::vector<ScriptedContext::Sent> sent = context_->sent();
        // Exactly one send per call; it also guards the index below.
        ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(context_->selectorsSent());
        EXPECT_EQ(sent[0].selector, f.selector);
        EXPECT_EQ(sent[0].arguments, f.args);
    }

    // switchEnv asks which environments there are, then sends the listed name on.
    context_->clearAnswers();
    // switchEnv checks the name against this list, so without a scripted answer here it would have
    // nothing to accept.
    context_->answer("getEnvKeys", Value("sit,uat"));
    context_->answer("switchEnv:", kNil);
    context_->clearSent();
    EXPECT_EQ(context("switchEnv", {Value("uat")}), kNothing);
    // The order matters: the list has to be asked for before the switch is sent. Stopping here on
    // a mismatch also keeps the index 1 below valid.
    ASSERT_EQ(context_->selectorsSent(), (std::vector<std::string>{"getEnvKeys", "switchEnv:"}));
    EXPECT_EQ(context_->sent()[1].arguments, std::vector<Value>{Value("uat")});

    // The router's stage stack goes to the log only; a crash reporter's customer is not kept.
    context_->clearSent();
    log_->clear();
    EXPECT_EQ(context("getCurrentStageStack"), kNothing);
    EXPECT_EQ(context("crashReporterBindCustomer", {Value("c-1")}), kNothing);
    EXPECT_TRUE(logged("StageStack:"));
    EXPECT_TRUE(context_->sent().empty());
}

TEST_F(ContextModuleTest, TheWorkerSeesArgumentsThatAreNoTextAsTheirDescription) {
    // The stage context turns what is no text into its description before the worker sees it.
    const Value map = Value::dictionary({{"a", "b"}});
    // The parameters are keyed by text. The number 5 has to be looked up as "5" and the dictionary
    // under its description, although the module itself passes both on as they are.
    context_->rawContext()->Params["5"] = "five";
    context_->rawContext()->Params[map.description()] = "by description";
    openStagePage();
    EXPECT_EQ(context("getParam", {Value(5)}), text("five"));
    EXPECT_EQ(context("getParam", {map}), text("by description"));
    EXPECT_EQ(context("getParam", {Value("x-title")}), text("首页"));
    // With a stage, a missing parameter comes back as empty text. Without one the same method
    // answers undefined, as the next test shows.
    EXPECT_EQ(context("getParam", {Value("x-none")}), text(""));
    EXPECT_EQ(context("getExtra"), text("stage-extra"));
    // The worker record's session, through the page.
    EXPECT_EQ(context("sessionSetString", {Value("k"), Value(12)}), kNothing);
    // Stored as the number 12, read back as text.
    EXPECT_EQ(context("sessionGetString", {Value("k")}), text("12"));
}

TEST_F(ContextModuleTest, WithoutAStagePageEveryMethodAnswersTheEmptyAnswerOfItsKind) {
    struct Empty {
        const char* method;
        std::vector<Value> args;
        Answer expected;
    };
    // Text methods and methods without a result give undefined, integers 0 and booleans false. The
    // file path row gives undefined rather than the empty text of a refused path, so the missing
    // stage decides before the path is looked at.
    const Empty empties[] = {
        {"getParam", {Value("x-title")}, kNothing},
        {"sessionGetString", {Value("k")}, kNothing},
        {"getExtra", {}, kNothing},
        {"getMappedFileUrl", {Value("/etc/hostname")}, kNothing},
        {"secureSetString", {Value("__Env"), Value("x")}, kNothing},
        {"setToken", {Value("t")}, number(0)},
        {"checkToken", {}, number(0)},
        {"proxyGetPort", {}, number(0)},
        {"handleGray", {Value("bob")}, number(0)},
        {"clearCache", {}, boolean(false)},
    };
    // No controller at all, and a controller that is no stage page.
    const std::shared_ptr<platform::ViewController> hosts[] = {nullptr, std::make_shared<platform::ViewController>()};
    for (const auto& host : hosts) {
        SCOPED_TRACE(host ? "plain controller" : "no controller");
        openPage(host);
        for (const Empty& e : empties) {
            SCOPED_TRACE(e.method);
            EXPECT_EQ(context(e.method, e.args), e.expected);
        }
        // These have no answer to compare; what counts is that they run without a stage and give
        // the script nothing.
        for (const char* method : {"next", "finish", "switchEnv", "reload", "statusBarDarkFont"}) {
            EXPECT_EQ(context(method, {Value("no")}), kNothing) << method;
        }
        // The heights need no stage.
        EXPECT_EQ(context("getTabbarHeight").value, Value::dictionary({{"tab_bar_height", 166}}));
    }
    // context_ exists all along but is attached to no host, so a send here would mean that the
    // module found a stage by some other way than its page.
    EXPECT_TRUE(context_->sent().empty());
}

TEST_F(ContextModuleTest, PagesReadTheWorkersOwnSecureKeysButSetOnlyTheirs) {
    openStagePage();
    // Keys the worker keeps for itself. Writing one through secureSetString is refused before
    // anything is sent.
    for (const char* key : {"__Env", "__RebuildCache", "worker_uid", "worker_newcentral", "x-norbitAppVersion",
                            "main-assetOfflineBundleVersion"}) {
        SCOPED_TRACE(key);
        context_->clearSent();
        log_->clear();
        EXPECT_EQ(context("secureSetString", {Value(key), Value("page-secret")}), kNothing);
        EXPECT_TRUE(context_->sent().empty());
        EXPECT_TRUE(logged(std::string("the secure key ") + key + " is kept by the worker")) << key;
        // The refusal is logged with the key but must not show the value that came with it.
        EXPECT_FALSE(moduleLogged("page-secret"));
        // Reading it, and keeping it in the other store, pass.
        EXPECT_EQ(context("secureGetString", {Value(key)}), text(""));
        EXPECT_EQ(context("secureSetSm4", {Value(key), Value("v")}), kNothing);
        // Exactly the read and the write to the other store went out, in that order; the block
        // covers one method, not the key as such.
        EXPECT_EQ(context_->selectorsSent(), (std::vector<std::string>{"secureGetString:", "secureSetSm4:value:"}));
    }
    context_->clearSent();
    // An ordinary key goes through, which shows that the refusal depends on the key.
    EXPECT_EQ(context("secureSetString", {Value("page_key"), Value("v")}), kNothing);
    EXPECT_EQ(context_->selectorsSent(), std::vector<std::string>{"secureSetString:value:"});
}

TEST_F(ContextModuleTest, OnlyAnOfferedEnvironmentIsSwitchedTo) {
    openStagePage();
    context_->answer("getEnvKeys", Value("sit,uat"));
    context_->answer("switchEnv:", kNil);
    // The refused names are chosen against a plain substring search: "ua", the empty text and
    // "sit,uat" all occur in the offered list, yet none of them is one of its entries.
    struct Case {
        Value name;
        bool switched;
    } cases[] = {
        {Value("uat"), true}, {Value("sit"), true},   {Value("ua"), false},
        {Value(""), false},   {Value("prod"), false}, {Value("sit,uat"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.description());
        context_->clearSent();
        log_->clear();
        context("switchEnv", {c.name});
        // Each case asks for the list first, so there is a last send to look at. For a refused
        // name it is still "getEnvKeys".
        EXPECT_EQ(context_->selectorsSent().back() == "switchEnv:", c.switched);
        EXPECT_EQ(logged("is none of the environments offered"), !c.switched);
    }
}

TEST_F(ContextModuleTest, OnlyFilesThePageEngineMayReadAreMapped) {
    openStagePage();
    context_->answer("getMappedFileUrl:", Value("http://127.0.0.1:1/mapped"));
    const std::string inside = file("maps/inside.txt");
    // A folder outside the page's home, holding a file that exists, so refusing it cannot be put
    // down to a missing file.
    zevtest::TempDir elsewhere("zev-modules-outside");
    const fs::path outside = elsewhere / "outside.txt";
    std::ofstream(outside) << "private";
    // The link lies in a readable folder but points out of it. It is refused, so the link's target
    // counts and not the place of the link.
    fs::create_symlink(outside, home_ / "pages/maps/link.txt");
    // Paths are judged after ".." is resolved. The row that climbs two folders and comes back to
    // inside.txt is mapped, while the one that climbs three leaves the home folder and is refused.
    struct Case {
        std::string path;
        bool mapped;
    } cases[] = {
        {inside, true},
        {outside.string(), false},
        {(home_ / "pages/maps/link.txt").string(), false},
        {(home_ / "pages/maps/../../pages/maps/inside.txt").string(), true},
        {(home_ / "pages/maps/../../../zev-modules-outside").string(), false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        context_->clearSent();
        log_->clear();
        const Answer got = context("getMappedFileUrl", {Value(c.path)});
        // A refused path gives empty text, sends nothing and is logged. A mapped one gives the
        // scripted address, after a single send and without that log line.
        EXPECT_EQ(got, text(c.mapped ? "http://127.0.0.1:1/mapped" : ""));
        EXPECT_EQ(context_->sent().size(), c.mapped ? 1u : 0u);
        EXPECT_EQ(logged("is no file a page may read"), !c.mapped);
    }
}

TEST_F(ContextModuleTest, HandleGrayIsOneSendWhoseAnswerIsLoggedAndReturned) {
    openStagePage();
    // The worker record: 0 for an empty user id, 1 when a check starts.
    struct Case {
        const char* userId;
        long long answer;
    } cases[] = {{"", 0}, {"bob", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId);
        context_->clearSent();
        log_->clear();
        // No answer is scripted here, so the number comes from the worker record and not from the
        // test.
        EXPECT_EQ(context("handleGray", {Value(c.userId)}), number(c.answer));
        EXPECT_EQ(context_->selectorsSent(), std::vector<std::string>{"handleGray:"});
        // The number in the log is the one the script received, so both come from the same send.
        EXPECT_TRUE(logged("handleGray-:" + std::to_string(c.answer)));
    }
}

// One screen with the page width set on it and the results expected there. Width and height are
// given as the screen stands, so a turned screen has them swapped.
struct ScreenCase {
    double width, height;
    // The page's width in points (its scale is width / 750).
    double pageWidth;
    double tabBar;
    bool island;
};

TEST_F(ContextModuleTest, TheTabBarHeightAndTheIslandFollowTheScreenAndThePagesScale) {
    openStagePage();
    // The height is a base of 166 on notched screens or 98 on the others, times 2, times the
    // page's scale. At a width of 390 that is 166 * 2 * 390 / 750 = 172.64, and at 375 the scale
    // is one half and 166 remains. The notched 390 by 844 screen has no island, so the two are
    // separate questions.
    const ScreenCase screens[] = {
        {390, 844, 390, 172.64, false},
        // Turned: the same notched size, the page keeps its scale.
        {844, 390, 390, 172.64, false},
        {320, 568, 320, 98 * 2 * 320.0 / 750, false},
        {375, 812, 375, 166, false},
        {414, 736, 414, 98 * 2 * 414.0 / 750, false},
        {393, 852, 393, 166 * 2 * 393.0 / 750, true},
        {852, 393, 393, 166 * 2 * 393.0 / 750, true},
        {430, 932, 430, 166 * 2 * 430.0 / 750, true},
    };
    for (const ScreenCase& s : screens) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        platform::Screen::main().setBounds({s.width, s.height});
        // The page width is set apart from the screen. On a turned screen it stays at the short
        // side, and a height worked out from the screen's width would come out too large.
        instance_->setPageRequiredWidth(s.pageWidth, s.height);
        const Answer tab = context("getTabbarHeight");
        EXPECT_EQ(tab.type, "object");
        EXPECT_NEAR(tab.value["tab_bar_height"].doubleValue(), s.tabBar, 1e-9);
        EXPECT_EQ(context("isDynamicIsland"), boolean(s.island));
    }
}

TEST_F(ContextModuleTest, TheStatusBarHeightIsTheFirstWindowsTopInsetInPageUnits) {
    openStagePage();
    struct Case {
        double inset;
        double pageWidth;
        // Four times the inset times the page's scale: 44 at 375 gives 44 * 4 * 375 / 750 = 88. An
        // inset of 0 counts as 20 and gives 40.
        double height;
    } cases[] = {
        {44, 375, 88},
        {44, 414, 97.152},
        {47, 390, 4 * 47 * 390.0 / 750},
        {0, 375, 40}, // no inset counts as a 20-point bar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inset << " at " << c.pageWidth);
        window_->setSafeAreaInsets({c.inset, 0, 0, 0});
        instance_->setPageRequiredWidth(c.pageWidth, 812);
        log_->clear();
        const Answer info = context("getDeviceInfo");
        EXPECT_EQ(info.type, "object");
        EXPECT_NEAR(info.value["status_bar_height"].doubleValue(), c.height, 1e-4);
        char line[64];
        // The log holds the bar in points before any scaling, printed with six decimals, so 44
        // appears as 44.000000 at either page width.
        std::snprintf(line, sizeof line, "statusBarHeight:%f", c.inset == 0 ? 20.0 : c.inset);
        EXPECT_TRUE(logged(line)) << line;
    }
    // Before system 13 the status bar's own frame counts.
    platform::Device::current().setSystemVersion("12.4");
    window_->setSafeAreaInsets({0, 0, 0, 0});
    platform::Application::shared().setStatusBarHidden(true);
    instance_->setPageRequiredWidth(375, 812);
    EXPECT_EQ(context("getDeviceInfo").value, Value::dictionary({{"status_bar_height", 0}}));
}

TEST_F(ContextModuleTest, AMainQueueHeldPastASecondGivesTheDefaultBarAndSaysSo) {
    openStagePage();
    // With this inset a normal read would give 88, which keeps it apart from the default of 40
    // expected below.
    window_->setSafeAreaInsets({44, 0, 0, 0});
    instance_->setPageRequiredWidth(375, 812);
    // The main thread is this test's: while it runs no main-loop work, the main queue is held. The page's
    // call waits on the bridge thread for the main queue's read until the clock has moved past a second.
    Value params = Value::dictionary({{"tag", "held"},
                                      {"module", "context"},
                                      {"method", "getDeviceInfo"},
                                      {"args", Value::array()},
                                      {"callback", false}});
    // Fired directly, because context() returns only when the answer is in, and waiting for it
    // would run the main loop that has to stand still here.
    VLBridgeManagerInterface::shared()->fireEvent(instance_->instanceId(), "_root", "call", params, Value());
    auto& activity = platform::ThreadActivity::shared();
    // The condition is never true, so the wait can end only by the other threads coming to rest,
    // and the call is then known to be blocked.
    ASSERT_TRUE(activity.waitIdle([] { return false; }));
    EXPECT_TRUE(probeNotesTagged("held").empty()) << "the call did not wait for the main queue";
    // Together with the 0.002 below this brackets the limit: still waiting at 0.999 s, given up at
    // 1.001 s.
    time_.clock().advanceBy(0.999);
    ASSERT_TRUE(activity.waitIdle([] { return false; }));
    EXPECT_TRUE(probeNotesTagged("held").empty()) << "the call gave up before a second";
    time_.clock().advanceBy(0.002);
    ASSERT_TRUE(activity.waitIdle([] { return !probeNotesTagged("held").empty(); }));
    ASSERT_EQ(probeNotesTagged("held").size(), 1u);
    // The 20-point default at a scale of one half: 20 * 4 * 375 / 750 = 40. The real inset of 44
    // plays no part.
    EXPECT_EQ(probeNotesTagged("held")[0], R"({"type":"object","value":{"status_bar_height":40}})");
    EXPECT_TRUE(logged("the main queue did not read the status bar within 1 s"));
    // The late read finds nobody waiting.
    flush();
    // 44 * 4 * 375 / 750 = 88. The next call makes its own read and does not keep the default from
    // the one that timed out.
    EXPECT_EQ(context("getDeviceInfo").value, Value::dictionary({{"status_bar_height", 88}}));
}

TEST_F(ContextModuleTest, AModuleWhosePageIsGoneAnswersZeroHeightsAndNoStage) {
    // Built directly, the module belongs to no page, which stands for a page that is already gone.
    // Without a page there is no scale, so both heights come out as 0.
    VellContextModule module;
    EXPECT_EQ(module.stageContext(), nullptr);
    EXPECT_EQ(module.getTabbarHeight(), Value::dictionary({{"tab_bar_height", 0}}));
    // On the main thread the bar is read at once.
    EXPECT_EQ(module.getDeviceInfo(), Value::dictionary({{"status_bar_height", 0}}));
    EXPECT_EQ(module.getParam(Value("x-title")), kNil);
    EXPECT_EQ(module.refreshRepo(Value("")), 0);
    // Neither returns anything, so the check is that they come back without a page to act on.
    module.reload();
    module.statusBarDarkFont("yes");
}

// Adds nothing to its base on purpose. It tells a test for the exact class from one that accepts
// subclasses.
class StyledVellPage : public VellViewController {};

TEST_F(ContextModuleTest, StatusBarDarkFontReachesOnlyTheContainerPagesThemselves) {
    // The stage asks for dark text; the page's own flag then decides.
    context_->rawContext()->Params["x-statusBarDarkFont"] = "yes";
    using Style = platform::ViewController::StatusBarStyle;
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ZEVBaseViewController>()> make;
        bool reached;
    } cases[] = {
        {"VellViewController", [this] { return showContainer<VellViewController>(""); }, true},
        {"WebViewController", [this] { return showContainer<WebViewController>(""); }, true},
        {"a subclass", [this] { return showContainer<StyledVellPage>(""); }, false},
        {"ZEVBaseViewController", [this] { return showContainer<ZEVBaseViewController>(""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ZEVBaseViewController> page = c.make();
        openPage(page);
        platform::Application::shared().updateStatusBarAppearance();
        // Fixes the starting point: dark text from the stage. Only then can a different style
        // below be put down to the call.
        ASSERT_EQ(platform::Application::shared().statusBarStyle(), Style::DarkContent);
        context("statusBarDarkFont", {Value("yes")});
        // The flag stays unset on pages that the call does not reach, and they keep the dark
        // style. A reached page changes to Default for "yes" and to LightContent for "no", so the
        // three states cannot be mistaken for one another.
        EXPECT_EQ(page->statusBarDarkFont(), c.reached ? std::optional<std::string>("yes") : std::nullopt);
        // The update was asked for at once: the recorded style is the flag's.
        EXPECT_EQ(platform::Application::shared().statusBarStyle(), c.reached ? Style::Default : Style::DarkContent);
        if (c.reached) {
            context("statusBarDarkFont", {Value("no")});
            EXPECT_EQ(platform::Application::shared().statusBarStyle(), Style::LightContent);
        }
    }
}

TEST_F(ContextModuleTest, ReloadRendersTheContainersPageAgain) {
    const std::string url = writePage("stage.js", pageScript("stage"));
    std::shared_ptr<VellViewController> page = showContainer(url);
    ASSERT_TRUE(pumpUntil([] { return probeNotesTagged("ready").size() == 1; }, 30));
    // Holding the old instance keeps it alive across the reload, so the new one cannot get the
    // same address and the comparison below means something.
    const std::shared_ptr<VellPageInstance> first = page->instance();
    // The page was rendered by the container and not by openPage, so it needs a driver for its own
    // instance id.
    PageDriver driver = driverFor(first->instanceId());
    EXPECT_EQ(driver.call("context", "reload"), kNothing);
    ASSERT_TRUE(pumpUntil([] { return probeNotesTagged("ready").size() == 2; }, 30));
    EXPECT_NE(page->instance(), first);
    EXPECT_EQ(probeNotesTagged("ready"), (std::vector<std::string>{"stage", "stage"}));
    flush();
    // Running the remaining work brings no third note: one reload renders the page once.
    EXPECT_EQ(probeNotesTagged("ready").size(), 2u);
}

TEST_F(ContextModuleTest, ReloadFromAnEmbedsPageRendersItsContainerAgain) {
    // The embedded page's controller is its container's: its reload renders the whole page again, the
    // embed and its page with it. The embedded page reloads only on its stage's first visit.
    const std::string nested = writePage("nested.js", nestedReloadingPageScript());
    std::shared_ptr<VellViewController> page = showContainer(writePage("outer.js", embeddingPageScript(nested)));
    ASSERT_TRUE(pumpUntil([] { return probeNotesTagged("ready").size() == 4; }, 30));
    // Lets leftover work run, so that a further round of reloading would show up as extra notes.
    flush();
    EXPECT_EQ(probeNotesTagged("ready"), (std::vector<std::string>{"outer", "nested", "outer", "nested"}));
    // The mark sits in the worker's session, which outlives the pages. The second nested page
    // finds it there and does not reload, otherwise the rendering would never end.
    EXPECT_EQ(worker_->SessionGetString("reloaded"), "yes");
}

TEST_F(ContextModuleTest, NoSecretOfTheStageReachesTheModulesLog) {
    openStagePage();
    // Values only the stage may know, through every method that carries one.
    const char* secret = "S3cret-7x";
    context("secureSetString", {Value("k"), Value(secret)});
    // A refused key, so that the line written about the refusal is among those searched below.
    context("secureSetString", {Value("__Env"), Value(secret)});
    context("secureSetSm4", {Value("k"), Value(secret)});
    context("sessionSetString", {Value("k"), Value(secret)});
    // The secret really was stored and came back to the script, so its absence from the log is not
    // due to calls that did nothing.
    EXPECT_EQ(context("sessionGetString", {Value("k")}), text(secret));
    // Shaped like a token in three parts, with the secret as the first.
    context("setToken", {Value(std::string(secret) + ".payload.sig")});
    context("getTokenClaimString", {Value("uid")});
    context("finishWithReturnValue", {Value(secret)});
    context("getReturnValue");
    // Proves that the filter finds the module's lines at all. Without it the check below could
    // pass on an empty log.
    EXPECT_TRUE(moduleLogged("the secure key __Env is kept by the worker"));
    // Searches for the start of the secret only, so a shortened copy would be found too.
    EXPECT_FALSE(moduleLogged("S3cret"));
}

} // namespace
} // namespace stagetest
