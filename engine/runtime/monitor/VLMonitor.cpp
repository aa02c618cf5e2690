/*
 * Collects timing points in dictionaries keyed by the tag as text, then turns them into durations
 * in one flat record for the app-monitor handler. A point is either started and ended or given a
 * value at once. Finishing builds a base record from the instance and its user info, goes through
 * the component thread to the main thread, and there adds a duration for each tag that has both
 * ends. Success and failure alarms take a shorter way, straight to the same kind of handler. The
 * process-wide dictionary and one mutex for the records of all pages are the shared state.
 */
#include "engine/runtime/monitor/VLMonitor.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"

#include <array>
#include <mutex>

namespace {

constexpr int kLastTag = 25;
constexpr int kFirstScreenTag = 6;
constexpr int kProcessWideTags = 3; // tags 0 to 2

// Indexed by tag, so the order matters: a key inserted in the middle shifts the names of all tags
// after it. The size comes from kLastTag, and raising that without adding a key leaves a null
// pointer in the last slot, which commitKey would then try to turn into a string.
const std::array<const char*, kLastTag + 1> kCommitKeys = {
    "SDKInitTime",
    "SDKInitInvokeTime",
    "JSLibInitTime",
    "networkTime",
    "communicateTime",
    "firstScreenJSFExecuteTime",
    "screenRenderTime",
    "totalTime",
    "JSTemplateSize",
    "fsCallJsTotalTime",
    "fsCallJsTotalNum",
    "fsCallNativeTotalTime",
    "fsCallNativeTotalNum",
    "fsCallEventTotalNum",
    "fsRequestNum",
    "cellExceedNum",
    "maxDeepVDomLayer",
    "imgSizeCount",
    "timerCount",
    "interactionTime",
    "imgSizeCount",
    "interactionViewAddCount",
    "interactionViewAddLimitCount",
    "componentCount",
    "componentCreateTime",
    "newFsRenderTime",
};

// Indexed by the point number that callers pass, so point 2 is reported as "jsBridge".
const std::array<const char*, 4> kMonitorPoints = {"jsFramework", "jsDownload", "jsBridge", "domModule"};

struct MonitorState {
    std::once_flag once;
    // Written once, inside call_once, so reading the pointer afterwards needs no lock.
    std::shared_ptr<VLThreadSafeMutableDictionary> processWide;
    // A record is a plain mutable dictionary that points on several threads start, end and read; its
    // changes are made under this lock, so the first end stays the one kept.
    std::mutex recordMutex;
};

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together.
MonitorState& state() {
    static platform::Immortal<MonitorState> instance;
    return instance.get();
}

// Scales the clock by 1000, so a reading of 1.25 becomes 1250. Measured starts and ends both come
// from here, which is what makes their difference a duration.
double nowMillis() {
    return platform::Clock::current()->mediaTime() * 1000;
}

std::string tagKey(int tag) {
    return std::to_string(tag);
}

platform::Value instanceIdValue(const std::shared_ptr<VLSDKInstance>& instance) {
    return instance ? platform::Value(instance->instanceId()) : platform::Value();
}

// A key missing from the user info leaves the record without that entry instead of storing a nil
// one.
void copyUserInfoEntry(const platform::Value& userInfo, const char* from, const char* to,
                       const std::shared_ptr<platform::Dictionary>& record) {
    platform::Value value = userInfo[from];
    if (!value.isNil()) {
        record->setObject(value, to);
    }
}

} // namespace

// Decides where a point lives. Points for tags 0 to 2 have to be recorded with a null instance:
// recorded with a page, they land in that page's dictionary, where commitPerformanceWithDict does
// not look for them. The recording methods test the result for null and then do nothing.
std::shared_ptr<VLThreadSafeMutableDictionary>
VLMonitor::performanceDictForInstance(const std::shared_ptr<VLSDKInstance>& instance) {
    if (instance) {
        return instance->performanceDict();
    }
    MonitorState& monitor = state();
    std::call_once(monitor.once, [&] { monitor.processWide = VLThreadSafeMutableDictionary::create(); });
    return monitor.processWide;
}

