// A page's bundle download: the options it hands on, the outcomes that render, stop or fail, and how each
// failure reaches the host, the monitor and the exception records.

#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/network/URLError.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include <gmock/gmock.h>

namespace {

using platform::Value;
using ::testing::ElementsAre;

// Drives a real page instance through its bundle download with scripted answers in place of the
// network, then checks what came out on each side. Host callbacks are noted in steps_ and
// failures_, while the recording handlers and the fake bridge keep exception records, monitor
// alarms and script calls. A test scripts the answer for kURL first, then calls render, which
// starts the page and settles the loop, and only then reads the records. The handlers are
// registered globally, so the runtime is reset both before and after a test.
constexpr const char* kURL = "https://pages.test/app/index.js";

class BundleDownloadTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        // The reset comes before the fakes go in, so it clears what an earlier test left and
        // cannot undo this test's own set-up.
        vltest::resetRuntimeForTesting();
        bridge_ = vltest::FakeBridgeManager::install();
        VLCoreBridgeInterface::setShared(std::make_shared<vltest::FakeCoreBridge>());
        handler_ = vltest::ScriptedResourceHandler::install();
        exceptions_ = std::make_shared<vltest::RecordingExceptionHandler>();
        VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions_);
        monitor_ = std::make_shared<vltest::RecordingAppMonitor>();
        VLHandlerFactory::registerHandler<VLAppMonitorProtocol>(monitor_);
        // Created after the handlers are registered, so whatever the instance looks up, now or
        // during the download, is already a recording one.
        instance_ = VLSDKInstance::create();
        // Both callbacks append to the same steps_, which lets a test check their relative order
        // and not just that each ran. They capture the fixture, so the instance must not outlive
        // it.
        instance_->setOnFailed([this](const platform::Error& error) {
            steps_.push_back("onFailed " + std::to_string(error.code()));
            failures_.push_back(error);
        });
        instance_->setOnJSDownloadedFinish([this](const platform::HTTPURLResponse* response,
                                                  const platform::URLRequest*, const Value&,
                                                  const platform::Error& error) {
            // A null response is written as status 0. The error is read on success too, where its
            // code is 0, so a good download gives "downloaded 200 0".
            steps_.push_back("downloaded " + std::to_string(response ? response->statusCode() : 0) + " " +
                             std::to_string(error.code()));
        });
    }
    void TearDown() override {
        // Work still queued runs here, while the instance and the members its callbacks write to
        // exist. The instance then goes before the runtime it was created in is reset.
        settle();
        instance_.reset();
        vltest::resetRuntimeForTesting();
    }

    // Settling inside the helper means the whole outcome is recorded when it returns, so tests can
    // assert straight away. A test that starts a load by other means has to settle itself.
    void render(const Value& options = Value()) {
        instance_->renderWithURL(platform::URL::make(kURL), options, Value());
        settle();
    }
    std::vector<std::string> exceptionCodes() const {
        std::vector<std::string> codes;
        for (const auto& record : exceptions_->exceptions()) {
            codes.push_back(record->errorCode());
        }
        return codes;
    }
    // Keeps only failed alarms, each as point and code, for example "jsDownload -2205". Successful
    // alarms are left out, so a test can match the exact list of failures.
    std::vector<std::string> monitorFailures() const {
        std::vector<std::string> codes;
        for (const auto& alarm : monitor_->alarms()) {
            if (!alarm.success) {
                codes.push_back(alarm.point + " " + alarm.code);
            }
        }
        return codes;
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<vltest::ScriptedResourceHandler> handler_;
    std::shared_ptr<vltest::RecordingExceptionHandler> exceptions_;
    std::shared_ptr<vltest::RecordingAppMonitor> monitor_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::vector<std::string> steps_;
    std::vector<platform::Error> failures_;
};

TEST_F(BundleDownloadTest, ASuccessfulDownloadRendersTheTextWithNormalisedOptions) {
    handler_->answer(kURL, {200, "page()", {{"Content-Type", "application/javascript"}}, std::nullopt});
    // The caller's bundleUrl is a URL object and differs from the requested address, so the checks
    // below can tell conversion and precedence apart.
    render(Value::dictionary({{"bundleUrl", Value::handle(std::make_shared<platform::URL>(
                                                *platform::URL::make("https://other.test/x.js")))}}));

    EXPECT_THAT(steps_, ElementsAre("downloaded 200 0"));
    auto creates = bridge_->callsNamed("createInstance");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["template"], Value("page()"));
    // The object reaches the script as a plain string, and the caller's value is kept over the
    // requested URL. The requested URL shows up under bundleResponseUrl instead.
    EXPECT_EQ(creates[0]["options"]["bundleUrl"], Value("https://other.test/x.js"));
    EXPECT_EQ(creates[0]["options"]["bundleResponseUrl"], Value(kURL));
    EXPECT_TRUE(instance_->isRendered());
    ASSERT_EQ(handler_->requests().size(), 1u);
    EXPECT_EQ(handler_->requests()[0]->type(), 0u);
    EXPECT_EQ(handler_->requests()[0]->userAgent(), std::optional<std::string>(VLUtility::userAgent()));
}

// The string passed as options is dropped, not wrapped or passed on. Comparing the whole
// dictionary proves that nothing but the two URL entries reaches the script, both holding kURL
// here.
TEST_F(BundleDownloadTest, OptionsThatAreNoDictionaryBecomeTheBundleURLAlone) {
    handler_->answer(kURL, {200, "page()", {}, std::nullopt});
    render(Value("not options"));
    auto creates = bridge_->callsNamed("createInstance");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["options"], Value::dictionary({{"bundleUrl", kURL}, {"bundleResponseUrl", kURL}}));
}

