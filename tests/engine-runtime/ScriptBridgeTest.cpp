// The script context on JavaScriptCore: globals and their handlers, the plug-in and custom-page paths,
// evaluation and exceptions, script timers in virtual time, value conversion and return values. Every
// script runs on a platform thread standing in for the bridge thread.

#include "engine/runtime/base/VLInstanceLookupInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/RunLoopThread.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <limits>

namespace {

using ::testing::ElementsAre;

// Fixture that keeps the script context on one bridge thread while the test body stays on its own.
// Work goes over through run(), results come back as native values through eval() or describe(),
// and the test thread moves virtual time forward to make timers fire. The fake bridge manager
// collects what the timers and calls by name report.
class ScriptBridgeTest : public vltest::RuntimeTestBase {
protected:
    // The thread has to run before the fake manager is given it, and the manager is installed
    // before the wrapper is created, so that the wrapper finds it from its first moment.
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VLLog::setLogLevel(31);
        thread_ = bridgeThread_.start();
        bridge = vltest::FakeBridgeManager::install(thread_);
        run([this] { wrapper = VLJSCoreBridge::create(); });
    }
    // The wrapper is released on the bridge thread while that thread still runs. Stopping the
    // thread first would leave run() with nothing to carry out the release.
    void TearDown() override {
        run([this] { wrapper.reset(); });
        bridgeThread_.stop();
        RuntimeTestBase::TearDown();
    }

    // Blocks until the block has finished on the bridge thread, so blocks may capture the caller's
    // locals by reference and the caller may read them afterwards. A fatal assertion inside a
    // block leaves only that block, not the test.
    void run(const std::function<void()>& block) { thread_->performSync(block); }
    // The script's result as a native value.
    platform::Value eval(const std::string& script) {
        // Evaluation and conversion share one block because a raw script value is tied to its
        // context and can be collected once nothing on the engine's thread holds it. Only the
        // native value crosses to the test thread.
        platform::Value result;
        run([&] {
            result = VLJSValueConvert::toValue(wrapper->jsContext(), wrapper->executeJavascript(script, std::nullopt));
        });
        return result;
    }
    // "<JSON>|<typeof>" of a script value made on the bridge thread.
    std::string describe(const std::function<JSValueRef(JSContextRef)>& make) {
        // The value is stored as the global r so that script code can look at it. JSON.stringify
        // gives undefined for an undefined value, and joining that to text spells it out, so the
        // result is "undefined|undefined", while null gives "null|object".
        std::string text;
        run([&] {
            JSContextRef context = wrapper->jsContext();
            // The name is owned here and released once the property is set; the context keeps what
            // it needs of it.
            JSStringRef name = JSStringCreateWithUTF8CString("r");
            JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, make(context), 0, nullptr);
            JSStringRelease(name);
            text = VLJSValueConvert::toValue(
                       context, wrapper->executeJavascript("JSON.stringify(r) + '|' + typeof r", std::nullopt))
                       .stringValue();
        });
        return text;
    }

    // The utility's Unix-time offset is fixed once per process: fix it on the system clock, before virtual
    // time is installed, so later tests in the same process read true wall time.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    // Members are initialised in the order they are declared, so this must stay below
    // unixOffsetFixed_. Moved above it, the offset would be taken from virtual time and kept for
    // the rest of the process.
    platform::VirtualTime time;
    std::shared_ptr<vltest::FakeBridgeManager> bridge;
    std::shared_ptr<VLJSCoreBridge> wrapper;

private:
    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
};

// Covers both directions of a global call: script arguments become the types the handler declares,
// and the handler's 64-bit answer becomes a script number cut to 32 bits.
TEST_F(ScriptBridgeTest, GlobalsConvertTheirArgumentsAndAnswerThirtyTwoBitNumbers) {
    std::vector<std::string> received;
    run([&] {
        wrapper->registerCallRemoveElement([](const std::string&, const std::string& ref) -> int64_t {
            // 2^32 + 5 is 4294967301; its low 32 bits are 5, which is what the script must see.
            // The other answer, -1, shows that the sign survives the cut.
            return ref == "big" ? (int64_t{1} << 32) + 5 : -1;
        });
        wrapper->registerCallAddElement([&](const std::string& id, const std::string& parent,
                                            const platform::Value& element, int64_t index) -> int64_t {
            // The script passes the index as the text '2', and it arrives as the integer 2.
            received.push_back(id + " " + parent + " " + element["ref"].stringValue() + " " + std::to_string(index));
            return 0;
        });
        wrapper->registerCallUpdateComponentData(
            [&](const std::string&, const std::string& component, const std::string& json) -> int64_t {
                // This handler takes text, so the object {k: 'v'} reaches it as JSON and is parsed
                // again here to get at the member.
                received.push_back(component + " " + VLUtility::objectFromJSON(json)["k"].stringValue());
                return 0;
            });
        wrapper->registerCallUpdateAttrs([&](const std::string&, const std::string&, const platform::Value& values) {
            // The script sends a text where a structured value is wanted. The handler is still
            // called, with an empty value in that place, and so records "nil".
            received.push_back(values ? "values" : "nil");
            return int64_t{0};
        });
    });
    EXPECT_EQ(eval("callRemoveElement('1', 'r')"), platform::Value(-1));
    EXPECT_EQ(eval("callRemoveElement('1', 'big')"), platform::Value(5));
    eval("callAddElement('1', '_root', {ref: 'a'}, '2')");
    eval("__updateComponentData('1', 'c1', {k: 'v'})");
    // Cleared so that the warning looked for below can only come from the next call.
    log().clear();
    eval("callUpdateAttrs('1', 'r', 'text')");
    EXPECT_THAT(received, ElementsAre("1 _root a 2", "c1 v", "nil"));
    // Arguments are numbered from zero, so argument 2 is the third one, 'text'.
    EXPECT_TRUE(log().contains("callUpdateAttrs: argument 2 is not of the kind the handler takes"));
}

