// The environment every script context gets (Base64, console and native log, the environment object,
// extension calls), its exception reports, the polyfill set and reading a script object's property names,
// all in real JavaScriptCore contexts.

#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/jscore/VLPolyfillSet.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// Scripts run in real JavaScriptCore contexts, and the tests check the text they evaluate to, the
// log lines they write and the exception records they cause. SetUp replaces the shared runtime
// state with recording fakes and then creates the main context, so the order there matters. run()
// evaluates a script and turns its result into text, while reported() and linesWith() read what
// the fakes have collected so far. ScriptExceptionTest builds on this fixture and adds a page,
// whose callback sees exceptions next to the registered handler.
class ScriptEnvironmentTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        VLLog::setLogLevel(VLLogLevelDebug);
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        exceptions_ = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions_);
        // The hook has to be in place before create() below, because the tests use nativeLog, btoa
        // and console in main_ without mounting anything themselves.
        VLJSCoreBridge::setContextEnvironmentHook(
            [](VLJSCoreBridge&, JSGlobalContextRef context) { VLBridgeContext::mountContextEnvironment(context); });
        main_ = VLJSCoreBridge::create();
    }
    void TearDown() override {
        // Pending main loop work is run while the context and the log capture still exist. The
        // reset at the end then keeps the handlers, the hook and the shared bridge from leaking
        // into the next test.
        settle();
        main_.reset();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // The script's result as text.
    std::string run(const std::shared_ptr<VLJSCoreBridge>& bridge, const std::string& script,
                    const std::optional<std::string>& sourceURL = std::nullopt) {
        // A null result becomes "(none)", which keeps a script that gave no value apart from one
        // whose value is the text "undefined".
        JSValueRef result = bridge->executeJavascript(script, sourceURL);
        return result ? VLJSValueConvert::stringOf(bridge->jsContext(), result) : std::string("(none)");
    }
    // Settles the main loop first, so that reports still queued there are counted. The list is
    // cumulative: a second call in the same test returns the earlier records too, which is why
    // later checks expect a size of 2.
    std::vector<std::shared_ptr<VLJSExceptionInfo>> reported() {
        settle();
        return exceptions_->exceptions();
    }
    // The captured lines holding the text.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : log_->lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::RecordingExceptionHandler> exceptions_;
    std::shared_ptr<VLJSCoreBridge> main_;
};

TEST_F(ScriptEnvironmentTest, Base64WorksOnLatin1TextAndAnswersUndefinedOtherwise) {
    // Round trip over the character codes 1 to 255. The comparison happens inside the script, so
    // no binary text has to pass through the conversion to std::string.
    EXPECT_EQ(run(main_, "let s = ''; for (let i = 1; i < 256; i++) s += String.fromCharCode(i); atob(btoa(s)) === s"),
              "true");
    // Characters are encoded as single Latin-1 bytes: the accented letter is the byte E9, which
    // gives "Y2Fm6Q==", where UTF-8 would have given "Y2Fmw6k=". A character above 255 and
    // malformed Base64 both answer undefined instead of throwing. The doubled backslash leaves the
    // escape for the script engine to read.
    const std::pair<const char*, const char*> cases[] = {
        {"btoa('abc')", "YWJj"},
        {"btoa('caf\\u00e9')", "Y2Fm6Q=="},
        {"atob('Y2Fm6Q==') === 'caf\\u00e9'", "true"},
        {"typeof btoa('\\u4e2d')", "undefined"},
        {"typeof atob('not base64!')", "undefined"},
    };
    for (const auto& [script, expected] : cases) {
        EXPECT_EQ(run(main_, script), expected) << script;
    }
}

