// The script API of the local proxies: every operation with its exact answer, in process through
// ResourceApi and over the loopback socket; the local-token check; operation paths that match
// nothing; and the secure keys a page may read but not write.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/worker/ScriptApiFixture.h"
#include "worker/assets/Assets.h"
#include "worker/crypto/Envelope.h"
#include "worker/jsapi/ScriptApi.h"
#include "worker/store/SecureValues.h"

namespace {

using worker::Event;
using worker::LogLevel;
using workertest::Via;

// The texts "Home", "A" and "B" are what /navigationGetCurrent answers. The ids home, a and b,
// prefixed with "main.", are what the launch and replace operations take.
const char* kIndex = R"({"stages":{
    "home":{"path":"home.html","name":"Home"},
    "a":{"path":"a.html","name":"A"},
    "b":{"path":"b.html","name":"B"}}})";

// A secure store whose writes of the key "broken" fail, as a full disk would.
class FailingSecure : public workertest::MemorySecure {
public:
    // The key alone decides the failure, not the cipher, so /secureSetString and /secureSetSm4
    // both meet it and must answer "FALSE". Other keys go on to the in-memory store.
    worker::Error SetKeyString(const std::string& key, const std::string& value, const std::string& cipher) override {
        if (key == "broken") {
            return worker::Error::New("write ss.dat: no space left on device");
        }
        return MemorySecure::SetKeyString(key, value, cipher);
    }
};

// Each test runs once per transport. call() reads the transport from GetParam(), so a test body
// names it only where the two differ.
class ScriptApiTest : public workertest::ScriptApiFixture, public ::testing::WithParamInterface<Via> {
protected:
    // Order matters here: the secure store and DeviceID are in place before serve() starts the
    // worker, and the replaced parts before Startup() launches the first stage. The parts are
    // read, changed in two places and set back whole, so the others keep their values.
    void SetUp() override {
        ScriptApiFixture::SetUp();
        secure = std::make_shared<FailingSecure>();
        env->SetEnv("DeviceID", "dev-1");
        serve(kIndex, R"({"startup":["main.home?from=test","main.a"]})", noResources());
        worker::WorkerParts parts = worker::Runtime::Get().parts();
        parts.userGroupList = [](worker::ServiceWorker&) { return worker::StrToByte("group\nlist"); };
        parts.refreshCentralPass = [this](worker::ServiceWorker&) { ++centralPasses; };
        worker::Runtime::Get().setParts(parts);
        sw->Startup();
    }

    // Adds the script API prefix. Requests for anything else, such as the assets, go through
    // request() directly.
    Answer call(const std::string& target, bool token = true, const std::string& userAgent = "") {
        return request(GetParam(), "/__jsapi" + target, token, userAgent);
    }

    // Atomic because the pass may run on a background task while the test thread goes on. Read it
    // after WaitForTasks().
    std::atomic<int> centralPasses{0};
};

INSTANTIATE_TEST_SUITE_P(Transports, ScriptApiTest, ::testing::Values(Via::ResourceApi, Via::Socket),
                         workertest::viaName);