// Text arguments are read once for strings that come again and again; each call still receives exactly
// its own argument's text, across collections that free strings and make new ones where they were.
TEST_F(ScriptBridgeTest, TextArgumentsReadTheSameWhenTheSameStringsComeAgain) {
    std::vector<std::string> received;
    run([&] {
        wrapper->registerCallRemoveElement([&](const std::string& id, const std::string& ref) -> int64_t {
            received.push_back(id + " " + ref);
            return 0;
        });
    });
    // The texts the script below sends: each string three times running, round after round, from two
    // page ids that are the same strings every time.
    auto expected = [](const std::string& prefix, int count, int rounds) {
        std::vector<std::string> texts;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < count; ++i) {
                for (int time = 0; time < 3; ++time) {
                    texts.push_back("p" + std::to_string(i % 2) + " " + prefix + std::to_string(i) + "\xC3\xA9");
                }
            }
        }
        return texts;
    };
    auto send = [](const std::string& list, int rounds) {
        // Only the name of the list is put into the script. The array ids is a global made by the
        // first evaluation, so both rounds of sending use the very same id strings.
        return "for (var round = 0; round < " + std::to_string(rounds) +
               "; round++) {"
               "  for (var i = 0; i < " +
               list +
               ".length; i++) {"
               "    for (var time = 0; time < 3; time++) { callRemoveElement(ids[i % 2], " +
               list + "[i]); } } }";
    };
    // More strings than the texts kept.
    eval("var ids = ['p0', 'p1']; var refs = []; for (var i = 0; i < 300; i++) { refs.push('ref-' + i + '\\u00e9'); }" +
         send("refs", 2));
    // 300 strings, two rounds and three repeats make 1800 calls. The second round comes back to
    // strings that 299 others have followed, so it also covers texts that had to be read anew.
    EXPECT_EQ(received, expected("ref-", 300, 2));
    received.clear();
    // The strings dropped and collected; new ones of other texts take their places.
    eval("refs = null");
    // With refs set to null nothing in the script holds the old strings, and the collection may
    // free them. A text remembered only by where its string was would then answer an old "ref-"
    // text for a new string.
    run([&] { JSGarbageCollect(wrapper->jsContext()); });
    eval("var others = []; for (var i = 0; i < 300; i++) { others.push('new-' + i + '\\u00e9'); }" + send("others", 2));
    EXPECT_EQ(received, expected("new-", 300, 2));
    received.clear();
    // Numbers read as their text; a string made again from parts reads as its text.
    eval("callRemoveElement(7, 1.5); callRemoveElement(7, 1.5); var s = 'a'; callRemoveElement(7, s + 'b');"
         "callRemoveElement(7, s + 'b'); callRemoveElement(7, s + 'c'); callRemoveElement(7, s + 'c')");
    // Each expression runs twice in a row, so the first call reads the text and the second can use
    // what was kept. 'ab' and 'ac' are joined afresh for each call and must not be mistaken for
    // one another.
    EXPECT_THAT(received, ElementsAre("7 1.5", "7 1.5", "7 ab", "7 ab", "7 ac", "7 ac"));
}

// Marks exactly one page as a plug-in page. While pluginPage is unset it matches only an empty id,
// so ordinary pages are unaffected.
class PluginPages : public VLInstanceLookupInterface {
public:
    bool hasFerrulRender(const std::string& instanceId) override { return instanceId == pluginPage; }
    std::string pluginPage;
};

// Stands in for the core that plug-in pages are routed to and keeps one line for each action, in
// order of arrival: page, module, method and argument count.
class RecordingCore : public VLPlainCoreBridge {
public:
    void callFerrulRenderAction(const std::string& instanceId, const std::string& module, const std::string& method,
                                const void*, const void* const*, size_t argCount) override {
        // Actions may arrive on a thread other than the test's, so adding to the list is guarded.
        std::lock_guard<std::mutex> guard(mutex);
        // The raw arguments are counted but not read, so the record does not depend on their types
        // or on how long they live.
        actions.push_back(instanceId + " " + module + " " + method + " " + std::to_string(argCount));
    }
    std::mutex mutex;
    std::vector<std::string> actions;
};

// For a plug-in page the three calls go to the core instead of the registered handlers. The script
// gets 0 where a number is expected and undefined from the component call; any other page still
// reaches its handler.
TEST_F(ScriptBridgeTest, APluginPageGetsZeroAndNoHandlerCall) {
    auto instance = VLSDKInstance::create();
    std::atomic<int> finished{0};
    // Counts how often the page reports that rendering has finished. The callback can run on
    // another thread, hence the atomic.
    instance->setRenderFinish([&](const std::shared_ptr<platform::View>&) { ++finished; });
    auto pages = std::make_shared<PluginPages>();
    pages->pluginPage = instance->instanceId();
    VLInstanceLookupInterface::setShared(pages);
    auto core = std::make_shared<RecordingCore>();
    VLCoreBridgeInterface::setShared(core);
    std::atomic<int> handled{0};
    run([&] {
        wrapper->registerCallCreateBody([&](const std::string&, const platform::Value&) {
            ++handled;
            // Seven, not zero, so that an answer from the handler can be told from the 0 of the
            // plug-in path.
            return int64_t{7};
        });
        wrapper->registerCallCreateFinish([&](const std::string&) {
            ++handled;
            return int64_t{7};
        });
        wrapper->registerCallNativeComponent([&](const std::string&, const std::string&, const std::string&,
                                                 const platform::Value&, const platform::Value&) { ++handled; });
    });
    const std::string id = instance->instanceId();
    EXPECT_EQ(eval("callCreateBody('" + id + "', {})"), platform::Value(0));
    EXPECT_EQ(eval("callCreateFinish('" + id + "')"), platform::Value(0));
    EXPECT_EQ(eval("callNativeComponent('" + id + "', 'r', 'm', [], {})"), platform::Value());
    EXPECT_EQ(eval("callCreateBody('other', {})"), platform::Value(7));
    // Lets work queued by the calls run before the counters and the recorded actions are read.
    time.settle();
    // The one handled call is callCreateBody for 'other'; the three calls for the plug-in page add
    // nothing.
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(finished.load(), 1);
    // The number at the end is the count of arguments passed on. callNativeComponent has five in
    // the script but hands on four.
    EXPECT_THAT(core->actions,
                ElementsAre(id + " dom createBody 2", id + " dom createFinish 1", id + " dom callNativeComponent 4"));
}

// Custom-page bridge that writes its answer whether or not it takes the call, so a test can see
// that the returned flag alone decides if that answer is used.
class ForwardingPages : public VLPlainCustomPageBridge {
public:
    bool forwardCallNativeModuleToCustomPage(const std::string&, const std::string&, const std::string&,
                                             const platform::Value&, const platform::Value&,
                                             platform::Value* returnValue) override {
        *returnValue = platform::Value("from page");
        return takes;
    }
    // Changed by the test thread between evaluations and read while a script runs on the bridge
    // thread.
    std::atomic<bool> takes{true};
};

