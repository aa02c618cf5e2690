// Native method invocation: argument conversion by encoding, callbacks, threads, validation, component
// calls; module events on the page instance.

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLValidateProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLBoundModuleMethods.h"
#include "engine/runtime/module/VLCallJSMethod.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/module/VLComponentMethod.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <atomic>
#include <gmock/gmock.h>

namespace {

// Sends module and component calls through lookup, argument conversion and dispatch, then looks at
// what arrived and on which thread. The module and component classes here record their calls, and
// a fake bridge records callback answers. A sync module call hands back an invocation with its
// value; an async one answers null, so time.settle() must run before its effects are read.
// Listener calls take the same road but end in the page's listener table, which fireModuleEvent
// later reads.
class EchoModule : public VLModuleProtocol {
public:
    // Each colon in a selector stands for one parameter. Scripts use the part before the first
    // colon, so "call" finds "call:callback:". Choosing sync or async here decides whether the
    // caller gets a value or null.
    static void vl_exports(VLExportTable& table) {
        table.async("call:callback:", &EchoModule::call)
            .sync("first:", &EchoModule::first)
            .sync("pair:and:", &EchoModule::pair)
            .sync("length:", &EchoModule::length)
            .sync("typed:text:dict:", &EchoModule::typed)
            .async("later", &EchoModule::later);
    }
    void call(std::string text, VLModuleCallback callback) {
        received = text;
        // The second argument arrives at the bridge as keepAlive, so true leaves the script's
        // callback usable for more answers.
        callback(platform::Value::dictionary({{"echo", text}}), true);
    }
    int first(int value) { return value; }
    // A script may pass fewer arguments than there are parameters. The missing one arrives as nil
    // and is turned into the text "nil" so that the result shows it.
    platform::Value pair(std::string a, platform::Value b) { return platform::Value::array({a, b ? b : "nil"}); }
    double length(double value) { return value; }
    // Both pointers are used as they come, so conversion has to supply "" and an empty dictionary,
    // not null, when a script passes the wrong kind.
    platform::Value typed(long long number, const char* text, std::shared_ptr<platform::Dictionary> dict) {
        return platform::Value::array({number, text, static_cast<long long>(dict->count())});
    }
    void later() {
        ranOnMain = platform::Thread::isMainThread();
        // A plain EchoModule has no queue, and the null test makes this false for it.
        ranOnQueue = queue_ && queue_->isCurrent();
        // Set last, so whoever sees `ran` as true also sees the two thread flags already written.
        ran = true;
    }

    std::string received;
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> ranOnQueue{false};

protected:
    std::shared_ptr<platform::DispatchQueue> queue_;
};

// Inherits all exports and bodies from EchoModule and differs only in offering a queue, so a
// change of thread can only come from that.
class QueueModule : public EchoModule {
public:
    QueueModule() { queue_ = platform::DispatchQueue::serial("module-queue"); }
    // Announces the one added operation and passes the others to the base, so whatever EchoModule
    // answers still holds.
    bool answers(Operation operation) const override {
        return operation == Operation::TargetExecuteQueue || EchoModule::answers(operation);
    }
    std::shared_ptr<platform::DispatchQueue> targetExecuteQueue() override { return queue_; }
};

class Refusal : public VLModuleValidateResult {
public:
    bool isSuccess() const override { return false; }
    platform::Error error() const override {
        // The error's own code is 1 and the one in its user info is 7, so a test can tell which of
        // the two reached the caller.
        return platform::Error("VLErrorDomain", 1, platform::Value::dictionary({{"errorMsg", "refused"}, {"code", 7}}));
    }
};
// Refuses every call it is shown, whatever the module, method or arguments, and claims only the
// module check.
class RefusingValidator : public VLValidateProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::ValidateModule; }
    std::shared_ptr<VLModuleValidateResult> validateWithVLSDKInstance(const std::shared_ptr<VLSDKInstance>&,
                                                                      const std::string&, const std::string&,
                                                                      const platform::Value&,
                                                                      const platform::Value&) override {
        return std::make_shared<Refusal>();
    }
};

