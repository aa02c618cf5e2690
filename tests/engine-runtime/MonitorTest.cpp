// Performance points, the page record committed to the host's app monitor, the render-time commits of an
// instance, and monitor-point alarms.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;

// Drives performance points and alarms against one fresh instance and reads the results back from
// three places: the instance's performance dictionary, the recording app monitor registered as
// handler, and the captured log. Point times follow the test clock, which advanceBy moves, so the
// gap between a start and an end can be checked exactly. Points are stored at once, but a page
// record is committed through posted work, so a test has to pump or settle the loop before it
// looks at the monitor.
class MonitorTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // Has to run before anything is installed. The instance is made last, with the fake bridge
        // and the monitor already in place, and the tests below expect it to carry the id 0.
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        monitor_ = std::make_shared<vltest::RecordingAppMonitor>();
        VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(monitor_);
        instance_ = VLSDKInstance::create();
    }
    void TearDown() override {
        // Posted work is run while the instance, the monitor and the log capture still exist; only
        // then are they let go.
        settle();
        instance_.reset();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // The dictionary is keyed by the tag as decimal text, so tag 5 is found under "5". A tag with
    // no record reads as nil, which the tests use to show that nothing was stored.
    Value record(int tag) { return instance_->performanceDict()->objectForKey(std::to_string(tag)); }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::RecordingAppMonitor> monitor_;
    std::shared_ptr<VLSDKInstance> instance_;
};

TEST_F(MonitorTest, TheFirstEndWinsAndAValueNeverReplacesARecord) {
    VLMonitor::performancePointWillStartWithInstance(5, instance_);
    double start = record(5)["start"].doubleValue();
    EXPECT_EQ(record(5)["tag"].integerValue(), 5);
    advanceBy(0.25);
    VLMonitor::performancePointDidEndWithInstance(5, instance_);
    advanceBy(1);
    VLMonitor::performancePointDidEndWithInstance(5, instance_);
    // The clock moves in seconds and records hold milliseconds, so 0.25 gives 250. Had the second
    // end been taken, the difference would be 1250.
    EXPECT_DOUBLE_EQ(record(5)["end"].doubleValue() - start, 250);
    EXPECT_TRUE(VLMonitor::performancePointIsRecordedWithInstance(5, instance_));

    VLMonitor::performancePointWillStartWithInstance(8, instance_);
    // Tag 8 already has an open record, so 99 is dropped: the end stays nil and the point does not
    // count as recorded.
    VLMonitor::performancePointDidSetValueWithInstance(8, 99, instance_);
    EXPECT_TRUE(record(8)["end"].isNil());
    EXPECT_FALSE(VLMonitor::performancePointIsRecordedWithInstance(8, instance_));

    // With no record present, a value makes a complete one with start 0 and end 12, so end minus
    // start is the value itself. The later 13 finds that record and changes nothing.
    VLMonitor::performancePointDidSetValueWithInstance(9, 12, instance_);
    VLMonitor::performancePointDidSetValueWithInstance(9, 13, instance_);
    EXPECT_EQ(record(9)["start"].doubleValue(), 0);
    EXPECT_EQ(record(9)["end"].doubleValue(), 12);

    // A second start replaces the record, its end lost.
    VLMonitor::performancePointWillStartWithInstance(5, instance_);
    EXPECT_FALSE(VLMonitor::performancePointIsRecordedWithInstance(5, instance_));
}

// The one-look-up reading of a record says what isRecorded says, and tells a point never started from
// one started and not ended.
TEST_F(MonitorTest, APointsRecordReadsNoneOpenOrRecorded) {
    using Record = VLMonitor::PointRecord;
    auto read = [&](int tag) { return VLMonitor::performancePointRecordWithInstance(tag, instance_); };
    EXPECT_EQ(read(6), Record::None);
    VLMonitor::performancePointWillStartWithInstance(6, instance_);
    EXPECT_EQ(read(6), Record::Open);
    VLMonitor::performancePointDidEndWithInstance(6, instance_);
    EXPECT_EQ(read(6), Record::Recorded);
    // A value alone is enough for Recorded, although no start was ever called for tag 7.
    VLMonitor::performancePointDidSetValueWithInstance(7, 12, instance_);
    EXPECT_EQ(read(7), Record::Recorded);
    // Started again: open once more.
    VLMonitor::performancePointWillStartWithInstance(6, instance_);
    EXPECT_EQ(read(6), Record::Open);
    // By now 6 is open, 7 is recorded and 8 was never touched, so the two readings are compared
    // for all three states.
    for (int tag : {6, 7, 8}) {
        EXPECT_EQ(read(tag) == Record::Recorded, VLMonitor::performancePointIsRecordedWithInstance(tag, instance_));
    }
}

