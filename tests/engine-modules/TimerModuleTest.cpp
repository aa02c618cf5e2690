// The "timer" module called as scripts call it (through the module registry, on the main thread) under
// virtual time: one-shot and repeating answers with their keep-alive flags, bad intervals reported once
// per page, the table's prune, a callback id scheduled twice, and the module's end stopping its timers.
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/timer/VLTimerModule.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::Value;

// Timers are scheduled through the module registry on one page, virtual time is advanced, and
// three records are then compared: the fake bridge's answers, the exception handler's reports and
// the module's own timer table. call() settles after invoking, so an answer due at once is already
// recorded when it returns, while later ones need advanceBy(). Callback ids tie the records
// together, being both the key of the table and the way answers are picked out of the bridge.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class TimerModuleTest : public emtest::EngineModulesTest {
protected:
    void SetUp() override {
        EngineModulesTest::SetUp();
        // The fake bridge and the recording handler are in place before the page is created, so
        // whatever the page's module answers or reports lands in them.
        bridge_ = vltest::FakeBridgeManager::install();
        exceptions_ = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions_);
        VLEngineModules::install();
        VLModuleFactory::registerModule("timer", "VLTimerModule");
        instance_ = VLSDKInstance::create();
    }
    void TearDown() override {
        // Pending work is run while the page and the bridge still exist. The page is then released
        // before the bridge that takes its answers.
        settle();
        instance_.reset();
        bridge_.reset();
        EngineModulesTest::TearDown();
    }

    void call(const std::string& method, std::vector<Value> args) {
        VLModuleMethod("timer", method, Value::array(std::move(args)), Value::dictionary(), instance_).invoke();
        settle();
    }
    // Gives the page's own timer module, found by the class registered under "timer". The cast
    // yields null if the page has none, and callers here dereference the result directly, so call
    // a timer method first.
    std::shared_ptr<VLTimerModule> module() const {
        return std::dynamic_pointer_cast<VLTimerModule>(
            instance_->moduleForClass(VLModuleFactory::classWithModuleName("timer")));
    }
    // The answers given to a callback id: one keep-alive flag per answer.
    std::vector<bool> answersTo(const std::string& callbackId) const {
        std::vector<bool> flags;
        for (const auto& answer : bridge_->answers()) {
            if (answer.funcId == callbackId) {
                flags.push_back(answer.keepAlive);
            }
        }
        return flags;
    }
    size_t countOf(const std::string& callbackId) const { return answersTo(callbackId).size(); }
    // Joins code and message with a space, in order of arrival, so one comparison checks what was
    // reported, how often and in which order.
    std::vector<std::string> reportedCodes() const {
        std::vector<std::string> codes;
        for (const auto& exception : exceptions_->exceptions()) {
            codes.push_back(exception->errorCode() + " " + exception->exception());
        }
        return codes;
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<vltest::RecordingExceptionHandler> exceptions_;
    std::shared_ptr<VLSDKInstance> instance_;
};

