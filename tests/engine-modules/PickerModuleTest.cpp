// The module "picker" under virtual time on a plain page: the item wheel with its rows, selection and
// answers, the bar's items, the style options a page's picks share, the slides and their accessibility
// posts, the dimmed background's tap, and the date and time pickers with their values and limits.
#include "engine/modules/picker/VLPickerModule.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/BarButtonItems.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-modules/ModuleCallTest.h"

#include <gtest/gtest.h>

namespace {

using platform::Accessibility;
using platform::Value;

// Drives the picker through page calls on a clock the tests move themselves, then checks the views
// in the window and the answers the page got. A test opens the panel with open, or with call when
// it must look inside the slide, acts on the wheel, date picker or background, and closes with
// press, a tap or hide. Slides take time, so a closed panel can be checked only after settling and
// moving the clock past the slide. Accessibility posts, the system version and the module registry
// are shared by the whole process. The page-based fixture further down waits on real conditions
// instead.
class PickerModuleTest : public emtest::ModuleCallTest {
protected:
    // The base comes first because it provides pageA_, and the module must be registered before
    // the first call names it. The accessibility posts are static, so an earlier test's posts
    // would spoil the counts here.
    void SetUp() override {
        ModuleCallTest::SetUp();
        Accessibility::resetForTesting();
        VLModuleFactory::registerModule("picker", "VLPickerModule");
    }
    // Resetting after the base also drops whatever is posted while the page is being taken down.
    void TearDown() override {
        ModuleCallTest::TearDown();
        Accessibility::resetForTesting();
    }
    // Finds the page's own instance through the class registered under "picker". The cast gives
    // null when the page has no such instance. pageA_ must still be set, so a test that ends the
    // page takes what it needs beforehand.
    std::shared_ptr<VLPickerModule> module() const {
        return std::dynamic_pointer_cast<VLPickerModule>(
            pageA_->moduleForClass(VLModuleFactory::classWithModuleName("picker")));
    }
    // Opens a picker and lets its slide end.
    void open(const std::string& method, const Value& options, const std::string& callbackId) {
        call(pageA_, "picker", method, {options, callbackId});
        // The extra 0.01 s puts the clock past the slide's end instead of exactly on it.
        advanceBy(VLPickerModule::kSlideDuration + 0.01);
    }
    // The panel counts as shown while its background hangs directly from the window, which
    // includes both slides. A missing module or background gives false, so this can be asked
    // before the first pick.
    bool panelShown() const {
        auto picker = module();
        return picker && picker->backgroundView() && picker->backgroundView()->superview() == window_;
    }
    // Presses a bar item of the panel by its title and lets the slide end.
    bool press(const std::string& title) {
        // The module must exist here. "Done" and "Cancel" also find the system items, which are
        // given no title of their own.
        const bool pressed = platform::pressBarButtonItem(module()->pickerView(), title);
        // Settling before the clock moves lets the press take effect, so the closing slide has
        // started when its time is added.
        settle();
        advanceBy(VLPickerModule::kSlideDuration + 0.01);
        return pressed;
    }
    // Builds the text one entry of answered() must have: instance id, colon, callback id, a space,
    // then the parameters as a string.
    std::string answer(const std::string& id, const Value& params) const {
        return pageA_->instanceId() + ":" + id + " " + params.stringValue();
    }
    static std::string rowText(const std::shared_ptr<platform::View>& view) {
        auto label = std::dynamic_pointer_cast<platform::Label>(view);
        // The marker text keeps a row without a label apart from a label whose text is empty.
        return label ? label->text() : "(no label)";
    }
};

TEST_F(PickerModuleTest, ItemsAreShownWithTheirSelectionAndConfirmedByIndex) {
    struct Case {
        const char* name;
        Value options;
        std::vector<std::string> rows;
        // Serves twice: as the row the wheel must stand on after opening and as the "data" that
        // Done must answer.
        int64_t selected;
    };
    // An index outside the list falls back to row 0, not to the nearest row: 7 of three items and
    // -1 both select 0. The number 2.7 is shown as "2", so it is cut and not rounded.
    const std::vector<Case> cases = {
        {"index within", Value::dictionary({{"items", Value::array({"a", 2, "c"})}, {"index", 1}}), {"a", "2", "c"}, 1},
        {"index past the end",
         Value::dictionary({{"items", Value::array({"a", "b", "c"})}, {"index", 7}}),
         {"a", "b", "c"},
         0},
        {"negative index", Value::dictionary({{"items", Value::array({"a", "b"})}, {"index", -1}}), {"a", "b"}, 0},
        {"no index, a fraction shown as its integer",
         Value::dictionary({{"items", Value::array({2.7, "x"})}}),
         {"2", "x"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answers are compared as a whole list below, so those of the case before must go
        // first.
        forget();
        open("pick", c.options, "p");
        ASSERT_TRUE(panelShown());
        auto picker = module();
        auto wheel = picker->picker();
        // Fatal on a mismatch, because the loop below would otherwise ask the module for rows it
        // may not have.
        ASSERT_EQ(wheel->numberOfRowsInComponent(0), c.rows.size());
        EXPECT_EQ(wheel->selectedRow(0), c.selected);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(picker->pickerViewTitleForRow(*wheel, row, 0), c.rows[row]);
        }
        // The titles above come from the module directly; this reads the view the wheel really
        // holds for the selected row.
        EXPECT_EQ(rowText(wheel->viewForRow(c.selected, 0)), c.rows[static_cast<size_t>(c.selected)]);
        const auto screen = platform::Screen::main().bounds();
        // At rest the panel's lower edge lies on the screen's lower edge, so its top is the screen
        // height less the panel height.
        EXPECT_EQ(picker->pickerView()->frame().origin.y, screen.height - VLPickerModule::kPanelHeight);
        EXPECT_EQ(wheel->frame().size.height, VLPickerModule::kWheelHeight);

        EXPECT_TRUE(press("Done"));
        // The answer carries the row's index and not its text: in the first case the row reads "2"
        // but the data is 1.
        EXPECT_EQ(answered(), std::vector<std::string>{
                                  answer("p", Value::dictionary({{"result", "success"}, {"data", c.selected}}))});
        EXPECT_FALSE(panelShown());
    }

    // A turn of the wheel makes the index; cancel answers "cancel".
    forget();
    open("pick", Value::dictionary({{"items", Value::array({"a", "b", "c"})}}), "t");
    // No index was given, so the wheel starts at row 0 and this turn brings it to row 2.
    module()->picker()->turn(0, 2);
    settle();
    EXPECT_TRUE(press("Done"));
    EXPECT_EQ(answered(),
              std::vector<std::string>{answer("t", Value::dictionary({{"result", "success"}, {"data", 2}}))});
    forget();
    open("pick", Value::dictionary({{"items", Value::array({"a"})}}), "c");
    EXPECT_TRUE(press("Cancel"));
    // A cancel answer has no "data" entry at all.
    EXPECT_EQ(answered(), std::vector<std::string>{answer("c", Value::dictionary({{"result", "cancel"}}))});
}

TEST_F(PickerModuleTest, BadItemsAnswerErrorAtOnceAndShowNothing) {
    // One bad item spoils the whole list, even beside the good "a", and an empty list is an error
    // instead of an empty wheel.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"an item that is no text or number",
         Value::dictionary({{"items", Value::array({"a", Value::dictionary({{"x", 1}})})}})},
        {"no items", Value::dictionary({{"items", Value::array()}})},
        {"items that are no list", Value::dictionary({{"items", "abc"}})},
    };
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        forget();
        // Uses call and not open: the answer must be there without any time passing.
        call(pageA_, "picker", "pick", {options, "e"});
        EXPECT_EQ(answered(), std::vector<std::string>{answer("e", Value::dictionary({{"result", "error"}}))});
        EXPECT_FALSE(panelShown());
        // No callback was kept: nothing answers later.
        module()->done();
        settle();
        // Still the one error answer: calling done directly found no callback to answer.
        EXPECT_EQ(answered().size(), 1u);
    }
}

