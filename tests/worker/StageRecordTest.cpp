// Stage records: stage parameters by precedence, the launch Event's fields on the repository's
// proxy, and the auth checks that put auth stages in front of a protected stage.
#include <gtest/gtest.h>

#include "tests/worker/StageFixture.h"
#include "worker/http/RepoPorts.h"
#include "worker/rules/RuleContext.h"

namespace {

using worker::LogLevel;
using worker::StageParams;

struct ParamsCase {
    const char* name;
    const char* index;
    const char* stageId;
    std::map<std::string, std::string> expected; // "<absent>" for a key that must be missing
};

void PrintTo(const ParamsCase& c, std::ostream* os) {
    *os << c.name;
}

class StageParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(StageParamsTest, FollowsPrecedence) {
    const ParamsCase& c = GetParam();
    zevtest::LogCapture logs;
    worker::RuleContext rules;
    StageParams params = worker::GetStageParams(c.index, c.stageId, rules);
    for (const auto& [key, value] : c.expected) {
        if (value == "<absent>") {
            EXPECT_EQ(params.count(key), 0u) << key;
        } else {
            EXPECT_EQ(params[key], value) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageParamsTest,
    ::testing::Values(
        ParamsCase{"LaunchQueryWins",
                   R"({"defaultprogress_rules":{"x-progressBar":"no"},
                       "stages":{"home":{"params":{"x-progressBar":"no","title":"T"}}}})",
                   "main.home?x-progressBar=yes&title=A%20B+C",
                   {{"x-progressBar", "yes"}, {"title", "A B C"}}},
        ParamsCase{"FirstValueAndBareKey", R"({"stages":{"home":{}}})", "home?a=1&a=2;b", {{"a", "1"}, {"b", ""}}},
        ParamsCase{"BadEscapeAddsNothingFromTheQuery",
                   R"({"stages":{"home":{"params":{"a":"x"}}}})",
                   "main.home?b=1&a=%zz",
                   {{"a", "x"}, {"b", "<absent>"}}},
        ParamsCase{"EntryValuesStayAsWritten",
                   R"({"stages":{"home":{"params":{"x-title":"\u4e2d\"q","n":5,"x-\u0061":"v"}}}})",
                   "main.home",
                   {{"x-title", R"(\u4e2d\"q)"}, {"n", "<absent>"}, {"x-a", "v"}}},
        ParamsCase{"GlobalDefaultsOutrankTheirTablesAndBuiltIns",
                   R"({"defaultglobal_rules":{"x-progressBarHeight":6,"x-progressBarPgColor":"#010203",
                         "x-backgroundColor":"#FFFFFF","theme":2,"ratio":1.50,"big":1e3,"on":true,
                         "obj":{"a":[1]},"nothing":null,"label":"L"},
                       "defaultprogress_rules":{"x-progressBarPgColor":"#999999","x-rightButton":"yes"},
                       "stages":{"home":{"params":{"label":"own"}}}})",
                   "main.home",
                   {{"x-progressBarHeight", "4"},
                    {"x-progressBarPgColor", "#010203"},
                    {"x-rightButton", "yes"},
                    {"x-backgroundColor", "#FFFFFF"},
                    {"x-statusBarDarkFont", "yes"},
                    {"x-navigationBarAlpha", "0"},
                    {"theme", "2"},
                    {"ratio", "1.5"},
                    {"big", "1000"},
                    {"on", "true"},
                    {"obj", R"({"a":[1]})"},
                    {"nothing", ""},
                    {"label", "own"}}},
        ParamsCase{"DefaultImageReplacesWidthAndHeight",
                   R"({"defaultimage_rules":{"x-placeholderImage":"/img.gif","x-placeholderImageWidth":"50"},
                       "stages":{"home":{"params":{"x-placeholderImageWidth":"7","x-placeholderImageHeight":"8"}}}})",
                   "main.home",
                   {{"x-placeholderImage", "/img.gif"},
                    {"x-placeholderImageWidth", "50"},
                    {"x-placeholderImageHeight", "100"}}},
        ParamsCase{"ImageSwitchOffSuppressesTheDefaultImage",
                   R"({"defaultimage_rules":{"x-placeholderImageDefaultSwitch":"NO"},"stages":{"home":{}}})",
                   "main.home",
                   {{"x-placeholderImage", "<absent>"}, {"x-placeholderImageWidth", "<absent>"}}},
        ParamsCase{"OwnImageNameKeepsOwnSize",
                   R"({"stages":{"home":{"params":{"x-placeholderImageName":"n","x-placeholderImageWidth":"7"}}}})",
                   "main.home",
                   {{"x-placeholderImage", "<absent>"}, {"x-placeholderImageWidth", "7"}}},
        ParamsCase{"UnreadableIndexGivesBuiltIns",
                   "not json",
                   "main.home?k=v",
                   {{"x-placeholderImage", "/__jsassets/loading.gif"},
                    {"x-progressBarBgColor", "#ffffff"},
                    {"x-progressBarPgColor", "#3296FA"},
                    {"x-backgroundColor", "#F3F3F3"},
                    {"x-navigationBarEnable", "no"},
                    {"x-navigationBarColor", "#000000"},
                    {"x-backGestures", "no"},
                    {"k", "v"}}}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

