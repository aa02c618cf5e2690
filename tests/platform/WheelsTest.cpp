// Wheels: the date picker's columns turn alone and spring back into the limits; the item wheel takes its
// rows from the data source and reports only the user's turns.

#include "tests/platform/UiTestSupport.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::UiTest;

// The picker under test and both text helpers use this one zone, so a wall-clock text parsed by
// at() reads back unchanged from text() whatever zone the machine runs in.
constexpr const char* kZone = "Asia/Shanghai";

// Turns a wall-clock text in kZone into the picker's date value. A text that does not parse fails
// the test at the expectation but does not stop it: the caller goes on with 0.
double at(const std::string& text) {
    DateFormatter format("yyyy-MM-dd HH:mm");
    format.setTimeZone(kZone);
    format.setLocale(Locale("en_US"));
    auto date = format.dateFromString(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(0);
}

// The inverse of at(), cut to the minute: the pattern has no seconds, so comparisons through it do
// not see a difference below one minute.
std::string text(double date) {
    DateFormatter format("yyyy-MM-dd HH:mm");
    format.setTimeZone(kZone);
    format.setLocale(Locale("en_US"));
    return format.stringFromDate(date);
}

class DatePickerTest : public UiTest {
protected:
    // The 300-point width matters: in Date mode it gives three columns of 100 points, which the
    // pixel and drag tests count on when they pick a column by x. The action captures the fixture,
    // so pickers made in one test share its counter.
    std::shared_ptr<DatePicker> makePicker(DatePicker::Mode mode) {
        auto picker = DatePicker::create(Rect(0, 0, 300, 180));
        picker->setLocale(Locale("en_US"));
        EXPECT_TRUE(picker->setTimeZone(std::string(kZone)));
        picker->setDatePickerMode(mode);
        picker->addAction([this](Control&) { ++valueChanged; }, Control::ValueChanged);
        return picker;
    }
    // Runs on across the pickers of a test; a test that makes several sets it back to 0 itself.
    int valueChanged = 0;
};

TEST_F(DatePickerTest, TurnsMoveOneColumnThenSpringBackIntoTheLimits) {
    struct Case {
        const char* name;
        DatePicker::Mode mode;
        const char* start;
        const char* minimum; // "" for none
        const char* maximum;
        // A column index from the picker's own constants; rows is signed, positive towards later
        // values.
        size_t column;
        int rows;
        const char* expected;
    };
    using M = DatePicker::Mode;
    // A turn first changes one field, then the limits apply to the whole date. One year up from
    // 2023-05-17 is 2024-05-17, past the maximum, so the date lands on 2023-12-31 and not back on
    // the start. Where the new month is shorter, the day is cut to its last one: 31 January plus a
    // month gives 28 or 29 February.
    const Case cases[] = {
        {"year up past the maximum", M::Date, "2023-05-17 00:00", "2023-01-01 00:00", "2023-12-31 00:00",
         DatePicker::Year, 1, "2023-12-31 00:00"},
        {"year down past the minimum", M::Date, "2023-05-17 00:00", "2023-01-01 00:00", "2023-12-31 00:00",
         DatePicker::Year, -1, "2023-01-01 00:00"},
        {"a month inside the limits", M::Date, "2023-05-17 00:00", "2023-01-01 00:00", "2023-12-31 00:00",
         DatePicker::Month, 2, "2023-07-17 00:00"},
        {"31 January to a common February", M::Date, "2023-01-31 00:00", "", "", DatePicker::Month, 1,
         "2023-02-28 00:00"},
        {"31 January to a leap February", M::Date, "2024-01-31 00:00", "", "", DatePicker::Month, 1,
         "2024-02-29 00:00"},
        {"months wrap without the year", M::Date, "2023-12-15 00:00", "", "", DatePicker::Month, 1, "2023-01-15 00:00"},
        {"days wrap without the month", M::Date, "2023-05-31 00:00", "", "", DatePicker::Day, 1, "2023-05-01 00:00"},
        {"29 February into a common year", M::Date, "2024-02-29 00:00", "", "", DatePicker::Year, 1,
         "2025-02-28 00:00"},
        {"a date turn keeps the time of day", M::Date, "2023-05-17 09:05", "", "", DatePicker::Day, -2,
         "2023-05-15 09:05"},
        {"a minute", M::Time, "2023-05-17 07:30", "", "", DatePicker::Minute, 1, "2023-05-17 07:31"},
        {"minutes wrap without the hour", M::Time, "2023-05-17 23:59", "", "", DatePicker::Minute, 1,
         "2023-05-17 23:00"},
        {"hours wrap without the day", M::Time, "2023-05-17 23:59", "", "", DatePicker::Hour, 1, "2023-05-17 00:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted afresh per case, since the fixture's counter outlives the picker of the case
        // before.
        valueChanged = 0;
        auto picker = makePicker(c.mode);
        // An empty text means no limit, so the setter is not called at all.
        if (*c.minimum) {
            picker->setMinimumDate(at(c.minimum));
        }
        if (*c.maximum) {
            picker->setMaximumDate(at(c.maximum));
        }
        // Set after the limits, because a limit may already have moved the date the new picker
        // started with. The start dates lie inside the limits, and reading the date back shows
        // that nothing has moved it before the turn.
        picker->setDate(at(c.start), true);
        EXPECT_EQ(text(picker->date()), c.start);
        picker->turn(c.column, c.rows);
        EXPECT_EQ(text(picker->date()), c.expected);
        // The count covers the limit setters, setDate and the turn together. A turn that ends on a
        // limit still reports once, not once for the turn and again for the spring back.
        EXPECT_EQ(valueChanged, 1) << "one value-changed per turn, none for the limits or setDate";
    }
}

TEST_F(DatePickerTest, LimitsMoveTheShownDateAtOnceWithoutTellingAnyone) {
    auto picker = makePicker(DatePicker::Mode::Date);
    EXPECT_FALSE(picker->minimumDate());
    EXPECT_FALSE(picker->maximumDate());
    picker->setDate(at("2023-05-17 00:00"));

    // 17 May lies below the new minimum of 1 June, so the date moves up to the limit itself.
    picker->setMinimumDate(at("2023-06-01 00:00"));
    EXPECT_EQ(text(picker->date()), "2023-06-01 00:00") << "a later minimum above the date moves it";
    // 1 June lies within 1 to 10 June, so this limit moves nothing.
    picker->setMaximumDate(at("2023-06-10 00:00"));
    EXPECT_EQ(text(picker->date()), "2023-06-01 00:00");
    // The minimum goes down first; with it still at 1 June, a maximum of 1 March would leave no
    // valid date. Lowering it leaves the date at 1 June, and the maximum then pulls it back to 1
    // March.
    picker->setMinimumDate(at("2023-01-01 00:00"));
    picker->setMaximumDate(at("2023-03-01 00:00"));
    EXPECT_EQ(text(picker->date()), "2023-03-01 00:00") << "a later maximum below it moves it back";
    // A date set in code is held to the limits as well: 2024 lies past the maximum and becomes 1
    // March 2023.
    picker->setDate(at("2024-01-01 00:00"));
    EXPECT_EQ(text(picker->date()), "2023-03-01 00:00");
    // Date mode has three columns, so column 5 does not exist and the turn is ignored. A turn of
    // zero rows on a real column is just as silent.
    picker->turn(5, 1);
    picker->turn(DatePicker::Day, 0);
    EXPECT_EQ(valueChanged, 0) << "limits, setDate and turns that turn nothing tell no one";

    // An empty optional takes the maximum away. The minimum of January 2023 still stands, but 2030
    // is above it.
    picker->setMaximumDate(std::nullopt);
    picker->setDate(at("2030-01-01 00:00"));
    EXPECT_EQ(text(picker->date()), "2030-01-01 00:00");

    // Style is recorded; locale, calendar and zone are the current ones until set.
    picker->setPreferredDatePickerStyle(DatePicker::Style::Wheels);
    EXPECT_EQ(picker->preferredDatePickerStyle(), DatePicker::Style::Wheels);
    // Made without makePicker(), which sets locale and zone, so this one shows the defaults.
    auto fresh = DatePicker::create();
    EXPECT_EQ(fresh->locale(), Locale::current());
    EXPECT_EQ(fresh->timeZone(), DateFormatter::defaultTimeZone());
    EXPECT_EQ(fresh->calendar(), "gregorian");
    EXPECT_EQ(fresh->datePickerMode(), DatePicker::Mode::Date);
    // An unknown zone name is refused with false and leaves the zone as it was.
    EXPECT_FALSE(fresh->setTimeZone(std::string("Nowhere/Atlantis")));
    EXPECT_EQ(fresh->timeZone(), DateFormatter::defaultTimeZone());
}

TEST_F(DatePickerTest, ColumnsShowTheirValueCentredWithDimmedNeighbours) {
    auto picker = makePicker(DatePicker::Mode::Date);
    picker->setDate(at("2023-05-17 09:05"));
    EXPECT_EQ(picker->numberOfColumns(), 3u);
    EXPECT_EQ(picker->columnText(DatePicker::Year, 0), "2023");
    EXPECT_EQ(picker->columnText(DatePicker::Month, 0), "May");
    // The second argument is an offset from the chosen row: negative is the row above, the earlier
    // value.
    EXPECT_EQ(picker->columnText(DatePicker::Month, -1), "April");
    EXPECT_EQ(picker->columnText(DatePicker::Day, 1), "18");
    // 17 plus 15 is 32; May has 31 days, so the wheel comes round to 1.
    EXPECT_EQ(picker->columnText(DatePicker::Day, 15), "1") << "the day wheel wraps in the month";

    // The picker is in no window here, so the test asks for the drawing itself; the layer's
    // contents are read right after.
    picker->layer()->setNeedsDisplay();
    picker->layer()->displayIfNeeded();
    auto contents = picker->layer()->contents();
    ASSERT_TRUE(contents);
    const Bitmap& bitmap = contents->bitmap();
    const double scale = contents->scale();
    // The darkest pixel of a band of rows (in points) across one column.
    auto darkest = [&](size_t column, double top, double bottom) {
        int dark = 255;
        for (int y = static_cast<int>(top * scale); y < static_cast<int>(bottom * scale); ++y) {
            for (int x = static_cast<int>(column * 100 * scale); x < static_cast<int>((column + 1) * 100 * scale);
                 ++x) {
                Pixel p = bitmap.pixel(x, y);
                // Mostly transparent pixels are left out. For the rest, dividing by alpha undoes
                // the premultiplied colour: red 100 at alpha 200 counts as 127.
                if (p.alpha > 128) {
                    dark = std::min<int>(dark, p.red * 255 / p.alpha);
                }
            }
        }
        return dark;
    };
    // Half of the picker's height of 180 points, where the chosen row is centred.
    const double middle = 90;
    const double row = DatePicker::kRowHeight;
    for (size_t column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_LT(darkest(column, middle - row / 2, middle + row / 2), 60) << "the chosen value in black";
        // The band exactly one row above the chosen one: 2022, April and 16. A higher number is
        // paler, so the two bounds together ask for grey text, neither black nor missing.
        int above = darkest(column, middle - 1.5 * row, middle - row / 2);
        EXPECT_GT(above, 100) << "neighbours dimmed";
        EXPECT_LT(above, 200) << "but drawn";
    }

    // The change of mode keeps the date, so the hour and minute set under Date mode now show in
    // two columns.
    picker->setDatePickerMode(DatePicker::Mode::Time);
    EXPECT_EQ(picker->numberOfColumns(), 2u);
    EXPECT_EQ(picker->columnText(DatePicker::Hour, 0), "09");
    // Minute 5 less 6 rows is -1, which wraps to 59.
    EXPECT_EQ(picker->columnText(DatePicker::Minute, -6), "59");
}

// A finger dragged along a column turns that column alone by the rows it passed, rounded, through the
// window's touch delivery; a nudge turns nothing and tells no one.
TEST_F(DatePickerTest, ADragAlongAColumnTurnsItByTheRowsPassed) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto picker = makePicker(DatePicker::Mode::Date);
    // Spans y 100 to 280 in the window, so the middle row lies at y 190, where the drags begin.
    picker->setFrame(Rect(0, 100, 300, 180));
    picker->setDate(at("2023-05-17 00:00"));
    root->view()->addSubview(picker);
    settle();
    TouchInjector touches(window, time_);
    const double row = DatePicker::kRowHeight;
    // The cases run on one picker without a reset: expected is the date after all drags so far,
    // and changes is the running total of reports.
    struct Case {
        double x;
        double dy;
        const char* expected;
        int changes;
    };
    // Up two days and a bit on the day column (x 250), down one month (x 150), a nudge on the year, up a
    // year (x 50).
    const Case cases[] = {{250, -2.3 * row, "2023-05-19 00:00", 1},
                          {150, row, "2023-04-19 00:00", 2},
                          {50, 0.4 * row, "2023-04-19 00:00", 2},
                          {50, -row, "2024-04-19 00:00", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The x of the touch picks the column, and the finger keeps it while it moves straight up
        // or down.
        touches.pan({c.x, 190}, {c.x, 190 + c.dy});
        EXPECT_EQ(text(picker->date()), c.expected);
        EXPECT_EQ(valueChanged, c.changes);
    }
}

// An item wheel's data source and delegate: rows of text, and views of its own for every row.
class Items : public PickerViewDataSource, public PickerViewDelegate {
public:
    std::vector<std::string> rows;
    // When false, the delegate answers null for a view and the wheel has to fall back on the
    // titles.
    bool givesViews = true;
    // The rows reported by the wheel, in order; repeats are kept.
    std::vector<size_t> selected;
    // Views the wheel offered back. The list holds them strongly, so they outlive their place on
    // the wheel.
    std::vector<std::shared_ptr<View>> reusedViews;
    // The view last handed out for a row. Entries are not removed, so a label reused for another
    // row is found under both.
    std::map<size_t, std::shared_ptr<View>> given;

    size_t numberOfComponentsInPickerView(PickerView&) override { return 1; }
    size_t pickerViewNumberOfRowsInComponent(PickerView&, size_t) override { return rows.size(); }
    // The index is not checked: rows and the wheel's idea of their number must agree, which is why
    // the tests reload the wheel after replacing the rows.
    std::optional<std::string> pickerViewTitleForRow(PickerView&, size_t row, size_t) override { return rows[row]; }
    std::shared_ptr<View> pickerViewViewForRow(PickerView&, size_t row, size_t,
                                               std::shared_ptr<View> reusing) override {
        if (!givesViews) {
            return nullptr;
        }
        if (reusing) {
            reusedViews.push_back(reusing);
        }
        // The cast holds because this delegate makes nothing but labels. A reused label still
        // carries its old row's text, so the text is set in either case.
        auto label = reusing ? std::static_pointer_cast<Label>(reusing) : Label::create();
        label->setText(rows[row]);
        given[row] = label;
        return label;
    }
    void pickerViewDidSelectRow(PickerView&, size_t row, size_t) override { selected.push_back(row); }
};

TEST_F(UiTest, ItemWheelTakesRowsFromItsSourceAndReportsTurnsOnly) {
    auto items = std::make_shared<Items>();
    items->rows = {"a", "2", "c"};
    auto wheel = PickerView::create(Rect(0, 44, 375, 222));
    wheel->setDataSource(items);
    wheel->setDelegate(items);
    EXPECT_EQ(wheel->numberOfComponents(), 1u);
    EXPECT_EQ(wheel->numberOfRowsInComponent(0), 3u);

    wheel->selectRow(1, 0, false);
    EXPECT_EQ(wheel->selectedRow(0), 1);
    EXPECT_TRUE(items->selected.empty()) << "selectRow reports nothing";
    auto view = wheel->viewForRow(1, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view, items->given[1]) << "the chosen row shows the delegate's view";
    // 111 is half of the wheel's height of 222. The frame is in the wheel's own coordinates, so
    // its offset of 44 does not count.
    EXPECT_DOUBLE_EQ(view->frame().midY(), 111) << "centred in the wheel";
    EXPECT_DOUBLE_EQ(view->alpha(), 1);
    ASSERT_TRUE(wheel->viewForRow(0, 0));
    EXPECT_DOUBLE_EQ(wheel->viewForRow(0, 0)->frame().midY(), 111 - PickerView::kDefaultRowHeight);
    EXPECT_LT(wheel->viewForRow(0, 0)->alpha(), 1) << "neighbours dimmed";

    // Row 1 plus 5 would be 6; the last of three rows is 2. Unlike the date columns, an item wheel
    // does not wrap.
    wheel->turn(0, 5);
    EXPECT_EQ(wheel->selectedRow(0), 2) << "a turn past the last row stops there";
    EXPECT_EQ(items->selected, std::vector<size_t>{2}) << "and reports once";
    // 2 less 9 is cut to row 0, again with one report for the whole turn.
    wheel->turn(0, -9);
    EXPECT_EQ(items->selected, (std::vector<size_t>{2, 0}));
    // Row 7 is cut to 2 just as a turn would be, yet the list of reports stays at two entries.
    wheel->selectRow(7, 0);
    EXPECT_EQ(wheel->selectedRow(0), 2) << "a row in code is cut into the rows";
    EXPECT_EQ(items->selected.size(), 2u);

    // A long wheel shows only the rows near the chosen one, and hands leaving views back for reuse.
    items->rows.clear();
    for (int i = 0; i < 20; ++i) {
        items->rows.push_back("row " + std::to_string(i));
    }
    wheel->reloadAllComponents();
    EXPECT_EQ(wheel->numberOfRowsInComponent(0), 20u);
    // Row 2 still exists among the twenty, so the reload keeps the choice.
    EXPECT_EQ(wheel->selectedRow(0), 2);
    EXPECT_FALSE(wheel->viewForRow(15, 0)) << "none off the wheel";
    // From row 2 to row 12, far enough that the views around row 2 leave the wheel and can serve
    // the new rows.
    wheel->turn(0, 10);
    ASSERT_TRUE(wheel->viewForRow(12, 0));
    EXPECT_EQ(std::static_pointer_cast<Label>(wheel->viewForRow(12, 0))->text(), "row 12");
    EXPECT_FALSE(items->reusedViews.empty()) << "views that left the wheel come back to the delegate";
    EXPECT_FALSE(wheel->viewForRow(2, 0));

    // Without views of the delegate's, rows show its titles; without a source, nothing.
    items->givesViews = false;
    wheel->reloadAllComponents();
    // The delegate now returns no view, so a label found here is the wheel's own, filled from the
    // title.
    auto title = std::dynamic_pointer_cast<Label>(wheel->viewForRow(12, 0));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "row 12");
    // This drops the last strong reference to the items. The wheel does not keep its source alive,
    // so the reload finds none: no components, and -1 for the chosen row.
    items.reset();
    wheel->reloadAllComponents();
    EXPECT_EQ(wheel->numberOfComponents(), 0u);
    EXPECT_EQ(wheel->selectedRow(0), -1);
    EXPECT_FALSE(wheel->viewForRow(0, 0));
}

// A finger dragged along a wheel turns it by the rows it passed over, to the nearest row, as the user
// turns it: reported once when the finger lifts; a drag of less than half a row turns nothing.
TEST_F(UiTest, ADragAlongTheItemWheelTurnsItByTheRowsPassed) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto items = std::make_shared<Items>();
    items->rows = {"a", "b", "c", "d", "e"};
    // The middle is at y 100 + 111 = 211, where the drags start, and x 187 is about half of the
    // width.
    auto wheel = PickerView::create(Rect(0, 100, 375, 222));
    wheel->setDataSource(items);
    wheel->setDelegate(items);
    root->view()->addSubview(wheel);
    settle();
    TouchInjector touches(window, time_);
    const double row = PickerView::kDefaultRowHeight;
    struct Case {
        double dy;
        int64_t selected;
    };
    // Up two rows and a bit: later rows come to the middle; down one row; a nudge; far past the top.
    const Case cases[] = {{-2.3 * row, 2}, {row, 1}, {0.4 * row, 1}, {8 * row, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        touches.pan({187, 211}, {187, 211 + c.dy});
        EXPECT_EQ(wheel->selectedRow(0), c.selected);
    }
    // Four drags leave three reports; the nudge adds no second 1.
    EXPECT_EQ(items->selected, (std::vector<size_t>{2, 1, 0})) << "one report per turn, none for a nudge";
}

} // namespace
} // namespace platform