TEST_F(BundleDownloadTest, TheBundleLengthCountsUTF16UnitsAndTheDigestIsKept) {
    // "页面" is two UTF-16 units in six UTF-8 bytes; "😀" is two units in four bytes.
    const std::string text = "页面😀";
    handler_->answer(kURL, {200, text, {}, std::nullopt});
    // Returning true ends the page after the text has arrived but before the script instance is
    // made, so the user info below must have been filled in before the hook's answer took effect.
    instance_->setOnRenderTerminateWhenJSDownloadedFinish(
        [](const platform::HTTPURLResponse*, const platform::URLRequest*, const Value&) { return true; });
    render();
    // 2 + 2 units make 4. Counting UTF-8 bytes would give 10 and counting code points 3, so the
    // value tells the three apart.
    EXPECT_EQ(instance_->userInfo()["jsMainBundleStringContentLength"], Value(int64_t{4}));
    EXPECT_EQ(instance_->userInfo()["jsMainBundleStringContentMd5"], Value(*VLUtility::md5(text)));
    // The terminate hook stopped it: not rendered, no script instance.
    EXPECT_FALSE(instance_->isRendered());
    EXPECT_TRUE(bridge_->callsNamed("createInstance").empty());
}

TEST_F(BundleDownloadTest, AStatusOtherThan200FailsWithTheStatusThenReportsTheDownload) {
    handler_->answer(kURL, {404, "missing", {}, std::nullopt});
    render();
    // The host hears of the failure before the download report, and that report carries 404 twice:
    // once as the response status and once as the error code.
    EXPECT_THAT(steps_, ElementsAre("onFailed 404", "downloaded 404 404"));
    EXPECT_EQ(failures_[0].domain(), "VLErrorDomain");
    EXPECT_EQ(failures_[0].userInfo()["message"], Value("status code error."));
    // The exception record has its own code, separate from the 404 the host receives.
    EXPECT_THAT(exceptionCodes(), ElementsAre("-9200"));
    EXPECT_FALSE(instance_->isRendered());
    EXPECT_TRUE(bridge_->callsNamed("createInstance").empty());
}

TEST_F(BundleDownloadTest, EachDownloadFailureReachesTheHostWithItsCode) {
    struct Case {
        const char* name;
        vltest::ScriptedResourceHandler::Answer answer;
        int64_t code;
        // The exact exception codes expected; an empty list means that no record may be made.
        std::vector<std::string> exceptions;
    };
    const platform::Error notConnected(platform::URLError::kDomain, platform::URLError::kNotConnectedToInternet,
                                       Value::dictionary({{"NSLocalizedDescription", "offline"}}));
    const platform::Error refused(platform::URLError::kDomain, platform::URLError::kCannotConnectToHost,
                                  Value::dictionary({{"NSLocalizedDescription", "refused"}, {"where", "edge"}}));
    // The loader's own failures leave no exception record, while a 200 answer with an unusable
    // body leaves one. Being offline has its own code, whereas a refused connection shares -2202
    // with an empty body. The last body is invalid because the bytes 0xFF and 0xFE never occur in
    // UTF-8.
    const Case cases[] = {
        {"not connected", {0, "", {}, notConnected}, -2205, {}},
        {"refused", {0, "", {}, refused}, -2202, {}},
        {"empty body", {200, "", {}, std::nullopt}, -2202, {"-9200"}},
        {"invalid UTF-8", {200, std::string("\xff\xfe\x41", 3), {}, std::nullopt}, -2203, {"-9200"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture by hand. The framework's SetUp before the loop is matched
        // by the first TearDown here, and the last SetUp by the framework's TearDown. SetUp
        // replaces the recorders but not steps_ and failures_, so those two are cleared
        // separately.
        TearDown();
        steps_.clear();
        failures_.clear();
        SetUp();
        handler_->answer(kURL, c.answer);
        render();
        // Guards the index below and also catches a failure reported twice.
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_EQ(failures_[0].domain(), "VLErrorDomain");
        EXPECT_EQ(failures_[0].code(), c.code);
        EXPECT_EQ(exceptionCodes(), c.exceptions);
        EXPECT_THAT(monitorFailures(), ElementsAre("jsDownload " + std::to_string(c.code)));
        EXPECT_FALSE(instance_->isRendered());
        EXPECT_TRUE(bridge_->callsNamed("createInstance").empty());
    }
}

TEST_F(BundleDownloadTest, ALoaderFailureCarriesTheLoadersUserInfoOverTheDescription) {
    const platform::Error refused(platform::URLError::kDomain, platform::URLError::kCannotConnectToHost,
                                  Value::dictionary({{"NSLocalizedDescription", "refused"}, {"where", "edge"}}));
    handler_->answer(kURL, {0, "", {}, refused});
    render();
    ASSERT_EQ(failures_.size(), 1u);
    // The extra key shows that the loader's whole user info is carried over, not only its
    // description.
    EXPECT_EQ(failures_[0].userInfo()["where"], Value("edge"));
    EXPECT_EQ(failures_[0].userInfo()["NSLocalizedDescription"], Value("refused"));
    // A failed download leaves the page free to render again.
    handler_->answer(kURL, {200, "page()", {}, std::nullopt});
    // This goes round the render helper, so the loop has to be settled explicitly.
    instance_->reload(true);
    settle();
    EXPECT_TRUE(instance_->isRendered());
    // Entry 0 is the failed first request and entry 1 the reload, which must bypass the local
    // cache and name the page's own URL as referrer.
    ASSERT_EQ(handler_->requests().size(), 2u);
    EXPECT_EQ(handler_->requests()[1]->cachePolicy(), platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(handler_->requests()[1]->referrer(), std::optional<std::string>(kURL));
}

} // namespace