TEST_F(ScriptEnvironmentTest, ConsoleAndNativeLogWriteOneLineThroughAPlainFormat) {
    auto monitor = std::make_shared<vltest::RecordingAppMonitor>();
    VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(monitor);
    struct Case {
        const char* script;
        const char* line; // null: nothing is written
        const char* level;
    };
    // A last argument such as '__WARN' picks the level and still appears in the line. With 'b',
    // which is no level marker, the level is info and the expected line holds 'b' twice. The '%@
    // %d %s' case proves that script text is not used as a format string: its specifiers must come
    // out unchanged, with the 1 after them.
    const Case cases[] = {
        {"nativeLog('a', '__WARN')", "jsLog: a __WARN ", "[warn]"},
        {"nativeLog('a', 'b')", "jsLog: a b b ", "[info]"},
        {"nativeLog('d', '__DEBUG')", "jsLog: d __DEBUG ", "[debug]"},
        {"console.log('%@ %d %s', 1)", "jsLog: %@ %d %s 1 ", "[log]"},
        {"console.info({})", "jsLog: [object Object] ", "[info]"},
        {"console.error()", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of exactly one line below refers to this script
        // alone.
        log_->clear();
        run(main_, c.script);
        auto lines = linesWith("jsLog:");
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.script;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.script;
        // Compares the end of the line because the logger puts its own prefix, including the level
        // tag, before the message. The trailing space in the expected text is part of the match.
        EXPECT_TRUE(lines[0].ends_with(c.line)) << lines[0];
        EXPECT_NE(lines[0].find(c.level), std::string::npos) << lines[0];
    }
    // The monitor was not cleared between the cases, so a single alarm means that of the six
    // scripts just the '__WARN' one raised it.
    auto alarms = monitor->alarms();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].point, "jswarning");
    EXPECT_EQ(alarms[0].code, "99999");
    EXPECT_EQ(alarms[0].message, "jsLog: a __WARN ");
    EXPECT_FALSE(alarms[0].success);
}

TEST_F(ScriptEnvironmentTest, AContextWithoutAConsoleGetsOneAndTheEnvironmentObject) {
    // The create call returns an owned reference, which is released as soon as the bridge has the
    // context. The scripts below therefore depend on the bridge keeping a reference of its own.
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    auto bridge = VLJSCoreBridge::createWithoutDefaultContext();
    bridge->setJSContext(context);
    JSGlobalContextRelease(context);
    // JavaScriptCore may supply a console itself, so it is removed and its absence asserted before
    // mounting. Otherwise the log line expected below could not show that the mount step added
    // one.
    run(bridge, "delete globalThis.console");
    ASSERT_EQ(run(bridge, "typeof console"), "undefined");
    VLBridgeContext::mountContextEnvironment(bridge->jsContext());
    run(bridge, "console.info('hello')");
    EXPECT_EQ(linesWith("jsLog: hello ").size(), 1u);
    EXPECT_EQ(run(bridge, "VLEnvironment.platform + ' ' + VLEnvironment.vellVersion"), "iOS 1.0.0");
    EXPECT_EQ(run(bridge, "extendCallNative(undefined)"), "-1");
}

// ---------------------------------------------------------------------------------------------------------
// Exception reports.

class ScriptExceptionTest : public ScriptEnvironmentTest {
protected:
    // The base SetUp resets the runtime, so the page must be created after it. The two context
    // texts set here are the ones expected later in a report's userInfo.
    void SetUp() override {
        ScriptEnvironmentTest::SetUp();
        page_ = VLSDKInstance::create();
        page_->setScriptURL(platform::URL::make("http://h.test/page.js"));
        page_->setCallCreateInstanceContext(std::string("create context text"));
        page_->setCreateInstanceContextResult(std::string("result text"));
        // The info is stored before the optional throw, so callbacks_ counts a report even when
        // the callback itself causes another exception. The lambda captures the fixture, and
        // TearDown drops page_ while the fixture is still alive.
        page_->setOnJSRuntimeException([this](const std::shared_ptr<VLJSExceptionInfo>& info) {
            callbacks_.push_back(info);
            if (rethrowFrom_) {
                run(rethrowFrom_, "throw new Error('while reporting')");
            }
        });
    }
    void TearDown() override {
        rethrowFrom_.reset();
        page_.reset();
        ScriptEnvironmentTest::TearDown();
    }
    // A context of the page, as the page's own context is: its instance id in the context table.
    std::shared_ptr<VLJSCoreBridge> pageContext(const std::string& instanceId) {
        // The id is just entered in the context table and need not belong to a live page, which
        // the test with "998" relies on.
        auto bridge = VLJSCoreBridge::create();
        VLJSCoreBridge::setInstanceIdOfContext(bridge->jsContext(), instanceId);
        return bridge;
    }
    // Leaves a global call record in the context, which stays until a script replaces it. The
    // values are pasted into the script between single quotes, so func must not contain a quote or
    // a backslash.
    void setCallInfo(const std::shared_ptr<VLJSCoreBridge>& bridge, const std::string& func) {
        run(bridge, "vlExtFuncInfo = {func: '" + func + "', arg: 'a1', instanceId: '" + page_->instanceId() + "'}");
    }

