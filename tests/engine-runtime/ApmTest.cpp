// The per-page APM record (when it records, what reaches the handler and the maps, download and
// interaction stages, statistics, the error list, the delayed stage summary, ending) and the analyzer
// centre's records and interaction-log switch.

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeComponent.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Fixture for one page's APM record. The tests create the page themselves, because the handler
// generator, the configuration and the analyzer centre's switch have to be in place before
// VLSDKInstance::create() for the page to pick them up.
class ApmTest : public platform::MainLoopTest {
protected:
    // The reset comes first, so that the fake core bridge and the recording analyzer installed
    // after it are the ones the test runs with and nothing registered by an earlier test remains.
    void SetUp() override {
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        core_ = std::make_shared<vltest::FakeCoreBridge>();
        VLCoreBridgeInterface::setShared(core_);
        analyzer_ = std::make_shared<vltest::RecordingAnalyzer>();
        VLAnalyzerCenter::addVlAnalyzer(analyzer_);
    }
    void TearDown() override {
        // Queued work runs out while the page and the log capture still exist. The page is
        // released next, then the capture, and the shared runtime state is reset last.
        settle();
        instance_.reset();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // A page whose APM record gets a handler from the registered generator.
    std::shared_ptr<vltest::RecordingApm> makePageWithHandler() {
        // The generator has to be registered before the page is created, since creation is when
        // the page asks it for a handler. The exact match on topics() shows that it was asked
        // once, for "vell_page", so made().at(0) is this page's handler.
        auto generator = std::make_shared<vltest::RecordingApmGenerator>();
        VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(generator);
        instance_ = VLSDKInstance::create();
        EXPECT_THAT(generator->topics(), ElementsAre("vell_page"));
        return generator->made().at(0);
    }
    // Dereferences instance_, so a test has to create its page before the first call.
    VLApmForInstance& apm() { return *instance_->apmInstance(); }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::FakeCoreBridge> core_;
    std::shared_ptr<vltest::RecordingAnalyzer> analyzer_;
    std::shared_ptr<VLSDKInstance> instance_;
};

// The APM switch is on by default, yet shouldRecordInfo() is false because there is neither a
// handler nor an open centre. startRecord("0") is then ignored as a whole: even the instance id
// stays empty.
TEST_F(ApmTest, WithoutAHandlerAndWithTheCentreOffNothingIsKept) {
    instance_ = VLSDKInstance::create();
    EXPECT_TRUE(apm().isOpenApm());
    EXPECT_FALSE(apm().shouldRecordInfo());
    apm().startRecord("0");
    apm().onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_START);
    apm().updateDiffStats(KEY_PAGE_STATS_NET_NUM, 1);
    apm().updateMaxStats(KEY_PAGE_STATS_MAX_DEEP_DOM, 4);
    // The calls may have left work on the main loop. Checking before it has run could pass merely
    // because nothing had arrived yet.
    settle();
    EXPECT_FALSE(apm().isRecord());
    EXPECT_EQ(apm().instanceId(), "");
    EXPECT_EQ(apm().recordStatsMap().count(), 0u);
    EXPECT_EQ(apm().stageDic().count(), 0u);
    EXPECT_TRUE(analyzer_->records().empty());
}

// The centre is opened before the page is created. Without a handler, the repeated download start
// is passed on twice, giving four stage records, and stageDic() stays empty. With a handler the
// repeat is dropped and the first time is kept in the map.
TEST_F(ApmTest, WithTheCentreOnButNoHandlerStagesReachOnlyTheAnalyzers) {
    VLAnalyzerCenter::setOpen(true);
    instance_ = VLSDKInstance::create();
    apm().startRecord("0");
    apm().onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_START);
    apm().onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_START);
    settle();
    EXPECT_TRUE(apm().isRecord());
    auto stages = analyzer_->records("stage");
    ASSERT_EQ(stages.size(), 4u); // container ready, record start and both download starts
    EXPECT_EQ(stages[0]["group"].string(), "vlapm");
    EXPECT_EQ(stages[0]["module"].string(), "0");
    EXPECT_FALSE(stages[0]["data"]["vlContainerReady"].isNil());
    EXPECT_EQ(apm().stageDic().count(), 0u);
    // Statistics are kept: recording is possible with the centre on.
    apm().updateDiffStats(KEY_PAGE_STATS_NET_NUM, 2);
    settle();
    EXPECT_EQ(apm().recordStatsMap()[KEY_PAGE_STATS_NET_NUM].doubleValue(), 2);
}

