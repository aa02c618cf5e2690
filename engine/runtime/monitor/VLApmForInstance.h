#pragma once
// The application-performance record of one page: named stages (Unix milliseconds), properties and
// statistics, forwarded as they happen to the host's APM handler for the page and to the analyzer centre.
// Recording is possible while the record has not ended and the page has a handler or the centre is on.
// The stage and statistic maps and the error list change only on the component thread; delayed and
// component-thread work holds the record weakly.

#include "engine/runtime/handler/VLApmProtocol.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLJSExceptionInfo;

class VLApmForInstance : public std::enable_shared_from_this<VLApmForInstance> {
public:
    static constexpr const char* kTopic = "vell_page";
    // The error list keeps this many of the most recent records.
    static constexpr size_t kMaxErrorRecords = 6;

    // Reads the switch "iOS_vell_ext_config.open_apm" (default on) and, when on, asks the registered APM
    // generator for a handler of the topic "vell_page".
    VLApmForInstance();

    // Once, when recording is possible: the handler's onStart, the stages "vlContainerReady" and
    // "vlRecordStart", and the page's properties while the page still exists.
    void startRecord(const std::string& instanceId);
    // Once: the stage "vlDestroy"; for a page with the alternative render plug-in, the plug-in's
    // first-screen stages ("vlInteractionTimeStamp", "vlInteraction") and one "vlFrl<name>" stage per
    // entry of its engine timeline; the handler's onEnd; then the stage map logged on the component thread.
    void endRecord();

    // Records the stage now (getUnixFixTimeMillis) and answers the time. "vlRenderTimeOrigin" also
    // schedules the stage summary on the main queue 8 seconds later.
    int64_t onStage(const std::string& key);
    void onStageWithTime(const std::string& key, int64_t time);
    void onEvent(const std::string& name, const platform::Value& value);
    void setProperty(const std::string& key, const platform::Value& value);
    void setStatistic(const std::string& key, double value);
    // Adds to a statistic on the component thread and reports the new total.
    void updateDiffStats(const std::string& key, double diff);
    void updateFSDiffStats(const std::string& key, double diff) { updateDiffStats(key, diff); }
    // Raises a statistic on the component thread when the value is above the stored one (0 when none).
    void updateMaxStats(const std::string& key, double value);
    // Keeps the header; its "vlAirTag", "vlRequestType" and page-cache "X-Cache-Info" (texts) become
    // properties ("vlCacheInfo" for the last) and "vlActualNetworkTime" (a number) a statistic.
    void updateExtInfoFromResponseHeader(const platform::Value& header);
    void actionNetRequest();
    void actionNetRequestResult(bool success, int64_t errorCode);
    void actionImgLoad();
    void actionImgLoadResult(bool success, int64_t errorCode);
    // Records "vlInteraction" at the time; later interaction stages are ignored.
    void forceSetInteractionTime(int64_t time);
    void addUpdateComponentDataTimestamp(int64_t timestamp);
    void addUpdateComponentDataTime(int64_t time);
    // With the APM switch on: appended on the component thread, the oldest dropped beyond six.
    void recordErrorMsg(const std::shared_ptr<VLJSExceptionInfo>& exception);

    std::vector<std::shared_ptr<VLJSExceptionInfo>> topExceptionList() const { return errorList(); }
    // A copy of the stage map (key to Unix milliseconds), in the order stages were first recorded.
    platform::Value stageDic() const { return recordStageMap(); }
    // "bundleVerfiInfo :%@, httpHeaderInfo:%@": the JSON of the page's user info and of the header.
    std::string templateInfo() const;
    // Logs the stage summary on the component thread while the page exists.
    void printRecordStageMap();

    // Recording has not ended and there is a handler or the analyzer centre is on.
    bool shouldRecordInfo() const;