// A page that takes the call answers it and the handler is not run. A page that declines lets the
// same call through to the handler.
TEST_F(ScriptBridgeTest, CustomPagesAreOfferedModuleCallsFirst) {
    auto pages = std::make_shared<ForwardingPages>();
    VLCustomPageBridgeInterface::setShared(pages);
    std::atomic<int> handled{0};
    run([&] {
        wrapper->registerCallNativeModule([&](const std::string&, const std::string&, const std::string&,
                                              const platform::Value&, const platform::Value&) {
            ++handled;
            return VLInvocation::answering(platform::Value("from handler"));
        });
    });
    EXPECT_EQ(eval("callNativeModule('3', 'm', 'f', [], {})"), platform::Value("from page"));
    EXPECT_EQ(handled.load(), 0);
    pages->takes = false;
    // The page has again written "from page" but returned false, so that answer must be thrown
    // away in favour of the handler's.
    EXPECT_EQ(eval("callNativeModule('3', 'm', 'f', [], {})"), platform::Value("from handler"));
    EXPECT_EQ(eval("callNativeModule('4', 'm', 'f', [], {})"), platform::Value("from handler"));
    EXPECT_EQ(handled.load(), 2);
}

// An exception is seen in three places: the handler set on the context, the wrapper's exception()
// after the call, and the stack text naming the framework script. Calls made by name also leave a
// record of the last one with the bridge manager.
TEST_F(ScriptBridgeTest, EvaluationKeepsExceptionsAndCallsByNameRecordTheLastCall) {
    std::vector<std::string> handled;
    run([&] {
        // Set before the framework is loaded, so an error while loading would show up in the list
        // as well.
        VLJSCoreBridge::setExceptionHandlerOfContext(wrapper->jsContext(), [&](JSContextRef context, JSValueRef e) {
            handled.push_back(VLJSValueConvert::stringOf(context, e));
        });
        wrapper->executeJSFramework(
            "function add(a, b) { return a + b; }\nfunction fail() { throw new Error('boom'); }");
    });
    platform::Value result;
    std::string stack;
    run([&] {
        JSContextRef context = wrapper->jsContext();
        result = VLJSValueConvert::toValue(context, wrapper->callJSMethod("add", platform::Value::array({2, 3})));
        // Throws inside the script. The call still returns normally here, and the thrown value
        // stays readable through exception().
        wrapper->callJSMethod("fail", platform::Value::array());
        // The stack is a property of the error object, so the thrown value is first taken as an
        // object. It is read in the same block, while the context is at hand on its own thread.
        JSObjectRef error = JSValueToObject(context, wrapper->exception(), nullptr);
        JSStringRef name = JSStringCreateWithUTF8CString("stack");
        stack = VLJSValueConvert::stringOf(context, JSObjectGetProperty(context, error, name, nullptr));
        JSStringRelease(name);
    });
    EXPECT_EQ(result, platform::Value(5));
    EXPECT_NE(stack.find("vell-main-jsfm.js"), std::string::npos) << stack;
    // Exactly one entry: neither loading the framework nor calling add raised anything.
    EXPECT_THAT(handled, ElementsAre("Error: boom"));
    // The record of the last call is read only after queued work has run.
    time.settle();
    // The failing call is the later of the two and is recorded although it threw. Its empty
    // argument list is recorded too, as an array of length 0.
    EXPECT_EQ(bridge->lastMethodInfo()["method"].stringValue(), "fail");
    EXPECT_EQ(bridge->lastMethodInfo()["args"].count(), 0u);
}

// Timer globals belong to the context a wrapper makes for itself. A context made elsewhere and
// handed in runs scripts but gets none of them.
TEST_F(ScriptBridgeTest, AWrapperWithoutDefaultContextHasNoTimerGlobals) {
    platform::Value types;
    run([&] {
        auto bare = VLJSCoreBridge::createWithoutDefaultContext();
        // Without a context there is nothing to evaluate in, and the result is a null pointer,
        // which differs from a script value of null or undefined.
        EXPECT_EQ(bare->executeJavascript("1", std::nullopt), nullptr);
        // Created, used and released by the test within this one block. The release comes last,
        // after the result has been turned into a native value that outlives the context.
        JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
        bare->setJSContext(context);
        bare->setVellInstanceId("12");
        // The id is given to the wrapper but looked up from the bare context, so setting it must
        // tie the id to the context already in place.
        EXPECT_EQ(VLJSCoreBridge::instanceIdOfContext(context), "12");
        types = VLJSValueConvert::toValue(context, bare->executeJavascript("typeof setTimeout", std::nullopt));
        JSGlobalContextRelease(context);
    });
    EXPECT_EQ(types, platform::Value("undefined"));
    EXPECT_EQ(eval("typeof setTimeout + typeof setTimeoutVell"), platform::Value("functionfunction"));
}

// An instance timeout names its callback by an id and takes its delay as text in milliseconds.
// Firing sends an answer to the bridge manager, not a call of a script function.
TEST_F(ScriptBridgeTest, InstanceTimeoutsFireOnceWithTheirDelayAndClearingStopsEverySchedule) {
    eval("setTimeoutVell('i1', 'cb', '100')");
    // 99 ms, then 101 ms in all: the two steps lie on either side of the 100 ms delay, so firing
    // early fails as surely as not firing.
    time.advanceBy(0.099);
    EXPECT_TRUE(bridge->answers().empty());
    time.advanceBy(0.002);
    ASSERT_EQ(bridge->answers().size(), 1u);
    EXPECT_EQ(bridge->answers()[0].funcId, "cb");
    // The answer carries the delay back as the text the script gave, not as a number.
    EXPECT_EQ(bridge->answers()[0].params, platform::Value("100"));
    EXPECT_FALSE(bridge->answers()[0].keepAlive);
    // A whole further second would show ten more answers if the timeout repeated.
    time.advanceBy(1);
    EXPECT_EQ(bridge->answers().size(), 1u);

    // Scheduling the same callback id again does not replace the first schedule. Both fire, which
    // brings the count from 1 to 3.
    eval("setTimeoutVell('i1', 'twice', '10'); setTimeoutVell('i1', 'twice', '20')");
    time.advanceBy(0.1);
    EXPECT_EQ(bridge->answers().size(), 3u);
    // One clear by id removes both pending schedules, so the count stays at 3 after either would
    // have been due.
    eval("setTimeoutVell('i1', 'cleared', '10'); setTimeoutVell('i1', 'cleared', '20'); clearTimeoutVell('cleared')");
    time.advanceBy(0.1);
    EXPECT_EQ(bridge->answers().size(), 3u);
}