void VLMonitor::performancePointWillStartWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance) {
    auto dictionary = performanceDictForInstance(instance);
    if (!dictionary) {
        return;
    }
    // The new dictionary has no end, so starting a point again discards its earlier measurement
    // and lets it be ended afresh.
    dictionary->setObject(platform::Value::dictionary({{"start", nowMillis()}, {"tag", tag}}), tagKey(tag));
}

void VLMonitor::performancePointDidEndWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance) {
    auto dictionary = performanceDictForInstance(instance);
    if (!dictionary) {
        return;
    }
    auto record = dictionary->objectForKey(tagKey(tag)).asDictionary();
    if (!record) {
        VL_LOG_DEBUG("Performance point:%ld, in instance:%@, did not have a start", tag, instanceIdValue(instance));
        return;
    }
    {
        // Test and write share one hold of the lock; apart, two threads could both find no end and
        // the later one would overwrite the earlier.
        std::lock_guard<std::mutex> guard(state().recordMutex);
        if (!record->objectForKey("end").isNil()) {
            return;
        }
        record->setObject(platform::Value(nowMillis()), "end");
    }
    // Reached just by the call that set the end, since a second end returns above. The lock is
    // already released here, so the APM calls run without it.
    if (tag == kFirstScreenTag && instance && instance->apmInstance()) {
        instance->apmInstance()->onStage(KEY_PAGE_STAGES_FSRENDER);
        instance->apmInstance()->setIsFSEnd(true);
    }
}

void VLMonitor::performancePointDidSetValueWithInstance(int tag, double value,
                                                        const std::shared_ptr<VLSDKInstance>& instance) {
    auto dictionary = performanceDictForInstance(instance);
    if (!dictionary) {
        return;
    }
    // Look-up and store share one hold, so of two threads setting a value for the same tag one
    // finds the other's record. With a start of 0 the value itself becomes the duration: 1234.7 is
    // committed as 1234.
    std::lock_guard<std::mutex> guard(state().recordMutex);
    if (!dictionary->objectForKey(tagKey(tag)).isNil()) {
        return;
    }
    dictionary->setObject(platform::Value::dictionary({{"start", 0}, {"end", value}}), tagKey(tag));
}

bool VLMonitor::performancePointIsRecordedWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance) {
    auto dictionary = performanceDictForInstance(instance);
    if (!dictionary) {
        return false;
    }
    auto record = dictionary->objectForKey(tagKey(tag)).asDictionary();
    if (!record) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state().recordMutex);
    return !record->objectForKey("start").isNil() && !record->objectForKey("end").isNil();
}

VLMonitor::PointRecord VLMonitor::performancePointRecordWithInstance(int tag,
                                                                     const std::shared_ptr<VLSDKInstance>& instance) {
    auto dictionary = performanceDictForInstance(instance);
    if (!dictionary) {
        return PointRecord::None;
    }
    auto record = dictionary->objectForKey(tagKey(tag)).asDictionary();
    if (!record) {
        return PointRecord::None;
    }
    std::lock_guard<std::mutex> guard(state().recordMutex);
    // A point that was just started has no end and is Open. One that was given a value counts as
    // Recorded, because its start of 0 is a number and not nil.
    const bool recorded = !record->objectForKey("start").isNil() && !record->objectForKey("end").isNil();
    return recorded ? PointRecord::Recorded : PointRecord::Open;
}

void VLMonitor::performanceFinish(const std::shared_ptr<VLSDKInstance>& instance) {
    performanceFinishWithState(0, instance);
}

