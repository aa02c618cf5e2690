/*
 * Keeps one process-wide state: a locked analyzer list and two atomic switches that are read
 * without the lock. The transfer methods check the main switch, build a dictionary record and pass
 * it to deliver(), which walks a copy of the list on the calling thread. The interaction log is a
 * separate switch: it adds log lines to records that already pass the main one, and a change to it
 * is also passed to the core, the logger and the bridge.
 */
#include "engine/runtime/monitor/VLAnalyzerCenter.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

struct Center {
    // The list is guarded so that a host may register analyzers while records are handed out; records
    // are handed to a snapshot, outside the lock.
    std::mutex mutex;
    std::vector<std::shared_ptr<VLAnalyzerProtocol>> analyzers;
    std::atomic<bool> open{false};
    std::atomic<bool> interactionLog{false};
};

Center& center() {
    static platform::Immortal<Center> instance;
    return instance.get();
}

// Works on the copy from getAnalyzerList(), so an analyzer may add or remove analyzers from within
// transfer() without blocking on the mutex. The price is that an analyzer removed meanwhile can
// still receive this record.
void deliver(const platform::Value& record) {
    for (const auto& analyzer : VLAnalyzerCenter::getAnalyzerList()) {
        if (analyzer->answers(VLAnalyzerProtocol::Operation::Transfer)) {
            analyzer->transfer(record);
        }
    }
}

} // namespace

void VLAnalyzerCenter::addVlAnalyzer(const std::shared_ptr<VLAnalyzerProtocol>& analyzer) {
    if (!analyzer) {
        return;
    }
    std::lock_guard<std::mutex> guard(center().mutex);
    // Duplicates are kept: an analyzer added twice receives each record twice.
    center().analyzers.push_back(analyzer);
}

void VLAnalyzerCenter::rmVlAnalyzer(const std::shared_ptr<VLAnalyzerProtocol>& analyzer) {
    if (!analyzer) {
        return;
    }
    std::vector<std::shared_ptr<VLAnalyzerProtocol>> removed;
    std::lock_guard<std::mutex> guard(center().mutex);
    auto& list = center().analyzers;
    // Entries are matched by pointer, so one call takes out an analyzer that was added several
    // times; the others keep their order.
    auto end = std::remove(list.begin(), list.end(), analyzer);
    removed.assign(end, list.end());
    list.erase(end, list.end());
}

std::vector<std::shared_ptr<VLAnalyzerProtocol>> VLAnalyzerCenter::getAnalyzerList() {
    std::lock_guard<std::mutex> guard(center().mutex);
    return center().analyzers;
}

void VLAnalyzerCenter::setOpen(bool open) {
    center().open.store(open);
}

bool VLAnalyzerCenter::isOpen() {
    return center().open.load();
}

void VLAnalyzerCenter::switchInteractionLog(bool open) {
    // The exchange stores the new value and returns the old one in a single step, so of two
    // threads switching to the same value just one carries on to the calls below.
    if (center().interactionLog.exchange(open) == open) {
        return;
    }
    VLCoreBridgeInterface::shared()->registerCoreEnv("switchInteractionLog", open ? "true" : "false");
    VLLog::setLogLevel(open ? VLLogLevelDebug : VLLogLevelWarning);
    VLBridgeManagerInterface::shared()->switchInteractionLog(open);
}

bool VLAnalyzerCenter::isInteractionLogOpen() {
    return center().interactionLog.load();
}

void VLAnalyzerCenter::transferPerformance(const std::string& instanceId, const std::string& type,
                                           const std::string& key, const platform::Value& value) {
    if (instanceId.empty() || !isOpen()) {
        return;
    }
    // Properties and statistics also pass through here, but they are delivered without a log line.
    if (isInteractionLogOpen() && type == "stage") {
        VL_LOG_DEBUG("vlInteractionAnalyzer : [client][stage],%@,%@,%@", instanceId, key, value);
    }
    platform::Value data = platform::Value::dictionary();
    data.asDictionary()->setObject(value, key);
    deliver(platform::Value::dictionary({{"group", "vlapm"}, {"module", instanceId}, {"type", type}, {"data", data}}));
}

void VLAnalyzerCenter::transferInteractionInfo(const std::shared_ptr<VLComponentInterface>& component) {
    // The empty-list test comes before the record is built, which saves collecting styles and
    // attributes that nobody would receive.
    if (!component || !isOpen() || getAnalyzerList().empty()) {
        return;
    }
    auto instance = component->vellInstance();
    // Without a page or its performance data the origin is 0, and the difference below is then the
    // full current time. With an origin of 1000 and a current time of 1250 it is 250.
    double origin = instance && instance->performance() ? instance->performance()->renderUnixTimeOrigin() : 0;
    auto diff = static_cast<int64_t>(static_cast<double>(VLUtility::getUnixFixTimeMillis()) - origin);
    platform::Value data = platform::Value::dictionary({
        {"renderOriginDiffTime", diff},
        {"type", component->type()},
        {"ref", component->ref()},
        {"style", component->styles()},
        {"attrs", component->attributes()},
    });
    // A component whose page is gone is still reported, with an empty module.
    platform::Value record = platform::Value::dictionary({
        {"group", "vlapm"},
        {"module", instance ? instance->instanceId() : std::string()},
        {"type", "vlinteraction"},
        {"data", data},
    });
    deliver(record);
    if (isInteractionLogOpen()) {
        VL_LOG_DEBUG("vlInteractionAnalyzer : [client][vlinteraction]%@", record);
    }
}

void VLAnalyzerCenter::transErrorInfo(const std::shared_ptr<VLJSExceptionInfo>& exception) {
    if (!exception || !isOpen()) {
        return;
    }
    auto instance = VLSDKManager::instanceForID(exception->instanceId());
    // The record needs the page's id and script address, so an exception whose page can no longer
    // be found is dropped.
    if (!instance) {
        return;
    }
    auto url = instance->scriptURL();
    std::string code = exception->errorCode();
    std::string message = exception->exception();
    // This record is flat, with the error fields beside group, module and type instead of under
    // "data". Empty or absent values are replaced by fixed texts, so an exception without a code
    // is sent with "-1"; errorGroup is sent empty.
    deliver(platform::Value::dictionary({
        {"errorCode", code.empty() ? std::string("-1") : code},
        {"errorGroup", ""},
        {"errorMsg", message.empty() ? std::string("unSetException") : message},
        {"instanceId", instance->instanceId()},
        {"url", url ? url->absoluteString() : std::string("unSetscriptURL")},
        {"group", "VLAnalyzer"},
        {"module", "VLError"},
        {"type", "js"},
    }));
}

void VLAnalyzerCenter::resetForTesting() {
    // Declared outside the locked block so that the analyzers are released after the mutex is
    // free; a destructor that calls back into the centre would otherwise block on it.
    std::vector<std::shared_ptr<VLAnalyzerProtocol>> removed;
    {
        std::lock_guard<std::mutex> guard(center().mutex);
        removed.swap(center().analyzers);
    }
    center().open.store(false);
    // Stored directly rather than through switchInteractionLog(), so the core environment and the
    // bridge are not told either.
    center().interactionLog.store(false);
}
