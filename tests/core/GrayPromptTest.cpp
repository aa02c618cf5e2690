// The gray-release prompts: per command, the buttons shown and what each answer does (the worker's
// answer and when it is given, the environment written, the progress card, the process exit); the wait
// while another page is presented; the progress card's poll.
#include "core/gray/ZEVGrayFileDownLoadView.h"
#include "core/gray/ZEVGrayProcessor.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Timer.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressBar.h"
#include "tests/core/GrayTestSupport.h"
#include "tests/core/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace zevcoretest {
namespace {

using Strings = std::vector<std::string>;

// One row of the tables below, filled by position, so the order of the fields matters. The last
// two fields have defaults and a row may stop after percent: "cancel pressed" ends with an empty
// percent and so expects neither a card nor an exit.
struct GrayCase {
    const char* what;
    const char* json;       // the prompt, under the command's key
    // With null here check() presses nothing and compares answersAfter straight after
    // answersAtOnce, so both lists must then be the same.
    const char* press;      // the button pressed, or none
    bool shown;             // an alert appears
    Strings titles;         // its buttons in order
    Strings answersAtOnce;  // given before anything is pressed
    Strings answersAfter;   // all answers once the button was pressed
    std::string userChoice; // "worker_userchoice" at the end
    std::string percent;    // "worker_downloadpers" at the end
    bool card = false;      // the progress card is up
    bool exited = false;
};

// The fixture records what a prompt does instead of letting it act: answers go to answers_, exit
// codes to exits_, and environ_ holds what was written. All three add up over a test, so a test
// that runs several rows has to clear whatever the next row compares.
class GrayPromptTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        ZEVEngine::resetForTesting();
        root_ = showNavigation(ZEVRouter::sharedRouter());
        // handle() runs on the concurrent "GRAY" queue while the test body reads the list, so both
        // sides take mutex_.
        ZEVGrayProcessor::setAnswerForTesting([this](const std::string& choice) {
            std::lock_guard lock(mutex_);
            answers_.push_back(choice);
        });
        platform::Application::shared().setExitHandler([this](int status) { exits_.push_back(status); });
        environ_ = WorkerNewEnviron(nullptr);
        gray_ = platform::DispatchQueue::concurrent("GRAY");
    }
    void TearDown() override {
        // Running transitions are finished while the window and root are still there. The answer
        // hook captures this, so it is taken out before the fixture goes, and the base class is
        // torn down last.
        finishTransitions();
        ZEVGrayProcessor::setAnswerForTesting(nullptr);
        ZEVEngine::resetForTesting();
        StageTest::TearDown();
    }

    Strings answers() {
        // The list is copied under the lock, so callers compare their own copy without holding the
        // mutex.
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::shared_ptr<platform::AlertController> alert() const { return zevcoretest::presentedAlert(*root_); }
    std::shared_ptr<ZEVGrayFileDownLoadView> card() const { return zevcoretest::progressCard(*window_); }
    // Hands the event text to the processor on the "GRAY" queue, as the host event loop does.
    void deliver(const std::string& command, const std::string& prompt) {
        // The prompt is wrapped under its command: "GrayRelease" with {"buttons":[]} becomes
        // {"GrayRelease":{"buttons":[]}}, the shape handle() is given.
        platform::Value map = platform::Json::parse("{\"" + command + "\":" + prompt + "}");
        // A fatal check leaves only deliver(), not its caller; check() would go on and fail at its
        // own comparisons.
        ASSERT_TRUE(map.isDictionary()) << prompt;
        // The job holds its own share of the environment, so a later replacement of environ_
        // between rows does not pull it away from work still using the old one.
        gray_->async([command, map, environ = environ_] { ZEVGrayProcessor::handle(command, map, environ); });
        // The queued job has to run before there is a presentation to finish, hence this order.
        // Afterwards alert() gives the prompt in its settled state.
        settle();
        finishTransitions();
    }

    // Runs one row in time order: deliver, compare the answers given unasked, compare the buttons,
    // press, then compare the final state. It clears neither answers_, exits_ nor environ_ and
    // leaves a progress card up; that is left to the calling loop.
    void check(const std::string& command, const GrayCase& c) {
        SCOPED_TRACE(c.what);
        deliver(command, c.json);
        std::shared_ptr<platform::AlertController> shown = alert();
        ASSERT_EQ(shown != nullptr, c.shown);
        // Compared before the press, which separates an answer given by the prompt itself from one
        // given by a button. For "all cancel" the list is {"no"} here and {"no", "no"} after the
        // press.
        EXPECT_EQ(answers(), c.answersAtOnce);
        if (shown) {
            Strings titles;
            for (const auto& action : shown->actions()) {
                titles.push_back(action->title());
            }
            EXPECT_EQ(titles, c.titles);
            if (c.press) {
                // Buttons are found by their title, so press must be the text shown, including a
                // default one such as "取消" for a cancel without a value.
                ASSERT_TRUE(platform::pressAlertAction(c.press));
                settle();
                finishTransitions();
                EXPECT_FALSE(alert());
            }
        }
        EXPECT_EQ(answers(), c.answersAfter);
        EXPECT_EQ(environ_->GetEnv("worker_userchoice"), c.userChoice);
        EXPECT_EQ(environ_->GetEnv("worker_downloadpers"), c.percent);
        EXPECT_EQ(card() != nullptr, c.card);
        // The whole list is compared, so an exit must happen exactly once and with status 0; a
        // second one would give {0, 0} and fail.
        EXPECT_EQ(exits_, c.exited ? std::vector<int>{0} : std::vector<int>{});
        // A prompt nobody can press (no buttons) is closed before the next case.
        if (alert()) {
            // An alert left up would count as another presented page and make the next prompt
            // wait.
            root_->dismiss(false);
            finishTransitions();
        }
    }

    std::shared_ptr<platform::NavigationController> root_;
    std::shared_ptr<WorkerEnviron> environ_;
    std::shared_ptr<platform::DispatchQueue> gray_;
    std::mutex mutex_;
    Strings answers_;
    std::vector<int> exits_;
};