void VLMonitor::performanceFinishWithState(int64_t finishState, const std::shared_ptr<VLSDKInstance>& instance) {
    if (finishState != 0 && !VLAnalyzerCenter::isOpen()) {
        return;
    }
    platform::Value record = platform::Value::dictionary();
    // Refers to the dictionary inside record, so what is set through this pointer is what the
    // handler later receives.
    auto entries = record.asDictionary();
    entries->setObject(instance ? platform::Value(instance->bizType()) : platform::Value(""), "bizType");
    entries->setObject(instance ? platform::Value(instance->pageName()) : platform::Value(""), "pageName");
    entries->setObject(platform::Value(GetVellSDKVersion()), "VLSDKVersion");
    entries->setObject(platform::Value(VLAppConfiguration::JSFrameworkVersion()), "JSLibVersion");
    entries->setObject(platform::Value(static_cast<unsigned long long>(VLAppConfiguration::JSFrameworkLibSize())),
                       "JSLibSize");
    platform::Value userInfo = instance ? instance->userInfo() : platform::Value();
    if (userInfo.isDictionary()) {
        copyUserInfoEntry(userInfo, "vell_bundlejs_connectionType", "connectionType", entries);
        copyUserInfoEntry(userInfo, "vell_bundlejs_requestType", "requestType", entries);
        copyUserInfoEntry(userInfo, "vell_bundlejs_networkType", "networkType", entries);
        copyUserInfoEntry(userInfo, "vell_bundlejs_cacheType", "cacheType", entries);
        copyUserInfoEntry(userInfo, "cacheProcessTime", "cacheProcessTime", entries);
        copyUserInfoEntry(userInfo, "cacheRatio", "cacheRatio", entries);
        platform::Value custom = userInfo["customMonitorInfo"];
        // A dictionary is flattened to JSON text and a string is taken as it is. Other types, and
        // a dictionary that gives no text, leave the key out.
        if (custom.isDictionary()) {
            if (auto text = VLUtility::JSONString(custom)) {
                entries->setObject(platform::Value(*text), "customMonitorInfo");
            }
        } else if (custom.isString()) {
            entries->setObject(custom, "customMonitorInfo");
        }
    }
    // Both lambdas hold the record and the instance by value, which keeps the page object alive
    // until the commit has run, even if the caller lets go of it first.
    VLPerformBlockOnComponentThread([record, instance, finishState] {
        VLPerformBlockOnMainThread(
            [record, instance, finishState] { commitPerformanceWithDict(record, instance, finishState); });
    });
}

void VLMonitor::commitPerformanceWithDict(const platform::Value& record, const std::shared_ptr<VLSDKInstance>& instance,
                                          int64_t commitState) {
    auto entries = record.asDictionary();
    // Durations are added in place, so a record that is not a mutable dictionary is turned away
    // before anything is reported.
    if (!entries || !entries->isMutable()) {
        return;
    }
    for (int tag = 0; tag <= kLastTag; ++tag) {
        // Tags 0, 1 and 2 are looked up without a page, 3 to 25 with the given one. When there is
        // no instance, all of them come from the process-wide dictionary.
        auto dictionary = performanceDictForInstance(tag < kProcessWideTags ? nullptr : instance);
        platform::Value point = dictionary ? dictionary->objectForKey(tagKey(tag)) : platform::Value();
        auto pointEntries = point.asDictionary();
        platform::Value start, end;
        // An entry that is not a mutable dictionary leaves start and end nil and is skipped below.
        // The lock covers just the two reads, not the logging or the store into the record.
        if (pointEntries && pointEntries->isMutable()) {
            std::lock_guard<std::mutex> guard(state().recordMutex);
            start = pointEntries->objectForKey("start");
            end = pointEntries->objectForKey("end");
        }
        // An incomplete point gets no key at all, so the handler can tell "not measured" from a
        // duration of 0.
        if (start.isNil() || end.isNil()) {
            if (commitState == 0) {
                VL_LOG_DEBUG("Performance point:%d, in instance:%@, did not have a start or end", tag,
                             instanceIdValue(instance));
            }
            continue;
        }
        auto key = commitKey(tag);
        if (!key) {
            VL_LOG_WARN("commitKey is nil with tag :%d", tag);
            continue;
        }
        // Tag 20 follows tag 17 and shares its key, so its value is the one kept.
        int64_t duration = static_cast<int64_t>(end.doubleValue()) - static_cast<int64_t>(start.doubleValue());
        // Each end is cut to whole milliseconds before the subtraction: 1000.9 to 1003.1 gives
        // 1003 - 1000 = 3, although 2.2 have passed.
        entries->setObject(platform::Value(duration), *key);
    }
    entries->setObject(instance ? platform::Value(instance->instanceId()) : platform::Value(""), "instanceId");
    // This duration and the total below are reported under a second name as well; the second key
    // is left out when the first is missing.
    platform::Value communicate = entries->objectForKey("communicateTime");
    if (!communicate.isNil()) {
        entries->setObject(communicate, "callCreateInstanceTime");
    }
    platform::Value total = entries->objectForKey("totalTime");
    if (!total.isNil()) {
        entries->setObject(total, "communicateTotalTime");
    }
    platform::Value screen = entries->objectForKey("screenRenderTime");
    // This key is present either way. Without a screen render duration it holds the string "-1",
    // not a number.
    entries->setObject(screen.isNil() ? platform::Value("-1") : screen, "fsRenderTime");
    if (commitState != 0) {
        return;
    }
    auto handler = VLHandlerFactory::handlerForProtocol<VLAppMonitorProtocol>();
    if (handler && handler->answers(VLAppMonitorProtocol::Operation::CommitAppMonitorArgs)) {
        handler->commitAppMonitorArgs(record);
    }
    // Runs whether or not a handler took the record.
    printPerformance(record);
}

