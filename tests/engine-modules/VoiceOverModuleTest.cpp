// The module "voice-over" with the scripted screen reader under virtual time: reads announced after their
// delay and answered when the announcement of their text ends, the refusals, the reader's state asked
// synchronously, and the status-change module event reaching only the pages that listen for it.
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/View.h"
#include "tests/support/engine-modules/ModuleCallTest.h"

#include <gtest/gtest.h>

namespace {

using platform::Accessibility;
using platform::Value;

// Two fixtures drive the module against a screen reader whose state is static: running or not,
// when announcements end, and the list of posts. The first uses bare pages: a read becomes an
// Announcement post, and a finish notification carrying the same text brings the callback's
// answer. The second renders a real page, because moving the focus needs a component with a view.
// That static state outlives a test, so both fixtures reset it before and after.
class VoiceOverModuleTest : public emtest::ModuleCallTest {
protected:
    void SetUp() override {
        ModuleCallTest::SetUp();
        Accessibility::resetForTesting();
        VLModuleFactory::registerModule("voice-over", "VLVoiceOverModule");
        Accessibility::setVoiceOverRunning(true);
        // With no end set, announcements do not finish by themselves, and a test decides when they
        // do through finish(). A test that wants a timed end sets one.
        Accessibility::setAnnouncementEnd(std::nullopt);
    }
    void TearDown() override {
        // The page side is torn down first, and the reader is reset last, after whatever that
        // teardown may have done to it.
        ModuleCallTest::TearDown();
        Accessibility::resetForTesting();
    }
    // Invokes without settling, so several reads can be queued before any of them is announced.
    // Callers settle or advance the clock themselves.
    void read(const Value& options, const std::string& callbackId) {
        VLModuleMethod("voice-over", "read", Value::array({options, callbackId}), Value::dictionary(), pageA_).invoke();
    }
    std::vector<std::string> announced() const {
        std::vector<std::string> texts;
        // The list also holds other kinds of post, such as LayoutChanged from a focus move, so
        // those are filtered out here.
        for (const auto& post : Accessibility::posts()) {
            if (post.notification == Accessibility::Notification::Announcement) {
                texts.push_back(post.argument.stringValue());
            }
        }
        return texts;
    }
    // Plays the system's part at the end of an announcement. The text is the sole link back to the
    // waiting reads, and spoken becomes the "success" of their answers.
    void finish(const std::string& text, bool spoken = true) {
        platform::NotificationCenter::defaultCenter().post(
            Accessibility::kAnnouncementDidFinishNotification, Value(),
            Value::dictionary({{Accessibility::kAnnouncementKeyStringValue, text},
                               {Accessibility::kAnnouncementKeyWasSuccessful, spoken}}));
    }
    std::string answer(const std::string& id, const Value& params) const {
        return pageA_->instanceId() + ":" + id + " " + params.stringValue();
    }
};

TEST_F(VoiceOverModuleTest, ReadIsAnnouncedAfterItsDelayAndAnsweredWhenItEnds) {
    Accessibility::setAnnouncementEnd(2.0);
    // The value is a number on purpose: it is announced, and later answered, as the string "42".
    read(Value::dictionary({{"value", 42}}), "n");
    settle();
    const double start = now();
    advanceBy(0.49);
    EXPECT_TRUE(announced().empty()) << "the default delay is half a second";
    // 0.49 + 0.02 = 0.51 s, just past the half-second delay.
    advanceBy(0.02);
    EXPECT_EQ(announced(), std::vector<std::string>{"42"});
    EXPECT_TRUE(answered().empty()) << "answered only when the announcement ends";
    // The announcement began at 0.5 s and lasts 2 s, so it ends at 2.5 s, within the 2.51 s
    // reached here.
    advanceBy(2.0);
    EXPECT_NEAR(now() - start, 2.51, 1e-6);
    EXPECT_EQ(answered(),
              std::vector<std::string>{answer("n", Value::dictionary({{"success", true}, {"value", "42"}}))});

    // Without this the earlier "42" would still be in the list compared below.
    Accessibility::clearPosts();
    read(Value::dictionary({{"value", "hi"}, {"delay", 0}}), "now");
    // Settling is enough for a delay of 0: the text is announced without virtual time moving on.
    settle();
    EXPECT_EQ(announced(), std::vector<std::string>{"hi"});
}

TEST_F(VoiceOverModuleTest, RefusedReadsAnswerAtOnceOrOnlyLog) {
    struct Case {
        const char* name;
        bool readerOn;
        Value options;
        // Present when the refusal is answered to the callback; std::nullopt when it is merely
        // logged, as with options that are not a dictionary.
        std::optional<std::string> refusal; // none: nothing answered
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"reader off", false, Value::dictionary({{"value", "hi"}}), "please check the voice status",
         "please check the voice status"},
        {"no value", true, Value::dictionary(), "you didn't specify any value to read",
         "you didn't specify any value to read"},
        {"not a dictionary", true, Value("hi"), std::nullopt, "first param must be json type"},
    };
    for (const auto& c : cases) {
        Accessibility::setVoiceOverRunning(c.readerOn);
        forget();
        // The log is emptied per case, so a line written by an earlier refusal cannot satisfy this
        // case's check.
        log_->clear();
        read(c.options, "r");
        settle();
        if (c.refusal) {
            EXPECT_EQ(onlyAnswer(), Value::dictionary({{"success", 0}, {"errorDesc", *c.refusal}})) << c.name;
        } else {
            EXPECT_TRUE(answered().empty()) << c.name;
        }
        EXPECT_TRUE(logged(c.logged)) << c.name;
        EXPECT_TRUE(announced().empty()) << c.name;
    }
}