TEST_F(MonitorTest, AnEndWithoutAStartOnlyLogs) {
    VLLog::setLogLevel(VLLogLevelDebug);
    VLMonitor::performancePointDidEndWithInstance(3, instance_);
    EXPECT_TRUE(log_->contains("Performance point:3, in instance:0, did not have a start"));
    // No half-filled record may be left behind, because an existing record makes a later value for
    // the same tag be ignored.
    EXPECT_TRUE(record(3).isNil());
}

TEST_F(MonitorTest, PointsWithoutAnInstanceGoToTheProcessWideDictionary) {
    VLMonitor::performancePointDidSetValueWithInstance(0, 40, nullptr);
    auto processWide = VLMonitor::performanceDictForInstance(nullptr);
    // Both look-ups have to give the same dictionary, or a point stored through one call would be
    // missing from the next.
    EXPECT_EQ(processWide, VLMonitor::performanceDictForInstance(nullptr));
    EXPECT_EQ(processWide->objectForKey("0")["end"].integerValue(), 40);
    // The same tag read through the instance is nil: the two dictionaries do not fall back on each
    // other.
    EXPECT_TRUE(record(0).isNil());
}

// Ending tag 6 does more than close its record: it also sets isFSEnd on the instance's APM object.
// The start alone leaves that flag unset.
TEST_F(MonitorTest, TheFirstScreenEndMarksTheApmRecord) {
    VLMonitor::performancePointWillStartWithInstance(6, instance_);
    EXPECT_FALSE(instance_->apmInstance()->isFSEnd());
    VLMonitor::performancePointDidEndWithInstance(6, instance_);
    EXPECT_TRUE(instance_->apmInstance()->isFSEnd());
}

TEST_F(MonitorTest, TheCommittedPageRecord) {
    VLLog::setLogLevel(VLLogLevelDebug);
    instance_->setPageName("home");
    instance_->setBizType("shop");
    // Three kinds of value that are carried over differently: the first is renamed to cacheType,
    // the ratio stays a number, and the nested dictionary arrives as a string.
    instance_->setUserInfo(Value::dictionary({{"vell_bundlejs_cacheType", "disk"},
                                              {"cacheRatio", 0.5},
                                              {"customMonitorInfo", Value::dictionary({{"a", 1}})}}));
    VLMonitor::performancePointDidSetValueWithInstance(0, 40.9, nullptr);   // process-wide: "SDKInitTime"
    VLMonitor::performancePointDidSetValueWithInstance(0, 1000, instance_); // never read: tags 0 to 2 are process-wide
    VLMonitor::performancePointWillStartWithInstance(4, instance_);
    advanceBy(0.0125);
    VLMonitor::performancePointDidEndWithInstance(4, instance_);
    VLMonitor::performancePointDidSetValueWithInstance(17, 3, instance_);
    VLMonitor::performancePointDidSetValueWithInstance(20, 7, instance_);
    VLMonitor::performancePointWillStartWithInstance(5, instance_); // never ended

    VLMonitor::performanceFinish(instance_);
    EXPECT_TRUE(monitor_->records().empty()); // committed on the main thread, by way of the component thread
    ASSERT_TRUE(pumpUntil([&] { return !monitor_->records().empty(); }));
    EXPECT_TRUE(monitor_->recordsOnMainThread());

    Value page = monitor_->records()[0];
    EXPECT_EQ(page["bizType"].string(), "shop");
    EXPECT_EQ(page["pageName"].string(), "home");
    EXPECT_EQ(page["VLSDKVersion"].string(), "1.0.0");
    EXPECT_EQ(page["cacheType"].string(), "disk");
    EXPECT_EQ(page["cacheRatio"].doubleValue(), 0.5);
    EXPECT_TRUE(page["customMonitorInfo"].isString());
    // The fraction is cut off, not rounded: 40.9 becomes 40. The 1000 stored on the instance under
    // the same tag would show here if the wrong dictionary were read.
    EXPECT_EQ(page["SDKInitTime"].integerValue(), 40);
    EXPECT_TRUE(page["SDKInitTime"].isInteger());
    // Tag 4 fills both keys. Its 12.5 ms lie between the accepted 12 and 13, so the check does not
    // depend on how the fraction is dropped.
    EXPECT_EQ(page["communicateTime"].integerValue(), page["callCreateInstanceTime"].integerValue());
    EXPECT_GE(page["communicateTime"].integerValue(), 12);
    EXPECT_LE(page["communicateTime"].integerValue(), 13);
    EXPECT_EQ(page["imgSizeCount"].integerValue(), 7); // tag 20 follows tag 17 under the same key
    // A time without both a start and an end is left out of the record altogether, not written as
    // zero.
    EXPECT_TRUE(page["firstScreenJSFExecuteTime"].isNil());
    EXPECT_TRUE(page["communicateTotalTime"].isNil());
    // The first-screen time is the exception: without its point the key is still present, holding
    // the text "-1".
    EXPECT_EQ(page["fsRenderTime"].string(), "-1");
    EXPECT_EQ(page["instanceId"].string(), "0");
    EXPECT_TRUE(log_->contains("Performance point:5, in instance:0, did not have a start or end"));
    EXPECT_TRUE(log_->contains("Performance:\n    bizType: shop,"));
}

