/*
 * Formats and parses dates through an ICU formatter that is built when first needed. The pattern,
 * zone and locale are plain strings; changing one discards the ICU object, and the next conversion
 * builds it anew from all three. A mutex in each formatter covers both the settings and the
 * conversions. The default zone is shared by the process under its own mutex and is copied into a
 * formatter at construction.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace platform {

namespace {

// An empty identifier means that the host's zone has not been looked up yet.
struct DefaultZone {
    std::mutex mutex;
    std::string identifier;
};

DefaultZone& defaultZone() {
    static Immortal<DefaultZone> instance;
    return instance.get();
}

// The zone of an identifier, or null when ICU does not know it (ICU answers "Etc/Unknown" then).
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    icu::UnicodeString id;
    // The test is on the resulting ID, so asking for "Etc/Unknown" by name is refused as well.
    if (!zone || zone->getID(id) == icu::UnicodeString("Etc/Unknown")) {
        return nullptr;
    }
    return zone;
}

} // namespace

struct DateFormatter::Format {
    std::unique_ptr<icu::SimpleDateFormat> icu;
};

// Zone and locale are copied here; later changes to the defaults don't reach an existing
// formatter.
DateFormatter::DateFormatter() : zone_(defaultTimeZone()), locale_(Locale::current().identifier()) {}

DateFormatter::DateFormatter(std::string pattern) : DateFormatter() {
    pattern_ = std::move(pattern);
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
    format_.reset();
}

std::string DateFormatter::dateFormat() const {
    std::lock_guard lock(mutex_);
    return pattern_;
}

bool DateFormatter::setTimeZone(const std::string& identifier) {
    // Checked before the lock and before any change, so a refused zone leaves the settings and the
    // built formatter as they were.
    if (!zoneNamed(identifier)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    zone_ = identifier;
    format_.reset();
    return true;
}

std::string DateFormatter::timeZone() const {
    std::lock_guard lock(mutex_);
    return zone_;
}

void DateFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(mutex_);
    locale_ = locale.identifier();
    format_.reset();
}

// Returns a reference into format_, which the setters reset, so it is valid only while the caller
// keeps holding the mutex.
DateFormatter::Format& DateFormatter::format() const {
    if (!format_) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                              icu::Locale(locale_.c_str()), status);
        if (U_FAILURE(status)) {
            // A pattern ICU refuses formats nothing and parses nothing, as an empty pattern does.
            status = U_ZERO_ERROR;
            format =
                std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icu::Locale(locale_.c_str()), status);
        }
        if (auto zone = zoneNamed(zone_)) {
            // ICU takes ownership of the zone, hence the release().
            format->adoptTimeZone(zone.release());
        }
        // Out-of-range fields such as month 13 are refused instead of rolling over into the next
        // year.
        format->setLenient(false);
        format_ = std::make_unique<Format>(Format{std::move(format)});
    }
    return *format_;
}

std::string DateFormatter::stringFromDate(double secondsSince1970) const {
    if (!std::isfinite(secondsSince1970)) {
        return "";
    }
    std::lock_guard lock(mutex_);
    icu::UnicodeString text;
    // ICU counts in milliseconds. Rounding down keeps times before 1970 in the right millisecond:
    // -0.0005 s is -0.5 ms and becomes -1, where a plain cut would give 0.
    format().icu->format(static_cast<UDate>(std::floor(secondsSince1970 * 1000.0)), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<double> DateFormatter::dateFromString(std::string_view text) const {
    std::lock_guard lock(mutex_);
    if (pattern_.empty() || text.empty()) {
        return std::nullopt;
    }
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate date = format().icu->parse(input, position);
    // ICU stops at the first character it can't use, so the end position is compared too: with
    // "yyyy-MM-dd", "2024-01-02x" stops at 10 of 11 and gives none. A refused pattern ends here as
    // well, since its empty replacement consumes no text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return date / 1000.0;
}

std::string DateFormatter::stringFromNow() const {
    // Reads the installed clock, so a replaced clock changes the result.
    return stringFromDate(Clock::current()->now());
}

std::string DateFormatter::defaultTimeZone() {
    DefaultZone& zone = defaultZone();
    std::lock_guard lock(zone.mutex);
    // The host is asked once; the answer is kept until setDefaultTimeZone() replaces it. If ICU
    // can't name the host's zone, "UTC" is used.
    if (zone.identifier.empty()) {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        host->getID(id);
        id.toUTF8String(zone.identifier);
        if (zone.identifier.empty() || zone.identifier == "Etc/Unknown") {
            zone.identifier = "UTC";
        }
    }
    return zone.identifier;
}

bool DateFormatter::setDefaultTimeZone(const std::string& identifier) {
    // An unknown zone leaves the default untouched, so formatters don't start in a zone that ICU
    // can't build.
    if (!zoneNamed(identifier)) {
        return false;
    }
    DefaultZone& zone = defaultZone();
    std::lock_guard lock(zone.mutex);
    zone.identifier = identifier;
    return true;
}

} // namespace platform