// The cancel button has no value on purpose: its title then comes from the default "取消", while ok
// shows its own "立即更新".
constexpr const char* kCancelThenOk =
    R"({"title":"新版本","content":"是否更新","buttons":[{"key":"cancel"},{"key":"ok","value":"立即更新"}]})";

TEST_F(GrayPromptTest, Offer) {
    // The rows pin down when "no" comes unasked: whenever a shown prompt ends up without an ok
    // button. A cancel button from the prompt then answers "no" again when pressed, but the close
    // button put in for absent buttons does not. With isAlert false the answer is "yes" and the
    // percent "0", yet no card appears.
    const GrayCase cases[] = {
        {"cancel without a title, then ok with one; ok pressed",
         kCancelThenOk,
         "立即更新",
         true,
         {"取消", "立即更新"},
         {},
         {"yes"},
         "yes",
         "0",
         true},
        {"cancel pressed", kCancelThenOk, "取消", true, {"取消", "立即更新"}, {}, {"no"}, "no", ""},
        {"isForce keeps only the first ok",
         R"({"isForce":true,"buttons":[{"key":"cancel"},{"key":"ok","value":"A"},{"key":"ok","value":"B"}]})",
         "A",
         true,
         {"A"},
         {},
         {"yes"},
         "yes",
         "0",
         true},
        {"all cancel: no at once",
         R"({"buttons":[{"key":"cancel","value":"以后"},{"key":"cancel","value":null}]})",
         "以后",
         true,
         {"以后", "取消"},
         {"no"},
         {"no", "no"},
         "no",
         ""},
        {"isAlert false: yes without any view",
         R"({"isAlert":false,"buttons":[{"key":"cancel"}]})",
         nullptr,
         false,
         {},
         {"yes"},
         {"yes"},
         "yes",
         "0"},
        {"buttons absent: one close-only button, no at once",
         R"({"title":"t"})",
         "取消",
         true,
         {"取消"},
         {"no"},
         {"no"},
         "no",
         ""},
        {"buttons null", R"({"buttons":null})", nullptr, true, {"取消"}, {"no"}, {"no"}, "no", ""},
        {"buttons empty: an alert without buttons, no at once",
         R"({"buttons":[]})",
         nullptr,
         true,
         {},
         {"no"},
         {"no"},
         "no",
         ""},
        {"unknown and missing keys are skipped; ok without a title",
         R"({"buttons":[{"key":"later","value":"x"},{"value":"y"},{"key":null},{"key":"ok"}]})",
         "确认",
         true,
         {"确认"},
         {},
         {"yes"},
         "yes",
         "0",
         true},
    };
    for (const GrayCase& c : cases) {
        check("GrayRelease", c);
        // Each case from a clean screen.
        if (auto up = card()) {
            // A pressed ok leaves a card in the window; without this the next row would find it
            // and fail its card check.
            up->hideDownLoadView();
        }
        // A new environment keeps the previous row's "yes" or "0" from being read as this row's
        // result.
        environ_ = WorkerNewEnviron(nullptr);
        // The lock lasts to the end of the loop body and is released before the next check(),
        // whose answers() locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        answers_.clear();
    }
}