class ButtonComponent : public vltest::FakeComponent, public VLObject {
public:
    using FakeComponent::FakeComponent;
    // One method of each kind, because the thread depends on it: the sync one runs on the
    // component thread, the async one on the main thread.
    static void vl_exports(VLExportTable& table) {
        table.sync("measure", &ButtonComponent::measure).async("press:", &ButtonComponent::press);
    }
    int measure() {
        measuredOnComponentThread = VLIsComponentThread();
        return 1;
    }
    void press(std::string how) {
        pressedOnMain = platform::Thread::isMainThread();
        pressed = how;
    }
    std::atomic<bool> measuredOnComponentThread{false};
    std::atomic<bool> pressedOnMain{false};
    std::string pressed;
};

class InvocationTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VLLog::setLogLevel(31);
        bridge = vltest::FakeBridgeManager::install();
        VLClassObject::registerClass<EchoModule>("EchoModule");
        // The second name is the base class. Through it, methods exported by EchoModule, such as
        // "length:", are found on QueueModule too.
        VLClassObject::registerClass<QueueModule>("QueueModule", "EchoModule");
        VLModuleFactory::registerModule("echo", "EchoModule");
        VLModuleFactory::registerModule("queued", "QueueModule");
        instance = VLSDKInstance::create();
    }

    std::shared_ptr<VLInvocation> call(const std::string& module, const std::string& method, platform::Value args) {
        // Answers null both for an async call and for one that failed, so null alone does not tell
        // a test which happened.
        return VLModuleMethod(module, method, args, platform::Value::dictionary(), instance).invoke();
    }
    template <typename M> std::shared_ptr<M> moduleObject(const std::string& className) {
        // Gives null if the page's object for that class is not an M, so M must match the
        // registered name.
        return std::dynamic_pointer_cast<M>(instance->moduleForClass(VLClassObject::named(className)));
    }

    // The utility's Unix-time offset is fixed once per process: fix it on the system clock, before virtual
    // time is installed, so later tests in the same process read true wall time.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    // Members are built in the order they are declared, so this has to stay below
    // unixOffsetFixed_.
    platform::VirtualTime time;
    std::shared_ptr<vltest::FakeBridgeManager> bridge;
    std::shared_ptr<VLSDKInstance> instance;
};

TEST_F(InvocationTest, ATextAndACallbackIdGiveTheTextAndACompletionAnsweringThatCallback) {
    // The callback parameter is given the number 7; conversion wraps it in a completion that
    // answers callback "7". The call is async, hence null here.
    EXPECT_EQ(call("echo", "call", platform::Value::array({"hi", 7})), nullptr);
    time.settle();
    auto module = moduleObject<EchoModule>("EchoModule");
    EXPECT_EQ(module->received, "hi");
    auto answers = bridge->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].instanceId, instance->instanceId());
    EXPECT_EQ(answers[0].funcId, "7");
    EXPECT_TRUE(answers[0].keepAlive);
    EXPECT_EQ(answers[0].params["echo"].stringValue(), "hi");
    // The module passed a dictionary it had just built; what reaches the bridge must be immutable.
    EXPECT_FALSE(answers[0].params.asDictionary()->isMutable());
    // One object per class and page, told its page.
    EXPECT_EQ(module, moduleObject<EchoModule>("EchoModule"));
    EXPECT_EQ(module->vellInstance(), instance);
}