TEST(StageParamsLogTest, QueryErrorsAndLaunchParametersAreLogged) {
    zevtest::LogCapture logs;
    worker::RuleContext rules;
    worker::GetStageParams("{}", "home?a=%zz", rules);
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "ParseQuery error: "));
    worker::GetStageParams("{}", "home?k=v", rules);
    EXPECT_TRUE(logs.has(LogLevel::Info, "Stage params: k : v"));
}

class StageRecordTest : public workertest::StageFixture {};

TEST_F(StageRecordTest, LaunchEventLiesOnTheRepositoryProxy) {
    addRepo("main", R"({"stages":{
        "rel":{"path":"pages/a.html","name":"A","module":"vell","extra":{"k":"\u4e2d"}},
        "abs":{"path":"https://cdn.test/x/y.html","name":"B","extra":"plain \"text\""},
        "odd":{"path":5,"name":["n"],"module":"web"}}})");
    start();
    worker::Result<worker::Event> rel = central->GetStage("main.rel?q=1");
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(rel.value.Command, "LaunchStage");
    EXPECT_EQ(rel.value.ID, "rel");
    EXPECT_EQ(rel.value.Tag, "main.rel");
    EXPECT_EQ(rel.value.Name, "A");
    EXPECT_EQ(rel.value.Module, "vell");
    EXPECT_EQ(rel.value.Path, "http://127.0.0.1:10234/pages/a.html");
    EXPECT_EQ(rel.value.extra, R"({"k":"中"})");
    EXPECT_EQ(rel.value.params["q"], "1");
    EXPECT_TRUE(rel.value.authCheck.empty());
    EXPECT_FALSE(rel.value.context.HasWorker());
    EXPECT_EQ(worker::repoPort().get("10234"), "main");

    worker::Result<worker::Event> abs = central->GetStage("abs");
    EXPECT_EQ(abs.value.Path, "https://cdn.test/x/y.html");
    EXPECT_EQ(abs.value.extra, "plain \"text\"");

    // Members of the wrong type count as absent; a missing stage still yields an Event.
    worker::Result<worker::Event> odd = central->GetStage("main.odd");
    EXPECT_EQ(odd.value.Path, "http://127.0.0.1:10234");
    EXPECT_EQ(odd.value.Name, "");
    EXPECT_EQ(odd.value.Module, "web");
    worker::Result<worker::Event> missing = central->GetStage("main.gone");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.value.ID, "gone");
    EXPECT_EQ(missing.value.Tag, "main.gone");
    EXPECT_EQ(missing.value.Path, "http://127.0.0.1:10234");
    EXPECT_EQ(missing.value.params["x-progressBar"], "no");
    EXPECT_TRUE(logs->has(LogLevel::Trace, "AUTHCHECK: The authCheck passed. "));
}

const char* kProtectedIndex = R"({"stages":{
    "home":{"path":"home.html","name":"Home"},
    "login":{"path":"login.html","name":"Login"},
    "otp":{"path":"otp.html","name":"OTP"},
    "open":{"path":"open.html","name":"Open","auth_check":[]},
    "quiet":{"path":"quiet.html","name":"Quiet","auth_check":["level > 2"]},
    "gold":{"path":"gold.html","name":"Gold","auth_check":[" level > 2 | main.login | ignored", 7,
                                                          "uid == \"\" |main.otp"]},
    "broken":{"path":"b.html","name":"Broken","auth_check":["level > 2 | main.", "x |other.stage"]},
    "loopa":{"path":"a.html","name":"LoopA","auth_check":["level > 2 | main.loopb"]},
    "loopb":{"path":"b.html","name":"LoopB","auth_check":["level > 2 | main.loopa"]}}})";