// The second startRecord("0") must add nothing: one start call and one container-ready stage are
// expected although the method is called twice.
TEST_F(ApmTest, StartingReportsThePageOnce) {
    auto handler = makePageWithHandler();
    apm().startRecord("0");
    apm().startRecord("0");
    settle();
    auto calls = handler->calls();
    EXPECT_EQ(handler->count("start 0 vell_page"), 1u);
    EXPECT_EQ(handler->count("stage vlContainerReady"), 1u);
    // What a page with nothing configured reports: placeholder names, error code 0 and a zero
    // image count. Contains leaves room for further properties, so adding one does not break this
    // test.
    for (const char* line : {"property vlContainerName unknownVCName", "property vlInstanceType page",
                             "property vlBizID unknownPageName", "property vlBundleUrl unknownUrl",
                             "property vlErrorCode 0", "property vlJSLibVersion unknownJSFrameworkVersion",
                             "property vlSDKVersion 1.0.0", "statistic vlImgUnRecycleCount 0"}) {
        EXPECT_THAT(calls, Contains(line));
    }
    EXPECT_THAT(calls, Not(Contains(::testing::StartsWith("statistic vlBodyRatio"))));
    // ElementsAre also fixes the order of the keys: the container-ready stage stands before the
    // record start.
    EXPECT_THAT(apm().stageDic().asDictionary()->allKeys(), ElementsAre("vlContainerReady", "vlRecordStart"));
}

// Download stages keep their first time: of 100 and 200 the handler hears one stage and the map
// holds 100. The load stage follows another rule: both 500 and 600 reach the handler, and the map
// ends with 600.
TEST_F(ApmTest, TheFirstDownloadStagesAreTheOnesKept) {
    auto handler = makePageWithHandler();
    apm().onStageWithTime(KEY_PAGE_STAGES_DOWN_BUNDLE_START, 100);
    apm().onStageWithTime(KEY_PAGE_STAGES_DOWN_BUNDLE_START, 200);
    apm().onStageWithTime(KEY_PAGE_STAGES_DOWN_BUNDLE_END, 300);
    apm().onStageWithTime(KEY_PAGE_STAGES_DOWN_BUNDLE_END, 400);
    apm().onStageWithTime(KEY_PAGE_STAGES_LOAD_BUNDLE_START, 500);
    apm().onStageWithTime(KEY_PAGE_STAGES_LOAD_BUNDLE_START, 600);
    settle();
    EXPECT_EQ(handler->count("stage vlStartDownLoadBundle"), 1u);
    EXPECT_EQ(handler->count("stage vlEndDownLoadBundle"), 1u);
    EXPECT_EQ(handler->count("stage vlStartLoadBundle"), 2u);
    Value stages = apm().stageDic();
    EXPECT_EQ(stages["vlStartDownLoadBundle"].integerValue(), 100);
    EXPECT_EQ(stages["vlEndDownLoadBundle"].integerValue(), 300);
    EXPECT_EQ(stages["vlStartLoadBundle"].integerValue(), 600); // a later time replaces an earlier one
}

// 10 is recorded as usual, the forced 20 replaces it, and 30 is refused because forcing sets the
// stop flag. The handler therefore hears two interaction stages and the map ends at 20.
TEST_F(ApmTest, AForcedInteractionTimeStopsLaterOnes) {
    auto handler = makePageWithHandler();
    apm().onStageWithTime(KEY_PAGE_STAGES_INTERACTION, 10);
    apm().forceSetInteractionTime(20);
    apm().onStageWithTime(KEY_PAGE_STAGES_INTERACTION, 30);
    settle();
    EXPECT_TRUE(apm().hasRecordInteractionTime());
    EXPECT_TRUE(apm().forceStopRecordInteractionTime());
    EXPECT_EQ(handler->count("stage vlInteraction"), 2u);
    EXPECT_EQ(apm().stageDic()["vlInteraction"].integerValue(), 20);
}

