/*
 * Moves a date held in seconds by calendar fields, using ICU, and draws the results as columns of
 * text. A finished drag reaches turn, which steps the date, clamps it, stores it through
 * changeDate and sends ValueChanged; setDate and the limit setters share the clamp and the store
 * but send nothing. The rows are drawn from columnText, which uses the same stepping as turn, so a
 * row shows what turning to it would give before the limits apply.
 */
#include "platform/ui/DatePicker.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// ICU counts in milliseconds and date_ in seconds, so dates are multiplied on the way in and
// divided on the way out.
constexpr double kMillis = 1000.0;

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    icu::UnicodeString id;
    // ICU answers an unknown name with a zone called Etc/Unknown that behaves as GMT, not with
    // null; without this test a misspelt name would pass as GMT.
    if (!zone || zone->getID(id) == icu::UnicodeString("Etc/Unknown")) {
        return nullptr;
    }
    return zone;
}

icu::Locale icuLocale(const Locale& locale, const std::string& calendar) {
    // The calendar travels as a locale keyword: en_US with gregorian becomes
    // en_US@calendar=gregorian, which both the calendar and the formatter read.
    return icu::Locale((locale.identifier() + "@calendar=" + calendar).c_str());
}

} // namespace

std::shared_ptr<DatePicker> DatePicker::create(const Rect& frame) {
    auto picker = std::make_shared<DatePicker>();
    picker->setFrame(frame);
    return picker;
}

DatePicker::DatePicker() : date_(std::floor(Clock::current()->now())) {}

void DatePicker::setDatePickerMode(Mode mode) {
    assertMainThread();
    mode_ = mode;
    setNeedsDisplay();
}

void DatePicker::changeDate(double date) {
    if (date != date_) {
        date_ = date;
        setNeedsDisplay();
    }
}

void DatePicker::setDate(double date, bool animated) {
    assertMainThread();
    (void)animated;
    // NaN would pass both comparisons in clamped and be stored, so dates that are not finite leave
    // the old one in place.
    if (std::isfinite(date)) {
        changeDate(clamped(date));
    }
}

void DatePicker::setMinimumDate(std::optional<double> date) {
    assertMainThread();
    // A limit that is not finite counts as none. Lifting a limit does not bring back a date it
    // moved earlier.
    minimum_ = date && std::isfinite(*date) ? date : std::nullopt;
    changeDate(clamped(date_));
}

void DatePicker::setMaximumDate(std::optional<double> date) {
    assertMainThread();
    maximum_ = date && std::isfinite(*date) ? date : std::nullopt;
    changeDate(clamped(date_));
}

double DatePicker::clamped(double date) const {
    if (minimum_ && date < *minimum_) {
        date = *minimum_;
    }
    // The maximum is tested last and wins when the limits cross: with minimum 200 and maximum 100,
    // a date of 150 goes to 200 and then to 100.
    if (maximum_ && date > *maximum_) {
        date = *maximum_;
    }
    return date;
}

Locale DatePicker::locale() const {
    return locale_.value_or(Locale::current());
}

void DatePicker::setLocale(std::optional<Locale> locale) {
    assertMainThread();
    locale_ = std::move(locale);
    setNeedsDisplay();
}

std::string DatePicker::calendar() const {
    return calendar_.value_or("gregorian");
}

void DatePicker::setCalendar(std::optional<std::string> identifier) {
    assertMainThread();
    calendar_ = std::move(identifier);
    setNeedsDisplay();
}

std::string DatePicker::timeZone() const {
    return zone_.value_or(DateFormatter::defaultTimeZone());
}

bool DatePicker::setTimeZone(std::optional<std::string> identifier) {
    assertMainThread();
    // The name is checked before it is stored, so a refused one leaves the old zone; no name at
    // all skips the check and returns to the default zone.
    if (identifier && !zoneNamed(*identifier)) {
        return false;
    }
    zone_ = std::move(identifier);
    setNeedsDisplay();
    return true;
}

