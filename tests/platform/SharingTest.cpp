// Scripted sharing: the system share sheet and the social-sharing kit.

#include "DeviceTestSupport.h"

#include "platform/device/ActivityViewController.h"
#include "platform/device/SocialShareKit.h"
#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;

// Gives the tests a shown root controller, which presents the share sheets and serves as presenter
// for the kit, and its window, where the menu appears. Each test sets a static script first,
// starts the action, then advances virtual time past the scripted delay so that the answer
// arrives. The totals compared at the ends of the tests need the static records of sheets, shares,
// menus and opened URLs to be empty when a test begins.
class SharingTest : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        root = controller("root");
        window = showWindow(root);
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// The sheet keeps its items and exclusions in order; once shown, the user's scripted choice dismisses it
// and then reaches the completion; an excluded activity cannot be chosen.
TEST_F(SharingTest, ShareSheetItemsExclusionsAndCompletion) {
    auto picture = BitmapContext::create(Size(2, 2), 1)->image();
    const std::vector<ActivityItem> items = {std::string("标题"), picture, *URL::make("https://example.com/x")};
    const std::vector<std::string> excluded = {
        ActivityViewController::kActivityTypePrint, ActivityViewController::kActivityTypeCopyToPasteboard,
        ActivityViewController::kActivityTypeAssignToContact, ActivityViewController::kActivityTypeSaveToCameraRoll};
    struct Case {
        // No value stands for a user who closes the sheet without choosing.
        std::optional<std::string> chosen;
        bool completed;
        std::optional<std::string> activity;
        bool reportedCompleted;
    };
    // An activity that was chosen but not finished is still named, with false. Without a choice
    // the script's completed flag is ignored and false is reported, and an excluded activity ends
    // the same way as closing.
    const std::vector<Case> cases = {
        {ActivityViewController::kActivityTypeMessage, true, ActivityViewController::kActivityTypeMessage, true},
        {ActivityViewController::kActivityTypeMail, false, ActivityViewController::kActivityTypeMail, false},
        {std::nullopt, true, std::nullopt, false},
        {ActivityViewController::kActivityTypePrint, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("cancel"));
        ActivityViewController::Script script;
        script.activityType = c.chosen;
        script.completed = c.completed;
        script.delay = 0.5;
        // Set before the sheet is made and presented, so that this case's choice and delay apply
        // to it.
        ActivityViewController::setScript(script);

        auto sheet = ActivityViewController::make(items);
        sheet->setExcludedActivityTypes(excluded);
        std::vector<std::pair<std::optional<std::string>, bool>> completions;
        // Starts as true, so the check at the end of the case passes only if the handler ran and
        // found the sheet already dismissed.
        bool presentedAtCompletion = true;
        sheet->setCompletionWithItemsHandler(
            [&](const std::optional<std::string>& activity, bool completed, const Error&) {
                completions.push_back({activity, completed});
                presentedAtCompletion = root->presentedViewController() != nullptr;
            });
        root->present(sheet, false);
        // 0.4 s is short of the scripted 0.5 s, so nothing may have been reported yet; the next
        // step goes well past it.
        advanceBy(0.4);
        EXPECT_TRUE(completions.empty());
        advanceBy(1);
        // Fatal on purpose: the lines below index the first completion. It also catches a handler
        // called twice.
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].first, c.activity);
        EXPECT_EQ(completions[0].second, c.reportedCompleted);
        EXPECT_FALSE(presentedAtCompletion);
    }
    auto sheets = ActivityViewController::sheets();
    ASSERT_EQ(sheets.size(), cases.size());
    ASSERT_EQ(sheets[0].items.size(), 3u);
    EXPECT_EQ(std::get<std::string>(sheets[0].items[0]), "标题");
    // Compares pointers, so the sheet must keep the very image object it was given, not a redrawn
    // one.
    EXPECT_EQ(std::get<std::shared_ptr<const Image>>(sheets[0].items[1]), picture);
    EXPECT_EQ(std::get<URL>(sheets[0].items[2]).absoluteString(), "https://example.com/x");
    EXPECT_EQ(sheets[0].excludedActivityTypes, excluded);
}