// The handler gets the running total, not the difference: adding 1 and then 2 reports 1 and then
// 3. For a maximum, the values 5, 5, 3, 6 report 5 and 6, as an equal or smaller value is no new
// maximum.
TEST_F(ApmTest, StatisticsAddUpAndRiseToNewMaximaOnly) {
    auto handler = makePageWithHandler();
    apm().updateDiffStats(KEY_PAGE_STATS_NET_NUM, 1);
    apm().updateFSDiffStats(KEY_PAGE_STATS_NET_NUM, 2);
    apm().updateMaxStats(KEY_PAGE_STATS_MAX_DEEP_DOM, 5);
    apm().updateMaxStats(KEY_PAGE_STATS_MAX_DEEP_DOM, 5);
    apm().updateMaxStats(KEY_PAGE_STATS_MAX_DEEP_DOM, 3);
    apm().updateMaxStats(KEY_PAGE_STATS_MAX_DEEP_DOM, 6);
    settle();
    EXPECT_THAT(handler->calls(), ElementsAre("statistic vlNetworkRequestCount 1", "statistic vlNetworkRequestCount 3",
                                              "statistic vlMaxDeepVDomLayer 5", "statistic vlMaxDeepVDomLayer 6"));
    EXPECT_EQ(apm().recordStatsMap()[KEY_PAGE_STATS_MAX_DEEP_DOM].doubleValue(), 6);

    // Requests before the first screen also count as first-screen requests.
    apm().actionNetRequest();
    // From here on requests no longer count towards the first screen. Of the two
    // actionNetRequest() calls one lies before this line, so the first-screen count is 1, while
    // the overall count goes from 3 to 5.
    apm().setIsFSEnd(true);
    apm().actionNetRequest();
    apm().actionNetRequestResult(false, 404);
    apm().actionImgLoad();
    apm().actionImgLoadResult(true, 0);
    settle();
    Value stats = apm().recordStatsMap();
    EXPECT_EQ(stats[KEY_PAGE_STATS_FS_REQUEST_NUM].doubleValue(), 1);
    EXPECT_EQ(stats[KEY_PAGE_STATS_NET_NUM].doubleValue(), 5);
    EXPECT_EQ(stats[KEY_PAGE_STATS_NET_FAIL_NUM].doubleValue(), 1);
    EXPECT_EQ(stats[KEY_PAGE_STATS_IMG_LOAD_NUM].doubleValue(), 1);
    EXPECT_EQ(stats[KEY_PAGE_STATS_IMG_LOAD_SUCCESS_NUM].doubleValue(), 1);
}

// The handler is checked without settle(), so the values must arrive during the call itself. The
// exact list also shows that the request type 3 is taken from the header without becoming a
// property or statistic of its own.
TEST_F(ApmTest, TheResponseHeaderGivesTheAirTagRequestTypeNetworkTimeAndCacheInfo) {
    auto handler = makePageWithHandler();
    apm().updateExtInfoFromResponseHeader(Value::dictionary(
        {{"vlAirTag", "air-1"}, {"vlRequestType", 3}, {"vlActualNetworkTime", 42}, {"X-Cache-Info", "HIT"}}));
    EXPECT_EQ(apm().airInfo(), "air-1");
    EXPECT_THAT(handler->calls(),
                ElementsAre("property vlAirTag air-1", "statistic vlActualNetworkTime 42", "property vlCacheInfo HIT"));
    EXPECT_THAT(apm().templateInfo(), ::testing::HasSubstr("bundleVerfiInfo :unSetVerfiInfo, httpHeaderInfo:"));
    EXPECT_THAT(apm().templateInfo(), ::testing::HasSubstr("air-1"));
    // A cache information that is not a text is no property.
    apm().updateExtInfoFromResponseHeader(Value::dictionary({{"X-Cache-Info", 1}}));
    // Still the three calls of the first header: the number 1 under X-Cache-Info added nothing.
    EXPECT_EQ(handler->calls().size(), 3u);
}