TEST_F(GrayPromptTest, OfferTextsAndDefaults) {
    deliver("GrayRelease", kCancelThenOk);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "新版本");
    EXPECT_EQ(alert()->message(), "是否更新");
    // The first offer is closed before the second is delivered, since a prompt waits while
    // something else is presented. The second one has neither title nor content and so shows the
    // default texts.
    ASSERT_TRUE(platform::pressAlertAction("取消"));
    finishTransitions();
    deliver("GrayRelease", R"({"buttons":[{"key":"ok"}]})");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "标题");
    EXPECT_EQ(alert()->message(), "内容");
}

// This notice gives the worker no answer and writes no environment, so those columns stay empty in
// every row. Pressing ok exits, cancel only closes, and isForce overrides isAlert false, keeping
// just the first ok.
TEST_F(GrayPromptTest, ReadyNotice) {
    const GrayCase cases[] = {
        {"ok exits",
         R"({"buttons":[{"key":"cancel"},{"key":"ok","value":"重启"}]})",
         "重启",
         true,
         {"取消", "重启"},
         {},
         {},
         "",
         "",
         false,
         true},
        {"cancel only closes",
         R"({"buttons":[{"key":"cancel"},{"key":"ok"}]})",
         "取消",
         true,
         {"取消", "确认"},
         {},
         {},
         "",
         ""},
        {"isAlert false: nothing", R"({"isAlert":false,"buttons":[{"key":"ok"}]})", nullptr, false, {}, {}, {}, "", ""},
        {"isAlert false but forced: shown with the first ok only",
         R"({"isAlert":false,"isForce":true,"buttons":[{"key":"cancel"},{"key":"ok"},{"key":"ok","value":"x"}]})",
         "确认",
         true,
         {"确认"},
         {},
         {},
         "",
         "",
         false,
         true},
        {"buttons absent: close only", R"({})", "取消", true, {"取消"}, {}, {}, "", ""},
    };
    for (const GrayCase& c : cases) {
        check("GrayDownloadFinish", c);
        // Two rows exit. Without the clearing the second would see {0, 0}; answers_ and environ_
        // need none because no row adds to them.
        exits_.clear();
    }
}

// Unlike in the other two prompts, isForce removes no button here; it makes cancel exit after
// answering "no". A retry through ok behaves like an accepted offer, with "yes", percent "0" and a
// card.
TEST_F(GrayPromptTest, FailureNotice) {
    const GrayCase cases[] = {
        {"forced: cancel answers no and exits; every button kept",
         R"({"isForce":true,"buttons":[{"key":"cancel","value":"退出"},{"key":"ok","value":"重试"}]})",
         "退出",
         true,
         {"退出", "重试"},
         {},
         {"no"},
         "no",
         "",
         false,
         true},
        {"ok tries again with a new card",
         R"({"buttons":[{"key":"cancel"},{"key":"ok","value":"重试"}]})",
         "重试",
         true,
         {"取消", "重试"},
         {},
         {"yes"},
         "yes",
         "0",
         true},
        {"not forced: cancel answers no and stays",
         R"({"buttons":[{"key":"cancel"},{"key":"ok"}]})",
         "取消",
         true,
         {"取消", "确认"},
         {},
         {"no"},
         "no",
         ""},
        {"no ok: no at once",
         R"({"buttons":[{"key":"cancel"}]})",
         "取消",
         true,
         {"取消"},
         {"no"},
         {"no", "no"},
         "no",
         ""},
        {"isAlert false: no at once, no prompt", R"({"isAlert":false})", nullptr, false, {}, {"no"}, {"no"}, "no", ""},
        {"buttons absent: close only, no at once", R"({})", "取消", true, {"取消"}, {"no"}, {"no"}, "no", ""},
    };
    for (const GrayCase& c : cases) {
        check("GrayDownloadError", c);
        if (auto up = card()) {
            up->hideDownLoadView();
        }
        environ_ = WorkerNewEnviron(nullptr);
        // The forced row leaves a 0 in exits_, which the following rows would otherwise report as
        // their own exit.
        exits_.clear();
        std::lock_guard lock(mutex_);
        answers_.clear();
    }
}