TEST_P(ScriptApiTest, EveryOperationAnswersItsText) {
    // Mind the opposite senses below: /setToken answers an error code, so "0" means accepted,
    // while /checkToken answers a flag, so "1" means a token is held.
    const std::string token = workertest::jwt(R"({"uid":"u7"})");
    struct Step {
        std::string target;
        std::string body;
    };
    // All steps share one worker, so their order is part of the test. Values are form-decoded:
    // "a%20b%2Bc" is stored as "a b+c" and "1+2" as "1 2". A malformed pair such as "key=plus%zz"
    // is skipped and the next "key" is used. Stages go Home, A (/next), B over A (launch), A
    // (/finish), Home (replace), then A and B on top, and /finishTo?tag=a returns to A. After
    // /shutdown no stage is current, yet /next still answers "OK".
    const Step steps[] = {
        {"/envGet?key=DeviceID", "dev-1"},
        {"/envGet?key=never", ""},
        {"/envGet", ""},
        {"/sessionSetString?key=k&value=a%20b%2Bc", "TRUE"},
        {"/sessionGetString?key=k&key=other", "a b+c"},
        {"/sessionGetString?key=absent", ""},
        {"/sessionSetString?key=plus&value=1+2", "TRUE"},
        {"/sessionGetString?key=plus%zz&key=plus", "1 2"},
        {"/secureSetString?key=s&value=aes", "TRUE"},
        {"/secureSetSm4?key=s&value=sm4", "TRUE"},
        {"/secureGetString?key=s", "aes"},
        {"/secureGetSm4?key=s", "sm4"},
        {"/secureGetSm4?key=absent", ""},
        {"/secureSetString?key=broken&value=x", "FALSE"},
        {"/secureSetSm4?key=broken&value=x", "FALSE"},
        {"/navigationGetCurrent", "Home"},
        {"/getParam?key=from", "test"},
        {"/getParam?key=missing", ""},
        {"/deviceSignature", worker::hashSHA256("dev-1")},
        {"/setToken?token=", "1"},
        {"/setToken?token=not.a.token", "1"},
        {"/checkToken", "0"},
        {"/setToken?token=" + token, "0"},
        {"/checkToken", "1"},
        {"/clearToken", "OK"},
        {"/checkToken", "0"},
        {"/refreshRepo?repoid=nosuch", "1"},
        {"/refreshRepo", "0"},
        {"/refreshRepo?repoid=main", "0"},
        {"/refreshCentral", "0"},
        {"/getUserGroup", "group\nlist"},
        {"/recordEvent?key=tap&value=%7B%22x%22%3A1%7D", "OK"},
        {"/reload", "OK"},
        {"/next", "OK"},
        {"/navigationGetCurrent", "A"},
        {"/launchStage?id=main.b", "OK"},
        {"/navigationGetCurrent", "B"},
        {"/finish", "OK"},
        {"/navigationGetCurrent", "A"},
        {"/replaceStage?id=main.home", "OK"},
        {"/navigationGetCurrent", "Home"},
        {"/launchStage?id=main.a", "OK"},
        {"/launchStage?id=main.b", "OK"},
        {"/finishTo?tag=a", "OK"},
        {"/navigationGetCurrent", "A"},
        {"/clearCache", "true"},
        {"/clearData", ""},
        {"/secureGetString?key=s", ""},
        {"/shutdown", "OK"},
        {"/navigationGetCurrent", ""},
        {"/getParam?key=from", ""},
        {"/next", "OK"},
        {"/clearToken", "OK"},
    };
    for (const Step& s : steps) {
        // The status is 200 even where an operation fails; the outcome is carried by the body
        // alone.
        Answer a = call(s.target);
        EXPECT_EQ(a.status, 200) << s.target;
        EXPECT_EQ(a.body, s.body) << s.target;
    }
    // Session values outlive both /clearData and /shutdown, unlike the secure value "s", which the
    // table reads back empty.
    EXPECT_EQ(sw->SessionGetString("k"), "a b+c");
    worker::Runtime::Get().setCacheDir("");
    EXPECT_EQ(call("/clearCache").body, "false");
    // /refreshCentral has already answered, so the tasks must finish before the count is read. The
    // count of 1 covers start-up as well as the table.
    worker::WaitForTasks();
    EXPECT_EQ(centralPasses.load(), 1);

    // The start-up stage's launch, then what the operations queued.
    ASSERT_TRUE(host->waitForEvents(11));
    std::vector<std::string> commands;
    for (const Event& e : host->events()) {
        commands.push_back(e.Command);
        if (e.Command == "RecordEvent") {
            EXPECT_EQ(e.Name, "自定义埋点");
            EXPECT_EQ(e.EventID, "tap");
            EXPECT_EQ(e.EventData, R"({"x":1})");
        } else if (e.Command == "Reload") {
            EXPECT_EQ(e.ID, "reload");
            EXPECT_EQ(e.Name, "重新加载");
        } else if (e.Command == "Shutdown") {
            EXPECT_EQ(e.ID, "shutdown");
            EXPECT_EQ(e.Name, "系统关闭");
            EXPECT_EQ(e.Module, "Shutdown");
        }
    }
    // In order: the start-up launch, /recordEvent, /reload, /next (sent as a ReplaceStage), the
    // launch of B, /finish, the replacement by Home, the launches of A and B, /finishTo (a
    // FinishStage) and /shutdown. That makes 11, so the calls made after /shutdown must add no
    // command.
    EXPECT_EQ(commands, (std::vector<std::string>{"LaunchStage", "RecordEvent", "Reload", "ReplaceStage", "LaunchStage",
                                                  "FinishStage", "ReplaceStage", "LaunchStage", "LaunchStage",
                                                  "FinishStage", "Shutdown"}));
    EXPECT_TRUE(logs->has(LogLevel::Trace, "New JS API Request: /envGet"));
}

TEST_P(ScriptApiTest, WithoutALocalTokenNothingRuns) {
    // The operation writes a session value so that a refusal can be told from a call that ran but
    // hid its answer; the read further down must find nothing.
    Answer a = call("/sessionSetString?key=k&value=v", false);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "");
    // The User-Agent form is compared too, not just looked for: a word with the right name and a
    // wrong token is refused.
    EXPECT_EQ(call("/envGet?key=DeviceID", false, "Mozilla/5.0 X-AuthToken-Local/0123").status, 400);
    EXPECT_EQ(sw->SessionGetString("k"), "");
    // The token as a word of the User-Agent serves as well as the header.
    a = call("/sessionSetString?key=k&value=v", false, "Mozilla/5.0 (Linux) X-AuthToken-Local/" + localToken());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "TRUE");
    EXPECT_EQ(sw->SessionGetString("k"), "v");
}