// The list holds six errors. After errors 0 to 6 the first one has been pushed out, so the front
// is errors[1] and the back errors[6]. The null at the end must neither be stored nor push out
// another entry.
TEST_F(ApmTest, TheSeventhErrorDropsTheOldest) {
    makePageWithHandler();
    std::vector<std::shared_ptr<VLJSExceptionInfo>> errors;
    for (int i = 0; i < 7; ++i) {
        errors.push_back(std::make_shared<VLJSExceptionInfo>("0", "", std::to_string(i), "f", "m", Value()));
        apm().recordErrorMsg(errors.back());
    }
    apm().recordErrorMsg(nullptr);
    settle();
    auto list = apm().topExceptionList();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list.front(), errors[1]);
    EXPECT_EQ(list.back(), errors[6]);
}

// A generator is registered as well, so its empty made() list shows that the switch, and not a
// lack of generators, keeps the handler away. The configuration has to be registered before the
// page is created.
TEST_F(ApmTest, WithTheApmSwitchOffThereIsNoHandlerAndNoErrorList) {
    auto config = std::make_shared<vltest::FakeConfigCenter>();
    config->set("iOS_vell_ext_config.open_apm", Value(false));
    VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(config);
    auto generator = std::make_shared<vltest::RecordingApmGenerator>();
    VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(generator);
    instance_ = VLSDKInstance::create();
    EXPECT_FALSE(apm().isOpenApm());
    EXPECT_TRUE(generator->made().empty());
    apm().recordErrorMsg(std::make_shared<VLJSExceptionInfo>());
    settle();
    EXPECT_TRUE(apm().topExceptionList().empty());
}

// The summary is still absent 7.9 virtual seconds after the render origin and present at 8.1. Its
// durations are differences of stage times: 1250 - 1000 = 250 for the script and (origin + 300) -
// origin = 300 for the interaction.
TEST_F(ApmTest, TheStageSummaryIsLoggedEightSecondsAfterTheRenderOrigin) {
    VLLog::setLogLevel(VLLogLevelInfo);
    makePageWithHandler();
    apm().startRecord("0");
    apm().onStageWithTime(KEY_PAGE_STAGES_LOAD_BUNDLE_END, 1000);
    apm().onStageWithTime(KEY_PAGE_STAGES_EXECUTE_BUNDLE_END, 1250);
    // onStage() returns the time it recorded. The interaction below is set relative to it, so the
    // expected 300 does not depend on the clock.
    int64_t origin = apm().onStage(KEY_PAGE_STAGES_RENDER_ORGIGIN);
    apm().onStageWithTime(KEY_PAGE_STAGES_INTERACTION, origin + 300);
    apm().addUpdateComponentDataTimestamp(77);
    apm().addUpdateComponentDataTime(5);
    advanceBy(7.9);
    EXPECT_FALSE(log_->contains("start render view"));
    advanceBy(0.2);
    EXPECT_TRUE(log_->contains("pageid: 0 start render view at timestamp: " + std::to_string(origin)));
    EXPECT_TRUE(log_->contains("pageid: 0 execute js bundle time(ms): 250"));
    EXPECT_TRUE(log_->contains("pageid: 0 updateComponentData at: 77 cost time(ms): 5"));
    EXPECT_TRUE(log_->contains("pageid: 0 interaction time(ms): 300"));
    // No download stage was recorded, so the summary has no line for one.
    EXPECT_FALSE(log_->contains("download bundle time"));
}

TEST_F(ApmTest, NoSummaryForAPageThatIsGone) {
    VLLog::setLogLevel(VLLogLevelInfo);
    makePageWithHandler();
    apm().startRecord("0");
    apm().onStage(KEY_PAGE_STAGES_RENDER_ORGIGIN);
    // instance_ still holds the page object here. Removal from the manager's table is what makes
    // the page count as gone and suppresses the summary.
    VLSDKManager::removeInstanceforID("0");
    advanceBy(8.1);
    EXPECT_FALSE(log_->contains("start render view"));
}

