// The "system-share" and "umeng-share" modules called from a Vue page on the real engine, over the
// platform's scripted share sheet and social-sharing kit, and the container's URL hand-off.
#include "core/kits/ZEVSocialShareKit.h"
#include "core/startup/ZEVEngine.h"
#include "modules/VellModules.h"
#include "modules/share/VellShareKitHandOff.h"
#include "modules/share/VellSystemShareModule.h"
#include "modules/share/VellUMShareModule.h"
#include "platform/device/ActivityViewController.h"
#include "platform/device/SocialShareKit.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <gtest/gtest.h>

namespace {

using platform::ActivityViewController;
using platform::SocialShareKit;
using platform::Value;

// A page with no elements: the tests only call its modules.
constexpr const char* kEmptyPage = "h('div', { style: { width: 750, height: 100 } })";

// A 4 × 3 picture as PNG bytes.
std::vector<uint8_t> picturePNG() {
    platform::Bitmap bitmap(4, 3, platform::PixelFormat::ARGB32);
    // Every byte is 0xFF, alpha included, so the picture is opaque white in whichever order the
    // channels lie. The tests read back only its size or its PNG bytes.
    for (size_t i = 0; i < bitmap.byteCount(); ++i) {
        bitmap.bytes()[i] = 0xFF;
    }
    return platform::Image::fromBitmap(std::move(bitmap))->pngData();
}
// Base64 as pages often carry it: broken into lines.
std::string base64Lines(const std::vector<uint8_t>& bytes) {
    const std::string text = platform::base64Encode(bytes);
    std::string lines;
    // Puts a newline before each piece but the first, so 100 characters become lines of 40, 40 and
    // 20 with none trailing. A PNG's signature, header and end chunk alone make 76 characters of
    // Base64, so picture text has at least one break.
    for (size_t at = 0; at < text.size(); at += 40) {
        lines += (at ? "\n" : "") + text.substr(at, 40);
    }
    return lines;
}

// A value that can't be written becomes an empty string, so a mistake in test data shows up as a
// failed comparison, not an exception.
std::string json(const Value& value) {
    return platform::Json::write(value).value_or("");
}

// Opens the empty page before each test, so a test body can call modules at once. The helpers read
// results from the two places they appear: the captured log and the JSON passed to callbacks.
class ShareModulesPageTest : public modtest::ModulesPageTest {
protected:
    void SetUp() override {
        ModulesPageTest::SetUp();
        openPage(kEmptyPage);
    }

    // The last line the system share module logged, without its prefix.
    std::string lastSheetLine() const {
        std::string last;
        for (const std::string& line : logLines()) {
            if (line.find("VellSystemShareModule.cpp") != std::string::npos) {
                // Each match overwrites the one before, so the newest line wins. The cut is at the
                // first ", ", which has to be the end of the log prefix.
                last = line.substr(line.find(", ") + 2);
            }
        }
        return last;
    }