// With tag 6 recorded, fsRenderTime is a number instead of the "-1" text, so a reader of the
// record has to expect either type.
TEST_F(MonitorTest, AFirstScreenTimeIsCommittedAsItIs) {
    VLMonitor::performancePointDidSetValueWithInstance(6, 321, instance_);
    VLMonitor::performanceFinish(instance_);
    ASSERT_TRUE(pumpUntil([&] { return !monitor_->records().empty(); }));
    EXPECT_EQ(monitor_->records()[0]["fsRenderTime"].integerValue(), 321);
}

TEST_F(MonitorTest, OnlyStateZeroReachesTheHandlerAndTheLog) {
    VLLog::setLogLevel(VLLogLevelDebug);
    // With the analyzer centre off another state does nothing at all.
    VLMonitor::performanceFinishWithState(2, instance_);
    // A commit would arrive through other threads, so the monitor being empty proves something
    // only after pending work has run.
    settle();
    EXPECT_TRUE(monitor_->records().empty());

    VLAnalyzerCenter::setOpen(true);
    // This local hides the fixture's record() for the rest of the test. The commit is called
    // directly with it, so what was filled in can be read straight after the call.
    Value record = Value::dictionary();
    VLMonitor::commitPerformanceWithDict(record, instance_, 2);
    EXPECT_EQ(record["fsRenderTime"].string(), "-1"); // the record is filled in...
    EXPECT_TRUE(monitor_->records().empty());         // ...but not reported
    EXPECT_FALSE(log_->contains("did not have a start or end"));
    EXPECT_FALSE(log_->contains("Performance:"));
}

// The log capture keeps everything written so far, so the silent case has to be checked before the
// one that prints.
TEST_F(MonitorTest, ThePageRecordIsLoggedOnlyAboveTheInfoLevel) {
    VLLog::setLogLevel(VLLogLevelInfo);
    VLMonitor::printPerformance(Value::dictionary({{"a", 1}}));
    EXPECT_FALSE(log_->contains("Performance:"));
    VLLog::setLogLevel(VLLogLevelLog);
    VLMonitor::printPerformance(Value::dictionary({{"a", 1}}));
    EXPECT_TRUE(log_->contains("Performance:\n    a: 1,"));
}

