/*
 * Collects the timing stages, properties and statistics of one page and passes them to two
 * receivers: the analyzer centre and an optional APM handler. startRecord() sets the page id and
 * sends the first data, the report methods follow, and endRecord() closes the recorder, after
 * which reports are dropped. The stage and statistic maps are written on the component thread and
 * feed the log summaries. endMutex_ orders reports against the end and is recursive because
 * endRecord() reports stages itself; mutex_ guards the stored fields, is not recursive and is held
 * just for short accesses.
 */
#include "engine/runtime/monitor/VLApmForInstance.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

constexpr const char* kOpenApmSwitch = "iOS_vell_ext_config.open_apm";
constexpr double kStageSummaryDelay = 8.0;
// The render plug-in's own engine stages are recorded under this prefix and the plug-in's name for them.
constexpr const char* kFerrulStagePrefix = "vlFrl";

int64_t stageTime(const platform::Value& map, const char* key) {
    return map[key].integerValue();
}

bool hasStage(const platform::Value& map, const char* key) {
    return !map[key].isNil();
}

} // namespace

VLApmForInstance::VLApmForInstance()
    : recordStatsMap_(platform::Value::dictionary()), recordStageMap_(platform::Value::dictionary()) {
    // The switch is read while the recorder is built, not at each report.
    isOpenApm_.store(VLConfigValueForKey(kOpenApmSwitch, platform::Value(true)).boolValue());
    if (isOpenApm_.load()) {
        // With the switch off or no generator registered the handler stays null; records can then
        // still reach the analyzers.
        if (auto generator = VLHandlerFactory::handlerForProtocol<VLApmGeneratorProtocol>()) {
            apmProtocolInstance_ = generator->gengratorApmInstance(kTopic);
        }
    }
}

// One receiver is enough. This is a quick test made without endMutex_, so the end may come right
// after it; the methods that report check isEnd_ again under that lock.
bool VLApmForInstance::shouldRecordInfo() const {
    return !isEnd_.load() && (apmProtocolInstance() || VLAnalyzerCenter::isOpen());
}

void VLApmForInstance::onComponentThread(std::function<void(VLApmForInstance& self)> block) {
    // Queued work holds the recorder weakly: it does not prolong its life, and a block whose
    // recorder is gone is skipped. The recorder must be owned by a shared_ptr, and this cannot be
    // used from the constructor, since weak_from_this() is empty in both cases and the work would
    // be lost.
    std::weak_ptr<VLApmForInstance> weak = weak_from_this();
    VLPerformBlockOnComponentThread([weak, block = std::move(block)] {
        if (auto self = weak.lock()) {
            block(*self);
        }
    });
}

void VLApmForInstance::startRecord(const std::string& instanceId) {
    // The order of the two tests matters: a call refused because nobody is listening leaves
    // isRecord_ unset, so a later call can still start the recording.
    if (!shouldRecordInfo() || isRecord_.exchange(true)) {
        return;
    }
    // The id must be set before the first report, because the analyzer centre drops records with
    // an empty id.
    setInstanceId(instanceId);
    if (auto handler = apmProtocolInstance()) {
        handler->onStart(instanceId, kTopic);
    }
    onStage(KEY_PAGE_STAGES_CONTAINER_READY);
    onStage(KEY_PAGE_STAGES_START);

    auto instance = VLSDKManager::instanceForID(instanceId);
    // Without a page the recording has still begun, with the two stages above but none of the
    // properties below.
    if (!instance) {
        return;
    }
    platform::Value info = instance->continerInfo();
    if (auto dictionary = info.asDictionary()) {
        // The container's own entries go out first, so the fixed properties below are reported
        // after them when a key occurs in both.
        for (const auto& [key, value] : dictionary->allEntries()) {
            setProperty(key, value);
        }
    }
    auto controllerName = instance->viewControllerClassName();
    setProperty(KEY_PAGE_PROPERTIES_CONTAINER_NAME, controllerName ? *controllerName : std::string("unknownVCName"));
    setProperty(KEY_PAGE_PROPERTIES_INSTANCE_TYPE, "page");
    std::string pageName = instance->pageName();
    setProperty(KEY_PAGE_PROPERTIES_BIZ_ID, pageName.empty() ? std::string("unknownPageName") : pageName);
    auto url = instance->scriptURL();
    setProperty(KEY_PAGE_PROPERTIES_BUBDLE_URL, url ? url->absoluteString() : std::string("unknownUrl"));
    setProperty(KEY_PROPERTIES_ERROR_CODE, VALUE_ERROR_CODE_DEFAULT);
    std::string version = VLAppConfiguration::JSFrameworkVersion();
    setProperty(KEY_PAGE_PROPERTIES_JSLIB_VERSION,
                version.empty() ? std::string("unknownJSFrameworkVersion") : version);
    setProperty(KEY_PAGE_PROPERTIES_VELL_VERSION, GetVellSDKVersion());
    if (pageRatio() > 0) {
        setStatistic(KEY_PAGE_STATS_BODY_RATIO, pageRatio());
    }
    // Adding 0 changes no count, but it puts the statistic in the map and reports it even if
    // nothing is added later.
    updateDiffStats(KEY_PAGE_STATS_IMG_UN_RECYCLE_NUM, 0);
}