// The second endRecord() adds no further destroy stage, and the stage, property and statistic that
// come after the end are dropped, which leaves "end" as the handler's last call. The logged
// interaction time is 1400 - 1000 = 400.
TEST_F(ApmTest, EndingRecordsTheDestroyStageOnceAndThenIgnoresEverything) {
    VLLog::setLogLevel(VLLogLevelInfo);
    auto handler = makePageWithHandler();
    apm().startRecord("0");
    apm().onStageWithTime(KEY_PAGE_STAGES_RENDER_ORGIGIN, 1000);
    apm().onStageWithTime(KEY_PAGE_STAGES_INTERACTION, 1400);
    apm().endRecord();
    apm().endRecord();
    apm().onStage(KEY_PAGE_STAGES_FSRENDER);
    apm().setProperty("p", Value(1));
    apm().updateDiffStats(KEY_PAGE_STATS_NET_NUM, 1);
    settle();
    EXPECT_TRUE(apm().isEnd());
    EXPECT_EQ(handler->count("stage vlDestroy"), 1u);
    EXPECT_EQ(handler->calls().back(), "end");
    EXPECT_TRUE(apm().stageDic()["vlFsRender"].isNil());
    EXPECT_TRUE(log_->contains("APM data of instance: 0, "));
    EXPECT_TRUE(log_->contains("APM interaction time(ms): 400"));
}

// A render plug-in that knows when its first screen was shown and what its engine did.
class TimedFerrulRender : public VLFerrulRender {
public:
    // Already a Unix time in milliseconds, so it is recorded as it is, unlike the interval and the
    // timeline entries, which need the offset added.
    std::optional<int64_t> firstScreenTimeStamp() override { return 1700000000123; }
    std::optional<int64_t> firstScreenInterval() override { return 5000; }
    // The numeric entries become stages whose names are "vlFrl" followed by the key. "note" holds
    // a text and has to be skipped.
    std::string engineTimeline() override { return R"({"Parse": 100, "Layout": 250, "note": "not a time"})"; }
};

TEST_F(ApmTest, EndingAPluginPageRecordsThePluginsFirstScreenAndEngineTimeline) {
    auto handler = makePageWithHandler();
    // initFerrulRender() makes the page's plug-in from the class registered under this name, so
    // registration comes first. The entry is set to null right after, which keeps this fake out of
    // the shared registry for whatever runs next.
    VLFerrulRenderRegistry::shared().registerClass<TimedFerrulRender>(VLFerrulRender::kClassName);
    instance_->initFerrulRender();
    VLFerrulRenderRegistry::shared().registerClass(VLFerrulRender::kClassName, nullptr);
    ASSERT_NE(instance_->ferrulRender(), nullptr);
    apm().startRecord(instance_->instanceId());
    const int64_t offset = VLUtility::getIntervalTime();
    apm().endRecord();
    settle();
    Value stages = apm().stageDic();
    EXPECT_EQ(stages["vlInteractionTimeStamp"].integerValue(), 1700000000123);
    // The monotonic times become Unix times through the engine's offset.
    EXPECT_EQ(stages["vlInteraction"].integerValue(), 5000 + offset);
    EXPECT_EQ(stages["vlFrlParse"].integerValue(), 100 + offset);
    EXPECT_EQ(stages["vlFrlLayout"].integerValue(), 250 + offset);
    EXPECT_TRUE(stages["vlFrlnote"].isNil());
    auto calls = handler->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "end");
    EXPECT_THAT(calls, Contains("stage vlFrlLayout"));

    // A page without the plug-in records none of them.
    auto plain = VLSDKInstance::create();
    plain->apmInstance()->startRecord(plain->instanceId());
    plain->apmInstance()->endRecord();
    settle();
    EXPECT_TRUE(plain->apmInstance()->stageDic()["vlInteractionTimeStamp"].isNil());
    EXPECT_TRUE(plain->apmInstance()->stageDic()["vlInteraction"].isNil());
}

