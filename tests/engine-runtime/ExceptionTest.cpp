// Exception reports: repeats dropped per page and message, the 200-unit message key, the placeholders for
// missing pages and fields, the page's enrichment, and the hand-over to the handler and the analyzers.

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;

// Reports go in through report() and are delivered later on the component thread, so reported()
// settles the loops before it reads what handler_ received. The fixture builds on MainLoopTest and
// not on RuntimeTestBase, so it resets the runtime itself, before and after each test.
class ExceptionTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // The history of messages already seen and the registered handlers would otherwise carry
        // over from another test. The tests also count on the first page made after this having id
        // "0".
        vltest::resetRuntimeForTesting();
        log_ = std::make_unique<vltest::LogCapture>();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        handler_ = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(handler_);
    }
    void TearDown() override {
        // Work still queued finishes here, while the log capture and the handler are in place.
        settle();
        log_.reset();
        vltest::resetRuntimeForTesting();
    }

    // Code and function stay fixed, so only the page id and the message decide whether a report
    // counts as a repeat.
    void report(const std::string& id, const std::string& message, Value extra = Value()) {
        VLExceptionUtils::commitCriticalExceptionRT(id, "-2013", "callJS", message, extra);
    }
    std::vector<std::shared_ptr<VLJSExceptionInfo>> reported() {
        settle();
        return handler_->exceptions();
    }

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<vltest::RecordingExceptionHandler> handler_;
};

TEST_F(ExceptionTest, OneReportPerMessageAndPageUntilTheHistoryIsForgotten) {
    // This page gets id "0", the one the reports below name.
    auto instance = VLSDKInstance::create();
    report("0", "boom");
    report("0", "boom");
    report("0", "other");
    report("2", "boom"); // another page's key, though no such page lives
    // Four reports give three records: the second "boom" of page "0" is dropped, while "other" and
    // the same text under page "2" have keys of their own.
    ASSERT_EQ(reported().size(), 3u);
    EXPECT_TRUE(handler_->allOnComponentThread());
    EXPECT_TRUE(log_->contains("Vell exception errCode: -2013 function: callJS message: boom"));

    // Forgetting the history of page "0" lets its "boom" through once more, which makes the fourth
    // record.
    VLExceptionUtils::removeExceptionHistory("0");
    report("0", "boom");
    EXPECT_EQ(reported().size(), 4u);
}

TEST_F(ExceptionTest, MessagesAreComparedByTheirFirst200Units) {
    // With 199 units in front, the next character decides what the 200th unit is.
    const std::string head(199, 'a');
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units, never split
    report("", head + "b" + "tail one");
    // The 200th unit is "b" in both messages and they differ only after it, so this one is dropped
    // as a repeat.
    report("", head + "b" + "tail two");
    // The pair would take units 200 and 201. Since it does not fit, the key ends before it, and
    // the message with "y" has the same key.
    report("", head + emoji + "x");
    report("", head + emoji + "y");
    auto records = reported();
    // The third key is the 199 units before the pair; it differs from the first key (which ends in "b").
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->exception(), head + "btail one"); // the record keeps the whole message

    // With a limit of 3 the pair would need units 3 and 4, so the prefix stops after "ab". A limit
    // of 4 takes it whole.
    EXPECT_EQ(VLExceptionUtils::prefixOfUTF16Units("ab" + emoji + "c", 3), "ab");
    EXPECT_EQ(VLExceptionUtils::prefixOfUTF16Units("ab" + emoji + "c", 4), "ab" + emoji);
    // Units are counted, not bytes: the accented letter takes two bytes in UTF-8 but one unit, so
    // two units reach to the "t".
    EXPECT_EQ(VLExceptionUtils::prefixOfUTF16Units("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(VLExceptionUtils::prefixOfUTF16Units("short", 200), "short");
}

TEST_F(ExceptionTest, ReportsWithoutAPage) {
    // An id of nothing but spaces counts as no page and gets the placeholders for both id and
    // address.
    report("  ", "no id");
    // This key is kept as the record's id and also stands in for the address.
    report("VL_KEY_EXCEPTION_JSFM", "framework failed");
    // An id with no living page behind it is kept, but its address falls back to the placeholder
    // and no stage list is added.
    report("404", "gone page");
    auto records = reported();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->instanceId(), "InstanceIdDefalut");
    EXPECT_EQ(records[0]->bundleUrl(), "BundleUrlDefault");
    EXPECT_EQ(records[1]->instanceId(), "VL_KEY_EXCEPTION_JSFM");
    EXPECT_EQ(records[1]->bundleUrl(), "VL_KEY_EXCEPTION_JSFM");
    EXPECT_EQ(records[2]->bundleUrl(), "BundleUrlDefault");
    EXPECT_EQ(records[2]->errorCode(), "-2013");
    EXPECT_EQ(records[2]->functionName(), "callJS");
    EXPECT_EQ(records[2]->sdkVersion(), "1.0.0");
    EXPECT_TRUE(records[2]->userInfo()["vlStageList"].isNil());

    // Blank ids share one key for the life of the process.
    report("", "no id");
    // The count stays at three because the empty id and the blank one above share a key and the
    // message is the same.
    EXPECT_EQ(reported().size(), 3u);
}