// Returns the time it took even when the recording has ended and the stage is dropped, so a caller
// can use the result either way.
int64_t VLApmForInstance::onStage(const std::string& key) {
    int64_t time = VLUtility::getUnixFixTimeMillis();
    if (isEnd_.load()) {
        return time;
    }
    // The render origin schedules the summary log. The delay gives later stages time to arrive,
    // and the weak reference lets the recorder go away before it fires.
    if (key == KEY_PAGE_STAGES_RENDER_ORGIGIN) {
        std::weak_ptr<VLApmForInstance> weak = weak_from_this();
        platform::DispatchQueue::main()->after(kStageSummaryDelay, [weak] {
            if (auto self = weak.lock()) {
                self->printRecordStageMap();
            }
        });
    }
    onStageWithTime(key, time);
    return time;
}

void VLApmForInstance::onStageWithTime(const std::string& key, int64_t time) {
    // Held across the handler call, so that endRecord() on another thread cannot send onEnd in the
    // middle of a stage.
    std::lock_guard<std::recursive_mutex> end(endMutex_);
    if (isEnd_.load()) {
        return;
    }
    // The analyzers are served before the filters below, so they also see repeated download stages
    // and interaction times that the handler does not get.
    if (VLAnalyzerCenter::isOpen()) {
        VLAnalyzerCenter::transferPerformance(instanceId(), "stage", key, platform::Value(time));
    }
    auto handler = apmProtocolInstance();
    // The stage map is filled further down, so without a handler it stays empty and the summaries
    // have no stages to show.
    if (!handler) {
        return;
    }
    // The first download start and end are the ones that count; the flag is taken atomically so that
    // reports from two threads forward only one.
    if (key == KEY_PAGE_STAGES_DOWN_BUNDLE_START && hasRecordDownLoadStart_.exchange(true)) {
        return;
    }
    if (key == KEY_PAGE_STAGES_DOWN_BUNDLE_END && hasRecordDownLoadEnd_.exchange(true)) {
        return;
    }
    if (key == KEY_PAGE_STAGES_INTERACTION) {
        hasRecordInteractionTime_.store(true);
        // Once a time has been forced, later interaction stages reach neither the handler nor the
        // map.
        if (forceStopRecordInteractionTime_.load()) {
            return;
        }
    }
    handler->onStage(key, platform::Value(time));
    // The map is written later, on the component thread, so a reader right after this call may not
    // find the stage yet. A repeated key keeps the last time written.
    onComponentThread([key, time](VLApmForInstance& self) {
        std::lock_guard<std::mutex> guard(self.mutex_);
        self.recordStageMap_.asDictionary()->setObject(platform::Value(time), key);
    });
}

// Events go to the handler alone; the analyzer centre is not told.
void VLApmForInstance::onEvent(const std::string& name, const platform::Value& value) {
    std::lock_guard<std::recursive_mutex> end(endMutex_);
    if (isEnd_.load()) {
        return;
    }
    if (auto handler = apmProtocolInstance()) {
        handler->onEvent(name, value);
    }
}