TEST_F(PickerModuleTest, StyleOptionsStayForThePagesLaterPicks) {
    const auto items = Value::array({"a", "b"});
    // Uses call so that the clock stays at the moment of the pick; the selection colour's delay is
    // measured from here.
    call(pageA_, "picker", "pick",
         {Value::dictionary({{"items", items},
                             {"title", "Choose"},
                             {"confirmTitle", "OK"},
                             {"cancelTitle", "Back"},
                             {"confirmTitleColor", "#ff0000"},
                             {"titleBackgroundColor", "#00ff00"},
                             {"textColor", "#0000ff"},
                             {"selectionColor", "#ffff00"},
                             {"height", 300}}),
          "1"});
    auto picker = module();
    // The title is a label among the toolbar's subviews and not one of its bar items. The lambda
    // reads it anew on each use, so it also serves after the second pick.
    auto findTitle = [&] {
        for (const auto& view : picker->toolbar()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<platform::Label>(view)) {
                return label->text();
            }
        }
        return std::string("(no title)");
    };
    EXPECT_EQ(findTitle(), "Choose");
    const auto& barItems = picker->toolbar()->items();
    // Fatal because the checks below index into the list. Item 0 is the space at the edge, item 1
    // cancels and item 3 confirms.
    ASSERT_EQ(barItems.size(), 5u);
    EXPECT_EQ(barItems[0]->width, VLPickerModule::kEdgeSpace);
    EXPECT_EQ(barItems[1]->title, "Back");
    // A title from the page makes a plain item; without one the system item is used, as the second
    // pick shows for Done.
    EXPECT_FALSE(barItems[1]->systemItem);
    EXPECT_EQ(barItems[3]->title, "OK");
    // Six hex digits give an opaque colour: "#ff0000" becomes red 1, green 0, blue 0 and alpha 1.
    EXPECT_EQ(barItems[3]->tintColor, platform::Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(picker->toolbar()->barTintColor(), platform::Color::rgba(0, 1, 0, 1));
    auto row = std::dynamic_pointer_cast<platform::Label>(picker->picker()->viewForRow(0, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textColor(), platform::Color::rgba(0, 0, 1, 1));
    // Looks 0.01 s before the delay ends and then, after 0.02 s more, 0.01 s behind it, which pins
    // the moment from both sides.
    advanceBy(VLPickerModule::kSelectionColorDelay - 0.01);
    EXPECT_NE(row->backgroundColor(), std::optional(platform::Color::rgba(1, 1, 0, 1)))
        << "the selection colour comes later";
    advanceBy(0.02);
    // The row's view is asked for again, so the check holds for what the wheel shows now, even if
    // the view was replaced.
    EXPECT_EQ(picker->picker()->viewForRow(0, 0)->backgroundColor(), std::optional(platform::Color::rgba(1, 1, 0, 1)));
    EXPECT_EQ(picker->pickerView()->frame().size.height, VLPickerModule::kPanelHeight) << "height is kept only";
    EXPECT_EQ(picker->height(), 300);
    // Adds a whole slide to the time already passed, so the opening slide is surely over before
    // the button is pressed.
    advanceBy(VLPickerModule::kSlideDuration);
    EXPECT_TRUE(press("OK"));

    // The next pick gives no style: the title and the tint stay; an empty confirm title brings Done back.
    open("pick", Value::dictionary({{"items", items}, {"confirmTitle", ""}}), "2");
    // An option that is absent keeps its earlier value, while an empty confirm title takes the
    // earlier "OK" away.
    EXPECT_EQ(findTitle(), "Choose");
    EXPECT_EQ(picker->toolbar()->items()[1]->title, "Back");
    EXPECT_EQ(picker->toolbar()->items()[3]->systemItem, platform::BarButtonItem::SystemItem::Done);
    EXPECT_TRUE(press("Done"));
    // Nothing was forgotten in between, so the two answers are those of callbacks "1" and "2".
    EXPECT_EQ(answered().size(), 2u);
}

TEST_F(PickerModuleTest, DimTapClosesWithoutAnswerAndTheNextPickAnswersItsOwnCallback) {
    const auto options = Value::dictionary({{"items", Value::array({"a", "b"})}});
    open("pick", options, "first");
    platform::TouchInjector touches(window_, time_);
    // The point lies near the top left corner, far above the panel at the bottom, so the tap lands
    // on the dimmed background.
    touches.tap(platform::Point(20, 20));
    settle();
    advanceBy(VLPickerModule::kSlideDuration + 0.01);
    EXPECT_FALSE(panelShown());
    // Closing by the background tells the page nothing, not even "cancel".
    EXPECT_TRUE(answered().empty());

    open("pick", options, "second");
    // A pick while another waits replaces it too.
    open("pick", options, "third");
    EXPECT_TRUE(press("Done"));
    // Neither "first" nor "second" may appear: the one was dropped by the tap, the other replaced.
    // The data is 0 because no index was given.
    EXPECT_EQ(answered(),
              std::vector<std::string>{answer("third", Value::dictionary({{"result", "success"}, {"data", 0}}))});
}

TEST_F(PickerModuleTest, OnlySystemVersionElevenZeroKeepsPanelTapsFromTheDim) {
    struct Case {
        const char* version;
        bool panelTapCloses;
    };
    const auto options = Value::dictionary({{"items", Value::array({"a", "b"})}});
    platform::TouchInjector touches(window_, time_);
    // "11.0.3" counts as 11.0, but "11.1" does not, so the rule covers the major and minor number
    // together and not all of 11.
    for (const Case c : {Case{"11.0", false}, Case{"11.0.3", false}, Case{"11.1", true}, Case{"16.0", true}}) {
        SCOPED_TRACE(c.version);
        // The device is shared by the whole process, so the version stays set until the line after
        // the loop changes it.
        platform::Device::current().setSystemVersion(c.version);
        open("pick", options, "v");
        // On a screen 812 points high this is y = 752, which is 60 points above the lower edge and
        // inside the panel.
        touches.tap(platform::Point(187, 812 - 60)); // on the wheel
        settle();
        advanceBy(1);
        EXPECT_EQ(panelShown(), !c.panelTapCloses);
        // This point is above the panel. Where the first tap left the panel open, this one closes
        // it, so each round starts from a closed panel.
        touches.tap(platform::Point(187, 100));
        settle();
        advanceBy(1);
        EXPECT_FALSE(panelShown());
    }
    platform::Device::current().setSystemVersion("16.0");
    // No tap in the four rounds answered callback "v".
    EXPECT_TRUE(answered().empty());
}

TEST_F(PickerModuleTest, SlidesIgnoreHideWhileRunningAndTellTheReader) {
    // The clock is not moved after the call, so the opening slide is caught at its start.
    call(pageA_, "picker", "pick", {Value::dictionary({{"items", Value::array({"a"})}}), "s"});
    auto picker = module();
    ASSERT_TRUE(picker->isAnimating());
    const auto posts = Accessibility::posts();
    // Opening makes exactly one post, already at the start of the slide, and names the wheel as
    // the place for the reader to go.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].notification, Accessibility::Notification::LayoutChanged);
    EXPECT_EQ(posts[0].argument.asHandle<platform::View>(), picker->picker());

    // The opening slide is still running at 0.2 s and over at 0.4 s. A hide begun at 0.2 s would
    // still be sliding at 0.4 s, so isAnimating being false shows that none was started.
    advanceBy(0.2);
    picker->hide();
    advanceBy(0.2);
    EXPECT_FALSE(picker->isAnimating());
    EXPECT_TRUE(panelShown()) << "the hide during the slide was ignored";

    // Drops the opening's post, so that the count after closing is for the closing alone.
    Accessibility::clearPosts();
    picker->hide();
    // The panel leaves the window only when its slide ends: it is still there after 0.34 s and
    // gone after 0.36 s.
    advanceBy(0.34);
    EXPECT_TRUE(panelShown());
    advanceBy(0.02);
    EXPECT_FALSE(panelShown());
    ASSERT_EQ(Accessibility::posts().size(), 1u);
    EXPECT_EQ(Accessibility::posts()[0].notification, Accessibility::Notification::ScreenChanged);
    EXPECT_EQ(Accessibility::posts()[0].argument.asHandle<platform::View>(),
              std::static_pointer_cast<platform::View>(window_))
        << "without a source the focus goes back to the window the panel was on";
}

TEST_F(PickerModuleTest, DatesAndTimesOpenAtTheirValueAndKeepTheirLimits) {
    open("pickTime", Value::dictionary({{"value", "09:05"}}), "time");
    // One module instance serves the page's time and date picks alike, so this pointer is used for
    // all the picks below.
    auto picker = module();
    EXPECT_EQ(picker->pickerType(), "pickTime");
    EXPECT_EQ(VLUtility::timeToString(picker->datePicker()->date()), "09:05");
    EXPECT_EQ(picker->datePicker()->frame().origin.y, VLPickerModule::kToolbarHeight);
    // Only the latest post is looked at. For dates and times the reader is sent to the date picker
    // instead of the wheel.
    EXPECT_EQ(Accessibility::posts().back().argument.asHandle<platform::View>(),
              std::static_pointer_cast<platform::View>(picker->datePicker()));
    EXPECT_TRUE(press("Done"));
    EXPECT_EQ(answered(),
              std::vector<std::string>{answer("time", Value::dictionary({{"result", "success"}, {"data", "09:05"}}))});

    forget();
    open("pickDate", Value::dictionary({{"value", "2020-12-30"}, {"min", "2020-01-01"}, {"max", "2020-12-31"}}),
         "date");
    EXPECT_EQ(VLUtility::dateToString(picker->datePicker()->date()), "2020-12-30");
    // Column 0 turns the year: 2020-12-30 would become 2021-12-30, which is past the maximum, so
    // the date is set to the maximum itself.
    picker->datePicker()->turn(0, 1);
    settle();
    EXPECT_EQ(VLUtility::dateToString(picker->datePicker()->date()), "2020-12-31") << "kept below the latest date";
    // From 2020-12-31 a year back is 2019-12-31, before the minimum, so the date becomes the
    // minimum, 2020-01-01.
    picker->datePicker()->turn(0, -1);
    settle();
    EXPECT_EQ(VLUtility::dateToString(picker->datePicker()->date()), "2020-01-01") << "kept above the earliest date";
    // Column 1 turns the month: five on from January is June, which is within the limits, so the
    // day stays 1.
    picker->datePicker()->turn(1, 5);
    settle();
    EXPECT_TRUE(press("Done"));
    EXPECT_EQ(answered(), std::vector<std::string>{
                              answer("date", Value::dictionary({{"result", "success"}, {"data", "2020-06-01"}}))});

    // An unreadable value leaves the picker at today; cancel answers "cancel".
    forget();
    open("pickDate", Value::dictionary({{"value", "not a date"}}), "bad");
    // Both sides are formatted as dates, so the time of day plays no part in the comparison.
    EXPECT_EQ(VLUtility::dateToString(picker->datePicker()->date()),
              VLUtility::dateToString(platform::Clock::current()->now()));
    EXPECT_EQ(picker->toolbar()->items().size(), 5u);
    EXPECT_TRUE(press("Cancel"));
    EXPECT_EQ(answered(), std::vector<std::string>{answer("bad", Value::dictionary({{"result", "cancel"}}))});
}

TEST_F(PickerModuleTest, ThePagesEndTakesThePanelAway) {
    open("pick", Value::dictionary({{"items", Value::array({"a"})}, {"selectionColor", "#ffff00"}}), "x");
    ASSERT_TRUE(panelShown());
    // Taken while the page still exists, since module() needs pageA_. Holding the view also keeps
    // it alive for the last check.
    auto background = module()->backgroundView();
    pageA_->destroyInstance();
    pageA_.reset();
    settle();
    // A full second gives any slide or delayed work left from the pick the chance to run after the
    // page has gone.
    advanceBy(1);
    EXPECT_EQ(background->superview(), nullptr);
}

// The focus-back on a real page built through "dom": with the reader on, closing the panel gives the
// reader's focus to the view of the element the pick named.
class PickerPageTest : public emtest::EngineModulesPageTest {
protected:
    // The order matters: the page is opened, gets its body, then the "source" element, and is
    // finished. The element must exist before a pick can name it. The fatal check at the end keeps
    // the test body from running on a page that never reached a window.
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        Accessibility::resetForTesting();
        openBarePage();
        callModule("dom", "createBody",
                   {Value::dictionary({{"ref", "_root"},
                                       {"type", "div"},
                                       {"style", Value::dictionary({{"width", 750}, {"height", 1624}})}})});
        callModule(
            "dom", "addElement",
            {"_root",
             Value::dictionary(
                 {{"ref", "source"}, {"type", "div"}, {"style", Value::dictionary({{"width", 300}, {"height", 100}})}}),
             -1});
        callModule("dom", "createFinish", {});
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30));
        flushPage();
    }
    void TearDown() override {
        EngineModulesPageTest::TearDown();
        Accessibility::resetForTesting();
    }
};