    // The status and message of a social share's JSON answer.
    static std::pair<std::string, std::string> outcome(const std::string& answer) {
        const Value parsed = platform::Json::parse(answer);
        return {parsed["status"].stringValue(), parsed["msg"].stringValue()};
    }
};

// Shares the same content three times and changes only how the scripted sheet ends. The callback
// gets an empty string in each case, so success and cancel can be told apart only by the logged
// line.
TEST_F(ShareModulesPageTest, TheSystemSheetShowsTheItemsInOrderAndAnswersOnceItCloses) {
    const std::vector<uint8_t> png = picturePNG();
    const std::string content =
        json(Value::dictionary({{"url", "https://example.test/a?b=1"}, {"image", base64Lines(png)}, {"title", "Hi"}}));
    struct Case {
        ActivityViewController::Script script;
        const char* logged;
    };
    // The delayed case has to stay first. Notes are not cleared between rounds, and its check that
    // nothing has been answered yet would fail once an earlier case had left a note.
    const Case cases[] = {
        {{std::nullopt, false, 1}, "failed"},
        {{ActivityViewController::kActivityTypeMessage, true, 0}, "success"},
        // An activity the sheet leaves out cannot be chosen: it reads as a cancel.
        {{ActivityViewController::kActivityTypePrint, true, 0}, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ActivityViewController::setScript(c.script);
        // Clearing here makes the single sheet expected below the one this case showed.
        ActivityViewController::clearRecords();
        callModule("system-share", "shareWithCallback", {Value(content)}, "shared");
        // Only a delayed sheet is sure to be still up right after the call, so the presented
        // controller is checked just for that case.
        if (c.script.delay > 0) {
            auto shown = std::dynamic_pointer_cast<ActivityViewController>(host_->presentedViewController());
            ASSERT_TRUE(shown) << "the sheet is presented over the page's controller";
            EXPECT_TRUE(notesNamed("shared").empty()) << "no answer while the sheet is up";
        }
        // Notes pile up over the cases, so the wait looks for growth, not for a fixed count. The
        // count is taken after the call: the answer has to arrive while time is pumped, as one
        // delivered earlier would already be included and the wait would run out.
        const size_t before = notesNamed("shared").size();
        ASSERT_TRUE(pumpUntil([&] { return notesNamed("shared").size() > before; }, 5));
        EXPECT_EQ(notesNamed("shared").back(), "");
        EXPECT_EQ(lastSheetLine(), c.logged);
        EXPECT_FALSE(host_->presentedViewController());

        const std::vector<ActivityViewController::Sheet> sheets = ActivityViewController::sheets();
        ASSERT_EQ(sheets.size(), 1u);
        const auto& items = sheets[0].items;
        // The content names url, image and title in that order, yet the sheet must hold title,
        // picture and link: the order is the module's own. std::get throws if an item is of
        // another kind, which fails the test.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(std::get<std::string>(items[0]), "Hi");
        // The picture was sent as Base64 with line breaks, so finding it decoded at 4 by 3 also
        // shows that this module accepts them.
        const auto& picture = std::get<std::shared_ptr<const platform::Image>>(items[1]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), 4);
        EXPECT_EQ(picture->pixelHeight(), 3);
        EXPECT_EQ(std::get<platform::URL>(items[2]).absoluteString(), "https://example.test/a?b=1");
        // Compared as a vector, so the order of the exclusions counts as well. The print entry is
        // what turns the third case's choice into a cancel.
        EXPECT_EQ(sheets[0].excludedActivityTypes,
                  (std::vector<std::string>{ActivityViewController::kActivityTypePrint,
                                            ActivityViewController::kActivityTypeCopyToPasteboard,
                                            ActivityViewController::kActivityTypeAssignToContact,
                                            ActivityViewController::kActivityTypeSaveToCameraRoll}));
    }
    EXPECT_EQ(notesNamed("shared").size(), 3u) << "one answer per share";

    // share: shows the same sheet and answers nothing.
    ActivityViewController::clearRecords();
    // No callback is passed, so the sheet's record is the only evidence here. Time is advanced
    // first to let the presentation happen.
    callModule("system-share", "share", {Value(content)});
    advanceBy(1);
    EXPECT_EQ(ActivityViewController::sheets().size(), 1u);
}

// Unusable fields are dropped one by one, and a sheet appears only if something remains. With
// nothing left, the callback must still be answered, or a waiting page would hang.
TEST_F(ShareModulesPageTest, ASystemShareWithoutAUsableItemShowsNothingAndAnswersAtOnce) {
    struct Case {
        std::string content;
        // The items the sheet holds, as texts; empty: no sheet.
        std::vector<std::string> items;
    };
    // The rows fail in different ways: no fields, content that is no JSON, bytes that are no
    // picture, and a link with spaces beside a title that is a number. In the last row picture and
    // link drop out, and "T" is shared alone.
    const std::vector<Case> cases = {
        {"{}", {}},
        {"not json", {}},
        {json(Value::dictionary({{"image", platform::base64Encode(std::string("no picture"))}})), {}},
        {json(Value::dictionary({{"url", "no link at all"}, {"title", 5}})), {}},
        {json(Value::dictionary({{"title", "T"}, {"image", "aGVsbG8="}, {"url", "a b"}})), {"T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ActivityViewController::clearRecords();
        // Without this, the message logged by an earlier case would satisfy the check for a later
        // one.
        log_->clear();
        callModule("system-share", "shareWithCallback", {Value(c.content)}, "shared");
        std::vector<ActivityViewController::Sheet> sheets = ActivityViewController::sheets();
        // Nothing is pumped between the call and these checks, so they pass only if the module
        // answers within the call itself.
        if (c.items.empty()) {
            EXPECT_EQ(notesNamed("shared").size(), 1u) << "answered before any time passes";
            EXPECT_EQ(notesNamed("shared").back(), "");
            EXPECT_TRUE(sheets.empty());
            EXPECT_FALSE(host_->presentedViewController());
            EXPECT_TRUE(logged("system share: no title, picture or link to share"));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !ActivityViewController::sheets().empty(); }, 5));
            // Read again because the copy taken right after the call may date from before the
            // sheet was presented.
            sheets = ActivityViewController::sheets();
            ASSERT_EQ(sheets[0].items.size(), c.items.size());
            EXPECT_EQ(std::get<std::string>(sheets[0].items[0]), c.items[0]);
            // Waits for the answer before the notes are cleared, so it can't turn up late and be
            // counted elsewhere.
            ASSERT_TRUE(pumpUntil([&] { return notesNamed("shared").size() == 1; }, 5));
        }
        clearNotes();
    }
}