    std::shared_ptr<VLSDKInstance> page_;
    std::vector<std::shared_ptr<VLJSExceptionInfo>> callbacks_;
    // While set, the page's exception callback throws a second error in this context. Null means
    // that the callback just records.
    std::shared_ptr<VLJSCoreBridge> rethrowFrom_;
};

TEST_F(ScriptExceptionTest, TheMainContextReportsWithoutACallRecordUnderTheFrameworksName) {
    // A thrown string has no line, column, source or stack, hence the "undefined" parts in the
    // expected text. With no source URL given either, the report falls back to the framework's
    // name as its bundle URL.
    run(main_, "throw 'plain'");
    run(main_, "throw new Error('sourced')", std::string("https://h.test/app.js"));
    auto records = reported();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->bundleUrl(), "vell-main-jsfm");
    EXPECT_EQ(records[0]->errorCode(), "-9400");
    EXPECT_EQ(records[0]->functionName(), "func: (null) arg:(null)");
    EXPECT_EQ(records[0]->exception(),
              "[VL_KEY_EXCEPTION_VLBRIDGE] [undefined:undefined:undefined] plain js stack: undefined");
    EXPECT_EQ(records[0]->userInfo()["vlContextName"].string(), "Vell Context");
    EXPECT_EQ(records[1]->bundleUrl(), "https://h.test/app.js");
    EXPECT_TRUE(records[1]->exception().starts_with("[VL_KEY_EXCEPTION_VLBRIDGE] [https://h.test/app.js:1:"))
        << records[1]->exception();
    EXPECT_NE(main_->exception(), nullptr);
}

TEST_F(ScriptExceptionTest, APageContextThrowingWhileItsPageIsCreatedReachesThePage) {
    auto context = pageContext(page_->instanceId());
    // The code -9700 marks a failure during creation: the record names createInstance and the page
    // has no view yet. Further down the record stays the same and just the view flag changes,
    // which turns the code into -9400.
    setCallInfo(context, "createInstance");
    run(context, "throw new Error('early')");
    auto records = reported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->errorCode(), "-9700");
    EXPECT_EQ(records[0]->instanceId(), page_->instanceId());
    EXPECT_EQ(records[0]->bundleUrl(), "http://h.test/page.js");
    EXPECT_EQ(records[0]->functionName(), "func: createInstance arg:a1");
    EXPECT_TRUE(records[0]->exception().starts_with("[VL_KEY_EXCEPTION_VLBRIDGE] exception: Error: early\n stack:"))
        << records[0]->exception();
    auto info = records[0]->userInfo();
    EXPECT_EQ(info["callCreateInstanceContext"].string(), "create context text");
    EXPECT_EQ(info["createInstanceContextResult"].string(), "result text");
    // Nothing set these two values on the page, and they are expected as empty text.
    EXPECT_EQ(info["executeQuorApiResult"].string(), "");
    EXPECT_EQ(info["jsMainBundleStringContentMd5"].string(), "");
    ASSERT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(callbacks_[0]->errorCode(), "-9700");

    // Once a view was added the same exception is an ordinary one.
    page_->apmInstance()->setHasAddView(true);
    run(context, "throw new Error('later')");
    records = reported();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]->errorCode(), "-9400");
}

// Pages without a framework type run in the main context: its exceptions during a page's call reach that
// page too, so that its container hears of a page that could not be created.
TEST_F(ScriptExceptionTest, TheMainContextReportsForThePageOfItsCallRecordAndTellsThePage) {
    // main_ has no instance id in the context table here, so the id in the call record is what
    // links the exception to the page.
    setCallInfo(main_, "callJS");
    run(main_, "throw new Error('in a call')");
    auto records = reported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->instanceId(), page_->instanceId());
    EXPECT_EQ(records[0]->bundleUrl(), "http://h.test/page.js");
    EXPECT_EQ(records[0]->errorCode(), "-9400");
    ASSERT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(callbacks_[0]->instanceId(), page_->instanceId());

    // Without a record the main context's exception belongs to no page.
    run(main_, "vlExtFuncInfo = undefined; throw new Error('no page')");
    // The second record reaches the handler, while the page's callback count stays at 1. The
    // script clears the record before it throws, so the exception can no longer be matched to a
    // page.
    EXPECT_EQ(reported().size(), 2u);
    EXPECT_EQ(callbacks_.size(), 1u);
}