// Interval numbers run on across instances: i1 gets 1, and i2 gets 2 and 3. Removing an instance's
// timers takes both its intervals and its pending timeouts and leaves the other instance running.
TEST_F(ScriptBridgeTest, IntervalsCountFromOneAndRemovingTimersStopsOneInstanceOnly) {
    EXPECT_EQ(eval("var a = 0, b = 0; [setIntervalVell('i1', function() { a++; }, '10'), "
                   "setIntervalVell('i2', function() { b++; }, '10'), setIntervalVell('i2', function() {}, '10')]"),
              platform::Value::array({1, 2, 3}));
    eval("setTimeoutVell('i1', 'one', '50'); setTimeoutVell('i2', 'two', '50')");
    // 35 ms hold the firings at 10, 20 and 30 ms, hence three for each counter.
    time.advanceBy(0.035);
    EXPECT_EQ(eval("a + ',' + b"), platform::Value("3,3"));
    // Done at 35 ms, before the timeouts due at 50 ms, so i1 loses its interval and the timeout
    // 'one' that has not fired yet.
    run([&] { wrapper->removeTimers("i1"); });
    time.advanceBy(0.1);
    EXPECT_EQ(eval("a"), platform::Value(3));
    // At 135 ms b has had its 3 earlier firings and 10 more. Only the lower bound is checked.
    EXPECT_GE(eval("b").integerValue(), 13);
    ASSERT_EQ(bridge->answers().size(), 1u);
    EXPECT_EQ(bridge->answers()[0].funcId, "two");
    // The interval is cleared by its instance and the number it was given. The script takes the
    // count in the same turn, so no firing can slip in between the clearing and the count.
    eval("clearIntervalVell('i2', 2); var before = b");
    time.advanceBy(0.1);
    EXPECT_EQ(eval("b - before"), platform::Value(0));
}

TEST_F(ScriptBridgeTest, AZeroDelayFiresAtTheNextTurn) {
    // Not during the script's own turn, but at the next one.
    EXPECT_EQ(eval("var fired = 0; setTimeout(function() { fired++; }, 0); setTimeoutVell('i1', 'now', '0'); fired"),
              platform::Value(0));
    // No time is advanced by hand here; a zero delay needs only the next turn, for the function
    // timer and the instance timer alike.
    time.settle();
    EXPECT_EQ(eval("fired"), platform::Value(1));
    EXPECT_EQ(bridge->answers().size(), 1u);
}

// A structure that has a name for the type encoding but no script form, used to see what such a
// return value becomes.
struct Opaque {
    static constexpr const char* kVLStructName = "Opaque";
    int value = 0;
};

// One method for each kind of return value, exported under the selector names the cases below look
// up.
class Returns : public VLObject {
public:
    // A selector can be found only if it is listed here, so a new method needs its entry before a
    // case can use it.
    static void vl_exports(VLExportTable& table) {
        table.sync("rect", &Returns::rect)
            .sync("text", &Returns::text)
            .sync("opaque", &Returns::opaque)
            .sync("object", &Returns::object)
            .sync("flag", &Returns::flag)
            .sync("nothing", &Returns::nothing);
    }
    platform::Rect rect() { return {1, 2, 3, 4}; }
    // A plain C string: its encoding is not one that is converted, so scripts get undefined and
    // not "x".
    const char* text() { return "x"; }
    Opaque opaque() { return {}; }
    platform::Value object() { return platform::Value::dictionary({{"k", platform::Value::array({1})}}); }
    bool flag() { return true; }
    void nothing() {}
};

// The form a script sees is picked by the method's declared return type. A rectangle becomes a
// record of x, y, width and height; a type with no script form is undefined, the same as a method
// that returns nothing.
TEST_F(ScriptBridgeTest, ReturnValuesConvertByTheirEncoding) {
    auto clazz = VLClassObject::registerClass<Returns>("ReturnsForScripts");
    auto target = clazz->create();
    auto invocationOf = [&](const std::string& selector) {
        // The looked-up method is dereferenced at once, so the selector must be one that Returns
        // exports.
        auto invocation = std::make_shared<VLInvocation>(target, clazz, *clazz->methodForSelector(selector),
                                                         std::vector<platform::Value>{});
        // The call has to be made before the conversion, which reads the return value stored in
        // the invocation.
        invocation->invoke();
        return invocation;
    };
    struct Case {
        const char* selector;
        const char* expected;
    } cases[] = {
        {"rect", "{\"x\":1,\"y\":2,\"width\":3,\"height\":4}|object"},
        {"text", "undefined|undefined"},
        {"opaque", "undefined|undefined"},
        {"object", "{\"k\":[1]}|object"},
        {"flag", "true|boolean"},
        {"nothing", "undefined|undefined"},
    };
    for (const auto& c : cases) {
        auto invocation = invocationOf(c.selector);
        EXPECT_EQ(describe([&](JSContextRef context) {
                      return VLJSValueConvert::valueWithReturnValueFromInvocation(invocation, context);
                  }),
                  c.expected)
            << c.selector;
    }
    // No invocation at all gives null, which keeps it apart from a method without a result, whose
    // value is undefined.
    EXPECT_EQ(describe([](JSContextRef context) {
                  return VLJSValueConvert::valueWithReturnValueFromInvocation(nullptr, context);
              }),
              "null|object");
}

