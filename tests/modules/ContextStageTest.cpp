// The "context" module on the stage road: the real worker on a packed app served by the platform-server
// double on loopback, started as a host starts the framework; the first stage's page is shown by the
// page-engine container and calls the module. The worker lives for the process, so each case runs in its
// own (CTest runs every case on its own), which ends without static destructors.
#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "platform/foundation/URLRequest.h"
#include "tests/modules/StageModulesTestSupport.h"
#include "worker/sw/ServiceWorker.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace stagetest {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Pairs the value with the type name the page sees, so text("") expects an empty string and does
// not match kNothing, whose type is "undefined".
Answer text(const std::string& value) {
    return {"string", Value(value)};
}
const Answer kNothing{"undefined", Value()};

using ContextStageTest = StageRoadTest;

TEST_F(ContextStageTest, TheStagesParametersSessionReturnValueAndNavigationComeFromTheWorker) {
    PageDriver home = driveTopPage(1);
    EXPECT_EQ(stageStack(), std::vector<std::string>{"main.home"});
    EXPECT_EQ(home.call("context", "getParam", {Value("x-title")}), text("首页"));
    EXPECT_EQ(home.call("context", "navigationGetCurrent"), text("首页"));
    EXPECT_EQ(home.call("context", "sessionSetString", {Value("k"), Value("v")}), kNothing);
    EXPECT_EQ(home.call("context", "sessionGetString", {Value("k")}), text("v"));
    // Read from the worker itself: the page getting its own value back would not prove that the
    // value had left the page.
    EXPECT_EQ(worker()->SessionGetString("k"), "v");

    // A second stage hands a value down as it closes; reading it empties it.
    home.call("context", "launchStage", {Value("main.home")});
    PageDriver second = driveTopPage(2);
    // The stack is waited for because a launch need not be complete when the call returns. Both
    // waits are fatal, since closing a stage that never opened, or reading before the stack is
    // back to one, would make the later answers meaningless.
    ASSERT_TRUE(waitFor([&] { return stageStack().size() == 2; }));
    EXPECT_EQ(second.call("context", "finishWithReturnValue", {Value("chosen")}), kNothing);
    ASSERT_TRUE(waitFor([&] { return stageStack().size() == 1; }));
    EXPECT_EQ(home.call("context", "getReturnValue"), text("chosen"));
    // The first read used the value up, so the second answers an empty string, which is still of
    // type "string" and not "undefined".
    EXPECT_EQ(home.call("context", "getReturnValue"), text(""));

    // next: the start-up chain's next stage takes the first one's place.
    home.call("context", "next");
    // The whole stack is compared: a stage opened on top of main.home would give two entries and
    // let the wait run out.
    EXPECT_TRUE(waitFor([&] { return stageStack() == std::vector<std::string>{"main.about"}; }))
        << ::testing::PrintToString(stageStack());
}

TEST_F(ContextStageTest, HandleGrayStartsOneCheckForAUserAndNoneForAnEmptyId) {
    // The request count shows that a check was begun and status 0 that none is running; the
    // baseline below must not be taken while the start-up's request could still add to it.
    PageDriver home = driveTopPage(1);
    // The start-up's own check has ended.
    ASSERT_TRUE(waitFor([&] { return requestsOf(kGrayRulesPath) >= 1 && worker()->grayHandleStatus() == 0; }));
    const size_t before = requestsOf(kGrayRulesPath);

    log_->clear();
    EXPECT_EQ(home.call("context", "handleGray", {Value("")}), (Answer{"number", Value(0)}));
    EXPECT_TRUE(log_->contains("handleGray-:0"));

    log_->clear();
    EXPECT_EQ(home.call("context", "handleGray", {Value("bob")}), (Answer{"number", Value(1)}));
    EXPECT_TRUE(log_->contains("handleGray-:1"));
    ASSERT_TRUE(waitFor([&] { return requestsOf(kGrayRulesPath) > before && worker()->grayHandleStatus() == 0; }));
    // This also covers the empty id above: with one request before, the total must be 2, and a
    // request made for the empty id would have brought it to 3.
    EXPECT_EQ(requestsOf(kGrayRulesPath), before + 1);
}