void VLApmForInstance::setProperty(const std::string& key, const platform::Value& value) {
    std::lock_guard<std::recursive_mutex> end(endMutex_);
    if (isEnd_.load()) {
        return;
    }
    // The centre tests its own switch, so no test is needed here.
    VLAnalyzerCenter::transferPerformance(instanceId(), "properties", key, value);
    if (auto handler = apmProtocolInstance()) {
        handler->addProperty(key, value);
    }
}

void VLApmForInstance::setStatistic(const std::string& key, double value) {
    std::lock_guard<std::recursive_mutex> end(endMutex_);
    if (isEnd_.load()) {
        return;
    }
    VLAnalyzerCenter::transferPerformance(instanceId(), "stats", key, platform::Value(value));
    if (auto handler = apmProtocolInstance()) {
        handler->addStatistic(key, platform::Value(value));
    }
}

double VLApmForInstance::storedStatistic(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return recordStatsMap_[key].doubleValue();
}

// Adds diff to the stored total and reports the new total, not the step: with 3 stored, a diff of
// 1 sends 4.
void VLApmForInstance::updateDiffStats(const std::string& key, double diff) {
    if (!shouldRecordInfo()) {
        return;
    }
    onComponentThread([key, diff](VLApmForInstance& self) {
        // The read and the write take mutex_ separately. No update is lost between them, because
        // the statistics map is changed just by blocks on the component thread.
        double total = self.storedStatistic(key) + diff;
        {
            std::lock_guard<std::mutex> guard(self.mutex_);
            self.recordStatsMap_.asDictionary()->setObject(platform::Value(total), key);
        }
        // Must run after mutex_ is released: setStatistic() reads the id and the handler through
        // getters that lock it again, and it is not recursive.
        self.setStatistic(key, total);
    });
}

void VLApmForInstance::updateMaxStats(const std::string& key, double value) {
    if (!shouldRecordInfo()) {
        return;
    }
    onComponentThread([key, value](VLApmForInstance& self) {
        // Written as a negated "less than" so that an equal value, a smaller one or a NaN leaves
        // the map alone. With 5 stored, another 5 is ignored and 7 is stored and reported.
        if (!(self.storedStatistic(key) < value)) {
            return;
        }
        {
            std::lock_guard<std::mutex> guard(self.mutex_);
            self.recordStatsMap_.asDictionary()->setObject(platform::Value(value), key);
        }
        self.setStatistic(key, value);
    });
}

void VLApmForInstance::updateExtInfoFromResponseHeader(const platform::Value& header) {
    {
        // The header is kept even when it is no dictionary or nothing is being recorded, since
        // templateInfo() prints it. The inner scope frees mutex_ before setProperty() and
        // setAirInfo() take it again.
        std::lock_guard<std::mutex> guard(mutex_);
        responseHeader_ = header;
    }
    if (!header.isDictionary() || !shouldRecordInfo()) {
        return;
    }
    platform::Value airTag = header[KEY_PAGE_PROPERTIES_AIR_TAG];
    // Here and below, a header entry that is missing or of another kind is skipped without a
    // report.
    if (airTag.isString()) {
        setProperty(KEY_PAGE_PROPERTIES_AIR_TAG, airTag);
        setAirInfo(airTag.string());
    }
    platform::Value requestType = header[KEY_PAGE_PROPERTIES_REQUEST_TYPE];
    if (requestType.isString()) {
        setProperty(KEY_PAGE_PROPERTIES_REQUEST_TYPE, requestType);
    }
    platform::Value networkTime = header[KEY_PAGE_STATS_ACTUAL_DOWNLOAD_TIME];
    if (networkTime.isNumber()) {
        setStatistic(KEY_PAGE_STATS_ACTUAL_DOWNLOAD_TIME, networkTime.doubleValue());
    }
    platform::Value cacheInfo = header[HEADER_PAGE_CACHE_INFO];
    if (cacheInfo.isString()) {
        setProperty(KEY_PAGE_PROPERTIES_CACHE_INFO, cacheInfo);
    }
}

void VLApmForInstance::actionNetRequest() {
    if (!shouldRecordInfo()) {
        return;
    }
    // Until isFSEnd() turns true a request counts in both statistics; afterwards it counts in the
    // second one alone.
    if (!isFSEnd()) {
        updateDiffStats(KEY_PAGE_STATS_FS_REQUEST_NUM, 1);
    }
    updateDiffStats(KEY_PAGE_STATS_NET_NUM, 1);
}