TEST_F(InvocationTest, ArgumentsAreConvertedByTheParametersEncodings) {
    // The rows without warnings show what is tolerated: a surplus argument is dropped, "12"
    // becomes 12, a missing object is nil, and "12px" becomes 12 by its leading number. In the
    // last row a dictionary, a number and a text arrive where number, text and dictionary are
    // wanted, giving 0, "" and a count of 0, with three warnings.
    struct Case {
        const char* method;
        platform::Value args;
        platform::Value expected;
        size_t warnings;
    } cases[] = {
        {"first", platform::Value::array({3, 4}), platform::Value(3), 0},
        {"first", platform::Value::array({"12"}), platform::Value(12), 0},
        {"pair", platform::Value::array({"a"}), platform::Value::array({"a", "nil"}), 0},
        {"length", platform::Value::array({"12px"}), platform::Value(12.0), 0},
        {"typed", platform::Value::array({"5", "t", platform::Value::dictionary({{"k", 1}})}),
         platform::Value::array({5, "t", 1}), 0},
        // Wrong kinds give the parameter's empty value and one warn line each.
        {"typed", platform::Value::array({platform::Value::dictionary({{"k", 1}}), 5, "text"}),
         platform::Value::array({0, "", 0}), 3},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that only the warnings of this call are counted.
        log().clear();
        auto invocation = call("echo", c.method, c.args);
        ASSERT_NE(invocation, nullptr) << c.method;
        EXPECT_TRUE(invocation->hasRun());
        EXPECT_EQ(invocation->returnValue(), c.expected) << c.method << " " << c.args.description();
        size_t warnings = 0;
        for (const auto& line : log().lines()) {
            // The comparison gives 0 or 1, so the sum is the number of matching lines.
            warnings += line.find("does not take") != std::string::npos;
        }
        EXPECT_EQ(warnings, c.warnings) << c.method << " " << c.args.description();
    }
}

TEST_F(InvocationTest, AsyncMethodsRunOnTheModulesQueueElseOnMain) {
    // Both calls reach the same body of later(); only the queue offered by QueueModule sends the
    // first one elsewhere.
    EXPECT_EQ(call("queued", "later", platform::Value::array()), nullptr);
    EXPECT_EQ(call("echo", "later", platform::Value::array()), nullptr);
    time.settle();
    auto queued = moduleObject<QueueModule>("QueueModule");
    auto plain = moduleObject<EchoModule>("EchoModule");
    EXPECT_TRUE(queued->ran);
    EXPECT_TRUE(queued->ranOnQueue);
    EXPECT_FALSE(queued->ranOnMain);
    EXPECT_TRUE(plain->ran);
    EXPECT_TRUE(plain->ranOnMain);
}

TEST_F(InvocationTest, FailedCallsAnswerNothingAndBuiltInsReachTheListenerTable) {
    // An unknown module and, on the next line, an unknown method of a known module both end in
    // null without throwing.
    EXPECT_EQ(call("nomodule", "first", platform::Value::array({1})), nullptr);
    EXPECT_EQ(call("echo", "missing", platform::Value::array({1})), nullptr);
    // Skips the lookup that invoke() would do and asks directly for a selector the class does not
    // export.
    VLModuleMethod method("echo", "x", platform::Value::array(), {}, instance);
    EXPECT_EQ(method.invocationWithTarget(instance->moduleForClass(VLClassObject::named("EchoModule")),
                                          VLClassObject::named("EchoModule"), "nosuch:"),
              nullptr);

    EXPECT_FALSE(instance->checkModuleEventRegistered("evt", "EchoModule"));
    // EchoModule exports no such method, so this is served as a built-in. It is not settled before
    // the next check: the listener is in the table by the time the call returns.
    call("echo", "addEventListener", platform::Value::array({"evt", "9"}));
    EXPECT_TRUE(instance->checkModuleEventRegistered("evt", "EchoModule"));
}

TEST_F(InvocationTest, ARefusingValidatorsUserInfoIsTheCallsValue) {
    VLHandlerFactory::registerHandler<VLValidateProtocol>(std::make_shared<RefusingValidator>());
    // Validation is switched on per page; registering the handler is paired with this flag.
    instance->setNeedValidate(true);
    auto invocation = call("echo", "first", platform::Value::array({3}));
    ASSERT_NE(invocation, nullptr);
    // The method itself returns an int and would have given 3. A refused call answers an object,
    // marked "@", with the error's user info in it.
    EXPECT_EQ(invocation->returnType(), "@");
    EXPECT_EQ(invocation->returnValue()["code"].integerValue(), 7);
    EXPECT_TRUE(log().contains("refused"));
}