TEST_P(ScriptApiTest, PathsThatNameNoOperationAnswerEmpty) {
    // Names match whole and by case. "%47" is an escaped "G", yet "/env%47et" does not reach
    // envGet, and neither does a further path segment.
    const char* targets[] = {
        "/envget?key=DeviceID",
        "/ENVGET?key=DeviceID",
        "/env%47et?key=DeviceID",
        "/envGet/more?key=DeviceID",
        "/nosuch",
        "/finishWithReturnValue?data=x",
    };
    for (const char* t : targets) {
        Answer a = call(t);
        EXPECT_EQ(a.status, 200) << t;
        EXPECT_EQ(a.body, "") << t;
    }
    // No target in the list, /finishWithReturnValue included, has moved the stage.
    EXPECT_EQ(sw->NavigationGetCurrent().Name, "Home");
}

TEST_P(ScriptApiTest, ATrailingSlashNamesNoOperationOnTheSocket) {
    // /next suits this test because its effect shows: the current stage goes from Home to A if the
    // operation runs.
    Answer a = call("/next/");
    EXPECT_EQ(a.status, 200);
    if (GetParam() == Via::Socket) {
        EXPECT_EQ(a.body, "");
        EXPECT_EQ(sw->NavigationGetCurrent().Name, "Home");
    } else {
        // The in-process form cleans the path first, dropping the trailing "/".
        EXPECT_EQ(a.body, "OK");
        EXPECT_EQ(sw->NavigationGetCurrent().Name, "A");
    }
}

TEST_P(ScriptApiTest, PagesCannotWriteTheWorkersOwnSecureKeys) {
    // The last entry is the one before it with the repository's name "main" in front, so the guard
    // has to cover the per-repository form too.
    const char* internal[] = {"__Env",
                              "__RebuildCache",
                              "worker_uid",
                              "worker_newcentral",
                              "worker_newbundledir",
                              "x-norbitAppVersion",
                              "assetOfflineBundleVersion",
                              "main-assetOfflineBundleVersion"};
    for (const char* key : internal) {
        // Seeded through the worker itself, so a page's write that got through would show as a
        // changed value.
        sw->SecureSetString(key, "kept");
        Answer a = call(std::string("/secureSetString?key=") + key + "&value=http%3A%2F%2Fevil.test");
        EXPECT_EQ(a.body, "FALSE") << key;
        EXPECT_EQ(sw->SecureGetString(key), "kept") << key;
        EXPECT_EQ(call(std::string("/secureGetString?key=") + key).body, "kept") << key;
        EXPECT_TRUE(logs->hasPart(LogLevel::Error, std::string("the secure key ") + key)) << key;
        // The host keeps full access.
        sw->SecureSetString(key, "host");
        EXPECT_EQ(sw->SecureGetString(key), "host") << key;
    }
    // The error names the key but must not repeat the value the page sent.
    EXPECT_FALSE(logs->hasPart(LogLevel::Error, "evil.test"));
    // Free values, the "sm4" store and names that only resemble an internal key stay writable.
    const char* free[] = {"userPhone", "worker_other", "assetOfflineBundleVersion2", "__env"};
    // Each name misses an internal one narrowly: by its ending, by an added "2" or by letter case.
    // A guard that compared prefixes or ignored case would fail here.
    for (const char* key : free) {
        EXPECT_EQ(call(std::string("/secureSetString?key=") + key + "&value=v").body, "TRUE") << key;
        EXPECT_EQ(sw->SecureGetString(key), "v") << key;
    }
    EXPECT_EQ(call("/secureSetSm4?key=__Env&value=v").body, "TRUE");
    EXPECT_EQ(sw->SecureGetSm4("__Env"), "v");
    // The worker's own writes on a page's behalf go on: a page's session token still names the user.
    EXPECT_EQ(call("/setToken?token=" + workertest::jwt(R"({"uid":"u9"})")).body, "0");
    // The loop left "host" under this key, so "u9" proves that /setToken replaced it.
    EXPECT_EQ(sw->SecureGetString("worker_uid"), "u9");
}

TEST_P(ScriptApiTest, TheAssetsAreServedBehindTheToken) {
    // The bundle path has a leading "jsassets" folder that the request path lacks. The served body
    // must equal the bundled bytes.
    const std::string context = worker::ByteToStr(worker::Asset("jsassets/__jsassets/context.js").value);
    Answer a = request(GetParam(), "/__jsassets/context.js");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, context);
    a = request(GetParam(), "/__jsassets/context.js", false);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "");
    // An unknown asset is a 404, whereas an unknown operation answers 200 with an empty body.
    EXPECT_EQ(request(GetParam(), "/__jsassets/nope.js").status, 404);
}

} // namespace
