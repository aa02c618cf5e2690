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
#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

class ScriptBridgeTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VLLog::setLogLevel(31);
        thread_ = bridgeThread_.start();
        bridge = vltest::FakeBridgeManager::install(thread_);
        run([this] { wrapper = VLJSCoreBridge::create(); });
    }
    void TearDown() override {
        run([this] { wrapper.reset(); });
        bridgeThread_.stop();
        RuntimeTestBase::TearDown();
    }

    void run(const std::function<void()>& block) { thread_->performSync(block); }
    // The script's result as a native value.
    platform::Value eval(const std::string& script) {
        platform::Value result;
        run([&] {
            result = VLJSValueConvert::toValue(wrapper->jsContext(), wrapper->executeJavascript(script, std::nullopt));
        });
        return result;
    }
    // "<JSON>|<typeof>" of a script value made on the bridge thread.
    std::string describe(const std::function<JSValueRef(JSContextRef)>& make) {
        std::string text;
        run([&] {
            JSContextRef context = wrapper->jsContext();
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
    platform::VirtualTime time;
    std::shared_ptr<vltest::FakeBridgeManager> bridge;
    std::shared_ptr<VLJSCoreBridge> wrapper;

private:
    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
};

TEST_F(ScriptBridgeTest, GlobalsConvertTheirArgumentsAndAnswerThirtyTwoBitNumbers) {
    std::vector<std::string> received;
    run([&] {
        wrapper->registerCallRemoveElement([](const std::string&, const std::string& ref) -> int64_t {
            return ref == "big" ? (int64_t{1} << 32) + 5 : -1;
        });
        wrapper->registerCallAddElement([&](const std::string& id, const std::string& parent,
                                            const platform::Value& element, int64_t index) -> int64_t {
            received.push_back(id + " " + parent + " " + element["ref"].stringValue() + " " + std::to_string(index));
            return 0;
        });
        wrapper->registerCallUpdateComponentData(
            [&](const std::string&, const std::string& component, const std::string& json) -> int64_t {
                received.push_back(component + " " + VLUtility::objectFromJSON(json)["k"].stringValue());
                return 0;
            });
        wrapper->registerCallUpdateAttrs([&](const std::string&, const std::string&, const platform::Value& values) {
            received.push_back(values ? "values" : "nil");
            return int64_t{0};
        });
    });
    EXPECT_EQ(eval("callRemoveElement('1', 'r')"), platform::Value(-1));
    EXPECT_EQ(eval("callRemoveElement('1', 'big')"), platform::Value(5));
    eval("callAddElement('1', '_root', {ref: 'a'}, '2')");
    eval("__updateComponentData('1', 'c1', {k: 'v'})");
    log().clear();
    eval("callUpdateAttrs('1', 'r', 'text')");
    EXPECT_THAT(received, ElementsAre("1 _root a 2", "c1 v", "nil"));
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
    EXPECT_EQ(received, expected("ref-", 300, 2));
    received.clear();
    // The strings dropped and collected; new ones of other texts take their places.
    eval("refs = null");
    run([&] { JSGarbageCollect(wrapper->jsContext()); });
    eval("var others = []; for (var i = 0; i < 300; i++) { others.push('new-' + i + '\\u00e9'); }" + send("others", 2));
    EXPECT_EQ(received, expected("new-", 300, 2));
    received.clear();
    // Numbers read as their text; a string made again from parts reads as its text.
    eval("callRemoveElement(7, 1.5); callRemoveElement(7, 1.5); var s = 'a'; callRemoveElement(7, s + 'b');"
         "callRemoveElement(7, s + 'b'); callRemoveElement(7, s + 'c'); callRemoveElement(7, s + 'c')");
    EXPECT_THAT(received, ElementsAre("7 1.5", "7 1.5", "7 ab", "7 ab", "7 ac", "7 ac"));
}

class PluginPages : public VLInstanceLookupInterface {
public:
    bool hasFerrulRender(const std::string& instanceId) override { return instanceId == pluginPage; }
    std::string pluginPage;
};

class RecordingCore : public VLPlainCoreBridge {
public:
    void callFerrulRenderAction(const std::string& instanceId, const std::string& module, const std::string& method,
                                const void*, const void* const*, size_t argCount) override {
        std::lock_guard<std::mutex> guard(mutex);
        actions.push_back(instanceId + " " + module + " " + method + " " + std::to_string(argCount));
    }
    std::mutex mutex;
    std::vector<std::string> actions;
};

TEST_F(ScriptBridgeTest, APluginPageGetsZeroAndNoHandlerCall) {
    auto instance = VLSDKInstance::create();
    std::atomic<int> finished{0};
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
    time.settle();
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_THAT(core->actions,
                ElementsAre(id + " dom createBody 2", id + " dom createFinish 1", id + " dom callNativeComponent 4"));
}

class ForwardingPages : public VLPlainCustomPageBridge {
public:
    bool forwardCallNativeModuleToCustomPage(const std::string&, const std::string&, const std::string&,
                                             const platform::Value&, const platform::Value&,
                                             platform::Value* returnValue) override {
        *returnValue = platform::Value("from page");
        return takes;
    }
    std::atomic<bool> takes{true};
};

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
    EXPECT_EQ(eval("callNativeModule('3', 'm', 'f', [], {})"), platform::Value("from handler"));
    EXPECT_EQ(eval("callNativeModule('4', 'm', 'f', [], {})"), platform::Value("from handler"));
    EXPECT_EQ(handled.load(), 2);
}

TEST_F(ScriptBridgeTest, EvaluationKeepsExceptionsAndCallsByNameRecordTheLastCall) {
    std::vector<std::string> handled;
    run([&] {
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
        wrapper->callJSMethod("fail", platform::Value::array());
        JSObjectRef error = JSValueToObject(context, wrapper->exception(), nullptr);
        JSStringRef name = JSStringCreateWithUTF8CString("stack");
        stack = VLJSValueConvert::stringOf(context, JSObjectGetProperty(context, error, name, nullptr));
        JSStringRelease(name);
    });
    EXPECT_EQ(result, platform::Value(5));
    EXPECT_NE(stack.find("vell-main-jsfm.js"), std::string::npos) << stack;
    EXPECT_THAT(handled, ElementsAre("Error: boom"));
    time.settle();
    EXPECT_EQ(bridge->lastMethodInfo()["method"].stringValue(), "fail");
    EXPECT_EQ(bridge->lastMethodInfo()["args"].count(), 0u);
}

TEST_F(ScriptBridgeTest, AWrapperWithoutDefaultContextHasNoTimerGlobals) {
    platform::Value types;
    run([&] {
        auto bare = VLJSCoreBridge::createWithoutDefaultContext();
        EXPECT_EQ(bare->executeJavascript("1", std::nullopt), nullptr);
        JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
        bare->setJSContext(context);
        bare->setVellInstanceId("12");
        EXPECT_EQ(VLJSCoreBridge::instanceIdOfContext(context), "12");
        types = VLJSValueConvert::toValue(context, bare->executeJavascript("typeof setTimeout", std::nullopt));
        JSGlobalContextRelease(context);
    });
    EXPECT_EQ(types, platform::Value("undefined"));
    EXPECT_EQ(eval("typeof setTimeout + typeof setTimeoutVell"), platform::Value("functionfunction"));
}

TEST_F(ScriptBridgeTest, InstanceTimeoutsFireOnceWithTheirDelayAndClearingStopsEverySchedule) {
    eval("setTimeoutVell('i1', 'cb', '100')");
    time.advanceBy(0.099);
    EXPECT_TRUE(bridge->answers().empty());
    time.advanceBy(0.002);
    ASSERT_EQ(bridge->answers().size(), 1u);
    EXPECT_EQ(bridge->answers()[0].funcId, "cb");
    EXPECT_EQ(bridge->answers()[0].params, platform::Value("100"));
    EXPECT_FALSE(bridge->answers()[0].keepAlive);
    time.advanceBy(1);
    EXPECT_EQ(bridge->answers().size(), 1u);

    eval("setTimeoutVell('i1', 'twice', '10'); setTimeoutVell('i1', 'twice', '20')");
    time.advanceBy(0.1);
    EXPECT_EQ(bridge->answers().size(), 3u);
    eval("setTimeoutVell('i1', 'cleared', '10'); setTimeoutVell('i1', 'cleared', '20'); clearTimeoutVell('cleared')");
    time.advanceBy(0.1);
    EXPECT_EQ(bridge->answers().size(), 3u);
}

TEST_F(ScriptBridgeTest, IntervalsCountFromOneAndRemovingTimersStopsOneInstanceOnly) {
    EXPECT_EQ(eval("var a = 0, b = 0; [setIntervalVell('i1', function() { a++; }, '10'), "
                   "setIntervalVell('i2', function() { b++; }, '10'), setIntervalVell('i2', function() {}, '10')]"),
              platform::Value::array({1, 2, 3}));
    eval("setTimeoutVell('i1', 'one', '50'); setTimeoutVell('i2', 'two', '50')");
    time.advanceBy(0.035);
    EXPECT_EQ(eval("a + ',' + b"), platform::Value("3,3"));
    run([&] { wrapper->removeTimers("i1"); });
    time.advanceBy(0.1);
    EXPECT_EQ(eval("a"), platform::Value(3));
    EXPECT_GE(eval("b").integerValue(), 13);
    ASSERT_EQ(bridge->answers().size(), 1u);
    EXPECT_EQ(bridge->answers()[0].funcId, "two");
    eval("clearIntervalVell('i2', 2); var before = b");
    time.advanceBy(0.1);
    EXPECT_EQ(eval("b - before"), platform::Value(0));
}

TEST_F(ScriptBridgeTest, AZeroDelayFiresAtTheNextTurn) {
    // Not during the script's own turn, but at the next one.
    EXPECT_EQ(eval("var fired = 0; setTimeout(function() { fired++; }, 0); setTimeoutVell('i1', 'now', '0'); fired"),
              platform::Value(0));
    time.settle();
    EXPECT_EQ(eval("fired"), platform::Value(1));
    EXPECT_EQ(bridge->answers().size(), 1u);
}

struct Opaque {
    static constexpr const char* kVLStructName = "Opaque";
    int value = 0;
};

class Returns : public VLObject {
public:
    static void vl_exports(VLExportTable& table) {
        table.sync("rect", &Returns::rect)
            .sync("text", &Returns::text)
            .sync("opaque", &Returns::opaque)
            .sync("object", &Returns::object)
            .sync("flag", &Returns::flag)
            .sync("nothing", &Returns::nothing);
    }
    platform::Rect rect() { return {1, 2, 3, 4}; }
    const char* text() { return "x"; }
    Opaque opaque() { return {}; }
    platform::Value object() { return platform::Value::dictionary({{"k", platform::Value::array({1})}}); }
    bool flag() { return true; }
    void nothing() {}
};

TEST_F(ScriptBridgeTest, ReturnValuesConvertByTheirEncoding) {
    auto clazz = VLClassObject::registerClass<Returns>("ReturnsForScripts");
    auto target = clazz->create();
    auto invocationOf = [&](const std::string& selector) {
        auto invocation = std::make_shared<VLInvocation>(target, clazz, *clazz->methodForSelector(selector),
                                                         std::vector<platform::Value>{});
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
    EXPECT_EQ(describe([](JSContextRef context) {
                  return VLJSValueConvert::valueWithReturnValueFromInvocation(nullptr, context);
              }),
              "null|object");
}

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
    EXPECT_EQ(eval(""), platform::Value());
    EXPECT_TRUE(eval("(function() {})").isHandle());

    auto errorLines = [&] {
        size_t count = 0;
        for (const auto& line : log().lines()) {
            count += line.find("script value") != std::string::npos;
        }
        return count;
    };
    log().clear();
    EXPECT_EQ(eval("var o = {a: 1, list: []}; o.self = o; o.list.push(o); o"),
              platform::Value::dictionary({{"a", 1}, {"list", platform::Value::array({platform::Value::null()})}}));
    EXPECT_EQ(errorLines(), 1u);

    log().clear();
    platform::Value deep = eval("var d = []; for (var i = 0; i < 10000; i++) { d = [d]; } d");
    size_t depth = 0;
    for (platform::Value level = deep; level.isArray(); level = level[0]) {
        ++depth;
    }
    EXPECT_EQ(depth, VLJSValueConvert::kMaxDepth);
    EXPECT_EQ(errorLines(), 1u);
}

TEST_F(ScriptBridgeTest, ProxiesOfListsArriveAsListsAndOtherProxiesAsRecords) {
    // What a framework's reactive state hands out: proxies, nested, of lists and of records.
    EXPECT_EQ(
        eval("({list: new Proxy([1, new Proxy([2, 3], {})], {}), record: new Proxy({a: [4]}, {}), "
             "bare: (function() { var o = Object.create(null); o.k = 'v'; return o; })()})"),
        platform::Value::dictionary({{"list", platform::Value::array({1, platform::Value::array({2, 3})})},
                                     {"record", platform::Value::dictionary({{"a", platform::Value::array({4})}})},
                                     {"bare", platform::Value::dictionary({{"k", "v"}})}}));
}

} // namespace