TEST_F(ExceptionTest, APageEnrichesTheReport) {
    auto generator = std::make_shared<vltest::RecordingApmGenerator>();
    VLHandlerFactory::registerHandler<VLApmGeneratorProtocol>(generator);
    auto instance = VLSDKInstance::create();
    instance->setContainerInfo(Value::dictionary({{"host", "stage-1"}}));
    // Longer than the 300 characters a report keeps of the bundle, so that the cut shows below.
    instance->setMainBundleString(std::string(350, 'x'));
    auto apm = instance->apmInstance();
    // The render origin is put 50 ms into the past, which is why the time in use must come out at
    // 50 or more.
    apm->onStageWithTime(KEY_PAGE_STAGES_RENDER_ORGIGIN, VLUtility::getUnixFixTimeMillis() - 50);
    settle();

    // The caller's own entry has to survive next to what the page adds.
    report("0", "boom", Value::dictionary({{"extra", 1}}));
    auto records = reported();
    ASSERT_EQ(records.size(), 1u);
    auto record = records[0];
    Value info = record->userInfo();
    EXPECT_EQ(record->instanceId(), "0");
    // Neither a page name nor a script address is set yet, so the record says so in the address's
    // place.
    EXPECT_EQ(record->bundleUrl(), "instanceUnSetPageNameOrUrl");
    EXPECT_EQ(info["extra"].integerValue(), 1);
    EXPECT_EQ(info["host"].string(), "stage-1");
    EXPECT_TRUE(info["vlContainerName"].isNil()); // no hosting controller
    EXPECT_EQ(info["vlBundlePageName"].string(), "unKnowPageNameCaseUnSet");
    EXPECT_EQ(info["vlTemplateOfBundle"].string(), std::string(300, 'x'));
    EXPECT_THAT(info["vlStageList"].string(), ::testing::MatchesRegex("-> vlRenderTimeOrigin:[0-9]+"));
    EXPECT_THAT(info["templateInfo"].string(), ::testing::StartsWith("bundleVerfiInfo :"));
    EXPECT_GE(info["vlUseTime"].integerValue(), 50);
    EXPECT_TRUE(info["vlAirTag"].isNil());

    // From here the page name serves as both address and page name.
    instance->setPageName("home");
    // Without a bundle text the template entry says "has recycle" instead of being empty.
    instance->setMainBundleString(std::nullopt);
    // A new message is needed, because "boom" is already in the history of this page.
    report("0", "second");
    record = reported().at(1);
    EXPECT_EQ(record->bundleUrl(), "home");
    EXPECT_EQ(record->userInfo()["vlBundlePageName"].string(), "home");
    EXPECT_EQ(record->userInfo()["vlTemplateOfBundle"].string(), "has recycle");
}

TEST_F(ExceptionTest, TheStageListFollowsTheApmSwitch) {
    EXPECT_EQ(VLExceptionUtils::convertInstanceStageToStr(nullptr), "");
    auto open = VLSDKInstance::create();
    // A page that is measured but has no stage yet has its own word for that. The empty text is
    // left for no page at all and, further down, for a page made with the switch off.
    EXPECT_EQ(VLExceptionUtils::convertInstanceStageToStr(open), "emptyStageRecord");

    auto config = std::make_shared<vltest::FakeConfigCenter>();
    config->set("iOS_vell_ext_config.open_apm", Value(false));
    // Registered before the second page is made, so that page is created with measuring switched
    // off.
    VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(config);
    auto closed = VLSDKInstance::create();
    closed->setScriptURL(platform::URL::make("https://pages.example/a.js"));
    report(closed->instanceId(), "boom");
    auto records = reported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->userInfo()["vlStageList"].string(), "");
    // With no page name set, the script's address identifies the page.
    EXPECT_EQ(records[0]->bundleUrl(), "https://pages.example/a.js");
}

TEST_F(ExceptionTest, AFinishedRecordGoesToTheHandlerAndTheOpenCentre) {
    auto analyzer = std::make_shared<vltest::RecordingAnalyzer>();
    VLAnalyzerCenter::addVlAnalyzer(analyzer);
    auto instance = VLSDKInstance::create();
    auto record = std::make_shared<VLJSExceptionInfo>("0", "u", "-2111", "f", "rendered twice", Value());
    // Committing a finished record skips the check for repeats: the same record sent again below
    // reaches the handler a second time.
    VLExceptionUtils::commitCriticalExceptionRT(record);
    EXPECT_EQ(reported().size(), 1u);
    // The analyzer is registered but the centre is closed, so only the handler has heard of the
    // first commit.
    EXPECT_TRUE(analyzer->records().empty());

    VLAnalyzerCenter::setOpen(true);
    VLExceptionUtils::commitCriticalExceptionRT(record);
    EXPECT_EQ(reported().size(), 2u);
    // Just the commit made after opening arrives; the earlier one is not delivered late.
    ASSERT_EQ(analyzer->records("js").size(), 1u);
    EXPECT_EQ(analyzer->records("js")[0]["errorCode"].string(), "-2111");
    EXPECT_TRUE(handler_->allOnComponentThread());
}

TEST_F(ExceptionTest, RecordDescription) {
    VLJSExceptionInfo record("0", "home", "-1", "f", "m", Value());
    // Start and end are matched apart because the text of the user info between them is not pinned
    // down here.
    EXPECT_THAT(record.description(),
                ::testing::StartsWith("instanceId:0 bundleUrl:home errorCode:-1 functionName:f exception:m userInfo:"));
    EXPECT_THAT(record.description(), ::testing::EndsWith(" sdkVersion:1.0.0"));
}

} // namespace