// Calls the module's static helpers directly, so no page or engine is set up. Names match by exact
// text: lower case, a leading space or a cut-off name all give -2.
TEST(UMSharePlatforms, NamesMapExactlyAndListsKeepTheirOrder) {
    const std::pair<const char*, int> names[] = {
        {"SMS", 13},   {"SINA", 0},          {"QZONE", 5},           {"QQ", 4},
        {"WEIXIN", 1}, {"WEIXIN_CIRCLE", 2}, {"WEIXIN_FAVORITE", 3}, {"sina", -2},
        {"", -2},      {" QQ", -2},          {"WEIXIN_", -2},
    };
    for (const auto& [name, number] : names) {
        EXPECT_EQ(VellUMShareModule::UMSocialPlatformTypeWithStr(name), number) << name;
    }
    // Lists are split at commas and pieces that match no name are left out. "QQ, WEIXIN" gives
    // only 4, since the second piece keeps its space; "QQ,,QQ" gives 4 twice, since the empty
    // piece falls out and duplicates stay.
    const std::pair<const char*, std::vector<int>> lists[] = {
        {"QQ,XX,WEIXIN", {4, 1}},
        {"WEIXIN_FAVORITE,SMS,SINA,QZONE", {3, 13, 0, 5}},
        {"QQ, WEIXIN", {4}},
        {"QQ,,QQ", {4, 4}},
        {"", {}},
        {"sina", {}},
    };
    for (const auto& [list, numbers] : lists) {
        EXPECT_EQ(VellUMShareModule::UMSocialPlatformTypesWithStrArr(list), numbers) << list;
    }
    // Pictures from Base64 that carries line breaks; none from bytes that are no picture.
    const std::vector<uint8_t> png = picturePNG();
    // This decoder accepts line breaks, unlike the one for the web page's thumbnail, which the
    // next test covers.
    auto picture = VellUMShareModule::Imagebase64ToImageWith(base64Lines(png));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 4);
    EXPECT_FALSE(VellUMShareModule::Imagebase64ToImageWith("aGVsbG8="));
}