void VLApmForInstance::actionNetRequestResult(bool success, int64_t errorCode) {
    (void)errorCode;
    if (shouldRecordInfo()) {
        // The outcome picks one of two counters; the error code has no part in it.
        updateDiffStats(success ? KEY_PAGE_STATS_NET_SUCCESS_NUM : KEY_PAGE_STATS_NET_FAIL_NUM, 1);
    }
}

void VLApmForInstance::actionImgLoad() {
    if (shouldRecordInfo()) {
        updateDiffStats(KEY_PAGE_STATS_IMG_LOAD_NUM, 1);
    }
}

void VLApmForInstance::actionImgLoadResult(bool success, int64_t errorCode) {
    (void)errorCode;
    if (shouldRecordInfo()) {
        updateDiffStats(success ? KEY_PAGE_STATS_IMG_LOAD_SUCCESS_NUM : KEY_PAGE_STATS_IMG_LOAD_FAIL_NUM, 1);
    }
}

void VLApmForInstance::forceSetInteractionTime(int64_t time) {
    // The stage has to be reported before the flag is set, because onStageWithTime() would
    // otherwise hold back this very time. A second forced time is held back from the handler for
    // the same reason.
    onStageWithTime(KEY_PAGE_STAGES_INTERACTION, time);
    forceStopRecordInteractionTime_.store(true);
}

// Timestamps and times are matched by position in printRecordStageMap(), so callers must add one
// of each per update, in the same order.
void VLApmForInstance::addUpdateComponentDataTimestamp(int64_t timestamp) {
    std::lock_guard<std::mutex> guard(mutex_);
    recordUpdateComponentDataTimestamp_.push_back(timestamp);
}

void VLApmForInstance::addUpdateComponentDataTime(int64_t time) {
    std::lock_guard<std::mutex> guard(mutex_);
    recordUpdateComponentDataTime_.push_back(time);
}

void VLApmForInstance::recordErrorMsg(const std::shared_ptr<VLJSExceptionInfo>& exception) {
    if (!exception || !isOpenApm()) {
        return;
    }
    onComponentThread([exception](VLApmForInstance& self) {
        // Declared before the guard and so destroyed after it: the last reference to an evicted
        // exception is released once mutex_ is free.
        std::shared_ptr<VLJSExceptionInfo> dropped;
        std::lock_guard<std::mutex> guard(self.mutex_);
        auto& list = self.errorList_;
        // At the limit the oldest record makes room, so the list keeps the latest kMaxErrorRecords
        // exceptions.
        if (list.size() >= kMaxErrorRecords) {
            dropped = list.front();
            list.erase(list.begin());
        }
        list.push_back(exception);
    });
}

std::string VLApmForInstance::templateInfo() const {
    // Both parts start from a placeholder text, which stays if the value is nil or cannot be
    // turned into JSON.
    std::string verification = "unSetVerfiInfo";
    if (auto instance = VLSDKManager::instanceForID(instanceId())) {
        platform::Value info = instance->userInfo();
        if (!info.isNil()) {
            verification = VLUtility::JSONString(info).value_or(verification);
        }
    }
    std::string header = "unSetHeader";
    platform::Value stored = responseHeader();
    if (!stored.isNil()) {
        header = VLUtility::JSONString(stored).value_or(header);
    }
    return "bundleVerfiInfo :" + verification + ", httpHeaderInfo:" + header;
}

void VLApmForInstance::endRecord() {
    // Kept to the end of the method, so reports from other threads either finish before onEnd or
    // find the recording closed.
    std::lock_guard<std::recursive_mutex> end(endMutex_);
    if (isEnd_.load()) {
        return;
    }
    // The last stages must go out before isEnd_ is set, since onStageWithTime() drops whatever
    // comes after it.
    onStage(KEY_PAGE_STAGES_DESTROY);
    recordFerrulStages();
    // A handler called for the stages above may call endRecord() itself, and the recursive lock
    // lets it through on the same thread. The exchange makes sure that onEnd is sent once.
    if (isEnd_.exchange(true)) {
        return;
    }
    if (auto handler = apmProtocolInstance()) {
        handler->onEnd();
    }
    // Queued behind the map writes of the stages reported above, so the log can include them.
    onComponentThread([](VLApmForInstance& self) {
        platform::Value stages = self.recordStageMap();
        std::string id = self.instanceId();
        VL_LOG_INFO("APM data of instance: %@, %@", id, stages);
        // Both stages are needed for a meaningful difference: a render origin of 1000 and an
        // interaction at 1850 give 850.
        if (hasStage(stages, KEY_PAGE_STAGES_RENDER_ORGIGIN) && hasStage(stages, KEY_PAGE_STAGES_INTERACTION)) {
            VL_LOG_INFO("APM interaction time(ms): %lld", stageTime(stages, KEY_PAGE_STAGES_INTERACTION) -
                                                              stageTime(stages, KEY_PAGE_STAGES_RENDER_ORGIGIN));
        }
    });
}