TEST_F(MonitorTest, InstanceCommitsUseTheirTags) {
    auto performance = instance_->performance();
    // Each setter gets a different number, so that a value stored under a neighbouring tag would
    // be noticed.
    performance->setCallJsNum(4);
    performance->setTimerNum(2);
    performance->setImgWrongSizeNum(5);
    performance->setNewFsRenderTime(88);
    instance_->updatePerDicAfterCreateFinish();
    EXPECT_TRUE(instance_->isJSCreateFinish());
    instance_->updatePerDicBeforExit();
    EXPECT_EQ(record(10)["end"].doubleValue(), 4);
    EXPECT_EQ(record(18)["end"].doubleValue(), 2);
    EXPECT_EQ(record(17)["end"].doubleValue(), 5);
    EXPECT_EQ(record(25)["end"].doubleValue(), 88);
    // These tags were given no number here, yet they must be recorded after the two commits.
    for (int tag : {9, 11, 12, 14, 15, 16, 19, 21, 22, 23, 24}) {
        EXPECT_TRUE(VLMonitor::performancePointIsRecordedWithInstance(tag, instance_)) << tag;
    }
    // Tag 20 shares the key imgSizeCount with tag 17 in the page record and is read after it, so a
    // value stored here would replace the 5.
    EXPECT_FALSE(VLMonitor::performancePointIsRecordedWithInstance(20, instance_));
}

TEST_F(MonitorTest, RenderSuccessFixesTheFirstScreenTimeUnlessPositionDid) {
    auto performance = instance_->performance();
    // The origin is in milliseconds while now() is in seconds. Half a second later the render
    // success therefore yields 500.
    performance->setRenderTimeOrigin(now() * 1000);
    advanceBy(0.5);
    performance->onInstanceRenderSuccess(instance_);
    EXPECT_DOUBLE_EQ(performance->newFsRenderTime(), 500);

    // Once this flag is set a render success must leave the time alone; without it the second call
    // would give 1000.
    performance->setHasRecordFsRenderTimeByPosition(true);
    advanceBy(0.5);
    performance->onInstanceRenderSuccess(instance_);
    EXPECT_DOUBLE_EQ(performance->newFsRenderTime(), 500);

    // Component times add up and are counted: 2.5 + 1.5 = 4 over two calls, with a null component
    // accepted. View times go to a separate sum.
    performance->recordComponentCreatePerformance(2.5, nullptr);
    performance->recordComponentCreatePerformance(1.5, nullptr);
    performance->recordViewCreatePerformance(3);
    EXPECT_EQ(performance->componentCount(), 2);
    EXPECT_EQ(performance->componentCreateTime(), 4);
    EXPECT_EQ(performance->viewCreateTime(), 3);
}

TEST_F(MonitorTest, Alarms) {
    VLMonitor::monitoringPointDidSuccess(1, std::string("home"));
    VLMonitor::monitoringPointDidFailWithError(
        0, platform::Error::withDescription("VLErrorDomain", -2202, "bundle failed"), std::nullopt);
    VLMonitor::monitoringPoint(4, true, std::nullopt, std::nullopt);

    auto alarms = monitor_->alarms();
    // Stops the test on a wrong count, since the lines below index the vector. No pumping is
    // needed: the alarms are already there when the calls return.
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0].module, "vell");
    EXPECT_EQ(alarms[0].point, "jsDownload");
    EXPECT_TRUE(alarms[0].success);
    EXPECT_EQ(alarms[0].code, "0");
    EXPECT_EQ(alarms[0].message, "");
    EXPECT_EQ(alarms[0].arg.string(), "home");
    EXPECT_EQ(alarms[1].point, "jsFramework");
    EXPECT_FALSE(alarms[1].success);
    // A failure takes its code, as text, and its message from the error, where a success has "0"
    // and an empty message.
    EXPECT_EQ(alarms[1].code, "-2202");
    EXPECT_EQ(alarms[1].message, "bundle failed");
    EXPECT_TRUE(alarms[1].arg.isNil()); // no page name and no top instance
    // Point 4 has no name, and the alarm is still delivered with an empty one.
    EXPECT_EQ(alarms[2].point, "");
    EXPECT_TRUE(log_->contains("bundle failed"));
}

} // namespace