// Follows each share in both directions: what the kit received, and what the page was told. The
// answer is JSON with a status and a message, and a failure's message ends with the text from the
// kit's error.
TEST_F(ShareModulesPageTest, ASocialShareGivesTheKitItsMessageAndAnswersTheOutcome) {
    const std::vector<uint8_t> png = picturePNG();
    const std::string strict = platform::base64Encode(png);
    // Builds the content for shareWeb, with only the thumbnail text left to vary.
    auto page = [&](const std::string& img64) {
        return json(Value::dictionary(
            {{"title", "Rates"}, {"content", "New rates"}, {"img64", img64}, {"url", "https://example.test/r"}}));
    };
    SocialShareKit::Script withResponse;
    withResponse.shareResponse = platform::SocialShareResponse{"ok", Value::dictionary({{"code", 0}})};
    // An error without a "message" entry must be answered with "(null)" after the failure prefix;
    // the next script has the entry, and its "denied" takes that place.
    SocialShareKit::Script failsSilently;
    failsSilently.shareError = platform::Error("wechat", 5);
    SocialShareKit::Script failsSaying;
    failsSaying.shareError = platform::Error("wechat", 6, Value::dictionary({{"message", "denied"}}));
    struct Case {
        const char* method;
        std::string content;
        const char* platformName;
        SocialShareKit::Script script;
        int platform;
        const char* status;
        const char* message;
        const char* logged;
    };
    // The "sina" row has an empty script and still fails: the module passes the unknown name on as
    // -2, and the refusal comes from the kit. That is why a share is recorded for this row too.
    const std::vector<Case> cases = {
        {"shareText", "hello", "WEIXIN", {}, 1, "success", "分享成功", "response data is (null)"},
        {"shareImg", base64Lines(png), "QQ", withResponse, 4, "success", "分享成功", "response message is ok"},
        {"shareWeb", page(strict), "SINA", {}, 0, "success", "分享成功", "response data is (null)"},
        // Base64 with line breaks is no strict Base64: the page is shared without a thumbnail.
        {"shareWeb", page(base64Lines(png)), "QZONE", {}, 5, "success", "分享成功", "response data is (null)"},
        {"shareText", "hello", "sina", {}, -2, "fail", "分享失败:unsupported platform", "Share fail with error"},
        {"shareText", "hello", "SMS", failsSilently, 13, "fail", "分享失败:(null)", "Share fail with error"},
        {"shareText", "hello", "SMS", failsSaying, 13, "fail", "分享失败:denied", "Share fail with error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " to " + c.platformName + ": " + c.message);
        SocialShareKit::setScript(c.script);
        SocialShareKit::clearRecords();
        log_->clear();
        const std::string answer = askModule("umeng-share", c.method, {Value(c.content), Value(c.platformName)});
        EXPECT_EQ(outcome(answer), std::make_pair(std::string(c.status), std::string(c.message))) << answer;
        EXPECT_TRUE(logged(c.logged));
        // Only the row scripted with a response object has original response data to log; the
        // other successes log "(null)" instead.
        if (c.script.shareResponse) {
            EXPECT_TRUE(logged("response originalResponse data is {")) << ::testing::PrintToString(logLines());
        }
        const std::vector<SocialShareKit::Share> shares = SocialShareKit::shares();
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0].platform, c.platform);
        EXPECT_TRUE(shares[0].hadPresenter);
        const platform::SocialMessage& message = shares[0].message;
        if (std::string(c.method) == "shareText") {
            EXPECT_EQ(message.text, "hello");
        } else if (std::string(c.method) == "shareImg") {
            // std::get throws if the message carries another kind of object, so this line also
            // checks that shareImg built an image message.
            const auto& image = std::get<platform::SocialImageObject>(message.shareObject);
            ASSERT_TRUE(image.shareImage);
            EXPECT_EQ(image.shareImage->pixelWidth(), 4);
        } else {
            const auto& web = std::get<platform::SocialWebPageObject>(message.shareObject);
            EXPECT_EQ(web.title, "Rates");
            EXPECT_EQ(web.descr, "New rates");
            EXPECT_EQ(web.webpageUrl, "https://example.test/r");
            // Platform 0 marks the row with strict Base64, whose thumbnail must be the same PNG
            // bytes that were encoded. The QZONE row gets an empty one and still succeeds. Another
            // shareWeb row for platform 0 would need a different marker.
            EXPECT_EQ(web.thumbImage, c.platform == 0 ? png : std::vector<uint8_t>{});
        }
    }
}

