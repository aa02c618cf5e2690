// Stage navigation: URL targets, launches and replacements of resolved stages, finishing, the
// return value, the normal chain walked by Next and the auth chain walked while its conditions fail.
#include <gtest/gtest.h>

#include "tests/worker/StageFixture.h"

namespace {

using worker::Event;
using worker::LogLevel;

// The entries differ only where a test needs it: "home" alone has a module, "nameless" has no
// name, and "member" carries an auth_check whose left part is the condition and whose right part,
// main.login, is the stage shown while that condition fails.
const char* kIndex = R"({"stages":{
    "home":{"path":"home.html","name":"Home","module":"web"},
    "a":{"path":"a.html","name":"A"},
    "b":{"path":"b.html","name":"B"},
    "c":{"path":"c.html","name":"C"},
    "nameless":{"path":"n.html"},
    "login":{"path":"login.html","name":"Login"},
    "member":{"path":"member.html","name":"Member","auth_check":["role == \"member\" | main.login"]}}})";

class NavigationTest : public workertest::StageFixture {
protected:
    // The repository is added as "main", which is why tags read main.home or main.a. Each test
    // calls start() itself, so that one can pass its own startup configuration.
    void SetUp() override {
        StageFixture::SetUp();
        addRepo("main", kIndex);
    }
    // Flattens events to "Command Tag" strings, so one comparison checks both order and content.
    // An event with an empty tag shows its ID instead.
    std::vector<std::string> commandsAndTags(const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const Event& e : events) {
            out.push_back(e.Command + " " + (e.Tag.empty() ? e.ID : e.Tag));
        }
        return out;
    }
};

TEST_F(NavigationTest, UrlTargetsBecomeWebAndExternalStages) {
    start();
    sw->LaunchStage("https://bank.test/page?x=1");
    sw->LaunchStage("ext:otherapp://open?id=2");
    std::vector<Event> events = eventsAfter(0, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Command, "LaunchStage");
    EXPECT_EQ(events[0].ID, "webhandler");
    EXPECT_EQ(events[0].Name, "浏览H5页面");
    EXPECT_EQ(events[0].Module, "web");
    EXPECT_EQ(events[0].Path, "https://bank.test/page?x=1");
    EXPECT_TRUE(events[0].context.HasWorker());
    EXPECT_EQ(events[1].ID, "openexternal");
    EXPECT_EQ(events[1].Name, "外部调用");
    EXPECT_EQ(events[1].Module, "openext");
    EXPECT_EQ(events[1].Path, "otherapp://open?id=2");
    // The external hand-off is dropped once the host asks for the current stage.
    EXPECT_EQ(sw->NavigationGetCurrent().ID, "webhandler");
    // Two launches leave a depth of 1 only because the call above has already dropped the external
    // stage, so the order of these two checks matters.
    EXPECT_EQ(sw->NavigationGetDepth(), 1);
    // A URL replacement swaps the top.
    sw->ReplaceStage("http://bank.test/other");
    EXPECT_EQ(eventsAfter(2, 1).at(0).Command, "ReplaceStage");
    EXPECT_EQ(sw->NavigationGetCurrent().Path, "http://bank.test/other");
}

TEST_F(NavigationTest, LaunchReplaceAndFinishKeepTheHostInStep) {
    start();
    EXPECT_EQ(sw->NavigationGetParent().Tag, "");
    sw->LaunchStage("main.home");
    // An id without a repository prefix resolves to main.a, and the query part becomes a context
    // parameter, read back below as "from".
    sw->LaunchStage("a?from=home");
    EXPECT_EQ(sw->NavigationGetParent().Tag, "main.home");
    sw->LaunchStage("main.nameless"); // no Name: never shown
    sw->LaunchStage("nosuch.repo");   // does not resolve: nothing pushed
    // The two refused launches left the stack at home and a, so this swaps a for b and the depth
    // stays 2.
    sw->ReplaceStage("main.b");
    EXPECT_EQ(sw->NavigationGetDepth(), 2);
    sw->Finish();
    // Six calls give four events, since neither refused launch reaches the host.
    std::vector<Event> events = eventsAfter(0, 4);
    EXPECT_EQ(commandsAndTags(events), (std::vector<std::string>{"LaunchStage main.home", "LaunchStage main.a",
                                                                 "ReplaceStage main.b", "FinishStage main.b"}));
    EXPECT_EQ(events[1].context.GetParam("from"), "home");
    EXPECT_EQ(events[1].context.Extra, "");
    EXPECT_EQ(events[1].context.worker(), sw);
    // The event carries the tag of the stage that was removed, main.b, while its ID, name and
    // module are fixed finish values.
    EXPECT_TRUE(events[3].IsStageDelete);
    EXPECT_EQ(events[3].ID, "finish");
    EXPECT_EQ(events[3].Name, "场景完成");
    EXPECT_EQ(events[3].Module, "finish");
    EXPECT_EQ(sw->NavigationGetCurrent().Tag, "main.home");

    // The first call removes home and empties the stack; the second finds nothing to remove and
    // logs the error.
    sw->Finish();
    sw->Finish();
    EXPECT_TRUE(logs->has(LogLevel::Error, "There is no stage to finish"));
    EXPECT_EQ(eventsAfter(4, 1).size(), 1u);
    EXPECT_EQ(sw->NavigationGetCurrent().Name, "");
}

