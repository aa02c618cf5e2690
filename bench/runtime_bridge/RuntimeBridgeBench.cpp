// The bridge's two hot crossings against bare JavaScriptCore, in alternating rounds (medians printed):
// a script loop of callNativeModule(id, "bench", "echoSync", [i], {}) through the whole bridge to a
// synchronous method returning a number, against a bare C-API function of the same five arguments that
// reads them with plain C-API calls and calls the same method; and batches of 100 "fireEvent" tasks
// through executeJsMethod and the drain into callJS, each reaching an untyped Vue page's click handler that
// only counts, against one bare JSObjectCallAsFunction of callJS per task with the same record built by the
// C API.

#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLCallJSMethod.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLoopCalls = 20000;
// A round sends kBatch * kBatches = 4,000 click tasks down each of the two callJS paths, which
// makes their per-task times comparable.
constexpr size_t kBatch = 100;
constexpr size_t kBatches = 40;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double elapsedNanos(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

class BenchModule : public VLModuleProtocol {
public:
    // The exported names end in a colon; the scripts and the registerModules call in main use them
    // without it.
    static void vl_exports(VLExportTable& table) {
        table.sync("echoSync:", &BenchModule::echoSync).sync("fireMany:", &BenchModule::fireMany);
    }
    // Does next to nothing, so the time measured is that of the crossing. bareCall runs this same
    // method.
    double echoSync(double value) { return value; }
    // Queues one batch of click events for the page through executeJsMethod.
    int fireMany(std::string instanceId) {
        auto instance = VLSDKManager::instanceForID(instanceId);
        auto context = VLBridgeManager::sharedManager()->bridgeCtx();
        // The same four arguments that main's direct loop builds by hand. One value serves the
        // whole batch, since only the method object is made anew for each task.
        platform::Value args =
            platform::Value::array({"1", "click", platform::Value::dictionary(), platform::Value::dictionary()});
        for (size_t i = 0; i < kBatch; ++i) {
            context->executeJsMethod(std::make_shared<VLCallJSMethod>("", "fireEvent", args, instance));
        }
        return 1;
    }
};

// Owns one JavaScriptCore string: the constructor creates it and the destructor releases it, so
// ref is valid only while this object lives.
struct String {
    explicit String(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
    ~String() { JSStringRelease(ref); }
    JSStringRef ref;
};

// The peer of the bridge's global: the same five arguments read with plain C-API calls, then the method.
JSValueRef bareCall(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                    JSValueRef*) {
    // Built on the first call and kept, so later calls don't pay for a module object.
    static BenchModule module;
    if (count < 5) {
        return JSValueMakeUndefined(context);
    }
    char buffer[64];
    for (size_t i = 0; i < 3; ++i) {
        // The copy belongs to the caller and has to be released on each pass; a round makes 3 *
        // 20,000 of them. The text in buffer is overwritten by the next argument, as only the cost
        // of reading it matters.
        JSStringRef text = JSValueToStringCopy(context, arguments[i], nullptr);
        JSStringGetUTF8CString(text, buffer, sizeof buffer);
        JSStringRelease(text);
    }
    JSObjectRef list = JSValueToObject(context, arguments[3], nullptr);
    double value = JSValueToNumber(context, JSObjectGetPropertyAtIndex(context, list, 0, nullptr), nullptr);
    (void)JSValueToObject(context, arguments[4], nullptr);
    return JSValueMakeNumber(context, module.echoSync(value));
}

// The result is not protected from garbage collection; a caller that keeps it across further
// script work has to do that, as main does for the loop function.
JSValueRef evaluate(JSContextRef context, const std::string& script) {
    String source(script.c_str());
    return JSEvaluateScript(context, source.ref, nullptr, nullptr, 1, nullptr);
}

} // namespace

int main() {
    VLLog::setLogLevel(0);
    VLClassObject::registerClass<BenchModule>("BenchModule");
    // Links two names: "bench" is what scripts pass, and "BenchModule" is the class name
    // registered just above.
    VLModuleFactory::registerModule("bench", "BenchModule");
    auto manager = VLBridgeManager::sharedManager();
    auto framework = VLFrameworkBundle::frameworkScript();
    if (!framework) {
        std::fprintf(stderr, "the framework script is missing\n");
        return 1;
    }
    // The page script uses Vue, and the measurement later fetches callJS from the global object,
    // so the framework has to be loaded ahead of both.
    manager->executeJsFramework(*framework);
    manager->registerModules(
        platform::Value::dictionary({{"bench", platform::Value::array({"echoSync", "fireMany"})}}));
    auto instance = VLSDKInstance::create();
    const std::string id = instance->instanceId();
    // An untyped Vue page whose click handler only counts.
    manager->createInstance(
        id,
        "const { createApp, h } = Vue; globalThis.clicks = 0;"
        "createApp({ setup() { return () => h('div', { onClick: () => { globalThis.clicks++ } }); } })"
        ".mount();",
        platform::Value::dictionary(), platform::Value());

    std::vector<double> bridged, bare, batched, direct;
    double clicksExpected = 0;
    double clicksSeen = 0;
    // The bridge thread reads some environment values on the main thread: the main thread keeps its run
    // loop turning while the measurement runs there.
    std::atomic<bool> done{false};
    // The block captures main's locals by reference. That holds because main doesn't leave its
    // waiting loop until done is set, the last thing the block does.
    VLPerformBlockOnBridgeThread([&] {
        auto context = manager->bridgeCtx();
        auto bridge = context->jsBridge();
        JSGlobalContextRef js = bridge->javaScriptContext();
        JSObjectRef global = JSContextGetGlobalObject(js);
        String bareName("bareCall");
        JSObjectSetProperty(js, global, bareName.ref, JSObjectMakeFunctionWithCallback(js, bareName.ref, bareCall),
                            kJSPropertyAttributeNone, nullptr);
        // The function under test comes in as f, so both sides run the same script text with the
        // same fresh [i] and {} per call. Either side should return 0 + 1 + ... + 19,999 =
        // 199,990,000.
        const std::string loop = "(function (f) { var s = 0; for (var i = 0; i < " + std::to_string(kLoopCalls) +
                                 "; i++) { s += f('" + id + "', 'bench', 'echoSync', [i], {}); } return s; })";
        JSObjectRef loopFunction = JSValueToObject(js, evaluate(js, loop), nullptr);
        // Nothing in the script's global object refers to this function, so the protection keeps
        // it from being collected during the nine rounds. It is balanced by the unprotect after
        // them.
        JSValueProtect(js, loopFunction);
        String callNativeName("callNativeModule");
        JSValueRef callNativeModule = JSObjectGetProperty(js, global, callNativeName.ref, nullptr);
        JSValueRef bareFunction = JSObjectGetProperty(js, global, bareName.ref, nullptr);

        String callJSName("callJS");
        JSObjectRef callJS = JSValueToObject(js, JSObjectGetProperty(js, global, callJSName.ref, nullptr), nullptr);
        JSValueRef idValue = VLJSValueConvert::makeString(js, id);
        // One record asking for bench.fireMany(id). It is built once, outside the clock, and each
        // invokeNative with it queues 100 click tasks.
        platform::Value task = platform::Value::array({platform::Value::dictionary(
            {{"module", "bench"}, {"method", "fireMany"}, {"args", platform::Value::array({platform::Value(id)})}})});

        // Every round runs all four measurements, so a slow drift of the machine reaches both
        // sides of each ratio.
        for (int round = 0; round < 9; ++round) {
            auto start = Clock::now();
            JSObjectCallAsFunction(js, loopFunction, nullptr, 1, &callNativeModule, nullptr);
            // The loop's own cost and the building of its arguments are included, equally for both
            // functions.
            bridged.push_back(elapsedNanos(start) / kLoopCalls);

            start = Clock::now();
            JSObjectCallAsFunction(js, loopFunction, nullptr, 1, &bareFunction, nullptr);
            bare.push_back(elapsedNanos(start) / kLoopCalls);

            start = Clock::now();
            for (size_t b = 0; b < kBatches; ++b) {
                // The time also covers the call into fireMany that fills the queue, spread over
                // its 100 tasks.
                context->invokeNative(id, task, "");
            }
            batched.push_back(elapsedNanos(start) / (kBatches * kBatch));
            // Each path adds 4,000 clicks a round, so nine rounds of both paths expect 72,000.
            clicksExpected += kBatches * kBatch;

            start = Clock::now();
            for (size_t b = 0; b < kBatches * kBatch; ++b) {
                // The record, its property names and its arguments are built inside the clock,
                // since the bridge path also has to turn each task into script values.
                JSObjectRef record = JSObjectMake(js, nullptr, nullptr);
                String module("module"), method("method"), args("args");
                JSValueRef argValues[] = {VLJSValueConvert::makeString(js, "1"),
                                          VLJSValueConvert::makeString(js, "click"), JSObjectMake(js, nullptr, nullptr),
                                          JSObjectMake(js, nullptr, nullptr)};
                JSObjectSetProperty(js, record, module.ref, VLJSValueConvert::makeString(js, ""), 0, nullptr);
                JSObjectSetProperty(js, record, method.ref, VLJSValueConvert::makeString(js, "fireEvent"), 0, nullptr);
                JSObjectSetProperty(js, record, args.ref, JSObjectMakeArray(js, 4, argValues, nullptr), 0, nullptr);
                JSValueRef members[] = {record};
                // callJS takes an instance id and an array of records; here the array holds a
                // single one, so every task pays for its own entry into the script.
                JSValueRef tasks = JSObjectMakeArray(js, 1, members, nullptr);
                JSValueRef callArgs[] = {idValue, tasks};
                JSObjectCallAsFunction(js, callJS, nullptr, 2, callArgs, nullptr);
            }
            direct.push_back(elapsedNanos(start) / (kBatches * kBatch));
            clicksExpected += kBatches * kBatch;
        }
        JSValueUnprotect(js, loopFunction);
        // Read on the bridge thread after the last round. A click that had not reached the page by
        // now would be missing from the count.
        clicksSeen = VLJSValueConvert::toValue(js, evaluate(js, "globalThis.clicks")).doubleValue();
        // This atomic store comes last: once main sees true, the timing lists and click counts
        // written before it are visible there without a lock.
        done = true;
    });
    while (!done) {
        // The short deadline brings control back to the test of done even when no event wakes the
        // run loop.
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                           platform::Clock::current()->mediaTime() + 0.01);
    }

    std::printf("bridge_call_ns: %.1f\n", median(bridged));
    std::printf("bare_jsc_call_ns: %.1f\n", median(bare));
    std::printf("calljs_batch_us_per_task: %.3f\n", median(batched) / 1000.0);
    std::printf("calljs_bare_us_per_task: %.3f\n", median(direct) / 1000.0);
    // Prints 1 only when the counts match exactly; whole numbers of this size are exact in a
    // double. A 0 means the two callJS timings don't cover the work they claim.
    std::printf("clicks_counted: %d\n", clicksSeen == clicksExpected ? 1 : 0);
    // Both medians are nanoseconds per task, so the units cancel; above 1 the bridge path is the
    // slower one.
    std::printf("calljs_batch_vs_bare_per_task_ratio: %.2f\n", median(batched) / median(direct));
    std::printf("bridge_call_vs_bare_jsc_ratio: %.2f\n", median(bridged) / median(bare));
    return 0;
}