// Runs from endRecord() while the recording is still open, because its stages go through
// onStageWithTime(). A page without this render adds nothing.
void VLApmForInstance::recordFerrulStages() {
    auto instance = VLSDKManager::instanceForID(instanceId());
    auto render = instance ? instance->ferrulRender() : nullptr;
    if (!render) {
        return;
    }
    // One offset is read for the whole method, so the distances between the shifted values stay
    // exact. With an offset of 1000 an interval of 200 is recorded as 1200; the time stamp below
    // is taken as it is.
    const int64_t offset = VLUtility::getIntervalTime();
    if (auto stamp = render->firstScreenTimeStamp()) {
        onStageWithTime(KEY_PAGE_STAGES_INTERACTION_TM, *stamp);
    }
    if (auto interval = render->firstScreenInterval()) {
        // If an interaction time was forced earlier, the handler and the map keep that one.
        onStageWithTime(KEY_PAGE_STAGES_INTERACTION, *interval + offset);
    }
    const std::string timeline = render->engineTimeline();
    if (timeline.empty()) {
        return;
    }
    auto entries = VLUtility::JSONObject(platform::Value(timeline)).asDictionary();
    // A timeline that does not parse to a JSON object ends the method; the stages recorded above
    // remain.
    if (!entries) {
        return;
    }
    for (const auto& [key, value] : entries->allEntries()) {
        if (value.isNumber()) {
            // The prefix keeps the engine's own names apart from the page's stages: an entry "abc"
            // is recorded as "vlFrlabc". Entries that are not numbers are skipped.
            onStageWithTime(std::string(kFerrulStagePrefix) + key, value.integerValue() + offset);
        }
    }
}