TEST_F(StageRecordTest, AuthChecksWithoutAuthStageOpenTheStage) {
    addRepo("main", kProtectedIndex);
    start();
    for (const char* id : {"main.open", "main.quiet"}) {
        worker::Result<worker::Event> e = central->GetStage(id);
        EXPECT_EQ(e.value.Tag, id);
    }
    EXPECT_TRUE(sw->authChain().empty());
    EXPECT_TRUE(logs->has(LogLevel::Trace, "AUTHCHECK: str = level > 2"));
}

TEST_F(StageRecordTest, FailingChecksPutTheirAuthStagesFirstInOrder) {
    addRepo("main", kProtectedIndex);
    start();
    sw->authtoken()->setToken(workertest::jwt(R"({"uid":"u1","level":"1"})"));
    worker::Result<worker::Event> first = central->GetStage("main.gold");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value.Tag, "main.login");
    EXPECT_EQ(first.value.authCheck, "level > 2");
    std::vector<worker::Event> chain = sw->authChain();
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].Tag, "main.login");
    EXPECT_EQ(chain[1].Tag, "main.otp");
    EXPECT_EQ(chain[1].authCheck, R"(uid == "")");
    EXPECT_EQ(chain[2].Tag, "main.gold");
    EXPECT_TRUE(chain[2].authCheck.empty());
    EXPECT_TRUE(logs->has(LogLevel::Trace, "AUTHCHECK: adding auth stage: main.login"));
    EXPECT_TRUE(logs->has(LogLevel::Trace, "AUTHCHECK: starting auth stage"));

    // Asking again while the checks still fail queues nothing twice.
    central->GetStage("main.gold");
    EXPECT_EQ(sw->authChain().size(), 3u);
    // A stage without checks opens directly even while auth stages stand.
    worker::Result<worker::Event> home = central->GetStage("main.home");
    EXPECT_EQ(home.value.Tag, "main.home");
    EXPECT_EQ(sw->authChain().size(), 3u);
}

TEST_F(StageRecordTest, UnresolvableAndLoopingAuthStagesAreSkipped) {
    addRepo("main", kProtectedIndex);
    start();
    worker::Result<worker::Event> broken = central->GetStage("main.broken");
    EXPECT_EQ(broken.value.Tag, "main.broken");
    EXPECT_TRUE(
        logs->has(LogLevel::Trace, "AUTHCHECK: error in adding auth stage: ERROR: No such repo or stage found: main."));
    EXPECT_TRUE(logs->has(LogLevel::Trace, "AUTHCHECK: error in adding auth stage: ERROR: No such repo found: other"));
    EXPECT_TRUE(sw->authChain().empty());

    // Two stages that name each other as auth stage end instead of recursing without bound.
    worker::Result<worker::Event> loop = central->GetStage("main.loopa");
    ASSERT_TRUE(loop.ok());
    EXPECT_FALSE(sw->authChain().empty());
    EXPECT_TRUE(logs->hasPart(LogLevel::Trace, "auth stages nest deeper than"));
}

TEST_F(StageRecordTest, ProxyWithoutAddressEndsTheWaitWithAnError) {
    addRepo("main", kProtectedIndex);
    {
        std::unique_lock lock(repos["main"]->proxy()->mutex());
        repos["main"]->proxy()->url.clear();
    }
    start();
    worker::Result<worker::Event> e = central->GetStage("main.home");
    EXPECT_FALSE(e.ok());
    EXPECT_TRUE(logs->has(LogLevel::Error, "STAGE: the local proxy of repo main has no address"));
    sw->LaunchStage("main.home");
    EXPECT_EQ(sw->NavigationGetDepth(), 0);
}

TEST_F(StageRecordTest, AvailabilityOnlyLooksStagesUp) {
    addRepo("main", kProtectedIndex);
    start();
    EXPECT_TRUE(sw->IsStageAvailable("main.gold"));
    EXPECT_TRUE(sw->IsStageAvailable("home"));
    EXPECT_FALSE(sw->IsStageAvailable("main.gone"));
    EXPECT_FALSE(sw->IsStageAvailable("other.home"));
    EXPECT_FALSE(sw->IsStageAvailable(""));
    EXPECT_TRUE(sw->authChain().empty());
    // Looking up a two-part id still makes its repository the default one.
    EXPECT_EQ(central->defaultRepoid(), "other");
}

} // namespace