TEST_F(PickerPageTest, ClosingGivesTheReadersFocusBackToTheSourceElement) {
    std::shared_ptr<platform::View> view;
    // The component is looked up on the component thread. The call blocks until the block has run,
    // so writing to the local view by reference is in order and view is set before the next check.
    VLPerformBlockSyncOnComponentThread([&] {
        if (auto source = instance_->componentForRef("source")) {
            view = source->view();
        }
    });
    ASSERT_TRUE(view);
    Accessibility::setVoiceOverRunning(true);
    callModule("picker", "pick", {Value::dictionary({{"items", Value::array({"a"})}, {"sourceRef", "source"}}), "cb"});
    auto picker = std::dynamic_pointer_cast<VLPickerModule>(
        instance_->moduleForClass(VLModuleFactory::classWithModuleName("picker")));
    ASSERT_TRUE(picker);
    // Waits for two things: the source's view to be known to the module and the slide to end. A
    // hide during the slide is ignored, so pressing Cancel too early could leave the panel open.
    ASSERT_TRUE(pumpUntil([&] { return picker->focusToView() && !picker->isAnimating(); }, 5));
    EXPECT_EQ(picker->focusToView(), view);
    // Without this the opening's post would end the wait below at once.
    Accessibility::clearPosts();
    ASSERT_TRUE(platform::pressBarButtonItem(picker->pickerView(), "Cancel"));
    ASSERT_TRUE(pumpUntil([] { return !Accessibility::posts().empty(); }, 5));
    const auto posts = Accessibility::posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].notification, Accessibility::Notification::ScreenChanged);
    // The argument is the element's view here, where a pick without a source gives the window.
    EXPECT_EQ(posts[0].argument.asHandle<platform::View>(), view);
}

} // namespace