void VLApmForInstance::printRecordStageMap() {
    onComponentThread([](VLApmForInstance& self) {
        std::string id = self.instanceId();
        auto instance = VLSDKManager::instanceForID(id);
        // The summary runs some time after rendering began, so the page may be gone by then;
        // nothing is logged in that case.
        if (!instance) {
            return;
        }
        // Taken through getters that copy under the lock, so the logging below runs without
        // holding it.
        platform::Value stages = self.recordStageMap();
        platform::Value stats = self.recordStatsMap();
        auto between = [&](const char* start, const char* end) {
            return stageTime(stages, end) - stageTime(stages, start);
        };
        // A page with no recorded download start logs its render origin instead.
        if (hasStage(stages, KEY_PAGE_STAGES_DOWN_BUNDLE_START)) {
            auto url = instance->scriptURL();
            VL_LOG_INFO("pageid: %@ start download url: %@  at timestamp: %lld", id,
                        url ? platform::Value(url->absoluteString()) : platform::Value(),
                        stageTime(stages, KEY_PAGE_STAGES_DOWN_BUNDLE_START));
            if (hasStage(stages, KEY_PAGE_STAGES_DOWN_BUNDLE_END)) {
                VL_LOG_INFO("pageid: %@ download bundle time(ms): %lld", id,
                            between(KEY_PAGE_STAGES_DOWN_BUNDLE_START, KEY_PAGE_STAGES_DOWN_BUNDLE_END));
            }
        } else {
            VL_LOG_INFO("pageid: %@ start render view at timestamp: %lld", id,
                        stageTime(stages, KEY_PAGE_STAGES_RENDER_ORGIGIN));
        }
        // A row holds a format and the two stages it measures; the format must take the id and
        // then a 64-bit integer.
        const struct {
            const char* format;
            const char* start;
            const char* end;
        } spans[] = {
            {"pageid: %@ execute json time(ms): %lld", KEY_PAGE_STAGES_EXECUTE_JSON_START,
             KEY_PAGE_STAGES_EXECUTE_JSON_END},
            {"pageid: %@ download javascript time(ms): %lld", KEY_PAGE_STAGES_DOWN_JS_START,
             KEY_PAGE_STAGES_DOWN_JS_END},
            {"pageid: %@ execute js bundle time(ms): %lld", KEY_PAGE_STAGES_LOAD_BUNDLE_END,
             KEY_PAGE_STAGES_EXECUTE_BUNDLE_END},
        };
        for (const auto& span : spans) {
            // A span with just one end recorded is left out, since its difference would mean
            // nothing.
            if (hasStage(stages, span.start) && hasStage(stages, span.end)) {
                VL_LOG_INFO(span.format, id, between(span.start, span.end));
            }
        }
        std::vector<int64_t> moments = self.recordUpdateComponentDataTimestamp();
        std::vector<int64_t> costs = self.recordUpdateComponentDataTime();
        // The two lists are copied under separate locks and may differ in length, so the shorter
        // one sets the limit: three timestamps and two times give two lines.
        for (size_t i = 0; i < moments.size() && i < costs.size(); ++i) {
            VL_LOG_INFO("pageid: %@ updateComponentData at: %lld cost time(ms): %lld", id, moments[i], costs[i]);
        }
        const std::pair<const char*, const char*> statistics[] = {
            {"pageid: %@ execute js callback time(ms): %f", KEY_PAGE_STATS_EXECUTE_JS_TIME},
            {"pageid: %@ create components time(ms): %f", KEY_PAGE_STATS_CREATE_COMPONENT_TIME},
            {"pageid: %@ create views time(ms): %f", KEY_PAGE_STATS_CREATE_VIEW_TIME},
            {"pageid: %@ layout time(ms): %f", KEY_PAGE_STATS_LAYOUT_TIME},
        };
        for (const auto& [format, key] : statistics) {
            platform::Value value = stats[key];
            // Statistics that were never stored are skipped rather than logged as zero.
            if (!value.isNil()) {
                VL_LOG_INFO(format, id, value.doubleValue());
            }
        }
        if (hasStage(stages, KEY_PAGE_STAGES_RENDER_ORGIGIN) && hasStage(stages, KEY_PAGE_STAGES_INTERACTION)) {
            VL_LOG_INFO("pageid: %@ interaction time(ms): %lld", id,
                        between(KEY_PAGE_STAGES_RENDER_ORGIGIN, KEY_PAGE_STAGES_INTERACTION));
        }
    });
}

platform::Value VLApmForInstance::responseHeader() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return responseHeader_;
}

std::string VLApmForInstance::airInfo() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return airInfo_;
}

void VLApmForInstance::setAirInfo(const std::string& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    airInfo_ = value;
}

platform::Value VLApmForInstance::recordStatsMap() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied under the lock, so the caller does not read the map while the component thread writes
    // to it.
    return recordStatsMap_.copy();
}

platform::Value VLApmForInstance::recordStageMap() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return recordStageMap_.copy();
}

std::vector<int64_t> VLApmForInstance::recordUpdateComponentDataTimestamp() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return recordUpdateComponentDataTimestamp_;
}

std::vector<int64_t> VLApmForInstance::recordUpdateComponentDataTime() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return recordUpdateComponentDataTime_;
}

std::vector<std::shared_ptr<VLJSExceptionInfo>> VLApmForInstance::errorList() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return errorList_;
}

// Returns its own reference, so callers can use the handler after mutex_ is released, and it stays
// alive for that call even if setApmProtocolInstance() replaces it meanwhile.
std::shared_ptr<VLApmProtocol> VLApmForInstance::apmProtocolInstance() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return apmProtocolInstance_;
}

void VLApmForInstance::setApmProtocolInstance(const std::shared_ptr<VLApmProtocol>& handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    apmProtocolInstance_ = handler;
}

// Returned by value, because a reference would be read outside the lock while setInstanceId() may
// be writing.
std::string VLApmForInstance::instanceId() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return instanceId_;
}

void VLApmForInstance::setInstanceId(const std::string& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    instanceId_ = value;
}