TEST_F(GrayPromptTest, WaitsInTwoSecondStepsWhileAnotherPageIsPresented) {
    auto other = platform::AlertController::create("其他", "", platform::AlertController::Style::Alert);
    root_->present(other, false);
    finishTransitions();
    const double start = now();
    platform::Value map = platform::Json::parse(std::string("{\"GrayRelease\":") + kCancelThenOk + "}");
    gray_->async([map, environ = environ_] { ZEVGrayProcessor::handle("GrayRelease", map, environ); });
    // Seven seconds span the looks at 2, 4 and 6 s, none of which may put the prompt over the
    // other page. That page is an alert too, so alert() returns it and the condition has to rule
    // it out by identity.
    EXPECT_FALSE(pumpUntil([&] { return alert() && alert() != other; }, 7));
    EXPECT_EQ(root_->presentedViewController(), other);
    root_->dismiss(false);
    const double dismissed = now();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }, 5));
    EXPECT_EQ(alert()->title(), "新版本");
    // Shown at the first look after the dismissal: a whole number of 2 s steps after the start.
    double waited = now() - start;
    EXPECT_GT(now(), dismissed);
    // The dismissal falls between two looks, so the prompt is due within one step. Dismissed at
    // about 7 s, it appears at 8 s, and 8 / 2 = 4 is the whole number checked below.
    EXPECT_LE(now() - dismissed, 2.0 + 1e-9);
    EXPECT_NEAR(waited / 2.0, std::round(waited / 2.0), 1e-6);
}

TEST_F(GrayPromptTest, ProgressCardFollowsTheEnvironment) {
    ZEVGrayProcessor::showGrayFileDownloadProgress(environ_);
    std::shared_ptr<ZEVGrayFileDownLoadView> view = card();
    ASSERT_TRUE(view);
    const auto screen = platform::Screen::main().bounds();
    EXPECT_EQ(view->frame(), platform::Rect(0, 0, screen.width, screen.height));
    EXPECT_EQ(view->card()->frame(), platform::Rect(20, screen.height / 2 - 50, screen.width - 40, 100));
    EXPECT_EQ(view->label()->text(), "正在更新，请稍候...");
    EXPECT_EQ(view->downloadProgressBar()->frame(), platform::Rect((screen.width - 40) / 2 - 180, 80, 180, 20));
    EXPECT_EQ(view->downloadProgressBar()->progress(), 0);

    environ_->SetEnv("worker_downloadpers", "37");
    // The bar moves only when the timer polls, so one interval must pass before "37" shows as
    // 0.37.
    advanceBy(ZEVGrayFileDownLoadView::kPollSeconds);
    settle();
    EXPECT_DOUBLE_EQ(view->downloadProgressBar()->progress(), 0.37);
    EXPECT_TRUE(card());

    // Both values close the card but differ in the bar: "100" fills it to 1.0, while "-1" leaves
    // it at the last good value, 0.37.
    const struct {
        const char* percent;
        double progress;
    } ends[] = {{"100", 1.0}, {"-1", 0.37}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.percent);
        // Each end value gets an environment of its own, so the first card, which still polls
        // environ_, stays up at 37 for the last part of the test.
        std::shared_ptr<WorkerEnviron> environ = WorkerNewEnviron(nullptr);
        environ->SetEnv("worker_downloadpers", "37");
        ZEVGrayProcessor::showGrayFileDownloadProgress(environ);
        std::shared_ptr<ZEVGrayFileDownLoadView> shown;
        // The first card is still among the subviews and progressCard() returns the first match,
        // so the new one is searched for by leaving view out.
        for (const auto& sub : window_->subviews()) {
            if (auto v = std::dynamic_pointer_cast<ZEVGrayFileDownLoadView>(sub); v && v != view) {
                shown = v;
            }
        }
        ASSERT_TRUE(shown);
        advanceBy(ZEVGrayFileDownLoadView::kPollSeconds);
        settle();
        // The timer is held here because the view lets go of it when it closes; isValid() could
        // not be asked afterwards through shown->timer().
        std::shared_ptr<platform::Timer> timer = shown->timer();
        ASSERT_TRUE(timer);
        environ->SetEnv("worker_downloadpers", end.percent);
        advanceBy(ZEVGrayFileDownLoadView::kPollSeconds);
        settle();
        EXPECT_FALSE(shown->superview());
        EXPECT_FALSE(timer->isValid());
        EXPECT_FALSE(shown->timer());
        EXPECT_DOUBLE_EQ(shown->downloadProgressBar()->progress(), end.progress);
    }

    // A view that goes stops its timer.
    std::shared_ptr<platform::Timer> timer = view->timer();
    ASSERT_TRUE(timer && timer->isValid());
    view->removeFromSuperview();
    // The test's own reference is dropped as well, so nothing here keeps the view alive, while the
    // timer held above can still be asked whether it stopped.
    view.reset();
    EXPECT_FALSE(timer->isValid());
}

} // namespace
} // namespace zevcoretest