// The second share starts while the first is still open. If the module kept just one callback, the
// second would displace the first; the opposite outcomes also reveal answers that were swapped.
TEST_F(ShareModulesPageTest, SharesOpenAtTheSameTimeAnswerEachIntoItsOwnCallback) {
    SocialShareKit::Script slow;
    slow.shareDelay = 1;
    SocialShareKit::setScript(slow);
    callModule("umeng-share", "shareText", {Value("first"), Value("QQ")}, "first");
    advanceBy(0.2);
    callModule("umeng-share", "shareText", {Value("second"), Value("BOGUS")}, "second");
    // By now 1.7 seconds have passed in all. The first share was due at 1 and the second at 1.2 at
    // the latest, so both must have answered.
    advanceBy(1.5);
    ASSERT_EQ(notesNamed("first").size(), 1u);
    ASSERT_EQ(notesNamed("second").size(), 1u);
    EXPECT_EQ(outcome(notesNamed("first")[0]).first, "success");
    EXPECT_EQ(outcome(notesNamed("second")[0]).first, "fail");
}

// The menu offers the platforms parsed from the list, and the choice decides where the share goes.
// The callback hears about the share itself, not about the menu.
TEST_F(ShareModulesPageTest, TheMenuOffersTheListedPlatformsAndSharesToTheChoice) {
    struct Case {
        const char* method;
        std::string content;
        const char* list;
        std::optional<int> choice;
        std::vector<int> offered;
        // The platform shared to; none: nothing shared and nothing answered.
        std::optional<int> shared;
    };
    // In the first row "XX" is dropped, 4 and 1 are offered, and choosing 1 shares to WEIXIN. The
    // last row also chooses 1, but only 4 is on offer, so nothing may be shared.
    const std::vector<Case> cases = {
        {"shareTextShow", "hello", "QQ,XX,WEIXIN", 1, {4, 1}, 1},
        {"shareWebShow",
         json(Value::dictionary({{"title", "T"}, {"url", "https://example.test"}})),
         "SINA,SMS",
         13,
         {0, 13},
         13},
        // Closed without a choice, or a choice the menu did not offer: nothing.
        {"shareImgShow", base64Lines(picturePNG()), "QQ", std::nullopt, {4}, std::nullopt},
        {"shareTextShow", "hello", "QQ", 1, {4}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.list);
        SocialShareKit::Script script;
        script.menuChoice = c.choice;
        // Half a second keeps the menu open for the checks right after the call, and the
        // one-second advance below is enough to close it.
        script.menuDelay = 0.5;
        SocialShareKit::setScript(script);
        SocialShareKit::clearRecords();
        clearNotes();
        callModule("umeng-share", c.method, {Value(c.content), Value(c.list)}, "menu");
        EXPECT_TRUE(SocialShareKit::shared().isShowingMenu());
        ASSERT_EQ(SocialShareKit::menus().size(), 1u);
        EXPECT_EQ(SocialShareKit::menus()[0], c.offered);
        advanceBy(1);
        EXPECT_FALSE(SocialShareKit::shared().isShowingMenu());
        const std::vector<SocialShareKit::Share> shares = SocialShareKit::shares();
        if (c.shared) {
            ASSERT_EQ(shares.size(), 1u);
            EXPECT_EQ(shares[0].platform, *c.shared);
            ASSERT_EQ(notesNamed("menu").size(), 1u);
            EXPECT_EQ(outcome(notesNamed("menu")[0]).first, "success");
        } else {
            EXPECT_TRUE(shares.empty());
            // Closing the menu is no failure: the page gets no answer at all, so it can't count on
            // hearing back.
            EXPECT_TRUE(notesNamed("menu").empty());
        }
    }
    // The value comes from the last row, whose list is "QQ", so this line has to change along with
    // that row.
    EXPECT_EQ(SocialShareKit::shared().preDefinePlatforms(), std::vector<int>{4}) << "the last menu's list stays";
}

