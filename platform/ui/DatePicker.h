#pragma once
// A date picker of turning wheels: in date mode three columns, year, month and day (the days follow the
// month and leap years), in time mode two, hour (0–23) and minute. Dates are seconds since 1970, read in
// the picker's calendar and time zone (the current ones unless set) and shown in its locale.
//
// turn(column, rows) is the user turning one column: the column moves alone (months, days, hours and
// minutes wrap round within the next larger field, years go on; a day past the end of the new month
// becomes its last), the date then springs back into the minimum and maximum dates, and one value-changed
// is sent. Dates set in code (setDate, a new limit that moves the date) send none. The columns draw their
// values centred on the middle row, with the neighbouring rows dimmed. A finger dragged along a column
// turns it by the rows it passed over (rounded) when it lifts, as turn does.
//
// Main thread only.

#include "platform/foundation/Locale.h"
#include "platform/ui/Control.h"
#include "platform/ui/WheelDrag.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class DatePicker : public Control {
public:
    // The platform's numbers.
    enum class Mode {
        Time = 0,
        Date = 1,
    };
    enum class Style {
        Automatic = 0,
        Wheels = 1,
        Compact = 2,
        Inline = 3,
    };
    // The columns of each mode, left to right.
    enum Column : size_t {
        Year = 0,
        Month = 1,
        Day = 2,
        Hour = 0,
        Minute = 1,
    };
    static constexpr double kRowHeight = 36;
    static constexpr double kFontSize = 21;
    // Rows shown above and below the middle one.
    static constexpr int kNeighbourRows = 2;

    static std::shared_ptr<DatePicker> create(const Rect& frame = Rect());
    DatePicker();

    Mode datePickerMode() const { return mode_; }
    void setDatePickerMode(Mode mode);
    // The clock's date when the picker was made, until set.
    double date() const { return date_; }
    // Kept within the limits. `animated` turns no wheel here: the date changes at once.
    void setDate(double date, bool animated = false);
    // None by default. Setting one moves a date outside it onto it at once.
    std::optional<double> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<double> date);
    std::optional<double> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<double> date);
    // Recorded: the picker always shows wheels.
    Style preferredDatePickerStyle() const { return style_; }
    void setPreferredDatePickerStyle(Style style) { style_ = style; }

    Locale locale() const;
    void setLocale(std::optional<Locale> locale);
    // A calendar identifier ("gregorian", the current one unless set).
    std::string calendar() const;
    void setCalendar(std::optional<std::string> identifier);
    // An IANA zone or an offset ("GMT+08:00"); the default zone unless set. False, and no change, for a zone
    // ICU does not know.
    std::string timeZone() const;
    bool setTimeZone(std::optional<std::string> identifier);

    size_t numberOfColumns() const { return mode_ == Mode::Date ? 3 : 2; }
    // The user's turn of a column by `rows` rows (negative: back). A column out of range or no rows do
    // nothing.
    void turn(size_t column, int rows);
    // The text the column shows `offset` rows from the middle (0: the chosen value).
    std::string columnText(size_t column, int offset) const;

    bool drawsContent() const override { return true; }
    void draw(BitmapContext& context, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    // The date moved by `rows` in one column, before the limits.
    double stepped(double date, size_t column, int rows) const;
    double clamped(double date) const;
    void changeDate(double date);

    Mode mode_ = Mode::Date;
    Style style_ = Style::Automatic;
    double date_ = 0;
    std::optional<double> minimum_;
    std::optional<double> maximum_;
    std::optional<Locale> locale_;
    std::optional<std::string> calendar_;
    std::optional<std::string> zone_;
    // The column a finger went down on, and where.
    WheelDrag drag_;
};

} // namespace platform