// Shares answer the scripted outcome on the main thread: a response, an error with or without "message"
// in its user info, and the kit's own error for a platform it does not know.
TEST_F(SharingTest, KitSharesAnswerTheScriptedOutcome) {
    // The error and response are what the script supplies; the code and the two messages are what
    // the handler must see.
    struct Case {
        const char* name;
        int platform;
        Error error;
        std::optional<SocialShareResponse> response;
        int64_t code;
        std::optional<std::string> message;
        std::optional<std::string> responseMessage;
    };
    // With neither error nor response scripted the handler still runs, with code 0 and a null
    // response. For the unknown platform the script holds a good response, yet the kit's own error
    // replaces it and no response is passed.
    const std::vector<Case> cases = {
        {"response", SocialShareKit::kWechatSession, Error(), SocialShareResponse{"ok", Value("raw")}, 0, std::nullopt,
         "ok"},
        {"no response", SocialShareKit::kQQ, Error(), std::nullopt, 0, std::nullopt, std::nullopt},
        {"error with message", SocialShareKit::kSina, Error("kit", 2002, Value::dictionary({{"message", "用户取消"}})),
         std::nullopt, 2002, "用户取消", std::nullopt},
        {"error without message", SocialShareKit::kSms, Error("kit", 2009), std::nullopt, 2009, std::nullopt,
         std::nullopt},
        {"unknown platform", SocialShareKit::kUnknown, Error(), SocialShareResponse{"ok", Value()},
         SocialShareKit::kNotSupported, "unsupported platform", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocialShareKit::Script script;
        script.shareError = c.error;
        script.shareResponse = c.response;
        script.shareDelay = 0.2;
        SocialShareKit::setScript(script);
        SocialMessage message;
        message.shareObject = SocialWebPageObject{"标题", "描述", {1, 2, 3}, "https://example.com"};
        // The expectations inside the handler would be skipped in silence if it were not called,
        // so the count proves that it ran, and ran once.
        int answers = 0;
        SocialShareKit::shared().shareToPlatform(
            c.platform, message, root,
            [&](const std::shared_ptr<const SocialShareResponse>& response, const Error& error) {
                ++answers;
                EXPECT_EQ(error.code(), c.code);
                // A missing key yields a value that is not a string, which becomes an empty
                // optional; this keeps "no message" distinct from an empty message.
                const Value text = error.userInfo()[SocialShareKit::kMessageKey];
                EXPECT_EQ(text.isString() ? std::optional<std::string>(text.string()) : std::nullopt, c.message);
                EXPECT_EQ(response ? std::optional<std::string>(response->message) : std::nullopt, c.responseMessage);
            });
        advanceBy(1);
        EXPECT_EQ(answers, 1);
    }
    auto shares = SocialShareKit::shares();
    // Five cases, five records: the share to the unknown platform is recorded as well, although it
    // was refused.
    ASSERT_EQ(shares.size(), cases.size());
    EXPECT_EQ(shares[0].platform, SocialShareKit::kWechatSession);
    EXPECT_TRUE(shares[0].hadPresenter);
    const auto& page = std::get<SocialWebPageObject>(shares[0].message.shareObject);
    EXPECT_EQ(page.title, "标题");
    EXPECT_EQ(page.thumbImage, (std::vector<uint8_t>{1, 2, 3}));
}

// The menu offers the predefined platforms in the key window; its block hears the user's choice once,
// and nothing when the user closes it or picks a platform it does not offer.
TEST_F(SharingTest, MenuTellsTheChoiceAndNothingOnClose) {
    struct Case {
        std::optional<int> choice;
        // No value means that the block must not be called at all, rather than be called with some
        // marker for closing.
        std::optional<int> heard;
    };
    const std::vector<Case> cases = {{SocialShareKit::kWechatSession, SocialShareKit::kWechatSession},
                                     {std::nullopt, std::nullopt},
                                     {SocialShareKit::kSina, std::nullopt}};
    SocialShareKit& kit = SocialShareKit::shared();
    // Set once for the three cases, in the order that the recorded menus must show.
    kit.setPreDefinePlatforms({SocialShareKit::kQQ, SocialShareKit::kWechatSession});
    for (const Case& c : cases) {
        SocialShareKit::Script script;
        script.menuChoice = c.choice;
        script.menuDelay = 0.5;
        SocialShareKit::setScript(script);
        std::vector<int> heard;
        // Counted before the menu opens, so the checks find exactly one added view while it is
        // shown and none left after it closes.
        const size_t windowViews = window->subviews().size();
        kit.showShareMenuView([&heard](int platform, const Value&) { heard.push_back(platform); });
        EXPECT_TRUE(kit.isShowingMenu());
        EXPECT_EQ(window->subviews().size(), windowViews + 1);
        advanceBy(1);
        EXPECT_FALSE(kit.isShowingMenu());
        EXPECT_EQ(window->subviews().size(), windowViews);
        // A vector rather than a single value, so a second call for the same choice would fail the
        // comparison.
        EXPECT_EQ(heard, c.heard ? std::vector<int>{*c.heard} : std::vector<int>{});
    }
    // The menu is recorded when it is shown, whatever the user does next, so closing it or naming
    // a platform outside the list still counts.
    EXPECT_EQ(SocialShareKit::menus(),
              std::vector<std::vector<int>>(3, std::vector<int>{SocialShareKit::kQQ, SocialShareKit::kWechatSession}));
}

// URLs coming back from other apps are the kit's when their scheme is one it handles.
TEST_F(SharingTest, KitTakesBackItsURLs) {
    SocialShareKit::Script script;
    // Only the scheme is listed, so the rest of the URL plays no part in the match.
    script.handledSchemes = {"wx1234"};
    SocialShareKit::setScript(script);
    EXPECT_TRUE(SocialShareKit::shared().handleOpenURL(*URL::make("wx1234://platformId=wechat")));
    EXPECT_FALSE(SocialShareKit::shared().handleOpenURL(*URL::make("https://example.com")));
    // The refused URL is recorded too; the list holds what was passed in, not what was accepted.
    EXPECT_EQ(SocialShareKit::openedURLs().size(), 2u);
}

} // namespace
} // namespace platform