TEST_F(NavigationTest, FinishToClosesDownToTheTaggedStage) {
    start();
    sw->FinishTo("home");
    EXPECT_TRUE(logs->has(LogLevel::Error, "The Navigation Is Null!"));
    for (const char* id : {"main.home", "main.a", "main.b"}) {
        sw->LaunchStage(id);
    }
    // Stage c exists in the repository but was never launched, so the search fails and all three
    // stages stay.
    sw->FinishTo("c");
    EXPECT_TRUE(logs->has(LogLevel::Error, "No Such Stage: main.c In The Navigation, Please Check Your StageId"));
    EXPECT_EQ(sw->NavigationGetDepth(), 3);
    sw->FinishTo("home");
    // Skips the three launches. Closing both b and a yields a single FinishStage.
    std::vector<Event> events = eventsAfter(3, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Command, "FinishStage");
    EXPECT_EQ(events[0].Tag, "main.home");
    // Here the tag names the stage that remains, not one that was removed, so the delete flag is
    // false, unlike after Finish.
    EXPECT_FALSE(events[0].IsStageDelete);
    EXPECT_EQ(sw->navigationTags(), std::vector<std::string>{"main.home"});
}

TEST_F(NavigationTest, ReturnValueIsReadOnce) {
    start();
    sw->LaunchStage("main.home");
    sw->LaunchStage("main.a");
    sw->FinishWithReturnValue("first");
    sw->FinishWithReturnValue("second"); // replaces the unread value
    std::vector<Event> events = eventsAfter(2, 2);
    EXPECT_EQ(commandsAndTags(events), (std::vector<std::string>{"FinishStage main.a", "FinishStage main.home"}));
    EXPECT_TRUE(events[0].IsStageDelete);
    EXPECT_EQ(sw->GetReturnValue(), "second");
    // The first read cleared the value.
    EXPECT_EQ(sw->GetReturnValue(), "");
    // With an empty stack the FinishStage carries an empty tag.
    sw->FinishWithReturnValue("third");
    EXPECT_EQ(eventsAfter(4, 1).at(0).Tag, "");
    EXPECT_EQ(sw->GetReturnValue(), "third");
}

TEST_F(NavigationTest, NextWalksTheNormalChainByReplacement) {
    start(R"({"startup":["main.a","main.b","main.c"]})");
    sw->Startup();
    sw->Next();
    sw->Next();
    // The chain ended at main.c, so this third call changes nothing: three events in all and a
    // depth of 1.
    sw->Next();
    std::vector<Event> events = eventsAfter(0, 3);
    EXPECT_EQ(commandsAndTags(events),
              (std::vector<std::string>{"LaunchStage main.a", "ReplaceStage main.b", "ReplaceStage main.c"}));
    EXPECT_EQ(events[2].context.worker(), sw);
    EXPECT_EQ(sw->NavigationGetDepth(), 1);
}

TEST_F(NavigationTest, AuthChainShowsLoginUntilTheConditionHolds) {
    start();
    sw->LaunchStage("main.home");
    sw->LaunchStage("main.member");
    // The condition does not hold yet, so launching member shows login in its place.
    EXPECT_EQ(eventsAfter(1, 1).at(0).Tag, "main.login");

    sw->authtoken()->setToken(workertest::jwt(R"({"role":"guest"})"));
    // Next checks the condition again; with the guest role it fails, and login stays on top.
    sw->Next();
    EXPECT_TRUE(logs->has(LogLevel::Error, R"(auth_check [role == "member"] authentication failed)"));
    EXPECT_EQ(sw->NavigationGetCurrent().Tag, "main.login");

    sw->authtoken()->setToken(workertest::jwt(R"({"role":"member"})"));
    sw->Next();
    // Index 2 directly follows the two launches, which shows that the failed Next sent no event.
    Event shown = eventsAfter(2, 1).at(0);
    EXPECT_EQ(shown.Command, "ReplaceStage");
    EXPECT_EQ(shown.Tag, "main.member");
    EXPECT_EQ(shown.context.worker(), sw);
    EXPECT_TRUE(sw->authChain().empty());
    EXPECT_EQ(sw->navigationTags(), (std::vector<std::string>{"main.home", "main.member"}));
}

TEST_F(NavigationTest, LeavingTheStageDropsThePendingAuthChain) {
    start();
    sw->LaunchStage("main.member");
    // Asserted first, because the emptiness checks below prove a drop only if something was
    // pending.
    ASSERT_EQ(sw->authChain().size(), 2u);
    sw->ReplaceStage("main.a");
    EXPECT_TRUE(sw->authChain().empty());
    EXPECT_EQ(sw->NavigationGetCurrent().Tag, "main.a");
    // Builds the chain again to cover the second way of leaving, by finishing instead of
    // replacing.
    sw->LaunchStage("main.member");
    sw->Finish();
    EXPECT_TRUE(sw->authChain().empty());
}

} // namespace
