// The "modal" module called from a Vue page on the real engine under virtual time: toast boxes over the
// page's window (text, size, placement, the shrink-and-fade and fade sequences, one box at a time) and
// the three dialogs as alert controllers pressed by title.
#include "engine/modules/modal/VLModalUIModule.h"
#include "engine/modules/modal/VLToastManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using platform::Value;

// Runs the module from a page's script and reads the results on the native side. Toasts are looked
// up among the subviews of window_ and in the record of the shared VLToastManager, while dialogs
// are looked up as the controller that host_ presents. Answers come back as notes: a call is given
// a name, and what its callback received is later read under that name as JSON text. Time moves
// when a test advances it, so lifetimes can be checked just before and just after their end. The
// toast record, the status bar orientation and the adaptive flag outlive a test, which is why
// TearDown puts them back.
class ModalModuleTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        openPage("h('div', { style: { width: '750px', height: '400px' } })");
    }
    void TearDown() override {
        // These three settings are process-wide. Left alone, a box still on record or a turned
        // status bar would change where and how the next test's toast appears. They are reset
        // before the base class takes the page down.
        VLToastManager::sharedManager().setToastingView(nullptr);
        platform::Application::shared().setStatusBarOrientation(1);
        VLUtility::setEnableAdaptiveLayout(false);
        EngineModulesPageTest::TearDown();
    }

    // The toast boxes in the window: views holding a label.
    std::vector<std::shared_ptr<platform::View>> boxes() const {
        std::vector<std::shared_ptr<platform::View>> found;
        for (const auto& view : window_->subviews()) {
            // The emptiness check has to come first, because front() on an empty list is
            // undefined. A view whose first child is some other kind of view is passed over.
            if (!view->subviews().empty() && std::dynamic_pointer_cast<platform::Label>(view->subviews().front())) {
                found.push_back(view);
            }
        }
        return found;
    }
    // The box needs at least one subview, which holds for whatever boxes() returned. For another
    // view the cast may give null.
    static std::shared_ptr<platform::Label> labelOf(const std::shared_ptr<platform::View>& box) {
        return std::dynamic_pointer_cast<platform::Label>(box->subviews().front());
    }
    void toast(Value options) { callModule("modal", "toast", {std::move(options)}); }

    // Null both when nothing is presented and when the presented controller is not an alert, so
    // callers test the result before using it.
    std::shared_ptr<platform::AlertController> shownAlert(const std::shared_ptr<platform::ViewController>& presenter) {
        return std::dynamic_pointer_cast<platform::AlertController>(presenter->presentedViewController());
    }
    std::vector<std::string> titles(const std::shared_ptr<platform::AlertController>& alert) {
        std::vector<std::string> list;
        for (const auto& action : alert->actions()) {
            list.push_back(action->title());
        }
        return list;
    }
    // Opens a dialog from the page, presses the button of that title and answers what the page was told.
    Value pressDialog(const std::string& method, Value options, const std::string& button,
                      std::vector<std::string>* shownTitles = nullptr, std::string* placeholder = nullptr) {
        // The counter is shared by the tests of this fixture and never reset, so a call gets a
        // name of its own ("dialog#1", "dialog#2" and so on). Answers to an earlier dialog
        // therefore cannot be counted as answers to this one.
        static int asked = 0;
        const std::string name = "dialog#" + std::to_string(++asked);
        callModule("modal", method, {std::move(options)}, name);
        auto alert = shownAlert(host_);
        // A fatal gtest assertion cannot be used in a function that returns a value, so the
        // failure is recorded and a nil value goes back to the caller.
        if (!alert) {
            ADD_FAILURE() << method << " showed no dialog";
            return Value();
        }
        // Both out parameters are optional and are filled before the button is pressed. Without a
        // text field the placeholder string keeps whatever the caller had in it.
        if (shownTitles) {
            *shownTitles = titles(alert);
        }
        if (placeholder && !alert->textFields().empty()) {
            *placeholder = alert->textFields().front()->placeholder;
        }
        EXPECT_TRUE(alert->press(alert->actionWithTitle(button)));
        // The answer reaches the page's script asynchronously, so the press is followed by a wait.
        // Once it is there, the count must be exactly one: a callback answered twice fails here.
        EXPECT_TRUE(pumpUntil([&] { return !notesNamed(name).empty(); }, 10)) << method << " was not answered";
        auto answers = notesNamed(name);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Value() : platform::Json::parse(answers.front());
    }
};