TEST_F(ContextStageTest, PagesReadTheWorkersKeysButSetNeitherThemNorAnUnofferedEnvironment) {
    PageDriver home = driveTopPage(1);
    worker()->SecureSetString("__Env", "sit");
    log_->clear();
    // The refused call answers the page just as a successful one does, so only the log line and
    // the worker's unchanged value tell the two apart.
    EXPECT_EQ(home.call("context", "secureSetString", {Value("__Env"), Value("prod")}), kNothing);
    EXPECT_TRUE(log_->contains("the secure key __Env is kept by the worker"));
    EXPECT_EQ(worker()->SecureGetString("__Env"), "sit");
    EXPECT_EQ(home.call("context", "secureGetString", {Value("__Env")}), text("sit"));
    // The SM4 setter does accept the key that the plain setter refused. Its value is kept apart
    // from the plain one, which is why the plain read further down still gives "sit".
    EXPECT_EQ(home.call("context", "secureSetSm4", {Value("__Env"), Value("sm4-copy")}), kNothing);
    EXPECT_EQ(worker()->SecureGetSm4("__Env"), "sm4-copy");
    EXPECT_EQ(home.call("context", "secureGetSm4", {Value("__Env")}), text("sm4-copy"));
    // A key that is not the worker's own goes through, so the refusal depends on the key and not
    // on the method.
    EXPECT_EQ(home.call("context", "secureSetString", {Value("page_key"), Value("kept")}), kNothing);
    EXPECT_EQ(worker()->SecureGetString("page_key"), "kept");

    // The registry offers "uat" only.
    EXPECT_EQ(home.call("context", "getEnvKeys"), text("uat"));
    log_->clear();
    home.call("context", "switchEnv", {Value("prod")});
    EXPECT_TRUE(log_->contains("switchEnv: prod is none of the environments offered (uat)"));
    EXPECT_EQ(worker()->SecureGetString("__Env"), "sit");
    home.call("context", "switchEnv", {Value("uat")});
    // An accepted switch is waited for, as the new value need not be in place when the call
    // returns; the refused one above is checked at once.
    EXPECT_TRUE(waitFor([&] { return worker()->SecureGetString("__Env") == "uat"; }));
}

// Filled by the download's callback; done is separate from status so that the wait ends on any
// answer, even one whose status is 0.
struct Fetched {
    bool done = false;
    int64_t status = 0;
    std::string body;
};

TEST_F(ContextStageTest, OnlyFilesThePageEngineMayReadAreServedOnTheProxy) {
    PageDriver home = driveTopPage(1);
    zevtest::TempDir shared("zev-modules-shared");
    zevtest::TempDir elsewhere("zev-modules-private");
    std::ofstream(shared / "photo.txt", std::ios::binary) << "shared bytes";
    std::ofstream(elsewhere / "secret.txt", std::ios::binary) << "private bytes";
    // The link's own path lies under the folder about to be allowed, while the file it leads to
    // lies outside it.
    fs::create_symlink(elsewhere / "secret.txt", shared / "link.txt");
    VLResourceLoader::addAllowedFileRoot(shared.path().string());

    const Answer mapped = home.call("context", "getMappedFileUrl", {Value((shared / "photo.txt").string())});
    ASSERT_EQ(mapped.type, "string");
    const std::string url = mapped.value.stringValue();
    // rfind from position 0 can match only at the start, so this is a prefix test; the port after
    // the colon is left open.
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    Fetched got;
    ZEVSingleClass::getInstance()->downLoadResource(
        platform::URLRequest::make(*platform::URL::make(url)),
        [&](const std::vector<uint8_t>& body, const std::string&, const std::string&, int64_t status) {
            got = {true, status, std::string(body.begin(), body.end())};
        });
    ASSERT_TRUE(waitFor([&] { return got.done; }));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "shared bytes");

    // The first path fails by where it lies, the second by where it leads: comparing only the
    // link's own path with the allowed root would let it through. Both answer an empty string and
    // not an error.
    for (const fs::path& refused : {elsewhere / "secret.txt", shared / "link.txt"}) {
        SCOPED_TRACE(refused.string());
        log_->clear();
        EXPECT_EQ(home.call("context", "getMappedFileUrl", {Value(refused.string())}), text(""));
        EXPECT_TRUE(log_->contains("is no file a page may read"));
    }
}

} // namespace
} // namespace stagetest