TEST_F(InvocationTest, ComponentMethodsAreFoundOnTheComponentThread) {
    // Installed before componentManager() is first asked, or the page would already hold another
    // manager.
    vltest::RecordingComponentManager::installFactory();
    VLClassObject::registerClass<ButtonComponent>("ButtonComponent");
    VLComponentFactory::registerComponent("button", "ButtonComponent", {});
    auto manager = std::dynamic_pointer_cast<vltest::RecordingComponentManager>(instance->componentManager());
    auto button = std::make_shared<ButtonComponent>("b1", "button");
    manager->addComponent(button);

    // A ref without a component only leaves a log line; it must not stop the two calls that
    // follow.
    VLComponentMethod(std::string("nope"), "measure", platform::Value::array(), instance).invoke();
    VLComponentMethod(std::string("b1"), "measure", platform::Value::array(), instance).invoke();
    VLComponentMethod(std::string("b1"), "press", platform::Value::array({"hard"}), instance).invoke();
    // Lookup happens later on the component thread and press then moves on to the main thread, so
    // nothing can be checked until both are done.
    time.settle();
    EXPECT_TRUE(log().contains("component not found for ref:nope, type:"));
    EXPECT_TRUE(button->measuredOnComponentThread);
    EXPECT_TRUE(button->pressedOnMain);
    EXPECT_EQ(button->pressed, "hard");
}

TEST_F(InvocationTest, ScriptCallTasksFillMissingParts) {
    VLCallJSMethod task("", "", platform::Value(), instance);
    // Empty names stay as empty texts, while nil arguments become an empty array, so the task has
    // all three keys.
    EXPECT_EQ(task.callJSTask(),
              platform::Value::dictionary({{"module", ""}, {"method", ""}, {"args", platform::Value::array()}}));
}

// The bound pairs answer what the registry answers: pairs asked in turn and again, a pair the registry
// does not know, and the same pairs after the registry changes.
TEST_F(InvocationTest, BoundMethodsAnswerWhatTheRegistryAnswersForEachPairAskedInTurn) {
    // One object serves the whole test, so what it remembers from earlier pairs is put to use by
    // the later ones.
    VLBoundModuleMethods bound;
    // An empty class name stands for a pair that must not be found; the last two arguments then go
    // unused.
    auto expectBound = [&](const std::string& module, const std::string& method, const std::string& className,
                           const std::string& selector, bool isSync) {
        SCOPED_TRACE(module + "." + method);
        const VLBoundModuleMethods::Bound* found = bound.find(module, method);
        if (className.empty()) {
            EXPECT_EQ(found, nullptr);
            return;
        }
        // A failed assertion leaves only this lambda, which is enough to keep the lines below from
        // reading a null pointer; the test itself goes on.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->clazz->name(), className);
        // Compares entry pointers, so the bound pair must refer to the class's own entry and not
        // to an equal copy.
        EXPECT_EQ(found->entry, found->clazz->methodForSelector(selector));
        EXPECT_EQ(found->isSync, isSync);
    };
    VLModuleFactory::registerModule("bound", "EchoModule");
    // The order mixes hits asked twice in a row, one method name under two modules, and misses
    // between hits. A memory keyed by method alone would answer EchoModule for "queued" and
    // "length", and the second round finds pairs already met.
    for (int round = 0; round < 2; ++round) {
        expectBound("bound", "first", "EchoModule", "first:", true);
        expectBound("bound", "first", "EchoModule", "first:", true);
        expectBound("bound", "length", "EchoModule", "length:", true);
        expectBound("queued", "length", "QueueModule", "length:", true);
        expectBound("bound", "call", "EchoModule", "call:callback:", false);
        expectBound("bound", "absent", "", "", false);
        expectBound("bound", "absent", "", "", false);
        expectBound("bound", "first", "EchoModule", "first:", true);
        expectBound("unbound", "first", "", "", false);
    }
    // This module was asked for and missed in both rounds, so a remembered miss must not outlast
    // the registration.
    VLModuleFactory::registerModule("unbound", "EchoModule");
    // Registering a known name again replaces its class, so the EchoModule answer held for "bound"
    // has to be given up.
    VLModuleFactory::registerModule("bound", "QueueModule");
    expectBound("unbound", "first", "EchoModule", "first:", true);
    expectBound("bound", "first", "QueueModule", "first:", true);
    // Asked twice because the first answer follows the change and the second may come from memory;
    // both must name the new class.
    expectBound("bound", "first", "QueueModule", "first:", true);
}