TEST_F(ScriptExceptionTest, AGonePagesContextKeepsItsExceptionUnreported) {
    // No page is registered under this id. The exception is still kept on the bridge, where native
    // code can read it, but no handler is told.
    auto context = pageContext("998");
    run(context, "throw new Error('orphan')");
    EXPECT_TRUE(reported().empty());
    EXPECT_NE(context->exception(), nullptr);
}

TEST_F(ScriptExceptionTest, AnExceptionWhileReportingIsDropped) {
    auto context = pageContext(page_->instanceId());
    rethrowFrom_ = context;
    // The callback throws again in the same context while this report is under way. If that nested
    // exception were reported too, it would call the callback again and the counts would exceed 1.
    run(context, "throw new Error('first')");
    EXPECT_EQ(reported().size(), 1u);
    EXPECT_EQ(callbacks_.size(), 1u);
    // The flag is down again afterwards.
    rethrowFrom_.reset();
    run(context, "throw new Error('second')");
    EXPECT_EQ(reported().size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// The polyfill set and property names.

TEST_F(ScriptEnvironmentTest, ThePolyfillSetAnswersLikeASet) {
    EXPECT_EQ(run(main_, "typeof VLPolyfillSet"), "undefined"); // the engine installs it nowhere
    VLPolyfillSet::installInContext(main_->jsContext());
    // Adds four values but keeps three, as the second 1 is a duplicate. The cases share this
    // global s and run in order, so the sizes go 3, 3, 2 and 0. Looking up a fresh {k: 1}
    // succeeds, so objects are matched by content, unlike in a native Set, while 1 and '1' stay
    // distinct.
    run(main_, "var s = VLPolyfillSet.create(); s.add(1); s.add('a'); s.add(1); s.add({k: 1});");
    const std::pair<const char*, const char*> cases[] = {
        {"s.size()", "3"},
        {"s.has(1) && s.has('a') && s.has({k: 1})", "true"},
        {"s.has('1')", "false"},
        {"s.delete(2)", "false"},
        {"s.size()", "3"},
        {"s.delete('a')", "true"},
        {"s.has('a') + ' ' + s.size()", "false 2"},
        {"s.clear(); s.size()", "0"},
        {"VLPolyfillSet.create().size()", "0"},
    };
    for (const auto& [script, expected] : cases) {
        EXPECT_EQ(run(main_, script), expected) << script;
    }
}

TEST_F(ScriptEnvironmentTest, PropertyNamesComeFromTheEngineUnlessANameIsTooLongOrEmpty) {
    // Long enough to exceed the name length the engine path accepts, which forces the dictionary
    // form.
    const std::string longName(400, 'n');
    struct Case {
        std::string script;
        // No value means that the script's result was not an object, which differs from an object
        // with an empty list of names.
        std::optional<std::vector<std::string>> names;
    };
    // The engine's list names a member whose value is undefined; the dictionary form leaves it out.
    const Case cases[] = {
        {"({a: 1, u: undefined})", std::vector<std::string>{"a", "u"}},
        {"({'" + longName + "': 1, u: undefined})", std::vector<std::string>{longName}},
        {"({'': 1, u: undefined})", std::vector<std::string>{""}},
        {"'text'", std::nullopt},
    };
    for (const auto& c : cases) {
        // The object literals are wrapped in parentheses so that they parse as expressions and not
        // as blocks. The member u shows which path was taken: it is listed for {a, u} but missing
        // beside the long or empty name.
        JSValueRef value = main_->executeJavascript(c.script, std::nullopt);
        EXPECT_EQ(VLUtility::extractPropertyNamesOfJSValueObject(main_->jsContext(), value), c.names) << c.script;
    }
    EXPECT_EQ(VLUtility::extractPropertyNamesOfJSValueObject(main_->jsContext(), nullptr), std::nullopt);
}

} // namespace