// Whole numbers become integers as far as 2^53 (9007199254740992); 2^55 arrives as a double. An
// undefined member is left out of its dictionary, but in an array it turns into null so that later
// items keep their places.
TEST_F(ScriptBridgeTest, ScriptValuesBecomeNativeValuesWithinLimits) {
    EXPECT_EQ(eval("({i: 3, d: 1.5, big: 9007199254740992, bigger: 36028797018963968, s: 'x', n: null, u: undefined, "
                   "a: [1, undefined]})"),
              platform::Value::dictionary({{"i", 3},
                                           {"d", 1.5},
                                           {"big", 9007199254740992LL},
                                           {"bigger", 36028797018963968.0},
                                           {"s", "x"},
                                           {"n", platform::Value::null()},
                                           {"a", platform::Value::array({1, platform::Value::null()})}}));
    // An empty script evaluates to undefined, which at the top is the empty value and not null.
    EXPECT_EQ(eval(""), platform::Value());
    // A function has no plain native form and is carried as a handle.
    EXPECT_TRUE(eval("(function() {})").isHandle());

    // Counts the log lines that report on script values. Each limit below must be reported once
    // for a whole conversion, however often it was met.
    auto errorLines = [&] {
        size_t count = 0;
        for (const auto& line : log().lines()) {
            count += line.find("script value") != std::string::npos;
        }
        return count;
    };
    log().clear();
    // The object contains itself twice. The member self is dropped and the list item becomes null,
    // yet both cuts together make a single line.
    EXPECT_EQ(eval("var o = {a: 1, list: []}; o.self = o; o.list.push(o); o"),
              platform::Value::dictionary({{"a", 1}, {"list", platform::Value::array({platform::Value::null()})}}));
    EXPECT_EQ(errorLines(), 1u);

    log().clear();
    // The script builds 10001 nested arrays, the first empty one and 10000 around it. Without a
    // bound the conversion would recurse once for each.
    platform::Value deep = eval("var d = []; for (var i = 0; i < 10000; i++) { d = [d]; } d");
    size_t depth = 0;
    // Follows the first item down until something is no longer an array, so depth is the number of
    // arrays that were kept.
    for (platform::Value level = deep; level.isArray(); level = level[0]) {
        ++depth;
    }
    EXPECT_EQ(depth, VLJSValueConvert::kMaxDepth);
    EXPECT_EQ(errorLines(), 1u);

    // A sparse array of the longest length (a value holding one array twice at each of 40 levels would
    // be as costly): the conversion stops at the bound on values, with one error line.
    log().clear();
    // Only item 0 exists; the rest is length alone. Walking all 2^32 - 1 places would take the
    // time and memory of a full array.
    platform::Value sparse = eval("var s = [1]; s.length = 4294967295; s");
    // The array itself counts as one value, which leaves one fewer for its items.
    EXPECT_EQ(sparse.count(), VLJSValueConvert::kMaxValues - 1);
    EXPECT_EQ(sparse[0], platform::Value(1));
    EXPECT_EQ(errorLines(), 1u);
}