double DatePicker::stepped(double date, size_t column, int rows) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone = zoneNamed(timeZone());
    if (!zone) {
        zone.reset(icu::TimeZone::createDefault());
    }
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(zone.release(), icuLocale(locale(), calendar()), status));
    if (U_FAILURE(status) || !cal) {
        return date;
    }
    cal->setTime(date * kMillis, status);
    // Year and Hour are both 0, and Month and Minute both 1, so the mode has to be settled before
    // the column means anything.
    if (mode_ == Mode::Date) {
        switch (column) {
        case Year:
            // Years go on; 29 February becomes 28 February in a common year.
            cal->add(UCAL_YEAR, rows, status);
            break;
        case Month:
            // A roll wraps within the year and pins the day to the new month's length.
            cal->roll(UCAL_MONTH, rows, status);
            break;
        default:
            // The day wraps inside its month: one row on from 31 January is 1 January, with the
            // month unchanged.
            cal->roll(UCAL_DATE, rows, status);
            break;
        }
    } else {
        cal->roll(column == Hour ? UCAL_HOUR_OF_DAY : UCAL_MINUTE, rows, status);
    }
    UDate moved = cal->getTime(status);
    // ICU calls do nothing once the status has failed, so this one check covers the whole chain,
    // and a failure gives back the date unmoved.
    return U_FAILURE(status) ? date : moved / kMillis;
}

void DatePicker::turn(size_t column, int rows) {
    assertMainThread();
    if (column >= numberOfColumns() || rows == 0) {
        return;
    }
    changeDate(clamped(stepped(date_, column, rows)));
    // Sent even when the limits put the date back where it was, as when turning back from the
    // minimum.
    sendActions(ValueChanged);
}

std::string DatePicker::columnText(size_t column, int offset) const {
    if (column >= numberOfColumns()) {
        return "";
    }
    // Indexed by column, so the order must follow the Column enum; the range check above keeps the
    // index inside the array.
    static const char* const kDatePatterns[] = {"y", "LLLL", "d"};
    static const char* const kTimePatterns[] = {"HH", "mm"};
    const char* pattern = mode_ == Mode::Date ? kDatePatterns[column] : kTimePatterns[column];
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icuLocale(locale(), calendar()), status);
    if (U_FAILURE(status)) {
        return "";
    }
    // The text must be read in the zone that stepped moved the date in, or the hours and days
    // shown would not match the turn.
    if (auto zone = zoneNamed(timeZone())) {
        format.adoptTimeZone(zone.release());
    }
    icu::UnicodeString text;
    format.format(stepped(date_, column, offset) * kMillis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

void DatePicker::touchesBegan(const TouchSet& touches, const Event&) {
    drag_.cancel();
    if (!touches.empty()) {
        drag_.begin(touches.front()->locationInView(this), bounds(), numberOfColumns());
    }
}

void DatePicker::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty()) {
        drag_.cancel();
        return;
    }
    // An empty result from the drag turns nothing and sends no event.
    if (auto turned = drag_.end(touches.front()->locationInView(this), kRowHeight)) {
        turn(turned->column, turned->rows);
    }
}

void DatePicker::touchesCancelled(const TouchSet&, const Event&) {
    drag_.cancel();
}

void DatePicker::draw(BitmapContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    const size_t columns = numberOfColumns();
    const double width = b.width() / columns;
    const double middle = b.minY() + b.height() / 2;
    for (size_t column = 0; column < columns; ++column) {
        for (int offset = -kNeighbourRows; offset <= kNeighbourRows; ++offset) {
            TextAttributes attributes;
            attributes.font = Font::systemFont(kFontSize);
            attributes.foregroundColor = offset == 0 ? Color::black() : Color::white(0.55, 1);
            ParagraphStyle paragraph;
            paragraph.alignment = ParagraphStyle::Alignment::Center;
            attributes.paragraphStyle = paragraph;
            TextLayout layout(AttributedString(columnText(column, offset), attributes),
                              Size(width, TextLayout::kUnbounded), 1);
            // Offset 0 is centred on the middle line. In bounds 180 high starting at 0, the middle
            // is 90, so that row spans 72 to 108, and offsets -2 and 2 start at 0 and 144, filling
            // the height exactly.
            const double rowTop = middle + (offset - 0.5) * kRowHeight;
            const double y = rowTop + (kRowHeight - layout.usedSize().height) / 2;
            layout.draw(context, Point(b.minX() + column * width, y));
        }
    }
}

} // namespace platform
