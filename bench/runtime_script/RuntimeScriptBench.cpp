// The script bridge's hot paths against plain peers, in alternating rounds (medians printed): a
// synchronous module call taking (text, number, dictionary) and returning a number through VLModuleMethod
// against a hand-written dispatcher (name -> lambda converting the same arguments by hand); converting a
// 200-node nested page object to a native value by the property walk against the JSON round trip
// (JSValueCreateJSONString and the platform's JSON reader).

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/module/VLModuleProtocol.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Taking the vector by value lets the sort leave the caller's samples in their order. The list
// must not be empty. An odd count gives the true middle (nine rounds read index 4), an even one
// the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Averages a whole batch, so the two clock reads are spread over its calls: 20,000 calls in 10 ms
// come out as 500 ns each. The count must not be zero.
double nanosPerCall(Clock::time_point start, Clock::time_point end, size_t calls) {
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

// Volatile, so the compiler has to perform each addition and cannot drop the measured calls as
// unused work.
volatile double gSink = 0;

class BenchModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) { table.sync("work:count:options:", &BenchModule::work); }
    // Cheap on purpose of comparison: both routes end here, so their difference lies in dispatch
    // and conversion. The options pointer is dereferenced unchecked. For the arguments built in
    // main the result is 5 + 3.5 + 3 = 11.5.
    double work(std::string text, double count, std::shared_ptr<platform::Dictionary> options) {
        return static_cast<double>(text.size()) + count + static_cast<double>(options->count());
    }
};

double moduleInvoke(const std::shared_ptr<VLSDKInstance>& instance, const platform::Value& args, size_t calls) {
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        // A new call object is built on each pass, so its construction counts in the figure along
        // with the invocation.
        auto invocation = VLModuleMethod("bench", "work", args, platform::Value(), instance).invoke();
        gSink = gSink + invocation->returnValue().doubleValue();
    }
    return nanosPerCall(start, Clock::now(), calls);
}

double handwritten(const platform::Value& args, size_t calls) {
    BenchModule module;
    std::unordered_map<std::string, std::function<platform::Value(const platform::Value&)>> table;
    // The module is captured by reference, which holds because the table is declared after it and
    // destroyed first. Filling the table happens before the clock starts.
    table["bench.work"] = [&module](const platform::Value& a) {
        // An argument of the wrong type falls back to an empty text, zero or an empty dictionary,
        // so the module still receives a usable options pointer.
        std::string text = a[0].isString() ? a[0].string() : std::string();
        double count = a[1].isNumber() ? a[1].doubleValue() : 0;
        auto options = a[2].isDictionary() ? a[2].asDictionary() : platform::makeDictionary({}, false);
        return platform::Value(module.work(text, count, options));
    };
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        // The same immutable copy of the script's arguments the call object takes.
        platform::Value copy = args.deepImmutableCopy();
        // The key is joined anew on each call, so the peer also pays for building and hashing a
        // name.
        gSink = gSink + table.at(std::string("bench") + "." + "work")(copy).doubleValue();
    }
    return nanosPerCall(start, Clock::now(), calls);
}

// The caller must keep the value protected throughout, since both routes read it again on each
// pass.
double convert(JSContextRef context, JSValueRef value, bool throughJSON, size_t calls) {
    const auto start = Clock::now();
    for (size_t i = 0; i < calls; ++i) {
        platform::Value converted = throughJSON ? VLJSValueConvert::toValueThroughJSON(context, value)
                                                : VLJSValueConvert::toValue(context, value);
        gSink = gSink + static_cast<double>(converted.count());
    }
    return nanosPerCall(start, Clock::now(), calls);
}

} // namespace

int main() {
    VLLog::setLogLevel(0);
    // The factory entry below refers to the class by this name, so both strings must match.
    VLClassObject::registerClass<BenchModule>("BenchModule");
    VLModuleFactory::registerModule("bench", "BenchModule");
    auto instance = VLSDKInstance::create();
    platform::Value args = platform::Value::array(
        {"hello", 3.5, platform::Value::dictionary({{"a", 1}, {"b", "two"}, {"c", platform::Value::array({1, 2})}})});

    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    // 200 nodes: 40 children of the root, each with four scalar members and a nested style object.
    const char* script = "(function() { var root = {type: 'div', children: []};"
                         "for (var i = 0; i < 40; i++) { root.children.push({ref: 'r' + i, type: 'text', "
                         "attr: {value: 'item ' + i, index: i}, style: {width: 100.5, color: '#fff'}}); }"
                         "return root; })()";
    JSStringRef source = JSStringCreateWithUTF8CString(script);
    JSValueRef page = JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
    JSStringRelease(source);
    // Keeps the page alive across garbage collections while it is held only from native code;
    // balanced by the unprotect before the context is released.
    JSValueProtect(context, page);
    // Checked once outside the timed loops: the ratio means something only if both routes yield
    // equal values.
    const bool agree = VLJSValueConvert::toValue(context, page) == VLJSValueConvert::toValueThroughJSON(context, page);

    std::vector<double> invoke, hand, walk, json;
    // Taking all four measurements in each round spreads slow drifts in machine speed over them
    // alike.
    for (int round = 0; round < 9; ++round) {
        invoke.push_back(moduleInvoke(instance, args, 20000));
        hand.push_back(handwritten(args, 20000));
        walk.push_back(convert(context, page, false, 300));
        json.push_back(convert(context, page, true, 300));
    }
    JSValueUnprotect(context, page);
    JSGlobalContextRelease(context);

    std::printf("module_invoke_ns: %.1f\n", median(invoke));
    std::printf("handwritten_dispatch_ns: %.1f\n", median(hand));
    std::printf("jsvalue_walk_us: %.2f\n", median(walk) / 1000.0);
    std::printf("jsvalue_json_us: %.2f\n", median(json) / 1000.0);
    std::printf("routes_agree: %d\n", agree ? 1 : 0);
    // Below 1 means the property walk is faster than the JSON round trip.
    std::printf("jsvalue_convert_vs_json_ratio: %.2f\n", median(walk) / median(json));
    std::printf("module_invoke_vs_handwritten_ratio: %.2f\n", median(invoke) / median(hand));
    return 0;
}