TEST_F(VoiceOverModuleTest, ReadsOfOneTextShareTheFirstEnd) {
    // Two reads of one text wait side by side, as the second does not replace the first.
    read(Value::dictionary({{"value", "same"}, {"delay", 0}}), "first");
    read(Value::dictionary({{"value", "same"}, {"delay", 0}}), "second");
    settle();
    finish("other");
    EXPECT_TRUE(answered().empty()) << "another text's end answers nothing";
    // An unsuccessful end still answers both reads, in the order they were made, with "success"
    // false.
    finish("same", false);
    const Value notSpoken = Value::dictionary({{"success", false}, {"value", "same"}});
    EXPECT_EQ(answered(), (std::vector<std::string>{answer("first", notSpoken), answer("second", notSpoken)}));

    forget();
    read(Value::dictionary({{"value", "same"}, {"delay", 0}}), "third");
    settle();
    // The earlier end of "same" was spent on the first two reads. A new read of that text has to
    // wait for an end of its own.
    EXPECT_TRUE(answered().empty());
    finish("same");
    EXPECT_EQ(answered(),
              std::vector<std::string>{answer("third", Value::dictionary({{"success", true}, {"value", "same"}}))});
}

TEST_F(VoiceOverModuleTest, StatusChangesReachOnlyListeningPages) {
    EXPECT_EQ(callSync(pageA_, "voice-over", "isVoiceOverOn"), Value(true));
    call(pageA_, "voice-over", "addEventListener", {"VLVoiceOverStatusChanged", "status"});
    // Page B has its module object (it asked the state) but no listener.
    EXPECT_EQ(callSync(pageB_, "voice-over", "isVoiceOverOn"), Value(true));
    // Drops what the calls so far have answered, so the two status changes below are counted from
    // zero.
    forget();
    Accessibility::setVoiceOverRunning(false);
    // Each change is settled before the next, so both the "off" and the "on" event are delivered,
    // in that order.
    settle();
    EXPECT_EQ(callSync(pageA_, "voice-over", "isVoiceOverOn"), Value(false));
    Accessibility::setVoiceOverRunning(true);
    settle();
    const auto answers = answered();
    ASSERT_EQ(answers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Searching backwards from position 0 succeeds there or not at all, which makes this a
        // starts-with test: the answer must come from page A's "status" callback, not page B's.
        EXPECT_EQ(answers[i].rfind(pageA_->instanceId() + ":status", 0), 0u) << answers[i];
        EXPECT_NE(answers[i].find(i == 0 ? "status = off;" : "status = on;"), std::string::npos) << answers[i];
    }
}

TEST_F(VoiceOverModuleTest, FocusToAnUnknownElementPostsNothing) {
    call(pageA_, "voice-over", "focusToElement", {"no-such-ref"});
    settle();
    // An unknown ref must not fall back to a post without a target, so the list stays empty.
    EXPECT_TRUE(Accessibility::posts().empty());
}

} // namespace

namespace {

// Builds a page with a 750 by 1624 body and one child, "target", and waits until its root view is
// in a window. Without that, the element could have no view to focus.
class VoiceOverPageTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        platform::Accessibility::resetForTesting();
        openBarePage();
        callModule("dom", "createBody",
                   {Value::dictionary({{"ref", "_root"},
                                       {"type", "div"},
                                       {"style", Value::dictionary({{"width", 750}, {"height", 1624}})}})});
        callModule(
            "dom", "addElement",
            {"_root",
             Value::dictionary(
                 {{"ref", "target"}, {"type", "div"}, {"style", Value::dictionary({{"width", 300}, {"height", 100}})}}),
             -1});
        callModule("dom", "createFinish", {});
        // Rendering is finished off this call, so the wait polls for a window for up to 30 and
        // fails the setup if none appears.
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30));
        flushPage();
    }
    void TearDown() override {
        EngineModulesPageTest::TearDown();
        platform::Accessibility::resetForTesting();
    }
};

TEST_F(VoiceOverPageTest, FocusMovesTheReaderToTheElementsView) {
    std::shared_ptr<platform::View> view;
    // Components are looked up on the component thread. The call is synchronous, so view, captured
    // by reference, is filled in before it is checked below.
    VLPerformBlockSyncOnComponentThread([&] {
        if (auto target = instance_->componentForRef("target")) {
            view = target->view();
        }
    });
    ASSERT_TRUE(view);
    // Posts made while the page was being rendered are dropped, so the single post counted below
    // can come from the focus call.
    platform::Accessibility::clearPosts();
    callModule("voice-over", "focusToElement", {"target"});
    ASSERT_TRUE(pumpUntil([] { return !platform::Accessibility::posts().empty(); }, 5));
    const auto posts = platform::Accessibility::posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].notification, platform::Accessibility::Notification::LayoutChanged);
    // The post must carry the very view object taken from the component, not just one of the same
    // size or ref.
    EXPECT_EQ(posts[0].argument.asHandle<platform::View>(), view);
}

} // namespace