TEST_F(ApmTest, AnalyzerRecords) {
    VLAnalyzerCenter::setOpen(true);
    instance_ = VLSDKInstance::create();
    instance_->setScriptURL(platform::URL::make("https://pages.example/a.js"));
    // The render origin is set to the present, so the renderOriginDiffTime checked below cannot be
    // negative.
    instance_->performance()->setRenderUnixTimeOrigin(static_cast<double>(VLUtility::getUnixFixTimeMillis()));

    VLAnalyzerCenter::transferPerformance("", "stage", "k", Value(1)); // no id: nothing
    auto component = std::make_shared<vltest::FakeComponent>("12", "text");
    component->setInstance(instance_);
    VLAnalyzerCenter::transferInteractionInfo(component);
    // Code, message and URL are left empty to bring out the defaults: "-1", "unSetException" and
    // the page's own script URL. The next call names page "404", which does not exist, and leaves
    // no record.
    VLAnalyzerCenter::transErrorInfo(std::make_shared<VLJSExceptionInfo>("0", "", "", "f", "", Value()));
    VLAnalyzerCenter::transErrorInfo(std::make_shared<VLJSExceptionInfo>("404", "", "1", "f", "m", Value()));

    auto records = analyzer_->records();
    ASSERT_EQ(records.size(), 2u);
    Value interaction = records[0];
    EXPECT_EQ(interaction["type"].string(), "vlinteraction");
    EXPECT_EQ(interaction["module"].string(), "0");
    EXPECT_EQ(interaction["data"]["ref"].string(), "12");
    EXPECT_EQ(interaction["data"]["type"].string(), "text");
    EXPECT_EQ(interaction["data"]["style"]["width"].integerValue(), 100);
    EXPECT_GE(interaction["data"]["renderOriginDiffTime"].integerValue(), 0);
    Value error = records[1];
    EXPECT_EQ(error["errorCode"].string(), "-1");
    EXPECT_EQ(error["errorMsg"].string(), "unSetException");
    EXPECT_EQ(error["errorGroup"].string(), "");
    EXPECT_EQ(error["url"].string(), "https://pages.example/a.js");
    EXPECT_EQ(error["group"].string(), "VLAnalyzer");
    EXPECT_EQ(error["module"].string(), "VLError");
    EXPECT_EQ(error["type"].string(), "js");
    // Seven of the eight entries are checked by name above; the count notices an entry that is
    // added or lost.
    EXPECT_EQ(error.count(), 8u);

    // Switched off, nothing is handed over; removed analyzers get nothing.
    VLAnalyzerCenter::setOpen(false);
    VLAnalyzerCenter::transferPerformance("0", "stage", "k", Value(1));
    VLAnalyzerCenter::setOpen(true);
    VLAnalyzerCenter::rmVlAnalyzer(analyzer_);
    VLAnalyzerCenter::transferPerformance("0", "stage", "k", Value(1));
    EXPECT_EQ(analyzer_->records().size(), 2u);
}

// Switching to the value already set must not touch the log level or the core bridge. After that,
// each real change sets the level, 31 when on and 3 when off, and sends one registerCoreEnv call.
TEST_F(ApmTest, TheInteractionLogSwitch) {
    VLLog::setLogLevel(VLLogLevelInfo);
    VLAnalyzerCenter::switchInteractionLog(false); // the current value: nothing
    EXPECT_EQ(VLLog::logLevel(), static_cast<unsigned>(VLLogLevelInfo));
    EXPECT_TRUE(core_->calls().empty());
    VLAnalyzerCenter::switchInteractionLog(true);
    EXPECT_TRUE(VLAnalyzerCenter::isInteractionLogOpen());
    EXPECT_EQ(VLLog::logLevel(), 31u);
    VLAnalyzerCenter::switchInteractionLog(false);
    EXPECT_EQ(VLLog::logLevel(), 3u);
    EXPECT_THAT(core_->calls(),
                ElementsAre("registerCoreEnv switchInteractionLog true", "registerCoreEnv switchInteractionLog false"));

    // With the interaction log and the centre both on, a performance record is also written to the
    // log as one line holding its type, module, key and value.
    VLAnalyzerCenter::switchInteractionLog(true);
    VLAnalyzerCenter::setOpen(true);
    VLAnalyzerCenter::transferPerformance("0", "stage", "vlInteraction", Value(5));
    EXPECT_TRUE(log_->contains("vlInteractionAnalyzer : [client][stage],0,vlInteraction,5"));
}

} // namespace