TEST_F(TimerModuleTest, OneShotsAnswerOnceAndRepeatsStayAlive) {
    struct Case {
        const char* name;
        const char* method;
        double milliseconds;
        double wait;    // virtual seconds after the call
        size_t answers; // answers by then
        bool keepAlive; // the flag of every answer
        bool recorded;  // whether the module keeps the timer
    };
    // The waits end between two firings, so the counts do not hang on a boundary. A 200 ms repeat
    // fires at 0.2, 0.4, 0.6, 0.8 and 1.0 s, which is 5 answers by 1.05 s; a 1 ms repeat gives 10
    // by 10.5 ms.
    const Case cases[] = {
        {"zero one-shot answers at once", "setTimeout", 0, 0, 1, false, false},
        {"one-shot after its delay", "setTimeout", 250, 0.3, 1, false, true},
        {"negative one-shot fires at the next turn", "setTimeout", -5, 0.01, 1, false, true},
        {"repeat every 200 ms", "setInterval", 200, 1.05, 5, true, true},
        {"repeat of 0 runs every millisecond", "setInterval", 0, 0.0105, 10, true, true},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per case keeps the counts apart, since answers of earlier cases stay in the
        // bridge.
        const std::string callbackId = "cb" + std::to_string(++id);
        call(c.method, {Value(callbackId), Value(c.milliseconds)});
        // The zero one-shot has a wait of 0 and skips this, which proves that it answers without
        // virtual time moving on.
        if (c.wait > 0) {
            advanceBy(c.wait);
        }
        const auto flags = answersTo(callbackId);
        EXPECT_EQ(flags.size(), c.answers);
        for (bool flag : flags) {
            EXPECT_EQ(flag, c.keepAlive);
        }
        // A one-shot stays in the table after it has fired: the 250 ms one has already answered at
        // 0.3 s and is still counted here.
        EXPECT_EQ(module()->timers().count(callbackId) == 1, c.recorded);
        // A one-shot fires once only.
        if (!c.keepAlive) {
            // One second is four times the 250 ms delay, so a one-shot that wrongly repeated would
            // show up as extra answers.
            advanceBy(1);
            EXPECT_EQ(countOf(callbackId), c.answers);
        }
        // A repeat left running would go on firing while later cases advance the clock, and would
        // spoil the count taken after the loop.
        call("clearInterval", {Value(callbackId)});
    }
    // The zero one-shot was never recorded, so its clear only logged.
    EXPECT_TRUE(logged("no timer found for callbackID:cb1"));
    // Cleared repeats run no more.
    const size_t before = bridge_->answers().size();
    advanceBy(2);
    EXPECT_EQ(bridge_->answers().size(), before);
}

TEST_F(TimerModuleTest, BadIntervalsAreReportedOncePerPage) {
    call("setInterval", {Value("short1"), Value(50.0)});
    call("setInterval", {Value("short2"), Value(20.0)});
    call("setTimeout", {Value("nan1"), Value(kNaN)});
    call("setTimeout", {Value("nan2"), Value(kNaN)});
    call("setInterval", {Value("nan3"), Value(kNaN)});
    settle();
    // Five bad calls give two reports, one per kind of fault. The short-interval message carries
    // 50 ms, the value of the first offender, and the 20 ms repeat adds nothing. The three NaN
    // calls likewise share one report, whichever method they used.
    EXPECT_EQ(reportedCodes(), (std::vector<std::string>{"-9403 Repeated timer's timeout value too short. 50.000000ms",
                                                         "-9402 Time out is NAN."}));
    EXPECT_TRUE(logged("Create timer with NAN interval."));
    // NaN one-shots answer at once; a NaN repeat neither answers nor runs.
    EXPECT_EQ(answersTo("nan1"), std::vector<bool>{false});
    EXPECT_EQ(answersTo("nan2"), std::vector<bool>{false});
    EXPECT_EQ(module()->timers().count("nan3"), 0u);
    // The short repeats run at their own periods all the same.
    advanceBy(0.2);
    // In 200 ms a 50 ms repeat fires 4 times and a 20 ms repeat 10 times, so neither period is
    // raised to some minimum.
    EXPECT_EQ(countOf("short1"), 4u);
    EXPECT_EQ(countOf("short2"), 10u);
    EXPECT_EQ(countOf("nan3"), 0u);

    // Another page's module reports again.
    auto other = VLSDKInstance::create();
    VLModuleMethod("timer", "setInterval", Value::array({Value("o"), Value(10.0)}), Value::dictionary(), other)
        .invoke();
    settle();
    // The first page left two reports. The third shows that the "already reported" state belongs
    // to a page's module and is not global.
    EXPECT_EQ(exceptions_->exceptions().size(), 3u);
}