// Script values with no native form. Each row is a script value and what it becomes; the table grows
// with every kind the engine adds. Such a value is dropped as a member of an object, null in an array,
// nil at the top, and reported once per conversion; nothing around it is lost.
TEST_F(ScriptBridgeTest, ValuesWithoutANativeFormBecomeEmptyAndKeepTheirNeighbours) {
    using platform::Value;
    struct Row {
        const char* script;
        Value expected;
        // False for the last three rows, where the conversion finds nothing it has to drop and so
        // must stay silent.
        bool reported; // whether something was dropped
    } rows[] = {
        {"Symbol('a')", Value(), true},
        {"10n", Value(), true},
        {"-(2n ** 100n)", Value(), true},
        {"Symbol.iterator", Value(), true},
        {"({foo: 10n, keep: 1})", Value::dictionary({{"keep", 1}}), true},
        {"({bar: [Symbol('a')], keep: 'k'})",
         Value::dictionary({{"bar", Value::array({Value::null()})}, {"keep", "k"}}), true},
        {"[1n, 2, Symbol()]", Value::array({Value::null(), 2, Value::null()}), true},
        {"({style: {opacity: 1n, width: 5}})", Value::dictionary({{"style", Value::dictionary({{"width", 5}})}}), true},
        {"({deep: {deeper: [{v: 3n, w: 'x'}]}})",
         Value::dictionary(
             {{"deep", Value::dictionary({{"deeper", Value::array({Value::dictionary({{"w", "x"}})})}})}}),
         true},
        // Symbol keys are not among an object's names; wrapper objects are objects without own members.
        {"({[Symbol('key')]: 1, plain: 2})", Value::dictionary({{"plain", 2}}), false},
        {"Object(Symbol('boxed'))", Value::dictionary(), false},
        {"Object(10n)", Value::dictionary(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        log().clear();
        // The brackets make each text an expression, so that one starting with a brace is read as
        // an object and not as a block.
        EXPECT_EQ(eval("(" + std::string(row.script) + ")"), row.expected);
        size_t reports = 0;
        for (const auto& line : log().lines()) {
            reports += line.find("which has no native form") != std::string::npos;
        }
        // At most one report, also for [1n, 2, Symbol()], where two items are lost in the same
        // conversion.
        EXPECT_EQ(reports, row.reported ? 1u : 0u);
    }
}

// The same values as arguments of the global functions pages call: each handler gets the empty value
// of its parameter, with the warning of an argument of the wrong kind, and the other arguments whole.
TEST_F(ScriptBridgeTest, GlobalsTakeValuesWithoutANativeFormAsTheEmptyValueOfTheirParameter) {
    using platform::Value;
    std::vector<Value> received;
    run([&] {
        wrapper->registerCallNative([&](const std::string& id, const Value& tasks, const std::string& callback) {
            // All arguments go into one array, so a single comparison with the row covers the bad
            // argument and its neighbours together.
            received.push_back(Value::array({Value(id), tasks, Value(callback)}));
            return int64_t{0};
        });
        wrapper->registerCallNativeModule([&](const std::string& id, const std::string& module,
                                              const std::string& method, const Value& arguments,
                                              const Value& options) -> std::shared_ptr<VLInvocation> {
            received.push_back(Value::array({Value(id), Value(module), Value(method), arguments, options}));
            // This handler has to return an invocation; null means there is no result to convert.
            return nullptr;
        });
        wrapper->registerCallNativeComponent([&](const std::string& id, const std::string& ref,
                                                 const std::string& method, const Value& arguments,
                                                 const Value& options) {
            received.push_back(Value::array({Value(id), Value(ref), Value(method), arguments, options}));
        });
        wrapper->registerCallAddElement(
            [&](const std::string& id, const std::string& parent, const Value& element, int64_t index) {
                received.push_back(Value::array({Value(id), Value(parent), element, Value(index)}));
                return int64_t{0};
            });
        wrapper->registerCallMoveElement(
            [&](const std::string& id, const std::string& ref, const std::string& parent, int64_t index) {
                received.push_back(Value::array({Value(id), Value(ref), Value(parent), Value(index)}));
                return int64_t{0};
            });
    });
    // Page "2": odd page ids are custom pages, whose calls take another way.
    struct Row {
        const char* script;
        Value expected;
        // A part of the line that must appear in the log. A value lost inside an argument gives
        // the line about native forms; an argument that is itself of the wrong kind gives the line
        // naming the global and the argument's number.
        const char* warning;
    } rows[] = {
        {"callNative('2', [{module: 'm', method: 'f', args: [10n, 'x']}], Symbol())",
         Value::array({"2",
                       Value::array({Value::dictionary(
                           {{"module", "m"}, {"method", "f"}, {"args", Value::array({Value::null(), "x"})}})}),
                       ""}),
         "callNative: argument 2 is not of the kind the handler takes"},
        {"callNativeModule('2', 'm', 'f', [Symbol('a'), 'x'], {o: 1n, p: 2})",
         Value::array({"2", "m", "f", Value::array({Value::null(), "x"}), Value::dictionary({{"p", 2}})}),
         "which has no native form"},
        {"callNativeModule(Symbol(), 10n, 'f', 1n, Symbol())", Value::array({"", "", "f", Value(), Value()}),
         "callNativeModule: argument 4 is not of the kind the handler takes"},
        {"callNativeComponent('2', 'r', 'f', [1n], {})",
         Value::array({"2", "r", "f", Value::array({Value::null()}), Value::dictionary()}), "which has no native form"},
        {"callAddElement('2', '_root', {ref: 'a', type: 'div', attr: {foo: 10n, keep: 'k'}, "
         "style: {opacity: 1n, height: 100}}, 0)",
         Value::array({"2", "_root",
                       Value::dictionary({{"ref", "a"},
                                          {"type", "div"},
                                          {"attr", Value::dictionary({{"keep", "k"}})},
                                          {"style", Value::dictionary({{"height", 100}})}}),
                       0}),
         "which has no native form"},
        {"callMoveElement('2', 'r', 'p', 5n)", Value::array({"2", "r", "p", 0}),
         "callMoveElement: argument 3 is not a number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        received.clear();
        log().clear();
        eval(row.script);
        // The handler must run once even when several of its arguments are unusable. The assertion
        // also guards the access to received[0].
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], row.expected);
        // On failure all logged lines are printed, since other warnings may stand beside the one
        // looked for.
        EXPECT_TRUE(log().contains(row.warning)) << ::testing::PrintToString(log().lines());
    }
}

// A proxy whose names cannot be read converts to an empty dictionary, and leaves no exception behind
// that would make the next calls into the engine fail.
TEST_F(ScriptBridgeTest, AValueThatThrowsWhileReadLeavesTheEngineUsable) {
    using platform::Value;
    log().clear();
    // Reading the names runs the proxy's ownKeys trap, which throws. The item becomes an empty
    // dictionary and the conversion goes on to the 1 after it.
    EXPECT_EQ(eval("[new Proxy({}, {ownKeys() { throw new Error('k'); }}), 1]"),
              Value::array({Value::dictionary(), 1}));
    // As a member the unreadable proxy is kept with an empty dictionary, unlike a value without a
    // native form, whose name is dropped altogether.
    EXPECT_EQ(eval("({a: 1, p: new Proxy({}, {ownKeys() { throw new Error('k'); }})})"),
              Value::dictionary({{"a", 1}, {"p", Value::dictionary()}}));
    EXPECT_TRUE(log().contains("script value threw while its names were read"));
    // Goes the other way, from native to script, right after the throws: an exception left pending
    // would spoil this call.
    EXPECT_EQ(describe([](JSContextRef context) {
                  return VLJSValueConvert::toJS(context, Value::array({1, 2}));
              }),
              "[1,2]|object");
}

// Texts go back to scripts whole, also when they hold a NUL, in values and in member names.
TEST_F(ScriptBridgeTest, TextsWithANulReachScriptsWhole) {
    using platform::Value;
    // The length is given because building from the literal alone would stop at the NUL and leave
    // just "a".
    std::string text("a\0b", 3);
    EXPECT_EQ(describe([&](JSContextRef context) {
                  return VLJSValueConvert::toJS(context, Value::dictionary({{text, text}}));
              }),
              R"({"a\u0000b":"a\u0000b"}|object)");
    // The same text in the opposite direction, from a script literal to a native value.
    EXPECT_EQ(eval("'a\\u0000b'"), Value(text));
}

// Array.isArray looks through a proxy to its target, while the proxy's own prototype chain or
// class need not tell. The record made with Object.create(null) inherits no methods, so reading it
// must not rely on any.
TEST_F(ScriptBridgeTest, ProxiesOfListsArriveAsListsAndOtherProxiesAsRecords) {
    // What a framework's reactive state hands out: proxies, nested, of lists and of records.
    EXPECT_EQ(
        eval("({list: new Proxy([1, new Proxy([2, 3], {})], {}), record: new Proxy({a: [4]}, {}), "
             "bare: (function() { var o = Object.create(null); o.k = 'v'; return o; })()})"),
        platform::Value::dictionary({{"list", platform::Value::array({1, platform::Value::array({2, 3})})},
                                     {"record", platform::Value::dictionary({{"a", platform::Value::array({4})}})},
                                     {"bare", platform::Value::dictionary({{"k", "v"}})}}));
}

// A member name that is not UTF-8 reaches scripts with U+FFFD for each malformed byte, as the platform
// decodes such texts everywhere, instead of taking the engine down.
TEST_F(ScriptBridgeTest, AMemberNameThatIsNotUTF8ReachesScriptsWithReplacementCharacters) {
    using platform::Value;
    // 0xFE occurs nowhere in UTF-8 and becomes one U+FFFD. 0xC0 0xAF is an overlong form, and each
    // of its two bytes is replaced, giving two. The valid name beside them is untouched.
    EXPECT_EQ(describe([&](JSContextRef context) {
                  return VLJSValueConvert::toJS(context, Value::dictionary({{"a\xfe", 1}, {"\xc0\xaf", 2}, {"ok", 3}}));
              }),
              "{\"a\xef\xbf\xbd\":1,\"\xef\xbf\xbd\xef\xbf\xbd\":2,\"ok\":3}|object");
}

// Values made in one JSON read are the values the member-wise way makes (kept here as the reference):
// the same kinds, prototypes, member names in order, flags and numbers (-0 too), for plain trees and
// for trees it must not take (texts that are not UTF-8, numbers JSON has not, a "__proto__" member,
// dates, data, callbacks), which go the member-wise way.
TEST_F(ScriptBridgeTest, ValuesMadeInOneReadAreTheValuesMadeMemberByMember) {
    using platform::Value;
    // Builds a record of module, method and args, the shape in which batches of calls are handed
    // to scripts.
    auto task = [](const char* method, Value args) {
        return Value::dictionary({{"module", ""}, {"method", method}, {"args", std::move(args)}});
    };
    std::vector<Value> many;
    // Forty items that switch between numbers and texts, so neighbouring items never share a kind.
    for (int i = 0; i < 40; ++i) {
        many.push_back(i % 2 == 0 ? Value(i) : Value(std::to_string(i)));
    }
    // 3001 arrays inside one another: deep enough that both ways of making the value, and the
    // comparing script, must cope with long nesting.
    Value deep = Value::array({1});
    for (int i = 0; i < 3000; ++i) {
        deep = Value::array({deep});
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Becomes a function in the script. Two functions cannot be compared by content, so the
    // comparison below asks only that both sides have one.
    const Value callback = Value::handle(std::make_shared<VLModuleCallback>([](const Value&, bool) {}), "block");
    struct Case {
        const char* name;
        Value value;
    };
    // The rows before "not UTF-8" are trees of plain data; most after it hold something JSON
    // cannot carry. In "member names" the order counts too: scripts list index-like names such as
    // 0, 1 and 10 first in rising order, then the others as they were added.
    const Case cases[] = {
        {"task records",
         Value::array({task("fireEvent", Value::array({"1", "click", Value::dictionary(), Value::dictionary()})),
                       task("callback",
                            Value::array({"7", Value::dictionary({{"result", "success"}, {"data", true}}), false}))})},
        {"texts", Value::array({"", "plain", "q\"b\\s/\n\t\r\x01\x1f", std::string("a\0b", 3), "中文", "😀",
                                "\xe2\x80\xa8\xe2\x80\xa9", "\x7f"})},
        {"numbers", Value::array({0, -0.0, 1, -1, 2.5, 0.1, 1e300, 5e-324, 1e21, 123456789.125, 9007199254740992LL,
                                  9007199254740993LL, std::numeric_limits<long long>::max(),
                                  std::numeric_limits<long long>::min(), -1e-7})},
        {"flags and nothing", Value::array({true, false, Value::null()})},
        {"member names", Value::dictionary({{"b", 1},
                                            {"1", 2},
                                            {"a", 3},
                                            {"0", 4},
                                            {"", 5},
                                            {std::string("k\0k", 3), 6},
                                            {"名", 7},
                                            {"10", 8},
                                            {"-1", 9}})},
        {"empty containers", Value::array({Value::array(), Value::dictionary(), Value::array({Value::array()})})},
        {"a long list", Value::array(many)},
        {"deep nesting", deep},
        {"not UTF-8", Value::array({"ok", "\xff"})},
        {"an overlong form", Value::dictionary({{"t", "\xc0\xaf"}})},
        {"a surrogate", Value::array({"\xed\xa0\x80"})},
        {"a cut sequence", Value::array({"\xe4\xb8"})},
        {"a name not UTF-8", Value::dictionary({{"\xfe", 1}})},
        {"not a number", Value::array({1, std::nan("")})},
        {"infinities", Value::dictionary({{"up", inf}, {"down", -inf}})},
        {"a __proto__ member", Value::dictionary({{"__proto__", Value::dictionary({{"x", 1}})}, {"y", 2}})},
        {"a date", Value::array({Value::date(1.5)})},
        {"data", Value::array({Value::data(std::string_view("ab"))})},
        {"a callback", Value::dictionary({{"done", callback}, {"n", 1}})},
        {"a text alone", Value("alone")},
        {"a number alone", Value(3)},
    };
    // Walks both values together and returns '' when they match, or else the path of the first
    // difference, such as $.1.args. Object.is tells -0 from 0 and accepts NaN as equal to NaN.
    // Built-in prototypes must be the same object; others are compared by content, because a
    // "__proto__" member can give each side a prototype of its own.
    constexpr const char* kSame = R"JS(
(function same(a, b, at) {
  if (typeof a !== typeof b) return at + ': ' + typeof a + ' vs ' + typeof b;
  if (typeof a === 'function') return '';
  if (a === null || typeof a !== 'object') return Object.is(a, b) ? '' : at + ': ' + String(a) + ' vs ' + String(b);
  var pa = Object.getPrototypeOf(a), pb = Object.getPrototypeOf(b);
  if (pa !== pb) {
    var builtIn = [null, Object.prototype, Array.prototype, Date.prototype];
    if (builtIn.indexOf(pa) >= 0 || builtIn.indexOf(pb) >= 0) return at + ': prototypes differ';
    var ofPrototypes = same(pa, pb, at + '.<prototype>');
    if (ofPrototypes) return ofPrototypes;
  }
  if (Array.isArray(a) !== Array.isArray(b)) return at + ': array vs record';
  if (a instanceof Date) return a.getTime() === b.getTime() ? '' : at + ': dates differ';
  var na = Object.getOwnPropertyNames(a), nb = Object.getOwnPropertyNames(b);
  if (na.join('\u0001') !== nb.join('\u0001')) return at + ': names ' + JSON.stringify(na) + ' vs ' + JSON.stringify(nb);
  for (var i = 0; i < na.length; i++) {
    var da = Object.getOwnPropertyDescriptor(a, na[i]), db = Object.getOwnPropertyDescriptor(b, na[i]);
    if (da.enumerable !== db.enumerable || da.writable !== db.writable || da.configurable !== db.configurable)
      return at + '.' + na[i] + ': flags differ';
    var inner = same(da.value, db.value, at + '.' + na[i]);
    if (inner) return inner;
  }
  return '';
})(oneRead, memberwise, '$'))JS";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays in place if the block ends early or the script never runs, so a comparison that
        // did not happen fails.
        std::string difference = "not compared";
        run([&] {
            JSContextRef context = wrapper->jsContext();
            JSObjectRef global = JSContextGetGlobalObject(context);
            JSStringRef oneRead = JSStringCreateWithUTF8CString("oneRead");
            JSStringRef memberwise = JSStringCreateWithUTF8CString("memberwise");
            // Both values are made in the same context, since the script checks built-in
            // prototypes by identity and each context has its own. The two globals are overwritten
            // for every case.
            JSObjectSetProperty(context, global, oneRead, VLJSValueConvert::toJSInOneRead(context, c.value), 0,
                                nullptr);
            JSObjectSetProperty(context, global, memberwise, VLJSValueConvert::toJS(context, c.value), 0, nullptr);
            JSStringRelease(oneRead);
            JSStringRelease(memberwise);
            difference =
                VLJSValueConvert::toValue(context, wrapper->executeJavascript(kSame, std::nullopt)).stringValue();
        });
        // A mismatch prints the path and the two sides, and the trace adds the name of the case.
        EXPECT_EQ(difference, "");
    }
}