    // Accessors.
    bool isRecord() const { return isRecord_.load(); }
    bool isEnd() const { return isEnd_.load(); }
    platform::Value responseHeader() const;
    bool hasRecordInteractionTime() const { return hasRecordInteractionTime_.load(); }
    bool hasRecordDownLoadStart() const { return hasRecordDownLoadStart_.load(); }
    bool hasRecordDownLoadEnd() const { return hasRecordDownLoadEnd_.load(); }
    bool isFSEnd() const { return isFSEnd_.load(); }
    void setIsFSEnd(bool value) { isFSEnd_.store(value); }
    bool isOpenApm() const { return isOpenApm_.load(); }
    void setIsOpenApm(bool value) { isOpenApm_.store(value); }
    bool isStartRecord() const { return isStartRecord_.load(); }
    void setIsStartRecord(bool value) { isStartRecord_.store(value); }
    bool hasAddView() const { return hasAddView_.load(); }
    void setHasAddView(bool value) { hasAddView_.store(value); }
    bool isDegrade() const { return isDegrade_.load(); }
    void setIsDegrade(bool value) { isDegrade_.store(value); }
    bool isStartRender() const { return isStartRender_.load(); }
    void setIsStartRender(bool value) { isStartRender_.store(value); }
    bool hasRecordFirstInterationView() const { return hasRecordFirstInterationView_.load(); }
    void setHasRecordFirstInterationView(bool value) { hasRecordFirstInterationView_.store(value); }
    bool isDownLoadFailed() const { return isDownLoadFailed_.load(); }
    void setIsDownLoadFailed(bool value) { isDownLoadFailed_.store(value); }
    bool forceStopRecordInteractionTime() const { return forceStopRecordInteractionTime_.load(); }
    void setForceStopRecordInteractionTime(bool value) { forceStopRecordInteractionTime_.store(value); }
    double pageRatio() const { return pageRatio_.load(); }
    void setPageRatio(double value) { pageRatio_.store(value); }
    std::string airInfo() const;
    void setAirInfo(const std::string& value);
    // Copies of the maps and lists.
    platform::Value recordStatsMap() const;
    platform::Value recordStageMap() const;
    std::vector<int64_t> recordUpdateComponentDataTimestamp() const;
    std::vector<int64_t> recordUpdateComponentDataTime() const;
    std::vector<std::shared_ptr<VLJSExceptionInfo>> errorList() const;
    std::shared_ptr<VLApmProtocol> apmProtocolInstance() const;
    void setApmProtocolInstance(const std::shared_ptr<VLApmProtocol>& handler);
    std::string instanceId() const;
    void setInstanceId(const std::string& value);

private:
    // Runs the block on the component thread with the record, while it still exists.
    void onComponentThread(std::function<void(VLApmForInstance& self)> block);
    double storedStatistic(const std::string& key) const;
    // The alternative render plug-in's first-screen stages and engine timeline, when the page has one.
    void recordFerrulStages();

    std::atomic<bool> isRecord_{false};
    std::atomic<bool> isEnd_{false};
    std::atomic<bool> hasRecordInteractionTime_{false};
    std::atomic<bool> hasRecordDownLoadStart_{false};
    std::atomic<bool> hasRecordDownLoadEnd_{false};
    std::atomic<bool> isFSEnd_{false};
    std::atomic<bool> isOpenApm_{false};
    std::atomic<bool> isStartRecord_{false};
    std::atomic<bool> hasAddView_{false};
    std::atomic<bool> isDegrade_{false};
    std::atomic<bool> isStartRender_{false};
    std::atomic<bool> hasRecordFirstInterationView_{false};
    std::atomic<bool> isDownLoadFailed_{false};
    std::atomic<bool> forceStopRecordInteractionTime_{false};
    std::atomic<double> pageRatio_{0};

    // Held while a report is checked against the end and handed to the handler, and while the record
    // ends: a report that passed the check (a statistic counted on the component thread, say) reaches the
    // handler before its onEnd, never after. Recursive, as ending records a stage.
    mutable std::recursive_mutex endMutex_;

    // Guards the fields below. The maps and the error list are changed only on the component thread;
    // the lock lets other threads read copies.
    mutable std::mutex mutex_;
    platform::Value responseHeader_;
    std::string airInfo_;
    platform::Value recordStatsMap_;
    platform::Value recordStageMap_;
    std::shared_ptr<VLApmProtocol> apmProtocolInstance_;
    std::string instanceId_;
    std::vector<int64_t> recordUpdateComponentDataTimestamp_;
    std::vector<int64_t> recordUpdateComponentDataTime_;
    std::vector<std::shared_ptr<VLJSExceptionInfo>> errorList_;
};