TEST_F(TimerModuleTest, ClearsStopTimersAndUnknownIdsOnlyLog) {
    call("setInterval", {Value("tick"), Value(100.0)});
    advanceBy(0.25);
    // With a 100 ms period, 0.25 s covers the firings at 100 and 200 ms.
    EXPECT_EQ(countOf("tick"), 2u);
    call("clearInterval", {Value("tick")});
    advanceBy(1);
    EXPECT_EQ(countOf("tick"), 2u);
    EXPECT_FALSE(logged("no timer found for callbackID:tick"));
    // The first clear took the entry out of the table, so the same id is now unknown and the call
    // does no more than log.
    call("clearInterval", {Value("tick")});
    EXPECT_TRUE(logged("no timer found for callbackID:tick"));
    call("clearTimeout", {Value("")});
    EXPECT_TRUE(logged("no callbackID for clearTimeout/clearInterval"));
}

TEST_F(TimerModuleTest, TheTableDropsFiredOneShotsWhenItReaches31) {
    for (int i = 0; i < 29; ++i) {
        call("setTimeout", {Value("once" + std::to_string(i)), Value(10.0)});
    }
    call("setInterval", {Value("keep"), Value(1000.0)});
    advanceBy(0.1);
    // All 29 one-shots fired at 10 ms, yet they still fill the table with the repeat: 29 + 1 = 30.
    // Firing alone removes nothing.
    EXPECT_EQ(module()->timers().size(), 30u);
    // The 31st entry prunes the fired one-shots; the running ones stay.
    call("setTimeout", {Value("late"), Value(5000.0)});
    // Of 31 entries the 29 fired ones go, leaving "keep" and the new "late". The prune must spare
    // the timer being added, which has not fired yet.
    EXPECT_EQ(module()->timers().size(), 2u);
    EXPECT_EQ(module()->timers().count("keep"), 1u);
    EXPECT_EQ(module()->timers().count("late"), 1u);
    call("clearTimeout", {Value("once3")});
    EXPECT_TRUE(logged("no timer found for callbackID:once3"));
}

TEST_F(TimerModuleTest, AnIdScheduledTwiceRunsBothAndOneClearStopsBoth) {
    call("setInterval", {Value("dup"), Value(100.0)});
    call("setInterval", {Value("dup"), Value(100.0)});
    advanceBy(0.35);
    // Each timer fires at 100, 200 and 300 ms, so two of them give 6 answers. Had the second
    // replaced the first, there would be 3.
    EXPECT_EQ(countOf("dup"), 6u);
    call("clearInterval", {Value("dup")});
    advanceBy(1);
    EXPECT_EQ(countOf("dup"), 6u);
}

TEST_F(TimerModuleTest, TheModulesEndStopsEveryTimerAndTimersCountForTheFirstScreen) {
    call("setInterval", {Value("a"), Value(100.0)});
    call("setInterval", {Value("a"), Value(300.0)});
    call("setTimeout", {Value("b"), Value(500.0)});
    // Timers are counted as they are scheduled, not by id: "a" counts twice and "b" once.
    EXPECT_EQ(instance_->performance()->timerNum(), 3);
    instance_->setIsJSCreateFinish(true);
    call("setTimeout", {Value("c"), Value(600.0)});
    // Once JS creation is marked finished, a new timer still gets scheduled but no longer raises
    // the count, which stays at 3.
    EXPECT_EQ(instance_->performance()->timerNum(), 3);

    // The page goes: its module ends with it.
    std::weak_ptr<VLTimerModule> module = this->module();
    instance_->destroyInstance();
    instance_.reset();
    settle();
    const size_t before = bridge_->answers().size();
    // Two seconds go past the due times of all four timers, the latest one-shot being due at 600
    // ms, so a survivor would add an answer.
    advanceBy(2);
    EXPECT_EQ(bridge_->answers().size(), before);
    EXPECT_TRUE(module.expired());
}

} // namespace