class ModuleEventTest : public InvocationTest {};

TEST_F(ModuleEventTest, PlainListenersStayOnceListenersGoAndEveryLivePageDelivers) {
    auto other = VLSDKInstance::create();
    call("echo", "addEventListener", platform::Value::array({"evt", "plain"}));
    call("echo", "addEventListener",
         platform::Value::array({"evt", "once", platform::Value::dictionary({{"once", true}})}));
    // Built by hand because call() works only on the fixture's own page, and this listener belongs
    // to the other one.
    VLModuleMethod("echo", "addEventListener", platform::Value::array({"evt", "other"}), {}, other).invoke();

    auto clazz = VLClassObject::named("EchoModule");
    // Firing on one page reaches the listeners of both. The first event gives plain, once and
    // other; the second, fired from the other page, gives plain and other, as once is spent. That
    // makes five answers.
    instance->fireModuleEvent(clazz, "evt", platform::Value::dictionary({{"n", 1}}));
    other->fireModuleEvent(clazz, "evt", {});

    std::vector<std::string> seen;
    for (const auto& answer : bridge->answers()) {
        // Packs each answer into a short text: the callback id, "+" if it stays alive or "-" if
        // not, and the page. "once-@a" is thus a final answer to the first page.
        seen.push_back(answer.funcId + (answer.keepAlive ? "+" : "-") + "@" +
                       (answer.instanceId == instance->instanceId() ? "a" : "b"));
        EXPECT_EQ(answer.params["type"].stringValue(), "evt");
        // Events are fired by class, but the script is told the name the module was registered
        // under, "echo", not "EchoModule".
        EXPECT_EQ(answer.params["module"].stringValue(), "echo");
    }
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre("plain+@a", "once-@a", "other+@b", "plain+@a", "other+@b"));
    // Whichever listener was served first, answer 0 stems from the first event, the one carrying n
    // = 1.
    EXPECT_EQ(bridge->answers()[0].params["data"]["n"].integerValue(), 1);

    // Without a text first argument "removeAllEventListeners" changes nothing.
    call("echo", "removeAllEventListeners", platform::Value::array());
    call("echo", "removeAllEventListeners", platform::Value::array({5}));
    EXPECT_TRUE(instance->checkModuleEventRegistered("evt", "EchoModule"));
    call("echo", "removeAllEventListeners", platform::Value::array({"evt"}));
    EXPECT_FALSE(instance->checkModuleEventRegistered("evt", "EchoModule"));
    // Removal touches only the page that asked for it, although firing reaches all of them.
    EXPECT_TRUE(other->checkModuleEventRegistered("evt", "EchoModule"));
}

TEST_F(ModuleEventTest, TheLastOnceRecordTakesTheEventsEntryWithIt) {
    call("echo", "addEventListener",
         platform::Value::array({"evt", "once", platform::Value::dictionary({{"once", true}})}));
    instance->fireModuleEvent(VLClassObject::named("EchoModule"), "evt", {});
    // Delivery removes the once record. It was the only one, so the emptied entry has to go too,
    // or the event would still count as registered.
    EXPECT_FALSE(instance->checkModuleEventRegistered("evt", "EchoModule"));
    // An event name without a callback id is not enough to register a listener, and the call says
    // so in the log.
    call("echo", "addEventListener", platform::Value::array({"evt"}));
    EXPECT_TRUE(log().contains("please check your method parameter!!"));
}

} // namespace