void VLMonitor::printPerformance(const platform::Value& record) {
    // A mask of 14 prints nothing and 15 prints. Leaving early also saves building the text.
    if (VLLog::logLevel() <= 14) {
        return;
    }
    std::string text = "Performance:";
    if (auto entries = record.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            text += "\n    " + key + ": " + value.stringValue() + ",";
        }
    }
    VL_LOG_LOG("%@", text);
}

void VLMonitor::monitoringPointDidSuccess(int point, const std::optional<std::string>& pageName) {
    monitoringPoint(point, true, std::nullopt, pageName);
}

void VLMonitor::monitoringPointDidFailWithError(int point, const platform::Error& error,
                                                const std::optional<std::string>& pageName) {
    monitoringPoint(point, false, error, pageName);
}

void VLMonitor::monitoringPoint(int point, bool success, const std::optional<platform::Error>& error,
                                const std::optional<std::string>& pageName) {
    // Logged before the handler is looked up, so a failure leaves a trace even when no handler
    // takes alarms.
    if (!success && error) {
        VL_LOG_ERROR("%@", error->localizedDescription());
    }
    auto handler = VLHandlerFactory::handlerForProtocol<VLAppMonitorProtocol>();
    if (!handler || !handler->answers(VLAppMonitorProtocol::Operation::CommitAppMonitorAlarm)) {
        return;
    }
    // A point outside 0 to 3 does not stop the alarm; it is sent with an empty name.
    std::string pointName = point >= 0 && point < static_cast<int>(kMonitorPoints.size()) ? kMonitorPoints[point] : "";
    std::string code = error ? std::to_string(error->code()) : "0";
    std::string message = error ? error->localizedDescription() : std::string();
    // Stays nil when no name was given and there is no top instance. A given name wins even if it
    // is empty.
    platform::Value page;
    if (pageName) {
        page = platform::Value(*pageName);
    } else if (auto top = VLSDKEngine::topInstance()) {
        page = platform::Value(top->pageName());
    }
    handler->commitAppMonitorAlarm("vell", pointName, success, code, message, page);
}

std::optional<std::string> VLMonitor::commitKey(int tag) {
    // Guards the array index: -1 or 26 gives no key instead of a read outside the table.
    if (tag < 0 || tag > kLastTag) {
        return std::nullopt;
    }
    return std::string(kCommitKeys[static_cast<size_t>(tag)]);
}

void VLMonitor::resetForTesting() {
    // The dictionary is emptied and not replaced, because call_once will not make a second one and
    // pointers handed out earlier must stay the live ones.
    performanceDictForInstance(nullptr)->removeAllObjects();
}
