// The date and time picker of date and time inputs: configuration with limits, the sliding panel and its
// dim, what Done, Cancel and a tap on the dim deliver, and the touch rule of one system version.
#include "platform/ui/DatePicker.h"
#include "engine/components/input/VLDatePickerManager.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Value;

// Stands in for the input that owns the picker. It keeps the delivered texts in order, so a test
// can tell an empty delivery from none, and it offers a view of its own to take the accessibility
// focus once the panel has gone.
class RecordingPickerDelegate : public VLDatePickerDelegate {
public:
    void fetchDatePickerValue(const std::string& value) override { values.push_back(value); }
    std::shared_ptr<platform::View> datePickerAccessibilityTarget() override { return target; }
    std::vector<std::string> values;
    std::shared_ptr<platform::View> target = platform::View::create();
};

// The tests build managers on one shared delegate, so `values` gathers the deliveries of a whole
// test. Time moves only through advanceBy and settle, which lets a test stop in the middle of a
// slide.
class DatePickerTest : public InputTest {
protected:
    std::shared_ptr<VLDatePickerManager> makeManager() {
        auto manager = VLDatePickerManager::create();
        manager->setDelegate(delegate_);
        return manager;
    }
    // Shown and settled.
    void open(VLDatePickerManager& manager) {
        manager.show();
        // The extra 0.05 s puts the clock past the end of the slide. A hide during the slide would
        // be ignored, as a later test shows.
        advanceBy(VLDatePickerManager::kSlideDuration + 0.05);
    }
    void tapAt(platform::Point point) {
        // A touch at a window position, so what lies under the point and the recogniser's delegate
        // decide who gets it, unlike a direct call to hide.
        platform::TouchInjector(window_, time_).tap(point);
        settle();
    }
    platform::BarButtonItem& item(VLDatePickerManager& manager, size_t index) {
        // Positions in the toolbar: 0 and 4 are fixed spaces, 1 is Cancel, 2 the flexible space
        // and 3 Done. at() throws if the toolbar is shorter.
        return *manager.toolbar()->items().at(index);
    }
    std::shared_ptr<RecordingPickerDelegate> delegate_ = std::make_shared<RecordingPickerDelegate>();
};

TEST_F(DatePickerTest, ADateStartsOnItsValueStaysWithinItsLimitsAndDoneDeliversIt) {
    auto manager = makeManager();
    manager->updateDatePicker(
        Value::dictionary({{"type", "date"}, {"value", "2023-05-17"}, {"min", "2023-01-01"}, {"max", "2023-12-31"}}));
    // The same picker serves the whole test, so limits set by the first update are still on it at
    // the second.
    auto picker = manager->datePicker();
    EXPECT_EQ(picker->datePickerMode(), platform::DatePicker::Mode::Date);
    EXPECT_EQ(picker->date(), *VLUtility::dateStringToDate("2023-05-17"));
    // A find result of 0 means the column text begins with the year; other text may follow it.
    EXPECT_EQ(picker->columnText(platform::DatePicker::Year, 0).find("2023"), 0u);

    open(*manager);
    item(*manager, 3).press(); // Done, unturned
    advanceBy(1);
    ASSERT_EQ(delegate_->values, std::vector<std::string>{"2023-05-17"});

    // One year on would be 2024-05-17, beyond the maximum, so the picker stops at the maximum
    // itself and not at the same day of 2023.
    picker->turn(platform::DatePicker::Year, 1);
    EXPECT_EQ(VLUtility::dateToString(picker->date()), "2023-12-31");
    // Three years back from 2023-12-31 is 2020-12-31, below the minimum, so the minimum shows.
    picker->turn(platform::DatePicker::Year, -3);
    EXPECT_EQ(VLUtility::dateToString(picker->date()), "2023-01-01");

    // A later date without "min" keeps the minimum; an unreadable "max" keeps the maximum.
    manager->updateDatePicker(Value::dictionary({{"type", "date"}, {"max", "someday"}, {"value", "2023-02-03"}}));
    EXPECT_EQ(picker->minimumDate(), VLUtility::dateStringToDate("2023-01-01"));
    EXPECT_EQ(picker->maximumDate(), VLUtility::dateStringToDate("2023-12-31"));
    EXPECT_EQ(VLUtility::dateToString(picker->date()), "2023-02-03");
}

TEST_F(DatePickerTest, ATimeComesBackUnchangedAndOtherTypesDeliverNothingButEmptyText) {
    auto manager = makeManager();
    manager->updateDatePicker(Value::dictionary({{"type", "time"}, {"value", "07:30"}}));
    EXPECT_EQ(manager->datePicker()->datePickerMode(), platform::DatePicker::Mode::Time);
    open(*manager);
    manager->done();
    advanceBy(1);
    EXPECT_EQ(delegate_->values, std::vector<std::string>{"07:30"});

    // No "type": nothing at all; another type is only stored.
    manager->updateDatePicker(Value::dictionary({{"value", "2020-01-01"}}));
    // An update without "type" is dropped whole: the old type stays and the value sent along is
    // not taken.
    EXPECT_EQ(manager->type(), "time");
    manager->updateDatePicker(Value::dictionary({{"type", "week"}}));
    EXPECT_EQ(manager->datePicker()->datePickerMode(), platform::DatePicker::Mode::Time);
    open(*manager);
    manager->done();
    advanceBy(1);
    // An unsupported type still delivers on Done, with an empty text. The entry before it is
    // "07:30", so a missing delivery would fail here.
    EXPECT_EQ(delegate_->values.back(), "");
}