TEST_F(ModalModuleTest, ToastsShowTheirMessageInARoundedBoxOverTheWindow) {
    struct Case {
        const char* name;
        Value message;
        const char* shown; // nullptr: no toast
    };
    const Case cases[] = {
        {"text", Value("hello"), "hello"},
        {"number", Value(5), "5"},
        {"dictionary", Value::dictionary({}), nullptr},
        {"missing", Value(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No time passes between the cases, so the previous toast would still be on show. Without
        // this clearing, the "dictionary" case, which expects no box, would find the "5" box of
        // the case before it.
        VLToastManager::sharedManager().setToastingView(nullptr);
        for (const auto& box : boxes()) {
            box->removeFromSuperview();
        }
        Value options = Value::dictionary({});
        // A nil message leaves the key out altogether, which is what the "missing" case is about.
        if (!c.message.isNil()) {
            options.asDictionary()->setObject(c.message, "message");
        }
        toast(options);
        auto shown = boxes();
        if (!c.shown) {
            EXPECT_TRUE(shown.empty());
            // The remaining checks read the first box, and here there is none.
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        auto box = shown.front();
        auto label = labelOf(box);
        EXPECT_EQ(label->text(), c.shown);
        // The label sits 15 points in from the box's left and top edges. The width checks below
        // count the same 15 on both sides, hence their 30.
        EXPECT_EQ(label->frame().origin.x, 15);
        EXPECT_EQ(label->frame().origin.y, 15);
        EXPECT_EQ(label->numberOfLines(), 0u);
        EXPECT_EQ(box->layer()->cornerRadius(), 7);
        EXPECT_EQ(VLToastManager::sharedManager().toastingView(), box);
        // Portrait: centred on the window, whole points.
        EXPECT_NEAR(box->center().x, 187.5, 0.5);
        // Half a point is allowed because a box on whole points cannot always be centred exactly.
        // A box 100 wide centred at 187.5 would start at 137.5; starting at 137 instead puts its
        // centre at 187.
        EXPECT_NEAR(box->center().y, 406, 0.5);
        // Whole points (the bounds: the shrink already set the box's model transform).
        EXPECT_EQ(box->bounds().size.width, std::floor(box->bounds().size.width));
        // The box is the label plus 30, taken up to whole points. For a label 50.4 wide the sum is
        // 80.4, and the two bounds then accept 81 or 82.
        EXPECT_GE(box->bounds().size.width, label->frame().size.width + 30);
        EXPECT_LT(box->bounds().size.width, label->frame().size.width + 32);
    }
}

TEST_F(ModalModuleTest, ToastsStayForTheirDurationThenShrinkAndFadeOrOnlyFade) {
    struct Case {
        const char* name;
        Value options;
        // The stay plus the animation. The shrinking form takes 0.6 s beyond its duration (3 +
        // 0.6, or 2 + 0.6 for the text "2"), and the fade form takes its own animationTime (1 +
        // 0.5).
        double removedAfter; // seconds after the call
        bool shrinks;
    };
    const Case cases[] = {
        {"missing duration: 3 s", Value::dictionary({{"message", "a"}}), 3.6, true},
        {"duration 0: 3 s", Value::dictionary({{"message", "a"}, {"duration", 0}}), 3.6, true},
        {"negative duration: 3 s", Value::dictionary({{"message", "a"}, {"duration", -1}}), 3.6, true},
        {"text duration", Value::dictionary({{"message", "a"}, {"duration", "2"}}), 2.6, true},
        {"fade form", Value::dictionary({{"message", "a"}, {"duration", 1}, {"animationTime", 0.5}}), 1.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toast(c.options);
        auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        auto box = shown.front();
        // Stops 0.1 s before the expected end, for instance at 3.5 s for a 3.6 s toast. The later
        // step of 0.2 s lands 0.1 s after it, at 3.7 s.
        advanceBy(c.removedAfter - 0.1);
        EXPECT_EQ(box->superview(), window_) << "gone too early";
        // Holds in both directions: a shrinking toast has its scale at 0.8 by now, and a fading
        // one must not.
        EXPECT_EQ(std::abs(box->transform().a - 0.8) < 1e-9, c.shrinks);
        advanceBy(0.2);
        EXPECT_EQ(box->superview(), nullptr) << "still shown";
        // The record is cleared together with the box, so the next case starts from an empty
        // window without any cleaning up.
        EXPECT_EQ(VLToastManager::sharedManager().toastingView(), nullptr);
    }
}

TEST_F(ModalModuleTest, ASecondToastReplacesTheFirstAtOnceAndKeepsItsRecord) {
    // This toast would end by itself at 1.6 s (1 + 0.6). The second one comes at 0.5 s and lasts
    // beyond 5.5 s, so at 2.5 s, where the test ends, the first sequence is over and the second is
    // still running.
    toast(Value::dictionary({{"message", "first"}, {"duration", 1}}));
    auto first = boxes().front();
    advanceBy(0.5);
    toast(Value::dictionary({{"message", "second"}, {"duration", 5}}));
    // No time has passed since the second call, so the old box must go within that call and not
    // through its own animation.
    EXPECT_EQ(first->superview(), nullptr);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    auto second = shown.front();
    EXPECT_EQ(labelOf(second)->text(), "second");
    // The first box's own sequence ends meanwhile and leaves the second's record alone.
    advanceBy(2);
    EXPECT_EQ(VLToastManager::sharedManager().toastingView(), second);
    EXPECT_EQ(second->superview(), window_);
}

TEST_F(ModalModuleTest, LongMessagesWrapWithinTheWidthLimit) {
    const std::string text(40, 'w');
    const std::string words =
        "many words " + std::string("that wrap over several lines of the toast box ") + "until the width runs out";
    struct Case {
        const char* name;
        Value options;
        // The limit applies to the label. The box may be wider by its margins: 261 for a limit of
        // 230 and 151 for 120, counting one point for rounding.
        double limit;
    };
    const Case cases[] = {
        {"default 230", Value::dictionary({{"message", words}}), 230},
        {"given 120", Value::dictionary({{"message", words}, {"maxWidth", 120}}), 120},
        {"zero keeps 230", Value::dictionary({{"message", words}, {"maxWidth", 0}}), 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toast(c.options);
        // Earlier toasts are not cleared here. The new box is the last one added to the window, so
        // it is taken from the back.
        auto box = boxes().back();
        auto label = labelOf(box);
        EXPECT_LE(label->frame().size.width, c.limit);
        // Wrapped lines should nearly fill the limit. With 120 the label must be wider than 80 and
        // at most 120, so a maxWidth that was ignored would show up in the check above.
        EXPECT_GT(label->frame().size.width, c.limit - 40);
        EXPECT_GT(label->frame().size.height, 40) << "not wrapped";
        EXPECT_LE(box->bounds().size.width, c.limit + 30 + 1);
        EXPECT_GE(box->bounds().size.width, label->frame().size.width + 30);
    }
}

TEST_F(ModalModuleTest, ToastsFollowTheStatusBarOrAdaptiveLayout) {
    struct Case {
        const char* name;
        int orientation;
        bool adaptive;
        double angle;
        platform::Point centre;
    };
    const Case cases[] = {
        {"upside down", 2, false, std::numbers::pi, {187.5, 406}},
        {"landscape right", 3, false, std::numbers::pi / 2, {187.5, 406}},
        {"landscape left", 4, false, -std::numbers::pi / 2, {187.5, 406}},
        {"unknown", 0, false, 0, {0, 0}},
        {"adaptive", 3, true, 0, {187.5, 406}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written in each case, so nothing carries over from the one before, and
        // they must be in place before the toast is asked for.
        platform::Application::shared().setStatusBarOrientation(c.orientation);
        VLUtility::setEnableAdaptiveLayout(c.adaptive);
        toast(Value::dictionary({{"message", "turned"}}));
        auto box = VLToastManager::sharedManager().toastingView();
        ASSERT_TRUE(box);
        // The angle is read back from the matrix. A uniform scale multiplies a and b alike and
        // leaves atan2 unchanged, so the 0.8 shrink does not disturb it: a quarter turn has a = 0
        // and b = 0.8, which still gives pi / 2.
        EXPECT_NEAR(std::atan2(box->transform().b, box->transform().a), c.angle, 1e-9);
        EXPECT_NEAR(box->center().x, c.centre.x, 1);
        EXPECT_NEAR(box->center().y, c.centre.y, 1);
    }
}

TEST_F(ModalModuleTest, DialogsShowTheirButtonsAndAnswerThePressedOne) {
    std::vector<std::string> shown;
    std::string placeholder;
    // A confirm answers the title of the pressed button, which is also why a custom okTitle leaves
    // the answer of its Cancel button as it was.
    EXPECT_EQ(pressDialog("confirm", Value::dictionary({{"message", "sure?"}}), "OK", &shown), Value("OK"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(pressDialog("confirm", Value::dictionary({{"message", "sure?"}, {"okTitle", "Yes"}}), "Cancel"),
              Value("Cancel"));

    // The "default" option becomes the field's placeholder and not its text, so a prompt nobody
    // typed into answers with empty data.
    EXPECT_EQ(pressDialog("prompt", Value::dictionary({{"message", "who?"}, {"default", "name"}}), "OK", &shown,
                          &placeholder),
              Value::dictionary({{"result", "OK"}, {"data", ""}}));
    EXPECT_EQ(placeholder, "name");
    EXPECT_EQ(shown, (std::vector<std::string>{"Cancel", "OK"}));

    // An alert has a single button and answers an empty string, whatever title that button
    // carries.
    EXPECT_EQ(pressDialog("alert", Value::dictionary({{"message", "hi"}, {"okTitle", "Fine"}}), "Fine", &shown),
              Value(""));
    EXPECT_EQ(shown, std::vector<std::string>{"Fine"});
    // A title made of nothing but spaces counts as none, and the button falls back to "OK".
    pressDialog("alert", Value::dictionary({{"message", "hi"}, {"okTitle", "   "}}), "OK", &shown);
    EXPECT_EQ(shown, std::vector<std::string>{"OK"});

    EXPECT_EQ(askModule("modal", "alert", {Value::dictionary({{"okTitle", "x"}})}),
              Value("Error: message should be passed correctly."));
    // The refused alert put nothing on screen, and the dialogs pressed before it are gone as well.
    EXPECT_EQ(host_->presentedViewController(), nullptr);
}

TEST_F(ModalModuleTest, APromptAnswersWhatWasTyped) {
    callModule("modal", "prompt", {Value::dictionary({{"message", "who?"}})}, "typed");
    auto alert = shownAlert(host_);
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->textFields().size(), 1u);
    // The text is set on the field directly, without key events. The button pressed next is
    // Cancel, which shows that cancelling still hands the typed text to the page.
    alert->textFields().front()->text = "Ada";
    ASSERT_TRUE(alert->press(alert->actionWithTitle("Cancel")));
    ASSERT_TRUE(pumpUntil([&] { return !notesNamed("typed").empty(); }, 10));
    EXPECT_EQ(platform::Json::parse(notesNamed("typed").front()),
              Value::dictionary({{"result", "Cancel"}, {"data", "Ada"}}));
}

TEST_F(ModalModuleTest, WithoutAPageControllerTheWindowsRootPresentsOrTheDialogFails) {
    instance_->setViewController(nullptr);
    callModule("modal", "alert", {Value::dictionary({{"message", "hi"}})}, "rooted");
    EXPECT_TRUE(logged("Unable to find view controller for instance. Use Application root vc to show "
                       "AlertViewController."));
    // With the instance's controller taken away, the alert has to be looked for on the window's
    // root controller.
    auto alert = shownAlert(window_->rootViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->press(alert->actionWithTitle("OK")));
    ASSERT_TRUE(pumpUntil([&] { return !notesNamed("rooted").empty(); }, 10));

    // A key window without a root controller: nobody can show it, and the page hears so.
    auto bare = platform::Window::create(platform::Rect(0, 0, 375, 812));
    // Becoming the key window is what makes this bare window the one the module turns to; window_
    // still has a root controller and would otherwise present the dialog.
    bare->makeKeyAndVisible();
    EXPECT_EQ(askModule("modal", "confirm", {Value::dictionary({{"message", "hi"}})}),
              Value("Error: no view controller to show the dialog."));
    // Key status goes back to window_ before the bare window leaves scope.
    window_->makeKeyAndVisible();
}

} // namespace