// An app delegate that notes the URLs it is handed.
class NotingDelegate : public platform::ApplicationDelegate {
public:
    bool openURL(platform::Application&, const platform::URL& url, const platform::Value&) override {
        urls.push_back(url.absoluteString());
        // Counted at the moment of delivery, because afterwards both sides have the URL and the
        // order can no longer be told. A 1 for the first URL means that the kit came first.
        kitHadThem.push_back(SocialShareKit::openedURLs().size());
        return true;
    }
    std::vector<std::string> urls;
    // How many URLs the kit had been handed when each reached the delegate.
    std::vector<size_t> kitHadThem;
};

// Built on the fixture without a page, as the test resets and starts the engine itself.
class ShareHandOffTest : public modtest::ModulesTest {};

TEST_F(ShareHandOffTest, AnIncomingURLReachesTheSharingKitThroughTheContainersHandOff) {
    SocialShareKit::Script script;
    // Only this scheme counts as the kit's own. Other URLs are still handed to it and recorded,
    // but it reports them as not handled.
    script.handledSchemes = {"wx1234"};
    SocialShareKit::setScript(script);
    // Start-up as a host runs it, with the framework's installer and no worker.
    ZEVEngine::resetForTesting();
    ZEVEngine::setWorkerFactoryForTesting([](std::shared_ptr<WorkerEnviron>) { return nullptr; });
    // Has to come before the environment is initialised, since the check that follows expects the
    // installer to have put the hand-off in place by then.
    ZEVEngine::addClassInstaller(&VellModules::install);
    ZEVEngine::initEnvironmentWithLogLevel(7, nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<VellShareKitHandOff>(ZEVSocialShareKit::shared()));
    // Installed again, the hand-off stays the one there.
    const std::shared_ptr<ZEVSocialShareKit> kit = ZEVSocialShareKit::shared();
    VellModules::install();
    // Compares pointers, so a second install that made a new hand-off of the same type would fail
    // here.
    EXPECT_EQ(ZEVSocialShareKit::shared(), kit);

    auto delegate = std::make_shared<NotingDelegate>();
    platform::Application::shared().setDelegate(delegate);
    EXPECT_TRUE(platform::Application::shared().openURLFromSystem(*platform::URL::make("wx1234://share?ok=1")));
    EXPECT_EQ(SocialShareKit::openedURLs(), std::vector<std::string>{"wx1234://share?ok=1"});
    EXPECT_EQ(delegate->urls, std::vector<std::string>{"wx1234://share?ok=1"}) << "then the app's own handler";
    EXPECT_EQ(delegate->kitHadThem, std::vector<size_t>{1}) << "the kit first";
    // The application's other entry point for URLs must reach the kit as well, whatever the
    // scheme.
    platform::Application::shared().handleOpenURLFromSystem(*platform::URL::make("other://x"));
    EXPECT_EQ(SocialShareKit::openedURLs().back(), "other://x");
    EXPECT_FALSE(kit->handleOpenURL(*platform::URL::make("other://y"))) << "not one of the kit's own";
    settle();
    // The engine is shared by the whole process, so the installer and worker factory set here must
    // not carry over into later tests.
    ZEVEngine::resetForTesting();
}

} // namespace