TEST_F(DatePickerTest, PanelSlidesUpOverTheDimAndOutAgain) {
    auto manager = makeManager();
    auto panel = manager->datePickerView();
    // Closed, the panel lies just below the 812-point window. Its height of 266 is the 44-point
    // toolbar plus the 222-point picker.
    EXPECT_EQ(panel->frame(), platform::Rect(0, 812, 375, 266));
    EXPECT_EQ(manager->backgroudView()->frame(), platform::Rect(0, 0, 375, 812));
    EXPECT_EQ(manager->toolbar()->frame(), platform::Rect(0, 0, 375, 44));
    EXPECT_EQ(manager->datePicker()->frame(), platform::Rect(0, 44, 375, 222));
    using Item = platform::BarButtonItem::SystemItem;
    const std::vector<Item> items = {Item::FixedSpace, Item::Cancel, Item::FlexibleSpace, Item::Done, Item::FixedSpace};
    ASSERT_EQ(manager->toolbar()->items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(manager->toolbar()->items()[i]->systemItem, items[i]) << i;
    }
    EXPECT_EQ(item(*manager, 0).width, 10);

    manager->show();
    // The dim is in the window as soon as show returns, while the panel is still on its way.
    EXPECT_EQ(manager->backgroudView()->superview(), window_);
    EXPECT_TRUE(manager->isAnimating());
    advanceBy(VLDatePickerManager::kSlideDuration + 0.05);
    EXPECT_FALSE(manager->isAnimating());
    // Open, the panel's top is at 812 - 266 = 546, which leaves its lower edge on the window's.
    EXPECT_EQ(panel->frame(), platform::Rect(0, 812 - 266, 375, 266));
    const auto posts = platform::Accessibility::posts();
    ASSERT_FALSE(posts.empty());
    // The last accessibility post names the picker, so a reader lands on it; after hide the last
    // post names the delegate's target instead.
    EXPECT_EQ(posts.back().argument.asHandle<platform::View>(), manager->datePicker());

    manager->hide();
    advanceBy(VLDatePickerManager::kSlideDuration + 0.05);
    EXPECT_EQ(panel->frame(), platform::Rect(0, 812, 375, 266));
    // Being out of the window is how the other tests recognise a closed picker.
    EXPECT_FALSE(manager->backgroudView()->superview());
    EXPECT_TRUE(manager->backgroudView()->isHidden());
    EXPECT_EQ(platform::Accessibility::posts().back().argument.asHandle<platform::View>(), delegate_->target);
}

TEST_F(DatePickerTest, CancelAndATapOnTheDimCloseWithoutDelivering) {
    auto manager = makeManager();
    manager->updateDatePicker(Value::dictionary({{"type", "date"}, {"value", "2023-05-17"}}));
    open(*manager);
    item(*manager, 1).press(); // Cancel
    advanceBy(1);
    EXPECT_FALSE(manager->backgroudView()->superview());

    open(*manager);
    // Well above the panel's top at 546, so the touch meets the dim alone.
    tapAt({100, 100});
    advanceBy(1);
    EXPECT_FALSE(manager->backgroudView()->superview());
    EXPECT_TRUE(delegate_->values.empty());
}

TEST_F(DatePickerTest, AShowWhileSlidingOutDoesNotReopenAndAHideWhileSlidingInDoesNothing) {
    auto manager = makeManager();
    open(*manager);
    manager->hide();
    // A point inside the slide, where the opposite call is ignored: the slide under way finishes
    // as it began.
    advanceBy(0.1);
    manager->show(); // the field tapped again while the panel closes
    advanceBy(1);
    EXPECT_EQ(manager->datePickerView()->frame().origin.y, 812);
    EXPECT_FALSE(manager->isAnimating());

    // The panel is closed and at rest here, so this show does start a slide, and the hide 0.1 s
    // into it is the call that has no effect.
    manager->show();
    advanceBy(0.1);
    manager->hide();
    advanceBy(1);
    EXPECT_EQ(manager->datePickerView()->frame().origin.y, 812 - 266);
}

TEST_F(DatePickerTest, OnlySystemVersionElevenZeroRefusesPanelTouchesToTheDim) {
    struct Case {
        const char* version;
        bool delegated;
    };
    // The rule covers 11.0 and its patch versions such as 11.0.3, but not 11.1, so comparing the
    // major number alone would be too wide.
    for (const Case c :
         {Case{"11.0", true}, Case{"11.0.3", true}, Case{"11.1", false}, Case{"16.0", false}, Case{"10.3", false}}) {
        SCOPED_TRACE(c.version);
        // Set before the manager is created, since the recogniser's delegate is checked straight
        // after creation.
        platform::Device::current().setSystemVersion(c.version);
        auto manager = makeManager();
        EXPECT_EQ(manager->tapRecognizer()->delegate() != nullptr, c.delegated);
    }
    platform::Device::current().setSystemVersion("11.0");
    auto manager = makeManager();
    open(*manager);
    // At y = 752, inside the panel (546 to 812) and below its toolbar, which ends at 590, so no
    // button is hit.
    tapAt({187, 812 - 60}); // on the wheels
    advanceBy(1);
    EXPECT_TRUE(manager->backgroudView()->superview()) << "a touch inside the panel is refused";
    tapAt({187, 100});
    advanceBy(1);
    EXPECT_FALSE(manager->backgroudView()->superview());

    // Elsewhere the dim's recogniser takes every touch, those on the panel too.
    platform::Device::current().setSystemVersion("16.0");
    // A new manager under the new version, opened after the first one has closed, so that the same
    // touch position meets a single panel.
    auto other = makeManager();
    open(*other);
    tapAt({187, 812 - 60});
    advanceBy(1);
    EXPECT_FALSE(other->backgroudView()->superview());
}

} // namespace
} // namespace inputtest