// A batch of plain ASCII data and one with any other text are read through different script strings;
// both must read back as the member-wise way makes them, whatever the escapes' places (first, last, in
// runs, alone) and however long the text (past what is widened on the stack).
TEST_F(ScriptBridgeTest, OneReadBatchesReadTheSameWhetherTheirTextIsASCIIOrNot) {
    using platform::Value;
    const std::string longAscii(3000, 'x');
    // A two-byte character between 1500 plain ones on each side: the text starts and ends as
    // ASCII, and only its middle shows that it is not.
    std::string longMixed = std::string(1500, 'y') + "\xc3\xa9" + std::string(1500, 'z');
    std::vector<Value> manyTasks;
    // Sixty small records make a long batch out of short texts, where the length comes from
    // structure and not from one string.
    for (int i = 0; i < 60; ++i) {
        manyTasks.push_back(Value::dictionary({{"module", "jsBridge"},
                                               {"method", "callback"},
                                               {"args", Value::array({std::to_string(i), Value::dictionary({
                                                                                             {"result", "false"},
                                                                                             {"data", false},
                                                                                         })})}}));
    }
    struct Case {
        const char* name;
        Value value;
    };
    // The first rows are pure ASCII, escapes included; the rows named "past ASCII" have one wider
    // character in a text, in a name or deep inside a long text. The last row goes back to the
    // upper end of ASCII, where 0x7F must still count as plain.
    const Case cases[] = {
        {"an answer",
         Value::array({Value::dictionary(
             {{"module", "jsBridge"},
              {"method", "callback"},
              {"args", Value::array({"12", Value::dictionary({{"result", "false"}, {"data", false}})})}})})},
        {"escapes first, last and in runs", Value::array({"\"a", "b\\", "\n\n\t", "\x01x\x1f", "\"\\\"", "plain", ""})},
        {"escapes in names", Value::dictionary({{"\"q\"", 1}, {"back\\slash", 2}, {"\ttab", 3}})},
        {"a long ASCII text", Value::array({longAscii, 1.5})},
        {"many answers", Value::array(manyTasks)},
        {"a text past ASCII", Value::array({"caf\xc3\xa9", "plain"})},
        {"a name past ASCII", Value::dictionary({{"plain", 1}, {"\xe5\x90\x8d", 2}})},
        {"a long text past ASCII", Value::array({longMixed})},
        {"DEL and the highest ASCII", Value::array({"\x7f~ "})},
    };
    // The one read, and the batch's JSON text read on its own (a text the reader refuses would
    // otherwise pass unseen, the member-wise way then standing in for it).
    constexpr const char* kCompare = R"JS(
(function () {
function compare(a, b) {
  var sa = JSON.stringify(a), sb = JSON.stringify(b);
  if (sa !== sb) return sa.slice(0, 200) + ' vs ' + sb.slice(0, 200);
  function texts(v, out) {
    if (typeof v === 'string') out.push(v);
    else if (v && typeof v === 'object') Object.keys(v).forEach(function (k) { out.push(k); texts(v[k], out); });
    return out;
  }
  var ta = texts(a, []), tb = texts(b, []);
  for (var i = 0; i < ta.length; i++) {
    if (ta[i] !== tb[i] || ta[i].length !== tb[i].length) return 'text ' + i + ' differs';
  }
  return '';
}
return compare(oneRead, memberwise) ||
    (typeof asText === 'undefined' ? 'the JSON text does not read' : compare(asText, memberwise));
})())JS";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string difference = "not compared";
        run([&] {
            JSContextRef context = wrapper->jsContext();
            JSObjectRef global = JSContextGetGlobalObject(context);
            JSStringRef oneRead = JSStringCreateWithUTF8CString("oneRead");
            JSStringRef memberwise = JSStringCreateWithUTF8CString("memberwise");
            JSObjectSetProperty(context, global, oneRead, VLJSValueConvert::toJSInOneRead(context, c.value), 0,
                                nullptr);
            JSObjectSetProperty(context, global, memberwise, VLJSValueConvert::toJS(context, c.value), 0, nullptr);
            std::string json;
            // Every case here must be plain enough to be written as JSON. If one is not, the
            // assertion leaves only this block, and difference keeps its starting text, so the
            // check at the end fails as well.
            ASSERT_TRUE(VLJSValueConvert::plainJSONText(c.value, json));
            // Taking the text up to its terminating NUL is enough, because none of these cases
            // holds a NUL.
            JSStringRef text = JSStringCreateWithUTF8CString(json.c_str());
            JSStringRef asText = JSStringCreateWithUTF8CString("asText");
            // Gives a null pointer when the text is not valid JSON. Storing undefined in its place
            // lets the script report that the text does not read, and replaces the value left by
            // the case before.
            JSValueRef read = JSValueMakeFromJSONString(context, text);
            JSObjectSetProperty(context, global, asText, read != nullptr ? read : JSValueMakeUndefined(context), 0,
                                nullptr);
            JSStringRelease(text);
            JSStringRelease(asText);
            JSStringRelease(oneRead);
            JSStringRelease(memberwise);
            // The one-read value is compared first and the separately read JSON second, so the
            // message shows the first of the two that departs from the member-wise value.
            difference =
                VLJSValueConvert::toValue(context, wrapper->executeJavascript(kCompare, std::nullopt)).stringValue();
        });
        EXPECT_EQ(difference, "");
    }
}

} // namespace
